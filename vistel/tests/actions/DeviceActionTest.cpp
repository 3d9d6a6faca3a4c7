/*
 * Runs the word, bit, multi and null actions and the range triggers against the panel's internal
 * HW memory and reads back what they wrote. A typical test places a start value with HwWord or
 * HwBit, hands the device to an action, calls DoAction and sometimes EndAction, then compares the
 * word or bit. Auto return adds a worker on a fake clock, and script operations run small programs
 * assembled in the test and served to the script machine. Script state is shared by the whole
 * process, so the fixture clears it after each test.
 */
#include "platform/Clock.h"
#include "tagpool/memory/InternalMemory.h"
#include "scriven/machine/STKMC.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScriptAssembler.h"
#include "testsupport/ScriptFileServer.h"
#include "vistel/actions/BitActions.h"
#include "vistel/actions/MultiAction.h"
#include "vistel/actions/WordAction.h"
#include "vistel/conditions/RangeTrigger.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <gtest/gtest.h>

namespace {

// Writes the start value and returns a new device that points at it. Two bytes are written
// whatever size says, so with size 4 the upper word keeps what it held. The tests pass the pointer
// on to an action or trigger, and delete it where they keep it for themselves.
CDeviceInfo* HwWord(uint32_t word, uint16_t value, uint16_t size = 2)
{
    auto* device = new CDeviceInfo;
    device->m_bInternal = 1;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nAccessType = DEV_TYPE_WORD;
    device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, word);
    device->m_Device.m_nSize = size;
    EXPECT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, &value, 2));
    return device;
}

// What the panel's HW area holds now at a word or bit.
uint16_t HwValue(uint8_t type, uint32_t position, uint16_t size)
{
    CDeviceInfo device;
    device.m_bInternal = 1;
    device.m_Device.m_nAccessType = type;
    device.m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, position);
    device.m_Device.m_nSize = size;
    // A start value no test expects, so a read that fails without writing is noticed.
    uint16_t value = 0xEEEE;
    EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(device, &value, size));
    return value;
}
uint16_t WordAt(uint32_t word)
{
    return HwValue(DEV_TYPE_WORD, word, 2);
}
uint8_t BitAt(uint32_t index)
{
    // A bit is read as one byte, so the other byte still holds 0xEE from the start value; the cast
    // drops it.
    return static_cast<uint8_t>(HwValue(DEV_TYPE_BIT, index, 1));
}

// Packs the settings of a digit step: the BCD flag in the low byte, the digit position in the
// next, the step in the upper half. Param(1, 1, 0xFFFF) gives 0xFFFF0101, where 0xFFFF is a step
// of -1. The casts widen the values before they are shifted.
uint32_t Param(uint8_t bcd, uint8_t position, uint16_t step)
{
    return bcd | (uint32_t(position) << 8) | (uint32_t(step) << 16);
}

constexpr uint32_t kTarget = 100;
// Bit 3 of word 200, which is index 3203 and well clear of the words from kTarget upwards that the
// other checks write.
constexpr uint32_t kBitIndex = 200 * 16 + 3;

class DeviceActionTest : public DeviceMemoryTest {
protected:
    void TearDown() override
    {
        // The loader and the global data belong to the machine class, not to this fixture, and
        // would otherwise carry over into the next test.
        STKMC::SetScriptLoader({});
        STKMC::DeleteGlobalData();
        DeviceMemoryTest::TearDown();
    }

    // The machines of the actions run this script file.
    void LoadScripts(const testsupport::ScriptAssembler& code)
    {
        // Kept in a member so the bytes live as long as the fixture and not just for this call.
        m_scripts = code.Build();
        // A failed ASSERT leaves this helper but not the test that called it, which then carries
        // on without scripts.
        ASSERT_FALSE(m_scripts.isEmpty());
        testsupport::ServeScriptFile(m_scripts);
    }

private:
    QByteArray m_scripts;
};

}  // namespace

TEST_F(DeviceActionTest, WordOperationsWriteWhatTheirArithmeticGives)
{
    // A mask of 0 means the whole word. With mask 0xFF00 the operand lands in the high byte and
    // the rest stays: 0x34 into 0x12AB gives 0x34AB, and -1 fills the byte to give 0xFFAB.
    struct Case {
        const char* what;
        uint16_t current;
        int32_t operand;
        uint8_t operation;
        uint32_t mask;
        uint32_t parameter;
        // Digit positions count from 1 at the lowest digit, and a step wraps inside its digit:
        // 0x0019 plus 1 gives 0x0010 with the tens untouched, and 0x0010 minus 1 gives 0x0019.
        // Hexadecimal digits wrap from F to 0. A digit above 9 in BCD, position 5 of a four-digit
        // word, a script id of 0 and an unknown operation leave the word as it was.
        uint16_t written;
    } cases[] = {
        {"set the high byte", 0x12AB, 0x34, WORD_OP_SET, 0xFF00, 0, 0x34AB},
        {"set -1 into the high byte", 0x12AB, -1, WORD_OP_SET, 0xFF00, 0, 0xFFAB},
        {"set the whole word", 0x12AB, 0x5678, WORD_OP_SET, 0, 0, 0x5678},
        {"add to the low byte", 0x12FE, 1, WORD_OP_ADD, 0x00FF, 0, 0x12FF},
        {"subtract", 10, 3, WORD_OP_SUBTRACT, 0, 0, 7},
        {"BCD digit step, no carry", 0x0019, 0, WORD_OP_DIGIT_STEP, 0, Param(1, 1, 1), 0x0010},
        {"BCD digit step down", 0x0010, 0, WORD_OP_DIGIT_STEP, 0, Param(1, 1, 0xFFFF), 0x0019},
        {"BCD digit above 9", 0x001A, 0, WORD_OP_DIGIT_STEP, 0, Param(1, 1, 1), 0x001A},
        {"hexadecimal digit step", 0x00F0, 0, WORD_OP_DIGIT_STEP, 0, Param(0, 2, 1), 0x0000},
        {"digit position 5 of a word", 0x0001, 0, WORD_OP_DIGIT_STEP, 0, Param(0, 5, 1), 0x0001},
        {"script without id", 0x1234, 0, WORD_OP_SCRIPT, 0, 0, 0x1234},
        {"unknown operation", 0x1234, 5, 20, 0, 0, 0x1234},
    };
    for (const Case& c : cases) {
        CWordAction<int16_t> action(static_cast<int16_t>(c.operand), false, c.operation, 0);
        // The shift has to match the mask: the field under 0xFF00 starts at bit 8, the others in
        // the table at bit 0.
        action.SetMask(c.mask, c.mask == 0xFF00 ? 8 : 0);
        action.SetParameter(1, &c.parameter);
        action.SetTargetDevice(HwWord(kTarget, c.current));
        action.DoAction(0, nullptr);
        EXPECT_EQ(WordAt(kTarget), c.written) << c.what;
        // The rows that write nothing end as done too, so the status does not tell whether the
        // word changed.
        EXPECT_EQ(action.GetStatus(), ACTION_STATUS_DONE) << c.what;
        // Done and finished are separate: the press sets the status, while the end flag waits for
        // the release.
        EXPECT_FALSE(action.GetFinishedEndAction()) << c.what;
        action.EndAction(nullptr);
        EXPECT_TRUE(action.GetFinishedEndAction()) << c.what;
    }
}

TEST_F(DeviceActionTest, UnsignedZeroMinusOneWrapsInItsType)
{
    CWordAction<uint16_t> word(1, false, WORD_OP_SUBTRACT, 0);
    word.SetTargetDevice(HwWord(kTarget, 0));
    word.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget), 0xFFFF);

    CWordAction<uint32_t> wide(1, false, WORD_OP_SUBTRACT, 0);
    // HwWord fills just word 100; word 101 has to be zero already for the 32-bit value to be 0.
    // Then 0 - 1 borrows through both words and leaves 0xFFFF in each.
    CDeviceInfo* target = HwWord(kTarget, 0, 4);
    wide.SetTargetDevice(target);
    wide.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget), 0xFFFF);
    EXPECT_EQ(WordAt(kTarget + 1), 0xFFFF);
}

TEST_F(DeviceActionTest, OperandAndOffsetDevicesMustReadValid)
{
    // The operand from a device.
    CWordAction<int16_t> fromDevice(0, true, WORD_OP_ADD, 0);
    fromDevice.SetTargetDevice(HwWord(kTarget, 10));
    fromDevice.SetSourceDevice(HwWord(kTarget + 1, 5));
    fromDevice.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget), 15);
    // Replaces a source that read 5 with one that has no value yet. Had the old operand been used
    // again, the word would show 20 instead of 15.
    fromDevice.SetSourceDevice(UnreadPlcBit(0x300));
    fromDevice.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget), 15) << "an operand not yet read writes nothing";

    // The target moved by the offset device's value.
    CWordAction<int16_t> indexed(7, false, WORD_OP_SET, 0);
    indexed.SetTargetDevice(HwWord(kTarget, 0));
    // The offset device holds 3, so the write goes to word 103 and word 100 must stay 0.
    indexed.SetOffsetDevice(HwWord(kTarget + 20, 3));
    EXPECT_TRUE(indexed.GetUseOffsetDev());
    indexed.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget + 3), 7);
    EXPECT_EQ(WordAt(kTarget), 0);

    CWordAction<int16_t> badOffset(9, false, WORD_OP_SET, 0);
    // Uses a word not touched above, so a write that ignored the offset and went to the plain
    // target would show as 9.
    badOffset.SetTargetDevice(HwWord(kTarget + 5, 0));
    badOffset.SetOffsetDevice(UnreadPlcBit(0x301));
    badOffset.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget + 5), 0);
}

TEST_F(DeviceActionTest, BitSwitchesWriteTheirValues)
{
    CBitSetAction set;
    set.SetTargetDevice(HwBit(kBitIndex, 0));
    set.DoAction(0, nullptr);
    EXPECT_EQ(BitAt(kBitIndex), 1);

    // A bit switch on a word writes the whole word: the value and zeros.
    CBitSetAction onWord;
    // The high byte starts filled to show that the switch replaces the word and does not just set
    // its lowest bit.
    onWord.SetTargetDevice(HwWord(kTarget, 0xFF00));
    onWord.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget), 1);

    CBitReSetAction reset;
    reset.SetTargetDevice(HwBit(kBitIndex, 1));
    reset.DoAction(0, nullptr);
    EXPECT_EQ(BitAt(kBitIndex), 0);

    CBitMomentaryAction momentary;
    momentary.SetTargetDevice(HwBit(kBitIndex, 0));
    momentary.DoAction(0, nullptr);
    EXPECT_EQ(BitAt(kBitIndex), 1);
    // The press is complete while the bit is still on; it is the release that writes the 0 and
    // sets the end flag.
    EXPECT_EQ(momentary.GetStatus(), ACTION_STATUS_DONE);
    momentary.EndAction(nullptr);
    EXPECT_EQ(BitAt(kBitIndex), 0);
    EXPECT_TRUE(momentary.GetFinishedEndAction());
}

TEST_F(DeviceActionTest, ToggleWritesOneForAnyValueButOne)
{
    struct Case {
        uint16_t before;
        // The whole word is compared with 1, so 2 and 0x0100 count as not set and become 1; the
        // high byte of 0x0100 is cleared on the way.
        uint16_t after;
    } cases[] = {{2, 1}, {1, 0}, {0, 1}, {0x0100, 1}};
    for (const Case& c : cases) {
        CBitAlternateAction toggle;
        toggle.SetTargetDevice(HwWord(kTarget, c.before));
        toggle.DoAction(0, nullptr);
        EXPECT_EQ(WordAt(kTarget), c.after) << c.before;
    }
    // At an offset: the value there is read at once.
    CBitAlternateAction indexed;
    indexed.SetTargetDevice(HwWord(kTarget, 0));
    indexed.SetOffsetDevice(HwWord(kTarget + 20, 2));
    // Called just to put 1 into word 102; the device it returns is not needed. The target word
    // holds 0, so a toggle based on the wrong word would write 1 here instead of 0.
    delete HwWord(kTarget + 2, 1);
    indexed.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget + 2), 0);
    EXPECT_EQ(WordAt(kTarget), 0);
}

TEST_F(DeviceActionTest, NoBitSwitchWritesThroughAnOffsetThatIsNotValid)
{
    std::unique_ptr<CBitAction> actions[] = {
        std::make_unique<CBitSetAction>(), std::make_unique<CBitReSetAction>(),
        std::make_unique<CBitMomentaryAction>(), std::make_unique<CBitAlternateAction>()};
    int index = 0;
    for (auto& action : actions) {
        // Set starts from 0, reset and toggle from 1, so a write by one of these would change the
        // word.
        const uint16_t before = index % 2 ? 1 : 0;
        action->SetTargetDevice(HwWord(kTarget, before));
        action->SetOffsetDevice(UnreadPlcBit(0x310));
        action->DoAction(0, nullptr);
        action->EndAction(nullptr);
        EXPECT_EQ(WordAt(kTarget), before) << "action " << index;
        ++index;
    }
}

namespace {

// Bit switches with auto return on the fake clock: the worker waits on the
// clock, so time moves only when the test says.
class AutoReturnTest : public DeviceActionTest {
protected:
    void SetUp() override
    {
        DeviceActionTest::SetUp();
        // The clock is swapped for the whole process, so TearDown has to take it out again before
        // this fixture and its clock member are destroyed.
        platform::SetClock(&clock);
        clock.SetAutoAdvanceOnSleep(false);
    }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        DeviceActionTest::TearDown();
    }
    // Moves time once the worker waits, and waits for it to settle again.
    void Advance(uint64_t ms)
    {
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(ms);
    }
    static bool BitBecomes(uint8_t value)
    {
        // The worker writes the bit on its own thread some time after the clock moves, so the
        // value is polled and not read once.
        return testsupport::Eventually([&] { return BitAt(kBitIndex) == value; });
    }

    platform::FakeClock clock;
};

}  // namespace

TEST_F(AutoReturnTest, ReturnFollowsTheDelayAndAPressStartsItAgain)
{
    CBitSetAction action;
    action.SetTargetDevice(HwBit(kBitIndex, 0));
    // The delay counts in units of 100 ms, so 5 gives 500. The first argument switches the return
    // on; with 0 the same delay has no effect.
    action.SetAutoReturn(1, 5);
    EXPECT_EQ(action.GetReturnDelay(), 500u);

    action.DoAction(0, nullptr);
    EXPECT_EQ(BitAt(kBitIndex), 1);
    // The first press is due to return at 500. Pressing again at 300 moves that to 800, and 300 +
    // 499 = 799 is past the old time but still before the new one.
    Advance(300);
    action.DoAction(0, nullptr);  // at 300: the return moves to 800
    Advance(499);
    ASSERT_TRUE(clock.WaitForWaiters(1)) << "still waiting at 799";
    EXPECT_EQ(BitAt(kBitIndex), 1);
    clock.Advance(1);
    EXPECT_TRUE(BitBecomes(0)) << "the return at 800 ms";

    // A press after the return starts a new one.
    action.DoAction(0, nullptr);
    EXPECT_EQ(BitAt(kBitIndex), 1);
    Advance(500);
    EXPECT_TRUE(BitBecomes(0));
}

TEST_F(AutoReturnTest, ResetReturnsToOneAndDestroyingTheActionReturnsAtOnce)
{
    {
        CBitReSetAction action;
        action.SetTargetDevice(HwBit(kBitIndex, 1));
        action.SetAutoReturn(1, 5);
        action.DoAction(0, nullptr);
        EXPECT_EQ(BitAt(kBitIndex), 0);
        Advance(100);
        // The worker is waiting again with 400 ms to go, so the end of this block has to interrupt
        // it and not just collect one that has finished.
        ASSERT_TRUE(clock.WaitForWaiters(1));
    }  // the screen closes at 100 ms
    // Read once without polling: the destructor must have written the value before it returned.
    // The clock still at 100 shows that the return did not wait for its 500 ms.
    EXPECT_EQ(BitAt(kBitIndex), 1) << "written before the action was gone";
    EXPECT_EQ(clock.TickCount64(), 100u);
}

TEST_F(AutoReturnTest, WithoutAutoReturnNothingWaits)
{
    CBitSetAction action;
    action.SetTargetDevice(HwBit(kBitIndex, 0));
    action.SetAutoReturn(0, 5);
    action.DoAction(0, nullptr);
    EXPECT_EQ(clock.Waiters(), 0);
    EXPECT_EQ(BitAt(kBitIndex), 1);
}

namespace {

// A member that records the order of the calls it gets.
class OrderAction : public CObjectAction {
public:
    OrderAction(std::vector<std::string>& log, std::string name, bool allowNext = true)
        : m_log(log), m_name(std::move(name)), m_allowNext(allowNext)
    {
    }
    void DoAction(platform::WindowId, QWidget* view) override
    {
        _BeginPress(view);
        m_log.push_back(m_name + " press");
        // Read between the begin and end of the press, because the entry shows which action counts
        // as current at that moment. Without a container it stays null.
        if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
            current = container->GetCurrentAction();
        _EndPress();
    }
    void EndAction(QWidget* view) override
    {
        m_log.push_back(m_name + " release");
        _Release(view, Release::Redraw);
    }
    bool IsNextActionAllowed() override { return m_allowNext; }

    CObjectAction* current = nullptr;

private:
    // A reference, so the log must outlive the actions writing to it; the test declares it before
    // the action that holds them.
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_allowNext;
};

}  // namespace

TEST_F(DeviceActionTest, MultiActionRunsItsMembersAsOnePress)
{
    std::vector<std::string> log;
    // Three member slots, and script ids of 0 so that no script runs at the press or release.
    CMultiAction multi(3, 0, 0);
    auto* first = new OrderAction(log, "first");
    auto* third = new OrderAction(log, "third");
    // Slot 1 stays empty for now, and the press and release have to pass over it.
    EXPECT_TRUE(multi.SetSubAction(0, first, true));
    EXPECT_TRUE(multi.SetSubAction(2, third, true));
    // With three slots the last index is 2, so 3 is refused.
    EXPECT_FALSE(multi.SetSubAction(3, new OrderAction(log, "past the end"), true));
    EXPECT_TRUE(multi.GetTouchMode());

    multi.DoAction(0, nullptr);
    EXPECT_EQ(multi.GetStatus(), ACTION_STATUS_DONE);
    EXPECT_EQ(first->GetStatus(), ACTION_STATUS_NONE) << "members keep out of the status";
    // A member that asks for the current action gets the multi action, since the whole set counts
    // as one press.
    EXPECT_EQ(first->current, &multi);
    multi.EndAction(nullptr);
    // All presses come before the first release, each round in slot order.
    EXPECT_EQ(log, (std::vector<std::string>{"first press", "third press", "first release", "third release"}));
    EXPECT_TRUE(multi.GetFinishedEndAction());
    EXPECT_TRUE(multi.IsNextActionAllowed());

    // One member that forbids a next action, or has no touch feedback, decides for the whole set,
    // even though the other two allow both.
    EXPECT_TRUE(multi.SetSubAction(1, new OrderAction(log, "screen change", false), false));
    EXPECT_FALSE(multi.IsNextActionAllowed());
    EXPECT_FALSE(multi.GetTouchMode()) << "a member without feedback hides the pressed look";

    CMultiAction empty(0, 0, 0);
    empty.DoAction(0, nullptr);
    empty.EndAction(nullptr);
    EXPECT_TRUE(empty.IsNextActionAllowed());
}

TEST_F(DeviceActionTest, NullActionLeavesEvenTheStatusAlone)
{
    CNullAction action;
    action.DoAction(0, nullptr);
    action.EndAction(nullptr);
    EXPECT_EQ(action.GetStatus(), ACTION_STATUS_NONE);
    EXPECT_TRUE(action.GetFinishedEndAction());
}

TEST_F(DeviceActionTest, RangeTriggersDecodeTheirDeviceBeforeTheCondition)
{
    auto bcdRange = [] {
        auto* range = new CRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_BCD32, nullptr);
        // The constant is the plain number 99, not the BCD pattern, so it matches after the device
        // value has been decoded.
        range->AddConstTerm(DATAKIND_BCD32, CMP_EQ, 99);
        return range;
    };
    // The devices in this test lie at least four words apart apart from the last one, which keeps
    // the two-word values from overlapping.
    CRangeTrigger<uint32_t> bcd(HwWord(kTarget, 0x99, 4), true);
    EXPECT_FALSE(bcd.IsTriggered()) << "no condition yet";
    bcd.SetCase(bcdRange());
    EXPECT_TRUE(bcd.IsTriggered()) << "0x99 compares 99";

    CRangeTrigger<uint32_t> raw(HwWord(kTarget + 4, 0x99, 4), false);
    raw.SetCase(bcdRange());
    EXPECT_FALSE(raw.IsTriggered()) << "without BCD 0x99 is 153";

    // The A in 0x00A1 is no decimal digit, so decoding gives no value to compare.
    CRangeTrigger<int16_t> badDigit(HwWord(kTarget + 8, 0x00A1), true);
    auto* any = new CRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_S16, nullptr);
    badDigit.SetCase(any);
    EXPECT_FALSE(badDigit.IsTriggered()) << "an invalid digit";

    CRangeTrigger<int16_t> unread(UnreadPlcBit(0x320), false);
    unread.SetCase(new CRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_S16, nullptr));
    EXPECT_FALSE(unread.IsTriggered()) << "a value not yet read";

    // The cast stores 0xFFFB, which is -5 again when read as a signed 16-bit value; read as
    // unsigned it would not be below 0.
    CRangeTrigger<int16_t> below(HwWord(kTarget + 9, uint16_t(-5)), false);
    auto* negative = new CRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_S16, nullptr);
    negative->AddConstTerm(DATAKIND_S16, CMP_LT, 0);
    below.SetCase(negative);
    EXPECT_TRUE(below.IsTriggered());
}

TEST_F(DeviceActionTest, ScriptsRunOnTheMaskedFieldAndAroundTheMembers)
{
    using Op = ScriptOp;
    const CDeviceInfo* log = HwWord(kTarget + 30, 0);
    testsupport::ScriptAssembler code;
    code.Script(5).B(Op::TAD, 1).Lit(0x10).Op(Op::TTI).Op(Op::HLT);  // temp += 0x10
    // Scripts 6 and 7 store 0x11 and 0x22 in the same word, so its value tells which of them ran
    // last.
    code.Script(6).Dad(1, *log).Lit(0x11).Op(Op::DTA).Op(Op::HLT);
    code.Script(7).Dad(1, *log).Lit(0x22).Op(Op::DTA).Op(Op::HLT);
    LoadScripts(code);

    CWordAction<int16_t> script(0, false, WORD_OP_SCRIPT, 5);
    // The script sees just the low byte: 0x02 + 0x10 = 0x12, and the high byte 0x12 is put back
    // unchanged, giving 0x1212.
    script.SetMask(0x00FF, 0);
    script.SetTargetDevice(HwWord(kTarget, 0x1202));
    script.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget), 0x1212);

    // One member slot, with script 6 to run at the press and script 7 at the release.
    CMultiAction multi(1, 6, 7);
    auto* member = new CWordAction<int16_t>(0, true, WORD_OP_SET, 0);
    member->SetTargetDevice(HwWord(kTarget + 31, 0));
    // The member copies the scripts' word at the press, so word 131 keeps what stood there at that
    // moment. A copy of the device is handed over because the test deletes log itself.
    member->SetSourceDevice(new CDeviceInfo(*log));
    multi.SetSubAction(0, member, true);
    multi.DoAction(0, nullptr);
    EXPECT_EQ(WordAt(kTarget + 31), 0x11) << "the start script ran before the member";
    EXPECT_EQ(WordAt(kTarget + 30), 0x11);
    multi.EndAction(nullptr);
    EXPECT_EQ(WordAt(kTarget + 30), 0x22) << "the end script ran at the release";
    delete log;
}
