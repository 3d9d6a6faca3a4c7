/*
 * Turns a binary explorer record into a grid that browses files or recipes and adds it to its
 * parent as a viewer. _CreateFileViewer first has ReadExplorer decode the record into an
 * ExplorerRecord, so a record that ends early is refused before a grid exists. The reading helpers
 * share one ByteReader and must run in record order, since the flags, text mask and kind from the
 * head decide which later parts are there. Building then goes from areas and rows through the
 * cells of each column to the data provider, with ownership released from the struct piece by
 * piece.
 */
#include "include/DeviceInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/factory/ViewerPlacement.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridFileExpObj.h"
#include "vistel/grids/DataGridFileExplorer.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/RecipeExpProvider.h"
#include "vistel/grids/RecordFileObj.h"
#include "vistel/grids/RowFileExpObj.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextIndirectElem.h"

#include <optional>

using platform::ByteReader;

namespace {

// Flags of the explorer head.
constexpr uint16_t kFlagPlate = 0x0002;
constexpr uint16_t kFlagHeader = 0x0004;
constexpr uint16_t kFlagTriggerKind = 0x0020;
constexpr uint16_t kFlagInnerPen = 0x0040;
constexpr uint16_t kFlagOuterPen = 0x0080;
// Kind 3: a footer row; kind 2: recipe device A.
constexpr uint16_t kFlagFooter = 0x0100;
// Kind 3: a device record (read, not used); kind 2: recipe device B.
constexpr uint16_t kFlagDevice = 0x0200;
// Two more bytes stand in the head when this is set; ReadExplorer steps over them.
constexpr uint16_t kFlagReserved = 0x0400;

// Column flags: title and footer texts from the text table.
constexpr uint8_t kColumnTitleFromTable = 0x08;
constexpr uint8_t kColumnFooterFromTable = 0x10;

// Date part flags.
constexpr uint8_t kDateFormatFollows = 0x01;
// Each of the two flags announces one more byte in a date column, the date's before the time's.
constexpr uint8_t kTimeFormatFollows = 0x02;

// Every text of the explorers is left-aligned and vertically centred.
constexpr uint8_t kExplorerAlignment = 2;
// Longer filter texts are cut to this length once their units have been read.
constexpr int kMaxFilterChars = 49;

// Stands in for an empty title in the file explorer only; the other kinds pass an empty fallback
// and show the title as it is.
const QString kDefaultTitle = QStringLiteral("File Explorer");
const QString kDefaultFooter = QStringLiteral("<*> Favorite");

// Logs which part failed and returns false, so that a reading step can leave with a single return
// statement.
bool RunsPast(const char* part)
{
    platform::DebugLog(QStringLiteral("explorer record: the %1 runs past the record").arg(QLatin1String(part)));
    return false;
}

// Accepts null, since a label or column that uses the shared text has no element of its own.
void Prepare(CTextElement* element)
{
    if (!element)
        return;
    element->SetbUseBkColor(false);
    element->SetAlignment(kExplorerAlignment);
}

// A title or footer text: from the text table or given, with its own
// element and background unless the shared blocks give them.
struct Label {
    bool fromTable = false;
    uint8_t group = 0;
    uint16_t textId = 0;
    QString text;
    // Null when the shared text applies. Held by its base class because a table text comes with an
    // indirect element and a given text with a direct one.
    std::unique_ptr<CTextElement> element;
    // Empty when the shared background applies. A plain 0 could not say so, as it is a colour too,
    // black.
    std::optional<COLORREF> background;
};

// One column definition as read. An empty optional or null element means that the record left the
// part out; building then falls back on the shared blocks or, for title and footer, makes no cell.
struct Column {
    uint8_t kind = 0;
    uint8_t flags = 0;
    std::optional<Label> title;
    std::unique_ptr<CTextDirectElem> valueText;
    // Stays 0 for a date column without format bytes and for kinds that are not dates.
    uint16_t dateFormat = 0;
    std::optional<COLORREF> valueBackground;
    std::optional<Label> footer;
};

struct Filter {
    uint8_t key = 0;
    uint8_t type = 0;
    // Set for types 1 and 3 only, which keeps a given but empty text apart from no text.
    std::optional<QString> text;
};

// Owns what has been read until _CreateFileViewer releases it to the grid. If reading fails
// halfway, its destructor frees the parts already made.
struct ExplorerRecord {
    uint16_t id = 0, depth = 0, flags = 0;
    uint8_t kind = 0, mask = 0;
    std::unique_ptr<CActionTrigger> trigger;
    GridTableBlock table;
    std::optional<GridPenBlock> innerPen, outerPen;
    std::unique_ptr<CWMFPlate> plate;
    GridTextBlocks shared;
    std::vector<Column> columns;
    uint8_t sortKey = 0, sortOrder = 0;
    std::vector<Filter> filters;
    std::unique_ptr<CDeviceInfo> deviceA, deviceB;

    bool HasHeader() const { return flags & kFlagHeader; }
    // The kind has to be tested too: in a recipe record the same bit 0x0100 announces device A and
    // would otherwise be taken for a footer.
    bool HasFooter() const { return kind == CDataGridFileExplorer::kFiles && (flags & kFlagFooter); }
};

// The label is a group and text id or a counted text, then a text element unless sharedText, then
// a colour unless sharedBackground. The three switches must match the record, or the fields behind
// the label are read from the wrong place.
bool ReadLabel(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record, bool fromTable,
               bool sharedText, bool sharedBackground, Label& label)
{
    label.fromTable = fromTable;
    if (fromTable) {
        // Two bytes are read but only the low one is kept: 0x0102 gives group 2.
        label.group = uint8_t(in.ReadU16());
        label.textId = in.ReadU16();
        // Tested before subspan is called, which needs a position inside the record.
        if (!in.Ok())
            return false;
        if (!sharedText) {
            CTextIndirectElem* element = nullptr;
            const int length = factory._MakeTextPropReference(&element, record.subspan(in.Pos()), 0);
            // Taken over before the length is tested, so an element from a failed parse is freed
            // with the label.
            label.element.reset(element);
            if (length < 0 || !in.Skip(size_t(length)))
                return false;
        }
    } else {
        const uint8_t length = in.ReadU8();
        if (!in.NeedItems(length, 2))
            return false;
        for (uint8_t i = 0; i < length; ++i)
            label.text.append(QChar(char16_t(in.ReadU16())));
        if (!sharedText) {
            auto element = std::make_unique<CTextDirectElem>();
            CTextDirectElem* raw = element.get();
            const int consumed = factory._MakeTextPropDirect(&raw, record.subspan(in.Pos()), true);
            if (consumed < 0 || !in.Skip(size_t(consumed)))
                return false;
            label.element = std::move(element);
        }
    }
    Prepare(label.element.get());
    if (!sharedBackground)
        label.background = in.ReadU32();
    return in.Ok();
}

// These kinds have extra format bytes in the record and get a date cell, so this test and the
// switch in MakeValueCell must name the same kinds.
bool IsDateKind(uint8_t kind)
{
    return kind == CRecordFileObj::kWritten || kind == CRecordFileObj::kCreated || kind == CRecordFileObj::kAccessed;
}

bool ReadColumn(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record, ExplorerRecord& out,
                size_t index, Column& column)
{
    column.kind = in.ReadU8();
    column.flags = in.ReadU8();
    if (!in.Ok())
        return RunsPast("column entry");
    // In the file explorer just the first column carries a title; in the other kinds each column
    // has its own when there is a header.
    const bool labelled = out.kind != CDataGridFileExplorer::kFiles || index == 0;
    if (out.HasHeader() && labelled) {
        column.title.emplace();
        if (!ReadLabel(factory, in, record, column.flags & kColumnTitleFromTable, out.mask & GRIDTEXT_HEADER_TEXT,
                       out.mask & GRIDTEXT_HEADER_BACKGROUND, *column.title))
            return RunsPast("column title");
    }
    if (!(out.mask & GRIDTEXT_DATA_TEXT)) {
        column.valueText = std::make_unique<CTextDirectElem>();
        CTextDirectElem* raw = column.valueText.get();
        const int consumed = factory._MakeTextPropDirect(&raw, record.subspan(in.Pos()), true);
        if (consumed < 0 || !in.Skip(size_t(consumed)))
            return RunsPast("column text");
        Prepare(column.valueText.get());
    }
    // The format bytes are merged with OR: flags 3 followed by 0x20 and 0x03 gives 0x23. With
    // flags 0 no format byte follows and the format stays 0.
    if (IsDateKind(column.kind)) {
        const uint8_t flags = in.ReadU8();
        if (flags & kDateFormatFollows)
            column.dateFormat |= in.ReadU8();
        if (flags & kTimeFormatFollows)
            column.dateFormat |= in.ReadU8();
    }
    if (!(out.mask & GRIDTEXT_DATA_BACKGROUND))
        column.valueBackground = in.ReadU32();
    if (!in.Ok())
        return RunsPast("column value part");
    // The footer stands behind the value part, and only in the first column. Reading it any
    // earlier would take the text or the background for a footer.
    if (out.HasFooter() && index == 0) {
        column.footer.emplace();
        if (!ReadLabel(factory, in, record, column.flags & kColumnFooterFromTable, out.mask & GRIDTEXT_FOOTER_TEXT,
                       out.mask & GRIDTEXT_FOOTER_BACKGROUND, *column.footer))
            return RunsPast("column footer");
    }
    return true;
}

// A list ended early by its presence byte counts as complete; false means that the record itself
// ran short.
bool ReadFilters(ByteReader& in, std::vector<Filter>& filters)
{
    const uint8_t count = in.ReadU8();
    for (uint8_t i = 0; i < count && in.Ok(); ++i) {
        // A presence byte of 0 ends the list, whatever the count said.
        if (in.ReadU8() == 0)
            break;
        Filter filter;
        filter.key = in.ReadU8();
        filter.type = in.ReadU8();
        // The other types have no length byte either, so nothing may be read for them.
        if (filter.type == 1 || filter.type == 3) {
            const uint8_t length = in.ReadU8();
            if (!in.NeedItems(length, 2))
                return false;
            QString text;
            for (uint8_t c = 0; c < length; ++c)
                text.append(QChar(char16_t(in.ReadU16())));
            // The cut comes after all units were consumed, so a text of 60 units is kept as 49 and
            // the next filter still starts at the right byte.
            filter.text = text.left(kMaxFilterChars);
        }
        filters.push_back(std::move(filter));
    }
    return in.Ok();
}

// Null when the position is past the record or nothing could be decoded. On success the reader
// stands just behind the device.
std::unique_ptr<CDeviceInfo> ReadDevice(ByteReader& in, std::span<const uint8_t> record)
{
    CDeviceInfo* device = nullptr;
    const size_t pos = in.Pos();
    const uint32_t consumed = pos <= record.size()
                                  ? CEngineEnvSettings::tMakeDeviceInfo(&device, record.data() + pos,
                                                                        record.size() - pos, 2)
                                  : 0;
    std::unique_ptr<CDeviceInfo> owned(device);
    if (consumed == 0 || !in.Skip(consumed))
        return nullptr;
    owned->m_Device.MakeDeviceKey();
    return owned;
}

// Fills out in record order and stops at the first part that fails, with a log line that names it.
// After a false, out may be partly filled and is good only for being destroyed.
bool ReadExplorer(CGraphicFactory& factory, std::span<const uint8_t> record, ExplorerRecord& out)
{
    ByteReader in(record);
    out.id = in.ReadU16();
    out.depth = in.ReadU16();
    out.flags = in.ReadU16();
    out.kind = in.ReadU8();
    out.mask = in.ReadU8();
    if (out.flags & kFlagReserved)
        in.Skip(2);
    const uint8_t triggerKind = (out.flags & kFlagTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, triggerKind, record.subspan(in.Pos()));
    out.trigger.reset(trigger);
    // A missing trigger fails the record even if a length came back, so the grid is not handed a
    // null one later.
    if (length < 0 || !out.trigger || !in.Skip(size_t(length)))
        return RunsPast("trigger");
    if (!ReadGridTable(in, out.table))
        return RunsPast("table block");
    if (out.flags & kFlagInnerPen)
        out.innerPen = ReadGridPen(in);
    if (out.flags & kFlagOuterPen)
        out.outerPen = ReadGridPen(in);
    if (!in.Ok())
        return RunsPast("pens");
    if ((out.flags & kFlagPlate) && !ReadPlateRecord(factory, in, record, out.plate))
        return RunsPast("image plate");
    if (!ReadGridTextBlocks(factory, in, record, out.mask, out.HasHeader(), out.HasFooter(), out.shared))
        return RunsPast("shared text blocks");
    for (GridTextBlocks* blocks : {&out.shared}) {
        Prepare(blocks->headerText.get());
        Prepare(blocks->dataText.get());
        Prepare(blocks->footerText.get());
    }
    // The widths of the table block decide how many column entries follow; the record has no
    // separate count for them.
    out.columns.resize(out.table.columnWidths.size());
    for (size_t i = 0; i < out.columns.size(); ++i) {
        if (!ReadColumn(factory, in, record, out, i, out.columns[i]))
            return false;
    }
    out.sortKey = in.ReadU8();
    out.sortOrder = in.ReadU8();
    if (!in.Ok())
        return RunsPast("sort part");
    if (!ReadFilters(in, out.filters))
        return RunsPast("filter list");
    // The tail depends on the kind: the file explorer has one byte to skip and perhaps a device, a
    // recipe record perhaps device A and then device B. For kRecipeFiles nothing more is read.
    if (out.kind == CDataGridFileExplorer::kFiles) {
        in.Skip(1);
        // The device is decoded and dropped at once, yet one that does not decode still fails the
        // record.
        if ((out.flags & kFlagDevice) && !ReadDevice(in, record))
            return RunsPast("device record");
    } else if (out.kind == CDataGridFileExplorer::kRecipes) {
        if ((out.flags & kFlagFooter) && !(out.deviceA = ReadDevice(in, record)))
            return RunsPast("recipe device A");
        if ((out.flags & kFlagDevice) && !(out.deviceB = ReadDevice(in, record)))
            return RunsPast("recipe device B");
    }
    return true;
}

QPen InnerPen(const GridPenBlock& block)
{
    QPen pen = PenFromLogPen({block.style, block.width, block.color});
    // A flat cap ends the line exactly at its end points, so the inner lines do not reach past
    // them.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// A cell for a title or footer: from the text table, or the given text (the
// default when empty), with its own element or a copy of the shared one.
CCellObj* MakeLabelCell(CDataGridFileExplorer& grid, QPainter* dc, uint16_t depth, Label& label,
                        const CTextDirectElem* shared, std::optional<COLORREF> sharedBackground,
                        const QString& fallback, bool footer)
{
    CCellTextBase* cell = nullptr;
    const CTextElement* source = label.element ? label.element.get() : shared;
    if (label.fromTable) {
        // Set on the whole grid as soon as one of its titles or footers comes from the text table.
        footer ? grid.SetFooterIndirect(true) : grid.SetHeaderIndirect(true);
        auto* indirect = new CCellIndTextObj(dc, depth);
        indirect->SetTextID(label.textId, label.group);
        // The shared element is a direct one, so it cannot simply be cloned for this cell; the
        // indirect copy serves both sources.
        if (source)
            indirect->SetTextElem(source->CreateIndirectCopy().release());
        cell = indirect;
    } else {
        auto* text = new CCellTextObj(dc, depth);
        if (source)
            text->SetTextElem(source->Clone().release());
        text->SetText(label.text.isEmpty() && !fallback.isEmpty() ? fallback : label.text);
        cell = text;
    }
    cell->SetEmptyComponent(false);
    // The label's own colour comes first, then the shared one, then 0.
    const COLORREF background = label.background.value_or(sharedBackground.value_or(0));
    cell->SetDefaultBkColor(background);
    cell->SetBkClr(background);
    if (footer && source) {
        cell->SetDefaultFontColor(source->GetFontColor());
        cell->SetFontClr(source->GetFontColor());
    }
    return cell;
}

// The caller owns the cell and still has to set its background, owner and place. A kind without a
// cell type gives null, which the caller counts as not understood.
CCellObj* MakeValueCell(QPainter* dc, uint16_t depth, const Column& column, const CTextDirectElem* element)
{
    CCellObj* cell = nullptr;
    switch (column.kind) {
    case CRecordFileObj::kName:
    case CRecordFileObj::kSizeText:
    case CRecordFileObj::kAttributes:
    case CRecordFileObj::kTitle: {
        auto* text = new CCellTextObj(dc, depth);
        if (element)
            text->SetTextElem(element->Clone().release());
        cell = text;
        break;
    }
    case CRecordFileObj::kWritten:
    case CRecordFileObj::kCreated:
    case CRecordFileObj::kAccessed: {
        auto* date = new CCellDateObj(dc, depth);
        auto* property = new CDateProperty(column.dateFormat, 0);
        // For a date the text element goes into the property; the cell itself only gets the font
        // colour further down.
        if (element)
            property->SetTextElem(element->Clone().release());
        date->SetDateProperty(property);
        cell = date;
        break;
    }
    case CRecordFileObj::kIndexText: {
        auto* number = new CCellRowNumObj(dc, depth);
        if (element)
            number->SetTextElem(element->Clone().release());
        cell = number;
        break;
    }
    default: return nullptr;
    }
    cell->SetDataKind(column.kind);
    if (element) {
        cell->SetDefaultFontColor(element->GetFontColor());
        cell->SetFontClr(element->GetFontColor());
    }
    return cell;
}

}  // namespace

// Returns false with nothing added if the record cannot be read, its kind is no explorer or the
// table cannot be split into lines. An unknown column kind is milder: the viewer is built without
// those cells and placed, and the false comes only at the end.
bool CGraphicFactory::_CreateFileViewer(CGraphic* parent, std::span<const uint8_t> body, uint8_t)
{
    ExplorerRecord record;
    if (!parent || !ReadExplorer(*this, body, record))
        return false;
    // A range test, which rests on the explorer kinds being numbered from kRecipeFiles up to
    // kFiles.
    if (record.kind < CDataGridFileExplorer::kRecipeFiles || record.kind > CDataGridFileExplorer::kFiles) {
        platform::DebugLog(QStringLiteral("explorer record: kind %1 is not an explorer").arg(record.kind));
        return false;
    }
    const GridTableBlock& table = record.table;
    const bool header = record.HasHeader(), footer = record.HasFooter();
    const uint32_t rowCount = table.rows;
    // The lines run header, data rows, footer. 8 rows with both make 10 lines: heights[0] is the
    // header, heights[9] the footer, and row r uses heights[r + 1].
    const auto heights = SplitGridRows(table.height, rowCount + (header ? 1 : 0) + (footer ? 1 : 0));
    if (!heights) {
        platform::DebugLog(QStringLiteral("explorer record: a table of no rows"));
        return false;
    }
    QPainter* dc = parent->GetDrawDC();
    const uint16_t depth = record.depth;
    const uint16_t columns = uint16_t(table.columnWidths.size());
    const uint16_t width = table.ColumnsWidth();
    const bool files = record.kind == CDataGridFileExplorer::kFiles;
    // The file explorer carries the file tasks; the other kinds only browse.
    std::unique_ptr<CDataGridFileExplorer> grid =
        files ? std::make_unique<CDataGridFileExpObj>(dc, depth, parent, columns, uint16_t(rowCount))
              : std::make_unique<CDataGridFileExplorer>(dc, depth, parent, files, true, columns, uint16_t(rowCount),
                                                        record.kind);
    grid->SetObjectID(record.id);
    grid->SetTrigger(record.trigger.release());
    if (table.x != table.frame.x() && table.y != table.frame.y())
        grid->SetFrameArea(table.frame.x(), table.frame.y(), uint16_t(table.frame.width()),
                           uint16_t(table.frame.height()), QBrush(ColorFromRef(table.frameColor)));
    grid->SetSelectedCompClr(kGridSelectedBackground, kGridSelectedText);
    grid->SetGrid(*heights, table.columnWidths, table.x, table.y, width, table.height);
    if (record.innerPen)
        grid->SetBorderPen(InnerPen(*record.innerPen), record.innerPen->width);
    if (record.outerPen)
        grid->SetOuterBorderPen(PenFromLogPen({record.outerPen->style, record.outerPen->width, record.outerPen->color}));
    if (record.plate)
        grid->SetWMFPlate(record.plate.release());

    const GridTextBlocks& shared = record.shared;
    // These are the header's and footer's heights only when those exist. Without a footer the last
    // entry is a data row, so it may be used only behind a test of footer.
    const uint16_t firstHeight = heights->front(), lastHeight = heights->back();
    if (header && shared.headerText) {
        grid->SetHeaderLogFont(shared.headerText->GetLogFont(), shared.headerText->GetFontColor());
        grid->SetHeaderArea(table.x, table.y, width, firstHeight, shared.headerBackground.value_or(0));
    }
    // The data area is what header and footer leave. With y 50, height 200, a header of 20 and a
    // footer of 30, the data starts at 70 and is 150 high, and the footer starts at 50 + 200 - 30
    // = 220.
    int dataTop = table.y;
    int dataHeight = table.height;
    if (header) {
        dataTop += firstHeight;
        dataHeight -= firstHeight;
    }
    if (footer) {
        dataHeight -= lastHeight;
        if (shared.footerText) {
            grid->SetFooterLogFont(shared.footerText->GetLogFont(), shared.footerText->GetFontColor());
            grid->SetFooterArea(table.x, table.y + table.height - lastHeight, width, lastHeight,
                                shared.footerBackground.value_or(0));
        }
    }
    if (shared.dataText)
        grid->SetDataAreaLogFont(shared.dataText->GetLogFont(), shared.dataText->GetFontColor());
    // The floor of 0 matters for the cast: a height of -1 would become 65535 as uint16_t.
    grid->SetDataArea(table.x, dataTop, width, uint16_t(std::max(dataHeight, 0)), shared.dataBackground.value_or(0));

    std::vector<CRowFileExpObj*> rows;
    // The rows are made before any cell, because the column loop below hands each cell to its row.
    // Each row gets a select action of its own, bound to this grid.
    for (uint32_t r = 0; r < rowCount; ++r) {
        auto* row = new CRowFileExpObj;
        row->SetOwnerGrid(grid.get());
        auto* select = new CSelectAction(grid.get());
        select->SetActivator(new CDefaultActivator);
        select->SetTrigger(new CDefaultTrigger);
        row->SetAction(select);
        rows.push_back(row);
    }

    bool understood = true;
    bool titles = false;
    std::vector<CCellObj*> headerCells, footerCells;
    std::vector<int> columnX;
    int x = table.x;
    for (size_t c = 0; c < record.columns.size(); ++c) {
        Column& column = record.columns[c];
        columnX.push_back(x);
        const uint16_t columnWidth = table.columnWidths[c];
        if (column.title) {
            CCellObj* cell = MakeLabelCell(*grid, dc, depth, *column.title, shared.headerText.get(),
                                           shared.headerBackground, files ? kDefaultTitle : QString(), false);
            cell->SetRect(x, table.y, columnWidth, firstHeight);
            headerCells.push_back(cell);
        }
        // The column's own text and background win over the shared ones, for the text and the
        // colour separately. element may still be null, which MakeValueCell allows.
        const CTextDirectElem* element = column.valueText ? column.valueText.get() : shared.dataText.get();
        const COLORREF background = column.valueBackground.value_or(shared.dataBackground.value_or(0));
        // Remembered for the provider, which is told below whether titles are to be read at all.
        if (column.kind == CRecordFileObj::kTitle)
            titles = true;
        int top = dataTop;
        for (uint32_t r = 0; r < rowCount; ++r) {
            const uint16_t rowHeight = (*heights)[r + (header ? 1 : 0)];
            CCellObj* cell = MakeValueCell(dc, depth, column, element);
            if (!cell) {
                // A column of unknown kind stays blank in each row, while the columns beside it
                // keep their places because x still moves on by its width.
                understood = false;
                top += rowHeight;
                continue;
            }
            cell->SetDefaultBkColor(background);
            cell->SetBkClr(background);
            cell->SetOwnerGrid(grid.get());
            cell->SetRect(x, top, columnWidth, rowHeight);
            rows[r]->AddCell(cell);
            top += rowHeight;
        }
        if (column.footer) {
            CCellObj* cell = MakeLabelCell(*grid, dc, depth, *column.footer, shared.footerText.get(),
                                           shared.footerBackground, kDefaultFooter, true);
            cell->SetRect(x, table.y + table.height - lastHeight, columnWidth, lastHeight);
            // A touch selects the footer, which Open then switches between
            // the folder and the favourites.
            auto* select = new CSelectAction(grid.get());
            select->SetActivator(new CDefaultActivator);
            select->SetTrigger(new CDefaultTrigger);
            cell->SetAction(select);
            footerCells.push_back(cell);
        }
        // Tests the kind itself, so an unknown one is also noticed when there are no data rows and
        // the loop above made no cell.
        if (!IsDateKind(column.kind) && (column.kind < 1 || column.kind > 8))
            understood = false;
        x += columnWidth;
    }
    // Only the file explorer's grid class takes these label texts; for the other kinds the cast
    // gives null.
    if (auto* tasks = dynamic_cast<CDataGridFileExpObj*>(grid.get())) {
        auto shownText = [](const std::vector<CCellObj*>& cells, const QString& fallback) {
            // Only the first cell counts, as the file explorer has one title and one footer at
            // most. The default text is used when there is no cell or it is not a CCellTextObj.
            auto* text = cells.empty() ? nullptr : dynamic_cast<CCellTextObj*>(cells.front());
            return text ? text->GetShownText() : fallback;
        };
        tasks->SetLabelTexts(shownText(headerCells, kDefaultTitle), shownText(footerCells, kDefaultFooter));
    }
    if (!headerCells.empty())
        grid->SetHeader(headerCells);
    if (!footerCells.empty())
        grid->SetFooter(footerCells);
    // Starts at the same dataTop and takes the same heights as the cells did, so each row's
    // rectangle covers its cells.
    int top = dataTop;
    for (uint32_t r = 0; r < rowCount; ++r) {
        const uint16_t rowHeight = (*heights)[r + (header ? 1 : 0)];
        rows[r]->SetRect(table.x, top, width, rowHeight);
        grid->AddComponent(rows[r]);
        top += rowHeight;
    }

    CDataProvider* provider = nullptr;
    if (record.kind == CDataGridFileExplorer::kRecipes) {
        provider = new CRecipeExpProvider(rowCount);
    } else {
        auto* fileProvider = new CFileExpProvider(rowCount, record.kind);
        // Titles are asked for only if a column shows them.
        fileProvider->SetReadTitles(titles ? 1 : 0);
        provider = fileProvider;
    }
    // The file explorer ignores the sort part of its record and starts with key 1 and order 0; the
    // other kinds use what was read.
    if (files)
        provider->SetSortOrder(1, 0);
    else
        provider->SetSortOrder(record.sortKey, record.sortOrder);
    for (const Filter& filter : record.filters) {
        provider->SetFilter(filter.key, filter.type);
        // A filter text goes to file providers only. The recipe provider gets the key and type but
        // not the text.
        if (auto* fileProvider = dynamic_cast<CFileExpProvider*>(provider); fileProvider && filter.text)
            fileProvider->SetFilterText(*filter.text);
    }
    if (auto* fileProvider = dynamic_cast<CFileExpProvider*>(provider); fileProvider && files)
        fileProvider->LoadFavorites();
    // Releasing an absent device gives null, so a recipe record may bring both devices, one or
    // neither.
    if (record.kind == CDataGridFileExplorer::kRecipes)
        grid->SetRecipeDevices(record.deviceA.release(), record.deviceB.release());
    // One record per visible row, set before the provider goes to the grid.
    for (uint32_t r = 0; r < rowCount; ++r)
        provider->SetRecord(r, new CRecordFileObj);
    grid->SetDataProvider(provider);

    const CScreen::Viewer kind = record.kind == CDataGridFileExplorer::kRecipeFiles ? CScreen::FileExplorer
                                 : record.kind == CDataGridFileExplorer::kRecipes   ? CScreen::RecipeExplorer
                                                                                    : CScreen::FileExpObj;
    // The grid, with its provider, rows and cells, is moved away here and may not be used
    // afterwards.
    AddAsViewer(parent, std::move(grid), kind);
    return understood;
}
