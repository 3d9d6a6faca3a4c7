/*
 * Passes drawing, geometry, colour and selection calls from a grid row on to the cells it owns,
 * and fills those cells from a record. _SetDataSelf is the frame: _BeginRecord, then _FillCell for
 * the cells in order, then _EndRecord, with _FillInvalidCell taking over when the record is not
 * valid. A fill that breaks off empties the whole row. The row keeps the index of its colour case,
 * and deselecting works the case out afresh through GetCaseColors.
 */
#include "vistel/grids/RowObj.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/RecordObj.h"

#include <vector>

CRowObj::CRowObj() : CGridComponent(nullptr, 0) {}

// The explicit scope matches what a virtual call would reach here, as derived parts are already
// destroyed. After an earlier Close the cell list is empty, so no cell is deleted twice.
CRowObj::~CRowObj() { CRowObj::Close(); }

bool CRowObj::MakeDrawRegion(QRegion* region, bool onlyChanged)
{
    if (!m_active && m_pAlternate)
        return m_pAlternate->MakeDrawRegion(region, onlyChanged);
    bool changed = false;
    // The cell's call stands before the ||, so it runs even when an earlier cell has already
    // reported a change; the other way round, later cells would miss the region.
    for (CCellObj* cell : m_cells)
        changed = cell->MakeDrawRegion(region, onlyChanged) || changed;
    return changed;
}

void CRowObj::_DrawSelf(const QRegion* clip)
{
    for (CCellObj* cell : m_cells)
        cell->Draw(clip);
}

void CRowObj::Close()
{
    for (CCellObj* cell : m_cells) {
        cell->Close();
        delete cell;
    }
    m_cells.clear();
    CGridComponent::Close();
}

void CRowObj::Open()
{
    CGridComponent::Open();
    for (CCellObj* cell : m_cells)
        cell->Open();
}

void CRowObj::UpdateOffset(int dx, int dy)
{
    CGridComponent::UpdateOffset(dx, dy);
    for (CCellObj* cell : m_cells)
        cell->UpdateOffset(dx, dy);
}

bool CRowObj::HasContent() const
{
    for (const CCellObj* cell : m_cells) {
        if (cell->HasContent())
            return true;
    }
    return false;
}

void CRowObj::ToggleSummaryMode()
{
    for (CCellObj* cell : m_cells)
        cell->ToggleSummaryMode();
}

void CRowObj::SetEmptyComponent(bool empty)
{
    CGridComponent::SetEmptyComponent(empty);
    // The cells lose their case along with their content, whether the row is being emptied or not.
    m_caseIndex = CAbstractCase::kNoCase;
    for (CCellObj* cell : m_cells)
        cell->SetEmptyComponent(empty);
}

void CRowObj::SetDrawDC(QPainter* dc, uint16_t x, uint16_t y)
{
    CGridComponent::SetDrawDC(dc, x, y);
    for (CCellObj* cell : m_cells)
        cell->SetDrawDC(dc, x, y);
}

void CRowObj::SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bitmapX,
                         uint16_t bitmapY, uint16_t unfixedX, uint16_t unfixedY)
{
    CGridComponent::SetDrawDCs(bitmapDC, unfixedDC, bitmapX, bitmapY, unfixedX, unfixedY);
    for (CCellObj* cell : m_cells)
        cell->SetDrawDCs(bitmapDC, unfixedDC, bitmapX, bitmapY, unfixedX, unfixedY);
}

void CRowObj::_PrintSelf()
{
    for (CCellObj* cell : m_cells)
        cell->Print();
}

void CRowObj::Invalidate()
{
    CGridComponent::Invalidate();
    for (CCellObj* cell : m_cells)
        cell->Invalidate();
}

bool CRowObj::GetDataKind(uint32_t* kind) const
{
    if (!m_pRecord)
        return false;
    if (kind)
        *kind = m_pRecord->GetRowNo();
    return true;
}

void CRowObj::SetRegion(QRegion* bitmapRegion)
{
    CGridComponent::SetRegion(bitmapRegion);
    for (CCellObj* cell : m_cells)
        cell->SetRegion(bitmapRegion);
}

void CRowObj::SetRegions(QRegion* bitmapRegion, QRegion* unfixedRegion)
{
    CGridComponent::SetRegions(bitmapRegion, unfixedRegion);
    for (CCellObj* cell : m_cells)
        cell->SetRegions(bitmapRegion, unfixedRegion);
}

void CRowObj::SetFontClr(COLORREF color)
{
    for (CCellObj* cell : m_cells)
        cell->SetFontClr(color);
}

void CRowObj::SetBkClr(COLORREF color)
{
    for (CCellObj* cell : m_cells)
        cell->SetBkClr(color);
}

void CRowObj::SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy)
{
    for (size_t i = 0; i < m_cells.size(); ++i) {
        // With first 1 and last 2 in a row of four cells, cells 1 and 2 get the range 0 to
        // kHiddenColumns, while cells 0 and 3 get kHiddenColumns as both ends.
        const bool shown = first <= i && i <= last;
        m_cells[i]->SetVisibleColumns(shown ? 0 : kHiddenColumns, kHiddenColumns, dx, dy);
    }
}

void CRowObj::SyncAltComponent()
{
    if (m_pAlternate)
        m_pAlternate->SetRect(m_originX, m_originY, m_width, m_height);
    for (CCellObj* cell : m_cells)
        cell->SyncAltComponent();
}

// Both colours are ignored for kNoCase, so a caller without a case can pass zeros.
void CRowObj::ApplyCaseColors(uint16_t index, COLORREF background, COLORREF text)
{
    m_redraw = true;
    m_caseChanged = true;
    m_caseIndex = index;
    for (CCellObj* cell : m_cells) {
        if (index == CAbstractCase::kNoCase) {
            cell->RestoreDefaultColors();
        } else {
            cell->SetBkClr(background);
            cell->SetFontClr(text);
        }
        cell->Invalidate();
    }
}

// The cell must come from new and be added once, because Close deletes each entry of the list.
void CRowObj::AddCell(CCellObj* cell)
{
    if (cell)
        m_cells.push_back(cell);
}

CCellObj* CRowObj::GetCellAt(uint16_t index) const
{
    return index < m_cells.size() ? m_cells[index] : nullptr;
}

void CRowObj::_SelectedSelf(COLORREF background, COLORREF text)
{
    for (CCellObj* cell : m_cells)
        cell->Selected(background, text);
}

void CRowObj::_DeselectedSelf()
{
    m_caseIndex = CAbstractCase::kNoCase;
    // Preset so that a lookup that finds no case and writes nothing leads to the default colours.
    uint16_t index = CAbstractCase::kNoCase;
    COLORREF background = 0;
    COLORREF text = 0;
    GetCaseColors(&index, &background, &text);
    ApplyCaseColors(index, background, text);
}

void CRowObj::_FillInvalidCell(CRecordObj*, CCellObj* cell, uint32_t)
{
    cell->SetData(nullptr, 0, false);
}

bool CRowObj::_FillFromField(CRecordObj* record, CCellObj* cell, uint32_t bufferSize)
{
    uint32_t kind = 0;
    if (!cell->GetDataKind(&kind))
        return false;
    std::vector<uint8_t> buffer(bufferSize, 0);
    // The valid flag in the result is dropped and the cell is told its data is valid. This is what
    // lets a logging record that is not valid still show its number and date.
    record->GetField(kind, buffer.data(), bufferSize);
    cell->SetData(buffer.data(), bufferSize, true);
    return true;
}

void CRowObj::_FillAlternate(CRecordObj* record, CCellObj* cell, uint32_t bufferSize)
{
    auto* alternate = dynamic_cast<CCellObj*>(cell->GetAltComponent());
    uint32_t kind = 0;
    if (!alternate || !alternate->GetDataKind(&kind))
        return;
    std::vector<uint8_t> buffer(bufferSize, 0);
    // Unlike _FillFromField, this respects the valid flag: without it the alternate is not
    // touched.
    if ((record->GetField(kind, buffer.data(), bufferSize) & 0xFF) != 0)
        alternate->SetData(buffer.data(), bufferSize, true);
}

void CRowObj::_SetDataSelf(CRecordObj* record)
{
    bool served = false;
    if (record && record->IsFilled()) {
        m_pRecord = record;
        m_empty = false;
        m_valid = record->IsValid();
        _BeginRecord(record);
        served = true;
        if (m_valid) {
            // Stops at the first cell that cannot be served. If cell 1 of three has no data kind,
            // cell 0 is already filled and cell 2 is never reached; the code at the end then
            // empties all three.
            for (size_t i = 0; i < m_cells.size() && served; ++i)
                served = _FillCell(record, m_cells[i], i);
            if (served)
                _EndRecord();
        } else {
            for (CCellObj* cell : m_cells) {
                uint32_t kind = 0;
                if (!cell->GetDataKind(&kind)) {
                    served = false;
                    break;
                }
                _FillInvalidCell(record, cell, kind);
            }
        }
    }
    if (served)
        return;
    // A row that was already empty and gets no filled record is not invalidated again. After a
    // broken-off fill m_empty was cleared above, so the half-filled row is invalidated.
    if (!m_empty)
        Invalidate();
    SetEmptyComponent(true);
}
