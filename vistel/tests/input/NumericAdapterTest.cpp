/*
 * Drives numeric keypad input from typed keys to the device word and checks both ends. The fixture
 * builds an adapter bound to word 50, feeds it through OnKey or SetText, calls Commit, and reads
 * the word back from internal memory. SetText puts in a whole text without key presses, so those
 * tests show what Commit itself refuses. A marker written before a commit tells a refused write
 * from a performed one. The last test calls the scaling and BCD helpers directly, without an
 * adapter.
 */
#include "include/UserMessages.h"
#include "kernit/conditions/DataKind.h"
#include "kernit/conditions/Range.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/resources/TextManager.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "vistel/input/NumericAdapters.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Digit keys have consecutive codes from here on, so Key('7') gives 33 + 7 = 40.
constexpr uint16_t kDigit0 = 33;
constexpr uint16_t kPoint = 76;
constexpr uint16_t kMinus = 78;
constexpr platform::WindowId kNotify = 41;

// Returns a bare new object. Set and Written wrap it in a unique_ptr for one memory access, while
// Ready passes it on to the adapter. The size counts bytes, so a float needs 4.
CDeviceInfo* Word(uint32_t index, uint16_t size = 2)
{
    auto* device = new CDeviceInfo;
    device->m_bInternal = 1;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nAccessType = DEV_TYPE_WORD;
    device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, index);
    device->m_Device.m_nSize = size;
    return device;
}

uint16_t Key(char c)
{
    if (c == '.')
        return kPoint;
    if (c == '-')
        return kMinus;
    // 'A' to 'F' become codes 1 to 6, the same codes the BCD test sends as plain numbers.
    if (c >= 'A' && c <= 'F')
        return uint16_t(1 + c - 'A');
    // Whatever is left is taken for a decimal digit without a check, so callers may pass just '0'
    // to '9', '.', '-' and upper-case 'A' to 'F'.
    return uint16_t(kDigit0 + c - '0');
}

class NumericAdapterTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        CTextManager::Instance();
        Set(0xFFFF);
    }
    void TearDown() override
    {
        CTextManager::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // The written word starts as a marker that no commit writes.
    static void Set(uint32_t value)
    {
        // Four bytes are written whatever the test reads later, so a 32-bit read finds no
        // leftovers in its upper half.
        std::unique_ptr<CDeviceInfo> device(Word(50, 4));
        CInternalMemory::GetInstance()->SetDevData(*device, &value, 4);
    }
    static uint32_t Written(uint16_t size = 2)
    {
        std::unique_ptr<CDeviceInfo> device(Word(50, size));
        // Starting from 0 keeps the upper half clear when two bytes are read, so the result
        // compares directly with a 16-bit number.
        uint32_t value = 0;
        CInternalMemory::GetInstance()->GetDevData(*device, &value, size);
        return value;
    }
    // Binds the device and sets the digits before ResetInput, so the empty input starts in the
    // final format. The size must fit the adapter's value type: 2 for 16-bit types, 4 for float.
    template <class A>
    static std::unique_ptr<A> Ready(std::unique_ptr<A> adapter, uint8_t digits, uint8_t decimals, uint16_t size = 2)
    {
        adapter->ReplaceDevice(Word(50, size), true);
        adapter->SetDigits(digits, decimals);
        adapter->ResetInput();
        return adapter;
    }
    static void Type(CInputBufferAdapter& adapter, const char* keys)
    {
        // A true result means the key was handled, not that the text changed. A digit past the
        // decimals or beyond a limit also answers true and leaves the text as it was.
        for (const char* k = keys; *k; ++k)
            EXPECT_TRUE(adapter.OnKey(Key(*k), kNotify)) << *k;
    }

    // Must stay declared before scopedPoster, which is built on a reference to it and has to be
    // destroyed first.
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
};

}  // namespace

TEST_F(NumericAdapterTest, SignedKeysShowTheTypedTextAndCommitTheScaledDigits)
{
    auto adapter = Ready(std::make_unique<CInputSignedAdapter<int16_t>>(false, -1000, 9999), 5, 2);
    Type(*adapter, "12.5");
    // The open decimal place is shown as 0 but is still free: the 6 typed next takes it, giving
    // 12.56, and the 7 finds no place left.
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("12.50"));
    Type(*adapter, "67");
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("12.56")) << "digits past the decimals are dropped";
    bool reset = true;
    EXPECT_TRUE(adapter->Commit(&reset, kNotify));
    // Two decimals scale the text by 100, so 12.56 is stored as 1256. The limits -1000 and 9999
    // are in the same unscaled form.
    EXPECT_EQ(Written(), 1256u);
    EXPECT_TRUE(reset);
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("0.00"));

    auto plain = Ready(std::make_unique<CInputSignedAdapter<int16_t>>(false, -100, 100), 4, 0);
    Type(*plain, "-");
    EXPECT_EQ(plain->GetInputText(), QStringLiteral("-0"));
    Type(*plain, "4");
    EXPECT_EQ(plain->GetInputText(), QStringLiteral("-4"));
    Type(*plain, "5");
    EXPECT_EQ(plain->GetInputText(), QStringLiteral("-45"));
    Type(*plain, "6");
    EXPECT_EQ(plain->GetInputText(), QStringLiteral("-45")) << "-456 lies under the minimum";
    // The first backspace leaves -4. The second removes the last digit and the sign with it, so
    // the entry is a plain 0 and no longer negative.
    EXPECT_TRUE(plain->OnKey(KEYPAD_KEY_BACKSPACE, kNotify));
    EXPECT_TRUE(plain->OnKey(KEYPAD_KEY_BACKSPACE, kNotify));
    EXPECT_EQ(plain->GetInputText(), QStringLiteral("0"));
    EXPECT_FALSE(plain->IsNegativeEntry());
    EXPECT_FALSE(plain->OnKey(1, kNotify)) << "letters are not keys of a decimal input";
}

// A typed value under the minimum never reaches the device, whatever the
// format; while typing, a first digit under the minimum may still grow.
TEST_F(NumericAdapterTest, TheCommitChecksBothLimitsInEveryFormat)
{
    using Make = std::function<std::unique_ptr<CInputBufferAdapter>()>;
    const struct {
        const char* what;
        Make make;
        const char* text;
        // Decides both the expected result of Commit and whether the marker must survive; the
        // value column counts only when this is true.
        bool written;
        uint32_t value;
    } cases[] = {
        {"signed under", [] { return std::make_unique<CInputSignedAdapter<int16_t>>(false, 5, 100); }, "3", false, 0},
        {"signed negative under", [] { return std::make_unique<CInputSignedAdapter<int16_t>>(false, 5, 100); }, "-3",
         false, 0},
        {"signed over", [] { return std::make_unique<CInputSignedAdapter<int16_t>>(false, 5, 100); }, "101", false, 0},
        {"signed inside", [] { return std::make_unique<CInputSignedAdapter<int16_t>>(false, 5, 100); }, "50", true, 50},
        {"signed 32 negative", [] { return std::make_unique<CInputSignedAdapter<int32_t>>(false, -70000, 0); },
         "-69999", true, uint32_t(-69999)},
        {"unsigned under", [] { return std::make_unique<CInputUnsignedAdapter<uint16_t>>(false, false, 10, 99); },
         "3", false, 0},
        {"unsigned inside", [] { return std::make_unique<CInputUnsignedAdapter<uint16_t>>(false, false, 10, 99); },
         "10", true, 10},
        {"octal under", [] { return std::make_unique<CInputOctalAdapter<uint16_t>>(8, 64); }, "7", false, 0},
        {"octal inside", [] { return std::make_unique<CInputOctalAdapter<uint16_t>>(8, 64); }, "17", true, 15},
        {"hex under", [] { return std::make_unique<CInputHexAdapter<uint16_t>>(0x10, 0xFF, false); }, "F", false, 0},
        {"hex inside", [] { return std::make_unique<CInputHexAdapter<uint16_t>>(0x10, 0xFF, false); }, "AB", true,
         0xAB},
        {"binary under", [] { return std::make_unique<CInputBinaryAdapter<uint16_t>>(4, 7); }, "11", false, 0},
        {"binary inside", [] { return std::make_unique<CInputBinaryAdapter<uint16_t>>(4, 7); }, "101", true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The marker is renewed for each row, since otherwise the value written by an earlier row
        // could pass for this one's.
        Set(0xFFFF);
        std::unique_ptr<CInputBufferAdapter> adapter = c.make();
        adapter->ReplaceDevice(Word(50), true);
        adapter->SetDigits(6, 0);
        // The text skips the checks made while typing, so the limits in Commit alone decide. Octal
        // 17 is 8 + 7 = 15 and passes 8 to 64, while binary 11 is 3 and fails the minimum of 4.
        adapter->SetText(QString::fromLatin1(c.text));
        bool reset = true;
        EXPECT_EQ(adapter->Commit(&reset, kNotify), c.written);
        // Only the low word is read back, so the expected value is masked too: -69999 is
        // 0xFFFEEE91 and leaves 0xEE91.
        EXPECT_EQ(Written(), c.written ? (c.value & 0xFFFF) : 0xFFFFu);
    }
    auto typing = Ready(std::make_unique<CInputSignedAdapter<int16_t>>(false, 5, 100), 3, 0);
    Type(*typing, "12");
    EXPECT_EQ(typing->GetInputText(), QStringLiteral("12")) << "the 1 on the way to 12 is kept";
    EXPECT_EQ(typing->GetMinText(), QStringLiteral("5"));

    auto real = Ready(std::make_unique<CInputFloatAdapter>(5.0f, 100.0f), 6, 2, 4);
    real->SetText(QStringLiteral("3.5"));
    bool reset = true;
    // The fixture's marker fills only the low half, while a float covers all four bytes, so the
    // whole width is marked here.
    Set(0xFFFFFFFF);
    EXPECT_FALSE(real->Commit(&reset, kNotify));
    EXPECT_EQ(Written(4), 0xFFFFFFFFu);
    real->SetText(QStringLiteral("12.25"));
    EXPECT_TRUE(real->Commit(&reset, kNotify));
    const uint32_t bits = Written(4);
    float value = 0;
    // The four bytes are the float's bit pattern, not a number to convert, so they are copied as
    // they are.
    std::memcpy(&value, &bits, 4);
    EXPECT_FLOAT_EQ(value, 12.25f);

    // Binary digits only make the value larger: 1 may grow into 10 above a minimum of 2.
    auto binary = Ready(std::make_unique<CInputBinaryAdapter<uint16_t>>(2, 7), 3, 0);
    Type(*binary, "10");
    EXPECT_EQ(binary->GetInputText(), QStringLiteral("10"));
    Set(0xFFFF);
    EXPECT_TRUE(binary->Commit(&reset, kNotify));
    // Binary 10 is 2, exactly the minimum, so the lower limit itself is allowed.
    EXPECT_EQ(Written(), 2u);
}

TEST_F(NumericAdapterTest, BcdInputTakesDecimalDigitsOnlyAndWritesThePattern)
{
    auto adapter = Ready(std::make_unique<CInputHexAdapter<uint16_t>>(0, 2000, true), 4, 0);
    for (uint16_t letter = 1; letter <= 6; ++letter)
        EXPECT_TRUE(adapter->OnKey(letter, kNotify));
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("0"));
    Type(*adapter, "1234");
    bool reset = true;
    EXPECT_TRUE(adapter->Commit(&reset, kNotify));
    // Each decimal digit fills four bits, so 1234 is stored as 0x1234, which read as a plain
    // number would be 4660.
    EXPECT_EQ(Written(), 0x1234u);
    EXPECT_EQ(adapter->GetMaxText(), QStringLiteral("2000"));

    // The commit has emptied the input, so typing starts afresh: 2, 25 and 250 pass, and the last
    // 0 would make 2500, above 2000.
    Type(*adapter, "2500");
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("250")) << "the key that passes the maximum is undone";
    Set(0xFFFF);
    adapter->SetText(QStringLiteral("2500"));
    EXPECT_FALSE(adapter->Commit(&reset, kNotify));
    EXPECT_EQ(Written(), 0xFFFFu);

    auto hex = Ready(std::make_unique<CInputHexAdapter<uint16_t>>(0, 0xFFFF, false), 4, 0);
    Type(*hex, "1F");
    EXPECT_EQ(hex->GetInputText(), QStringLiteral("1F"));
    EXPECT_EQ(hex->GetMaxText(), QStringLiteral("FFFF"));
}

TEST_F(NumericAdapterTest, InputCasesDecideTheWriteAndARefusalKeepsTheKeypad)
{
    auto adapter = Ready(std::make_unique<CInputSignedAdapter<int16_t>>(false, 0, 1000), 4, 0);
    // The cases are alternatives: 30 equals only the second and is written, while 20 lies within 0
    // to 1000 but equals neither and is refused.
    for (int32_t wanted : {10, 30}) {
        auto* range = new CRange(RANGE_SRC_CONST, &wanted, nullptr, DATAKIND_S16, {});
        range->AddObjValueTerm(DATAKIND_S16, CMP_EQ);
        adapter->AddInputCase(range);
    }
    adapter->SetText(QStringLiteral("20"));
    bool reset = true;
    EXPECT_FALSE(adapter->Commit(&reset, kNotify));
    EXPECT_FALSE(reset) << "the keypad stays";
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("20"));
    EXPECT_EQ(Written(), 0xFFFFu);

    adapter->SetText(QStringLiteral("30"));
    reset = true;
    EXPECT_TRUE(adapter->Commit(&reset, kNotify));
    EXPECT_TRUE(reset);
    EXPECT_EQ(Written(), 30u);
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("0"));
}

// A value outside the range the scaling maps back is not written; the user
// is told and the keypad stays with the text.
TEST_F(NumericAdapterTest, InverseScalingMapsTheTypedRangeAndRefusesWhatLiesOutside)
{
    CProjectProperty::Instance()->SetScrMngWnd(kNotify);
    auto adapter = Ready(std::make_unique<CInputUnsignedAdapter<uint16_t>>(false, false, 0, 200), 4, 0);
    // The device range 0 to 4000 is typed as 0 to 100, so 50 becomes 50 * 4000 / 100 = 2000. The
    // adapter's maximum of 200 applies to the typed number, or 2000 would be refused.
    adapter->SetScaling(true, true, 0, 4000, 0, 100);
    adapter->SetText(QStringLiteral("50"));
    bool reset = true;
    EXPECT_TRUE(adapter->Commit(&reset, kNotify));
    EXPECT_EQ(Written(), 2000u);
    EXPECT_EQ(poster.Count(UM_SHOW_INPUT_ERROR), 0u);

    Set(0xFFFF);
    // 101 is still under the adapter's maximum of 200, so it is the scaling range that refuses it.
    adapter->SetText(QStringLiteral("101"));
    reset = true;
    EXPECT_FALSE(adapter->Commit(&reset, kNotify));
    EXPECT_EQ(Written(), 0xFFFFu);
    EXPECT_FALSE(reset);
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("101"));
    EXPECT_EQ(poster.Count(UM_SHOW_INPUT_ERROR), 1u);
    EXPECT_FALSE(CTextManager::GetInstance()->GetInputErrorMsg().isEmpty());
    // TearDown does not reset this object, so the test does it at its end. An ASSERT added above
    // would return early on failure and skip this line.
    CProjectProperty::ResetForTesting();
}

TEST_F(NumericAdapterTest, TheCompletionBitRisesOnAWriteAndFallsAfterTheResetTime)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto adapter = Ready(std::make_unique<CInputSignedAdapter<int16_t>>(false, 0, 100), 3, 0);
    CDeviceInfo* completion = HwDevice(16 * 60, DEV_TYPE_BIT);
    // A copy taken before the pointer goes to the adapter, so that reading the bit does not depend
    // on how long that object lives.
    const CDeviceInfo bit = *completion;
    adapter->SetCompletionDevice(completion);
    adapter->SetCompletionReset(1, 500);
    const auto read = [&bit] {
        // Starts as neither 0 nor 1, so a read that delivers nothing cannot look like a valid bit.
        uint8_t value = 0xFF;
        CInternalMemory::GetInstance()->GetDevData(bit, &value, 1);
        return value;
    };
    adapter->SetText(QStringLiteral("7"));
    bool reset = true;
    ASSERT_TRUE(adapter->Commit(&reset, kNotify));
    EXPECT_EQ(read(), 1);
    // The reset must already be waiting on the fake clock before time moves; otherwise its 500 ms
    // could start counting after the advance.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(499);
    EXPECT_EQ(read(), 1);
    clock.Advance(1);
    // The fake clock only releases the waiter, and the bit falls some real time later. The real
    // deadline ends the loop with a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(read(), 0);
}

TEST(NumericConversionTest, ScalingAndBcdHelpersFollowTheirRules)
{
    EXPECT_EQ(_ScaleInputU16(0, 0, 33, 0, 1000, 0, 100), 330);
    // The second argument switches rounding: 2 * 10 / 3 is 6.67, giving 7 with it and 6 without.
    // The negative case below rounds -6.67 to -7 in the same way.
    EXPECT_EQ(_ScaleInputU16(0, 1, 2, 0, 10, 0, 3), 7);
    EXPECT_EQ(_ScaleInputU16(0, 0, 2, 0, 10, 0, 3), 6);
    EXPECT_EQ(_ScaleInputS16(0, 1, -2, -10, 0, -3, 0), -7);
    EXPECT_EQ(_ScaleInputU32(0, 1, 50, 0, 4000, 0, 100), 2000u);
    uint64_t out = 0;
    EXPECT_TRUE(_BCD64ToBinary(0x1234, &out));
    EXPECT_EQ(out, 1234u);
    EXPECT_FALSE(_BCD64ToBinary(0x12A4, &out));
    // Digits are taken from the lowest four bits upwards: the 4 is stored, then the A ends the
    // conversion. After a false result the output therefore holds a partial number.
    EXPECT_EQ(out, 4u);
    // Sixteen nines fill all 64 bits, the largest BCD value there is.
    EXPECT_TRUE(_BCD64ToBinary(0x9999999999999999ull, &out));
    EXPECT_EQ(out, 9999999999999999ull);
}
