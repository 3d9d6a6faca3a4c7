// The logging viewer with whole logging records per row (grid subtype 5):
// each column shows one chosen item of the logging group's records with its
// own cell kind, width, colours, fonts and number or character format.

#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "kernit/resources/AbstractNumProp.h"
#include "kernit/resources/TextManager.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/factory/ViewerPlacement.h"
#include "vistel/grids/CellCharObj.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellIndTextObj.h"
#include "vistel/grids/CellLogNumObj.h"
#include "vistel/grids/CellNumObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/LoggingExtProvider.h"
#include "vistel/grids/RecordDiarist.h"
#include "vistel/grids/RowLoggingExtObj.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using platform::ByteReader;

namespace {

// Flags A.
constexpr uint8_t kPlate = 0x04, kHeader = 0x10, kFrame = 0x20, kInnerPen = 0x40, kOuterPen = 0x80;
// Flags B: the shared blocks.
constexpr uint8_t kSharedHeaderText = 0x01, kSharedHeaderColour = 0x02, kSharedDataText = 0x04,
                  kSharedDataColour = 0x08, kSharedNumber = 0x10;
// Flags C.
constexpr uint8_t kNoGroup = 0x01, kOptionPresent = 0x04, kOptionValue = 0x08;
// The provider option that flags C bit 3 sets.
constexpr uint8_t kProviderOption = 4;
// Flags D.
constexpr uint16_t kTriggerKind = 0x0001, kNoHeaderBackground = 0x0002, kItemFields = 0x0004,
                   kGroupItemSize = 0x0008, kSwappedChars = 0x0010;
// Column flags.
constexpr uint8_t kColumnSummary = 0x01, kColumnTableTitle = 0x02, kColumnScrolled = 0x04;
// Cell kinds.
constexpr uint8_t kLogNumber = 1, kText = 2, kDate = 4, kNumber = 8, kText2 = 16, kChars = 32, kCharsExt = 64;

// Lies above the range a column count can reach, so a test such as c >= unfixed fails for each
// column and nothing scrolls.
constexpr uint32_t kNoColumn = 0xFFFFFFFF;

// Returns false in all cases, so a reader can end with in.Ok() || RunsPast(...) and log and fail
// in one expression.
bool RunsPast(const char* what)
{
    platform::DebugLog(
        QStringLiteral("Screen data: logging viewer record refused: its %1 runs past the end of the record")
            .arg(QLatin1String(what)));
    return false;
}

// Only number and character columns take an item of the record's item list.
bool TakesItem(uint8_t kind) { return (kind & (kNumber | kChars)) != 0; }

// A text property record and its alignment byte, the background off.
template <class Element>
std::unique_ptr<CTextElement> Aligned(std::unique_ptr<Element> text, ByteReader& in)
{
    if (!text)
        return nullptr;
    text->SetAlignment(in.ReadU8());
    text->SetbUseBkColor(false);
    // The alignment byte is the last thing read, so a record that ends just before it gives null
    // here, and the text is freed with the local pointer.
    return in.Ok() ? std::move(text) : nullptr;
}

std::unique_ptr<CTextElement> ReadDirectText(CGraphicFactory& factory, ByteReader& in,
                                             std::span<const uint8_t> record, bool antialiased)
{
    return Aligned(ReadGridDirectText(factory, in, record, antialiased), in);
}

// Four format bytes kept as stored. Their meaning comes in later: ValueClass looks at b0, and
// MakeFormat passes b3 on as a flag that is true when the byte is 0.
struct NumberBlock {
    uint8_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
};

NumberBlock ReadNumberBlock(ByteReader& in)
{
    NumberBlock number;
    number.b0 = in.ReadU8();
    number.b1 = in.ReadU8();
    number.b2 = in.ReadU8();
    number.b3 = in.ReadU8();
    return number;
}

// The fixed-size part of a column. The heads of all columns stand together before the shared
// blocks, while the variable parts that ReadColumn reads come after those blocks, in the same
// order.
struct ColumnHead {
    uint8_t kind = 0;
    uint16_t width = 0;
    LogItemInfo item;
};

// What ReadColumn finds for one column. An empty optional or a null text means that the column has
// none of its own, and the cell makers then turn to the shared one in Record.
struct Column {
    uint8_t kind = 0;
    uint8_t flags = 0;
    // Header cell.
    bool tableTitle = false;
    uint16_t textGroup = 0, textId = 0;
    QString title;
    std::unique_ptr<CTextElement> titleText;
    std::optional<COLORREF> titleBackground;
    // Data cells.
    std::unique_ptr<CTextElement> dataText;
    std::optional<NumberBlock> number;
    uint16_t codePage = 0;
    uint16_t charParameter = 0;
    std::optional<COLORREF> dataBackground;
};

// Holds the whole record before a grid or cell is made, so a refusal while reading drops
// everything with this struct and leaves the parent as it was.
struct Record {
    uint16_t id = 0, depth = 0;
    uint8_t flagsA = 0, flagsB = 0, flagsC = 0, numberType = 0;
    uint16_t flagsD = 0;
    std::unique_ptr<CActionTrigger> trigger;
    GridTableBlock table;
    std::vector<ColumnHead> heads;
    std::optional<GridPenBlock> inner, outer;
    std::unique_ptr<CWMFPlate> plate;
    std::optional<uint16_t> group;
    uint8_t date1 = 0, date2 = 0;
    std::unique_ptr<CTextElement> headerText, dataText;
    std::optional<COLORREF> headerColour, dataColour;
    std::optional<NumberBlock> number;
    std::vector<Column> columns;

    bool Header() const { return (flagsA & kHeader) != 0; }
};

// Reads the record up to the first column body. Optional fields are announced by flags alone, so
// each test here must match the layout: one byte too many or too few shifts all that follows.
bool ReadHead(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, Record& r)
{
    r.id = in.ReadU16();
    r.depth = in.ReadU16();
    r.flagsA = in.ReadU8();
    r.flagsB = in.ReadU8();
    r.flagsC = in.ReadU8();
    in.Skip(1);
    r.numberType = in.ReadU8();
    // This flag changes the layout twice: one extra byte here, and no group number further down.
    if (r.flagsC & kNoGroup)
        in.Skip(1);
    r.flagsD = in.ReadU16();
    in.Skip(2);
    const uint8_t triggerKind = (r.flagsD & kTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* trigger = nullptr;
    // The trigger is parsed from a span of its own, so the reader stays put until the returned
    // length moves it. The pointer goes into r.trigger before the length is judged, so a trigger
    // left by a failing call is freed too.
    const int triggerLength = factory._MakeTrigger(&trigger, triggerKind, body.subspan(in.Pos()));
    r.trigger.reset(trigger);
    if (triggerLength < 0 || !r.trigger || !in.Skip(size_t(triggerLength)))
        return RunsPast("trigger");

    GridTableBlock& table = r.table;
    ReadGridPlacement(in, table);
    const uint8_t columns = in.ReadU8();
    // A kind byte, two bytes of width and two of item entry make 5; an item length adds two. For
    // 10 columns the check below asks for 50 or 70 bytes before the loop starts.
    const size_t headSize = (r.flagsD & kItemFields) ? 7 : 5;
    if (!in.NeedItems(columns, headSize))
        return RunsPast("column heads");
    for (uint8_t c = 0; c < columns; ++c) {
        ColumnHead head;
        head.kind = in.ReadU8();
        head.width = in.ReadU16();
        head.item.entry = in.ReadU16();
        // 0 marks a length that the record does not give; the builder fills it from the logging
        // type when a recorder is found.
        head.item.length = (r.flagsD & kItemFields) ? in.ReadU16() : 0;
        table.columnWidths.push_back(head.width);
        r.heads.push_back(head);
    }
    in.Skip(8);
    if (r.flagsA & kInnerPen)
        r.inner = ReadGridPen(in);
    if (r.flagsA & kOuterPen)
        r.outer = ReadGridPen(in);
    if (!in.Ok())
        return RunsPast("table");
    if (r.flagsA & kPlate) {
        if (!ReadPlateRecord(factory, in, body, r.plate))
            return RunsPast("image plate");
        // A plate record can read well and still give no plate. An empty one is made then, so a
        // viewer with the plate flag gets a plate.
        if (!r.plate)
            r.plate = std::make_unique<CWMFPlate>();
    }
    if (!(r.flagsC & kNoGroup))
        r.group = in.ReadU16();
    r.date1 = in.ReadU8();
    r.date2 = in.ReadU8();
    if (!in.Ok())
        return RunsPast("data group");

    // The shared blocks; the header ones only with a header row.
    const bool header = r.Header();
    // The two header bits count only together with kHeader. Without a header row their blocks are
    // not read, even if the bits are set.
    if (header && (r.flagsB & kSharedHeaderText)) {
        r.headerText = ReadDirectText(factory, in, body, !(r.flagsD & kNoHeaderBackground));
        if (!r.headerText)
            return RunsPast("header text");
    }
    if (header && (r.flagsB & kSharedHeaderColour))
        r.headerColour = in.ReadU32();
    if (r.flagsB & kSharedDataText) {
        r.dataText = ReadDirectText(factory, in, body, true);
        if (!r.dataText)
            return RunsPast("data text");
    }
    if (r.flagsB & kSharedDataColour)
        r.dataColour = in.ReadU32();
    if (r.flagsB & kSharedNumber) {
        r.number = ReadNumberBlock(in);
        in.Skip(1);
    }
    return in.Ok() || RunsPast("shared blocks");
}

// Reads one column body in the order header cell, data text, fields of the kind, data colour. A
// part that flags B declare shared is absent here. On failure the column may be half filled, and
// the caller drops the whole record.
bool ReadColumn(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, const Record& r,
                Column& column)
{
    column.kind = in.ReadU8();
    column.flags = in.ReadU8();
    if (r.Header()) {
        const bool ownText = !(r.flagsB & kSharedHeaderText);
        if (column.flags & kColumnTableTitle) {
            column.tableTitle = true;
            column.textGroup = in.ReadU16();
            column.textId = in.ReadU16();
            if (ownText && !(column.titleText = Aligned(ReadGridTableText(factory, in, body), in)))
                return RunsPast("column title");
        } else {
            column.title = ReadGridTitle(in);
            if (ownText &&
                !(column.titleText = ReadDirectText(factory, in, body, !(r.flagsD & kNoHeaderBackground))))
                return RunsPast("column title");
        }
        if (!(r.flagsB & kSharedHeaderColour))
            column.titleBackground = in.ReadU32();
    }
    if (!(r.flagsB & kSharedDataText) && !(column.dataText = ReadDirectText(factory, in, body, true)))
        return RunsPast("column text");
    const bool itemFields = (r.flagsD & kItemFields) != 0;
    // Unless the number block is shared, these kinds each take five bytes first: 4 and 1 for
    // kNumber and kChars, then 1, 2 and 2 for kCharsExt. The item field of two bytes comes after
    // that, for the first two kinds. Other kinds store nothing between text and colour.
    switch (column.kind) {
    case kNumber:
        if (!(r.flagsB & kSharedNumber)) {
            column.number = ReadNumberBlock(in);
            in.Skip(1);
        }
        if (itemFields)
            in.Skip(2);
        break;
    case kChars:
        if (!(r.flagsB & kSharedNumber)) {
            in.Skip(4);
            column.charParameter = in.ReadU8();
        }
        if (itemFields)
            column.codePage = in.ReadU16();
        break;
    case kCharsExt:
        if (!(r.flagsB & kSharedNumber)) {
            in.Skip(1);
            // This kind carries its code page inside the block, so with a shared number block the
            // code page and the parameter both stay 0.
            column.codePage = in.ReadU16();
            column.charParameter = in.ReadU16();
        }
        break;
    default: break;
    }
    if (!(r.flagsB & kSharedDataColour))
        column.dataBackground = in.ReadU32();
    return in.Ok() || RunsPast("column");
}

// Number formats by the first format byte: signed, unsigned, BCD, float.
std::optional<uint8_t> ValueClass(uint8_t b0)
{
    // The result becomes the low half of the kind byte for MakeFormat: 3 gives 2 and 7 gives 4. A
    // byte outside the list, such as 0, gives no class, and the number cell then gets no format.
    switch (b0) {
    case 1: return 1;
    case 2: case 3: case 4: case 5: case 16: return 2;
    case 6: return 3;
    case 7: return 4;
    default: return std::nullopt;
    }
}

CAbstractNumProp* MakeFormat(uint8_t kind, const NumberBlock& number)
{
    CAbstractNumProp* made = nullptr;
    if (!CAbstractNumProp::CreateNumericProp(kind, number.b0, number.b1, number.b2, number.b3 == 0, &made))
        return nullptr;
    return made;
}

CUnicode* ConverterOf(uint16_t codePage)
{
    if (codePage == 0)
        return nullptr;
    CTextManager* texts = CTextManager::GetInstance();
    return texts ? texts->GetCodePageLoader(codePage) : nullptr;
}

void SetCellLook(CCellObj& cell, COLORREF background, COLORREF text)
{
    cell.SetDefaultBkColor(background);
    cell.SetBkClr(background);
    cell.SetDefaultFontColor(text);
    cell.SetFontClr(text);
}

// One element of a column or of the record serves several cells, and the setters take a raw
// pointer, so each cell gets a clone. Null stays null.
CTextElement* CopyOf(const CTextElement* element) { return element ? element->Clone().release() : nullptr; }

// The header cell of a column.
std::unique_ptr<CCellObj> MakeTitle(QPainter* dc, const Record& r, const Column& column, CDataGridObj& grid)
{
    std::unique_ptr<CTextElement> element;
    std::unique_ptr<CCellTextBase> cell;
    if (column.tableTitle) {
        // One column with a title from the text table switches the header of the whole grid, and
        // no later column switches it back.
        grid.SetHeaderIndirect(true);
        // The column's own text was read as a table text and can simply be cloned. The shared
        // header text was read as a direct text, so an indirect copy has to be made from it.
        if (column.titleText)
            element = column.titleText->Clone();
        else if (r.headerText)
            element = r.headerText->CreateIndirectCopy();
        auto title = std::make_unique<CCellIndTextObj>(dc, r.depth);
        title->SetTextID(column.textId, uint8_t(column.textGroup));
        cell = std::move(title);
    } else {
        auto title = std::make_unique<CCellTextObj>(dc, r.depth);
        title->SetText(column.title);
        element = column.titleText ? column.titleText->Clone() : (r.headerText ? r.headerText->Clone() : nullptr);
        cell = std::move(title);
    }
    const COLORREF text = element ? element->GetFontColor() : 0;
    if (element)
        cell->SetTextElem(element.release());
    cell->SetEmptyComponent(false);
    cell->SetDataKind(column.kind);
    SetCellLook(*cell, column.titleBackground.value_or(r.headerColour.value_or(0)), text);
    if (column.flags & kColumnSummary)
        cell->SetShowInSummaryMode(true);
    cell->SetOwnerGrid(&grid);
    return cell;
}

// One data cell of a column; null for a kind without data cells.
std::unique_ptr<CCellObj> MakeDataCell(QPainter* dc, const Record& r, const Column& column, uint16_t itemSize,
                                       const CDateProperty& date)
{
    // ReadColumn demands a column text just when the shared one is not declared, so one of the two
    // is set by now.
    const CTextElement* element = column.dataText ? column.dataText.get() : r.dataText.get();
    std::unique_ptr<CCellObj> made;
    uint8_t kindByte = column.kind;
    switch (column.kind) {
    case kLogNumber: made = std::make_unique<CCellLogNumObj>(dc, r.depth); break;
    case kText:
    case kText2: made = std::make_unique<CCellTextObj>(dc, r.depth); break;
    case kDate: {
        auto cell = std::make_unique<CCellDateObj>(dc, r.depth);
        CDateProperty* property = date.Clone();
        property->SetTextElem(CopyOf(element));
        cell->SetDateProperty(property);
        made = std::move(cell);
        break;
    }
    case kNumber: {
        auto cell = std::make_unique<CCellNumObj>(dc, r.depth);
        // The size is capped and not just cast: 300 becomes 255, where a plain cast to a byte
        // would give 44.
        cell->SetTypeSize(0, uint8_t(std::min<uint16_t>(itemSize, 0xFF)));
        CAbstractNumProp* format = nullptr;
        // With a shared block the kind byte comes ready from the record's head, so the column's
        // item size has no part in choosing the format.
        if (r.number) {
            format = MakeFormat(r.numberType, *r.number);
        } else if (column.number) {
            // The size class goes into the high half and the value class into the low half: a
            // 4-byte item with b0 7 gives 0x24, a 2-byte item with b0 1 gives 0x11.
            const uint8_t sizeClass = itemSize == 4 ? 2 : 1;
            if (const auto value = ValueClass(column.number->b0))
                format = MakeFormat(uint8_t(sizeClass << 4 | *value), *column.number);
        }
        if (format)
            cell->SetNumericProperty(format);
        cell->SetTextElem(CopyOf(element));
        made = std::move(cell);
        break;
    }
    case kChars:
    case kCharsExt:
        made = std::make_unique<CCellCharObj>(dc, r.depth, uint8_t(std::min<uint16_t>(column.charParameter, 0xFF)),
                                              itemSize, (r.flagsD & kSwappedChars) != 0,
                                              ConverterOf(column.codePage));
        // These cells report themselves as number cells, while kCharsExt cells keep their own
        // kind.
        if (column.kind == kChars)
            kindByte = kNumber;
        break;
    default: return nullptr;
    }
    if (auto* text = dynamic_cast<CCellTextBase*>(made.get()))
        text->SetTextElem(CopyOf(element));
    made->SetDataKind(kindByte);
    SetCellLook(*made, column.dataBackground.value_or(r.dataColour.value_or(0)),
                element ? element->GetFontColor() : 0);
    if (column.flags & kColumnSummary)
        made->SetShowInSummaryMode(true);
    return made;
}

}  // namespace

// The steps build on each other: read the whole record, settle item sizes, row heights and the
// scroll start, set up the grid, make the cells column by column, place them line by line, then
// hand rows and provider to the grid and the grid to the parent. Each refusal comes before the
// grid is made.
bool CGraphicFactory::_CreateLoggingViewerExtObject(CGraphic* parent, std::span<const uint8_t> body)
{
    if (!parent)
        return false;
    ByteReader in(body);
    Record r;
    if (!ReadHead(*this, in, body, r))
        return false;
    // Sized from the heads, so one body is read per head and columns[c], items[c] and
    // columnWidths[c] speak of the same column.
    r.columns.resize(r.heads.size());
    for (Column& column : r.columns) {
        if (!ReadColumn(*this, in, body, r, column))
            return false;
    }
    const GridTableBlock& table = r.table;
    const bool header = r.Header();
    const auto columnCount = uint16_t(r.heads.size());
    const uint32_t rowCount = table.rows;

    // Item sizes: the logging's own where a column gives none, or for every
    // column when the record says so.
    std::vector<LogItemInfo> items;
    for (const ColumnHead& head : r.heads)
        items.push_back(head.item);
    // Without a group number the recorder is looked up under 0, yet the grid gets a default data
    // group only when the record has one.
    const uint16_t group = r.group.value_or(0);
    CLoggingInfo* loggings = CLoggingInfo::GetInstance();
    if (CLoggingRecorder* recorder = loggings ? loggings->GetLoggingRecorderObj(uint8_t(group)) : nullptr) {
        uint16_t size = 0;
        // Types 1, 2 and 3 give items of 1, 2 and 4 bytes. With another type or no recorder the
        // size stays 0 and the lengths remain as the record gave them.
        switch (recorder->GetLoggingType()) {
        case 1: size = 1; break;
        case 2: size = 2; break;
        case 3: size = 4; break;
        default: break;
        }
        if (size != 0) {
            for (LogItemInfo& item : items) {
                if (item.length == 0 || (r.flagsD & kGroupItemSize))
                    item.length = size;
            }
        }
    }

    // A table of no lines at all has no height to share: it gets no rows.
    std::vector<uint16_t> heights =
        SplitGridRows(table.height, rowCount + (header ? 1 : 0)).value_or(std::vector<uint16_t>{});
    const uint16_t headerHeight = header && !heights.empty() ? heights.front() : 0;

    // Becomes the first column with the scrolled flag. The columns after it scroll too, with or
    // without the flag, because the placing below tests c >= unfixed.
    uint32_t unfixed = kNoColumn;
    for (uint32_t c = 0; c < columnCount; ++c) {
        if ((r.columns[c].flags & kColumnScrolled) && unfixed == kNoColumn)
            unfixed = c;
    }
    uint16_t width = table.width;
    // Without a scrolled column the grid is as wide as its columns; otherwise the stored width
    // stands. For columns of 100 and 200 in a table of 300 with column 1 flagged, the widths are
    // equal and the scroll start moves from 1 to 0.
    if (unfixed == kNoColumn)
        width = table.ColumnsWidth();
    else if (table.ColumnsWidth() == table.width)
        unfixed = 0;  // columns that fill the table exactly all scroll together

    QPainter* dc = parent->GetDrawDC();
    auto grid = std::make_unique<CDataGridLoggingViewer>(dc, r.depth, false, true, columnCount, uint16_t(rowCount));
    grid->SetObjectID(r.id);
    grid->SetTrigger(r.trigger.release());
    if (r.flagsA & kFrame)
        grid->SetFrameArea(table.frame.x(), table.frame.y(), uint16_t(table.frame.width()),
                           uint16_t(table.frame.height()), QBrush(ColorFromRef(table.frameColor)));
    grid->SetSelectedCompClr(kGridSelectedBackground, kGridSelectedText);
    if (r.flagsD & kNoHeaderBackground)
        grid->SetUseHeaderBG(false);
    if (r.inner) {
        QPen pen = PenFromLogPen(LOGPEN{r.inner->style, r.inner->width, r.inner->color});
        // A flat cap ends a line exactly at its end point; a square or round one would stick out
        // by half the pen width.
        pen.setCapStyle(Qt::FlatCap);
        grid->SetBorderPen(pen, r.inner->width);
    }
    if (r.outer)
        grid->SetOuterBorderPen(PenFromLogPen(LOGPEN{r.outer->style, r.outer->width, r.outer->color}));
    if (r.plate)
        grid->SetWMFPlate(r.plate.release());
    if (r.group)
        grid->SetDefaultDataGroup(*r.group);
    grid->SetGrid(heights, table.columnWidths, table.x, table.y, width, table.height);
    if (unfixed != kNoColumn)
        grid->SetUnfixedColBegin(unfixed);

    if (header && r.headerText)
        grid->SetHeaderLogFont(r.headerText->GetLogFont(), r.headerText->GetFontColor());
    if (r.dataText)
        grid->SetDataAreaLogFont(r.dataText->GetLogFont(), r.dataText->GetFontColor());
    const int dataTop = table.y + headerHeight;
    grid->SetDataArea(table.x, dataTop, width, uint16_t(table.height - headerHeight), r.dataColour.value_or(0));
    if (header)
        grid->SetHeaderArea(table.x, table.y, width, headerHeight, r.headerColour.value_or(0));

    // The first argument merges the two date bytes and the second tells which of them are set: 4
    // and 2 give 6 and 0x11, while 4 and 0 give 4 and 0x10.
    const CDateProperty date(uint16_t(r.date1 | r.date2),
                             uint16_t((r.date1 ? 0x10 : 0) | (r.date2 ? 0x01 : 0)));
    std::vector<std::unique_ptr<CRowLoggingExtObj>> rows;
    for (uint32_t i = 0; i < rowCount && !heights.empty(); ++i) {
        rows.push_back(std::make_unique<CRowLoggingExtObj>());
        rows.back()->SetOwnerGrid(grid.get());
    }
    std::vector<std::unique_ptr<CCellObj>> titles;
    // Per row, the cell of each column (null for a column without cells).
    std::vector<std::vector<CCellObj*>> cells(rows.size(), std::vector<CCellObj*>(columnCount, nullptr));
    // For each cell of a row, the number of item columns before it. The kinds kText, kNumber,
    // kLogNumber, kChars give 0, 0, 1, 1.
    std::vector<std::vector<uint16_t>> indexes(rows.size());
    std::vector<uint16_t> summaryWidths;
    bool extended = false;
    uint16_t itemColumnsBefore = 0;
    for (uint16_t c = 0; c < columnCount; ++c) {
        const Column& column = r.columns[c];
        if (header) {
            titles.push_back(MakeTitle(dc, r, column, *grid));
            if (column.flags & kColumnSummary)
                summaryWidths.push_back(table.columnWidths[c]);
        }
        if (column.kind == kCharsExt)
            extended = true;
        // Whether cells are made depends on the column kind alone, so a null in the first row ends
        // the loop for the column. Its title and its width in the layout remain.
        for (size_t i = 0; i < rows.size(); ++i) {
            std::unique_ptr<CCellObj> cell = MakeDataCell(dc, r, column, items[c].length, date);
            if (!cell)
                break;
            cell->SetOwnerGrid(grid.get());
            cells[i][c] = cell.get();
            indexes[i].push_back(itemColumnsBefore);
            rows[i]->AddCell(cell.release());
        }
        // Counted after the column's cells took their index, so the index of an item column is its
        // own place in the provider's item list.
        if (TakesItem(column.kind))
            ++itemColumnsBefore;
    }

    // Cells before the scrolled part sit at their place on the screen; the
    // scrolled ones relative to the first scrolled cell.
    const std::vector<uint16_t>& widths = table.columnWidths;
    // Three positions run along separately. With the table at 10, 20, widths 50, 80, 60 and
    // scrolling from column 1, the cells get x 10, 0 and 80, and the last two a top reduced by 20.
    // The position moves on even where a column has no cell, so its gap keeps the width.
    auto placeLine = [&](auto&& cellAt, int top, uint16_t height, int summaryTop) {
        int x = table.x, scrolledX = 0, summaryX = table.x;
        for (uint32_t c = 0; c < widths.size(); ++c) {
            if (CCellObj* cell = cellAt(c)) {
                if (c >= unfixed) {
                    cell->SetFixedArea(false);
                    cell->SetRect(scrolledX, top - table.y, widths[c], height);
                } else {
                    cell->SetRect(x, top, widths[c], height);
                }
                // Summary cells are packed from the table's left edge: with columns 0 and 2 shown,
                // widths 50, 80, 60 and the table at 10, they land at 10 and 60. All data rows
                // pass the same summary top, that of the data area.
                if (cell->IsShownInSummaryMode()) {
                    cell->SetSummaryModePos(uint16_t(summaryX), uint16_t(summaryTop));
                    summaryX += widths[c];
                }
            }
            (c >= unfixed ? scrolledX : x) += widths[c];
        }
    };
    if (header)
        placeLine([&](uint32_t c) { return titles[c].get(); }, table.y, headerHeight, table.y);
    int top = dataTop;
    for (size_t i = 0; i < rows.size(); ++i) {
        // With a header row, heights[0] belongs to it and row i takes entry i + 1.
        const uint16_t height = heights[i + (header ? 1 : 0)];
        rows[i]->SetRect(table.x, top, width, height);
        placeLine([&](uint32_t c) { return cells[i][c]; }, top, height, dataTop);
        top += height;
    }
    if (!summaryWidths.empty())
        grid->SetColsWidthInSummMode(summaryWidths);
    std::vector<CCellObj*> headerCells;
    for (auto& title : titles)
        headerCells.push_back(title.release());
    if (!headerCells.empty())
        grid->SetHeader(headerCells);
    // The vector keeps its length when the pointers are released, so rows.size() still gives the
    // row count to the provider code below.
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->SetItemIndexes(indexes[i]);
        grid->AddComponent(rows[i].release());
    }

    // A single kCharsExt column sets the second argument to 1 and, further down, leaves the
    // records of all rows without item infos.
    auto provider = std::make_unique<CLoggingExtProvider>(uint32_t(rows.size()), extended ? 1 : 0);
    if (r.flagsC & kOptionPresent)
        provider->SetOption(kProviderOption, (r.flagsC & kOptionValue) != 0);
    std::vector<LogItemInfo> listed;
    // Goes through the columns in the same order as the cell loop, so entry k is the item of the
    // column whose cells got index k.
    for (uint16_t c = 0; c < columnCount; ++c) {
        if (TakesItem(r.columns[c].kind))
            listed.push_back(items[c]);
    }
    // Comes before the record loop, which takes the addresses of the entries that GetItemInfos
    // gives back; the list must not be set again after that.
    provider->SetItemInfos(std::move(listed));
    for (uint32_t i = 0; i < rows.size(); ++i) {
        auto* record = new CRecordDiarist;
        if (!extended) {
            const std::vector<LogItemInfo>& infos = provider->GetItemInfos();
            for (size_t k = 0; k < infos.size(); ++k)
                record->AddItemInfo(uint16_t(k), &infos[k]);
        }
        provider->SetRecord(i, record);
    }
    grid->SetDataProvider(provider.release());

    // Comes last, so the parent receives a grid whose header, rows and provider are in place.
    AddAsViewer(parent, std::move(grid), CScreen::LoggingViewer);
    return true;
}
