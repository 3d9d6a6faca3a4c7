#include "scriven/machine/ScriptDeviceAccess.h"
#include "tagpool/tests/TagpoolFixture.h"
#include "scriven/tests/ScriptFixture.h"

using testsupport::ScriptAssembler;
using Op = ScriptOp;

// Scripts reach the panel's internal memory through the device-memory
// wrappers when no other access is installed.
class ActionMemWrapAccessTest : public ScriptTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        CScriptDeviceAccess::Install(nullptr);
        StartDeviceMemory(1);
    }
    void TearDown() override
    {
        StopDeviceMemory();
        ScriptTest::TearDown();
    }
};

TEST_F(ActionMemWrapAccessTest, AScriptWritesAndReadsAnInternalWord)
{
    const CDeviceInfo word = InternalWord(DEV_AREA_HW, 10);
    ScriptAssembler a;
    a.Script(1).Dad(1, word).Lit(0x1234).Op(Op::DTA).Op(Op::HLT);
    a.Script(2).B(Op::TAD, 6).Dad(1, word).Op(Op::VAD).Op(Op::TTA).Op(Op::HLT);
    Load(a);
    Run(false, 1);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(ReadWord(word), 0x1234);

    Run(true, 2);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 0x1234);
}
