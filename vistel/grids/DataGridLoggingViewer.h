#pragma once

#include "vistel/grids/DataGridObj.h"

#include <cstdint>

// The logs of one logging, page by page. The logging's number is the low
// byte of the grid's data group; a logging that does not exist shows empty
// rows and is never fetched. The screen keeps the viewer as the target of
// its logging-viewer commands.
class CDataGridLoggingViewer : public CDataGridObj {
public:
    static constexpr uint32_t kObjType = 0x0D050000;

    CDataGridLoggingViewer(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate,
                           uint16_t columnCount, uint16_t rowCount);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    // Whether the logging named by the data group exists, as the last
    // refresh found.
    bool HasSource() const { return m_sourceFlag; }

protected:
    // Attaches the logging again on every cycle, so a logging made later is
    // found; a clear of the logging brings the first page back.
    void _PrepareRefresh() override;
};
