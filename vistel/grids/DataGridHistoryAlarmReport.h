#pragma once

#include "vistel/grids/DataGridObj.h"

#include <cstdint>
#include <memory>

class CTextIndirectElem;

// A printable table of the history alarms of one group, laid out in pages
// for a printer's painter: PrepareReport, Open, then per page
// CreateNextPage and Print. It is never shown on a screen.
class CDataGridHistoryAlarmReport : public CDataGridObj {
public:
    static constexpr uint32_t kObjType = 0x0D030001;

    explicit CDataGridHistoryAlarmReport(QPainter* printDC);
    ~CDataGridHistoryAlarmReport() override;

    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}
    // Lays out the frame, the row lines and the column lines.
    void Open() override;

    // Sets the table out (one band for the header, then rowsPerPage bands
    // sharing the height) and answers the number of pages the group's alarms
    // fill; 0 when there are none or a page holds no row.
    uint16_t PrepareReport(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const uint16_t* columnWidths,
                           uint16_t columnCount, uint16_t rowsPerPage, uint16_t counterHeight, uint32_t group);

    const std::vector<QPoint>& GetRowLines() const { return m_fixedHorizontalStarts; }
    const std::vector<QPoint>& GetColumnLines() const { return m_fixedVerticalTops; }
    const QPolygon& GetFrame() const { return m_outerBorder; }
    const std::vector<CGridComponent*>& GetHeaderCells() const { return m_header; }
    uint16_t GetPageCount() const { return m_printPageCount; }
    uint16_t GetLastPageRows() const { return m_printLastRows; }
    uint16_t GetBandHeight() const { return m_printRowHeight; }

protected:
    CGridComponent* _CreateReportComponent() override;

private:
    std::unique_ptr<CTextIndirectElem> m_pIndirectText;
};
