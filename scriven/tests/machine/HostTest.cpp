/*
 * Host-side tests of the script machine: they hand it values through the temp value, run scripts
 * by key and read the result back. The first group builds script files with the assembler and
 * loads them through the fixture, with some machines created on threads of their own. The second
 * group first loads a project, so the watchdog time and the cached script file come from there.
 * The machines share static state, namely the global memory, the watchdog time and the cached
 * file, so a test sets this up before it builds a machine.
 */
#include "kernit/tests/ProjectFixture.h"
#include "scriven/tests/ScriptFixture.h"

#include <thread>

using testsupport::ScriptAssembler;
using Op = ScriptOp;

namespace {
constexpr uint8_t kInt = 6;
}

class HostTest : public ScriptTest {};

TEST_F(HostTest, TempValueOverloadsWidenAndNarrowAsTheirTypes)
{
    // The machine keeps one 32-bit temp value, and the overload chosen decides how it is filled. A
    // short is sign-extended, so -1 reads back as -1, while an unsigned short is zero-extended, so
    // 65535 stays 65535.
    int asInt = 0;
    machine.SetTempValue(short(-1));
    machine.GetTempValue(asInt);
    EXPECT_EQ(asInt, -1);

    machine.SetTempValue((unsigned short)65535);
    machine.GetTempValue(asInt);
    EXPECT_EQ(asInt, 65535);

    float asFloat = 0;
    machine.SetTempValue(2.5f);
    machine.GetTempValue(asFloat);
    machine.GetTempValue(asInt);
    EXPECT_EQ(asFloat, 2.5f);
    // A float is stored as its bit pattern and not converted: 2.5f read as an int gives
    // 0x40200000.
    EXPECT_EQ(asInt, 0x40200000);

    unsigned long asULong = 0;
    short asShort = 0;
    unsigned short asUShort = 0;
    // Reading into a narrower type keeps the low 16 bits: 0x12348765 gives 0x8765, which is
    // negative as a short.
    machine.SetTempValue(0x12348765u);
    machine.GetTempValue(asULong);
    machine.GetTempValue(asShort);
    machine.GetTempValue(asUShort);
    EXPECT_EQ(asULong, 0x12348765u);
    EXPECT_EQ(asShort, short(0x8765));
    EXPECT_EQ(asUShort, 0x8765);
}

TEST_F(HostTest, TheFirstEntryOfAKeyRunsAndAnUnknownKeyRunsNothing)
{
    ScriptAssembler a;
    // Two entries share key 7 and differ only in the literal they store, so the temp value tells
    // which of them ran.
    a.Script(7).B(Op::TAD, kInt).Lit(1).Op(Op::TTA).Op(Op::HLT);
    a.Script(7).B(Op::TAD, kInt).Lit(2).Op(Op::TTA).Op(Op::HLT);
    a.Script(70000 & 0xFFFF).B(Op::TAD, kInt).Lit(3).Op(Op::TTA).Op(Op::HLT);
    Load(a);
    Run(false, 7);
    EXPECT_EQ(Temp(), 1);

    // 70000 does not fit a key; it must not match the key of its low 16 bits.
    for (int key : {70000, -1, 8}) {
        SCOPED_TRACE(key);
        // 99 is stored by none of the scripts, so finding it again proves that nothing ran.
        machine.SetTempValue(99);
        Run(false, key);
        EXPECT_EQ(Temp(), 99);
    }
}

TEST_F(HostTest, AShortScriptTableRunsNothing)
{
    ScriptAssembler a;
    a.Script(1).B(Op::TAD, kInt).Lit(1).Op(Op::TTA).Op(Op::HLT);
    QByteArray file = a.Build();
    // Claims three entries where the file holds one and a few code bytes.
    file[6] = 3;
    LoadBytes(file);
    machine.SetTempValue(5);
    Run(false, 2);
    EXPECT_EQ(Temp(), 5);
}

TEST_F(HostTest, GlobalMemoryWrittenByOneMachineIsReadByTheNextOnAnotherThread)
{
    ScriptAssembler a;
    a.Script(1).Gad(10).Lit(123).B(Op::GTA, kInt).Op(Op::HLT);
    a.Script(2).B(Op::TAD, kInt).Gad(10).Op(Op::VAG).Op(Op::TTA).Op(Op::HLT);
    Load(a);
    // The writer is joined before the reader starts, so the order is fixed. The value must outlive
    // both the machine and the thread that wrote it.
    std::thread writer([] {
        STKMC machine;
        machine.FileEmulator({}, {}, 1);
    });
    writer.join();
    int read = 0;
    std::thread reader([&read] {
        STKMC machine;
        machine.FileEmulator({}, {}, 2);
        machine.GetTempValue(read);
    });
    reader.join();
    EXPECT_EQ(read, 123);
}

TEST_F(HostTest, MachinesOnSeveralThreadsShareGlobalMemoryWithoutLosingSteps)
{
    // Each machine steps one global byte 50 times; the steps of all four
    // threads add up because every access is locked.
    ScriptAssembler a;
    // Local 0 counts down from 50 and BZN jumps back while it is not zero. Four threads make 4 *
    // 50 = 200 steps, which still fits the single global byte.
    a.Script(1).W(Op::DSP, 1).Adr(0).Lit(50).B(Op::STA, kInt);
    a.Label("loop").Gad(20).BB(Op::PPG, kInt, 0).Adr(0).BB(Op::MMM, kInt, 0);
    a.Adr(0).Op(Op::VAL).To(Op::BZN, "loop").Op(Op::HLT);
    Load(a);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            STKMC machine;
            machine.FileEmulator({}, {}, 1);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Global(20), 200);
}

// The machine as the hosts use it: the project model caches script.dat and
// gives the script watchdog time.
class ProjectHostTest : public ProjectTest {
protected:
    void TearDown() override
    {
        STKMC::DeleteGlobalData();
        ProjectTest::TearDown();
    }

    void LoadProject(uint8_t watchdog, const QByteArray& scriptFile = {})
    {
        testsupport::Project project;
        project.property.watchdog = watchdog;
        if (!scriptFile.isEmpty()) {
            // A project holds the entry count and the body separately, so the 8-byte head is cut
            // off here and its count is put together from bytes 6 and 7.
            project.scriptCount = uint16_t(uint8_t(scriptFile[6]) | uint8_t(scriptFile[7]) << 8);
            project.scriptBody = scriptFile.mid(8);
        }
        ASSERT_TRUE(Load(project));
    }
};

TEST_F(ProjectHostTest, TheWatchdogTimeComesFromTheProjectWithin5To60Seconds)
{
    // A setting outside 5 to 60 falls back to 5 and is not clamped to the nearer end: 61 gives 5,
    // not 60.
    const std::pair<uint8_t, double> cases[] = {{0, 5}, {4, 5}, {61, 5}, {5, 5}, {60, 60}, {17, 17}};
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE(int(setting));
        CProjectProperty::ResetForTesting();
        LoadProject(setting);
        STKMC machine;
        EXPECT_EQ(STKMC::GetWatchDogTime(), expected);
    }
    // Without a project the time is 5 s.
    CProjectProperty::ResetForTesting();
    // The 30 set by hand must be gone once a machine has been built without a project.
    STKMC::SetWatchDogTime(30);
    STKMC machine;
    EXPECT_EQ(STKMC::GetWatchDogTime(), 5.0);
}

TEST_F(ProjectHostTest, ScriptsRunFromTheProjectsCachedFile)
{
    ScriptAssembler a;
    // The first TAD is the target for TTA, the second with VAT loads the temp value: 21 * 2 = 42
    // here and 5 * 2 = 10 in the second run.
    a.Script(3).B(Op::TAD, kInt).B(Op::TAD, kInt).Op(Op::VAT).Lit(2).Op(Op::MUL).Op(Op::TTA).Op(Op::HLT);
    LoadProject(10, a.Build());
    STKMC::CreateGlobalData();
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("script.dat");

    STKMC machine;
    machine.SetTempValue(21);
    machine.FileEmulator({}, path, 3);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    int value = 0;
    machine.GetTempValue(value);
    EXPECT_EQ(value, 42);

    // Once cached, a machine runs without a path.
    STKMC second;
    second.SetTempValue(5);
    second.FileEmulator_Direct({}, {}, 3);
    second.GetTempValue(value);
    EXPECT_EQ(value, 10);
}

TEST_F(ProjectHostTest, WithoutAScriptFileNothingRuns)
{
    LoadProject(10);
    STKMC machine;
    machine.SetTempValue(7);
    machine.FileEmulator({}, QStringLiteral("\\nowhere\\script.dat"), 0);
    int value = 0;
    machine.GetTempValue(value);
    EXPECT_EQ(value, 7);
    // The error code stays at running because neither a halt nor a fault was ever reached.
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_RUNNING);
}
