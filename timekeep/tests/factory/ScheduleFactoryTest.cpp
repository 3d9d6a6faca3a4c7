/*
 * Feeds serialized schedule records to the factory and the section loader, then checks the filters
 * and actions that come out, up to the values the actions write into the panel's memory. Records
 * are described as structs and turned into bytes by the test support writer, so a test states
 * fields and the parser sees only bytes. Damaged input is covered too: single records cut at each
 * length, a section that ends early, and the kept fuzz inputs. Bytes of some inputs are also
 * handed on as fuzzer seeds.
 */
#include "timekeep/tests/ScheduleFixture.h"

#include "fuzz/RegressionInputs.h"
#include "fuzz/ScheduleSectionFuzzDriver.h"
#include "testsupport/DebugLines.h"
#include "testsupport/ScheduleSectionWriter.h"
#include "testsupport/SeedDump.h"
#include "timekeep/exec/BitSchExec.h"
#include "timekeep/exec/ScriptSchExec.h"
#include "timekeep/exec/WordSchExec.h"
#include "timekeep/factory/ScheduleFactory.h"
#include "timekeep/factory/ScheduleSection.h"
#include "timekeep/filter/ScheduleFilter.h"

#include <memory>
#include <span>

namespace {

using testsupport::ScheduleAction;
using testsupport::ScheduleRecord;

// Only a view: the byte array must outlive the span and stay unchanged while it is used.
std::span<const uint8_t> Bytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

class ScheduleFactoryTest : public ScheduleTest {
protected:
    // One record through the factory, as the host parses it; its bytes seed
    // the fuzzer.
    std::unique_ptr<CScheduleFilter> Parse(const ScheduleRecord& record, uint32_t* used = nullptr,
                                           uint16_t* scriptKey = nullptr)
    {
        const QByteArray bytes = testsupport::ScheduleRecordBytes(record);
        const QByteArray seed = schedulefuzz::SectionInput(1, bytes);
        testsupport::DumpSeed("schedule_section",
                              reinterpret_cast<const uint8_t*>(seed.constData()),
                              size_t(seed.size()));
        CScheduleFilter* filter = nullptr;
        // A start value the factory has to overwrite, so that a key it did not set would stand
        // out.
        uint16_t key = 0xFFFF;
        const uint32_t length =
            CScheduleFactory().CreateScriptFilter(&filter, WT_THREAD, nullptr, Bytes(bytes), &key);
        // The whole record must be consumed, neither more nor less, since in a section the next
        // record starts right behind it.
        EXPECT_EQ(length, uint32_t(bytes.size()));
        if (used)
            *used = length;
        if (scriptKey)
            *scriptKey = key;
        return std::unique_ptr<CScheduleFilter>(filter);
    }

    // For the types that act on a device, 1 to 4 in these tests; the value matters for the word
    // types 3 and 4.
    static ScheduleAction Action(uint8_t type, const CDeviceInfo& device, uint32_t value = 0,
                                 bool isSigned = false)
    {
        ScheduleAction action;
        action.type = type;
        action.device = device;
        action.value = value;
        action.isSigned = isSigned;
        return action;
    }
    // Type 5 names a script by its key and leaves the device at its default.
    static ScheduleAction Script(uint16_t key)
    {
        ScheduleAction action;
        action.type = 5;
        action.scriptKey = key;
        return action;
    }
};

// Each time field takes one byte on top of 4 fixed ones: kind 1 stores only the second, 4 + 1 = 5,
// and kind 7 stores all six, 4 + 6 = 10. The weekly kind stores its weekday from 0, while the
// filter itself counts Sunday as 1, so the factory has to shift it.
TEST_F(ScheduleFactoryTest, EachKindReadsItsTimeFieldsAndFiresAtThem)
{
    struct Case {
        ScheduleRecord record;
        uint32_t length;
        std::time_t due;
    };
    // Stored weekday 0 is Sunday: 19 May 2024.
    const Case cases[] = {
        {{1, 1, 0, 0, 0, 0, 0, 30, {}}, 5, At(2024, 5, 15, 12, 0, 30)},
        {{2, 2, 0, 0, 0, 0, 15, 30, {}}, 6, At(2024, 5, 15, 12, 15, 30)},
        {{3, 3, 0, 0, 0, 9, 15, 30, {}}, 7, At(2024, 5, 15, 9, 15, 30)},
        {{4, 4, 0, 0, 0, 9, 15, 30, {}}, 8, At(2024, 5, 19, 9, 15, 30)},
        {{5, 5, 0, 0, 21, 9, 15, 30, {}}, 8, At(2024, 5, 21, 9, 15, 30)},
        {{6, 6, 0, 11, 21, 9, 15, 30, {}}, 9, At(2024, 11, 21, 9, 15, 30)},
        {{7, 7, 26, 11, 21, 9, 15, 30, {}}, 10, At(2026, 11, 21, 9, 15, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.record.kind));
        // Set before parsing, because a filter looks at the clock when it is made: a one-time
        // schedule loaded after its date would never fire.
        clock.SetWallTime(c.due - 1);
        uint32_t used = 0;
        auto filter = Parse(c.record, &used);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(used, c.length);
        EXPECT_EQ(filter->GetScheduleID(), c.record.id);
        EXPECT_EQ(filter->GetType(), WT_THREAD);
        EXPECT_FALSE(filter->IsVerified());
        clock.SetWallTime(c.due);
        EXPECT_TRUE(filter->IsVerified());
        // A day later (a week later for the weekly one) only the daily and
        // more frequent kinds fire again.
        clock.SetWallTime(c.due + 86400);
        // In a zone without clock changes, 86400 seconds later the hour, minute and second are the
        // same again, so only the day, month and year fields decide.
        EXPECT_EQ(filter->IsVerified(), c.record.kind <= 3);
    }
}

TEST_F(ScheduleFactoryTest, EveryActionTypeIsBuiltAndWritesItsDevice)
{
    using Op = ScriptOp;
    // Each script writes its own value to its own word, so the words tell which of the two ran.
    testsupport::ScriptAssembler code;
    code.Script(7).Dad(1, HwWord(300)).Lit(0x22).Op(Op::DTA).Op(Op::HLT);
    code.Script(8).Dad(1, HwWord(301)).Lit(0x33).Op(Op::DTA).Op(Op::HLT);
    LoadScripts(code);
    // Starts at 1 so that the type 2 action, which writes 0, has a visible effect.
    Write(HwBit(101 * 16), 1, 1);

    ScheduleRecord record{9, 1, 0, 0, 0, 0, 0, 0, {}};
    record.actions = {
        Action(1, HwBit(100 * 16 + 3)),
        Action(2, HwBit(101 * 16)),
        Action(3, HwWord(200), 0xFFFE, true),
        Action(3, HwWord(201), 0xBEEF),
        Action(4, HwWord(202, 4), uint32_t(-70000), true),
        Action(4, HwWord(204, 4), 0xDEADBEEF),
        Script(7),
        Action(9, {}),
        Script(8),
    };
    uint16_t scriptKey = 0;
    auto filter = Parse(record, nullptr, &scriptKey);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(scriptKey, 8) << "the last script's key";

    const auto& actions = filter->GetExecObjs();
    // The unknown type 9 counts as well, so the slots keep the positions of the record's actions.
    ASSERT_EQ(actions.size(), 9u);
    // A cast to a reference throws if the action has another class, so these lines check the class
    // along with the value.
    EXPECT_EQ(dynamic_cast<CBitSchExec&>(*actions[0]).GetValue(), 1);
    EXPECT_EQ(dynamic_cast<CBitSchExec&>(*actions[1]).GetValue(), 0);
    // 0xFFFE read as a signed 16-bit number is 65534 - 65536 = -2.
    EXPECT_EQ(dynamic_cast<CWordSchExec<short>&>(*actions[2]).GetValue(), -2);
    EXPECT_EQ(dynamic_cast<CWordSchExec<unsigned short>&>(*actions[3]).GetValue(), 0xBEEF);
    EXPECT_EQ(dynamic_cast<CWordSchExec<int>&>(*actions[4]).GetValue(), -70000);
    EXPECT_EQ(dynamic_cast<CWordSchExec<unsigned long>&>(*actions[5]).GetValue(), 0xDEADBEEFul);
    auto& first = dynamic_cast<CScriptSchExec&>(*actions[6]);
    auto& second = dynamic_cast<CScriptSchExec&>(*actions[8]);
    EXPECT_EQ(actions[7], nullptr) << "a type without a body leaves its slot empty";
    ASSERT_NE(first.GetMachine(), nullptr);
    EXPECT_NE(first.GetMachine(), second.GetMachine()) << "each script action has its own machine";
    EXPECT_EQ(first.GetMachine()->GetCallerType(), 0);
    for (CScheduleExec* action : actions)
        EXPECT_TRUE(!action || action->IsEnabled());

    for (CScheduleExec* action : actions) {
        // Slot 7 is empty, as the type 9 action was not built.
        if (action)
            action->Execute();
    }
    EXPECT_EQ(Read(HwBit(100 * 16 + 3), 1), 1u);
    EXPECT_EQ(Read(HwBit(101 * 16), 1), 0u);
    EXPECT_EQ(Read(HwWord(200), 2), 0xFFFEu);
    EXPECT_EQ(Read(HwWord(201), 2), 0xBEEFu);
    EXPECT_EQ(Read(HwWord(202, 4), 4), uint32_t(-70000));
    EXPECT_EQ(Read(HwWord(204, 4), 4), 0xDEADBEEFu);
    // The 4 bytes written at word 204 fill words 204 and 205, so 206 is the first that must stay
    // untouched.
    EXPECT_EQ(Read(HwWord(206), 2), 0u) << "a 32-bit write takes two words, no more";
    EXPECT_EQ(Read(HwWord(300), 2), 0x22u);
    EXPECT_EQ(Read(HwWord(301), 2), 0x33u);
}

TEST_F(ScheduleFactoryTest, AScriptActionWithKeyZeroHoldsNoMachineAndDoesNothing)
{
    // The second argument becomes the machine's caller type, as the check on the other action
    // below shows.
    CScriptSchExec none(0, 1);
    EXPECT_EQ(none.GetMachine(), nullptr);
    EXPECT_TRUE(none.IsEnabled());
    // There is no machine to run here; getting past this call is the check.
    none.Execute();

    CScriptSchExec screen(5, 1);
    ASSERT_NE(screen.GetMachine(), nullptr);
    EXPECT_EQ(screen.GetMachine()->GetCallerType(), 1);
}

// The record holds a bit, a word, a 32-bit and a script action, so the cuts fall into the time
// fields and into each of these action layouts.
TEST_F(ScheduleFactoryTest, ARecordCutAnywhereGivesNoScheduleAndNoReadPastIt)
{
    ScheduleRecord record{3, 7, 24, 5, 15, 12, 0, 0, {}};
    record.actions = {Action(1, HwBit(1)), Action(3, HwWord(2), 5), Action(4, HwWord(4, 4), 6),
                      Script(2)};
    const QByteArray whole = testsupport::ScheduleRecordBytes(record);
    // Begins with no bytes at all and ends one byte short, so no pass sees the whole record.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        // A copy of exactly the bytes left, so the sanitizer sees any read past them.
        const std::vector<uint8_t> left(whole.begin(), whole.begin() + cut);
        // Neither start value is a possible result of a failed parse, so the checks below show
        // that the factory clears both outputs itself.
        CScheduleFilter* filter = reinterpret_cast<CScheduleFilter*>(1);
        uint16_t key = 77;
        EXPECT_EQ(CScheduleFactory().CreateScriptFilter(&filter, WT_THREAD, nullptr, left, &key),
                  0u);
        EXPECT_EQ(filter, nullptr);
        EXPECT_EQ(key, 0);
    }
}

TEST_F(ScheduleFactoryTest, ASectionThatRunsShortKeepsTheSchedulesBeforeIt)
{
    // Has to exist before the section is loaded to catch the line checked at the end.
    testsupport::DebugLines lines;
    const std::vector<ScheduleRecord> records{{1, 1, 0, 0, 0, 0, 0, 10, {Action(1, HwBit(1))}},
                                              {2, 2, 0, 0, 0, 0, 5, 10, {Script(4)}}};
    // The length 3 is given because the text contains a zero byte, at which it would otherwise
    // end. Three bytes are fewer than the 5 of the shortest record, so the third record cannot be
    // complete.
    const QByteArray body =
        testsupport::ScheduleSectionBody(records) + QByteArray("\x03\x00\x01", 3);
    const QByteArray seed = schedulefuzz::SectionInput(3, body);
    testsupport::DumpSeed("schedule_section", reinterpret_cast<const uint8_t*>(seed.constData()),
                          size_t(seed.size()));

    // Reads from the body in place, so the body has to stay alive until the load is done.
    platform::ByteReader reader(Bytes(body));
    std::vector<std::unique_ptr<CScheduleFilter>> filters;
    std::vector<CDeviceInfo> devices;
    // Announces three records where only two are whole.
    LoadScheduleSection(3, reader, nullptr, filters, devices);
    EXPECT_TRUE(reader.Failed());
    // Ends the test on a wrong count, as the lines below index both filters.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0]->GetScheduleID(), 1);
    EXPECT_EQ(filters[1]->GetScheduleID(), 2);
    EXPECT_TRUE(lines.Lines().join('\n').contains(QStringLiteral("record 3 of 3 cannot be read")))
        << lines.Lines().join('\n').toStdString();
}

// Has no expectations of its own: the kept inputs go through the same driver function that the
// fuzzer uses.
TEST_F(ScheduleFactoryTest, KeptFuzzInputsLoadCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"schedule_section", &schedulefuzz::Run}});
}

}  // namespace
