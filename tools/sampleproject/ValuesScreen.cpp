/*
 * Builds the values screen as ten rows, each with a label and a number, a text, an input or a
 * clock. ValuesScreenObjects() collects the objects in one ObjectList, which also hands out their
 * ids, and returns its records. ValuesScreenPictures() draws the image that the text input names
 * as its plate. The two functions are tied by kTextFieldPicture and by the rectangle of
 * kTextInputRow, so a change to either must reach both.
 */
#include "testsupport/CharRecordWriter.h"
#include "testsupport/ClockRecordWriter.h"
#include "testsupport/MetafileWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

namespace sampleproject {

namespace {

using testsupport::NumDisplayRecord;

// Numeric formats and data kinds (size in the high nibble: 1 one word,
// 2 two words; the kind in the low one: 1 signed, 2 unsigned, 3 BCD,
// 4 float).
constexpr uint8_t kFormatSigned = 1;
constexpr uint8_t kFormatUnsigned = 2;
// Formats and data kinds are separate code tables: BCD is 6 as a format but 3 in the low nibble of
// kBcd16. Neither can be computed from the other, so callers pass a matching pair.
constexpr uint8_t kFormatBcd = 6;
constexpr uint8_t kFormatFloat = 7;
constexpr uint8_t kSigned16 = 0x11;
constexpr uint8_t kBcd16 = 0x13;
constexpr uint8_t kFloat32 = 0x24;

constexpr uint8_t kWeekdayTwoDigitsTimeAndDate = 0xCC;

// The text input's display part is drawn on an image plate; a text is drawn
// only behind its characters, so the plate is what shows an empty field.
constexpr uint8_t kVectorDisplay = 0x04;
constexpr uint8_t kVectorType = 16;
constexpr uint32_t kTextFieldPicture = 0x0141;
constexpr int kTextInputRow = 8;
constexpr uint32_t kFieldFrameColour = 0x00404040;

NumDisplayRecord Display(uint8_t format, uint8_t dataKind, int row)
{
    return NumberDisplay(format, dataKind, ValueRect(row));
}

// The record comes by value, so setting the device here leaves the caller's copy as it was.
void AddDisplay(ObjectList& list, NumDisplayRecord record, const CDeviceInfo& value)
{
    record.value = value;
    const uint16_t id = list.NextId();
    list.Add(testsupport::NumDisplayObject(id, id, record));
}

void AddInput(ObjectList& list, uint8_t format, uint8_t dataKind, const CDeviceInfo& target, int32_t minimum,
              int32_t maximum, int row)
{
    testsupport::NumInputRecord record;
    record.dataKind = dataKind;
    record.write = target;
    // The limits are stored as raw 32-bit patterns: a minimum of -1000 becomes 0xFFFFFC18, which
    // reads as -1000 again only when taken as signed.
    record.minimum = uint32_t(minimum);
    record.maximum = uint32_t(maximum);
    record.keypadKind = kWindowScreenKind;
    record.keypadNumber = kKeypadScreen;
    record.display = Display(format, dataKind, row);
    record.display.text = Text(kSwitchColour);
    const uint16_t id = list.NextId();
    list.Add(testsupport::NumInputObject(id, id, record));
}

// Shared by the text display and the display part of the text input. The id is a parameter so that
// the input's part can carry the input's own id instead of using up another.
testsupport::CharDisplayRecord CharDisplay(uint16_t id, int row, uint32_t colour)
{
    testsupport::CharDisplayRecord record;
    record.id = id;
    record.depth = id;
    record.length = kTextLength;
    PlaceAt(record, ValueRect(row));
    record.text = Text(colour);
    return record;
}

}  // namespace

std::vector<testsupport::ObjectRecord> ValuesScreenObjects()
{
    ObjectList list;
    const CDeviceInfo ramp = HwWord(panelsim::plant::kRampWord);
    const CDeviceInfo wave = HwWord(panelsim::plant::kWaveWord);
    const CDeviceInfo signedValue = HwWord(kSignedWord);
    const CDeviceInfo number = HwWord(kNumberWord);
    const CDeviceInfo text = HwWord(kTextWord, kTextLength);

    const struct {
        uint16_t textId;
        CDeviceInfo device;
    } labels[] = {
        {kTextRamp, ramp},
        {kTextWaveScaled, wave},
        {kTextSigned, signedValue},
        {kTextBcd, HwWord(kBcdWord)},
        {kTextFloat, HwWord(kFloatWord, 4)},
        {kTextEnterNumber, number},
        {kTextEnterSigned, signedValue},
        {kTextCharacters, text},
        {kTextEnterText, text},
        {kTextClock, ramp},
    };
    int row = 0;
    // A label's place in the table is its row, so the order must match the row numbers passed
    // below: the fourth entry, BCD, gets row 3, as does its display.
    for (const auto& label : labels)
        AddLabel(list, label.device, label.textId, LabelRect(row++));

    AddDisplay(list, Display(kFormatUnsigned, kUnsigned16, 0), ramp);
    // The wave's 0 to 100 shown as 0.0 to 100.0 per cent.
    NumDisplayRecord scaled = Display(kFormatUnsigned, kUnsigned16, 1);
    // A wave value of 55 becomes 550, and with one decimal it reads 55.0.
    scaled.scaling = std::array<uint32_t, 4>{0, 100, 0, 1000};
    scaled.decimals = 1;
    AddDisplay(list, scaled, wave);
    AddDisplay(list, Display(kFormatSigned, kSigned16, 2), signedValue);
    AddDisplay(list, Display(kFormatBcd, kBcd16, 3), HwWord(kBcdWord));
    NumDisplayRecord real = Display(kFormatFloat, kFloat32, 4);
    real.totalDigits = 9;
    real.decimals = 3;
    AddDisplay(list, real, HwWord(kFloatWord, 4));
    AddInput(list, kFormatUnsigned, kUnsigned16, number, 0, int32_t(kNumberMaximum), 5);
    // Writes the same word that row 2 displays, so a number entered here shows up there as well.
    AddInput(list, kFormatSigned, kSigned16, signedValue, -1000, 1000, 6);

    testsupport::CharDisplayRecord shown = CharDisplay(list.NextId(), 7, kValueColour);
    // Row 7 shows the device that the input in row 8 writes, so typed text can be seen in both.
    shown.value = text;
    list.Add(testsupport::CharDisplayObject(shown));
    testsupport::CharInputRecord typed;
    typed.id = list.NextId();
    typed.depth = typed.id;
    typed.write = text;
    typed.keypadKind = kWindowScreenKind;
    // Letters and digits: the character keyboard, not the numeric keypad.
    typed.keypadScreen = kTextKeypadScreen;
    typed.display = CharDisplay(typed.id, kTextInputRow, kSwitchColour);
    typed.flags = kVectorDisplay;
    const QRect field = ValueRect(kTextInputRow);
    typed.display.plate.imageId = kTextFieldPicture;
    // The plate takes the whole of the input's rectangle, the same size for which
    // ValuesScreenPictures() draws the image.
    typed.display.plate.x = int16_t(field.x());
    typed.display.plate.y = int16_t(field.y());
    typed.display.plate.width = uint16_t(field.width());
    typed.display.plate.height = uint16_t(field.height());
    list.Add(testsupport::CharInputObject(typed));

    // The PC's date and time, with the weekday and two digits a field.
    testsupport::ClockRecord clock;
    clock.flags = kWeekdayTwoDigitsTimeAndDate;
    clock.id = list.NextId();
    clock.depth = clock.id;
    // Only the right edge moves, by 140 pixels, to make room for the longer text.
    PlaceAt(clock, ValueRect(9).adjusted(0, 0, 140, 0));
    clock.text = Text(kValueColour);
    list.Add(testsupport::ClockObject(clock));

    AddNavigation(list, kValuesScreen);
    return list.Take();
}

std::vector<LibraryImage> ValuesScreenPictures()
{
    // The text field: the input's colour inside a thin dark frame.
    const QRect field = ValueRect(kTextInputRow);
    const int16_t width = int16_t(field.width());
    const int16_t height = int16_t(field.height());
    constexpr uint16_t kSolid = 0;
    testsupport::MetafileWriter writer(true, {0, 0, width, height});
    // The window has the field's own size, so one drawing unit is one pixel of it. Objects are
    // numbered in the order of their creation: 0 is the pen, 1 the brush. Both must be selected
    // before Rectangle, which outlines with the current pen and fills with the current brush.
    writer.SetWindowOrg(0, 0)
        .SetWindowExt(width, height)
        .CreatePen(kSolid, 1, kFieldFrameColour)
        .CreateBrush(kSolid, kSwitchColour)
        .SelectObject(0)
        .SelectObject(1)
        .Rectangle(0, 0, width, height);
    return {{kTextFieldPicture, kVectorType, writer.Build()}};
}

}  // namespace sampleproject
