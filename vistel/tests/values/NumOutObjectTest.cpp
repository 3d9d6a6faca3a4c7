/*
 * Checks how CNumOutObject turns a number into text and how it follows its device. The format
 * table plants a value with SetLastValue and calls FormatValue directly, so it needs no device
 * memory. The fixture tests write a word, call Open and then MakeDrawRegion, which reads the
 * device and answers whether something changed, before the text is looked at. PrintedText records
 * the strings it is given in place of painting them. Tests with an input adapter activate it
 * before the refresh; the last one does so through the gateway, beside a running refresh thread.
 */
#include "vistel/actions/ActionTrigger.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/input/NumericAdapters.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/texts/TextElement.h"
#include "vistel/values/NumOutObject.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace {

// A text element that keeps what it was asked to print.
class PrintedText : public CTextElement {
public:
    PrintedText() : CTextElement(true) {}
    // Records instead of painting, so a test compares strings and not pixels. The vector grows
    // with each call, so a test that draws more than once looks at back().
    void PrintText(QPainter&, const QString& text, QRect&) override { printed.push_back(text); }
    std::unique_ptr<CTextElement> Clone() const override { return nullptr; }
    std::vector<QString> printed;
};

// Builds an object that already holds the value, with no device and no painter. The two flags
// derived from fmt have to agree with the format: 7 sets the first and 6 the second, as the BCD
// test further down does by hand.
template <class T, int fmt>
std::unique_ptr<CAbstractNumOutObject> Shown(T value, bool hidden = false)
{
    auto object = std::make_unique<CNumOutObject<T, fmt>>(nullptr, 1, fmt == 7, fmt == 6, hidden, -1, -1);
    object->SetLastValue(value);
    return object;
}

// The format settings of one table row, handed on to SetDigits and SetDisplayMask. The defaults
// let a row such as {4} give just the digit count; maskDigits 0 means no mask.
struct Shape {
    Shape(uint8_t t, uint8_t d = 0, bool z = false, bool show = false, uint16_t m = 0, QString p = {})
        : total(t), decimals(d), zeros(z), showZero(show), maskDigits(m), pattern(std::move(p))
    {
    }
    uint8_t total;
    uint8_t decimals;
    bool zeros;
    bool showZero;
    uint16_t maskDigits;
    QString pattern;
};

}  // namespace

// Printed and stored text differ in two rows: a hidden zero prints nothing but is stored as "0",
// and hidden digits print "***.*" while "12.3" is stored. Two rows worked out: -5 with five
// digits, two decimals and zeros is 00005, hence "-000.05"; 123.4f with two decimals needs five
// digits where four are allowed, hence stars.
TEST(NumOutFormatTest, ValuesPrintByTheirFormatDigitsPointZerosAndMask)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        // A factory and not an object, because the rows use different template instances that meet
        // in their abstract base. It also puts the construction inside the trace scope of its row.
        std::function<std::unique_ptr<CAbstractNumOutObject>()> make;
        Shape shape;
        std::optional<QString> printed;  // nullopt: nothing printed
        QString stored;
    } cases[] = {
        {"overflow", [] { return Shown<uint16_t, 2>(12345); }, {4}, "****", "****"},
        {"a mask lifts the overflow", [] { return Shown<uint16_t, 2>(12345); }, {4, 0, false, false, 5, "*****"},
         "12345", "12345"},
        {"signed point and zeros", [] { return Shown<int16_t, 1>(-5); }, {5, 2, true}, "-000.05", "-000.05"},
        {"32-bit signed", [] { return Shown<int32_t, 1>(-123456); }, {6, 1}, "-12345.6", "-12345.6"},
        {"point", [] { return Shown<uint16_t, 2>(123); }, {5, 2}, "1.23", "1.23"},
        {"point and zeros", [] { return Shown<uint16_t, 2>(123); }, {5, 2, true}, "001.23", "001.23"},
        {"zero hidden", [] { return Shown<int16_t, 1>(0); }, {4}, std::nullopt, "0"},
        {"zero shown", [] { return Shown<int16_t, 1>(0); }, {4, 0, false, true}, "0", "0"},
        {"hexadecimal", [] { return Shown<uint16_t, 4>(0xABC); }, {4, 0, true}, "0ABC", "0ABC"},
        {"octal has no point", [] { return Shown<uint32_t, 3>(8); }, {4, 2}, "10", "10"},
        {"binary", [] { return Shown<uint16_t, 5>(5); }, {4, 0, true}, "0101", "0101"},
        {"bcd", [] { return Shown<uint32_t, 6>(1234); }, {6, 1}, "123.4", "123.4"},
        {"hidden digits", [] { return Shown<uint16_t, 2>(123, true); }, {4, 1}, "***.*", "12.3"},
        {"float", [] { return Shown<float, 7>(12.34f); }, {4, 2}, "12.34", "12.34"},
        {"float too wide", [] { return Shown<float, 7>(123.4f); }, {4, 2}, "****", "****"},
        {"float infinity", [&] { return Shown<float, 7>(float(inf)); }, {4, 2}, "**.**", "**.**"},
        {"float not a number", [] { return Shown<float, 7>(std::nanf("")); }, {5, 1}, "****.*", "****.*"},
        {"mask", [] { return Shown<uint16_t, 2>(930); }, {4, 0, false, false, 4, "**:**"}, " 9:30", " 9:30"},
        {"mask cuts", [] { return Shown<uint32_t, 2>(123456); }, {6, 0, false, false, 4, "**:**"}, "12:34",
         "12:34"},
        {"mask keeps the sign", [] { return Shown<int16_t, 1>(-930); }, {4, 0, false, false, 4, "**:**"},
         "- 9:30", "- 9:30"},
    };
    QImage image(50, 20, QImage::Format_ARGB32);
    QPainter dc(&image);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CAbstractNumOutObject> object = c.make();
        // The zeros setting goes in inverted: 0 asks for leading zeros, 1 for none. The later
        // calls SetDigits(0, 4, 0, 0, 1, 0) therefore mean four digits, no decimals, no leading
        // zeros and nothing printed for a zero.
        object->SetDigits(0, c.shape.total, 0, c.shape.decimals, c.shape.zeros ? 0 : 1, c.shape.showZero ? 1 : 0);
        // The pattern is passed by address. It lives in the table row, which outlasts the object
        // made in this pass.
        object->SetDisplayMask(c.shape.maskDigits ? 1 : 0, c.shape.maskDigits, &c.shape.pattern);
        PrintedText text;
        object->FormatValue(&dc, QRect(0, 0, 50, 20), &text);
        if (c.printed) {
            // ASSERT and not EXPECT, because element 0 read on the next line does not exist when
            // nothing was printed.
            ASSERT_EQ(text.printed.size(), 1u);
            EXPECT_EQ(text.printed[0], *c.printed);
        } else {
            EXPECT_TRUE(text.printed.empty());
        }
        EXPECT_EQ(object->GetText(), c.stored);
    }
}

namespace {

class NumOutObjectTest : public DeviceMemoryTest {
protected:
    static void SetWord(uint32_t index, uint16_t value)
    {
        // HwDevice hands out a raw pointer that must be freed here, since SetDevData takes the
        // device by reference. A failed ASSERT leaves this helper, not the test that called it.
        std::unique_ptr<CDeviceInfo> device(HwDevice(index, DEV_TYPE_WORD));
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, &value, 2));
    }
};

}  // namespace

// The object reads its device through the value pipeline: a byte cut from a
// word, a range that picks the picture state and text, and the grown change
// rectangle.
TEST_F(NumOutObjectTest, RefreshReadsTheByteAndFollowsTheRanges)
{
    SetWord(40, 0x0C34);
    CNumOutObject<int16_t, 1> object(nullptr, 1, false, false, false, -1, -1);
    object.SetDevices(HwDevice(40, DEV_TYPE_WORD), nullptr);
    // 0x0C34 masked with 0xFF00 is 0x0C00, and shifted right by 8 it is 0x0C, the 12 expected
    // below.
    object.SetMask(0xFF00, 8);
    object.SetPosition(10, 20, 30, 40);
    object.SetTrigger(new CDefaultTrigger);
    object.SetDigits(0, 4, 0, 0, 1, 0);
    auto* standard = new PrintedText;
    object.SetTextElement(standard);
    object.Open();

    QRegion region;
    EXPECT_TRUE(object.MakeDrawRegion(&region, true));
    EXPECT_EQ(object.GetLastValue(), 12);
    // The position grown by 5 on each side: 10 - 5, 20 - 5, 30 + 10 and 40 + 10.
    EXPECT_EQ(region.boundingRect(), QRect(5, 15, 40, 50));
    EXPECT_EQ(object.GetCurrentText(), standard);
    EXPECT_EQ(object.GetRangePosition(), -1);
    // The word is the same as at the refresh before, so there is nothing to redraw.
    EXPECT_FALSE(object.MakeDrawRegion(&region, true));

    // The upper byte is now 0xF0. The sign comes from the top bit of the cut byte, so 240 reads as
    // 240 - 256 = -16; without sign extension it would stay 240.
    SetWord(40, 0xF034);
    EXPECT_TRUE(object.MakeDrawRegion(nullptr, false));
    EXPECT_EQ(object.GetLastValue(), -16);
}

// Editing that starts from the device value takes the shown text, unless it
// is not a number (overflow stars); while the keypad edits, the object shows
// the typed text.
TEST_F(NumOutObjectTest, PrefillTakesTheShownNumberButNeverItsOverflowStars)
{
    // 42 fits the four digits and is taken over. 12345 does not and is shown as stars, which are
    // no start for an edit, so its prefill is empty.
    const struct {
        uint16_t device;
        const char* prefill;
    } cases[] = {{42, "42"}, {12345, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        SetWord(41, c.device);
        CNumOutObject<uint16_t, 2> object(nullptr, 1, false, false, false, -1, -1);
        object.SetDevices(HwDevice(41, DEV_TYPE_WORD), nullptr);
        object.SetTrigger(new CDefaultTrigger);
        object.SetDigits(0, 4, 0, 0, 1, 0);
        object.SetTextElement(new PrintedText);
        auto* adapter = new CInputUnsignedAdapter<uint16_t>(false, false, 0, 9999);
        adapter->SetDigits(4, 0);
        adapter->SetPrefillValue(true);
        object.SetInputAdapter(adapter);
        object.Open();
        adapter->ResetInput();
        adapter->SetActive(true);
        EXPECT_TRUE(object.MakeDrawRegion(nullptr, false));
        EXPECT_TRUE(adapter->IsEditStarted());
        // An empty prefill in the table stands for an edit that begins at "0".
        EXPECT_EQ(adapter->GetInputText(), QString::fromLatin1(*c.prefill ? c.prefill : "0"));
        // Digit keys are numbered upward from 33, so 33 + 7 types a 7.
        adapter->OnKey(33 + 7, 0);
        object.MakeDrawRegion(nullptr, false);
        EXPECT_EQ(object.GetText(), adapter->GetInputText()) << "the typed text is what the object shows";
        adapter->SetActive(false);
    }
}

// An internal value read at once at its offset that fails (here the offset
// moves it past the end of its area) shows the display's "not valid" look:
// a BCD display prints "~" instead of nothing at all.
TEST_F(NumOutObjectTest, AFailedImmediateReadAtAnOffsetShowsTheNotValidLook)
{
    // As an offset, 0xFFFF moves the read from word 40 to 40 + 65535.
    SetWord(41, 0xFFFF);
    SetWord(42, 0x0012);
    QImage image(100, 60, QImage::Format_ARGB32);
    QPainter dc(&image);
    CNumOutObject<uint16_t, 6> object(&dc, 1, false, true, false, -1, -1);
    object.SetDevices(HwDevice(40, DEV_TYPE_WORD), HwDevice(41, DEV_TYPE_WORD));
    object.SetPosition(0, 0, 100, 60);
    object.SetTrigger(new CDefaultTrigger);
    object.SetDigits(0, 4, 0, 0, 1, 0);
    auto* text = new PrintedText;
    object.SetTextElement(text);
    object.Open();

    EXPECT_TRUE(object.MakeDrawRegion(nullptr, false));
    EXPECT_TRUE(object.IsStatusSeen()) << "the failed read counts as a value that is not valid";
    object.Draw(nullptr);
    EXPECT_EQ(text->printed, std::vector<QString>{QStringLiteral("~")});

    // The offset alone changes: 40 + 2 leads to word 42, whose 0x0012 is 12 in BCD.
    SetWord(41, 2);
    EXPECT_TRUE(object.MakeDrawRegion(nullptr, false));
    object.Draw(nullptr);
    EXPECT_EQ(text->printed.back(), QStringLiteral("12")) << "a read that succeeds shows the number";
}

// A hidden entry shows one star per typed digit, and nothing before the first.
TEST_F(NumOutObjectTest, AHiddenEntryShowsNothingBeforeItsFirstKey)
{
    SetWord(41, 42);
    CNumOutObject<uint16_t, 2> object(nullptr, 1, false, false, true, -1, -1);
    object.SetDevices(HwDevice(41, DEV_TYPE_WORD), nullptr);
    object.SetTrigger(new CDefaultTrigger);
    object.SetDigits(0, 4, 0, 0, 1, 0);
    object.SetTextElement(new PrintedText);
    // Hiding is set on both sides, in the fifth argument of the object and the second of the
    // adapter.
    auto* adapter = new CInputUnsignedAdapter<uint16_t>(false, true, 0, 9999);
    adapter->SetDigits(4, 0);
    object.SetInputAdapter(adapter);
    object.Open();
    adapter->ResetInput();
    adapter->SetActive(true);
    object.MakeDrawRegion(nullptr, false);
    // Neither the 42 in the device nor a starting "0" may show through.
    EXPECT_EQ(object.GetText(), QString());
    adapter->OnKey(33 + 7, 0);
    adapter->OnKey(33 + 0, 0);
    object.MakeDrawRegion(nullptr, false);
    EXPECT_EQ(object.GetText(), QStringLiteral("**"));
    adapter->SetActive(false);
}

// As on a screen: the refresh thread refreshes and draws the number while
// the user-interface thread attaches its adapter through the gateway, types a
// number and enters it, round after round. Each entered number reaches the
// device, and the object shows it once the edit has ended.
TEST_F(NumOutObjectTest, NumbersTypedWhileTheRefreshThreadDrawsTheEditReachTheDevice)
{
    SetWord(43, 0);
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    QImage image(100, 40, QImage::Format_ARGB32);
    QPainter dc(&image);
    CNumOutObject<uint16_t, 2> object(&dc, 1, false, false, false, -1, -1);
    object.SetDevices(HwDevice(43, DEV_TYPE_WORD), nullptr);
    object.SetPosition(0, 0, 100, 40);
    object.SetTrigger(new CDefaultTrigger);
    object.SetDigits(0, 4, 0, 0, 1, 0);
    auto* text = new PrintedText;
    object.SetTextElement(text);
    auto* adapter = new CInputUnsignedAdapter<uint16_t>(false, false, 0, 9999);
    // The adapter writes the same word 43 that the object displays, so an entered number comes
    // back through the refresh.
    adapter->ReplaceDevice(HwDevice(43, DEV_TYPE_WORD), true);
    adapter->SetDigits(4, 0);
    adapter->SetTrigger(new CDefaultTrigger);
    object.SetInputAdapter(adapter);
    object.Open();

    std::atomic<bool> stop{false};
    // While this thread runs, it alone refreshes, draws and appends to the printed texts; the main
    // thread keeps to the gateway, the adapter and device memory. The vector has no lock, so it
    // may be read only after the join.
    std::thread refresh([&] {
        while (!stop) {
            if (object.MakeDrawRegion(nullptr, false))
                object.Draw(nullptr);
        }
    });
    constexpr uint16_t kDigitZero = 33;
    const uint16_t entered[] = {7, 42, 815, 9999};
    // The checks in this loop are EXPECTs on purpose: an ASSERT would return with the thread still
    // joinable, and destroying such a std::thread ends the process.
    for (uint16_t value : entered) {
        EXPECT_TRUE(gateway->AttachAdapter(adapter, 0, false));
        // 815 goes in as the keys 41, 34 and 38.
        for (QChar digit : QString::number(value))
            gateway->SetInputKey(0, uint16_t(kDigitZero + digit.digitValue()), 0);
        EXPECT_TRUE(gateway->SetInputKey(0, KEYPAD_KEY_ENTER, 0)) << value;
        // Starts at 0, which is none of the entered numbers, so a read that fills in nothing fails
        // the comparison.
        uint16_t written = 0;
        CInternalMemory::GetInstance()->GetDevData(*adapter->GetWriteDevice(), &written, 2);
        EXPECT_EQ(written, value);
    }
    stop = true;
    refresh.join();
    EXPECT_EQ(gateway->GetCurAdapter(), nullptr);
    // The thread may have stopped before it showed the last number, so one more refresh and draw
    // run here, where nothing else touches the object.
    object.MakeDrawRegion(nullptr, false);
    object.Draw(nullptr);
    EXPECT_EQ(text->printed.empty() ? QString() : text->printed.back(), QStringLiteral("9999"));
    CKeyInputGateway::ResetForTesting();
}
