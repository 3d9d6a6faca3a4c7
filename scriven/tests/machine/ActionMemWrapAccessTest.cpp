#include "scriven/machine/ActionMemWrapAccess.h"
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

TEST_F(ActionMemWrapAccessTest, DeviceBlocksAndValuesAtOffsetsReachTheInternalMemory)
{
    for (uint32_t i = 0; i < 3; ++i) {
        const uint16_t value = uint16_t(11 * (i + 1));
        ASSERT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HW, 20 + i), &value, 2));
    }
    mirror.writes.clear();
    ScriptAssembler a;
    // Words 20-22 to 40-42, words 21-22 to 52-53, and 0x77 to word 63.
    const auto word = [](uint32_t number) { return InternalWord(DEV_AREA_HW, number); };
    a.Script(1).B(Op::TAD, 6).Dad(1, word(20)).Dad(1, word(40)).Lit(3).W(Op::FNC, 10);
    a.Dad(1, word(20)).Lit(1).Dad(1, word(50)).Lit(2).Lit(2);
    a.W(Op::FNC, 15).Op(Op::TTA);
    a.Dad(1, word(60)).Lit(3).Lit(0x77).W(Op::FNC, 33).Op(Op::HLT);
    Load(a);
    Run(false, 1);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 1);
    // Blocks outside the system words go to the panel, count values of the
    // source's size; a single value goes there too and lands here at once.
    ASSERT_EQ(mirror.writes.size(), 3u);
    EXPECT_EQ(mirror.writes[0].address, word(40).m_Device.m_nAddress);
    EXPECT_EQ(mirror.writes[0].bytes, (std::vector<uint8_t>{11, 0, 22, 0, 33, 0}));
    EXPECT_EQ(mirror.writes[1].address, word(52).m_Device.m_nAddress);
    EXPECT_EQ(mirror.writes[1].bytes, (std::vector<uint8_t>{22, 0, 33, 0}));
    EXPECT_EQ(mirror.writes[2].address, word(63).m_Device.m_nAddress);
    EXPECT_EQ(ReadWord(word(63)), 0x77);
}

// A run resolves each device it names once and keeps a few; a loop over more
// devices than it keeps still reaches each one, with the bit, system-word and
// keep-area devices read and written as through their records.
TEST_F(ActionMemWrapAccessTest, ALoopOverManyDevicesReachesEachOfThem)
{
    constexpr int kWords = 12, kPasses = 3;
    const CDeviceInfo userWord = InternalWord(DEV_AREA_HS, 600);
    const CDeviceInfo keepWord = InternalWord(DEV_AREA_HK, 7);
    const CDeviceInfo bit = InternalBit(DEV_AREA_HX, 33);
    const auto word = [](int k) { return InternalWord(DEV_AREA_HW, 200 + uint32_t(7 * k)); };
    for (const CDeviceInfo& device : {userWord, keepWord}) {
        const uint16_t zero = 0;
        ASSERT_TRUE(internal->SetDevData(device, &zero, 2));
    }
    ScriptAssembler a;
    // for pass in 0..2: word k += k + 1 for every k; HS 600 += 100; HK 7 += 1000;
    // the bit flips. Counter in BP+5.
    a.Script(1).W(Op::DSP, 6).Adr(5).Lit(0).B(Op::STA, 6);
    a.Label("pass").Adr(5).Op(Op::VAL).Lit(kPasses).Op(Op::LSS).To(Op::BZE, "done");
    for (int k = 0; k < kWords; ++k)
        a.Dad(1, word(k)).Dad(1, word(k)).Op(Op::VAD).Lit(k + 1).Op(Op::ADD).Op(Op::DTA);
    a.Dad(1, userWord).Dad(1, userWord).Op(Op::VAD).Lit(100).Op(Op::ADD).Op(Op::DTA);
    a.Dad(1, keepWord).Dad(1, keepWord).Op(Op::VAD).Lit(1000).Op(Op::ADD).Op(Op::DTA);
    a.Dad(0, bit).Dad(0, bit).Op(Op::VAD).Op(Op::LNG).Op(Op::DTA);
    a.Adr(5).BB(Op::PPP, 6, 0).To(Op::BRN, "pass");
    a.Label("done").Op(Op::HLT);
    Load(a);
    Run(true, 1);
    ASSERT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    for (int k = 0; k < kWords; ++k)
        EXPECT_EQ(ReadWord(word(k)), kPasses * (k + 1)) << "word " << k;
    EXPECT_EQ(ReadWord(userWord), kPasses * 100);
    EXPECT_EQ(ReadWord(keepWord), kPasses * 1000);
    EXPECT_EQ(ReadBit(bit), kPasses % 2);
}

// The loop's device forms take the access and the answer whether it may have
// waited from one call: both as the separate calls give them, for values with
// a place of their own, values kept only as records, and with the panel's
// mirror on and off.
TEST_F(ActionMemWrapAccessTest, OneCallReadsOrWritesAndSaysWhetherItMayHaveWaited)
{
    CActionMemWrapAccess access;
    const struct {
        const char* name;
        CDeviceInfo device;
        uint16_t length;
    } devices[] = {
        {"a working word", InternalWord(DEV_AREA_HW, 30), 2},
        {"a user's system word", InternalWord(DEV_AREA_HS, 601), 2},
        {"a keep-area word", InternalWord(DEV_AREA_HK, 9), 2},
        {"a bit", InternalBit(DEV_AREA_HX, 12), 1},
    };
    for (const bool mirrored : {false, true}) {
        CInternalMemoryCollectorBase::SetActive(mirrored ? &mirror : nullptr);
        for (const auto& d : devices) {
            SCOPED_TRACE(std::string(d.name) + (mirrored ? ", mirrored" : ""));
            const CResolvedDevice device = CResolvedDevice::Resolve(d.device, d.length);
            const uint8_t value[2] = {1, 0};
            bool mayWait = !access.MayWait(device);
            EXPECT_TRUE(access.WriteResolvedNoting(device, value, mayWait));
            EXPECT_EQ(mayWait, access.MayWait(device));
            for (const bool direct : {true, false}) {
                uint8_t back[4] = {9, 9, 9, 9};
                uint8_t plain[4] = {9, 9, 9, 9};
                mayWait = !access.MayWait(device);
                const bool read = access.ReadResolvedNoting(device, back, direct, false, mayWait);
                EXPECT_EQ(mayWait, access.MayWait(device));
                EXPECT_EQ(read, direct ? access.ReadResolvedDirect(device, plain, false)
                                       : access.ReadResolvedMonitored(device, plain));
                EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(plain, plain + 4));
                if (direct) {
                    EXPECT_TRUE(read);
                    EXPECT_EQ(back[0], 1);
                }
            }
        }
    }
}
