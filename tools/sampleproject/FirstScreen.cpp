/*
 * Builds the records of the start screen: four rows that each pair a lamp with a switch on one
 * device, then labels, numbers, language switches, a second PLC's lamp and navigation. The device
 * functions give the object list and the monitor list the same addresses. FirstScreenObjects walks
 * a table of rows, where a flag picks the bit or word form of both the lamp and the switch. The
 * rows' id counter is then handed to the ObjectList that adds the rest. FirstScreenDisplay
 * separately makes this the screen the display starts on.
 */
#include "tools/sampleproject/FirstScreen.h"

#include "kernit/conditions/DataKind.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/SwitchRecordWriter.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

#include <QString>

namespace sampleproject {

namespace {

using testsupport::LampRecord;
using testsupport::LampStateRecord;
using testsupport::ObjectRecord;
using testsupport::SwitchCommon;
using testsupport::SwitchRecord;

constexpr uint8_t kConnection = 0;
constexpr uint8_t kToggle = 4;
constexpr uint8_t kAdd = 18;
constexpr uint8_t kConstantOperand = 1;
// A switch's lamp shows the device the switch changes.
constexpr uint8_t kLampShowsTarget = 2;
constexpr uint8_t kDisplayList = 7;

// Rows of a lamp beside its switch.
constexpr int16_t kLampX = 40;
// The lamp spans x 40 to 280 and the switch 320 to 560, so the second PLC's lamp at x 600 stays
// clear of the rows.
constexpr int16_t kSwitchX = 320;
constexpr uint16_t kWidth = 240;
constexpr uint16_t kHeight = 48;

// One row of the screen: a lamp and its switch on one device.
struct Row {
    CDeviceInfo device;
    const char* name;
    // Must agree with the device by hand: true selects the word lamp and add switch, false the bit
    // lamp and toggle switch. Nothing derives it from the device type.
    bool word;
    int16_t y;
};

// Colours (0x00BBGGRR) behind the looks' texts, so a state shows at a glance.
constexpr uint32_t kMiddleColour = 0x0040E0F0;
constexpr uint32_t kHighColour = 0x004060F0;
constexpr uint32_t kAddColour = kSwitchColour;

// "value < limit" on the lamp's own value.
LampStateRecord Below(uint32_t limit, const QString& text, uint32_t colour)
{
    // The comparison is strict, so 5 itself fails "below 5". The unsigned 16-bit kind matches the
    // data type that Lamp sets.
    testsupport::RangeTerm term;
    term.op = CMP_LT;
    term.constant = limit;
    LampStateRecord state;
    state.range.dataKind = DATAKIND_U16;
    state.range.terms = {term};
    state.look = Look(text, colour);
    return state;
}

testsupport::LampBody BitLooks(const QString& on, const QString& off)
{
    testsupport::LampBody body;
    body.on = Look(on, kOnColour);
    body.off = Look(off, kOffColour);
    return body;
}

// The two conditions overlap: 3 is below both 5 and 10. The narrower one has to stay first,
// because the text "5 to 9" is true only of values the first condition has already turned down.
// From 10 up neither holds and the fallback is left.
testsupport::LampBody WordLooks(const QString& name)
{
    testsupport::LampBody body;
    body.fallback = Look(QStringLiteral("%1: %2 or more").arg(name).arg(kWordMiddle), kHighColour);
    body.states = {
        Below(kWordLow, QStringLiteral("%1: below %2").arg(name).arg(kWordLow), kOffColour),
        Below(kWordMiddle,
              QStringLiteral("%1: %2 to %3").arg(name).arg(kWordLow).arg(kWordMiddle - 1),
              kMiddleColour),
    };
    return body;
}

// kBitLamp gets the on and off looks, and any other subtype gets the word looks. The id doubles as
// the depth, so the order in which ids are handed out is also the drawing order.
LampRecord Lamp(uint8_t subtype, const Row& row, uint16_t id)
{
    LampRecord lamp;
    lamp.subtype = subtype;
    lamp.id = id;
    lamp.depth = id;
    lamp.flags = kOwnTexts;
    lamp.dataType = kUnsigned16;
    lamp.x = kLampX;
    lamp.y = row.y;
    lamp.width = kWidth;
    lamp.height = kHeight;
    lamp.device = row.device;
    const QString name = QLatin1String(row.name);
    lamp.body = subtype == kBitLamp
                    ? BitLooks(name + QStringLiteral(": ON"), name + QStringLiteral(": off"))
                    : WordLooks(name);
    return lamp;
}

// A switch whose lamp, beside the device's own lamp, shows the device the
// switch changes. The part comes from the subtype's writer.
SwitchRecord Switch(uint8_t subtype, uint16_t id, const Row& row, QByteArray part,
                    testsupport::LampBody looks)
{
    // Only the y of the row is used here. The device to change is already inside the part, so the
    // caller has to build the part from the same row. Subtype 1 gives the switch's lamp the bit
    // type and any other subtype the word type, which must fit the looks passed in.
    SwitchRecord record;
    record.subtype = subtype;
    record.id = id;
    record.depth = id;
    record.part = std::move(part);
    testsupport::SwitchLampPart& lamp = record.lamp;
    lamp.type = subtype == 1 ? kBitLamp : kWordLamp;
    lamp.flags = kOwnTexts;
    lamp.dataType = kUnsigned16;
    lamp.x = kSwitchX;
    lamp.y = row.y;
    lamp.width = kWidth;
    lamp.height = kHeight;
    lamp.body = std::move(looks);
    return record;
}

SwitchCommon ShowingTarget()
{
    SwitchCommon common;
    common.lampSource = kLampShowsTarget;
    return common;
}

SwitchRecord ToggleSwitch(const Row& row, uint16_t id)
{
    const QString name = QLatin1String(row.name);
    return Switch(1, id, row, testsupport::BitSwitchPart(kToggle, ShowingTarget(), row.device),
                  BitLooks(QStringLiteral("Toggle %1: ON").arg(name),
                           QStringLiteral("Toggle %1: off").arg(name)));
}

SwitchRecord AddSwitch(const Row& row, uint16_t id)
{
    // A fallback without states gives one look for every value, here "Add 1 to PLC D10". The text
    // and the constant operand both take the step from kWordStep, so they cannot drift apart.
    testsupport::LampBody looks;
    looks.fallback = Look(
        QStringLiteral("Add %1 to %2").arg(kWordStep).arg(QLatin1String(row.name)), kAddColour);
    return Switch(
        2, id, row,
        testsupport::WordSwitchPart(kAdd, ShowingTarget(), kConstantOperand, kUnsigned16,
                                    row.device, std::nullopt, testsupport::WordConstant(kWordStep)),
        looks);
}

}  // namespace

CDeviceInfo PlcBit() { return testsupport::MakeDevice(kConnection, 0, 0, DEV_TYPE_BIT, 100, 1); }

// The address is the same as in PlcBit; only the connection number keeps the two bits apart.
CDeviceInfo SecondPlcBit() { return testsupport::MakeDevice(1, 0, 0, DEV_TYPE_BIT, 100, 1); }

CDeviceInfo PlcWord() { return testsupport::MakeDevice(kConnection, 0, 0, DEV_TYPE_WORD, 10, 2); }

CDeviceInfo InternalBit()
{
    // Bit addresses count single bits, so the word number is multiplied by 16: 200 * 16 = 3200 is
    // bit 0 of word 200. InternalWord passes its word number as it is.
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_BIT,
                                   MakeInternalAddress(DEV_AREA_HW, 200 * 16), 1, true);
}

CDeviceInfo InternalWord()
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, 210), 2,
                                   true);
}

std::vector<ObjectRecord> FirstScreenObjects()
{
    const Row rows[] = {
        {PlcBit(), "PLC M100", false, 40},
        {PlcWord(), "PLC D10", true, 120},
        {InternalBit(), "HW200.0", false, 200},
        // Below the middle of the screen, which the global window takes.
        {InternalWord(), "HW210", true, kMiddleBottom},
    };
    std::vector<ObjectRecord> objects;
    uint16_t id = 1;
    for (const Row& row : rows) {
        objects.push_back(
            testsupport::LampObject(Lamp(row.word ? kWordLamp : kBitLamp, row, id++)));
        // Only the chosen branch runs, so id advances once per statement. The first row takes ids
        // 1 and 2, the fourth 7 and 8. Adding a row or an object per row also changes
        // kFirstScreenRowObjects in the header.
        objects.push_back(
            testsupport::SwitchObject(row.word ? AddSwitch(row, id++) : ToggleSwitch(row, id++)));
    }
    // id is 9 here, the first number the eight row objects left free. Passing it on keeps the
    // later objects from reusing the rows' ids.
    ObjectList more(id);
    // What the engines keep moving.
    AddLabel(more, HwWord(kCycleWord), kTextCycles, QRect(kLampX, 380, kWidth, 40));
    AddNumber(more, HwWord(kCycleWord), QRect(kSwitchX, 380, 160, 40));
    AddLabel(more, HwWord(kScheduleWord), kTextSchedule, QRect(kLampX, 440, kWidth, 40));
    AddNumber(more, HwWord(kScheduleWord), QRect(kSwitchX, 440, 160, 40));
    // Each language's switch names it in its own words.
    AddLanguageSwitch(more, kEnglish, kEnglishSwitch, QStringLiteral("English"));
    AddLanguageSwitch(more, kGerman, kGermanSwitch, QStringLiteral("Deutsch"));
    AddBitLamp(more, SecondPlcBit(), kSecondPlcLamp, kTextSecondPlcOn, kTextSecondPlcOff);
    AddNavigation(more, kFirstScreen);
    // Appended after the rows to keep the drawing order stated in the header.
    for (testsupport::ObjectRecord& record : more.Take())
        objects.push_back(std::move(record));
    return objects;
}

testsupport::ScreenMonitor FirstScreenMonitor()
{
    testsupport::ScreenMonitor monitor;
    monitor.type = kBaseScreenType;
    monitor.number = kFirstScreen;
    // Written out separately from the rows table. A changed address reaches both through the
    // device functions, but a device added to a new row has to be added here by hand.
    monitor.devices = {PlcBit(), PlcWord(), InternalBit(), InternalWord(), SecondPlcBit()};
    return monitor;
}

// The display record's flag that gives its screen windows the flow-alarm band.
constexpr uint32_t kDisplayShowsFlowAlarm = 0x2;

testsupport::SpecialRecord FirstScreenDisplay()
{
    testsupport::DisplayData display;
    // The project's own display record wins over the runtime's default, so it
    // must ask for the flow-alarm band itself.
    display.flags = kDisplayShowsFlowAlarm;
    display.startScreen = kFirstScreen;
    return testsupport::SpecialRecord(kDisplayList,
                                      testsupport::WriteDisplayListData(0, {display}));
}

}  // namespace sampleproject
