/*
 * Runs a tree of drawn objects held in a list sorted by depth: painting walks it from the back,
 * the touch lookup from the front. After Open the screen is in direct mode and owes a full draw to
 * the target; SetScreenDrawMode(false) then points the children at the memory picture, which
 * CopyToDC hands on. MakeDrawRegion goes before a draw, because it sets the flag by which
 * DrawChildren decides whether to skip children outside the region. Devices of the screen and its
 * children are registered separately from drawing, with the acquisition paused around it where the
 * screen kind asks for that.
 */
#include "vistel/screens/Screen.h"

#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/ImageManager.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/drawing/SparePictures.h"
#include "vistel/drawing/HMIWMF.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/HWSwitchManager.h"

#include <QPainter>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// How long a popup or embedded screen waits for the acquisition to leave a
// pause that someone else holds before it registers anyway.
constexpr uint64_t kAcquisitionWaitMs = 2000;

bool IsRunning(int status)
{
    return status == ACQ_STARTED || status == ACQ_RESTARTED;
}

}  // namespace

CScreen::CScreen(QPainter* targetDC, uint32_t screenId, int width, int height, QWidget* view)
    : CGraphic(targetDC, 0), m_screenId(screenId), m_pView(view)
{
    m_width = width;
    m_height = height;
    m_pImageManager = CImageManager::GetInstance();
    m_fill = FillRecord{0, 1, 0};
    CGraphic::SetScreenNum(static_cast<uint16_t>(screenId));
}

CScreen::~CScreen()
{
    for (auto& [depth, child] : m_children) {
        if (!child->ISRentedObject())
            delete child;
    }
    // The hardware lamps this screen showed are its manager's.
    if (CHWSwitchManager* hardware = CHWSwitchManager::GetInstance())
        hardware->ReleaseScreen(this);
    m_children.clear();
    m_pLastAdded = nullptr;
    // The painter must go before its image is handed on, since a QPainter may not outlive the
    // device it paints on.
    m_ownMemoryPainter.reset();
    CSparePictures::Keep(std::move(m_memoryImage));
}

bool CScreen::Insert(CGraphic* child)
{
    const uint32_t depth = child->GetDepth();
    // A screen's records come in depth order: an object goes at the end.
    if (m_children.empty() || m_children.back().first < depth) {
        m_children.emplace_back(depth, child);
        m_pLastAdded = child;
        return true;
    }
    // A child out of order goes before the first deeper one: with depths 1, 4 and 9 present, a
    // child at 6 is placed before 9.
    const auto at = LowerBound(depth);
    if (at != m_children.end() && at->first == depth) {
        platform::DebugLog(QStringLiteral("Screen %1: an object at depth %2 is already there; the second one is "
                                          "not added")
                               .arg(m_screenId, 0, 16)
                               .arg(child->GetDepth()));
        return false;
    }
    m_children.emplace(at, depth, child);
    m_pLastAdded = child;
    return true;
}

void CScreen::Stamp(CGraphic* child)
{
    child->SetScreenType(GetScreenType());
    child->SetScreenNum(static_cast<uint16_t>(m_screenId));
}

bool CScreen::Add(CGraphic* child)
{
    if (!child)
        return false;
    Stamp(child);
    if (!Insert(child))
        return false;
    // Raised only after a successful insert, so a refused child does not shift the depth that
    // AddBack hands out next.
    if (child->GetDepth() > m_highestDepth)
        m_highestDepth = child->GetDepth();
    return true;
}

bool CScreen::AddBack(CGraphic* child)
{
    if (!child)
        return false;
    Stamp(child);
    // One more than the highest depth puts the object at the end of the list, so it is painted
    // over the others: after 3 and 7 it gets 8. On an empty screen it gets 1.
    child->SetDepth(m_highestDepth + 1);
    if (!Insert(child))
        return false;
    m_highestDepth = child->GetDepth();
    return true;
}

CScreen::Children::const_iterator CScreen::LowerBound(uint32_t depth) const
{
    // The binary search relies on the rising depths that Insert keeps. It compares the stored key,
    // not the child's own depth, so changing a child's depth after it was added does not move it.
    return std::lower_bound(m_children.begin(), m_children.end(), depth,
                            [](const Children::value_type& entry, uint32_t key) { return entry.first < key; });
}

CGraphic* CScreen::GetChild(uint32_t depth) const
{
    const auto found = LowerBound(depth);
    return found != m_children.end() && found->first == depth ? found->second : nullptr;
}

bool CScreen::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool result = false;
    // A count of 0 means that nothing has been drawn since the screen was made, closed or reset.
    // The whole screen is then asked for, and addToRegion is lowered so that DrawChildren paints
    // every child without testing it against the region.
    if (m_drawCount == 0) {
        if (region)
            *region += QRect(m_x, m_y, m_width, m_height);
        ++m_drawCount;
        result = true;
        addToRegion = false;
    }
    m_addToRegion = addToRegion;
    if (!m_children.empty()) {
        ForEachWhileEnabled([&](CGraphic* child) {
            // A yes from one child does not end the walk, because later children still have to add
            // their own parts to the region.
            if (child->MakeDrawRegion(region, addToRegion))
                result = true;
        });
    }
    return result;
}

int CScreen::IsRectInRegion(const QRegion* region, bool, bool)
{
    // No region means no restriction, so the screen counts as touched by it.
    if (!region)
        return 1;
    return region->intersects(QRect(m_x, m_y, m_width, m_height)) ? 1 : 0;
}

void CScreen::ClosePopupWindow()
{
    for (auto& [depth, child] : m_children)
        child->ClosePopupWindow();
}

void CScreen::Close()
{
    for (auto& [depth, child] : m_children) {
        if (!child->ISRentedObject())
            child->Close();
    }
    // Makes the first MakeDrawRegion after a reopening ask for the whole screen again.
    m_drawCount = 0;
}

void CScreen::Open()
{
    m_fullDrawPending = true;
    m_directMode = true;
    for (auto& [depth, child] : m_children)
        child->Open();
}

void CScreen::DrawChildren(const QRegion* region, bool directMode, bool testRect)
{
    if (m_children.empty())
        return;
    ForEachWhileEnabled([&](CGraphic* child) {
        // The region test applies only if the last MakeDrawRegion left m_addToRegion set; on a
        // first draw all children pass.
        if (m_addToRegion && !child->IsRectInRegion(region, directMode, testRect))
            return;
        child->LockElement();
        s_childDraws.fetch_add(1, std::memory_order_relaxed);
        child->Draw(region);
        child->UnlockElement();
    });
}

uint32_t CScreen::AskChildrenTopmostFirst(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                         std::recursive_mutex** lock, bool** flag, bool* anyAsked)
{
    uint32_t status = 0;
    // Remembers a hit across the walk: a hit alone does not stop it, and the next child gets the
    // same flag to write to.
    bool anyHit = false;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        *anyAsked = true;
        // Only the status of the last child asked is returned; earlier ones are overwritten.
        status = it->second ? it->second->FindAction(point, hit, actions, lock, flag) : 0;
        if (*hit) {
            anyHit = true;
            // The caller gets the lock to hold while it runs the action, and the address of the
            // enabled flag to see whether this screen is still in use.
            if (m_embedded) {
                *lock = EmbeddedLock();
                *flag = &m_enabled;
            }
        }
        if (status & kStopSearch)
            break;
    }
    // With no children to ask, the caller's value stays as it was.
    if (*anyAsked)
        *hit = anyHit;
    return status;
}

uint32_t CScreen::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                             std::recursive_mutex** lock, bool** flag)
{
    if (*hit)
        return 0;
    bool asked = false;
    const uint32_t status = AskChildrenTopmostFirst(point, hit, actions, lock, flag, &asked);
    // Actions were collected but no child claimed the point, so the stop bit is cleared and the
    // search may go on elsewhere. Otherwise the bit is set, even when nothing was found.
    if (!*hit && !actions.empty())
        return status & ~kStopSearch;
    return status | kStopSearch;
}

bool CScreen::IsCallInsertDevsToAcqList() const
{
    CScreenList* list = CScreenList::GetInstance();
    CScreenInfo* info = list ? list->GetScreenInfoObj(m_screenId) : nullptr;
    if (!info)
        return false;
    std::vector<CDeviceInfo> devices;
    if (info->GetDeviceList(devices) && !devices.empty())
        return true;
    // Children are asked only if the screen has a record but no devices of its own; without a
    // record the answer is already no.
    for (const auto& [depth, child] : m_children) {
        if (child->IsCallInsertDevsToAcqList())
            return true;
    }
    return false;
}

bool CScreen::RegisterScreenDevices(bool insert)
{
    CScreenList* list = CScreenList::GetInstance();
    CScreenInfo* info = list ? list->GetScreenInfoObj(m_screenId) : nullptr;
    if (!info)
        return false;
    std::vector<CDeviceInfo> devices;
    CSharedMemory* memory = CSharedMemory::GetInstance();
    if (info->GetDeviceList(devices) && !devices.empty() && memory) {
        if (insert)
            memory->InsertScreenDevices(devices);
        else
            memory->RemoveScreenDevices(devices);
    }
    // True says only that the record exists: an empty device list or missing shared memory gives
    // true as well.
    return true;
}

void CScreen::CallChildrenDevices(bool insert)
{
    for (auto& [depth, child] : m_children) {
        if (insert)
            child->InsertDevsToAcqList();
        else
            child->RemoveDevsFromAcqList();
    }
}

// The order is take control, pause, register, restart, release control. The device lists are
// changed even if no pause was possible; only a missing screen record skips the whole step.
void CScreen::RegisterPausingAcquisition(bool insert)
{
    CScreenList* list = CScreenList::GetInstance();
    if (!list || !list->GetScreenInfoObj(m_screenId))
        return;
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    bool holdsControl = false;
    // A stopped or idle acquisition needs no pause, and neither does one for which the base
    // screen's stop status is set.
    if (acq && !acq->GetBaseScreenStopStatus() && acq->GetAcqStatus() != ACQ_STOPPED &&
        acq->GetAcqStatus() != ACQ_IDLE) {
        // A pause held by someone else ends soon; the wait is bounded so that
        // a pause nobody lifts cannot hang the screen.
        platform::Clock& clock = platform::CurrentClock();
        const uint64_t deadline = clock.TickCount64() + kAcquisitionWaitMs;
        // Polls about once a millisecond and leaves early when the acquisition runs or has
        // stopped; otherwise it gives up after 2000 ms.
        while (!IsRunning(acq->GetAcqStatus()) && acq->GetAcqStatus() != ACQ_STOPPED &&
               clock.TickCount64() < deadline)
            clock.Sleep(1);
        if (IsRunning(acq->GetAcqStatus())) {
            // Control is taken before the pause and kept until after the restart, so that others
            // who take the same lock cannot step in between.
            acq->LockDevAcqControl();
            holdsControl = true;
            acq->Pause();
        } else if (acq->GetAcqStatus() != ACQ_STOPPED) {
            platform::DebugLog(QStringLiteral("Screen %1: the acquisition stayed paused; devices are registered "
                                              "without pausing it")
                                   .arg(m_screenId, 0, 16));
        }
    }
    RegisterScreenDevices(insert);
    CallChildrenDevices(insert);
    // Only a pause made by this call is lifted, and only if the status still reads paused; an
    // acquisition stopped in the meantime is not started again. Control is released below in
    // either case.
    if (acq && !acq->GetBaseScreenStopStatus() && acq->GetAcqStatus() == ACQ_PAUSED && holdsControl) {
        acq->Restart();
    }
    if (holdsControl)
        acq->UnlockDevAcqControl();
}

void CScreen::RunScript(bool use, uint16_t id) const
{
    if (!use)
        return;
    STKMC machine;
    machine.FileEmulator_Direct(QString(), QString(), id);
}

void CScreen::DoStartScript()
{
    RunScript(m_useStartScript, m_startScriptId);
}

void CScreen::DoEndScript()
{
    RunScript(m_useEndScript, m_endScriptId);
}

void CScreen::SetStartScript(bool use, uint16_t id)
{
    if (id == 0)
        return;
    m_useStartScript = use;
    m_startScriptId = id;
}

void CScreen::SetEndScript(bool use, uint16_t id)
{
    if (id == 0)
        return;
    m_useEndScript = use;
    m_endScriptId = id;
}

// Only stores the choice. Set it before the background is first cached, because PaintBackground
// does not draw the picture again once m_backgroundCached is set.
void CScreen::SetBackgroundImage(uint8_t type, uint32_t imageId)
{
    m_backgroundImageType = type;
    m_backgroundImageId = imageId;
}

void CScreen::SetBackgroundColor(bool use, uint8_t style, COLORREF a, COLORREF b)
{
    m_useBackgroundColor = use;
    m_fill = use ? FillRecord{b, style, a} : FillRecord{0, 1, 0};
}

void CScreen::SetObjectIdMap(CObjectContainer* map)
{
    m_pObjectMap.reset(map);
}

void CScreen::SetAuthAction(CObjectAction* action)
{
    m_pAuthAction.reset(action);
}

void CScreen::SetMemoryDC(bool useGiven, QPainter* dc)
{
    m_memoryDCGiven = useGiven;
    // Asking for a given painter but passing null falls through to an image of the screen's own.
    if (useGiven && dc) {
        m_pMemoryDC = dc;
        return;
    }
    // The old painter ends before its image is handed to the spares, where another screen may take
    // it.
    m_ownMemoryPainter.reset();
    CSparePictures::Keep(std::move(m_memoryImage));
    // A side of 0 would make a null image, so each side is at least 1 pixel.
    m_memoryImage = CSparePictures::Take(QSize(std::max(m_width, 1), std::max(m_height, 1)));
    if (m_memoryImage.isNull()) {
        // Without an image there is no painter either; FillRect and CopyImage do nothing when
        // given null.
        m_pMemoryDC = nullptr;
        return;
    }
    m_memoryImage.fill(Qt::white);
    m_ownMemoryPainter = std::make_unique<QPainter>(&m_memoryImage);
    m_pMemoryDC = m_ownMemoryPainter.get();
}

// Redirects the children only. The screen's own painter stays the target, which PaintBackground
// needs for a full draw and SetScreenDrawMode as the source of its copy.
void CScreen::ChangeDrawDC(QPainter* dc)
{
    ForEachWhileEnabled([&](CGraphic* child) { child->ChangeDrawDC(dc); });
}

void CScreen::UpdateOffset(int dx, int dy)
{
    ForEachWhileEnabled([&](CGraphic* child) { child->UpdateOffset(dx, dy); });
}

void CScreen::SetZoom(double factor)
{
    ForEachWhileEnabled([&](CGraphic* child) { child->SetZoom(factor); });
}

void CScreen::MoveScreen(int a, int b)
{
    ForEachWhileEnabled([&](CGraphic* child) { child->MoveScreen(a, b); });
}

void CScreen::CopyImage(QPainter* source, QPainter* dc, int x, int y, int width, int height)
{
    if (!source || !dc)
        return;
    // Pixels can be read back only from a painter that works on a QImage; for a widget or another
    // device nothing is copied.
    const auto* image = dynamic_cast<const QImage*>(source->device());
    if (!image)
        return;
    // Source and destination have the same size, so nothing is scaled. With x 20, y 10 and a size
    // of 100 x 50, the top left 100 x 50 pixels of the source land at (20, 10).
    dc->drawImage(QRect(x, y, width, height), *image, QRect(0, 0, width, height));
}

void CScreen::CopyToDC(QPainter* dc)
{
    // While a full draw is owed the memory picture is not up to date, so it is not shown.
    if (!m_fullDrawPending)
        CopyImage(m_pMemoryDC, dc, 0, 0, m_width, m_height);
}

void CScreen::AssignScrDrawDC(QPainter* dc)
{
    // The screen itself takes the new target at once. Children follow only in direct mode with a
    // direct background; otherwise they go on painting where they were.
    CGraphic::ChangeDrawDC(dc);
    if (m_directBackground && m_directMode)
        ChangeDrawDC(dc);
}

void CScreen::SetScreenDrawMode(bool direct, int count)
{
    // A repeated call for the same mode changes nothing, not even the draw count.
    if (direct == m_directMode)
        return;
    // What was drawn directly moves into the picture, unless the next draw
    // starts over: in region drawing the count starts again at 0, so the next
    // region step asks for the whole screen and the draw paints every pixel
    // of the picture, its background first. The copy (a whole screen's
    // pixels, on the first cycle of every new screen) would only be painted
    // over unseen.
    if (!direct && count > 0 && !m_sharesHostDC && !m_regionDrawMode)
        CopyImage(GetDrawDC(), m_pMemoryDC, 0, 0, m_width, m_height);
    // Entering direct mode owes a full draw and leaving it cancels that debt, so the next
    // PaintBackground turns from the target to the cache or the memory picture.
    m_directMode = m_fullDrawPending = direct;
    m_drawCount = (!direct && m_regionDrawMode) ? 0 : count;
    if (!direct)
        ChangeDrawDC(m_pMemoryDC);
}

void CScreen::SetElementLockObj(std::recursive_mutex* lock)
{
    CGraphic::SetElementLockObj(lock);
    ForEachWhileEnabled([&](CGraphic* child) { child->SetElementLockObj(lock); });
}

bool CScreen::IsValidObjAction(CObjectAction* action) const
{
    if (!Enabled())
        return false;
    for (const auto& [depth, child] : m_children) {
        if (child->IsValidObjAction(action))
            return true;
        // Checked after each child, so that a screen disabled during the search does not go on
        // through its children.
        if (!Enabled())
            break;
    }
    return false;
}

void CScreen::FillRect(QPainter* dc, const QRect& rect, const QBrush& brush) const
{
    if (dc)
        dc->fillRect(rect, brush);
}

void CScreen::DrawBackgroundImage(QPainter* dc) const
{
    if (!dc)
        return;
    if (m_backgroundImageType == kVectorImage) {
        _DrawWmfImage(dc, 0, 0, m_width, m_height, true, m_backgroundImageId);
        return;
    }
    CImageInfo* entry = m_pImageManager ? m_pImageManager->GetImageInfo(m_backgroundImageId) : nullptr;
    // An image without an entry in the image manager is drawn as opaque.
    GetDrawObjImage()->DrawImage(dc, m_backgroundImageId, m_backgroundImageType, entry && entry->IsTransparent(), 0,
                                 0, m_width, m_height, 0);
}

// A full draw fills the target directly and uses no cache. Otherwise a screen with a picture
// paints colour and picture into m_backgroundCache once and copies the cache to the memory painter
// on each draw, while one without a picture fills the memory painter each time.
void CScreen::PaintBackground()
{
    QPainter* target = GetDrawDC();
    const bool full = m_fullDrawPending;
    const bool hasPicture = m_backgroundImageType != kNoBackgroundImage || m_includeHMF;
    // An embedded screen's cache starts in the key colour, so pixels that nothing paints over stay
    // see-through for both the copy below and ClaimsPoint.
    const COLORREF blank = m_embedded ? kTransparentKey : 0;
    std::unique_ptr<QPainter> cachePainter;
    if (!full && hasPicture) {
        if (m_backgroundCache.isNull()) {
            m_backgroundCache = QImage(std::max(m_width, 1), std::max(m_height, 1), QImage::Format_RGB32);
            if (!m_backgroundCache.isNull())
                m_backgroundCache.fill(RgbFromColorRef(blank));
        }
        if (!m_backgroundCache.isNull())
            cachePainter = std::make_unique<QPainter>(&m_backgroundCache);
    }
    // Without a cache painter this name stands for the memory painter, so the image calls below
    // need no case of their own; hasCache tells the two apart.
    QPainter* cache = cachePainter ? cachePainter.get() : m_pMemoryDC;
    const bool hasCache = cachePainter != nullptr;
    // An embedded screen paints at its place in the host's picture, the others from the origin:
    // one at (40, 30) fills from there, while its cache still starts at (0, 0).
    const QRect own = m_embedded ? QRect(m_x, m_y, m_width, m_height) : QRect(0, 0, m_width, m_height);
    // Style 0 means no fill for embedded and popup screens; a base screen fills with it all the
    // same.
    const bool fillWanted = m_useBackgroundColor && (!(m_embedded || m_popup) || m_fill.style != 0);
    if (fillWanted) {
        const QBrush brush = _CreateFillBrush(target, &m_fill);
        if (full)
            FillRect(target, own, brush);
        else if (!hasCache)
            FillRect(m_pMemoryDC, own, brush);
        else if (!m_backgroundCached)
            FillRect(cache, QRect(0, 0, m_width, m_height), brush);
    } else if (!m_useBackgroundColor && !m_embedded && !hasCache) {
        // With no colour chosen, black wipes the previous picture. A cache was already filled with
        // black when it was made, and an embedded screen leaves its host's pixels alone.
        FillRect(full ? target : m_pMemoryDC, own, QBrush(Qt::black));
    }
    if (!m_backgroundCached) {
        if (m_backgroundImageType != kNoBackgroundImage) {
            DrawBackgroundImage(m_directBackground && full ? target : cache);
            // If a vector picture still has to go on top, the cache is not complete yet and the
            // flag waits for the step below.
            if (!m_includeHMF && hasCache)
                m_backgroundCached = true;
        }
        QPainter* vectorDC = full ? target : cache;
        if (!m_backgroundCached && m_includeHMF && vectorDC) {
            // The picture's id is the screen id with the top bit set: screen 5 asks for
            // 0x80000005.
            _DrawWmfImage(vectorDC, 0, 0, m_width, m_height, !m_directBackground, m_screenId | 0x80000000u);
            if (hasCache)
                m_backgroundCached = true;
        }
    }
    if (!full && hasCache && m_pMemoryDC) {
        // Painting on the cache must end before the cache is read as a source.
        cachePainter->end();
        // Pixels in the key colour are left out of the copy, so the screen below shows through.
        if (m_embedded && !m_useBackgroundColor)
            _TransparentBlt(*m_pMemoryDC, own, m_backgroundCache, QRect(0, 0, m_width, m_height), kTransparentKey);
        else
            m_pMemoryDC->drawImage(own.topLeft(), m_backgroundCache);
    }
}
