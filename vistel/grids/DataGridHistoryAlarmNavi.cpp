/*
 * Keeps the selected group row in step with the grid's data group. During a refresh,
 * _PrepareRefresh follows a changed data group to its row, while _AfterRowsAsked makes the first
 * choice once the front row has a usable record and sets the viewer and the provider to group 0.
 * Touches arrive through AddSelectedComp. All three paths end in SelectLocked, which moves the
 * highlight and passes the record's tag to the provider.
 */
#include "vistel/grids/DataGridHistoryAlarmNavi.h"

#include "vistel/grids/DataProvider.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/screens/Screen.h"

#include <algorithm>

CDataGridHistoryAlarmNavi::CDataGridHistoryAlarmNavi(QPainter* drawDC, uint32_t depth, CGraphic* screen,
                                                     bool multiSelect, bool enumerate, uint16_t columnCount,
                                                     uint16_t rowCount)
    : CDataGridObj(drawDC, depth, multiSelect, enumerate, columnCount, rowCount), m_pScreen(screen)
{
    m_objType = kObjType;
}

bool CDataGridHistoryAlarmNavi::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    return _RefreshCycle(region, addToRegion, RefreshVariant{});
}

void CDataGridHistoryAlarmNavi::_PrepareRefresh()
{
    // Before the first drawing the rows show no group yet.
    if (m_rebuildGrid || !IsDataGroupChanged())
        return;
    std::lock_guard lock(_GridLock());
    for (CGridComponent* row : m_rows) {
        auto* group = dynamic_cast<CAlarmGroupRowTarget*>(row);
        unsigned long id = 0;
        // Rows that are no group targets or give no id are passed over. When no row on the page
        // matches, the old selection stays.
        if (group && group->GetAlarmGroupID(&id) && id == m_dataGroup) {
            SelectLocked(row);
            return;
        }
    }
}

void CDataGridHistoryAlarmNavi::_AfterRowsAsked()
{
    if (m_firstSelected || !m_rebuildGrid || m_rows.empty())
        return;
    CRecordObj* record = nullptr;
    m_rows.front()->GetRecord(&record);
    // Returning before m_firstSelected is set leaves the first choice open for a later cycle.
    if (!record || !record->IsFilled() || !record->IsValid())
        return;
    m_firstSelected = true;
    SelectLocked(m_rows.front());
    m_dataGroup = 0;
    if (auto* screen = dynamic_cast<CScreen*>(m_pScreen)) {
        if (auto* viewer = dynamic_cast<CGridCommandTarget*>(screen->GetHistoryAlarmViewer()))
            viewer->SetDataGroup(0);
    }
    if (m_pProvider)
        m_pProvider->SetDataGroup(0);
}

void CDataGridHistoryAlarmNavi::AddSelectedComp(CGraphic* component)
{
    auto* row = dynamic_cast<CGridComponent*>(component);
    if (!row || std::find(m_rows.begin(), m_rows.end(), row) == m_rows.end())
        return;
    std::lock_guard lock(_GridLock());
    if (row->IsEmptyComponent())
        return;
    SelectLocked(row);
}

void CDataGridHistoryAlarmNavi::SelectLocked(CGridComponent* row)
{
    CRecordObj* record = nullptr;
    row->GetRecord(&record);
    // A row shows a group only with its record.
    if (!record)
        return;
    if (!m_selection.empty()) {
        // Choosing the sole selected row again changes nothing, so it is neither repainted nor
        // sent to the provider.
        if (m_selection.front() == row && m_selection.size() == 1)
            return;
        for (CGridComponent* selected : m_selection) {
            selected->Deselected();
            selected->Invalidate();
        }
        m_selection.clear();
    }
    m_selection.push_back(row);
    row->Selected(m_selectedBackground, m_selectedText);
    row->Invalidate();
    if (m_pProvider) {
        // Deselecting all tags first leaves the new record's tag as the one selected in the
        // provider.
        m_pProvider->SelectRecord(false, CDataProvider::kAllTags);
        m_pProvider->SelectRecord(true, record->GetTag());
    }
}
