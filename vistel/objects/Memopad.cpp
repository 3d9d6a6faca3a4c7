/*
 * A pad that collects pen strokes in edit mode and shows stored memo bitmaps otherwise. Touches
 * append points through FindAction; MakeDrawRegion cuts the new points into a segment and closes
 * the stroke once the pen is up; Draw paints onto m_canvas and copies that to the screen. m_reload
 * links the parts: whoever changes the content sets it, and the next drawing repaints background
 * and content and clears it. The stroke data has its own m_padLock, and where both locks are held
 * the element lock is taken first.
 */
#include "vistel/objects/Memopad.h"

#include "include/PathType.h"
#include "kernit/backup/DocBuilderMemBK.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/files/FileManager.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/drawing/PanelImageFile.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

// Holds an object's element lock for the length of a command.
class ElementLock {
public:
    explicit ElementLock(CGraphic& object) : m_object(object) { m_object.LockElement(); }
    ~ElementLock() { m_object.UnlockElement(); }
    ElementLock(const ElementLock&) = delete;
    ElementLock& operator=(const ElementLock&) = delete;

private:
    CGraphic& m_object;
};

// Memo bitmaps may need this much room on the storage.
constexpr unsigned long kMemoReserveBytes = 0x300000;
// A region grown by this much covers a shown or hidden pad's border.
constexpr int kVisibilityMargin = 5;

// A plain function for the callback pointer; user is the pad that SaveMemo passed along with it.
void SaveCompleted(unsigned long code, void* user, unsigned long)
{
    static_cast<CMemopad*>(user)->OnSaveCompleted(code);
}

void DrawPolyline(QPainter& dc, const std::vector<QPoint>& points, const QPen& pen)
{
    if (points.empty())
        return;
    dc.setPen(pen);
    dc.drawPolyline(points.data(), int(points.size()));
}

}  // namespace

CMemopad::CMemopad(QPainter* drawDC, uint32_t depth, bool saveOnLeave)
    : CGraphic(drawDC, depth), m_saveOnLeave(saveOnLeave)
{
    m_pImageManager = CImageManager::GetInstance();
    // TakeSegment never puts more than this many points into the segment, so refilling it needs no
    // new allocation.
    m_segment.reserve(kMaxSegmentPoints);
    // Slot 0 must exist before SetStatusDevice is called, since a device stored past the slots is
    // refused and deleted.
    AddDeviceSlots(1);
}

CMemopad::~CMemopad()
{
    if (m_saveOnLeave)
        SaveMemo();
    if (m_editMode)
        ClearStrokes();
    else
        m_memoFile.clear();
}

void CMemopad::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CMemopad::SetFrameRect(int x, int y, int width, int height)
{
    // The frame is kept in screen coordinates, like the pad's position; PaintFrame converts it to
    // the pad's own.
    m_frame = QRect(x, y, width, height);
}

void CMemopad::SetFrameFill(const FillRecord& fill)
{
    // Style 2 is judged by its second colour, every other style by the first. When that colour is
    // kNoFillColor the pad becomes transparent: the frame gets no brush and Draw leaves out the
    // pixels of the key colour.
    const COLORREF chosen = fill.style == 2 ? fill.color2 : fill.color1;
    m_transparent = chosen == kNoFillColor;
    m_frameBrush = m_transparent ? QBrush(Qt::NoBrush) : _CreateFillBrush(GetDrawDC(), &fill);
}

void CMemopad::SetBackgroundImage(uint32_t kind, uint32_t id)
{
    m_backgroundKind = kind;
    m_backgroundId = id;
}

void CMemopad::SetStatusDevice(CDeviceInfo* device) { SetDevice(0, device); }

void CMemopad::SetExtraDevices(CDeviceInfo* first, CDeviceInfo* second, CDeviceInfo* third)
{
    m_extraDevices[0].reset(first);
    m_extraDevices[1].reset(second);
    m_extraDevices[2].reset(third);
}

// ---------------------------------------------------------------- strokes

void CMemopad::SetPen(const QPen* pen, int width, bool asDefault)
{
    std::lock_guard lock(m_padLock);
    // Strokes keep a copy of their pen, so a pen that goes away leaves them drawable.
    m_currentPen = pen ? *pen : QPen(Qt::NoPen);
    m_penWidth = width;
    if (asDefault)
        m_defaultPen = m_currentPen;
}

void CMemopad::SetTouchState(bool down)
{
    std::lock_guard lock(m_padLock);
    // Only the state is stored here. The stroke is closed by the next MakeDrawRegion that sees the
    // pen up, after it has taken the last points.
    m_penDown = down;
}

void CMemopad::AddPoint(QPoint relative)
{
    std::lock_guard lock(m_padLock);
    // A full stroke is closed and this point becomes the first of a new one, so a long line is
    // kept as several strokes, each undone by itself. FinishStroke locks m_padLock again, which is
    // why that lock has to be recursive.
    if (m_stroke && int(m_stroke->size()) >= kMaxStrokePoints)
        FinishStroke();
    if (!m_stroke) {
        m_stroke = std::make_unique<std::vector<QPoint>>();
        m_stroke->reserve(kMaxStrokePoints);
    }
    m_stroke->push_back(relative);
}

void CMemopad::FinishStroke()
{
    std::lock_guard lock(m_padLock);
    if (!m_stroke)
        return;
    // Points the drawing has not seen yet would be missing from the canvas.
    if (m_pointsDrawn < int(m_stroke->size()))
        m_reload = true;
    m_strokes.push_back({std::move(*m_stroke), m_currentPen});
    // A new stroke ends what redo could bring back.
    m_undone.clear();
    m_stroke.reset();
    m_pointsDrawn = 0;
}

void CMemopad::ClearStrokes()
{
    std::lock_guard lock(m_padLock);
    m_stroke.reset();
    m_pointsDrawn = 0;
    m_segment.clear();
    m_strokes.clear();
    m_undone.clear();
    m_reload = true;
}

std::vector<int> CMemopad::GetStrokeSizes() const
{
    std::lock_guard lock(m_padLock);
    std::vector<int> sizes;
    for (const Stroke& stroke : m_strokes)
        sizes.push_back(int(stroke.points.size()));
    return sizes;
}

std::vector<int> CMemopad::GetUndoneSizes() const
{
    std::lock_guard lock(m_padLock);
    std::vector<int> sizes;
    for (const Stroke& stroke : m_undone)
        sizes.push_back(int(stroke.points.size()));
    return sizes;
}

// ---------------------------------------------------------------- commands

QString CMemopad::MemoFolder() const { return CProductInfo::PathText(PATH_MEMO); }

void CMemopad::WriteStatus(uint16_t extraBits)
{
    CDeviceInfo* status = GetDevice(0);
    if (!status)
        return;
    // The whole word is replaced each time, so a saved or deleted bit lasts only until the next
    // status write.
    const uint16_t value = uint16_t((m_editMode ? kStatusEditMode : 0) | extraBits);
    CActionMemWrap::SetDevData(*status, &value, status->m_Device.m_nSize, 1, 0);
}

void CMemopad::SelectMemoFile(uint8_t which)
{
    // The refresh thread reads the memo file and the flags under the element lock.
    ElementLock lock(*this);
    CFileManager* files = CFileManager::GetInstance();
    if (m_editMode || !files)
        return;
    QString chosen;
    if (which == kNewestMemo && !MemoFolder().isEmpty())
        chosen = files->GetFileMostRecentlyCreated(MemoFolder());
    else if ((which == kPreviousMemo || which == kNextMemo) && !m_memoFile.isEmpty())
        chosen = which == kPreviousMemo ? files->GetFilePreviousCreated(m_memoFile)
                                        : files->GetFileNextCreated(m_memoFile);
    // An empty answer or the file already shown changes nothing and causes no repaint.
    // m_fileChanged is kept beside m_reload because DrawMemoFile, which may call this method,
    // clears m_reload when it ends; the next refresh still reports the change.
    if (!chosen.isEmpty() && chosen != m_memoFile) {
        m_memoFile = chosen;
        m_reload = true;
        m_fileChanged = true;
    }
}

void CMemopad::ToggleEditMode()
{
    ElementLock lock(*this);
    if (m_editMode) {
        if (m_saveOnLeave)
            SaveMemo();
        // With no file chosen, the next drawing in view mode looks for the newest memo. On the way
        // in, the strokes are cleared instead, so each editing session starts empty.
        m_memoFile.clear();
        m_editMode = false;
    } else {
        ClearStrokes();
        m_editMode = true;
    }
    WriteStatus(0);
    m_reload = true;
}

void CMemopad::Clear()
{
    ElementLock lock(*this);
    if (m_editMode) {
        ClearStrokes();
        return;
    }
    // In view mode the pad does not stay empty if a memo exists: DrawMemoFile finds no file chosen
    // and selects the newest one.
    m_memoFile.clear();
    m_reload = true;
}

void CMemopad::UndoRedo(bool undo, int steps)
{
    std::lock_guard lock(m_padLock);
    std::deque<Stroke>& from = undo ? m_strokes : m_undone;
    std::deque<Stroke>& to = undo ? m_undone : m_strokes;
    // Strokes move from the end of one list to the end of the other, which keeps their order. From
    // A, B, C two undo steps leave A and the undone list C, B; one redo step brings back B. More
    // steps than strokes stop at the empty list, and zero or negative steps do nothing.
    for (; steps > 0 && !from.empty(); --steps) {
        to.push_back(std::move(from.back()));
        from.pop_back();
        m_reload = true;
    }
}

void CMemopad::SaveMemo()
{
    CSafeBackupManager* backups = CSafeBackupManager::GetInstance();
    if (!backups)
        return;
    LockElement();
    auto* job = new CDocBuilderMemBK;
    const platform::LocalTime now = platform::CurrentClock().Now();
    job->SetTimeStamp(&now);
    // The job gets the canvas as it was last drawn; nothing is painted here. Drawing runs under
    // the element lock too, so it cannot change the canvas during this setup.
    job->SetBitmapInfo(&m_canvas);
    job->SetReserveSize(kMemoReserveBytes);
    job->SetCompleteCallback(&SaveCompleted, this);
    job->DeviceWriter([](uint32_t address, const void* data, uint32_t size, bool store) {
        CSpecialDevManager::sWrite2HSDevice(address, data, size, store);
    });
    int ignored = 0;
    // Once handed over the job is the backup queue's: a job dropped unbuilt
    // at shutdown (answer 0) is deleted by its queue.
    backups->DelegateBackup(2, job, ignored, 1);
    UnlockElement();
}

// Code 0 means success. Any other code writes the mode bit alone, which also removes an earlier
// saved bit.
void CMemopad::OnSaveCompleted(unsigned long code) { WriteStatus(code == 0 ? kStatusSaved : 0); }

void CMemopad::DeleteMemo(bool all)
{
    ElementLock lock(*this);
    CStorageManager* storage = CStorageManager::GetInstance();
    CFileManager* files = CFileManager::GetInstance();
    uint16_t result = 0;
    if (all) {
        m_memoFile.clear();
        win32::DWORD freed = 0;
        const QString folder = MemoFolder();
        if (storage && !folder.isEmpty() &&
            CStorageManager::NimGetFileAttributes(folder) != win32::INVALID_FILE_ATTRIBUTES) {
            if (storage->NimRemoveNestedDirectory(folder, freed, 0, 0, 1))
                result = kStatusDeleted;
            else if (files)
                m_memoFile = files->GetFileMostRecentlyCreated(folder);
            m_reload = true;
        }
    } else if (!m_editMode && !m_memoFile.isEmpty() && storage && files) {
        // The neighbour is looked up while the file still exists to search from. With memos 1, 2
        // and 3, deleting 2 shows 1; deleting 1 finds itself as the previous one and so shows 2.
        QString next = files->GetFilePreviousCreated(m_memoFile);
        if (next == m_memoFile)
            next = files->GetFileNextCreated(m_memoFile);
        if (storage->NimDeleteFile(m_memoFile)) {
            // The only memo had no neighbour: nothing is left to show.
            m_memoFile = next == m_memoFile ? QString() : next;
            result = kStatusDeleted;
            m_reload = true;
        }
    }
    // Written even when nothing was deleted, so that a deleted bit from an earlier command does
    // not remain.
    WriteStatus(result);
}

// ---------------------------------------------------------------- refresh

void CMemopad::Open()
{
    m_hasData = true;
    WriteStatus(0);
}

uint32_t CMemopad::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                              std::recursive_mutex**, bool**)
{
    CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
    if ((container && container->GetIsSecondTouch()) || !_IsPointIn(point))
        return 0;
    if (hit)
        *hit = true;
    if (CObjectAction* action = GetAction()) {
        actions.push_back(action);
        // One lock covers the pen test and the new point, so a pen release from another thread
        // cannot fall between them. Points are stored relative to the pad: a touch at (130, 80) on
        // a pad at (100, 50) becomes (30, 30).
        std::lock_guard lock(m_padLock);
        if (m_penDown)
            AddPoint(point - QPoint(m_x, m_y));
    }
    _AddTouched();
    return kStopSearch;
}

// Copies the next undrawn part of the current stroke into m_segment; the caller holds m_padLock.
// With 10 points of which 6 are drawn, it takes indexes 5 to 9 if the limit allows, otherwise the
// rest follows at later refreshes. kMaxSegmentPoints must be at least 2, as the repeated joining
// point would otherwise use up the whole segment and m_pointsDrawn would stand still.
bool CMemopad::TakeSegment()
{
    if (!m_stroke)
        return false;
    const int count = int(m_stroke->size());
    if (count <= m_pointsDrawn)
        return false;
    // One point back, so that the segment joins the part already drawn.
    const int first = m_pointsDrawn > 0 ? m_pointsDrawn - 1 : 0;
    const int last = std::min(count, first + kMaxSegmentPoints);
    m_segment.assign(m_stroke->begin() + first, m_stroke->begin() + last);
    m_segmentBounds = QPolygon(QList<QPoint>(m_segment.begin(), m_segment.end())).boundingRect();
    m_pointsDrawn = last;
    return true;
}

bool CMemopad::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    const bool visibilityChanged = _UpdateVisible();
    bool result = visibilityChanged;
    if (m_visible && m_editMode) {
        std::lock_guard lock(m_padLock);
        if (m_penDown != m_lastPenDown)
            result = true;
        m_lastPenDown = m_penDown;
        // The segment is taken before the stroke is closed. The other way round, the last points
        // would always count as undrawn and each pen release would force a full repaint.
        if (TakeSegment())
            result = true;
        if (!m_penDown)
            FinishStroke();
    }
    // Tested after FinishStroke, so a reload requested there is part of this same refresh. Only
    // m_fileChanged is taken here; m_reload stays set until the drawing has repainted the canvas.
    if (m_reload || m_fileChanged) {
        m_fileChanged = false;
        result = true;
    }
    if (addToRegion && result)
        AddChangedArea(region, visibilityChanged);
    m_changed = result;
    return result;
}

void CMemopad::AddChangedArea(QRegion* region, bool visibilityChanged) const
{
    if (!region)
        return;
    if (visibilityChanged) {
        _AddToRegion(region, kVisibilityMargin);
    } else if (m_reload) {
        *region += m_frame;
    } else {
        // Segment bounds run through the middle of the line, so they grow by twice the pen width:
        // edges 10 and 20 with width 3 become 4 and 26. The result is clipped to the frame's size
        // and only then moved to screen coordinates.
        const int grow = 2 * m_penWidth;
        QRect area = m_segmentBounds.adjusted(-grow, -grow, grow, grow);
        area = area.intersected(QRect(0, 0, m_frame.width(), m_frame.height()));
        *region += area.translated(m_x, m_y);
    }
}

int CMemopad::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

// ---------------------------------------------------------------- drawing

void CMemopad::PaintFrame(QPainter& dc) const
{
    dc.setPen(m_framePen);
    dc.setBrush(m_frameBrush);
    // QPainter's outline reaches one pixel beyond the right and bottom of the rectangle given, so
    // with a one-pixel pen a frame 100 wide is drawn as 99 to stay within its 100 pixels.
    dc.drawRect(m_frame.translated(-m_x, -m_y).adjusted(0, 0, -1, -1));
}

void CMemopad::RebuildBackground()
{
    if (m_canvas.isNull())
        m_canvas = QImage(m_canvasArea.size(), QImage::Format_RGB32);
    // If the image could not be allocated, Draw also gives up and m_reload stays set, so the next
    // refresh tries again.
    if (m_canvas.isNull())
        return;
    QPainter dc(&m_canvas);
    dc.translate(CanvasShift());
    if (m_backgroundId == kNoImage) {
        if (m_transparent)
            dc.fillRect(QRect(0, 0, m_width, m_height), ColorFromRef(kKeyColor));
        PaintFrame(dc);
        return;
    }
    // The picture and frame are rendered once and kept, so later reloads only copy them. Draw
    // discards this copy when the visible area changes.
    if (m_background.isNull()) {
        m_background = QImage(m_canvas.size(), QImage::Format_RGB32);
        m_background.fill(ColorFromRef(kKeyColor));
        QPainter back(&m_background);
        back.translate(CanvasShift());
        const CImageInfo* info =
            m_pImageManager ? m_pImageManager->GetImageInfo(m_backgroundId) : nullptr;
        if (CDrawObjImage* drawer = GetDrawObjImage())
            drawer->DrawImage(&back, m_backgroundId, int(m_backgroundKind),
                              info && info->IsTransparent(), 0, 0, m_width, m_height, 0);
        PaintFrame(back);
    }
    // The stored background already contains the canvas shift; without the reset it would be
    // shifted twice.
    dc.resetTransform();
    dc.drawImage(0, 0, m_background);
}

void CMemopad::DrawStrokes(QPainter& dc)
{
    std::lock_guard lock(m_padLock);
    // A reload has just painted the background over everything, so the finished strokes are drawn
    // again, oldest first and each with its own pen. Otherwise the canvas still holds them and
    // only the new segment is added.
    if (m_reload) {
        for (const Stroke& stroke : m_strokes)
            DrawPolyline(dc, stroke.points, stroke.pen);
        m_reload = false;
    } else {
        DrawPolyline(dc, m_segment, m_currentPen);
    }
    m_segment.clear();
}

void CMemopad::DrawMemoFile(QPainter& dc)
{
    // Covers both no choice yet and a file that has gone from the storage since it was chosen.
    // SelectMemoFile takes the element lock again, which works under Draw because that lock is
    // recursive.
    if (m_memoFile.isEmpty() ||
        CStorageManager::NimGetFileAttributes(m_memoFile) == win32::INVALID_FILE_ATTRIBUTES)
        SelectMemoFile(kNewestMemo);
    if (!m_memoFile.isEmpty()) {
        if (std::unique_ptr<CxImage> image = LoadPanelImageFile(m_memoFile, 1))
            image->Draw(&dc, 0, 0, m_frame.width(), m_frame.height());
    }
    // Cleared last, because SelectMemoFile above may have set it again for the file that has just
    // been drawn.
    m_reload = false;
}

// Maps pad coordinates to canvas pixels when part of the pad lies off the screen. For a pad at x =
// -20 whose visible part starts at 0 the shift is -20, so pad column 50 lands in canvas column 30.
QPoint CMemopad::CanvasShift() const { return GetRect().topLeft() - m_canvasArea.topLeft(); }

void CMemopad::Draw(const QRegion*)
{
    QPainter* target = GetDrawDC();
    if (!m_hasData || !m_visible || !target)
        return;
    // The canvas holds the part of the pad on the screen: a pad larger than
    // the screen (a damaged record) asks for no more than the screen's pixels.
    const QRect area = _PartOnPicture(*target, GetRect());
    if (area.isEmpty())
        return;
    // Both images have the size and shift of the visible part, so a move or a resize makes them
    // useless and everything is painted anew.
    if (area != m_canvasArea) {
        m_canvasArea = area;
        m_canvas = QImage();
        m_background = QImage();
        m_reload = true;
    }
    if (m_reload)
        RebuildBackground();
    if (m_canvas.isNull())
        return;
    {
        // The painter lives only in this block, so painting on the canvas has ended before the
        // canvas is copied to the screen.
        QPainter dc(&m_canvas);
        // Strokes, frame and memo are placed relative to the pad's own origin.
        dc.translate(CanvasShift());
        if (m_editMode)
            DrawStrokes(dc);
        else if (m_reload)
            DrawMemoFile(dc);
    }
    if (m_transparent)
        _TransparentBlt(*target, area, m_canvas, m_canvas.rect(), kKeyColor);
    else
        target->drawImage(area.topLeft(), m_canvas);
}
