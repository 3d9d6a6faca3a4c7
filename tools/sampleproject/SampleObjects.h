#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/GridRecordWriter.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "testsupport/ScreenDataWriter.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

// What the sample's screens share: devices of the panel's internal memory,
// the looks of lamps and switches, labels and the row of switches that moves
// between the screens.
namespace sampleproject {

inline constexpr uint16_t kScreenWidth = 800;
inline constexpr uint16_t kScreenHeight = 600;
inline constexpr int16_t kTextHeight = 20;

// Lamp types; the lamp flags that say the looks name texts of the library,
// or carry their own (no image is needed to tell them apart); the data type
// of an unsigned word.
inline constexpr uint8_t kBitLamp = 1;
inline constexpr uint8_t kWordLamp = 2;
inline constexpr uint8_t kTableTexts = 0x04;
inline constexpr uint8_t kOwnTexts = 0x0C;
inline constexpr uint8_t kUnsigned16 = 0x12;

// Colours (0x00BBGGRR).
inline constexpr uint32_t kOnColour = 0x0040C040;
inline constexpr uint32_t kOffColour = 0x00C0C0C0;
inline constexpr uint32_t kLabelColour = 0x00F8F8F8;
inline constexpr uint32_t kValueColour = 0x00FFFFFF;
inline constexpr uint32_t kSwitchColour = 0x00F0D0A0;
inline constexpr uint32_t kCurrentColour = 0x00A07040;

// The middle of every base screen is left free: the global window opens
// there (the panel centres it on its display) and stays over every screen,
// with room above it for the caption a touch on it gives it. Nothing of a
// base screen lies in this band across the screen's middle.
inline constexpr int kMiddleTop = 248;
inline constexpr int kMiddleBottom = 320;

// The rows of a screen of labels and values: a label on the left, what it
// names on the right; the first five rows above the middle, the others
// below it.
inline constexpr int kLabelX = 40;
inline constexpr int kLabelWidth = 300;
inline constexpr int kValueX = 360;
inline constexpr int kValueWidth = 220;
inline constexpr int kRowHeight = 40;
inline constexpr int kFirstRowY = 24;
inline constexpr int kRowPitch = 44;
inline constexpr int kRowsAboveTheMiddle = 5;
QRect LabelRect(int row);
QRect ValueRect(int row);

// A word (of `size` bytes) or a bit of the panel's internal memory (HW area).
CDeviceInfo HwWord(uint32_t word, uint16_t size = 2);
CDeviceInfo HwBit(uint32_t word, uint32_t bit = 0);

// Text properties of the sample's objects: Arial on the colour given.
testsupport::TextProps Text(uint32_t backColour, uint32_t textColour = 0);
// Places a record (a lamp, a switch's lamp, a display, ...) on a rectangle.
template <class Record>
void PlaceAt(Record& record, const QRect& rect)
{
    record.x = int16_t(rect.x());
    record.y = int16_t(rect.y());
    record.width = uint16_t(rect.width());
    record.height = uint16_t(rect.height());
}

// A look that carries its own text, or one that names a text of the library.
testsupport::LampLookRecord Look(const QString& text, uint32_t colour);
testsupport::LampLookRecord TableLook(uint16_t textId, uint32_t colour);

// The records of a screen, numbered in the order they are added: each
// record's id is its depth.
class ObjectList {
public:
    explicit ObjectList(uint16_t firstId = 1) : m_next(firstId) {}
    uint16_t NextId() { return m_next++; }
    void Add(testsupport::ObjectRecord record) { m_records.push_back(std::move(record)); }
    std::vector<testsupport::ObjectRecord> Take() { return std::move(m_records); }

private:
    uint16_t m_next;
    std::vector<testsupport::ObjectRecord> m_records;
};

// A lamp of the subtype given on an unsigned word, with no texts: its looks
// are the caller's.
testsupport::LampRecord PlainLamp(ObjectList& list, uint8_t subtype, const CDeviceInfo& device, const QRect& rect);

// A library text on a plain ground: a word lamp on the device it names with
// one look, whatever the value.
void AddLabel(ObjectList& list, const CDeviceInfo& device, uint16_t textId, const QRect& rect,
              uint32_t colour = kLabelColour);

// A bit lamp with a library text for each state, on green when on; the
// texts centred unless `alignment` says otherwise.
void AddBitLamp(ObjectList& list, const CDeviceInfo& bit, const QRect& rect, uint16_t onText, uint16_t offText,
                uint32_t onColour = kOnColour, uint8_t alignment = 0);

// A bit switch of one operation (1 set, 2 reset, 4 toggle) on `target`, its
// lamp showing the target with the two library texts.
void AddBitSwitch(ObjectList& list, uint8_t operation, const CDeviceInfo& target, const QRect& rect,
                  uint16_t onText, uint16_t offText);

// A special switch of the subtype (a command of the screen's viewers or
// trend) with its parameters as the record holds them.
void AddCommandSwitch(ObjectList& list, uint8_t subtype, const QByteArray& parameters, const QRect& rect,
                      uint16_t textId);

// Adds `step` to an unsigned word at each press.
void AddAddSwitch(ObjectList& list, const CDeviceInfo& target, uint32_t step, const QRect& rect,
                  uint16_t textId);
// Writes `value` into an unsigned word at each press.
void AddSetWordSwitch(ObjectList& list, const CDeviceInfo& target, uint32_t value, const QRect& rect,
                      uint16_t textId);
// Sets a bit at the press; the bit returns to 0 by itself `tenths` of a
// second later, so every press is a new rising edge for whatever watches it.
void AddPulseSwitch(ObjectList& list, const CDeviceInfo& target, uint16_t tenths, const QRect& rect,
                    uint16_t textId);
// A number of the format and data kind given, right-aligned on white; a
// value of 0 shows as 0, not as an empty field.
testsupport::NumDisplayRecord NumberDisplay(uint8_t format, uint8_t dataKind, const QRect& rect);
// A key of a keypad window by its keypad key code (digits 33 to 42, minus
// 78, clear 512, enter 768, cancel 1280).
void AddKeySwitch(ObjectList& list, uint16_t code, const QRect& rect, const QString& label);
// A switch that shows the panel's texts in a language of the text library;
// its label is its own, not the library's.
void AddLanguageSwitch(ObjectList& list, uint8_t language, const QRect& rect, const QString& label);
// An unsigned word shown as a number.
void AddNumber(ObjectList& list, const CDeviceInfo& value, const QRect& rect);
// A screen switch of the kind given to a screen number; 0 closes a global
// window.
inline constexpr uint8_t kGotoBaseScreen = 1;
inline constexpr uint8_t kGotoGlobalWindow = 2;
void AddScreenSwitch(ObjectList& list, uint8_t kind, uint16_t number, const QRect& rect, uint16_t textId,
                     uint32_t colour = kSwitchColour, int16_t textHeight = kTextHeight);

// The switches that change the base screen, one per sample screen, along the
// bottom, in a smaller text so that every screen's name fits; the one of the
// current screen is drawn darker.
void AddNavigation(ObjectList& list, uint16_t currentScreen);
// Where the navigation switch of a screen lies.
QRect NavigationRect(uint16_t screen);

// The table block of a grid on a rectangle, framed 2 pixels around it in
// the colour given.
testsupport::GridTable FramedTable(const QRect& rect, int rows, std::vector<uint16_t> widths, uint32_t frameColour);

// A data editor of the kind given (1 recipe items, 2 devices) on a
// rectangle: lines of a number cell numberWidth wide and valuesPerLine value
// cells sharing the rest, its lines drawn in the colour given. Its looks and
// its cells' input records are the caller's.
testsupport::DataEditorRecord DataEditor(uint16_t id, uint8_t kind, const QRect& rect, int lines, int numberWidth,
                                         int valuesPerLine, uint32_t lineColour);
// Text alignment of an input in an editor's cell: right, in the middle of
// the cell's height.
inline constexpr uint8_t kRightMiddle = 0x01;

}  // namespace sampleproject
