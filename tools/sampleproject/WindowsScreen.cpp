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
    AddLabel(list, HwWord(kPopupCountWord), kTextPopupCount, QRect(40, 240, 180, 40));
    AddNumber(list, HwWord(kPopupCountWord), QRect(230, 240, 110, 40));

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

std::vector<testsupport::ObjectRecord> KeypadScreenObjects()
{
    // Keypad key codes, which numeric and text inputs both take: the digits
    // are 33 to 42, the minus sign 78.
    const auto digit = [](int n) { return uint16_t(33 + n); };
    constexpr uint16_t kMinus = 78;
    constexpr uint16_t kClear = 512;
    constexpr uint16_t kEnter = 768;
    constexpr uint16_t kCancel = 1280;
    constexpr int kKey = 64;
    constexpr int kGap = 8;
    const struct {
        const char* label;
        uint16_t code;
    } keys[] = {
        {"7", digit(7)}, {"8", digit(8)}, {"9", digit(9)}, {"4", digit(4)}, {"5", digit(5)}, {"6", digit(6)},
        {"1", digit(1)}, {"2", digit(2)}, {"3", digit(3)}, {"-", kMinus},   {"0", digit(0)}, {"C", kClear},
    };
    ObjectList list;
    int n = 0;
    for (const auto& key : keys) {
        const QRect rect(kGap + (n % 3) * (kKey + kGap), kGap + (n / 3) * (kKey + kGap), kKey, kKey);
        AddKeySwitch(list, key.code, rect, QLatin1String(key.label));
        ++n;
    }
    const int bottom = kGap + 4 * (kKey + kGap);
    AddKeySwitch(list, kCancel, QRect(kGap, bottom, kKey, kKey), QStringLiteral("Esc"));
    AddKeySwitch(list, kEnter, QRect(kGap + kKey + kGap, bottom, 2 * kKey + kGap, kKey), QStringLiteral("Enter"));
    return list.Take();
}

std::vector<testsupport::ObjectRecord> GlobalScreenObjects()
{
    ObjectList list;
    AddLabel(list, HwWord(panelsim::plant::kRampWord), kTextGlobalSays, QRect(10, 10, 220, 40));
    AddNumber(list, HwWord(panelsim::plant::kRampWord), QRect(240, 10, 110, 40));
    return list.Take();
}

}  // namespace sampleproject
