/*
 * Turns one data editor record into a grid of number and input cells, and adds it to its parent. A
 * single reader walks the record from front to back: head, trigger, table, pens, plate, cell
 * texts, input records, the data for the grid's kind, an extra device and the colour cases. Parts
 * parsed by factory helpers report their length, and the reader must skip exactly that much before
 * the next part. Failures up to the cell texts abandon the grid; later ones make the result false,
 * but the grid is still added with what it has.
 */
#include "kernit/project/DeviceCodeReader.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ViewerPlacement.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/RcpEditorProvider.h"
#include "vistel/input/InputBufferAdapter.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextDirectElem.h"

#include <memory>
#include <optional>
#include <vector>

namespace {

using platform::ByteReader;

// Flags of the data editor record.
constexpr uint16_t kEditorFrame = 0x0002;
constexpr uint16_t kEditorPlate = 0x0004;
// When clear, the cells run along the rows. This affects both which cells are numbers and where
// each cell is placed.
constexpr uint16_t kEditorByColumn = 0x0010;
constexpr uint16_t kEditorNumbers = 0x0020;
constexpr uint16_t kEditorInnerPen = 0x0040;
constexpr uint16_t kEditorOuterPen = 0x0080;
// The flagged device code is stored after the cells and the kind's own data, not in the head.
constexpr uint16_t kEditorExtraDevice = 0x0200;
constexpr uint16_t kEditorTriggerKind = 0x0400;
// Subtypes of the embedded input records.
constexpr uint8_t kEmbeddedNumInput = 3;
constexpr uint8_t kEmbeddedCharInput = 4;

// Returns false so that it serves both an early return and an assignment to a running result.
bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: data editor record: %1").arg(why));
    return false;
}

// An element, alignment and background of the number or value cells.
struct CellLook {
    std::unique_ptr<CTextDirectElem> element;
    COLORREF background = 0;
};

// Reads the text properties, then one alignment byte and a four-byte background. On false the look
// may be half filled and should not be used.
bool ReadCellLook(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, CellLook& look)
{
    look.element = std::make_unique<CTextDirectElem>();
    CTextDirectElem* raw = look.element.get();
    // The reader's state is tested first because subspan needs a position inside the body; a
    // reader that has already failed counts as length -1. The element is used afterwards through
    // look.element, so the parser is expected to fill the one it is handed.
    const int length = in.Ok() ? factory._MakeTextPropDirect(&raw, body.subspan(in.Pos()), true) : -1;
    if (length < 0)
        return false;
    in.Skip(size_t(length));
    // The background comes from the look's own field, which Paint gives to the cell.
    look.element->SetbUseBkColor(false);
    look.element->SetAlignment(in.ReadU8());
    look.background = in.ReadU32();
    return in.Ok();
}

// Works for number cells and input cells alike. Each colour is set twice, as the default and as
// the one in use, so both start out equal.
template <typename Cell>
void Paint(Cell& cell, const CellLook& look)
{
    const COLORREF text = look.element->GetFontColor();
    cell.SetDefaultBkColor(look.background);
    cell.SetBkClr(look.background);
    cell.SetDefaultFontColor(text);
    cell.SetFontClr(text);
}

}  // namespace

// A false result does not mean that nothing was added: once the cell texts are read, the grid goes
// to the parent whatever follows. The id, screenValue, embeddedValue and touchFlag are passed on
// to the embedded input builders, together with the cell index.
bool CGraphicFactory::_CreateDataEditorObject(CGraphic* parent, std::span<const uint8_t> body,
                                              uintptr_t screenValue, uint16_t embeddedValue, bool& touchFlag)
{
    ByteReader in(body);
    const uint16_t id = in.ReadU16();
    const uint16_t depth = in.ReadU16();
    const uint8_t kind = in.ReadU8();
    const uint16_t flags = in.ReadU16();
    const uint8_t triggerKind = (flags & kEditorTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok() || !parent)
        return Refuse(QStringLiteral("its head runs past the end of the record"));
    CActionTrigger* rawTrigger = nullptr;
    const int triggerLength = _MakeTrigger(&rawTrigger, triggerKind, body.subspan(in.Pos()));
    std::unique_ptr<CActionTrigger> trigger(rawTrigger);
    if (triggerLength < 0 || !trigger)
        return Refuse(QStringLiteral("its trigger does not parse"));
    in.Skip(size_t(triggerLength));
    GridTableBlock table;
    if (!ReadGridTable(in, table))
        return Refuse(QStringLiteral("its table block runs past the end of the record"));
    // The pens have no marker of their own in the record; the flags alone tell whether they are
    // there, inner before outer.
    std::optional<GridPenBlock> innerPen, outerPen;
    if (flags & kEditorInnerPen)
        innerPen = ReadGridPen(in);
    if (flags & kEditorOuterPen)
        outerPen = ReadGridPen(in);
    const uint16_t columns = uint16_t(table.columnWidths.size());
    const uint16_t rows = table.rows;
    // Yields nothing for a table that cannot be split into rows, which is refused below. The
    // heights are therefore valid wherever they are dereferenced later.
    const auto heights = SplitGridRows(table.height, rows);
    if (!in.Ok() || !heights)
        return Refuse(!in.Ok() ? QStringLiteral("its pens run past the end of the record")
                               : QStringLiteral("its table has no rows"));

    const bool rowWise = !(flags & kEditorByColumn);
    auto editor = std::make_unique<CDataGridDataEditor>(parent->GetDrawDC(), depth, false, false, columns, rows,
                                                        rowWise, kind);
    CDataGridDataEditor& grid = *editor;
    grid.SetOwnerWnd(m_gridWindow);
    grid.SetObjectID(id);
    grid.SetTrigger(trigger.release());
    if (flags & kEditorFrame) {
        const QRect& frame = table.frame;
        grid.SetFrameArea(frame.x(), frame.y(), uint16_t(frame.width()), uint16_t(frame.height()),
                          QBrush(ColorFromRef(table.frameColor)));
    }
    grid.SetSelectedCompClr(kGridListSelectedBackground, kGridListSelectedText);
    if (innerPen)
        grid.SetBorderPen(PenFromLogPen(LOGPEN{innerPen->style, innerPen->width, innerPen->color}), innerPen->width);
    if (outerPen)
        grid.SetOuterBorderPen(PenFromLogPen(LOGPEN{outerPen->style, outerPen->width, outerPen->color}));
    if (flags & kEditorPlate) {
        CWMFPlate* plate = nullptr;
        // The plate lies between the pens and the cell texts, so its length must be skipped before
        // the texts are read.
        const int length = _MakeWmfPlate(&plate, body.subspan(in.Pos()), true);
        if (length < 0)
            return Refuse(QStringLiteral("its image plate does not parse"));
        grid.SetWMFPlate(plate);
        in.Skip(size_t(length));
    }
    // Both looks are in the record even when kEditorNumbers is clear, so the number look has to be
    // read to reach the value look.
    CellLook number, value;
    if (!ReadCellLook(*this, in, body, number) || !ReadCellLook(*this, in, body, value))
        return Refuse(QStringLiteral("its number or value text runs past the end of the record"));
    grid.SetGrid(*heights, table.columnWidths, table.x, table.y, table.ColumnsWidth(), table.height);

    bool result = true;
    // The cast keeps the product unsigned: 65535 x 65535 is 4294836225, which fits uint32_t but
    // would overflow int.
    const uint32_t cellCount = uint32_t(columns) * rows;
    std::vector<CCellObj*> placed;
    for (uint32_t k = 0; k < cellCount; ++k) {
        // Numbers take the first cell of each line. With 3 columns and 4 rows that is k = 0, 3, 6,
        // 9 row by row, the first column, or k = 0, 4, 8 column by column, the first row. Zero
        // columns give no cells, so the modulo is not reached.
        const bool numberCell =
            (flags & kEditorNumbers) && (rowWise ? k % columns == 0 : k % rows == 0);
        if (numberCell) {
            // Number cells take no bytes from the record. Each gets a clone of the text element,
            // as the look is needed again for the next one.
            auto* cell = new CCellRowNumObj(parent->GetDrawDC(), depth);
            cell->SetDataKind(k);
            cell->SetTextElem(number.element->Clone().release());
            cell->SetEmptyComponent(false);
            Paint(*cell, number);
            grid.AddNumberCell(cell);
            placed.push_back(cell);
            continue;
        }
        const uint8_t category = in.ReadU8();
        const uint8_t subtype = in.ReadU8();
        const uint16_t length = in.ReadU16();
        // Takes the whole input record at once, so the reader stands at the next header even if
        // this input is rejected or fails to build.
        const std::span<const uint8_t> embedded = in.Take(length);
        (void)category;
        // The four-byte minimum covers the subspan(4) calls below.
        if (!in.Ok() || embedded.size() < 4) {
            result = Refuse(QStringLiteral("input record %1 runs past the end of the record").arg(k));
            break;
        }
        CGraphic* input = nullptr;
        CInputBufferAdapter* adapter = nullptr;
        bool built = false;
        if (subtype == kEmbeddedCharInput) {
            built = _CreateIOCharObject(parent, embedded.subspan(4), id, uint16_t(k), screenValue, embeddedValue,
                                        touchFlag, &input, &adapter);
        } else if (subtype == kEmbeddedNumInput && kind != CDataGridDataEditor::kRecipeEditor) {
            // A recipe item is text: a numeric input would take the item's
            // buffer for a device.
            built = _CreateIONumObject(parent, embedded.subspan(4), id, uint16_t(k), screenValue, embeddedValue,
                                       touchFlag, &input, &adapter);
        } else {
            // A cell without an input is logged and passed over; the result stays true and the
            // loop goes on.
            platform::DebugLog(QStringLiteral("Screen data: data editor %1: cell %2 gets no input (subtype %3 in an "
                                              "editor of kind %4)")
                                   .arg(id)
                                   .arg(k)
                                   .arg(subtype)
                                   .arg(kind));
        }
        if (!built || !input)
            continue;
        input->ReplaceBaseDevice(nullptr, true);
        // A device editor's rows hand their cells devices, not text fields.
        if (auto* text = dynamic_cast<CCharOutObjForGrid*>(input))
            text->SetCellsHoldDevices(kind == CDataGridDataEditor::kDeviceEditor);
        if (adapter)
            adapter->SetOwnerObject(input);
        auto* cell = new CCellDelegateDCObj(parent->GetDrawDC(), depth, input);
        cell->SetDataKind(k);
        Paint(*cell, value);
        // The grid lives on the heap, so this pointer stays valid when the unique_ptr gives up
        // ownership at the end.
        cell->SetOwnerGrid(&grid);
        grid.AddValueCell(cell);
        placed.push_back(cell);
    }

    // The cells fill the lines in the order they were made.
    std::vector<int> columnX(columns, table.x);
    for (uint16_t c = 1; c < columns; ++c)
        columnX[c] = columnX[c - 1] + table.columnWidths[c - 1];
    std::vector<int> rowY(rows, table.y);
    for (uint16_t r = 1; r < rows; ++r)
        rowY[r] = rowY[r - 1] + (*heights)[r - 1];
    for (size_t i = 0; i < placed.size(); ++i) {
        // For 3 columns and 2 rows, i = 4 is column 1, row 1 when filled row by row, and column 2,
        // row 0 when filled column by column.
        const size_t c = rowWise ? i % columns : i / rows;
        const size_t r = rowWise ? i / columns : i % rows;
        placed[i]->SetRect(columnX[c], rowY[r], table.columnWidths[c], (*heights)[r]);
    }
    grid.SetDataAreaLogFont(value.element->GetLogFont(), value.element->GetFontColor());
    grid.SetDataArea(table.x, table.y, table.ColumnsWidth(), table.height, value.background);

    // Counted after the loop, so the provider gets one record per value cell really made; number
    // cells and cells without an input are not included.
    const uint32_t values = uint32_t(grid.GetValueCells().size());
    // Stays empty for a kind without a provider or after a failure so far; the grid is then added
    // as a plain child instead of a viewer.
    std::optional<CScreen::Viewer> shownAs;
    if (result && kind == CDataGridDataEditor::kRecipeEditor) {
        auto* provider = new CRcpEditorProvider(values);
        for (uint32_t i = 0; i < values; ++i)
            provider->SetRecord(i, new CRecordEditorObj);
        grid.SetDataProvider(provider);
        shownAs = CScreen::RecipeDataEditor;
    } else if (result && kind == CDataGridDataEditor::kDeviceEditor) {
        const uint8_t dataKind = in.ReadU8();
        const uint16_t count = in.ReadU16();
        // Only the high half of the byte counts: 0x12 gives size 2, 0x21 gives 4.
        const int size = (dataKind & 0xF0) == 0x10 ? 2 : 4;
        // The count is checked against the remaining bytes before a provider of that size is made.
        if (!in.Ok() || !in.NeedItems(count, 8)) {
            result = Refuse(QStringLiteral("its device list runs past the end of the record"));
        } else {
            auto* provider = new CDevEditorProvider(values, count);
            for (uint32_t i = 0; i < values; ++i)
                provider->SetRecord(i, new CRecordEditorObj);
            for (uint16_t i = 0; i < count; ++i)
                provider->SetDevice(TakeDeviceCode(in, size, true).release(), i);
            grid.SetDataProvider(provider);
            shownAs = CScreen::DevDataEditor;
        }
    } else if (result) {
        platform::DebugLog(QStringLiteral("Screen data: data editor %1 of kind %2 has no rows to show")
                               .arg(id)
                               .arg(kind));
    }
    if (result && (flags & kEditorExtraDevice)) {
        std::unique_ptr<CDeviceInfo> extra = TakeDeviceCode(in, 2, true);
        if (extra)
            grid.SetExtraDevice(extra.release());
        else
            result = Refuse(QStringLiteral("its extra device runs past the end of the record"));
    }
    // The cases directly follow the previous part, so they are read only if everything before them
    // parsed; otherwise the reader's position would mean nothing.
    if (result) {
        const uint8_t caseCount = in.ReadU8();
        auto cases = std::make_unique<std::vector<CAbstractCase*>>();
        // The loop also stops once the reader fails, so a large count in a short record does not
        // keep it running.
        for (uint8_t i = 0; i < caseCount && in.Ok(); ++i) {
            in.Skip(1);
            CRange* raw = nullptr;
            const int length = in.Ok() ? _MakeRange(&raw, body.subspan(in.Pos()), parent) : -1;
            // A condition that fails part-way still comes back made: it is ours either way.
            std::unique_ptr<CRange> range(raw);
            if (length < 0) {
                result = Refuse(QStringLiteral("case %1 does not parse").arg(i));
                break;
            }
            in.Skip(size_t(length));
            auto entry = std::make_unique<CNumericCase>();
            entry->SetRange(range.release());
            // The background comes first in the record, then the text colour.
            const COLORREF background = in.ReadU32();
            const COLORREF text = in.ReadU32();
            entry->SetColors(background, text);
            cases->push_back(entry.release());
        }
        if (!in.Ok())
            result = Refuse(QStringLiteral("its case list runs past the end of the record"));
        // Cases completed before a failure are still handed over, along with the vector that holds
        // them. An empty list is freed here and the grid gets no constraints.
        if (!cases->empty()) {
            grid.SetColumnConstraints(0, cases.release());
        } else {
            cases.reset();
        }
    }
    // A later failure in the extra device or the cases does not clear shownAs, so such a grid is
    // still added as a viewer. In the plain branch the parent takes ownership only if Add returns
    // true.
    if (shownAs)
        AddAsViewer(parent, std::move(editor), *shownAs);
    else if (parent->Add(editor.get()))
        editor.release();
    return result;
}
