/*
 * Tests of the machine's two run loops, the monitored and the direct one: how a run ends, which
 * faults stop it, and how traps and the watchdog step in. Small scripts are run in one loop or
 * both, and the error code, the last error and the temp value tell what happened. The error code
 * tells how the run ended, while the last error keeps a fault that a trap has caught. Time comes
 * from replaceable clocks that move only when they are read or slept on, so the watchdog tests
 * need no real waiting. Tests that need streams load the code first and then call the emulator
 * directly.
 */
#include "scriven/tests/ScriptFixture.h"

#include <algorithm>
#include <functional>
#include <sstream>

using testsupport::ScriptAssembler;
using Op = ScriptOp;

namespace {

constexpr uint8_t kInt = 6;

// A run whose error a trap catches ends in the handler, which puts the caught
// error into the temp value.
void Handler(ScriptAssembler& a)
{
    // The handler ends in a halt, so a caught error shows as the stopped code, with the error
    // number itself in the temp value.
    a.Label("handler").B(Op::TAD, kInt).W(Op::FNC, 7).Op(Op::TTA).Op(Op::HLT);
}

// Divides by zero at call level `level`, with the trap armed at that level.
ScriptAssembler ErrorAtLevel(int level)
{
    ScriptAssembler a;
    a.Script(1);
    // Each round opens a frame and calls the code placed right behind the halt, so level 2 means
    // two calls deep. Nothing returns, so these halts are not reached; they separate the levels.
    for (int i = 0; i < level; ++i)
        a.Op(Op::MST).Call("level" + std::to_string(i + 1)).Op(Op::HLT).Label("level" + std::to_string(i + 1));
    // The trap is armed only after the last call, so that it belongs to the level where the
    // division fails.
    a.To(Op::ERS, "handler").Lit(1).Lit(0).Op(Op::DVD).Op(Op::HLT);
    Handler(a);
    return a;
}

}  // namespace

class LoopTest : public ScriptTest {};

TEST_F(LoopTest, AHaltStopsWithoutAReport)
{
    ScriptAssembler a;
    a.Script(1).Op(Op::HLT);
    Load(a);
    ASSERT_TRUE(machine.LoadCode({}));
    std::ostringstream out;
    machine.emulator(machine.EntryPoint(1), nullptr, &out, 0);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(out.str(), "");
}

TEST_F(LoopTest, AnErrorIsReportedOnlyToAStream)
{
    ScriptAssembler a;
    // No halt follows, as the division ends the run.
    a.Script(1).Lit(1).Lit(0).Op(Op::DVD);
    Load(a);
    ASSERT_TRUE(machine.LoadCode({}));
    std::ostringstream out;
    machine.emulator(machine.EntryPoint(1), nullptr, &out, 0);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_DIVISION_BY_ZERO);
    // The report names the PC of the failing opcode: head 8, entry 17, two LITs.
    EXPECT_EQ(out.str(), "\nDivision by zero at   35 in process 0\n");
}

TEST_F(LoopTest, IllegalAndDamagedCodeStopsWithError9)
{
    // The jump operands are little-endian: 00 00 01 00 is 65536, far beyond this small file, and
    // four FF bytes are -1. The case with NOP has valid code but nothing after it, and the 09 case
    // stops in the middle of its operand.
    struct Case {
        const char* name;
        QByteArray code;
    } cases[] = {
        {"NUL", QByteArray(1, char(169))},
        {"opcode 170", QByteArray(1, char(170))},
        {"opcode 255", QByteArray(1, char(255))},
        {"a process opcode", QByteArray(1, char(ScriptOp::FRK))},
        {"running off the end", QByteArray(1, char(ScriptOp::NOP))},
        {"an operand past the end", QByteArray("\x09\x01\x00", 3)},
        {"a jump beyond the file", QByteArray("\x0B\x00\x00\x01\x00", 5)},
        {"a jump to a negative offset", QByteArray("\x0B\xFF\xFF\xFF\xFF", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAssembler a;
        a.Script(1).Bytes(c.code);
        Load(a);
        machine.SetTempValue(3);
        Run();
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_ILLEGAL_OPCODE);
        Run(true);
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_ILLEGAL_OPCODE);
        // The temp value must survive both runs, so damaged code stops before it has any effect.
        EXPECT_EQ(Temp(), 3);
    }
}

TEST_F(LoopTest, AnEntryPointOutsideTheFileRunsNothing)
{
    ScriptAssembler a;
    a.Script(1).Op(Op::HLT);
    QByteArray file = a.Build();
    // The file size is the first offset past the end. 0x7FFFFFFF would overflow a signed sum, and
    // 0xFFFFFFF0 is -16 when taken as signed.
    for (uint32_t entry : {uint32_t(file.size()), 0x7FFFFFFFu, 0xFFFFFFF0u}) {
        SCOPED_TRACE(entry);
        // The entry offset sits at byte 12 of the 17-byte entry that follows the 8-byte head, low
        // byte first.
        for (int i = 0; i < 4; ++i)
            file[8 + 12 + i] = char(entry >> (8 * i));
        LoadBytes(file);
        Run();
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_ILLEGAL_OPCODE);
    }
}

TEST_F(LoopTest, StackFaultsStopWithError2)
{
    // The cases cover both ends of the stack. Valid cells end at kMaxStackSize - 1, so the cell
    // with the number kMaxStackSize is the first bad one. The large DSP moves the stack pointer
    // close to the int limit, where a careless bounds sum would wrap.
    struct Case {
        const char* name;
        std::function<void(ScriptAssembler&)> body;
    } cases[] = {
        {"a load from an empty stack", [](auto& a) { a.Op(Op::VAL); }},
        {"a branch on an empty stack", [](auto& a) { a.To(Op::BZE, "end").Label("end"); }},
        {"a negative cell", [](auto& a) { a.Adr(-1).Op(Op::VAL); }},
        {"a store of too few words", [](auto& a) { a.Lit(1).Op(Op::DTA); }},
        {"a cell beyond the ceiling", [](auto& a) { a.Adr(STKMC::kMaxStackSize).Lit(1).B(Op::STA, kInt); }},
        {"a push beyond the ceiling", [](auto& a) { a.W(Op::DSP, 0x7FFFFFF0).Lit(1); }},
        {"a return without a call", [](auto& a) { a.Ret(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAssembler a;
        a.Script(1);
        c.body(a);
        // The halt makes a missed fault end with the stopped code, which the check below then
        // rejects.
        a.Op(Op::HLT);
        Load(a);
        Run(true);
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_MEMORY);
        // A faulting access must not make the stack grow past its ceiling.
        EXPECT_LE(machine.GetStackSize(), STKMC::kMaxStackSize);
    }
}

TEST_F(LoopTest, TheMonitoredLoopRefusesToReturnToTheOutermostLevel)
{
    ScriptAssembler a;
    a.Script(1).B(Op::TAD, kInt).Op(Op::MST).Call("f").Lit(5).Op(Op::TTA).Op(Op::HLT);
    // The function returns from level 1 to level 0, the step on which the two loops differ: the
    // monitored one reports a memory error, the direct one goes on and stores 5.
    a.Label("f").Ret(0);
    Load(a);
    Run(false);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_MEMORY);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 5);
}

TEST_F(LoopTest, ElevenNestedCallsStopWithError15)
{
    ScriptAssembler a;
    // The script calls itself without a return, so each pass goes one level deeper until the call
    // limit ends it.
    a.Script(1).Label("again").Op(Op::MST).Call("again");
    Load(a);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_CALL_LEVEL);
}

TEST_F(LoopTest, DivisionByZeroOnADeviceWritesNothing)
{
    devices.Set(100, 10);
    ScriptAssembler a;
    // DTE divides the device in place. The zero must be noticed before the result is written, or
    // the 10 would be lost.
    a.Script(1).Dad(4, ScriptDevices::Device(100)).Lit(0).Op(Op::DTE).Op(Op::HLT);
    Load(a);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_DIVISION_BY_ZERO);
    EXPECT_TRUE(devices.writes.empty());
    EXPECT_EQ(devices.Get(100), 10u);
}

TEST_F(LoopTest, TheMonitoredLoopReadsOnlyRegisteredDevices)
{
    // The last argument leaves the device unregistered, so its value exists but only the direct
    // loop may fetch it.
    devices.Set(100, 77, false);
    ScriptAssembler a;
    a.Script(1).B(Op::TAD, kInt).Dad(4, ScriptDevices::Device(100)).Op(Op::VAD).Op(Op::TTA).Op(Op::HLT);
    Load(a);
    Run(false);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_DIRECT_MEMORY);
    // The monitored loop must fail and not fall back on a direct read.
    EXPECT_EQ(devices.directReads, 0);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 77);

    // A failed write and a device kind the machine does not know fail alike.
    devices.failWrites = true;
    ScriptAssembler w;
    w.Script(1).Dad(4, ScriptDevices::Device(100)).Lit(1).Op(Op::DTA).Op(Op::HLT);
    // Kind 8 lies just past kind 7, the highest kind these tests use.
    w.Script(2).Dad(8, ScriptDevices::Device(100)).Op(Op::VAD).Op(Op::HLT);
    Load(w);
    Run(false, 1);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_DIRECT_MEMORY);
    Run(true, 2);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_DIRECT_MEMORY);
}

TEST_F(LoopTest, TheWatchdogStopsASelfLoopAndCanBeTrapped)
{
    // Each look at this clock moves it on. With a clock that stands still, the self-loop below
    // would never end.
    TickingClock ticking;
    platform::ScopedClock scoped(ticking);
    ASSERT_EQ(STKMC::GetWatchDogTime(), 5.0);

    ScriptAssembler loop;
    loop.Script(1).Label("loop").To(Op::BRN, "loop");
    Load(loop);
    ticking.m_now = 0;
    Run(false);
    // The time is 5 s, but whole seconds are compared, so the monitored loop ends only at 6000 ms,
    // while the direct loop below ends at 5000 ms. The upper bounds allow 100 ms for the steps
    // between two looks.
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_WATCHDOG);
    // Whole seconds: the monitored loop stops in the seventh second.
    EXPECT_GE(ticking.m_now, 6000u);
    EXPECT_LT(ticking.m_now, 6100u);
    ticking.m_now = 0;
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_WATCHDOG);
    EXPECT_GE(ticking.m_now, 5000u);
    EXPECT_LT(ticking.m_now, 5100u);

    // With a trap armed at its level the script goes on in the handler.
    ScriptAssembler trapped;
    // The trap is armed once, ahead of the label, so the loop body stays a bare jump. The handler
    // must still get to its halt although the time has already run out.
    trapped.Script(1).To(Op::ERS, "handler").Label("loop").To(Op::BRN, "loop");
    Handler(trapped);
    Load(trapped);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(machine.GetLastError(), STKMC::ERR_WATCHDOG);
    EXPECT_EQ(Temp(), STKMC::ERR_WATCHDOG);
}

namespace {

// Devices whose every read waits 100 ms for the link, as a slow panel does.
class SlowDevices : public ScriptDevices {
public:
    // The monitored, direct and block reads are all slowed, as the cases below reach the devices
    // by different ways. The wait goes through the current clock, so it costs test time only, and
    // the value then comes from the base class.
    bool ReadMonitored(const CDeviceInfo& device, void* destination, int length) override
    {
        platform::CurrentClock().Sleep(100);
        return ScriptDevices::ReadMonitored(device, destination, length);
    }
    bool ReadDirect(const CDeviceInfo& device, void* destination, bool forStep) override
    {
        platform::CurrentClock().Sleep(100);
        return ScriptDevices::ReadDirect(device, destination, forStep);
    }
    bool ReadBlock(const CDeviceInfo& device, uint16_t offset, uint16_t count, void* destination,
                   uint16_t unit) override
    {
        platform::CurrentClock().Sleep(100);
        return ScriptDevices::ReadBlock(device, offset, count, destination, unit);
    }
};

}  // namespace

// Instructions that wait (a sleep, a slow device) are followed by a look at
// the clock: the watchdog stops the run within one such instruction of its
// time, and a long sleep before a halt is caught before the halt runs.
TEST_F(LoopTest, TheWatchdogLooksAtTheClockAfterEveryInstructionThatMayWait)
{
    SlowDevices slow;
    slow.Set(100, 5);
    CScriptDeviceAccess::Install(&slow);
    ASSERT_EQ(STKMC::GetWatchDogTime(), 5.0);
    const struct {
        const char* what;
        std::function<void(ScriptAssembler&)> body;
    } cases[] = {
        {"a long sleep, then a halt", [](ScriptAssembler& a) { a.Lit(6000).W(Op::FNC, 8).Op(Op::HLT); }},
        {"a loop of sleeps",
         [](ScriptAssembler& a) { a.Label("loop").Lit(100).W(Op::FNC, 8).To(Op::BRN, "loop"); }},
        {"a loop of slow device reads",
         [](ScriptAssembler& a) {
             // The read leaves one word on the stack in each pass and DSP -1 drops it. Without
             // that the stack would grow and the run could end in a memory error before the
             // watchdog acts.
             a.Label("loop").Dad(4, ScriptDevices::Device(100)).Op(Op::VAD).W(Op::DSP, -1).To(Op::BRN, "loop");
         }},
        {"a loop of slow text reads",
         [](ScriptAssembler& a) {
             a.W(Op::DSP, 8).Label("loop").Dad(1, ScriptDevices::Device(100)).Lit(2);
             a.Adr(4).BBBWW(Op::PSTR, 11, 2, 2, 4, 4).W(Op::FNC, 43).W(Op::DSP, -1).To(Op::BRN, "loop");
         }},
    };
    for (const auto& c : cases) {
        ScriptAssembler a;
        a.Script(1);
        c.body(a);
        Load(a);
        for (bool direct : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (direct ? ", direct" : ", monitored"));
            // The clock is not set back between runs, so the time is measured from here.
            const uint64_t start = clock.TickCount64();
            Run(direct);
            EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_WATCHDOG);
            // The monitored loop counts whole seconds: it stops in the seventh.
            const uint64_t due = direct ? 5000 : 6000;
            const uint64_t elapsed = clock.TickCount64() - start;
            // In the direct loop the single sleep of 6000 ms runs past the 5000 ms limit in one
            // instruction, so the bound is max(5100, 6000) = 6000. In the monitored loop it is
            // max(6100, 6000) = 6100.
            EXPECT_LE(elapsed, std::max<uint64_t>(due + 100, 6000)) << "one waiting instruction past the watchdog";
        }
    }
    // The slow devices are local to this test, so the fixture's devices must be put back before
    // they go out of scope.
    CScriptDeviceAccess::Install(&devices);
}

// A function that only works over the script's own memory counts for the
// watchdog as any instruction; one that may wait is followed by a look at
// the clock. Every look moves the ticking clock on, so a loop of the first
// kind runs many more passes before its watchdog stops it.
TEST_F(LoopTest, OnlyFunctionsThatMayWaitAreFollowedByALookAtTheClock)
{
    TickingClock ticking;
    platform::ScopedClock scoped(ticking);
    const auto passes = [&](const std::function<void(ScriptAssembler&)>& call) {
        ScriptAssembler a;
        // Local 5 counts the passes. It is copied to the temp value in each pass, because the
        // watchdog ends the run inside the loop and no code after it could report the count.
        a.Script(1).W(Op::DSP, 16).Label("loop").Adr(5).BB(Op::PPP, kInt, 0);
        a.B(Op::TAD, kInt).Adr(5).Op(Op::VAL).Op(Op::TTA);
        call(a);
        a.To(Op::BRN, "loop");
        Load(a);
        Run(true);
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_WATCHDOG);
        return Temp();
    };
    const int32_t textLength = passes([](ScriptAssembler& a) {
        a.Adr(8).BBBWW(Op::PSTR, 11, 2, 2, 8, 4).W(Op::FNC, 38).W(Op::DSP, -1);
    });
    // A sleep of 0 takes no time of its own, but it still counts as a call that may wait and costs
    // a look at the clock.
    const int32_t noSleep = passes([](ScriptAssembler& a) { a.Lit(0).W(Op::FNC, 8); });
    // This lower bound shows that the loop really ran, so the factor of ten below does not compare
    // with a count near zero.
    EXPECT_GT(noSleep, 100);
    EXPECT_GT(textLength, 10 * noSleep);
}

TEST_F(LoopTest, TrapsCatchAtLevelTwoInBothLoopsAndBelowOnlyInTheDirectLoop)
{
    for (int level : {0, 1, 2, 3}) {
        for (bool direct : {false, true}) {
            SCOPED_TRACE(std::to_string(level) + (direct ? " direct" : " monitored"));
            Load(ErrorAtLevel(level));
            machine.SetTempValue(-1);
            Run(direct);
            // The monitored loop catches only from level 2 on. At levels 0 and 1 the handler is
            // not entered, so the temp value keeps its -1.
            const bool caught = direct || level >= 2;
            EXPECT_EQ(machine.GetErrorCode(), caught ? STKMC::ERR_STOPPED : STKMC::ERR_DIVISION_BY_ZERO);
            EXPECT_EQ(Temp(), caught ? STKMC::ERR_DIVISION_BY_ZERO : -1);
        }
    }
}

TEST_F(LoopTest, ATrapFiresOnceUnlessRearmed)
{
    // The handler divides by zero again: without a new ERS that ends the run.
    ScriptAssembler once;
    once.Script(1).To(Op::ERS, "handler").Lit(1).Lit(0).Op(Op::DVD).Op(Op::HLT);
    // MOD by zero gives the same error code as DVD, so the second fault matches the first.
    once.Label("handler").Lit(1).Lit(0).Op(Op::MOD).Op(Op::HLT);
    Load(once);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(machine.GetLastError(), STKMC::ERR_DIVISION_BY_ZERO);

    ScriptAssembler rearmed;
    rearmed.Script(1).To(Op::ERS, "first").Lit(1).Lit(0).Op(Op::DVD).Op(Op::HLT);
    // The first handler arms a new trap and then loads from cell -1. The second handler must
    // report this memory error and not the division that came before.
    rearmed.Label("first").To(Op::ERS, "handler").Adr(-1).Op(Op::VAL).Op(Op::HLT);
    Handler(rearmed);
    Load(rearmed);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), STKMC::ERR_MEMORY);

    // ERS 0 after arming keeps the trap without a handler: the error is
    // dropped and the next instruction runs.
    ScriptAssembler dropped;
    dropped.Script(1).B(Op::TAD, kInt).To(Op::ERS, "handler").W(Op::ERS, 0);
    dropped.Lit(1).Lit(0).Op(Op::DVD).Op(Op::TTA).Op(Op::HLT);
    Handler(dropped);
    Load(dropped);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(machine.GetLastError(), STKMC::ERR_DIVISION_BY_ZERO);
    // The failed division has taken the 0 off the stack but left the 1, so TTA stores 1. Had the
    // handler run, the temp value would hold the error number.
    EXPECT_EQ(Temp(), 1);
}

TEST_F(LoopTest, TheStackGrowsForACellAndKeepsItsSize)
{
    ScriptAssembler a;
    a.Script(1).B(Op::TAD, kInt).Adr(600).Lit(9).B(Op::STA, kInt).Adr(600).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
    a.Script(2).B(Op::TAD, kInt).Adr(600).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
    Load(a);
    EXPECT_EQ(machine.GetStackSize(), STKMC::kInitialStackSize);
    Run(false, 1);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 9);
    // The stack grows to 512 words above the cell asked for: 600 + 512 = 1112.
    EXPECT_EQ(machine.GetStackSize(), 1112);
    // The next run starts from a fresh stack of the grown size.
    Run(false, 2);
    EXPECT_EQ(machine.GetStackSize(), 1112);
    // Only the size is kept: cell 600 held 9 in the first run and must read 0 now.
    EXPECT_EQ(Temp(), 0);
}

TEST_F(LoopTest, GlobalVariablesStayInsideTheirRange)
{
    ScriptAssembler a;
    // Global cells run from 0 to 1023, so script 1 writes one past the end, script 2 reads one
    // before the start and script 3 uses the last valid cell.
    a.Script(1).Gad(1024).Lit(1).B(Op::GTA, kInt).Op(Op::HLT);
    a.Script(2).Gad(-1).Op(Op::VAG).Op(Op::HLT);
    a.Script(3).Gad(1023).Lit(7).B(Op::GTA, kInt).Op(Op::HLT);
    Load(a);
    for (int key : {1, 2}) {
        Run(false, key);
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_GLOBAL_MEMORY);
    }
    Run(false, 3);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Global(1023), 7);

    // Without global memory a global access fails the same way.
    STKMC::DeleteGlobalData();
    // Script 3 has just succeeded, so only the deleted global memory can make it fail now.
    Run(false, 3);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_GLOBAL_MEMORY);
}

TEST_F(LoopTest, TraceAndDumpGoToTheOutputStream)
{
    ScriptAssembler a;
    a.Script(1).Lit(42).Op(Op::PRN).Lit(7).Op(Op::DMP).Op(Op::HLT);
    Load(a);
    ASSERT_TRUE(machine.LoadCode({}));
    std::ostringstream plain;
    machine.emulator(machine.EntryPoint(1), nullptr, &plain, 0);
    EXPECT_EQ(plain.str().substr(0, 4), " 42\n");
    // The code starts at 25. A LIT takes 5 bytes and PRN one, so DMP is at 25 + 5 + 1 + 5 = 36.
    // PRN has taken the 42, so only the 7 is on the stack and SP is 1.
    EXPECT_NE(plain.str().find("Stack dump at   36 CPU:   0 SP:   1 BP:   0 SM:   0\n"), std::string::npos);
    EXPECT_NE(plain.str().find("\nDisplay   0   0"), std::string::npos);

    std::ostringstream traced;
    machine.emulator(machine.EntryPoint(1), nullptr, &traced, 1);
    // A trace line shows the state before its instruction runs: SP is still 0 and the top of stack
    // is blank, although the line names the literal 42.
    EXPECT_EQ(traced.str().substr(0, traced.str().find('\n')),
              "CPU:   0 PC:  25 BP:   0 SP:   0 TOS:           LIT                          42");

    std::istringstream input("12 yes");
    ScriptAssembler reads;
    reads.Script(1).B(Op::TAD, kInt).W(Op::DSP, 2).Adr(1).Op(Op::INN).Adr(2).Op(Op::INB);
    // INN reads 12 and INB turns "yes" into 1, so the sum is 13.
    reads.Adr(1).Op(Op::VAL).Adr(2).Op(Op::VAL).Op(Op::ADD).Op(Op::TTA).Op(Op::HLT);
    Load(reads);
    ASSERT_TRUE(machine.LoadCode({}));
    machine.emulator(machine.EntryPoint(1), &input, nullptr, 0);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 13);
    // Without an input stream a read fails.
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_INVALID_DATA);
}
