/*
 * Types into the character input adapters and checks the text they show, the bytes they write to
 * internal memory, their completion bit and the messages they post. Text comes in by keys or by
 * SetText, and Commit checks it, writes it to the device or cell, and clears it when asked to. The
 * keypad's caps bit and the device memory are shared beyond a single adapter, so the fixture sets
 * them up before each test and resets them after it.
 */
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace {

// Makes a device in the HW area of internal memory. The caller receives it by raw pointer and
// passes it on to an adapter.
CDeviceInfo* HwDevice(uint8_t accessType, uint32_t index, uint16_t size)
{
    auto* device = new CDeviceInfo;
    device->m_bInternal = 1;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nAccessType = accessType;
    device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, index);
    device->m_Device.m_nSize = size;
    return device;
}

class InputAdapterTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        CSpecialDevManager::Instance();
        // Letters follow this bit, so it has to start off for the first key to type a small
        // letter.
        SetCaps(0);
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp: the special devices go before the memory
        // fixture below them.
        CSpecialDevManager::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }

    static void SetCaps(uint8_t on) { CSpecialDevManager::sWrite2HSDevice(HS_BIT_KEYPAD_CAPS, &on, 1, false); }
    static uint8_t Caps()
    {
        // Neither 0 nor 1, so a read that delivers nothing cannot pass for a real state of the
        // bit.
        uint8_t on = 0xFF;
        CSpecialDevManager::sReadHSDevice(HS_BIT_KEYPAD_CAPS, &on, 1, false);
        return on;
    }
    static std::array<uint8_t, 4> Bytes(const CDeviceInfo& device)
    {
        std::array<uint8_t, 4> bytes{};
        CInternalMemory::GetInstance()->GetDevData(device, bytes.data(), 4);
        return bytes;
    }
    static uint8_t Bit(const CDeviceInfo& device)
    {
        uint8_t value = 0xFF;
        CInternalMemory::GetInstance()->GetDevData(device, &value, 1);
        return value;
    }
    // A character adapter of four bytes writing HW words 10 and 11.
    static std::unique_ptr<CInputASCIIAdapter> TextAdapter(bool hidden = false)
    {
        auto adapter = std::make_unique<CInputASCIIAdapter>(4, hidden, nullptr);
        adapter->ReplaceDevice(HwDevice(DEV_TYPE_WORD, 10, 4), true);
        adapter->SetDigits(4, 0);
        return adapter;
    }
};

}  // namespace

TEST_F(InputAdapterTest, KeysTypeTheirCharacterAndLettersFollowTheKeypadCapsBit)
{
    auto adapter = TextAdapter();
    // Raises the limit of 4 that TextAdapter sets, so that it plays no part here.
    adapter->SetDigits(20, 0);
    EXPECT_TRUE(adapter->OnKey(1, 0));
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("a"));
    adapter->OnKey(KEYPAD_KEY_CAPS, 0);
    EXPECT_EQ(Caps(), 1);
    adapter->OnKey(1, 0);
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("aA"));

    EXPECT_FALSE(adapter->OnKey(90, 0)) << "a code outside the table";
    EXPECT_FALSE(adapter->OnKey(0, 0));
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("aA"));

    // The caps bit is still on from the step above, so key 26 types a capital Z. Digits run from
    // key 33 for '0' to key 42 for '9'.
    const struct {
        uint16_t key;
        QChar typed;
    } table[] = {{26, u'Z'}, {33, u'0'}, {42, u'9'}, {49, u'<'}, {58, u'\\'}, {68, u'@'}, {74, u'\''}, {81, u' '}};
    for (const auto& row : table) {
        // Empties the text first, so what follows is the work of one key.
        adapter->OnKey(KEYPAD_KEY_CLEAR, 0);
        EXPECT_TRUE(adapter->OnKey(row.key, 0)) << row.key;
        EXPECT_EQ(adapter->GetInputText(), QString(row.typed)) << row.key;
    }
    adapter->OnKey(KEYPAD_KEY_BACKSPACE, 0);
    EXPECT_TRUE(adapter->GetInputText().isEmpty());
}

TEST_F(InputAdapterTest, TypingStopsSilentlyAtTheLimit)
{
    auto adapter = TextAdapter();
    adapter->SetDigits(3, 0);
    for (uint16_t key : {1, 2, 3, 4})
        adapter->InputKey(key, 0, 0);
    // At the limit a key still answers true, although the text stays as it was.
    EXPECT_TRUE(adapter->InputKey(u'x', 0, KEYPAD_PARAM_CHARACTER));
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("abc"));

    // Taking back the 'c' makes room for one more character: "abc" becomes "ab" and then "ab#".
    adapter->OnKey(KEYPAD_KEY_BACKSPACE, 0);
    adapter->InputKey(u'#', 0, KEYPAD_PARAM_CHARACTER);
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("ab#")) << "a character key inserts its code as it is";
}

TEST_F(InputAdapterTest, AHiddenAdapterShowsOneStarPerCharacter)
{
    auto adapter = TextAdapter(true);
    adapter->SetText(QStringLiteral("abc"));
    EXPECT_EQ(adapter->GetInputText(), QStringLiteral("***"));

    // This adapter has no argument for hiding and shows stars regardless.
    CInputASCIIAdapterForAuth password(20, nullptr);
    password.SetText(QStringLiteral("secret"));
    EXPECT_EQ(password.GetInputText(), QStringLiteral("******")) << "a password never shows in clear";
    password.ResetInput();
    EXPECT_TRUE(password.GetInputText().isEmpty());
}

TEST_F(InputAdapterTest, CommitWritesTheTextWithItsBytesSwappedWhenAsked)
{
    auto adapter = TextAdapter();
    adapter->SetSwapBytes(1);
    adapter->SetText(QStringLiteral("ABCD"));
    const bool resetAfter = true;
    ASSERT_TRUE(adapter->Commit(&resetAfter, 0));
    // Swapping works within each pair of bytes, so "ABCD" is stored as B, A, D, C.
    EXPECT_EQ(Bytes(*adapter->GetWriteDevice()), (std::array<uint8_t, 4>{'B', 'A', 'D', 'C'}));
    EXPECT_TRUE(adapter->GetInputText().isEmpty()) << "reset after the commit";

    auto plain = TextAdapter();
    plain->SetText(QStringLiteral("xy"));
    ASSERT_TRUE(plain->Commit(&resetAfter, 0));
    // Both adapters write the same two words. The zeros replace the D and C left by the first
    // commit, so a short text clears the rest of its device.
    EXPECT_EQ(Bytes(*plain->GetWriteDevice()), (std::array<uint8_t, 4>{'x', 'y', 0, 0}));
}

TEST_F(InputAdapterTest, ATextLongerThanTheDeviceWritesNothingAndClearsTheCompletionBit)
{
    auto adapter = TextAdapter();
    // Bit devices are counted in bits: 16 * 20 = 320 is the first bit of word 20, clear of words
    // 10 and 11 where the text goes.
    CDeviceInfo* completion = HwDevice(DEV_TYPE_BIT, 16 * 20, 1);
    // A copy for reading the bit, so the checks do not depend on what the adapter does with the
    // device it is given.
    const CDeviceInfo completionCopy = *completion;
    adapter->SetCompletionDevice(completion);
    adapter->SetText(QStringLiteral("ABCD"));
    const bool keep = false;
    ASSERT_TRUE(adapter->Commit(&keep, 0));
    EXPECT_EQ(Bit(completionCopy), 1);

    // Five characters, one more than the four bytes of the device hold.
    adapter->SetText(QStringLiteral("EFGHI"));
    bool quiet = true;
    EXPECT_FALSE(adapter->Validate(&quiet));
    EXPECT_EQ(adapter->GetErrorText(), QStringLiteral("Exceeded the max length."));
    EXPECT_FALSE(adapter->Commit(&keep, 0));
    // These are the bytes of the first commit, which the refused one left in place.
    EXPECT_EQ(Bytes(*adapter->GetWriteDevice()), (std::array<uint8_t, 4>{'A', 'B', 'C', 'D'})) << "nothing written";
    EXPECT_EQ(Bit(completionCopy), 0);
}

// With a reset time of 500, the first commit is at 0 and the second at 400. The bit would fall at
// 500 under the first wait, is still on at 800, and falls at 900, 500 after the second commit.
TEST_F(InputAdapterTest, TheCompletionBitFallsAfterTheResetTimeAndASecondCommitRestartsTheWait)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto adapter = TextAdapter();
    CDeviceInfo* completion = HwDevice(DEV_TYPE_BIT, 16 * 21, 1);
    const CDeviceInfo bit = *completion;
    adapter->SetCompletionDevice(completion);
    adapter->SetCompletionReset(1, 500);
    const bool keep = false;

    adapter->SetText(QStringLiteral("a"));
    ASSERT_TRUE(adapter->Commit(&keep, 0));
    EXPECT_EQ(Bit(bit), 1);
    // The worker has to be waiting on the fake clock before the time moves. An earlier Advance
    // would not count towards its wait.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(400);
    EXPECT_EQ(Bit(bit), 1);

    // The text is still there, because the first commit was told to keep it.
    ASSERT_TRUE(adapter->Commit(&keep, 0));
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(400);
    EXPECT_EQ(Bit(bit), 1) << "the wait started again at the second commit";
    clock.Advance(100);
    // The worker writes on its own thread: wait for it, with a generous bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Bit(bit) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(Bit(bit), 0);
}

TEST_F(InputAdapterTest, APasswordEntryFailsSilentlyWhenEmptyAndCancelsWhenLeftWithoutADecision)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster scoped(poster);
    CInputASCIIAdapterForAuth password(20, nullptr);
    password.SetResultWindow(77);
    password.SetActive(true);
    const bool resetAfter = true;
    // The empty password makes the commit fail, and the adapter stays without a decision.
    EXPECT_FALSE(password.Commit(&resetAfter, 5));
    EXPECT_EQ(poster.Messages().size(), 0u) << "no error shown, no decision posted";

    // Leaving without a decision posts one cancel message to the result window set above.
    password.SetActive(false);
    const auto messages = poster.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].window, 77u);
    EXPECT_EQ(messages[0].message, UM_CANCEL_ACTION);
    EXPECT_EQ(messages[0].wParam, 1u);
}

TEST_F(InputAdapterTest, AGridAdapterCopiesAShortTextAndZeroesTheRestOfTheCell)
{
    CInputASCIIAdapterForGrid grid(6, false);
    std::array<char16_t, 6> cell;
    // Filled with a mark, so the check can tell characters set to zero from characters left alone.
    cell.fill(u'#');
    grid.SetCellBuffer(cell.data(), 6);
    grid.SetText(QStringLiteral("ab"));
    const bool resetAfter = true;
    ASSERT_TRUE(grid.Commit(&resetAfter, 0));
    EXPECT_EQ(cell, (std::array<char16_t, 6>{u'a', u'b', 0, 0, 0, 0}));
    // The first commit succeeded and reset the text, so this one finds it empty.
    EXPECT_FALSE(grid.Commit(&resetAfter, 0)) << "an empty text fails";

    // A text as long as the adapter allows, into a smaller cell: the cell's
    // characters less one, then the terminator, and nothing past the cell.
    CInputASCIIAdapterForGrid longer(10, false);
    // The array has 8 characters but the adapter is told 4. The last four marks show whether it
    // writes past the cell.
    std::array<char16_t, 8> bounded;
    bounded.fill(u'#');
    longer.SetCellBuffer(bounded.data(), 4);
    longer.SetText(QStringLiteral("abcdefghij"));
    ASSERT_TRUE(longer.Commit(&resetAfter, 0));
    EXPECT_EQ(bounded, (std::array<char16_t, 8>{u'a', u'b', u'c', 0, u'#', u'#', u'#', u'#'}));
}
