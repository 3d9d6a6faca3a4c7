#include "scriven/machine/ActionMemWrapAccess.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "tagpool/tests/TagpoolFixture.h"
#include "scriven/tests/ScriptFixture.h"

#include <atomic>
#include <thread>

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
// keep-area devices read and written as through their records, with the
// panel's mirror and without it (the loop then keeps the lock over its run of
// quick places, between the records' own accesses).
TEST_F(ActionMemWrapAccessTest, ALoopOverManyDevicesReachesEachOfThem)
{
    constexpr int kWords = 12, kPasses = 3;
    const CDeviceInfo userWord = InternalWord(DEV_AREA_HS, 600);
    const CDeviceInfo keepWord = InternalWord(DEV_AREA_HK, 7);
    const CDeviceInfo bit = InternalBit(DEV_AREA_HX, 33);
    const auto word = [](int k) { return InternalWord(DEV_AREA_HW, 200 + uint32_t(7 * k)); };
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
    for (const bool mirrored : {true, false}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "not mirrored");
        CInternalMemoryCollectorBase::SetActive(mirrored ? &mirror : nullptr);
        const uint16_t zero = 0;
        for (const CDeviceInfo& device : {userWord, keepWord})
            ASSERT_TRUE(internal->SetDevData(device, &zero, 2));
        for (int k = 0; k < kWords; ++k)
            ASSERT_TRUE(internal->SetDevData(word(k), &zero, 2));
        ASSERT_TRUE(internal->SetDevData(bit, &zero, 1));
        Run(true, 1);
        ASSERT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
        for (int k = 0; k < kWords; ++k)
            EXPECT_EQ(ReadWord(word(k)), kPasses * (k + 1)) << "word " << k;
        EXPECT_EQ(ReadWord(userWord), kPasses * 100);
        EXPECT_EQ(ReadWord(keepWord), kPasses * 1000);
        EXPECT_EQ(ReadBit(bit), kPasses % 2);
    }
}

// The loop's device forms take the access and the answer whether it may have
// waited from one call: both as the separate calls give them, for values with
// a place of their own, values kept only as records, and with the panel's
// mirror on and off. With the loop's hold of the internal memory's lock, the
// same again; only an unmirrored value with a quick place keeps the lock held.
TEST_F(ActionMemWrapAccessTest, OneCallReadsOrWritesAndSaysWhetherItMayHaveWaited)
{
    CActionMemWrapAccess access;
    const struct {
        const char* name;
        CDeviceInfo device;
        uint16_t length;
        bool quick;  // a place of its own outside the system words
    } devices[] = {
        {"a working word", InternalWord(DEV_AREA_HW, 30), 2, true},
        {"a user's system word", InternalWord(DEV_AREA_HS, 601), 2, true},
        {"a keep-area word", InternalWord(DEV_AREA_HK, 9), 2, false},
        {"a bit", InternalBit(DEV_AREA_HX, 12), 1, true},
    };
    for (const int mode : {0, 1, 2, 3}) {
        const bool mirrored = (mode & 1) != 0, held = (mode & 2) != 0;
        CInternalMemoryCollectorBase::SetActive(mirrored ? &mirror : nullptr);
        for (const auto& d : devices) {
            SCOPED_TRACE(std::string(d.name) + (mirrored ? ", mirrored" : "") + (held ? ", held" : ""));
            const CResolvedDevice device = CResolvedDevice::Resolve(d.device, d.length);
            CInternalMemory::Hold hold;
            CInternalMemory::Hold* const keep = held ? &hold : nullptr;
            const bool keeps = held && d.quick && !mirrored;
            const uint8_t value[2] = {1, 0};
            bool mayWait = !access.MayWait(device);
            EXPECT_TRUE(access.WriteResolvedNoting(device, value, mayWait, keep));
            EXPECT_EQ(hold.Held(), keeps);
            hold.Release();
            EXPECT_EQ(mayWait, access.MayWait(device));
            for (const bool direct : {true, false}) {
                uint8_t back[4] = {9, 9, 9, 9};
                uint8_t plain[4] = {9, 9, 9, 9};
                mayWait = !access.MayWait(device);
                const bool read = access.ReadResolvedNoting(device, back, direct, false, mayWait, keep);
                EXPECT_EQ(hold.Held(), keeps && direct);
                hold.Release();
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

// A script's loop keeps the internal memory's lock over its device accesses
// while another thread changes a bit in the same byte as the script's bit and
// reads the script's counter: the thread reads back every bit it wrote, sees
// the counter only rise, and the script loses none of its own changes.
TEST_F(ActionMemWrapAccessTest, AScriptLoopAndAnotherThreadLoseNoValues)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);
    constexpr int kPasses = 5000;
    const CDeviceInfo counter = InternalWord(DEV_AREA_HW, 300);
    const CDeviceInfo scriptBit = InternalBit(DEV_AREA_HW, 0x80);
    const CDeviceInfo threadBit = InternalBit(DEV_AREA_HW, 0x81);
    ScriptAssembler a;
    // for i in 0..kPasses-1: counter += 1; scriptBit = !scriptBit. i in BP+5.
    a.Script(1).W(Op::DSP, 6).Adr(5).Lit(0).B(Op::STA, 6);
    a.Label("pass").Adr(5).Op(Op::VAL).Lit(kPasses).Op(Op::LSS).To(Op::BZE, "done");
    a.Dad(1, counter).Dad(1, counter).Op(Op::VAD).Lit(1).Op(Op::ADD).Op(Op::DTA);
    a.Dad(0, scriptBit).Dad(0, scriptBit).Op(Op::VAD).Op(Op::LNG).Op(Op::DTA);
    a.Adr(5).BB(Op::PPP, 6, 0).To(Op::BRN, "pass");
    a.Label("done").Op(Op::HLT);
    Load(a);

    std::atomic<bool> running{true};
    std::atomic<int> lost{0}, fell{0}, reads{0};
    std::thread other([&] {
        uint16_t last = 0;
        uint8_t bit = 0;
        do {
            bit ^= 1;
            uint8_t back = 0xEE;
            internal->SetDevData(threadBit, &bit, 1);
            if (!internal->GetDevData(threadBit, &back, 1) || back != bit)
                ++lost;
            uint16_t now = 0;
            internal->GetDevData(counter, &now, 2);
            if (now < last)
                ++fell;
            last = now;
            ++reads;
        } while (running);
    });
    Run(true, 1);
    running = false;
    other.join();
    ASSERT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(ReadWord(counter), kPasses);
    EXPECT_EQ(ReadBit(scriptBit), kPasses % 2);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(fell, 0);
    EXPECT_GT(reads, 0);
}
