#pragma once

#include "vistel/grids/DataGridObj.h"

#include <cstdint>

// The alarm groups of the project, one row per group, with exactly one group
// row selected: the group the screen's history alarm viewer lists.
class CDataGridHistoryAlarmNavi : public CDataGridObj {
public:
    static constexpr uint32_t kObjType = 0x0D040000;

    // The screen is where the navigator finds the viewer it steers; not
    // owned, and may be null.
    CDataGridHistoryAlarmNavi(QPainter* drawDC, uint32_t depth, CGraphic* screen, bool multiSelect,
                              bool enumerate, uint16_t columnCount, uint16_t rowCount);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    // Always a single selection: the row becomes the one selected group.
    void AddSelectedComp(CGraphic* component) override;

protected:
    void _PrepareRefresh() override;
    void _AfterRowsAsked() override;

private:
    void SelectLocked(CGridComponent* row);

    CGraphic* m_pScreen;
    // The first page with groups selected its first group.
    bool m_firstSelected = false;
};
