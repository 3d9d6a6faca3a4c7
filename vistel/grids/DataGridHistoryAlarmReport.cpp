/*
 * Turns a page rectangle and a row count into a printable alarm table. PrepareReport divides the
 * height into bands, opens a provider for one group, works out the pages and builds the header and
 * two text prototypes. _CreateReportComponent clones those prototypes for a row's cells, so it
 * yields nothing before PrepareReport has run. Open computes the frame and the inner lines from
 * the stored geometry and the rows present at that time.
 */
#include "vistel/grids/DataGridHistoryAlarmReport.h"

#include "kernit/project/AlarmInfo.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/RecordHistoryAlertor.h"
#include "vistel/grids/RowHistoryAlertor.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include <algorithm>

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0;
constexpr uint8_t kCentred = 0x33;

// The order matches the one in which _CreateReportComponent adds its cells, so a column moved in
// one place has to move in the other.
const char* const kHeaderTexts[] = {"Num.", "Message", "Group", "Occurred Time", "Checked Time", "Restored Time"};

LOGFONTW PrintFont(const QString& face)
{
    LOGFONTW font;
    font.lfHeight = -40;
    font.lfWeight = 1;
    font.lfCharSet = 1;
    font.lfPitchAndFamily = 0x20;
    // Cutting the name to LF_FACESIZE - 1 units keeps the copy inside lfFaceName and off its last
    // element.
    const QString name = face.left(LF_FACESIZE - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(name.utf16()), name.size(), font.lfFaceName);
    return font;
}

void Look(CTextElement& text, const LOGFONTW& font)
{
    text.SetLogFont(font);
    text.SetBackground(kWhite, false);
    text.SetAlignment(kCentred);
    text.SetFontColor(kBlack);
}

// A printed cell of the record field `kind`, black on white.
template <class Cell>
Cell* PrintCell(Cell* cell, uint32_t kind)
{
    cell->SetDataKind(kind);
    cell->SetEmptyComponent(false);
    cell->SetFontClr(kBlack);
    cell->SetBkClr(kWhite);
    return cell;
}

}  // namespace

CDataGridHistoryAlarmReport::CDataGridHistoryAlarmReport(QPainter* printDC) : CDataGridObj(printDC)
{
    m_objType = kObjType;
}

CDataGridHistoryAlarmReport::~CDataGridHistoryAlarmReport() = default;

uint16_t CDataGridHistoryAlarmReport::PrepareReport(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                    const uint16_t* columnWidths, uint16_t columnCount,
                                                    uint16_t rowsPerPage, uint16_t counterHeight, uint32_t group)
{
    // A page without rows holds no alarm: nothing to print, and no division
    // by zero below.
    if (rowsPerPage == 0 || (columnCount && !columnWidths)) {
        // Zero pages are stored as well as returned, so the count of an earlier call does not
        // outlive a rejected one.
        SetPrintPaging(0, 0, 0, rowsPerPage, counterHeight, height);
        return 0;
    }
    // There is one band more than there are rows, for the header. The division drops the
    // remainder: a height of 1000 with 6 rows gives bands of 142 and a grid height of 994, and the
    // last 6 units stay unused.
    const uint16_t band = uint16_t(height / (rowsPerPage + 1));
    m_gridX = m_gridBaseX = x;
    m_gridY = m_gridBaseY = y;
    m_gridWidth = width;
    m_gridHeight = uint16_t(band * (rowsPerPage + 1));
    m_columnWidths.assign(columnWidths, columnWidths + columnCount);
    m_columnCount = columnCount;
    m_dataGroup = group;

    // The grid takes the provider over; the raw pointer is kept for setting it up below.
    auto* provider = new CHistoryAlarmProvider(0, rowsPerPage);
    SetDataProvider(provider);
    provider->SetDataGroup(group);
    provider->Open();
    // One record object for each row of a page, matching the page size given to the provider
    // above.
    for (uint32_t i = 0; i < rowsPerPage; ++i)
        provider->SetRecord(i, new CRecordHistoryAlertor);

    const uint32_t count = provider->GetRecordCountInGroup(group);
    // Rounds up: 25 alarms at 10 rows make 3 pages with 5 rows on the last, while 20 alarms make 2
    // pages and a full last page of 10. No alarms also leave a remainder of 0, which would read as
    // a full page, so the last page's row count is replaced by 0 when pages is 0.
    const uint32_t pages = count / rowsPerPage + (count % rowsPerPage ? 1 : 0);
    const uint16_t lastRows = uint16_t(count % rowsPerPage ? count % rowsPerPage : rowsPerPage);
    // The cap keeps a page count above 65535 from wrapping to a small one in the 16-bit
    // conversion.
    SetPrintPaging(band, uint16_t(std::min<uint32_t>(pages, 0xFFFF)), pages ? lastRows : 0, rowsPerPage,
                   counterHeight, height);

    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    const LOGFONTW font = PrintFont(alarms ? alarms->GetPrintFont() : QString());
    auto direct = std::make_unique<CTextDirectElem>();
    Look(*direct, font);
    m_pIndirectText = std::make_unique<CTextIndirectElem>();
    Look(*m_pIndirectText, font);
    SetHeaderLogFont(font, kBlack);
    SetDataAreaLogFont(font, kBlack);

    std::vector<CCellObj*> header;
    int left = x;
    for (uint16_t column = 0; column < columnCount; ++column) {
        auto* cell = new CCellTextObj(GetDrawDC(), 0);
        // The cell gets a clone, because direct itself is given away as the page counter's text
        // after the loop.
        auto text = direct->Clone();
        cell->SetTextElem(text.release());
        PrintCell(cell, 0);
        // Columns past the sixth get an empty heading instead of a read beyond the array.
        cell->SetText(column < std::size(kHeaderTexts) ? QString::fromLatin1(kHeaderTexts[column]) : QString());
        cell->SetRect(left, y, m_columnWidths[column], band);
        left += m_columnWidths[column];
        header.push_back(cell);
    }
    SetHeader(header);
    SetPageCounterText(direct.release());
    return m_printPageCount;
}

CGridComponent* CDataGridHistoryAlarmReport::_CreateReportComponent()
{
    if (!m_pPageCounter || !m_pIndirectText)
        return nullptr;
    SetBorderPen(QPen(Qt::black, 1, Qt::SolidLine), 1);
    SetOuterBorderPen(QPen(Qt::black, 3, Qt::SolidLine));
    auto direct = [this] { return m_pPageCounter->Clone().release(); };
    auto indirect = [this] { return m_pIndirectText->Clone().release(); };
    auto* row = new CRowHistoryAlertor;

    auto* number = PrintCell(new CCellRowNumObj(GetDrawDC(), 0), CRecordHistoryAlertor::kRowNumber);
    number->SetTextElem(direct());
    row->AddCell(number);
    auto* message = PrintCell(new CCellIndTextObj(GetDrawDC(), 0), CRecordHistoryAlertor::kMessageText);
    message->SetTextElem(indirect());
    row->AddCell(message);
    auto* group = PrintCell(new CCellIndTextObj(GetDrawDC(), 0), CRecordHistoryAlertor::kGroup);
    group->SetTextElem(indirect());
    auto* groupName = PrintCell(new CCellTextObj(GetDrawDC(), 0), CRecordHistoryAlertor::kGroupName);
    groupName->SetTextElem(direct());
    // The name cell hangs on the group cell as its alternative and is not added to the row, so the
    // row keeps six cells for the six headings.
    group->SetAltComponent(groupName, false);
    row->AddCell(group);
    const struct {
        uint32_t kind;
        uint16_t format;
    } dates[] = {{CRecordHistoryAlertor::kOccurred, 20},
                 {CRecordHistoryAlertor::kConfirmed, 68},
                 {CRecordHistoryAlertor::kRepaired, 52}};
    for (const auto& date : dates) {
        auto* cell = PrintCell(new CCellDateObj(GetDrawDC(), 0), date.kind);
        cell->SetDateProperty(new CDateProperty(0x22, date.format));
        row->AddCell(cell);
    }
    return row;
}

void CDataGridHistoryAlarmReport::Open()
{
    const int x = m_gridX, y = m_gridY, width = m_gridWidth, height = m_gridHeight, band = m_printRowHeight;
    m_outerBorder = QPolygon({QPoint(x, y), QPoint(x + width, y), QPoint(x + width, y + height),
                              QPoint(x, y + height), QPoint(x, y)});

    // One polyline zig-zags across every band border.
    m_fixedHorizontalStarts.clear();
    // Header, rows and footer count as equal bands, so the rows must exist before Open runs. Each
    // inner border takes two points: a header and 2 rows give (x, y + band), (x + width, y +
    // band), (x + width, y + 2 * band) and (x, y + 2 * band).
    const size_t lines = m_rows.size() + (m_header.empty() ? 0 : 1) + (m_footer.empty() ? 0 : 1);
    QPoint point(x, y + band);
    // The test for lines >= 1 matters because 2 * lines - 2 is unsigned and would wrap to a huge
    // bound for a grid without bands.
    for (size_t i = 1; lines >= 1 && i <= 2 * lines - 2; ++i) {
        m_fixedHorizontalStarts.push_back(point);
        point += i % 4 == 1 ? QPoint(width, 0) : i % 4 == 3 ? QPoint(-width, 0) : QPoint(0, band);
    }
    // And one runs up and down every column border.
    m_fixedVerticalTops.clear();
    if (m_columnCount >= 1 && !m_columnWidths.empty()) {
        point = QPoint(x + m_columnWidths[0], y);
        for (size_t j = 1; j <= 2 * size_t(m_columnCount) - 2; ++j) {
            m_fixedVerticalTops.push_back(point);
            // j / 2 is the column whose width leads to the next border: widths of 50, 100 and 150
            // draw borders at x + 50 and x + 150. The clamp guards against a width list shorter
            // than m_columnCount.
            const size_t next = std::min(j / 2, m_columnWidths.size() - 1);
            point += j % 4 == 1 ? QPoint(0, height) : j % 4 == 3 ? QPoint(0, -height)
                                                                  : QPoint(m_columnWidths[next], 0);
        }
    }
}
