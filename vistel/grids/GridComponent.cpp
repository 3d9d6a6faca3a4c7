/*
 * Places a grid cell on its drawing surfaces and passes work along a chain of alternates, of which
 * one serves at a time. Drawing, selection, printing and record data go to the component that
 * Serving picks, while geometry, surfaces, regions and redraw marks are handed down the whole
 * chain, so that a switch finds the next one ready. Positions are kept relative to a surface:
 * Relayout derives them from the origin and the current offsets, and has to run after a change to
 * either. Each component owns its cases and its alternate, and Close releases both.
 */
#include "vistel/grids/GridComponent.h"

#include "vistel/actions/ObjectAction.h"
#include "vistel/grids/DataGridObj.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/RecordObj.h"

CGridComponent::CGridComponent(QPainter* drawDC, uint32_t depth) : CGraphic(drawDC, depth) {}

// The qualified call runs this class's version, as the derived part is already gone. After an
// earlier Close it finds nothing left to release.
CGridComponent::~CGridComponent() { CGridComponent::Close(); }

CGridComponent* CGridComponent::Serving()
{
    CGridComponent* component = this;
    // Stops at the first active component, or at the last of the chain when none is active, so the
    // result is never null.
    while (!component->m_active && component->m_pAlternate)
        component = component->m_pAlternate;
    return component;
}

const CGridComponent* CGridComponent::Serving() const
{
    return const_cast<CGridComponent*>(this)->Serving();
}

void CGridComponent::Relayout()
{
    if (m_fixedArea) {
        // Subtracting the draw offset gives a position on the bitmap, and GetScreenRect adds it
        // back. Origin 100, move 5 and offset 20 give m_x 85 and a screen position of 105.
        m_x = m_originX + m_moveX - m_drawOffsetX;
        m_y = m_originY + m_moveY - m_drawOffsetY;
    } else {
        // A scrolled cell follows the scroll position and ignores the move set by UpdateOffset.
        m_x = m_originX - m_scrollX;
        m_y = m_originY - m_scrollY;
    }
}

QRect CGridComponent::GetScreenRect() const
{
    return QRect(m_x + m_drawOffsetX, m_y + m_drawOffsetY, m_width, m_height);
}

QRect CGridComponent::GetBitmapRect() const
{
    if (m_fixedArea)
        return QRect(m_x, m_y, m_width, m_height);
    // A scrolled cell's own position refers to the unfixed surface, so it goes through screen
    // coordinates to reach the bitmap's.
    return GetScreenRect().translated(-m_bitmapOriginX, -m_bitmapOriginY);
}

bool CGridComponent::MakeDrawRegion(QRegion* region, bool onlyChanged)
{
    CGridComponent* serving = Serving();
    // The forwarded call ends there: the serving component is active or last in the chain, so its
    // own Serving returns itself. The other forwarding methods rely on this too.
    if (serving != this)
        return serving->MakeDrawRegion(region, onlyChanged);
    if (onlyChanged && !m_redraw)
        return false;
    if (!m_fixedArea && !m_columnVisible)
        return false;
    const QRect own(m_x, m_y, m_width, m_height);
    // The same area is recorded in up to three coordinate systems: the screen for the caller's
    // region, and each surface's own for the shared regions.
    if (region)
        *region += GetScreenRect();
    if (m_fixedArea) {
        if (m_pBitmapRegion)
            *m_pBitmapRegion += own;
    } else {
        if (m_pBitmapRegion)
            *m_pBitmapRegion += GetBitmapRect();
        if (m_pUnfixedRegion)
            *m_pUnfixedRegion += own;
    }
    // With onlyChanged false the regions grow even for an unchanged cell, yet the result still
    // tells only whether it is marked for redraw.
    return m_redraw;
}

void CGridComponent::Draw(const QRegion* clip)
{
    CGridComponent* serving = Serving();
    if (serving != this) {
        serving->Draw(clip);
        return;
    }
    _DrawSelf(clip);
}

bool CGridComponent::_IsDrawNeeded() const
{
    if (m_redraw)
        return true;
    // An unmarked cell must still be drawn when its area overlaps the region gathered for its
    // surface, since a neighbour's repaint may cover it.
    const QRegion* region = m_fixedArea ? m_pBitmapRegion : m_pUnfixedRegion;
    return region && region->intersects(QRect(m_x, m_y, m_width, m_height));
}

void CGridComponent::Close()
{
    for (CAbstractCase* entry : m_cases)
        delete entry;
    m_cases.clear();
    if (m_pAlternate) {
        // Closing first lets the alternate release its own chain before it is deleted.
        m_pAlternate->Close();
        delete m_pAlternate;
        m_pAlternate = nullptr;
    }
}

void CGridComponent::Open()
{
    if (m_pAlternate)
        m_pAlternate->Open();
}

void CGridComponent::UpdateOffset(int dx, int dy)
{
    // The move replaces the previous one and does not add to it: passing 5 twice moves the cell by
    // 5.
    m_moveX = dx;
    m_moveY = dy;
    Relayout();
    if (m_pAlternate)
        m_pAlternate->UpdateOffset(dx, dy);
}

uint32_t CGridComponent::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                    std::recursive_mutex**, bool**)
{
    // An action found earlier in the search wins, so a filled list ends the test before the hit
    // flag is touched.
    if (!actions.empty() || !GetScreenRect().contains(point))
        return 0;
    // The hit is reported even when the cell has no action; only an action stops the search.
    if (hit)
        *hit = true;
    if (CObjectAction* action = GetAction()) {
        actions.push_back(action);
        return kStopSearch;
    }
    return 0;
}

void CGridComponent::Selected(COLORREF background, COLORREF text)
{
    CGridComponent* serving = Serving();
    if (serving != this) {
        serving->Selected(background, text);
        return;
    }
    _SelectedSelf(background, text);
}

void CGridComponent::Deselected()
{
    CGridComponent* serving = Serving();
    if (serving != this) {
        serving->Deselected();
        return;
    }
    _DeselectedSelf();
}

void CGridComponent::Print()
{
    CGridComponent* serving = Serving();
    if (serving != this) {
        serving->Print();
        return;
    }
    _PrintSelf();
}

void CGridComponent::SetData(CRecordObj* record)
{
    CGridComponent* serving = Serving();
    if (serving != this) {
        serving->SetData(record);
        return;
    }
    _SetDataSelf(record);
}

void CGridComponent::GetRecord(CRecordObj** record) const
{
    if (record)
        *record = Serving()->m_pRecord;
}

void CGridComponent::SetEmptyComponent(bool empty)
{
    // Set along the whole chain, unlike the record, so the answer stays the same whichever
    // component serves.
    m_empty = empty;
    if (m_pAlternate)
        m_pAlternate->SetEmptyComponent(empty);
}

void CGridComponent::SetDrawDC(QPainter* dc, uint16_t x, uint16_t y)
{
    m_pBitmapDC = dc;
    m_bitmapOriginX = x;
    m_bitmapOriginY = y;
    // Only a fixed cell takes its draw offset from the bitmap. The first call lays out even when
    // the offsets happen to match, because no origin was known before.
    if (m_fixedArea && (!m_originKnown || m_drawOffsetX != x || m_drawOffsetY != y)) {
        m_drawOffsetX = x;
        m_drawOffsetY = y;
        Relayout();
    }
    m_originKnown = true;
    if (m_pAlternate)
        m_pAlternate->SetDrawDC(dc, x, y);
}

void CGridComponent::SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bitmapX, uint16_t bitmapY,
                                uint16_t unfixedX, uint16_t unfixedY)
{
    m_pBitmapDC = bitmapDC;
    m_pUnfixedDC = unfixedDC;
    m_bitmapOriginX = bitmapX;
    m_bitmapOriginY = bitmapY;
    // The draw offset is the origin of the surface that the cell is positioned on: the bitmap for
    // a fixed cell, the unfixed surface for a scrolled one.
    const int x = m_fixedArea ? bitmapX : unfixedX;
    const int y = m_fixedArea ? bitmapY : unfixedY;
    if (!m_originKnown || m_drawOffsetX != x || m_drawOffsetY != y) {
        m_drawOffsetX = x;
        m_drawOffsetY = y;
        Relayout();
    }
    m_originKnown = true;
    if (m_pAlternate)
        m_pAlternate->SetDrawDCs(bitmapDC, unfixedDC, bitmapX, bitmapY, unfixedX, unfixedY);
}

void CGridComponent::Invalidate()
{
    // MakeDrawRegion looks only at the serving component's mark, so all of the chain is marked.
    m_redraw = true;
    if (m_pAlternate)
        m_pAlternate->Invalidate();
}

bool CGridComponent::GetDataKind(uint32_t* kind) const
{
    if (kind)
        *kind = m_dataKind;
    return true;
}

void CGridComponent::SetRegion(QRegion* bitmapRegion)
{
    m_pBitmapRegion = bitmapRegion;
    if (m_pAlternate)
        m_pAlternate->SetRegion(bitmapRegion);
}

void CGridComponent::SetRegions(QRegion* bitmapRegion, QRegion* unfixedRegion)
{
    m_pBitmapRegion = bitmapRegion;
    m_pUnfixedRegion = unfixedRegion;
    if (m_pAlternate)
        m_pAlternate->SetRegions(bitmapRegion, unfixedRegion);
}

void CGridComponent::SetFontClr(COLORREF color)
{
    if (m_pAlternate)
        m_pAlternate->SetFontClr(color);
}

void CGridComponent::SetBkClr(COLORREF color)
{
    if (m_pAlternate)
        m_pAlternate->SetBkClr(color);
}

void CGridComponent::SetRect(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
    Relayout();
    if (m_pAlternate)
        m_pAlternate->SetRect(x, y, width, height);
}

void CGridComponent::SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy)
{
    if (!m_fixedArea) {
        // The data kind is compared as a column number, both ends included: with 2 to 4 visible,
        // kind 4 is drawn and kind 5 is left out of the draw regions.
        m_columnVisible = first <= m_dataKind && m_dataKind <= last;
        m_scrollX = dx;
        m_scrollY = dy;
        Relayout();
    }
    if (m_pAlternate)
        m_pAlternate->SetVisibleColumns(first, last, dx, dy);
}

void CGridComponent::SyncAltComponent()
{
    if (!m_pAlternate)
        return;
    // Has to precede SetRect, whose Relayout chooses its formula by this flag.
    m_pAlternate->m_fixedArea = m_fixedArea;
    m_pAlternate->m_dataKind = m_dataKind;
    // The origin is passed on rather than m_x, which already has offsets applied that the
    // alternate applies itself.
    m_pAlternate->SetRect(m_originX, m_originY, m_width, m_height);
    m_pAlternate->SetRegions(m_pBitmapRegion, m_pUnfixedRegion);
}

bool CGridComponent::GetText(QString& text) const
{
    // The text is handed out in either case; a true result means that it is empty.
    text = m_text;
    return m_text.isEmpty();
}

bool CGridComponent::IsEmptyComponent() const
{
    // The refresh cycle fills the rows under the grid lock, while a touch
    // asks on the user-interface thread.
    if (!m_pOwnerGrid)
        return Serving()->m_empty;
    // Taken before Serving, so that the choice of component and the reading of its flag happen
    // under one hold of the lock.
    std::lock_guard lock(m_pOwnerGrid->_GridLock());
    return Serving()->m_empty;
}

void CGridComponent::SetAltComponent(CGridComponent* alternate, bool flag)
{
    // Passing the present alternate again keeps it and updates just the flag. A different one is
    // owned from here on, and gets its geometry through SyncAltComponent.
    if (m_pAlternate != alternate) {
        if (m_pAlternate)
            m_pAlternate->Close();
        delete m_pAlternate;
    }
    m_pAlternate = alternate;
    m_alternateFlag = flag;
}

void CGridComponent::SetActiveInChain(bool active)
{
    // The flags alternate down the chain: true gives true, false, true; false gives false, true,
    // false, which makes the first alternate serve.
    for (CGridComponent* component = this; component; component = component->m_pAlternate) {
        component->m_active = active;
        active = !active;
    }
}

std::vector<CAbstractCase*>* CGridComponent::GetCases(bool own)
{
    if (own)
        return &m_cases;
    // The grid's list is shared and stays the grid's; without a grid there is none and the result
    // is null.
    return m_pOwnerGrid ? m_pOwnerGrid->GetColumnConstraints(0) : nullptr;
}

bool CGridComponent::IsRecordSelected() const
{
    CRecordObj* record = nullptr;
    // Asks the serving component's record; a cell without a record counts as not selected.
    GetRecord(&record);
    return record && record->IsSelectedMark();
}
