/*
 * Passes the calls a screen makes on a graphic object to the one part display it owns, adding
 * visibility, change state and position. For a fixed part, MakeDrawRegion works out visibility and
 * change first, and the region test, touch search and Draw then rely on those results. Until a
 * display is set, and again after Close, the calls find none and do nothing for it.
 */
#include "vistel/objects/PartMoveObj.h"

#include "vistel/actions/ObjectAction.h"
#include "vistel/objects/PartDispObj.h"

CPartMoveObj::CPartMoveObj(QPainter* drawDC, uint32_t depth) : CGraphic(drawDC, depth) {}

CPartMoveObj::~CPartMoveObj() = default;

void CPartMoveObj::SetPartDisp(CPartDispObj* display) { m_display.reset(display); }

int CPartMoveObj::IsRectInRegion(const QRegion* region, bool onlyChanged, bool)
{
    if (!m_visible || (onlyChanged && !m_changed))
        return 0;
    // A changed part is reported without comparing areas, and so is any visible part when no
    // region is given.
    if (m_changed || !region)
        return 1;
    if (!m_display || !m_display->IsValid())
        return 0;
    const QRect area = m_display->GetCurrentArea();
    return area.width() > 0 && region->intersects(area) ? 1 : 0;
}

void CPartMoveObj::Close()
{
    // Deletes the display, so pointers obtained from GetPartDisp end here.
    m_display.reset();
    m_previousX = m_previousY = m_currentX = m_currentY = kNoPosition;
}

void CPartMoveObj::Open()
{
    // Only a display set before this call is prepared by it.
    if (m_display)
        m_display->Prepare();
}

uint32_t CPartMoveObj::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                  std::recursive_mutex**, bool**)
{
    if (!m_display || !m_visible)
        return 0;
    // Two separate answers: a part hit yields the action, while a point merely inside marks the
    // object as touched. The result is always 0; callers read hit, which is never cleared here,
    // and actions.
    bool partHit = false;
    bool inside = false;
    m_display->HitTest(point.x(), point.y(), &partHit, &inside, GetDrawDC());
    if (partHit) {
        if (hit)
            *hit = true;
        if (CObjectAction* action = GetAction())
            actions.push_back(action);
    }
    if (inside)
        _AddTouched();
    return 0;
}

bool CPartMoveObj::IsCallInsertDevsToAcqList() const
{
    return m_display && m_display->IsCallInsertDevsToAcqList();
}

void CPartMoveObj::InsertDevsToAcqList()
{
    if (m_display)
        m_display->InsertDevsToAcqList();
}

void CPartMoveObj::RemoveDevsFromAcqList()
{
    if (m_display)
        m_display->RemoveDevsFromAcqList();
}

uint32_t CPartMoveObj::GetDevices(std::map<uint32_t, CDeviceInfo*>* devices)
{
    uint32_t count = CGraphic::GetDevices(devices);
    if (m_display)
        count += m_display->GetDevices(devices);
    return count;
}

void CPartMoveObj::UpdateEdgeCode(bool now, int x, int y)
{
    if (now && m_display)
        m_display->UpdateEdgeCode(now, x, y);
}

CFixedPartMoveObj::CFixedPartMoveObj(QPainter* drawDC, uint32_t depth, int x, int y)
    : CPartMoveObj(drawDC, depth), m_builtX(x), m_builtY(y), m_fixedX(x), m_fixedY(y)
{
}

bool CFixedPartMoveObj::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    // Under the element lock, as a press hit-tests the part under it.
    LockElement();
    // Set before the display is asked, because the display is told the new visibility.
    m_visible = IsTriggered();
    m_changed = m_display && m_display->MakeDrawRegion(region, addToRegion, m_visible, m_fixedX,
                                                       m_fixedY, m_fixedX, m_fixedY);
    UnlockElement();
    return m_changed;
}

void CFixedPartMoveObj::Draw(const QRegion*)
{
    if (m_visible && m_display)
        m_display->Draw(GetDrawDC(), m_fixedX, m_fixedY);
}

void CFixedPartMoveObj::UpdateOffset(int dx, int dy)
{
    CPartMoveObj::UpdateOffset(dx, dy);
    // Counted from the built point, not added up: built at x 10, offsets 5 and then 8 give 15 and
    // then 18.
    m_fixedX = m_builtX + dx;
    m_fixedY = m_builtY + dy;
}
