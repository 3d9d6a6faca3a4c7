/*
 * Turns short calls from the screens into the lamp, switch, number and grid records of the sample.
 * Most Add functions follow one path: take the next id from the caller's ObjectList, fill a record
 * through a shared builder such as TableLamp or Switch, and append it to the same list at once, so
 * ids, depths and list order agree. PlainLamp, NumberDisplay, FramedTable and DataEditor instead
 * return a record which the caller completes and adds. The ObjectList is the only state that lasts
 * between calls.
 */
#include "tools/sampleproject/SampleObjects.h"

#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/SwitchRecordWriter.h"
#include "tools/sampleproject/SampleScreens.h"

namespace sampleproject {

namespace {

using testsupport::LampLookRecord;

constexpr uint8_t kBitSwitch = 1;
constexpr uint8_t kWordSwitch = 2;
constexpr uint8_t kScreenSwitch = 3;
constexpr uint8_t kLanguageSwitch = 6;
constexpr uint8_t kKeySwitch = 8;
constexpr uint8_t kSetWord = 17;
constexpr uint8_t kAdd = 18;
constexpr uint8_t kSetBit = 1;
// A press that acts at once and whose bit returns to 0 after the switch's time.
constexpr uint8_t kReturnsByItself = 3;
constexpr uint8_t kConstantOperand = 1;
constexpr uint8_t kFormatUnsigned = 2;
// Right-aligned, centred vertically.
constexpr uint8_t kRightAligned = 0x21;
constexpr uint16_t kShowZero = 0x0001;
constexpr uint8_t kLampShowsTarget = 2;

// Two rows of switches along the bottom, six to a row, below every
// screen's content (the values screen's last row ends at y 532) and clear
// of the last 20 pixels, which a window's scroll bar may cover.
constexpr int16_t kNavigationY = 536;
constexpr uint16_t kNavigationHeight = 19;
constexpr int16_t kNavigationGap = 4;
constexpr int16_t kNavigationRowGap = 3;
constexpr int16_t kNavigationTextHeight = 13;
constexpr int kNavigationColumns = 6;

}  // namespace

CDeviceInfo HwWord(uint32_t word, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, word), size,
                                   true);
}

// Bits are addressed in one run through the area, 16 to a word: bit 0 of word 200 is 3200 and bit
// 1 of word 370 is 5921. A bit number above 15 would land in a later word.
CDeviceInfo HwBit(uint32_t word, uint32_t bit)
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_BIT, MakeInternalAddress(DEV_AREA_HW, word * 16 + bit),
                                   1, true);
}

testsupport::TextProps Text(uint32_t backColour, uint32_t textColour)
{
    testsupport::TextProps props;
    props.height = kTextHeight;
    props.backColor = backColour;
    props.textColor = textColour;
    props.faceName = QStringLiteral("Arial");
    return props;
}

// Sets the text and leaves textId alone, so it fits only a lamp whose flags are kOwnTexts;
// TableLook is its counterpart for kTableTexts.
LampLookRecord Look(const QString& text, uint32_t colour)
{
    LampLookRecord look;
    look.text = text;
    look.textProps = Text(colour);
    return look;
}

LampLookRecord TableLook(uint16_t textId, uint32_t colour)
{
    LampLookRecord look;
    look.textId = textId;
    look.textProps = Text(colour);
    return look;
}

// Takes an id from the list but adds nothing to it: the caller must set flags and looks and then
// add the lamp itself. If another record is added in between, the list order no longer follows the
// ids.
testsupport::LampRecord PlainLamp(ObjectList& list, uint8_t subtype, const CDeviceInfo& device, const QRect& rect)
{
    testsupport::LampRecord lamp;
    lamp.subtype = subtype;
    lamp.id = list.NextId();
    lamp.depth = lamp.id;
    lamp.dataType = kUnsigned16;
    PlaceAt(lamp, rect);
    lamp.device = device;
    return lamp;
}

namespace {

// A lamp of the subtype given whose looks name library texts.
testsupport::LampRecord TableLamp(ObjectList& list, uint8_t subtype, const CDeviceInfo& device, const QRect& rect)
{
    testsupport::LampRecord lamp = PlainLamp(list, subtype, device, rect);
    lamp.flags = kTableTexts;
    return lamp;
}

}  // namespace

namespace {
// Rows 0 to 4 start at y 24, 68, 112, 156 and 200, the last ending at 240, short of the free band
// at 248. Row 5 restarts at 320, just below the band. Row 9 starts at 496 and ends at 536, where
// the navigation switches begin, so a row 10 would run into them.
int RowY(int row)
{
    return row < kRowsAboveTheMiddle ? kFirstRowY + row * kRowPitch
                                     : kMiddleBottom + (row - kRowsAboveTheMiddle) * kRowPitch;
}
}  // namespace

QRect LabelRect(int row) { return QRect(kLabelX, RowY(row), kLabelWidth, kRowHeight); }

QRect ValueRect(int row) { return QRect(kValueX, RowY(row), kValueWidth, kRowHeight); }

void AddLabel(ObjectList& list, const CDeviceInfo& device, uint16_t textId, const QRect& rect, uint32_t colour)
{
    testsupport::LampRecord lamp = TableLamp(list, kWordLamp, device, rect);
    // Only the fallback look is filled in, which is what keeps the label the same for every value
    // of the device.
    lamp.body.fallback = TableLook(textId, colour);
    list.Add(testsupport::LampObject(lamp));
}

void AddBitLamp(ObjectList& list, const CDeviceInfo& bit, const QRect& rect, uint16_t onText, uint16_t offText,
                uint32_t onColour, uint8_t alignment)
{
    testsupport::LampRecord lamp = TableLamp(list, kBitLamp, bit, rect);
    lamp.alignment = alignment;
    lamp.body.on = TableLook(onText, onColour);
    lamp.body.off = TableLook(offText, kOffColour);
    list.Add(testsupport::LampObject(lamp));
}

namespace {

// Common builder of all the switches here: `part` holds what the press does, `looks` how the
// switch's lamp is drawn. The lamp is marked as naming library texts, so a caller with texts of
// its own has to change the flags afterwards. No device is given to the lamp; a switch that is to
// show its target says so through the lampSource inside `part`.
testsupport::SwitchRecord Switch(uint8_t subtype, uint16_t id, QByteArray part, uint8_t lampType,
                                 const QRect& rect, testsupport::LampBody looks)
{
    testsupport::SwitchRecord record;
    record.subtype = subtype;
    record.id = id;
    record.depth = id;
    record.part = std::move(part);
    testsupport::SwitchLampPart& lamp = record.lamp;
    lamp.type = lampType;
    lamp.flags = kTableTexts;
    lamp.dataType = kUnsigned16;
    PlaceAt(lamp, rect);
    lamp.body = std::move(looks);
    return record;
}

}  // namespace

void AddBitSwitch(ObjectList& list, uint8_t operation, const CDeviceInfo& target, const QRect& rect,
                  uint16_t onText, uint16_t offText)
{
    testsupport::SwitchCommon common;
    // Without this the lamp would not follow the target, and the two looks below could not tell
    // its state.
    common.lampSource = kLampShowsTarget;
    testsupport::LampBody looks;
    looks.on = TableLook(onText, kOnColour);
    looks.off = TableLook(offText, kSwitchColour);
    list.Add(testsupport::SwitchObject(Switch(kBitSwitch, list.NextId(),
                                              testsupport::BitSwitchPart(operation, common, target),
                                              kBitLamp, rect, std::move(looks))));
}

namespace {

// Shared by AddAddSwitch and AddSetWordSwitch, which differ only in the operation code; the
// operand is a constant stored in the record, be it a step or a value.
void AddWordSwitch(ObjectList& list, uint8_t operation, const CDeviceInfo& target, uint32_t operand,
                   const QRect& rect, uint16_t textId)
{
    testsupport::LampBody looks;
    looks.on = TableLook(textId, kSwitchColour);
    // The switch has no state to show, so both looks are the same and it is drawn alike whichever
    // one the lamp picks.
    looks.off = looks.on;
    list.Add(testsupport::SwitchObject(
        Switch(kWordSwitch, list.NextId(),
               testsupport::WordSwitchPart(operation, {}, kConstantOperand, kUnsigned16, target, std::nullopt,
                                           testsupport::WordConstant(operand)),
               kBitLamp, rect, std::move(looks))));
}

}  // namespace

void AddCommandSwitch(ObjectList& list, uint8_t subtype, const QByteArray& parameters, const QRect& rect,
                      uint16_t textId)
{
    testsupport::LampBody looks;
    looks.on = TableLook(textId, kSwitchColour);
    // As with the word switches, equal looks keep a command switch's appearance constant.
    looks.off = looks.on;
    list.Add(testsupport::SwitchObject(Switch(subtype, list.NextId(), testsupport::SimpleSwitchPart({}, parameters),
                                              kBitLamp, rect, std::move(looks))));
}

void AddAddSwitch(ObjectList& list, const CDeviceInfo& target, uint32_t step, const QRect& rect,
                  uint16_t textId)
{
    AddWordSwitch(list, kAdd, target, step, rect, textId);
}

void AddSetWordSwitch(ObjectList& list, const CDeviceInfo& target, uint32_t value, const QRect& rect,
                      uint16_t textId)
{
    AddWordSwitch(list, kSetWord, target, value, rect, textId);
}

// The switch only ever sets the bit; the activator kind and time bring it back to 0. With
// kPulseTenths, which is 5, the bit stays on for half a second. Both looks carry the same text, so
// the colour alone shows that the pulse is still running.
void AddPulseSwitch(ObjectList& list, const CDeviceInfo& target, uint16_t tenths, const QRect& rect,
                    uint16_t textId)
{
    testsupport::SwitchCommon common;
    common.lampSource = kLampShowsTarget;
    common.activatorKind = kReturnsByItself;
    common.activatorTime = tenths;
    testsupport::LampBody looks;
    looks.on = TableLook(textId, kOnColour);
    looks.off = TableLook(textId, kSwitchColour);
    list.Add(testsupport::SwitchObject(Switch(kBitSwitch, list.NextId(),
                                              testsupport::BitSwitchPart(kSetBit, common, target), kBitLamp,
                                              rect, std::move(looks))));
}

// Leaves the value device unset, so the caller must fill it in before adding the record, as
// AddNumber does.
testsupport::NumDisplayRecord NumberDisplay(uint8_t format, uint8_t dataKind, const QRect& rect)
{
    testsupport::NumDisplayRecord record;
    record.format = format;
    record.dataKind = dataKind;
    record.alignment = kRightAligned;
    // Six digits leave room to spare for an unsigned word, whose largest value, 65535, has five.
    record.totalDigits = 6;
    record.flagsWord = kShowZero;
    PlaceAt(record, rect);
    record.text = Text(kValueColour);
    return record;
}

void AddNumber(ObjectList& list, const CDeviceInfo& value, const QRect& rect)
{
    testsupport::NumDisplayRecord record = NumberDisplay(kFormatUnsigned, kUnsigned16, rect);
    record.value = value;
    // Kept in a variable because the object needs it twice, as id and as depth; a second NextId
    // call would give two different numbers.
    const uint16_t id = list.NextId();
    list.Add(testsupport::NumDisplayObject(id, id, record));
}

namespace {

void AddOwnTextSwitch(ObjectList& list, uint8_t subtype, const QByteArray& parameters, const QRect& rect,
                      const QString& label)
{
    testsupport::LampBody looks;
    looks.on = Look(label, kOnColour);
    looks.off = Look(label, kSwitchColour);
    testsupport::SwitchRecord record = Switch(subtype, list.NextId(), testsupport::SimpleSwitchPart({}, parameters),
                                              kBitLamp, rect, std::move(looks));
    // Switch has marked the looks as library texts, but these carry their own, so the flags must
    // be replaced before the record is added.
    record.lamp.flags = kOwnTexts;
    list.Add(testsupport::SwitchObject(record));
}

}  // namespace

void AddKeySwitch(ObjectList& list, uint16_t code, const QRect& rect, const QString& label)
{
    // The key code is stored as two bytes, low byte first: enter, 768 or 0x0300, becomes 0x00
    // 0x03, and digit code 33 becomes 0x21 0x00.
    QByteArray parameters(2, '\0');
    parameters[0] = char(code & 0xFF);
    parameters[1] = char(code >> 8);
    AddOwnTextSwitch(list, kKeySwitch, parameters, rect, label);
}

void AddLanguageSwitch(ObjectList& list, uint8_t language, const QRect& rect, const QString& label)
{
    AddOwnTextSwitch(list, kLanguageSwitch, QByteArray(1, char(language)), rect, label);
}

void AddScreenSwitch(ObjectList& list, uint8_t kind, uint16_t number, const QRect& rect, uint16_t textId,
                     uint32_t colour, int16_t textHeight)
{
    // A switch without a device of its own: its lamp shows the off look.
    testsupport::LampBody looks;
    looks.on = TableLook(textId, colour);
    // The height has to be set before the copy to the off look, since that is the look the lamp
    // shows.
    looks.on.textProps.height = textHeight;
    looks.off = looks.on;
    list.Add(testsupport::SwitchObject(Switch(kScreenSwitch, list.NextId(),
                                              testsupport::ScreenSwitchPart({}, kind, int16_t(number)),
                                              kBitLamp, rect, std::move(looks))));
}

// Screen numbers start at 1; 0 would give column -1, left of the display. The width is (800 - 4 *
// 7) / 6 = 128, rounded down. Screen 8 gets column 1 and row 1, so x = 4 + 132 = 136 and y = 536 +
// 22 = 558. The second row ends at 577, so a 13th screen would open a third row inside the bottom
// 20 pixels kept clear for a scroll bar.
QRect NavigationRect(uint16_t screen)
{
    const int width = (kScreenWidth - kNavigationGap * (kNavigationColumns + 1)) / kNavigationColumns;
    const int column = (screen - 1) % kNavigationColumns;
    const int row = (screen - 1) / kNavigationColumns;
    return QRect(kNavigationGap + column * (width + kNavigationGap),
                 kNavigationY + row * (kNavigationHeight + kNavigationRowGap), width, kNavigationHeight);
}

// The loop's number serves three times: as the target screen, as the place in the rows and as the
// text id. The names must therefore stay at the front of the library in screen order.
void AddNavigation(ObjectList& list, uint16_t currentScreen)
{
    // The screens' names are the first texts of the library.
    for (uint16_t screen = 1; screen <= kSampleScreenCount; ++screen)
        AddScreenSwitch(list, kGotoBaseScreen, screen, NavigationRect(screen), screen,
                        screen == currentScreen ? kCurrentColour : kSwitchColour, kNavigationTextHeight);
}

// The frame grows 2 pixels on every side, hence 4 in each size: a table of 100 by 50 at (10, 20)
// gets a frame of 104 by 54 at (8, 18). The row count is stored in one byte, so it can't exceed
// 255.
testsupport::GridTable FramedTable(const QRect& rect, int rows, std::vector<uint16_t> widths, uint32_t frameColour)
{
    testsupport::GridTable table;
    table.frameX = int16_t(rect.x() - 2);
    table.frameY = int16_t(rect.y() - 2);
    table.frameWidth = uint16_t(rect.width() + 4);
    table.frameHeight = uint16_t(rect.height() + 4);
    table.frameColor = frameColour;
    table.x = int16_t(rect.x());
    table.y = int16_t(rect.y());
    table.width = uint16_t(rect.width());
    table.height = uint16_t(rect.height());
    table.rows = uint8_t(rows);
    table.columnWidths = std::move(widths);
    return table;
}

testsupport::DataEditorRecord DataEditor(uint16_t id, uint8_t kind, const QRect& rect, int lines, int numberWidth,
                                         int valuesPerLine, uint32_t lineColour)
{
    constexpr uint16_t kNumberCells = 0x0020;
    testsupport::DataEditorRecord record;
    record.id = id;
    record.depth = id;
    record.kind = kind;
    record.flags = kNumberCells;
    // Every column first gets an equal share of the space beside the number cell, then column 0 is
    // overwritten with the number cell's width. The division rounds down: 310 wide with a number
    // cell of 40 and 4 values gives 67 each, 308 in all, leaving 2 pixels unused. valuesPerLine is
    // the divisor and must be at least 1.
    std::vector<uint16_t> widths(size_t(valuesPerLine) + 1, uint16_t((rect.width() - numberWidth) / valuesPerLine));
    widths[0] = uint16_t(numberWidth);
    record.table = FramedTable(rect, lines, std::move(widths), lineColour);
    record.innerPen = testsupport::GridPen{0, 1, lineColour};
    return record;
}

}  // namespace sampleproject
