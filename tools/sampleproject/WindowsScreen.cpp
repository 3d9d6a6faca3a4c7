#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"
#include "testsupport/WindowRecordWriter.h"

namespace sampleproject {

namespace {

constexpr uint8_t kSet = 1;
constexpr uint8_t kReset = 2;
// A window object that shows a window screen as a popup while its bit is on.
constexpr uint8_t kBitPopup = 1;
constexpr uint8_t kTopLeft = 0x11;

}  // namespace

std::vector<testsupport::ObjectRecord> WindowsScreenObjects()
{
    ObjectList list;
    const CDeviceInfo popupBit = HwBit(kPopupBitWord);
    AddBitSwitch(list, kSet, popupBit, QRect(40, 24, 300, 48), kTextOpenPopup, kTextOpenPopup);
    AddScreenSwitch(list, kGotoGlobalWindow, kGlobalScreen, QRect(40, 96, 300, 48), kTextShowGlobal);
    AddScreenSwitch(list, kGotoGlobalWindow, 0, QRect(40, 168, 300, 48), kTextHideGlobal);
    AddLabel(list, HwWord(kPopupCountWord), kTextPopupCount, QRect(40, kMiddleBottom, 180, 40));
    AddNumber(list, HwWord(kPopupCountWord), QRect(230, kMiddleBottom, 110, 40));

    testsupport::BitWindowRecord popup;
    popup.subtype = kBitPopup;
    popup.id = list.NextId();
    popup.depth = popup.id;
    popup.screenKind = kWindowScreenKind;
    popup.bit = popupBit;
    popup.anchor = kTopLeft;
    popup.x = kPopupX;
    popup.y = kPopupY;
    popup.screenNumber = kPopupScreen;
    list.Add(testsupport::BitWindowObject(popup));

    AddNavigation(list, kWindowsScreen);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> PopupScreenObjects()
{
    ObjectList list;
    AddAddSwitch(list, HwWord(kPopupCountWord), 1, QRect(20, 20, 320, 48), kTextAddOne);
    AddNumber(list, HwWord(kPopupCountWord), QRect(20, 84, 320, 40));
    // Its close switch clears the bit that shows it.
    AddBitSwitch(list, kReset, HwBit(kPopupBitWord), QRect(20, 150, 320, 48), kTextClose, kTextClose);
    return list.Take();
}

namespace {

// The keys of the keypad window by their labels, with the keypad key codes
// that numeric and text inputs both take: the digits are 33 to 42, the minus
// sign 78, then clear, cancel and enter.
constexpr uint16_t Digit(int n) { return uint16_t(33 + n); }
constexpr struct {
    const char* label;
    uint16_t code;
} kKeypadKeys[] = {
    {"7", Digit(7)}, {"8", Digit(8)}, {"9", Digit(9)}, {"4", Digit(4)}, {"5", Digit(5)},
    {"6", Digit(6)}, {"1", Digit(1)}, {"2", Digit(2)}, {"3", Digit(3)}, {"-", 78},
    {"0", Digit(0)}, {"C", 512},      {"Esc", 1280},   {"Enter", 768},
};

// Three keys a row in the order of the table; Esc and the double-width
// Enter in the last row.
QRect KeyRectAt(int n)
{
    constexpr int kKey = 64;
    constexpr int kGap = 8;
    const int width = QLatin1String(kKeypadKeys[n].label) == QLatin1String("Enter") ? 2 * kKey + kGap : kKey;
    return QRect(kGap + (n % 3) * (kKey + kGap), kGap + (n / 3) * (kKey + kGap), width, kKey);
}

}  // namespace

std::vector<testsupport::ObjectRecord> KeypadScreenObjects()
{
    ObjectList list;
    for (int n = 0; n < int(std::size(kKeypadKeys)); ++n)
        AddKeySwitch(list, kKeypadKeys[n].code, KeyRectAt(n), QLatin1String(kKeypadKeys[n].label));
    return list.Take();
}

QRect KeypadKeyRect(const QString& label)
{
    for (int n = 0; n < int(std::size(kKeypadKeys)); ++n) {
        if (label == QLatin1String(kKeypadKeys[n].label))
            return KeyRectAt(n);
    }
    return {};
}

namespace {

// The character keyboard, ten keys a row: the digits, the letters (key
// codes 1 to 26, small or, after Caps, capital), then Del (the last
// character), Caps, C, Esc and Enter. A key's row, column and width in keys.
struct TextKey {
    QString label;
    uint16_t code;
    int row;
    int column;
    int span;
};

std::vector<TextKey> TextKeys()
{
    std::vector<TextKey> keys;
    const char* const letterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    for (int n = 0; n < 10; ++n)
        keys.push_back({QString::number((n + 1) % 10), Digit((n + 1) % 10), 0, n, 1});
    for (int row = 0; row < 3; ++row) {
        const QLatin1String letters(letterRows[row]);
        for (int n = 0; n < letters.size(); ++n)
            keys.push_back({QString(letters[n]), uint16_t(1 + letters[n].unicode() - u'a'), row + 1, n, 1});
    }
    keys.push_back({QStringLiteral("Del"), 256, 2, 9, 1});
    keys.push_back({QStringLiteral("Caps"), 1024, 3, 7, 2});
    keys.push_back({QStringLiteral("-"), 78, 3, 9, 1});
    keys.push_back({QStringLiteral("C"), 512, 4, 0, 2});
    keys.push_back({QStringLiteral("Esc"), 1280, 4, 2, 3});
    keys.push_back({QStringLiteral("Enter"), 768, 4, 5, 5});
    return keys;
}

QRect TextKeyRect(const TextKey& key)
{
    constexpr int kKey = 40;
    constexpr int kGap = 4;
    return QRect(kGap + key.column * (kKey + kGap), kGap + key.row * (kKey + kGap),
                 key.span * kKey + (key.span - 1) * kGap, kKey);
}

}  // namespace

std::vector<testsupport::ObjectRecord> TextKeypadScreenObjects()
{
    ObjectList list;
    for (const TextKey& key : TextKeys())
        AddKeySwitch(list, key.code, TextKeyRect(key), key.label);
    return list.Take();
}

QRect TextKeypadKeyRect(const QString& label)
{
    for (const TextKey& key : TextKeys()) {
        if (key.label == label)
            return TextKeyRect(key);
    }
    return {};
}

std::vector<testsupport::ObjectRecord> GlobalScreenObjects()
{
    ObjectList list;
    // Small: it stays over every base screen, which keep its place clear.
    AddLabel(list, HwWord(panelsim::plant::kRampWord), kTextGlobalSays, QRect(4, 4, 164, 32));
    AddNumber(list, HwWord(panelsim::plant::kRampWord), QRect(172, 4, 64, 32));
    return list.Take();
}

}  // namespace sampleproject
