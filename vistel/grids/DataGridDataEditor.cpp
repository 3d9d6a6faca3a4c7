/*
 * Pages through a provider's entries and feeds them to value cells and line-number cells. Move
 * commands only shift the page window and set m_stateChanged; the next MakeDrawRegion fetches the
 * page and hands the records to the cells. Both sides take m_editorLock, since the window, the
 * total and the cell lists are shared. Open must run after the cells were added, because it
 * derives the page size and the step from them.
 */
#include "vistel/grids/DataGridDataEditor.h"

#include "include/DeviceInfo.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "platform/DebugLog.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/RcpEditorProvider.h"
#include "vistel/grids/RecordObj.h"

CDataGridDataEditor::CDataGridDataEditor(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate,
                                         uint16_t columnCount, uint16_t rowCount, bool rowWise, uint8_t kind)
    : CDataGridObj(drawDC, depth, multiSelect, enumerate, columnCount, rowCount),
      m_step(rowWise ? uint32_t(columnCount) - 1 : uint32_t(rowCount) - 1),
      m_kind(kind),
      m_rowWise(rowWise)
{
    m_objType = (kind == kRecipeEditor ? kObjType : kObjType + 1) | kind;
}

CDataGridDataEditor::~CDataGridDataEditor() { CDataGridDataEditor::Close(); }

void CDataGridDataEditor::AddNumberCell(CCellRowNumObj* cell)
{
    m_numberCells.push_back(cell);
    AddComponent(cell);
}

void CDataGridDataEditor::AddValueCell(CCellDelegateDCObj* cell)
{
    m_valueCells.push_back(cell);
    AddComponent(cell);
}

void CDataGridDataEditor::SetExtraDevice(CDeviceInfo* device) { m_pExtraDevice.reset(device); }

void CDataGridDataEditor::Open()
{
    CDataGridObj::Open();
    std::lock_guard lock(m_editorLock);
    // A line holds its number cell and the entries beside it; without number
    // cells every cell of the line is an entry.
    const uint32_t line = m_rowWise ? m_columnCount : m_rowCount;
    // With 5 columns, row by row, a line has 4 entries beside its number cell and the step is 4;
    // without number cells it is 5.
    m_step = m_numberCells.empty() ? line : line - 1;
    m_page = uint32_t(m_valueCells.size());
    m_pageFirst = 0;
    // An empty page keeps 0 here, since 0 - 1 would wrap to the largest unsigned value.
    m_pageLast = m_page ? m_page - 1 : 0;
    for (CCellDelegateDCObj* cell : m_valueCells)
        cell->Open();
}

void CDataGridDataEditor::Close()
{
    {
        std::lock_guard lock(m_editorLock);
        m_pExtraDevice.reset();
        // The cells go with the grid's components.
        m_numberCells.clear();
        // The lists only point at the cells, so they are emptied before the base class closes the
        // components.
        m_valueCells.clear();
    }
    CDataGridObj::Close();
}

// ---------------------------------------------------------------- refresh

bool CDataGridDataEditor::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool result = false;
    const bool triggered = IsTriggered();
    // Appearing and disappearing both dirty the grid's rectangle. A grid that disappears returns
    // at once, without asking its provider; one that appears goes on to fetch and draw.
    if (triggered != m_visible) {
        result = true;
        m_redrawRequest = true;
        m_visible = triggered;
        if (region)
            *region += _VisibilityRect();
        if (!m_visible)
            return m_changed = true;
        addToRegion = true;
    }
    if (!m_visible)
        return m_changed = false;

    std::lock_guard lock(m_editorLock);
    if (m_pProvider) {
        const bool dataChanged = m_pProvider->IsDataChanged();
        // Both questions are put before the test, so a data change does not keep the state from
        // being asked.
        const bool stateChanged = IsGridStateChanged();
        if (dataChanged || stateChanged) {
            m_total = m_pProvider->GetTotalCount();
            std::vector<CRecordObj*>* records = nullptr;
            if (_FetchPage(&records)) {
                // Cells past the last record of a short page get null, so they do not keep the
                // entries of the page before.
                for (size_t i = 0; i < m_valueCells.size() && i < m_page; ++i)
                    m_valueCells[i]->SetData(i < records->size() ? (*records)[i] : nullptr);
                if (m_total != 0) {
                    // With a step of 4 and a page starting at entry 20, the third number cell (i =
                    // 2) shows 2 * 4 + 20 + 1 = 29.
                    for (size_t i = 0; i < m_numberCells.size(); ++i)
                        m_numberCells[i]->SetNumber(int(uint32_t(i) * m_step + m_pageFirst + 1));
                }
            }
            // Ends the pause that OpenRecipeFile began, even when the fetch gave no records.
            m_refresh = true;
        }
    }

    // Leaves before the redraw request is consumed, so the request is still pending in a later
    // cycle.
    if (m_rebuildGrid)
        return m_changed = true;
    bool whole = false;
    if (m_redrawRequest) {
        whole = true;
        const QRect area = m_areas[kData].Rect();
        // The region is in bitmap coordinates, while the caller's region takes the same area in
        // grid coordinates.
        m_bitmapRegion = QRegion(area.translated(-m_bitmapOriginX, -m_bitmapOriginY));
        if (region)
            *region += area;
        m_redrawRequest = false;
    } else {
        m_bitmapRegion = QRegion();
    }
    // Between opening a recipe file and its first fetch the value cells
    // still point at the buffers of the file that was closed.
    if (m_refresh) {
        // When the whole area is already in the region, the rows need not add their own parts.
        const bool onlyChanged = addToRegion && !whole;
        for (CGridComponent* component : m_rows)
            result = component->MakeDrawRegion(region, onlyChanged) || result;
    }
    return m_changed = result;
}

// ---------------------------------------------------------------- paging

void CDataGridDataEditor::AfterMove()
{
    ClearViewerSelectedList();
    m_stateChanged = true;
}

void CDataGridDataEditor::MoveBack(uint32_t count)
{
    if (!m_visible)
        return;
    std::lock_guard lock(m_editorLock);
    // Never above the first entry: a short way back lands on the first page.
    if (m_pageFirst < count) {
        m_pageFirst = 0;
        m_pageLast = m_page ? m_page - 1 : 0;
    } else {
        m_pageFirst -= count;
        m_pageLast -= count;
    }
    AfterMove();
}

void CDataGridDataEditor::PageUp() { MoveBack(m_page); }

void CDataGridDataEditor::PageDown()
{
    if (!m_visible)
        return;
    std::lock_guard lock(m_editorLock);
    // Nothing past the last page; with no entries there is no page at all.
    if (m_total == 0 || m_pageFirst + m_page > m_total - 1)
        return;
    m_pageFirst += m_page;
    m_pageLast += m_page;
    AfterMove();
}

void CDataGridDataEditor::StepBack() { MoveBack(m_step); }

void CDataGridDataEditor::StepForward()
{
    if (!m_visible)
        return;
    std::lock_guard lock(m_editorLock);
    // Moves by one line while entries remain below the window, so the last page may be partly
    // empty. AfterMove runs even without a move and drops the selection.
    if (m_total != 0 && m_pageLast < m_total - 1) {
        m_pageFirst += m_step;
        m_pageLast += m_step;
    }
    AfterMove();
}

// ---------------------------------------------------------------- recipes

void CDataGridDataEditor::OpenRecipeFile(const QString& path)
{
    if (m_kind != kRecipeEditor || !m_visible)
        return;
    auto* provider = dynamic_cast<CRcpEditorProvider*>(m_pProvider.get());
    if (!provider)
        return;
    std::lock_guard lock(m_editorLock);
    // Stops the polling of the cells before OpenFile replaces the provider's data; the next fetch
    // starts it again.
    m_refresh = false;
    provider->OpenFile(path, m_page);
    m_pageFirst = 0;
    m_pageLast = m_page ? m_page - 1 : 0;
    // The next cycle fetches even when the file could not be opened, so the
    // cells are polled again.
    m_stateChanged = true;
}

void CDataGridDataEditor::SaveRecipe()
{
    if (m_kind != kRecipeEditor || !m_visible)
        return;
    auto* provider = dynamic_cast<CRcpEditorProvider*>(m_pProvider.get());
    if (!provider)
        return;
    const int code = provider->SaveFile();
    if (code == CRcpEditorProvider::kSaved)
        return;
    // The box is the user-interface thread's: it shows the text and then
    // releases the touch that the box took.
    platform::WindowId owner = m_owner;
    // Without a window of its own, the editor uses the one named by the project; if there is none
    // either, the result only goes to the log.
    if (owner == 0) {
        if (CProjectProperty* property = CProjectProperty::GetInstance())
            owner = property->GetScrMngWnd();
    }
    if (owner == 0) {
        platform::DebugLog(QStringLiteral("Recipe editor: %1").arg(CRcpEditorProvider::SaveResultText(code)));
        return;
    }
    platform::PostMsg(owner, UM_SHOW_RECIPE_SAVE_RESULT, uintptr_t(code), 0);
}
