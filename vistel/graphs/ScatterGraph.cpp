/*
 * Composes a graph from a background picture, a plot painted by a data marker and two optional
 * rulers, and answers touches and time queries for it. MakeDrawRegion polls the marker and records
 * what changed; Draw then rebuilds the pictures where needed, lets the marker paint into m_work
 * and copies that to the target. m_background holds the still part, so the work picture can be
 * wiped without drawing image and frame again. Polling, drawing, actions and time queries take
 * m_lock around the marker.
 */
#include "vistel/graphs/ScatterGraph.h"

#include "kernit/resources/ImageManager.h"
#include "platform/Clock.h"
#include "vistel/graphs/GraphDrawing.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <QPainter>

#include <cstring>

CScatterGraph::CScatterGraph(QPainter* drawDC, uint32_t depth, bool accumulate)
    : CGraphic(drawDC, depth), m_accumulate(accumulate)
{
    m_pImageManager = CImageManager::GetInstance();
}

CScatterGraph::~CScatterGraph() { CScatterGraph::Close(); }

void CScatterGraph::SetDataMarker(CAbstractDataMarker* marker)
{
    std::lock_guard guard(m_lock);
    m_marker.reset(marker);
}

void CScatterGraph::SetHorzRuler(CGraphRuler* ruler)
{
    if (ruler)
        m_horizontal.reset(ruler);
}

void CScatterGraph::SetVertRuler(CGraphRuler* ruler)
{
    if (ruler)
        m_vertical.reset(ruler);
}

void CScatterGraph::SetBackground(uint8_t kind, uint32_t imageId)
{
    // This takes effect when m_background is next made; a picture already made is not drawn again
    // for it.
    m_imageKind = kind;
    m_imageId = imageId;
}

void CScatterGraph::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CScatterGraph::SetPlotRect(int x, int y, int width, int height)
{
    // The origin is kept apart because UpdateOffset counts from it, not from the last moved
    // position.
    m_plotX = m_plotOriginX = x;
    m_plotY = m_plotOriginY = y;
    m_plotWidth = width;
    m_plotHeight = height;
}

void CScatterGraph::SetFrameBrush(const FillRecord& fill)
{
    m_noFill = ::IsTransparentFill(fill);
    m_frameBrush = m_noFill ? QBrush(Qt::NoBrush) : _CreateFillBrush(GetDrawDC(), &fill);
}

void CScatterGraph::SetFramePen(bool noLine, const QPen& pen)
{
    if (!noLine)
        m_framePen = pen;
    else if (!m_framePen)
        m_framePen = QPen(Qt::NoPen);
}

void CScatterGraph::AcceptAction(CDataMarkerActionInterface* command)
{
    if (!command || !IsTriggered())
        return;
    std::lock_guard guard(m_lock);
    if (m_marker)
        m_marker->AcceptAction(command);
}

bool CScatterGraph::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    // Both are asked: a change of the active state is taken once.
    bool visibilityChanged = _UpdateVisible();
    // The call stands left of the || so that a visibility change cannot short-circuit it.
    visibilityChanged = IsActiveStateChanged() || visibilityChanged;
    bool changed = visibilityChanged;
    if (m_visible) {
        std::lock_guard guard(m_lock);
        if (m_marker) {
            // The state is read before Commit, which may put it back, because a repaint has still
            // to be told from a redraw afterwards.
            const int32_t state = m_marker->Update();
            if (m_marker->IsChanged()) {
                changed = true;
                m_marker->Commit();
                if (state == MARKER_STATE_REPAINT)
                    m_backgroundDirty = true;
            } else {
                changed = visibilityChanged || state == MARKER_STATE_REDRAW;
            }
        }
    }
    m_markerChanged = changed;
    if (addToRegion && changed && region) {
        if (visibilityChanged)
            _AddToRegion(region, 5);
        else
            *region += GetPlotRect();
    }
    m_changed = changed;
    return changed;
}

int CScatterGraph::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    if (onlyChanged && !m_changed && !m_visible)
        return 0;
    if (m_changed)
        return 1;
    if (!testRect)
        return 0;
    if (!region)
        return 1;
    return region->intersects(GetRect()) ? 1 : 0;
}

QRect CScatterGraph::RelativePlot() const
{
    return QRect(m_plotX - m_x, m_plotY - m_y, m_plotWidth, m_plotHeight);
}

// Maps graph coordinates to the picture, which may hold just a part of the graph: with the graph
// at x -30 and the picture starting at 0 the shift is -30, so graph column 30 lands in picture
// column 0.
QPoint CScatterGraph::PictureShift() const { return GetRect().topLeft() - m_pictureArea.topLeft(); }

void CScatterGraph::PrepareBackground(const QRect& area)
{
    // The pictures hold the part of the graph on the screen: a graph larger
    // than the screen (a damaged record) asks for no more than its pixels.
    if (area != m_pictureArea) {
        m_pictureArea = area;
        m_work = QImage();
        m_background = QImage();
    }
    bool fresh = false;
    if (m_work.isNull()) {
        // A new QImage has undefined pixels, so fresh forces the copy of the background below,
        // even for an accumulating graph.
        m_work = QImage(area.size(), QImage::Format_RGB32);
        fresh = true;
    }
    if (m_background.isNull()) {
        m_background = QImage(area.size(), QImage::Format_RGB32);
        // Pixels that nothing paints over keep the key colour, which DrawPlot hands to
        // _TransparentBlt as the one to leave out.
        m_background.fill(RgbFromColorRef(kSurfaceKey));
        QPainter surface(&m_background);
        surface.translate(PictureShift());
        CDrawObjImage* drawer = GetDrawObjImage();
        if (m_imageId != 0xFFFFFFFFu && drawer) {
            const CImageInfo* info =
                m_pImageManager ? m_pImageManager->GetImageInfo(m_imageId) : nullptr;
            drawer->DrawImage(&surface, m_imageId, m_imageKind, info && info->IsTransparent(), 0, 0,
                              m_width, m_height, 0);
        }
        surface.setPen(m_framePen.value_or(QPen(Qt::NoPen)));
        surface.setBrush(m_frameBrush);
        DrawBox(surface, RelativePlot());
    }
    // An accumulating graph keeps its earlier points through ordinary changes; a repaint state or
    // a new work picture wipes them.
    if ((m_markerChanged && !m_accumulate) || m_backgroundDirty || fresh) {
        QPainter work(&m_work);
        work.drawImage(0, 0, m_background);
    }
    m_markerChanged = false;
    m_backgroundDirty = false;
}

void CScatterGraph::DrawPlot(QPainter& dc)
{
    {
        // This painter has to end before m_work is copied out below, hence the inner block.
        QPainter work(&m_work);
        work.translate(PictureShift());
        const QRect plot = RelativePlot();
        work.setClipRect(plot);
        // The exchange reads and clears the flag in one step, so a touch is passed to one drawing,
        // and one that comes later is kept for the next.
        const bool touched = m_touched.exchange(false);
        // A touch or a shift switch moves the log trend's cursor under the
        // graph's lock; its drawing reads and advances the same fields.
        std::lock_guard guard(m_lock);
        if (m_marker)
            m_marker->Draw(work, plot, touched);
    }
    _TransparentBlt(dc, m_pictureArea, m_work, m_work.rect(), kSurfaceKey);
}

void CScatterGraph::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    if (!m_open || !m_visible || !dc || m_width <= 0 || m_height <= 0)
        return;
    const QRect area = _PartOnPicture(*dc, GetRect());
    if (!area.isEmpty()) {
        PrepareBackground(area);
        // A QImage whose memory could not be had is null. The rulers are then left out too,
        // whereas an empty area still lets them draw.
        if (m_work.isNull() || m_background.isNull())
            return;
        DrawPlot(*dc);
    }
    if (m_vertical)
        m_vertical->Draw(dc);
    if (m_horizontal)
        m_horizontal->Draw(dc);
}

void CScatterGraph::UpdateOffset(int dx, int dy)
{
    CGraphic::UpdateOffset(dx, dy);
    // The shift counts from the original place: with an origin of 120, calls with 10 and then 15
    // give 130 and 135.
    m_plotX = m_plotOriginX + dx;
    m_plotY = m_plotOriginY + dy;
    if (m_horizontal)
        m_horizontal->UpdateOffset(dx, dy);
    if (m_vertical)
        m_vertical->UpdateOffset(dx, dy);
}

uint32_t CScatterGraph::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                   std::recursive_mutex**, bool**)
{
    m_touched = true;
    if (!_IsPointIn(point)) {
        m_touchActive = false;
        return 0;
    }
    CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
    uint32_t result = 0;
    // The first touch inside stops the search even when the graph has no action; following ones
    // stop it only when they add the graph's action. A touch outside sets this back.
    if (!m_touchActive) {
        m_touchActive = true;
        if (container)
            container->ActivateObjGlobal(ACTIVE_OBJ_SCATTER, this);
        if (hit)
            *hit = true;
        result = kStopSearch;
    }
    if (container)
        container->AddTouchedObj(this);
    if (!actions.empty())
        return result;
    if (hit)
        *hit = true;
    if (CObjectAction* action = GetAction()) {
        actions.push_back(action);
        if (container)
            container->ActivateObjGlobal(ACTIVE_OBJ_SCATTER, this);
        return result | kStopSearch;
    }
    return result;
}

void CScatterGraph::Open()
{
    m_open = true;
    if (m_marker)
        m_marker->Open();
}

bool CScatterGraph::IsCallInsertDevsToAcqList() const
{
    return m_marker && m_marker->IsCallInsertDevsToAcqList();
}

void CScatterGraph::InsertDevsToAcqList()
{
    if (m_marker)
        m_marker->Start();
}

void CScatterGraph::RemoveDevsFromAcqList()
{
    if (m_marker)
        m_marker->Stop();
}

uint32_t CScatterGraph::GetObjectData(uint32_t kind, uint32_t query, uint8_t* out)
{
    if (kind < kObjectDataFirst || kind > kObjectDataLast)
        return 1;
    CDMLogTrendTimeAction action(uint8_t(query & 0xFF));
    // The clock asks from the refresh thread while a switch may be moving
    // the cursor: the lock keeps the two apart.
    std::lock_guard guard(m_lock);
    // Only a log trend marker is handed the action; the answer is 255 when the action holds no
    // time afterwards.
    if (m_marker && m_marker->GetClassName() == kLogTrendMarkerName)
        m_marker->AcceptAction(&action);
    platform::LocalTime time;
    if (!action.GetResult(&time))
        return 255;
    if (out)
        std::memcpy(out, &time, sizeof time);
    return 1;
}

void CScatterGraph::Close()
{
    if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
        container->DeregisterObjGlobal(ACTIVE_OBJ_SCATTER, this);
    m_work = QImage();
    m_background = QImage();
    m_frameBrush = QBrush(Qt::NoBrush);
    m_framePen.reset();
    m_vertical.reset();
    m_horizontal.reset();
    // The marker goes last and under the lock, which polling and drawing hold while they use it.
    std::lock_guard guard(m_lock);
    m_marker.reset();
}
