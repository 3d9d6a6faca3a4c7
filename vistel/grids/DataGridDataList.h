#pragma once

#include "vistel/grids/DataGridObj.h"

#include <cstdint>

// A table of device values, one numeric cell per value. Its provider reads
// the values on every refresh; a provider with PLC devices takes part in
// the screen's device acquisition while the screen is open.
class CDataGridDataList : public CDataGridObj {
public:
    static constexpr uint32_t kObjType = 0x0D010000;

    CDataGridDataList(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate, uint16_t columnCount,
                      uint16_t rowCount);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    // False without a provider.
    bool IsCallInsertDevsToAcqList() const override;
    void InsertDevsToAcqList() override;
    void RemoveDevsFromAcqList() override;
};
