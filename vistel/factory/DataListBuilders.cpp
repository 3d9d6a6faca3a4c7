// The data list and the logging viewer records (grid subtypes 1 and 2).

#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ViewerPlacement.h"

#include "include/DeviceInfo.h"
#include "kernit/resources/AbstractNumProp.h"
#include "platform/ByteReader.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/grids/CellDateObj.h"
#include "vistel/grids/CellLogNumObj.h"
#include "vistel/grids/CellNumTmplObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridDataList.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/LoggingProvider.h"
#include "vistel/grids/RecordDiarist.h"
#include "vistel/grids/RowDiarist.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextDirectElem.h"

#include <memory>
#include <vector>

using platform::ByteReader;

namespace {

// Flags of the data list head.
constexpr uint8_t kListExtraDevice = 0x01, kListPlate = 0x04, kListBlock = 0x08, kListByColumn = 0x10,
                  kListHeader = 0x20, kListInnerPen = 0x40, kListOuterPen = 0x80;
// These belong to the second flag byte, so 0x10, 0x40 and 0x80 mean something else here than in
// the group above; test them against flagsB only.
constexpr uint8_t kListFrame = 0x10, kListTriggerKind = 0x40, kListExtension = 0x80;
// Flags of the logging viewer head.
constexpr uint8_t kLogPlate = 0x04, kLogHeader = 0x10, kLogFrame = 0x20, kLogInnerPen = 0x40,
                  kLogOuterPen = 0x80;
// The second flag byte of the logging viewer. kLogDescending counts only together with kLogSorted:
// flagsB 0x0C sorts descending, while 0x08 alone sets no sort order.
constexpr uint8_t kLogNoGroup = 0x01, kLogSorted = 0x04, kLogDescending = 0x08;
// Logging viewer column kinds.
constexpr uint8_t kColNumber = 1, kColText = 2, kColDate = 4, kColValue = 8, kColText2 = 16;

// Compared with the low four bits of the alignment byte when the zero filling of numbers is
// decided.
constexpr uint8_t kRightAligned = 1;

QPen InnerPen(const GridPenBlock& block)
{
    return PenFromLogPen(LOGPEN{block.style, block.width, block.color});
}

QPen OuterPen(const GridPenBlock& block)
{
    QPen pen = PenFromLogPen(LOGPEN{block.style, block.width, block.color});
    // A square cap reaches half the pen width past each end point, so at a width of 4 the line
    // goes on for 2 more; lines that meet at a corner then fill it without a notch.
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

// The pens and the image plate that follow the table block, each present
// when its flag says so. False when the plate runs past the body.
struct GridLooks {
    // An empty pen or plate means that the record had none, and ApplyLooks then leaves that
    // setting of the grid alone.
    std::optional<GridPenBlock> innerPen, outerPen;
    std::unique_ptr<CWMFPlate> plate;
};

// Reads in the fixed order inner pen, outer pen, plate. A part whose flag is clear takes no bytes,
// so the flags must come from the same record's head or the fields after it are read from the
// wrong place.
bool ReadLooks(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, bool innerPen,
               bool outerPen, bool plate, GridLooks& looks)
{
    if (innerPen)
        looks.innerPen = ReadGridPen(in);
    if (outerPen)
        looks.outerPen = ReadGridPen(in);
    if (plate) {
        CWMFPlate* raw = nullptr;
        // The position may be used to cut the body only while the reader is still good; otherwise
        // -1 takes the failure path below.
        const int length = in.Ok() ? factory._MakeWmfPlate(&raw, body.subspan(in.Pos()), true) : -1;
        // Whatever the factory made is owned before the length is tested, so a plate from a failed
        // parse is freed too. If it made none but reports a length, an empty plate stands in and
        // ApplyLooks still sets one.
        looks.plate.reset(raw ? raw : new CWMFPlate);
        if (length < 0 || !in.Skip(size_t(length)))
            return false;
    }
    return in.Ok();
}

// Hands the pens and the plate to the grid.
void ApplyLooks(CDataGridObj& grid, GridLooks& looks)
{
    if (looks.innerPen)
        grid.SetBorderPen(InnerPen(*looks.innerPen), looks.innerPen->width);
    if (looks.outerPen)
        grid.SetOuterBorderPen(OuterPen(*looks.outerPen));
    // The release leaves looks without its plate, so a second call with the same looks would set
    // the pens only.
    if (looks.plate)
        grid.SetWMFPlate(looks.plate.release());
}

// A direct text property record into a new element with the grid's
// alignment and no background of its own; null when it does not parse.
std::unique_ptr<CTextDirectElem> ReadTextElement(CGraphicFactory& factory, ByteReader& in,
                                                 std::span<const uint8_t> body)
{
    auto element = std::make_unique<CTextDirectElem>();
    // raw only lends the element to the factory and is not read back; the unique_ptr remains the
    // owner and frees the element when the parse fails.
    CTextDirectElem* raw = element.get();
    // The clamp keeps subspan within its precondition: an offset beyond the end of the body would
    // be undefined behaviour.
    const int length = in.Ok() ? factory._MakeTextPropDirect(&raw, body.subspan(std::min(in.Pos(), body.size())), true)
                               : -1;
    if (length < 0 || !in.Skip(size_t(length)))
        return nullptr;
    element->SetbUseBkColor(false);
    return element;
}

// Returns a clone that the caller owns, or null for null. Each cell so gets an element of its own,
// and a missing text block needs no special case at the calls.
CTextElement* CopyOf(const CTextElement* element)
{
    return element ? element->Clone().release() : nullptr;
}

// A title: a length byte and that many UTF-16 code units.
QString ReadTitle(ByteReader& in)
{
    // The length counts code units, not characters: a length byte of 3 is followed by 6 bytes, and
    // a surrogate pair uses up two of the three. If the units are not all there, the title comes
    // back empty.
    const uint8_t length = in.ReadU8();
    if (!in.NeedItems(length, 2))
        return {};
    QString title;
    title.reserve(length);
    for (uint8_t i = 0; i < length; ++i)
        title.append(QChar(in.ReadU16()));
    return title;
}

// Accepts just the kinds that both MakeNumberCell and MakeListRecord can build. The three switches
// have to change together, because the data list uses the new cell without a null test once this
// check has passed.
bool IsListKind(uint8_t kind)
{
    switch (kind) {
    case 0x11: case 0x12: case 0x13: case 0x21: case 0x22: case 0x23: case 0x24: return true;
    default: return false;
    }
}

// The number cell and the record of a grid data kind: BCD values are held
// as unsigned numbers of the same width.
CAbstractCellNumObj* MakeNumberCell(uint8_t kind, QPainter* dc, uint32_t depth)
{
    // The caller owns the cell. An unlisted kind gives null, which the logging viewer relies on to
    // refuse a value column.
    switch (kind) {
    case 0x11: return new CCellNumTmplObj<int16_t>(dc, depth);
    case 0x12: case 0x13: return new CCellNumTmplObj<uint16_t>(dc, depth);
    case 0x21: return new CCellNumTmplObj<int32_t>(dc, depth);
    case 0x22: case 0x23: return new CCellNumTmplObj<uint32_t>(dc, depth);
    case 0x24: return new CCellNumTmplObj<float>(dc, depth);
    default: return nullptr;
    }
}

// Picks the same value type as MakeNumberCell for each kind, so that a cell and the record with
// its index agree on width and sign: 0x13 gives uint16_t in both, 0x22 gives uint32_t.
CRecordObj* MakeListRecord(uint8_t kind)
{
    switch (kind) {
    case 0x11: return new CRecordDataListObj<int16_t>;
    case 0x12: case 0x13: return new CRecordDataListObj<uint16_t>;
    case 0x21: return new CRecordDataListObj<int32_t>;
    case 0x22: case 0x23: return new CRecordDataListObj<uint32_t>;
    case 0x24: return new CRecordDataListObj<float>;
    default: return nullptr;
    }
}

// Null when CreateNumericProp refuses the kind or the format. The callers then leave their cells
// without a numeric property and do not fail the record for it.
std::unique_ptr<CAbstractNumProp> MakeFormat(uint8_t kind, const GridNumberFormat& number, bool zeroFill)
{
    CAbstractNumProp* made = nullptr;
    if (!CAbstractNumProp::CreateNumericProp(kind, number.format, number.integerDigits, number.fractionDigits,
                                             zeroFill, &made))
        return nullptr;
    return std::unique_ptr<CAbstractNumProp>(made);
}

// Sets the default and the current colours to the same pair, so a new cell starts out in its
// default look.
void Colour(CCellObj* cell, COLORREF background, COLORREF text)
{
    cell->SetDefaultBkColor(background);
    cell->SetBkClr(background);
    cell->SetDefaultFontColor(text);
    cell->SetFontClr(text);
}

// The case list block: each case a reserved byte, a condition and two
// colours. False when a condition does not parse or the block runs short.
bool ReadCases(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, CGraphic* owner,
               std::vector<CAbstractCase*>& cases)
{
    const uint8_t count = in.ReadU8();
    // Cases already read stay in the vector when a later one fails, so the caller gets the good
    // ones along with the false.
    for (uint8_t i = 0; i < count && in.Ok(); ++i) {
        in.Skip(1);
        CRange* range = nullptr;
        const int length = in.Ok() ? factory._MakeRange(&range, body.subspan(std::min(in.Pos(), body.size())), owner)
                                   : -1;
        if (length < 0 || !range) {
            // The factory may report a failure after it has set range, and nothing else owns the
            // range yet; deleting null does nothing.
            delete range;
            return false;
        }
        in.Skip(size_t(length));
        auto* numeric = new CNumericCase;
        numeric->SetRange(range);
        // Two separate statements fix the order, background before text. As arguments of one
        // SetColors call the reads could be evaluated in either order.
        const COLORREF background = in.ReadU32();
        const COLORREF text = in.ReadU32();
        numeric->SetColors(background, text);
        cases.push_back(numeric);
    }
    return in.Ok();
}

}  // namespace

// Refuses the record before a grid exists if a part up to the devices cannot be read, the kind is
// unknown or the height cannot be split. Problems found later, in the zeros setting or the case
// list, only turn the result false: the grid is still offered to the parent, so false does not
// mean that nothing was added.
bool CGraphicFactory::_CreateDataListObject(CGraphic* parent, std::span<const uint8_t> body)
{
    if (!parent)
        return false;
    ByteReader in(body);
    const uint16_t id = in.ReadU16();
    const uint16_t depth = in.ReadU16();
    const uint8_t flagsA = in.ReadU8();
    const uint8_t kind = in.ReadU8();
    const uint8_t flagsB = in.ReadU8();
    // The optional head fields follow in this order, extension word and then trigger kind. An
    // absent one takes no bytes and gets its default, so flagsB 0x40 means one more byte and 0xC0
    // means three.
    const uint16_t extension = (flagsB & kListExtension) ? in.ReadU16() : 0;
    const uint8_t triggerKind = (flagsB & kListTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return false;
    CActionTrigger* rawTrigger = nullptr;
    const int triggerLength = _MakeTrigger(&rawTrigger, triggerKind, body.subspan(in.Pos()));
    // Owned before the length is looked at, so a trigger made by a failing parse is freed on
    // return.
    std::unique_ptr<CActionTrigger> trigger(rawTrigger);
    if (triggerLength < 0 || !in.Skip(size_t(triggerLength)))
        return false;
    GridTableBlock table;
    if (!ReadGridTable(in, table))
        return false;
    GridLooks looks;
    if (!ReadLooks(*this, in, body, flagsA & kListInnerPen, flagsA & kListOuterPen, flagsA & kListPlate, looks))
        return false;
    const auto columns = uint16_t(table.columnWidths.size());
    const uint32_t rows = table.rows;
    const bool header = (flagsA & kListHeader) != 0;
    std::unique_ptr<CTextDirectElem> titleElement;
    COLORREF headerBackground = 0;
    std::vector<QString> titles;
    // Without a header the record holds none of these parts. titles then stays empty, which also
    // makes the title cell loop further down do nothing.
    if (header) {
        titleElement = ReadTextElement(*this, in, body);
        if (!titleElement)
            return false;
        headerBackground = in.ReadU32();
        titleElement->SetAlignment(in.ReadU8());
        for (uint16_t c = 0; c < columns && in.Ok(); ++c)
            titles.push_back(ReadTitle(in));
    }
    // The calculation row's look and entries: read past, it shows nothing.
    const uint8_t calculations = in.ReadU8();
    // The entries have to be consumed although nothing uses them, because the value text follows
    // straight after. Behind the text element come 4 bytes and then 7 per entry: 2 calculations
    // skip 4 + 14 = 18 bytes.
    if (calculations != 0) {
        if (!ReadTextElement(*this, in, body))
            return false;
        in.Skip(4);
        if (!in.NeedItems(calculations, 7) || !in.Skip(size_t(calculations) * 7))
            return false;
    }
    std::unique_ptr<CTextDirectElem> valueElement = ReadTextElement(*this, in, body);
    if (!valueElement)
        return false;
    const COLORREF valueBackground = in.ReadU32();
    const GridNumberFormat number = ReadGridNumberFormat(in);
    valueElement->SetAlignment(in.ReadU8());
    const uint8_t deviceCount = in.ReadU8();
    const bool block = (flagsA & kListBlock) != 0;
    // Block mode has its one start device whatever the count says.
    const uint32_t deviceRecords = block ? 1 : deviceCount;
    // Kinds 0x2x hold 4-byte values, the 0x1x kinds 2-byte ones. The size goes into the decoding
    // of each device and, in block mode, into the start device itself.
    const uint16_t valueSize = (kind & 0xF0) == 0x20 ? 4 : 2;
    std::vector<std::unique_ptr<CDeviceInfo>> devices;
    for (uint32_t i = 0; i < deviceRecords; ++i) {
        auto device = std::make_unique<CDeviceInfo>();
        const uint32_t length = in.Ok() ? DecodeDeviceCode(body.data() + in.Pos(), body.size() - in.Pos(), *device,
                                                           valueSize)
                                        : 0;
        // A length of 0 marks a device code that did not decode. It must not pass, or the next
        // device would be read from the same bytes.
        if (length == 0 || !in.Skip(length))
            return false;
        devices.push_back(std::move(device));
    }
    std::unique_ptr<CDeviceInfo> extraDevice;
    if (flagsA & kListExtraDevice) {
        extraDevice = std::make_unique<CDeviceInfo>();
        const uint32_t length = in.Ok() ? DecodeDeviceCode(body.data() + in.Pos(), body.size() - in.Pos(),
                                                           *extraDevice, valueSize)
                                        : 0;
        if (length == 0 || !in.Skip(length))
            return false;
    }
    // From here on MakeNumberCell and MakeListRecord cannot return null for this kind.
    if (!IsListKind(kind))
        return false;
    // The calculation row shows nothing but still takes a line of the height. With 5 rows, a
    // header and calculations the height is split over 7 lines, the last of which gets no cells.
    const uint32_t lines = rows + (header ? 1 : 0) + (calculations ? 1 : 0);
    auto heights = SplitGridRows(table.height, lines);
    if (!heights)
        return false;
    QPainter* dc = parent->GetDrawDC();
    auto grid = std::make_unique<CDataGridDataList>(dc, depth, false, false, columns, uint16_t(rows));
    grid->SetObjectID(id);
    grid->SetTrigger(trigger.release());
    if (flagsB & kListFrame)
        grid->SetFrameArea(table.frame.x(), table.frame.y(), uint16_t(table.frame.width()),
                           uint16_t(table.frame.height()), QBrush(ColorFromRef(table.frameColor)));
    grid->SetSelectedCompClr(kGridListSelectedBackground, kGridListSelectedText);
    grid->SetUseHeaderBG((extension & 0x01) == 0);
    ApplyLooks(*grid, looks);
    const uint16_t width = table.ColumnsWidth();
    // The first line belongs to the header only when there is one; otherwise it is data row 0 and
    // must not be taken off the data area.
    const uint16_t headerHeight = header ? heights->front() : 0;
    grid->SetGrid(*heights, table.columnWidths, table.x, table.y, width, table.height);

    std::vector<CCellObj*> titleCells;
    int x = table.x;
    for (uint16_t c = 0; c < titles.size(); ++c) {
        auto* cell = new CCellTextObj(dc, depth);
        cell->SetTextElem(CopyOf(titleElement.get()));
        cell->SetEmptyComponent(false);
        cell->SetText(titles[c]);
        Colour(cell, headerBackground, titleElement->GetFontColor());
        cell->SetOwnerGrid(grid.get());
        cell->SetRect(x, table.y, table.columnWidths[c], headerHeight);
        x += table.columnWidths[c];
        titleCells.push_back(cell);
    }
    if (header) {
        grid->SetHeader(titleCells);
        grid->SetHeaderLogFont(titleElement->GetLogFont(), 0);
        grid->SetHeaderArea(table.x, table.y, width, headerHeight, headerBackground);
    }
    const int dataTop = table.y + headerHeight;
    grid->SetDataAreaLogFont(valueElement->GetLogFont(), valueElement->GetFontColor());
    grid->SetDataArea(table.x, dataTop, width, uint16_t(table.height - headerHeight), valueBackground);

    // 0 turns zero filling on and 0xFF leaves it off. With another value the cells are still made,
    // but the provider gets no records and the result is false.
    bool result = number.zeros == 0 || number.zeros == 0xFF;
    const auto format = MakeFormat(kind, number, number.zeros == 0);
    const uint32_t count = uint32_t(columns) * rows;
    const bool byColumn = (flagsA & kListByColumn) != 0;
    // The top of each data row.
    std::vector<int> tops(rows, dataTop);
    // The first height is the header's when there is one, hence the offset. With y 10 and heights
    // 20, 30, 30 under a header, dataTop is 30 and tops becomes 30, 60.
    for (uint32_t r = 1; r < rows; ++r)
        tops[r] = tops[r - 1] + (*heights)[(header ? 1 : 0) + r - 1];
    std::vector<int> lefts(columns, table.x);
    for (uint16_t c = 1; c < columns; ++c)
        lefts[c] = lefts[c - 1] + table.columnWidths[c - 1];
    // k is the cell's place in the data: it becomes the cell's data kind here and the index of its
    // record below. The loop does not run when columns or rows is 0, so the divisions are never by
    // zero.
    for (uint32_t k = 0; k < count; ++k) {
        CAbstractCellNumObj* cell = MakeNumberCell(kind, dc, depth);
        if (format)
            cell->SetNumericProperty(format->Clone());
        cell->SetTextElem(CopyOf(valueElement.get()));
        cell->SetDataKind(k);
        Colour(cell, valueBackground, valueElement->GetFontColor());
        cell->SetOwnerGrid(grid.get());
        // With 3 columns and 2 rows, k = 3 lands in row 1, column 0 when filled by row, and in row
        // 1, column 1 when filled by column.
        const uint32_t r = byColumn ? k % rows : k / columns;
        const uint32_t c = byColumn ? k / rows : k % columns;
        cell->SetRect(lefts[c], tops[r], table.columnWidths[c], (*heights)[(header ? 1 : 0) + r]);
        grid->AddComponent(cell);
    }

    auto provider = std::make_unique<CDataListProvider>(block ? CDataListProvider::kBlockMode : 0, count);
    if (block) {
        // One device was read for block mode, so front() exists. Its size has to be set before the
        // release, while it can still be reached here.
        devices.front()->m_Device.m_nSize = valueSize;
        provider->SetDevice(0, devices.front().release());
    } else {
        for (uint32_t i = 0; i < devices.size(); ++i)
            provider->SetDevice(uint16_t(i), devices[i].release());
    }
    if (extraDevice)
        provider->SetExtraDevice(extraDevice.release());
    if (result) {
        for (uint32_t k = 0; k < count; ++k)
            provider->SetRecord(k, MakeListRecord(kind));
    }
    grid->SetDataProvider(provider.release());
    // On the heap because the vector is handed to the grid when it holds cases. The case list is
    // the last part read, which is why it can wait until the grid is built.
    auto* cases = new std::vector<CAbstractCase*>;
    if (!ReadCases(*this, in, body, parent, *cases))
        result = false;
    if (cases->empty())
        delete cases;
    else
        grid->SetColumnConstraints(0, cases);
    // Ownership moves only if the parent accepts the grid; otherwise the unique_ptr deletes it on
    // return.
    if (parent->Add(grid.get()))
        grid.release();
    return result;
}

// Reads the record down to the last column definition before it creates the grid, then makes the
// cells column by column and places them row by row. False after that point means that a value
// column could not be built; the viewer is added all the same.
bool CGraphicFactory::_CreateLoggingViewerObject(CGraphic* parent, std::span<const uint8_t> body)
{
    if (!parent)
        return false;
    ByteReader in(body);
    in.Skip(2);  // object id, not used
    const uint16_t depth = in.ReadU16();
    const uint8_t flagsA = in.ReadU8();
    const uint8_t mask = in.ReadU8();
    const uint8_t flagsB = in.ReadU8();
    in.Skip(1);
    const uint8_t kind = in.ReadU8();
    // A record without a data group has one more byte here; a record with one has its number
    // later, behind the looks. Both places test the same bit and have to stay in step.
    if (flagsB & kLogNoGroup)
        in.Skip(1);
    GridTableBlock table;
    if (!ReadGridTable(in, table))
        return false;
    GridLooks looks;
    if (!ReadLooks(*this, in, body, flagsA & kLogInnerPen, flagsA & kLogOuterPen, flagsA & kLogPlate, looks))
        return false;
    const bool hasGroup = !(flagsB & kLogNoGroup);
    const uint16_t group = hasGroup ? in.ReadU16() : 0;
    const GridNumberFormat number = ReadGridNumberFormat(in);
    const uint8_t alignment = in.ReadU8();
    const uint8_t dateFormat = in.ReadU8();
    const uint8_t timeFormat = in.ReadU8();
    const bool header = (flagsA & kLogHeader) != 0;
    // mask says which texts and backgrounds are given once for all columns. What it leaves out is
    // read per column below, so the same mask has to steer both.
    GridTextBlocks shared;
    if (!in.Ok() || !ReadGridTextBlocks(*this, in, body, mask, header, false, shared))
        return false;
    for (CTextDirectElem* element : {shared.headerText.get(), shared.dataText.get()}) {
        if (element) {
            element->SetAlignment(alignment);
            element->SetbUseBkColor(false);
        }
    }
    const auto columns = uint16_t(table.columnWidths.size());
    const uint32_t rows = table.rows;
    auto heights = SplitGridRows(table.height, rows + (header ? 1 : 0));
    if (!heights)
        return false;

    // A null element means that the column uses the shared one, if there is any. The backgrounds
    // are already resolved while reading.
    struct Column {
        uint8_t kind = 0;
        bool summary = false;
        QString title;
        std::unique_ptr<CTextDirectElem> titleElement, dataElement;
        COLORREF titleBackground = 0, dataBackground = 0;
    };
    std::vector<Column> defs(columns);
    for (Column& col : defs) {
        col.kind = in.ReadU8();
        col.summary = (in.ReadU8() & 0x01) != 0;
        if (header) {
            col.title = ReadTitle(in);
            if (!(mask & GRIDTEXT_HEADER_TEXT)) {
                col.titleElement = ReadTextElement(*this, in, body);
                if (!col.titleElement)
                    return false;
                col.titleElement->SetAlignment(alignment);
            }
            col.titleBackground = (mask & GRIDTEXT_HEADER_BACKGROUND) ? shared.headerBackground.value_or(0)
                                                                     : in.ReadU32();
        }
        // A column of an unlisted kind has no data text in the record, only its background.
        // Reading a text for it would shift the columns after it.
        const bool shown = col.kind == kColNumber || col.kind == kColText || col.kind == kColDate ||
                           col.kind == kColValue || col.kind == kColText2;
        if (shown && !(mask & GRIDTEXT_DATA_TEXT)) {
            col.dataElement = ReadTextElement(*this, in, body);
            if (!col.dataElement)
                return false;
            col.dataElement->SetAlignment(alignment);
        }
        col.dataBackground = (mask & GRIDTEXT_DATA_BACKGROUND) ? shared.dataBackground.value_or(0) : in.ReadU32();
        if (!in.Ok())
            return false;
    }

    QPainter* dc = parent->GetDrawDC();
    auto grid = std::make_unique<CDataGridLoggingViewer>(dc, depth, false, true, columns, uint16_t(rows));
    // The record has no trigger: the viewer is always shown.
    grid->SetTrigger(new CDefaultTrigger);
    if (flagsA & kLogFrame)
        grid->SetFrameArea(table.frame.x(), table.frame.y(), uint16_t(table.frame.width()),
                           uint16_t(table.frame.height()), QBrush(ColorFromRef(table.frameColor)));
    grid->SetSelectedCompClr(kGridSelectedBackground, kGridSelectedText);
    const uint16_t width = table.ColumnsWidth();
    grid->SetGrid(*heights, table.columnWidths, table.x, table.y, width, table.height);
    ApplyLooks(*grid, looks);
    if (hasGroup)
        grid->SetDefaultDataGroup(group);

    // Zeros are filled in only when zeros is 0 and the low four bits of the alignment are not 1:
    // alignment 0x21 turns filling off, 0x22 leaves it on.
    const bool zeroFill = number.zeros == 0 && (alignment & 0x0F) != kRightAligned;
    const auto format = MakeFormat(kind, number, zeroFill);
    // The two format codes are merged into one value, so the second argument tells which of them
    // were given: 0x10 for the date, 0x01 for the time, 0x11 for both.
    CDateProperty date(uint16_t(dateFormat | timeFormat), uint16_t((dateFormat ? 0x10 : 0) | (timeFormat ? 0x01 : 0)));

    const uint16_t headerHeight = header ? heights->front() : 0;
    if (header && shared.headerText) {
        grid->SetHeaderLogFont(shared.headerText->GetLogFont(), shared.headerText->GetFontColor());
        grid->SetHeaderArea(table.x, table.y, width, headerHeight, shared.headerBackground.value_or(0));
    }
    if (shared.dataText)
        grid->SetDataAreaLogFont(shared.dataText->GetLogFont(), shared.dataText->GetFontColor());
    const int dataTop = table.y + headerHeight;
    grid->SetDataArea(table.x, dataTop, width, uint16_t(table.height - headerHeight),
                      shared.dataBackground.value_or(0));

    bool result = true;
    std::vector<CRowDiarist*> rowList;
    for (uint32_t r = 0; r < rows; ++r)
        rowList.push_back(new CRowDiarist);
    // Each row's cells with their column, for the placement.
    std::vector<std::vector<std::pair<CCellObj*, uint16_t>>> placed(rows);
    std::vector<CCellObj*> titleCells;
    std::vector<uint16_t> summaryWidths;
    for (uint16_t c = 0; c < columns; ++c) {
        Column& col = defs[c];
        if (header) {
            // The column's own element wins over the shared one. If neither exists, CopyOf passes
            // on null and the text colour is 0.
            const CTextElement* element = col.titleElement ? col.titleElement.get() : shared.headerText.get();
            auto* cell = new CCellTextObj(dc, depth);
            cell->SetEmptyComponent(false);
            cell->SetText(col.title);
            cell->SetTextElem(CopyOf(element));
            Colour(cell, col.titleBackground, element ? element->GetFontColor() : 0);
            cell->SetOwnerGrid(grid.get());
            titleCells.push_back(cell);
            if (col.summary)
                summaryWidths.push_back(table.columnWidths[c]);
        }
        const CTextElement* element = col.dataElement ? col.dataElement.get() : shared.dataText.get();
        const COLORREF text = element ? element->GetFontColor() : 0;
        // This has to be a reference: the address of row minus the start of rowList gives the row
        // index for placed further down, which a copy of the pointer would break.
        for (CRowDiarist*& row : rowList) {
            CCellObj* cell = nullptr;
            switch (col.kind) {
            case kColNumber: cell = new CCellLogNumObj(dc, depth); break;
            case kColText:
            case kColText2: cell = new CCellTextObj(dc, depth); break;
            case kColDate: {
                auto* dateCell = new CCellDateObj(dc, depth);
                // Each date cell gets its own clone of the property, and the text element goes
                // into that clone.
                CDateProperty* property = date.Clone();
                property->SetTextElem(CopyOf(element));
                dateCell->SetDateProperty(property);
                cell = dateCell;
                break;
            }
            case kColValue: {
                // A float kind gives no value cell here: 0x24 is turned into 0, for which
                // MakeNumberCell returns null. The break then leaves only the switch, and the null
                // test behind it skips the cell.
                CAbstractCellNumObj* numberCell = MakeNumberCell(kind == 0x24 ? 0 : kind, dc, depth);
                if (!numberCell) {
                    result = false;
                    break;
                }
                if (format)
                    numberCell->SetNumericProperty(format->Clone());
                numberCell->SetTextElem(CopyOf(element));
                cell = numberCell;
                break;
            }
            default: break;
            }
            if (!cell)
                continue;
            // The text cells got no element in the switch, so a cell that derives from
            // CCellTextBase receives its own copy here.
            if (auto* textCell = dynamic_cast<CCellTextBase*>(cell))
                textCell->SetTextElem(CopyOf(element));
            cell->SetDataKind(col.kind);
            Colour(cell, col.dataBackground, text);
            cell->SetOwnerGrid(grid.get());
            if (col.summary)
                cell->SetShowInSummaryMode(true);
            row->AddCell(cell);
            placed[size_t(&row - rowList.data())].push_back({cell, c});
        }
    }
    if (!summaryWidths.empty())
        grid->SetColsWidthInSummMode(summaryWidths);
    if (header)
        grid->SetHeader(titleCells);
    for (CRowDiarist* row : rowList) {
        row->SetOwnerGrid(grid.get());
        grid->AddComponent(row);
    }

    // Placement: the titles on the first line, then each row below the last.
    int x = table.x;
    for (size_t c = 0; c < titleCells.size(); ++c) {
        titleCells[c]->SetRect(x, table.y, table.columnWidths[c], headerHeight);
        x += table.columnWidths[c];
    }
    int top = dataTop;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint16_t height = (*heights)[(header ? 1 : 0) + r];
        CRowDiarist* row = rowList[r];
        row->SetRect(table.x, top, width, height);
        // Summary positions close up the gaps of the columns left out. With widths 100, 50, 80 and
        // the first and third column in the summary, the third sits at x + 100 there, against x +
        // 150 in the normal view. The y is dataTop whatever the row.
        int summaryX = table.x;
        for (const auto& [cell, c] : placed[r]) {
            // Summed from the widths for each cell, because columns without cells are missing from
            // placed and a running sum over it would put later cells too far left.
            int cellX = table.x;
            for (uint16_t before = 0; before < c; ++before)
                cellX += table.columnWidths[before];
            cell->SetRect(cellX, top, table.columnWidths[c], height);
            if (cell->IsShownInSummaryMode()) {
                cell->SetSummaryModePos(uint16_t(summaryX), uint16_t(dataTop));
                summaryX += table.columnWidths[c];
            }
        }
        top += height;
    }

    auto provider = std::make_unique<CLoggingProvider>(rows);
    for (uint32_t r = 0; r < rows; ++r)
        provider->SetRecord(r, new CRecordDiarist);
    if (flagsB & kLogSorted)
        provider->SetSortOrder(CLoggingProvider::kDateKey, (flagsB & kLogDescending) ? 1 : 0);
    grid->SetDataProvider(provider.release());
    // The grid is moved away here, so nothing may use it afterwards.
    AddAsViewer(parent, std::move(grid), CScreen::LoggingViewer);
    return result;
}
