// The history alarm viewer and the alarm group navigator of the screen object
// data (grid subtypes 3 and 4): their record bodies and what is built from
// them.

#include "include/DeviceInfo.h"
#include "kernit/resources/AbstractNumProp.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/MultiAction.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/factory/ViewerPlacement.h"
#include "vistel/grids/AlarmGroupProvider.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellNaviGrTextObj.h"
#include "vistel/grids/CellNumObj.h"
#include "vistel/grids/CellNumTmplObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridHistoryAlarmNavi.h"
#include "vistel/grids/DataGridHistoryAlarmViewer.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/RecordAlarmGroupObj.h"
#include "vistel/grids/RecordHistoryAlertor.h"
#include "vistel/grids/RowAlarmNavigatorObj.h"
#include "vistel/grids/RowHistoryAlertor.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include <memory>
#include <numeric>
#include <vector>

using platform::ByteReader;

namespace {

// Viewer flags A.
constexpr uint8_t kViewerPlate = 0x04;
constexpr uint8_t kViewerRowsUnplaced = 0x08;
constexpr uint8_t kViewerHeader = 0x10;
constexpr uint8_t kViewerStatistics = 0x20;
constexpr uint8_t kInnerPen = 0x40;
constexpr uint8_t kOuterPen = 0x80;
// Viewer flags W.
constexpr uint16_t kViewerFrame = 0x0080;
// The record holds a position for the details: two device codes when kViewerDetailsDevices is set
// as well, otherwise two 16-bit numbers. Without this bit kViewerDetailsDevices has no effect.
constexpr uint16_t kViewerDetails = 0x0100;
constexpr uint16_t kViewerFilters = 0x0200;
constexpr uint16_t kViewerStateColors = 0x0400;
constexpr uint16_t kViewerSortDescending = 0x0800;
constexpr uint16_t kViewerDetailsDevices = 0x2000;
constexpr uint16_t kViewerTriggerKind = 0x4000;
// Adds a second flag word directly after the first one, before the trigger kind byte; without it
// the extension stays 0.
constexpr uint16_t kViewerExtension = 0x8000;
// Column flags F.
constexpr uint8_t kColumnSummary = 0x01;
constexpr uint8_t kColumnSort = 0x02;
constexpr uint8_t kColumnFilter = 0x04;
constexpr uint8_t kColumnTableTitle = 0x08;
// The first column carrying this bit starts the scrolled area; the columns after it scroll whether
// or not they carry it too.
constexpr uint8_t kColumnUnfixed = 0x10;
// Navigator flags A.
constexpr uint8_t kNaviPlate = 0x04;
// Announces 16 bytes after the pens that are stepped over; without the skip the plate and text
// blocks would be read from the wrong place.
constexpr uint8_t kNaviReserved = 0x08;
constexpr uint8_t kNaviHeader = 0x10;
constexpr uint8_t kNaviTriggerKind = 0x20;

constexpr uint8_t kNaviAlignment = 2;
// Larger than any column index, so the test for a scrolled column fails for every column when
// nothing scrolls.
constexpr uint32_t kNoColumn = 0xFFFFFFFF;

// The result is false in every case, so that a reader can end with in.Ok() || RunsPast(...) and
// log and fail in one expression.
bool RunsPast(const char* grid, const char* what)
{
    platform::DebugLog(QStringLiteral("Screen data: %1 record refused: its %2 runs past the end of the record")
                           .arg(QLatin1String(grid), QLatin1String(what)));
    return false;
}

bool NoRows(const char* grid)
{
    platform::DebugLog(
        QStringLiteral("Screen data: %1 record refused: its table has no rows").arg(QLatin1String(grid)));
    return false;
}

QPen InnerPen(const GridPenBlock& block)
{
    QPen pen = PenFromLogPen(LOGPEN{block.style, block.width, block.color});
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QPen OuterPen(const GridPenBlock& block) { return PenFromLogPen(LOGPEN{block.style, block.width, block.color}); }

// The element a cell shows its text with: its background off and the
// column's alignment.
void Prepare(CTextElement& element, uint8_t alignment)
{
    element.SetbUseBkColor(false);
    element.SetAlignment(alignment);
}

// Colours and field of a data cell, and its text from a copy of the column's
// element.
void SetCellLook(CCellObj& cell, COLORREF background, COLORREF text)
{
    cell.SetDefaultBkColor(background);
    cell.SetBkClr(background);
    cell.SetDefaultFontColor(text);
    cell.SetFontClr(text);
}

// The head, trigger and table block every grid record starts with, and the
// parts both kinds share after it.
struct GridHead {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    // GRIDTEXT bits. A set bit means that the text or background stands once in the shared blocks
    // and the column records leave it out; with a clear bit it is looked for in each column
    // record.
    uint8_t mask = 0;
    std::unique_ptr<CActionTrigger> trigger;
    GridTableBlock table;
    // Empty when the record's flag is clear; SetUpGrid then leaves the grid's own pen as it is.
    std::optional<GridPenBlock> inner, outer;
    std::unique_ptr<CWMFPlate> plate;
    GridTextBlocks shared;
    // One entry per line from top to bottom. With a header the first entry is the header's, so
    // data row r has its height at r + 1.
    std::vector<uint16_t> heights;
};

// The length of a trigger is known only once the factory has parsed it. The factory therefore gets
// the rest of the record from the reader's position, and the reader then skips the length it
// reports. A negative length, a null trigger or a length beyond the record refuses the record.
bool ReadTriggerAndTable(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record,
                         uint8_t triggerKind, GridHead& head, const char* grid)
{
    if (!in.Ok())
        return RunsPast(grid, "head");
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, triggerKind, record.subspan(in.Pos()));
    // Owned before the checks below, so that a trigger that came with a bad length is still freed.
    head.trigger.reset(trigger);
    if (length < 0 || !head.trigger || !in.Skip(size_t(length)))
        return RunsPast(grid, "trigger");
    return ReadGridTable(in, head.table) || RunsPast(grid, "table");
}

void ReadPens(ByteReader& in, GridHead& head)
{
    if (head.flags & kInnerPen)
        head.inner = ReadGridPen(in);
    if (head.flags & kOuterPen)
        head.outer = ReadGridPen(in);
}

// The grid's side of the head: pens, id, trigger, selection colours and the
// row heights with the table width given.
void SetUpGrid(CDataGridObj& grid, GridHead& head, uint16_t width)
{
    grid.SetObjectID(head.id);
    // The trigger, and further down the plate, are released to the grid. The head holds neither
    // afterwards, so it can set up one grid only.
    grid.SetTrigger(head.trigger.release());
    grid.SetSelectedCompClr(kGridSelectedBackground, kGridSelectedText);
    // The width comes from the caller: the viewer passes the table's width, the navigator the
    // width of its columns together.
    grid.SetGrid(head.heights, head.table.columnWidths, head.table.x, head.table.y, width, head.table.height);
    if (head.inner)
        grid.SetBorderPen(InnerPen(*head.inner), head.inner->width);
    if (head.outer)
        grid.SetOuterBorderPen(OuterPen(*head.outer));
    if (head.plate)
        grid.SetWMFPlate(head.plate.release());
}

// The header and data areas with the shared text blocks.
void SetAreas(CDataGridObj& grid, const GridHead& head, bool header, uint16_t width)
{
    const GridTableBlock& table = head.table;
    // The heights must be filled before this call. The data area starts below the header and takes
    // what is left: a table at y 40, 200 high, with a first height of 25 has its data area at y
    // 65, 175 high.
    const uint16_t headerHeight = header ? head.heights.front() : 0;
    if (header && head.shared.headerText) {
        grid.SetHeaderLogFont(head.shared.headerText->GetLogFont(), head.shared.headerText->GetFontColor());
        grid.SetHeaderArea(table.x, table.y, width, headerHeight, head.shared.headerBackground.value_or(0));
    }
    if (head.shared.dataText)
        grid.SetDataAreaLogFont(head.shared.dataText->GetLogFont(), head.shared.dataText->GetFontColor());
    grid.SetDataArea(table.x, table.y + headerHeight, width, uint16_t(table.height - headerHeight),
                     head.shared.dataBackground.value_or(0));
}

// An action of a builder: run at once, always allowed.
template <class Action>
Action* Ready(Action* action)
{
    action->SetActivator(new CDefaultActivator);
    action->SetTrigger(new CDefaultTrigger);
    return action;
}

// ------------------------------------------------------------ alarm viewer

struct ViewerColumn {
    // Chooses the cell class in MakeViewerCell and, except for kind 9, is also the data field that
    // the cells show.
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint8_t alignment = 0;
    std::unique_ptr<CCellObj> title;
    std::unique_ptr<CTextElement> value;
    COLORREF valueBackground = 0;
    uint8_t formatKind = 0;
    uint8_t dateFormat = 0, timeFormat = 0;
    GridNumberFormat number;
    uint8_t valueIndex = 0;
};

// Holds the parts of a viewer until they are handed over, so that an early return on a refused
// record frees them. The grid must stay declared before the rows and titles: members are destroyed
// in reverse order, and the rows point to the grid.
struct ViewerBuild {
    GridHead head;
    uint8_t valueSize = 0;
    uint16_t flagsW = 0;
    uint16_t extension = 0;
    bool header = false;
    // Cleared when a column, filter or state entry of an unexpected form turns up. Reading goes on
    // and the viewer is still attached, but BuildViewer then returns false.
    bool understood = true;
    std::optional<std::pair<uint16_t, uint16_t>> detailsPosition;
    std::unique_ptr<CDeviceInfo> detailsX, detailsY;
    uint32_t dataGroup = 0;
    std::unique_ptr<CDataGridHistoryAlarmViewer> grid;
    CHistoryAlarmProvider* provider = nullptr;
    std::vector<std::unique_ptr<CRowHistoryAlertor>> rows;
    std::vector<std::unique_ptr<CCellObj>> titles;
    // Per row, the cell of each column (null for a column without cells).
    std::vector<std::vector<CCellObj*>> cells;
    std::vector<uint16_t> summaryWidths;
    uint32_t unfixedStart = kNoColumn;
};

// Reads strictly in record order: ids and flags, extension word, trigger kind, trigger and table,
// details position, pens, data group, plate, shared texts. Apart from the flags, table and data
// group, a part is there only when its flag or kind says so, and one misread part shifts
// everything after it.
bool ReadViewerHead(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record, ViewerBuild& build)
{
    GridHead& head = build.head;
    head.id = in.ReadU16();
    head.depth = in.ReadU16();
    head.flags = in.ReadU8();
    build.valueSize = in.ReadU8();
    head.mask = in.ReadU8();
    in.Skip(1);
    build.flagsW = in.ReadU16();
    if (build.flagsW & kViewerExtension)
        build.extension = in.ReadU16();
    const uint8_t triggerKind = (build.flagsW & kViewerTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    build.header = (head.flags & kViewerHeader) != 0;
    if (!ReadTriggerAndTable(factory, in, record, triggerKind, head, "alarm viewer"))
        return false;
    if (build.flagsW & kViewerDetails) {
        if (build.flagsW & kViewerDetailsDevices) {
            // The high four bits of the value size decide: 0x21 gives codes of 4 bytes, 0x11 gives
            // codes of 2.
            const int size = (build.valueSize & 0xF0) == 0x20 ? 4 : 2;
            build.detailsX = ReadDeviceCode(in, size);
            build.detailsY = ReadDeviceCode(in, size);
            if (!build.detailsX || !build.detailsY)
                return RunsPast("alarm viewer", "details devices");
        } else {
            const uint16_t x = in.ReadU16();
            const uint16_t y = in.ReadU16();
            build.detailsPosition = std::make_pair(x, y);
        }
    }
    ReadPens(in, head);
    build.dataGroup = in.ReadU32();
    if (!in.Ok())
        return RunsPast("alarm viewer", "pens and data group");
    if ((head.flags & kViewerPlate) && !ReadPlateRecord(factory, in, record, head.plate))
        return RunsPast("alarm viewer", "image plate");
    if (!ReadGridTextBlocks(factory, in, record, head.mask, build.header, false, head.shared))
        return RunsPast("alarm viewer", "shared texts");
    // The extension's bit 0 draws the header texts without smoothing.
    if ((build.extension & 0x01) && head.shared.headerText) {
        // This has to happen before the columns are read, because each title cell gets its own
        // copy of this element and a later change would not reach those copies.
        LOGFONTW font = head.shared.headerText->GetLogFont();
        font.lfQuality = 0;
        head.shared.headerText->SetLogFont(font);
    }
    return true;
}

// The title cell of a column; null when its parts run past the record.
std::unique_ptr<CCellObj> ReadViewerTitle(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record,
                                          ViewerBuild& build, uint8_t flags, uint8_t alignment)
{
    const GridHead& head = build.head;
    const bool ownText = !(head.mask & GRIDTEXT_HEADER_TEXT);
    std::unique_ptr<CTextElement> element;
    std::unique_ptr<CCellObj> cell;
    // A table title is stored as text group and text id, a plain title as the string itself. An
    // own text element comes after that, in the form that suits the cell: a table text or a direct
    // text.
    if (flags & kColumnTableTitle) {
        const uint16_t group = in.ReadU16();
        const uint16_t textId = in.ReadU16();
        if (ownText)
            element = ReadGridTableText(factory, in, record);
        else if (head.shared.headerText)
            element = head.shared.headerText->CreateIndirectCopy();
        auto title = std::make_unique<CCellIndTextObj>(build.grid->GetDrawDC(), head.depth);
        title->SetTextID(textId, uint8_t(group));
        cell = std::move(title);
    } else {
        const QString text = ReadGridTitle(in);
        if (ownText)
            element = ReadGridDirectText(factory, in, record, !(build.extension & 0x01));
        else if (head.shared.headerText)
            element = head.shared.headerText->Clone();
        auto title = std::make_unique<CCellTextObj>(build.grid->GetDrawDC(), head.depth);
        title->SetText(text);
        cell = std::move(title);
    }
    // A missing element is an error only when the record should have held it. If a shared header
    // text is announced but absent, the title goes on without an element and with text colour 0.
    if (!in.Ok() || (ownText && !element))
        return nullptr;
    const COLORREF background = (head.mask & GRIDTEXT_HEADER_BACKGROUND) ? head.shared.headerBackground.value_or(0)
                                                                          : in.ReadU32();
    const COLORREF text = element ? element->GetFontColor() : 0;
    if (element) {
        Prepare(*element, alignment);
        // The element is released only to a cell that can take it; otherwise the unique_ptr frees
        // it at the end of the function.
        if (auto* textCell = dynamic_cast<CCellTextBase*>(cell.get()))
            textCell->SetTextElem(element.release());
    }
    cell->SetEmptyComponent(false);
    SetCellLook(*cell, background, text);
    return in.Ok() ? std::move(cell) : nullptr;
}

// The filter kind of a column kind; 0 for a column that cannot filter.
uint16_t FilterKindOf(uint8_t columnKind)
{
    // Filters are numbered differently from columns: column kind 8 filters as 4 and column kind 16
    // as 2. The filter list in ReadViewerLists holds filter numbers already and goes to the
    // provider unmapped.
    switch (columnKind) {
    case 1: return 1;
    case 8: return 4;
    case 16: return 2;
    default: return 0;
    }
}

// Reads one column in record order: kind, flags and alignment, sort order, filter, title, value
// text, background, format. Sort order and filter go straight to the provider and the title cell
// needs the grid's painter, so grid and provider must exist before the first call.
bool ReadViewerColumn(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record,
                      ViewerBuild& build, uint32_t index, ViewerColumn& column)
{
    const GridHead& head = build.head;
    column.kind = in.ReadU8();
    column.flags = in.ReadU8();
    column.alignment = in.ReadU8();
    if ((column.flags & kColumnUnfixed) && build.unfixedStart == kNoColumn)
        build.unfixedStart = index;
    if (column.flags & kColumnSort) {
        const uint8_t order = in.ReadU8();
        build.provider->SetSortOrder(column.kind, order);
    }
    // The value byte is there only when the enable byte is 1; reading it otherwise would swallow
    // the start of the title.
    if (column.flags & kColumnFilter) {
        const uint8_t enable = in.ReadU8();
        if (enable == 1) {
            const uint8_t value = in.ReadU8();
            const uint16_t kind = FilterKindOf(column.kind);
            if (kind == 0)
                build.understood = false;
            build.provider->SetFilter(kind, value);
        }
    }
    if (!in.Ok())
        return RunsPast("alarm viewer", "column");
    if (build.header) {
        column.title = ReadViewerTitle(factory, in, record, build, column.flags, column.alignment);
        if (!column.title)
            return RunsPast("alarm viewer", "column title");
    }
    // When a shared data text is announced but absent, the value stays null and the cells are made
    // without a text element.
    if (head.mask & GRIDTEXT_DATA_TEXT) {
        if (head.shared.dataText)
            column.value = head.shared.dataText->Clone();
    } else {
        column.value = ReadGridDirectText(factory, in, record, true);
        if (!column.value)
            return RunsPast("alarm viewer", "column text");
    }
    column.valueBackground = (head.mask & GRIDTEXT_DATA_BACKGROUND) ? head.shared.dataBackground.value_or(0)
                                                                     : in.ReadU32();
    column.formatKind = in.ReadU8() & 0x0F;
    // The format decides how many bytes follow: one for 2 or 3, two for 4, and for 5 a number that
    // depends on the column kind. Any other format has no further bytes.
    switch (column.formatKind) {
    case 2: column.dateFormat = in.ReadU8(); break;
    case 3: column.timeFormat = in.ReadU8(); break;
    case 4:
        column.dateFormat = in.ReadU8();
        column.timeFormat = in.ReadU8();
        break;
    case 5:
        // Format 5 is followed by a full number format for kind 64, by an index and two skipped
        // bytes for kind 9, and by nothing for other kinds.
        if (column.kind == 64) {
            column.number = ReadGridNumberFormat(in);
        } else if (column.kind == 9) {
            column.valueIndex = in.ReadU8();
            in.Skip(2);
        }
        break;
    default: break;
    }
    if (column.value)
        Prepare(*column.value, column.alignment);
    return in.Ok() || RunsPast("alarm viewer", "column format");
}

// One data cell of the column for a row; null for a kind the viewer has no
// cell for.
std::unique_ptr<CCellObj> MakeViewerCell(CDataGridHistoryAlarmViewer& grid, uint16_t depth,
                                         const ViewerColumn& column)
{
    QPainter* dc = grid.GetDrawDC();
    const CTextElement* element = column.value.get();
    auto copy = [&]() -> CTextElement* { return element ? element->Clone().release() : nullptr; };
    uint32_t field = column.kind;
    std::unique_ptr<CCellObj> made;
    switch (column.kind) {
    case 1:
    case 8:
    case 16:
        // Format 1 shows plain text. Otherwise both formats are combined into one value, and the
        // flags tell which of them is present: a date format of 0x10 with a time format of 0x02
        // gives 0x12 and flags 0x11, while the time format alone gives 0x02 and flags 0x01.
        if (column.formatKind == 1) {
            auto cell = std::make_unique<CCellTextObj>(dc, depth);
            cell->SetTextElem(copy());
            made = std::move(cell);
        } else {
            const uint16_t flags = uint16_t((column.dateFormat ? 0x10 : 0) | (column.timeFormat ? 0x01 : 0));
            auto* property = new CDateProperty(uint16_t(column.dateFormat | column.timeFormat), flags);
            property->SetTextElem(copy());
            auto cell = std::make_unique<CCellDateObj>(dc, depth);
            cell->SetDateProperty(property);
            made = std::move(cell);
        }
        break;
    case 2:
    case 4: {
        // This cell finds its text by id, so it gets an indirect element built from the column's
        // font, alignment and colour instead of a clone of the column's element.
        auto cell = std::make_unique<CCellIndTextObj>(dc, depth);
        if (element) {
            auto text = std::make_unique<CTextIndirectElem>();
            text->SetLogFont(element->GetLogFont());
            text->SetAlignment(column.alignment);
            text->SetFontColor(element->GetFontColor());
            cell->SetTextElem(text.release());
        }
        if (column.kind == 4) {
            // Kind 4 has a second cell for the group name as its alternative. It needs a data kind
            // and an element of its own, as those of the outer cell are not passed on here.
            auto* name = new CCellTextObj(dc, depth);
            name->SetDataKind(CRecordHistoryAlertor::kGroupName);
            name->SetTextElem(copy());
            cell->SetAltComponent(name, false);
        }
        made = std::move(cell);
        break;
    }
    case 6: {
        auto cell = std::make_unique<CCellTextObj>(dc, depth);
        cell->SetTextElem(copy());
        made = std::move(cell);
        break;
    }
    case 9: {
        auto cell = std::make_unique<CCellNumObj>(dc, depth);
        cell->RentNumericProp(true);
        cell->SetTextElem(copy());
        cell->SetOwnerGrid(&grid);
        // The index is added to the field, so that several columns of kind 9 can show different
        // values of the same record: index 2 reads kRefValues + 2.
        field = CRecordHistoryAlertor::kRefValues + column.valueIndex;
        made = std::move(cell);
        break;
    }
    case 64: {
        auto cell = std::make_unique<CCellNumTmplObj<uint16_t>>(dc, depth);
        // True only when the record's zeros field is 0 and the low four bits of the alignment are
        // 1: with a zeros field of 0, alignment 0x21 gives true and 0x22 gives false.
        const bool zeros = column.number.zeros == 0 && (column.alignment & 0x0F) == 1;
        CAbstractNumProp* format = nullptr;
        // A format that cannot be made is no error: the cell is still built, just without a
        // numeric property set here.
        if (CAbstractNumProp::CreateNumericProp(0x12, column.number.format, column.number.integerDigits,
                                                column.number.fractionDigits, zeros, &format) &&
            format)
            cell->SetNumericProperty(format);
        cell->SetTextElem(copy());
        made = std::move(cell);
        break;
    }
    case 128: {
        auto cell = std::make_unique<CCellRowNumObj>(dc, depth);
        cell->SetTextElem(copy());
        made = std::move(cell);
        break;
    }
    default: return nullptr;
    }
    made->SetDataKind(field);
    SetCellLook(*made, column.valueBackground, element ? element->GetFontColor() : 0);
    made->SetShowInSummaryMode((column.flags & kColumnSummary) != 0);
    return made;
}

// The filter list and the alarm-state colour list; an entry whose index is
// not its place is taken as its index byte alone.
bool ReadViewerLists(ByteReader& in, ViewerBuild& build)
{
    // Both lists follow the last column, filters first. A filter entry is its place counted from
    // 1, a key and an enable byte, with a value byte after them only when enabled.
    if (build.flagsW & kViewerFilters) {
        const uint8_t count = in.ReadU8();
        for (uint8_t i = 0; i < count && in.Ok(); ++i) {
            if (in.ReadU8() != i + 1) {
                build.understood = false;
                continue;
            }
            const uint8_t key = in.ReadU8();
            if (in.ReadU8() == 1)
                build.provider->SetFilter(key, in.ReadU8());
        }
    }
    if (build.flagsW & kViewerStateColors) {
        // The list goes to the grid even when a read failed on the way. The check at the end then
        // refuses the record, and the grid is dropped together with the build.
        auto* cases = new std::vector<CAbstractCase*>;
        const uint8_t count = in.ReadU8();
        for (uint8_t i = 0; i < count && in.Ok(); ++i) {
            if (in.ReadU8() != i + 1) {
                build.understood = false;
                continue;
            }
            // An entry that is switched off ends with this byte; no state and no colours follow
            // it.
            if (in.ReadU8() != 1)
                continue;
            const uint8_t tested = in.ReadU8();
            const uint8_t extra = in.ReadU8();
            const COLORREF background = in.ReadU32();
            const COLORREF text = in.ReadU32();
            auto* state = new CAlarmStateCase(tested, extra);
            state->SetColors(background, text);
            cases->push_back(state);
        }
        build.grid->SetColumnConstraints(0, cases);
    }
    return in.Ok() || RunsPast("alarm viewer", "filter or state colour list");
}

// Places the title cells and (unless the record says not to) the rows. Cells
// from the first scrolled column on are placed in the scrolled area, whose
// origin is the top-left corner of its first cell.
void PlaceViewerCells(ViewerBuild& build)
{
    const GridTableBlock& table = build.head.table;
    const std::vector<uint16_t>& widths = table.columnWidths;
    const uint32_t unfixed = build.unfixedStart;
    const bool rowsPlaced = !(build.head.flags & kViewerRowsUnplaced);
    const int firstTop = table.y;
    const int dataTop = table.y + (build.header ? build.head.heights.front() : 0);
    // Places one line of cells, titles or data. Fixed cells count x from the table's left edge,
    // scrolled ones from 0 with y relative to the first line. For a table at 10, 20 with widths
    // 50, 60, 70 and scrolling from column 1, a row at top 45 gets column 0 at 10, 45, column 1 at
    // 0, 25 and column 2 at 60, 25.
    auto placeLine = [&](auto&& cellAt, int top, uint16_t height, bool dataLine) {
        int x = table.x, scrolledX = 0, summaryX = table.x;
        for (uint32_t c = 0; c < widths.size(); ++c) {
            CCellObj* cell = cellAt(c);
            // A column without a cell is passed over, but its width still counts below, so that
            // the later columns keep their places.
            if (cell) {
                if (c >= unfixed) {
                    cell->SetFixedArea(false);
                    cell->SetRect(scrolledX, top - firstTop, widths[c], height);
                } else {
                    cell->SetRect(x, top, widths[c], height);
                }
                // Summary positions close the gaps of the columns not shown. At table x 10 with
                // widths 50, 60, 70 and only columns 0 and 2 shown, they stand at 10 and 60. Each
                // data row gets the same summary top, that of the first data row.
                if (cell->IsShownInSummaryMode()) {
                    cell->SetSummaryModePos(uint16_t(summaryX), uint16_t(dataLine ? dataTop : table.y));
                    summaryX += widths[c];
                }
            }
            (c >= unfixed ? scrolledX : x) += widths[c];
        }
    };
    if (build.header)
        placeLine([&](uint32_t c) { return build.titles[c].get(); }, table.y, build.head.heights.front(), false);
    if (!rowsPlaced)
        return;
    int top = dataTop;
    for (size_t r = 0; r < build.rows.size(); ++r) {
        const uint16_t height = build.head.heights[r + (build.header ? 1 : 0)];
        build.rows[r]->SetRect(table.x, top, table.width, height);
        placeLine([&](uint32_t c) { return build.cells[r][c]; }, top, height, true);
        top += height;
    }
}

// The order follows what the parts need: the head gives the counts for the grid, the column
// readers need grid and provider, the cells need their rows, and placing needs all columns read.
// Nothing is added to the parent before AddAsViewer, so a refused record leaves it without a
// viewer. A false after that call means that the viewer is attached but parts of its record were
// not understood.
bool BuildViewer(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record,
                 platform::WindowId window)
{
    ViewerBuild build;
    ByteReader in(record);
    if (!parent || !ReadViewerHead(factory, in, record, build))
        return false;
    GridHead& head = build.head;
    const GridTableBlock& table = head.table;
    // The header counts as one more line of the table: 5 rows with a header are split into 6
    // heights.
    const auto heights = SplitGridRows(table.height, uint32_t(table.rows) + (build.header ? 1 : 0));
    if (!heights)
        return NoRows("alarm viewer");
    head.heights = *heights;
    const auto columnCount = uint16_t(table.columnWidths.size());

    build.grid = std::make_unique<CDataGridHistoryAlarmViewer>(parent->GetDrawDC(), head.depth, false, true,
                                                               columnCount, table.rows);
    CDataGridHistoryAlarmViewer& grid = *build.grid;
    grid.SetNotifyWnd(window);
    if (build.extension & 0x01)
        grid.SetUseHeaderBG(false);
    if (build.detailsX && build.detailsY)
        grid.SetDetailsPosDevices(build.detailsX.release(), build.detailsY.release());
    else if (build.detailsPosition)
        grid.SetDetailsPosition(&build.detailsPosition->first, &build.detailsPosition->second);
    build.provider = new CHistoryAlarmProvider((head.flags & kViewerStatistics) ? 1 : 0, table.rows);
    for (uint32_t i = 0; i < table.rows; ++i)
        build.provider->SetRecord(i, new CRecordHistoryAlertor);
    grid.SetDataProvider(build.provider);
    // Set before the columns are read, so that the sort byte of a column of kind 1, passed on by
    // ReadViewerColumn, comes later than this setting.
    if (build.flagsW & kViewerSortDescending)
        build.provider->SetSortOrder(1, 1);
    if (build.flagsW & kViewerFrame)
        grid.SetFrameArea(table.frame.x(), table.frame.y(), uint16_t(table.frame.width()),
                          uint16_t(table.frame.height()), QBrush(ColorFromRef(table.frameColor)));
    SetUpGrid(grid, head, table.width);
    grid.SetDefaultDataGroup(build.dataGroup);
    SetAreas(grid, head, build.header, table.width);

    for (uint32_t r = 0; r < table.rows; ++r) {
        auto row = std::make_unique<CRowHistoryAlertor>();
        row->SetOwnerGrid(&grid);
        row->SetAction(Ready(new CSelectAction(&grid)));
        build.rows.push_back(std::move(row));
    }
    // Plain pointers for placing the cells later; the cells themselves are released to their rows.
    // An entry stays null where a column has no cells, which PlaceViewerCells allows for.
    build.cells.assign(table.rows, std::vector<CCellObj*>(columnCount, nullptr));
    for (uint16_t c = 0; c < columnCount; ++c) {
        ViewerColumn column;
        if (!ReadViewerColumn(factory, in, record, build, c, column))
            return false;
        if (build.header)
            build.titles.push_back(std::move(column.title));
        for (uint32_t r = 0; r < table.rows; ++r) {
            std::unique_ptr<CCellObj> cell = MakeViewerCell(grid, head.depth, column);
            // The kind is the same for each row, so a null comes with the first row already. The
            // column keeps its title and its width but has no cells.
            if (!cell) {
                build.understood = false;
                break;
            }
            build.cells[r][c] = cell.get();
            build.rows[r]->AddCell(cell.release());
        }
        if (column.flags & kColumnSummary)
            build.summaryWidths.push_back(table.columnWidths[c]);
    }
    if (!ReadViewerLists(in, build))
        return false;
    if (!build.summaryWidths.empty())
        grid.SetColsWidthInSummMode(build.summaryWidths);

    // Has to be settled before PlaceViewerCells, which reads the start column. If the columns and
    // the table are both 180 wide, a start of 2 becomes 0; in a table 150 wide it stays 2.
    if (build.unfixedStart != kNoColumn) {
        // Columns that fill the table exactly all scroll together.
        if (table.ColumnsWidth() == table.width)
            build.unfixedStart = 0;
        grid.SetUnfixedColBegin(build.unfixedStart);
    }
    PlaceViewerCells(build);
    // Titles and rows stay with the build until they are placed, since PlaceViewerCells reaches
    // them there; their entries are null once released.
    std::vector<CCellObj*> titles;
    for (auto& title : build.titles)
        titles.push_back(title.release());
    if (!titles.empty())
        grid.SetHeader(titles);
    for (auto& row : build.rows)
        grid.AddComponent(row.release());

    // The grid moves out of the build here, so build.grid is empty from this call on.
    if (!AddAsViewer(parent, std::move(build.grid), CScreen::HistoryAlarmViewer))
        return false;
    return build.understood;
}

// ------------------------------------------------------------ navigator

struct NaviColumn {
    // Kind 1 shows the row number, 2 the depth and 4 the group's text; any other kind gets a title
    // but no cells.
    uint8_t kind = 0;
    std::unique_ptr<CCellTextObj> title;
    std::unique_ptr<CTextElement> value;
    COLORREF valueBackground = 0;
};

// A navigator column has no flags, alignment or format in the record. Its title is therefore a
// direct text, and title and value both use the fixed navigator alignment.
bool ReadNaviColumn(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record,
                    const GridHead& head, bool header, CDataGridHistoryAlarmNavi& grid, NaviColumn& column)
{
    column.kind = in.ReadU8();
    if (header) {
        const QString text = ReadGridTitle(in);
        std::unique_ptr<CTextElement> element;
        if (!(head.mask & GRIDTEXT_HEADER_TEXT)) {
            element = ReadGridDirectText(factory, in, record, true);
            if (!element)
                return RunsPast("alarm navigator", "column title");
        } else if (head.shared.headerText) {
            element = head.shared.headerText->Clone();
        }
        const COLORREF background = (head.mask & GRIDTEXT_HEADER_BACKGROUND)
                                        ? head.shared.headerBackground.value_or(0)
                                        : in.ReadU32();
        column.title = std::make_unique<CCellTextObj>(grid.GetDrawDC(), head.depth);
        column.title->SetText(text);
        column.title->SetEmptyComponent(false);
        const COLORREF color = element ? element->GetFontColor() : 0;
        if (element) {
            Prepare(*element, kNaviAlignment);
            column.title->SetTextElem(element.release());
        }
        SetCellLook(*column.title, background, color);
    }
    // The kind tells which form of text the record holds: a direct one for 1, a table text for 2
    // and 4. For other kinds nothing is read and the missing value is no error.
    if (!(head.mask & GRIDTEXT_DATA_TEXT)) {
        if (column.kind == 1)
            column.value = ReadGridDirectText(factory, in, record, true);
        else if (column.kind == 2 || column.kind == 4)
            column.value = ReadGridTableText(factory, in, record);
        if ((column.kind == 1 || column.kind == 2 || column.kind == 4) && !column.value)
            return RunsPast("alarm navigator", "column text");
    } else if (head.shared.dataText) {
        column.value = head.shared.dataText->Clone();
    }
    if (column.value)
        Prepare(*column.value, kNaviAlignment);
    column.valueBackground = (head.mask & GRIDTEXT_DATA_BACKGROUND) ? head.shared.dataBackground.value_or(0)
                                                                     : in.ReadU32();
    return in.Ok() || RunsPast("alarm navigator", "column");
}

std::unique_ptr<CCellObj> MakeNaviCell(QPainter* dc, uint16_t depth, const NaviColumn& column)
{
    const CTextElement* element = column.value.get();
    auto copy = [&]() -> CTextElement* { return element ? element->Clone().release() : nullptr; };
    std::unique_ptr<CCellObj> made;
    switch (column.kind) {
    case 1: {
        auto cell = std::make_unique<CCellRowNumObj>(dc, depth);
        cell->SetTextElem(copy());
        cell->SetDataKind(CRecordAlarmGroupObj::kRowNumber);
        made = std::move(cell);
        break;
    }
    case 2: {
        auto cell = std::make_unique<CCellNumTmplObj<uint16_t>>(dc, depth);
        CAbstractNumProp* format = nullptr;
        // The record brings no number format, so it is fixed here: five integer digits and no
        // fraction digits, enough for the largest 16-bit depth, 65535.
        if (CAbstractNumProp::CreateNumericProp(0x12, 2, 5, 0, false, &format) && format)
            cell->SetNumericProperty(format);
        cell->SetTextElem(copy());
        cell->SetDataKind(CRecordAlarmGroupObj::kDepth);
        made = std::move(cell);
        break;
    }
    case 4: {
        auto cell = std::make_unique<CCellNaviGrTextObj>(dc, depth);
        if (element) {
            // As in the viewer, an indirect cell gets an indirect element. Here the column's
            // choice about text table properties is carried over too, and without them the table's
            // colour is switched off as well.
            auto text = std::make_unique<CTextIndirectElem>();
            text->SetLogFont(element->GetLogFont());
            text->SetAlignment(kNaviAlignment);
            text->SetFontColor(element->GetFontColor());
            text->SetbUseTextTableProp(element->GetbUseTextTableProp());
            if (!element->GetbUseTextTableProp())
                text->SetUseTableColor(false);
            cell->SetTextElem(text.release());
        }
        cell->SetDataKind(CRecordAlarmGroupObj::kGroupWordAndDepth);
        auto* name = new CCellTextObj(dc, depth);
        name->SetDataKind(CRecordAlarmGroupObj::kText);
        name->SetTextElem(copy());
        cell->SetAltComponent(name, false);
        made = std::move(cell);
        break;
    }
    default: return nullptr;
    }
    SetCellLook(*made, column.valueBackground, element ? element->GetFontColor() : 0);
    return made;
}

// A navigator row's touch: show the row's group in the screen's viewer,
// then select the row.
CObjectAction* NaviRowAction(CGraphic* parent, CRowAlarmNavigatorObj* row, CDataGridHistoryAlarmNavi* grid)
{
    auto* multi = Ready(new CMultiAction(2, 0, 0));
    auto* group = Ready(new CSwitchAlarmGroupAction(dynamic_cast<CScreen*>(parent)));
    // Each sub-action gets the row as its owner here, because the caller hands the row only the
    // outer action.
    group->SetOwner(row);
    auto* select = Ready(new CSelectAction(grid));
    select->SetOwner(row);
    multi->SetSubAction(0, group, true);
    multi->SetSubAction(1, select, true);
    return multi;
}

// Takes the same path as BuildViewer with a simpler record: one flag byte, no details position, no
// scrolled or summary columns, no lists after the columns. A column of unknown kind is left
// without cells and does not turn the result into false, unlike in the viewer.
bool BuildNavigator(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record)
{
    if (!parent)
        return false;
    ByteReader in(record);
    GridHead head;
    head.id = in.ReadU16();
    head.depth = in.ReadU16();
    head.flags = in.ReadU8();
    head.mask = in.ReadU8();
    const uint8_t triggerKind = (head.flags & kNaviTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    const bool header = (head.flags & kNaviHeader) != 0;
    if (!ReadTriggerAndTable(factory, in, record, triggerKind, head, "alarm navigator"))
        return false;
    ReadPens(in, head);
    if (head.flags & kNaviReserved)
        in.Skip(16);
    if (!in.Ok())
        return RunsPast("alarm navigator", "pens");
    if ((head.flags & kNaviPlate) && !ReadPlateRecord(factory, in, record, head.plate))
        return RunsPast("alarm navigator", "image plate");
    if (!ReadGridTextBlocks(factory, in, record, head.mask, header, false, head.shared))
        return RunsPast("alarm navigator", "shared texts");
    // Done before the columns are read, because they clone these elements; either may be null when
    // the record does not share it.
    for (auto* shared : {static_cast<CTextElement*>(head.shared.headerText.get()),
                         static_cast<CTextElement*>(head.shared.dataText.get())}) {
        if (shared)
            Prepare(*shared, kNaviAlignment);
    }
    const GridTableBlock& table = head.table;
    const auto heights = SplitGridRows(table.height, uint32_t(table.rows) + (header ? 1 : 0));
    if (!heights)
        return NoRows("alarm navigator");
    head.heights = *heights;
    const auto columnCount = uint16_t(table.columnWidths.size());
    // The navigator is as wide as its columns together; grid, header area, data area and rows all
    // use this width instead of the table's own.
    const uint16_t width = table.ColumnsWidth();

    auto grid = std::make_unique<CDataGridHistoryAlarmNavi>(parent->GetDrawDC(), head.depth, parent, false, true,
                                                            columnCount, table.rows);
    // No flag announces the frame here; it is set only when the table is offset from it both ways.
    // A table at 10, 10 gets a frame at 5, 5 but not one at 5, 10.
    if (table.x != table.frame.x() && table.y != table.frame.y())
        grid->SetFrameArea(table.frame.x(), table.frame.y(), uint16_t(table.frame.width()),
                           uint16_t(table.frame.height()), QBrush(ColorFromRef(table.frameColor)));
    SetUpGrid(*grid, head, width);
    SetAreas(*grid, head, header, width);

    std::vector<std::unique_ptr<CRowAlarmNavigatorObj>> rows;
    for (uint32_t r = 0; r < table.rows; ++r) {
        auto row = std::make_unique<CRowAlarmNavigatorObj>();
        row->SetOwnerGrid(grid.get());
        // The action keeps pointing to the right row after the move below, since moving a
        // unique_ptr leaves the object where it is.
        row->SetAction(NaviRowAction(parent, row.get(), grid.get()));
        rows.push_back(std::move(row));
    }
    std::vector<std::unique_ptr<CCellTextObj>> titles;
    std::vector<std::vector<CCellObj*>> cells(table.rows, std::vector<CCellObj*>(columnCount, nullptr));
    for (uint16_t c = 0; c < columnCount; ++c) {
        NaviColumn column;
        if (!ReadNaviColumn(factory, in, record, head, header, *grid, column))
            return false;
        if (header)
            titles.push_back(std::move(column.title));
        for (uint32_t r = 0; r < table.rows; ++r) {
            std::unique_ptr<CCellObj> cell = MakeNaviCell(grid->GetDrawDC(), head.depth, column);
            if (!cell)
                break;
            cells[r][c] = cell.get();
            rows[r]->AddCell(cell.release());
        }
    }

    // Titles on the first line, rows below, every cell in its column.
    auto placeLine = [&](auto&& cellAt, int top, uint16_t height) {
        int x = table.x;
        for (uint16_t c = 0; c < columnCount; ++c) {
            if (CCellObj* cell = cellAt(c))
                cell->SetRect(x, top, table.columnWidths[c], height);
            x += table.columnWidths[c];
        }
    };
    // With a header, a table at y 100 with heights 20, 30, 30 puts the titles at 100 and the rows
    // at 120 and 150.
    int top = table.y;
    if (header) {
        placeLine([&](uint16_t c) { return titles[c].get(); }, top, head.heights.front());
        top += head.heights.front();
    }
    for (uint32_t r = 0; r < table.rows; ++r) {
        const uint16_t height = head.heights[r + (header ? 1 : 0)];
        rows[r]->SetRect(table.x, top, width, height);
        placeLine([&](uint16_t c) { return cells[r][c]; }, top, height);
        top += height;
    }
    std::vector<CCellObj*> headerCells;
    for (auto& title : titles)
        headerCells.push_back(title.release());
    if (!headerCells.empty())
        grid->SetHeader(headerCells);
    for (auto& row : rows)
        grid->AddComponent(row.release());
    // The provider can come last here, since reading a navigator column sets nothing on it, while
    // the viewer's columns set sort orders and filters.
    auto* provider = new CAlarmGroupProvider(table.rows);
    for (uint32_t i = 0; i < table.rows; ++i)
        provider->SetRecord(i, new CRecordAlarmGroupObj);
    grid->SetDataProvider(provider);

    return AddAsViewer(parent, std::move(grid), CScreen::HistoryAlarmNavigator) != nullptr;
}

}  // namespace

bool CGraphicFactory::_CreateHistoryAlramViewerObject(CGraphic* parent, std::span<const uint8_t> body)
{
    // Only the viewer is given the window to notify; the navigator is built without one.
    return BuildViewer(*this, parent, body, m_gridWindow);
}

bool CGraphicFactory::_CreateHistoryAlramNavigator(CGraphic* parent, std::span<const uint8_t> body)
{
    return BuildNavigator(*this, parent, body);
}
