#pragma once

#include "vistel/grids/RowDiarist.h"

#include <vector>

// A row of the logging viewer with a whole logging record per row: each cell
// shows one entry of the record, named by the row's item indexes in cell
// order. An entry the record cannot give empties its cell only.
class CRowLoggingExtObj : public CRowObj {
public:
    static constexpr uint32_t kItemSize = 400;

    // Appends, in order.
    void SetItemIndexes(const std::vector<uint16_t>& indexes);
    const std::vector<uint16_t>& GetItemIndexes() const { return m_itemIndexes; }

protected:
    bool _FillCell(CRecordObj* record, CCellObj* cell, size_t position) override;
    void _FillInvalidCell(CRecordObj* record, CCellObj* cell, uint32_t kind) override
    {
        CRowDiarist::FillInvalidLogCell(record, cell, kind);
    }

private:
    std::vector<uint16_t> m_itemIndexes;
};
