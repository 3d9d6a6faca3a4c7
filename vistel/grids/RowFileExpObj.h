#pragma once

#include "vistel/grids/RowObj.h"

// A row of the file and recipe explorers: each cell takes up to
// kFieldSize bytes of its field.
class CRowFileExpObj : public CRowObj {
public:
    static constexpr uint32_t kFieldSize = 200;

protected:
    bool _FillCell(CRecordObj* record, CCellObj* cell, size_t position) override;
};
