/*
 * Checks how the action and graphic wrappers route an access, depending on whether the device is
 * the base-screen word, a system word, another internal word or a PLC device. The screen tests set
 * the synchronisation mode and the control right on the screen manager, write through the wrapper,
 * and then compare the result, the screen number, the stored word and the fake mirror's record.
 * The other tests detach or attach the mirror to choose between purely local memory and memory
 * that follows a panel. No acquisition is started here, so PLC accesses show the wrappers' failure
 * answers.
 */
#include "kernit/tests/ProjectFixture.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/tests/TagpoolFixture.h"
#include "testsupport/DeviceCodeWriter.h"

namespace {

// The project's base-screen device: an internal word, so a write that gets
// through shows in the internal memory and at the mirror.
const CDeviceInfo kBaseScreenDevice = InternalWord(DEV_AREA_HW, 50);

class MemWrapTest : public ProjectTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        testsupport::Project project;
        project.property.systemDevices = {{1, kBaseScreenDevice}};
        ASSERT_TRUE(Load(project));
        // Were the screen device not found in the project, word 50 would be an ordinary internal
        // word and the screen tests would exercise the wrong path.
        ASSERT_TRUE(m_property->GetSystemDev(SYSDEV_SCREEN_CHANGE));
        screens = CFvrScreenMgr::Instance();
        StartDeviceMemory(1);
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: device memory first, then the project.
        StopDeviceMemory();
        ProjectTest::TearDown();
    }

    // The three writes of the action wrapper, each of the value 12.
    static std::vector<std::pair<const char*, bool>> WriteEveryWay(const CDeviceInfo& device)
    {
        const uint16_t value = 12;
        // A braced list is evaluated from left to right, so the three writes run in the order
        // shown and are all done before the caller sees a result. The name beside each result
        // tells which form failed.
        return {
            {"single", CActionMemWrap::SetDevData(device, &value, 2, 1, 0)},
            {"offset", CActionMemWrap::SetDevData(device, uint16_t(0), &value, 2, 1, 0)},
            {"bulk", CActionMemWrap::SetDevBulkData(device, 0, 1, &value, 2)},
        };
    }

    CFvrScreenMgr* screens = nullptr;
};

}  // namespace

TEST_F(MemWrapTest, WithSynchronisationOffScreenDeviceWritesStayOnThePC)
{
    screens->SetScreenSyncMode(0);
    screens->SetHasCtrlRight(1);
    for (const auto& [form, written] : WriteEveryWay(kBaseScreenDevice))
        EXPECT_TRUE(written) << form;
    // The number lands in the screen manager, while the word itself keeps its 0.
    EXPECT_EQ(screens->GetBaseScreenID(), 12);
    EXPECT_EQ(ReadWord(kBaseScreenDevice), 0) << "nothing reached the device";
    EXPECT_TRUE(mirror.writes.empty()) << "nothing reached the panel";
}

TEST_F(MemWrapTest, WithSynchronisationOnAndNoAuthorityScreenDeviceWritesChangeNothing)
{
    screens->SetScreenSyncMode(1);
    screens->SetHasCtrlRight(0);
    // Starting from 3 makes a wrongly accepted 12 visible, and a reset to 0 as well.
    screens->SetBaseScreenID(3);
    // The writes still report true: a caller can't tell from the result that the value was dropped
    // for lack of authority.
    for (const auto& [form, written] : WriteEveryWay(kBaseScreenDevice))
        EXPECT_TRUE(written) << form;
    EXPECT_EQ(screens->GetBaseScreenID(), 3);
    EXPECT_EQ(ReadWord(kBaseScreenDevice), 0);
    EXPECT_TRUE(mirror.writes.empty());
}

TEST_F(MemWrapTest, WithSynchronisationOnAndAuthorityScreenDeviceWritesReachTheDevice)
{
    screens->SetScreenSyncMode(1);
    screens->SetHasCtrlRight(1);
    const uint16_t value = 12;
    EXPECT_TRUE(CActionMemWrap::SetDevData(kBaseScreenDevice, &value, 2, 1, 0));
    EXPECT_EQ(ReadWord(kBaseScreenDevice), 12);
    EXPECT_EQ(mirror.writes.size(), 1u);
    // Here the device takes the 12 and the manager's own number is left alone, the opposite of the
    // case with synchronisation off.
    EXPECT_EQ(screens->GetBaseScreenID(), 0);
}

TEST_F(MemWrapTest, ActionsWriteSystemWordsOnlyInTheUserArea)
{
    const uint16_t one = 1;
    EXPECT_TRUE(CActionMemWrap::SetDevData(InternalWord(DEV_AREA_HS, 504), &one, 2, 1, 0));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 504)), 1);
    uint16_t mask = 0;
    // The read answers with a device status, not with a plain true or false as the write does.
    EXPECT_EQ(CActionMemWrap::GetDevData(InternalWord(DEV_AREA_HS, 504), &mask, 2), DEV_STATUS_VALID);
    EXPECT_EQ(mask, 1);

    // The refusal shows both ways: the write is false and word 13 still reads 0.
    EXPECT_FALSE(CActionMemWrap::SetDevData(InternalWord(DEV_AREA_HS, 13), &one, 2, 1, 0));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 13)), 0);

    // The offset form moves the word: 500 + 4 is the mask word too.
    const uint16_t two = 2;
    EXPECT_TRUE(CActionMemWrap::SetDevData(InternalWord(DEV_AREA_HS, 500), uint16_t(4), &two, 2, 1, 0));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 504)), 2);
}

TEST_F(MemWrapTest, AnInternalDeviceNotYetPolledReadsNothingAtOnce)
{
    mirror.alwaysEnrolled = false;
    const uint16_t value = 0x0456;
    // With no collector active the value goes into the store without passing the fake, so the
    // store already holds 0x0456 when the first read below comes back empty.
    CInternalMemoryCollectorBase::SetActive(nullptr);
    ASSERT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HW, 77), &value, 2));
    CInternalMemoryCollectorBase::SetActive(&mirror);

    uint16_t read = 0;
    // This read enrols the word: AddDevice answers 0 for a new key, so the read gives 0 and leaves
    // the destination alone. The same call again finds the key enrolled and delivers 0x0456.
    EXPECT_EQ(CActionMemWrap::GetDirectDevData(InternalWord(DEV_AREA_HW, 77), &read, 2), 0);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(CActionMemWrap::GetDirectDevData(InternalWord(DEV_AREA_HW, 77), &read, 2), 1);
    EXPECT_EQ(read, 0x0456);

    // A destination smaller than the device gets only what it asked for.
    uint8_t low[2] = {0, 0xCC};
    // One byte of 0x0456 is its low byte, 0x56; the 0xCC behind it must survive.
    EXPECT_EQ(CActionMemWrap::GetDirectDevData(InternalWord(DEV_AREA_HW, 77), low, 1), 1);
    EXPECT_EQ(low[0], 0x56);
    EXPECT_EQ(low[1], 0xCC);

    uint8_t ok = 0;
    // Word 76 moved by 1 is word 77, which the reads above have already enrolled.
    EXPECT_TRUE(CGraphicMemWrap::GetDevDataUrgently(InternalWord(DEV_AREA_HW, 76), uint16_t(1), &read, &ok));
    EXPECT_EQ(ok, 1);
}

TEST_F(MemWrapTest, InternalBulkReadsTellThroughTheStatusByte)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);
    const uint16_t words[] = {1, 2, 3};
    ASSERT_TRUE(CActionMemWrap::SetDevBulkData(InternalWord(DEV_AREA_HW, 10), 0, 3, words, 2));
    uint16_t back[3] = {};
    // Set back to 0 before each read, so a status left from the previous call can't pass for a new
    // one.
    uint8_t status = 0;
    EXPECT_TRUE(CActionMemWrap::GetDevDataBulkUrgently(InternalWord(DEV_AREA_HW, 10), 3, back, &status));
    EXPECT_EQ(status, DEV_STATUS_VALID);
    EXPECT_EQ(back[2], 3);
    status = 0;
    // This form returns false even though the block was read, so its caller must go by the status
    // byte. The action form above and the offset form below return true for the same three words.
    EXPECT_FALSE(CGraphicMemWrap::GetDevDataBulkUrgently(InternalWord(DEV_AREA_HW, 10), 3, back, &status));
    EXPECT_EQ(status, DEV_STATUS_VALID) << "the graphic form answers through the status byte";
    status = 0;
    // Word 9 moved by 1 starts at word 10, the same block as before.
    EXPECT_TRUE(CGraphicMemWrap::GetOffsetDevDataBulkUrgently(InternalWord(DEV_AREA_HW, 9), 1, 3, back, &status));
    EXPECT_EQ(status, DEV_STATUS_VALID);
}

TEST_F(MemWrapTest, PlcDevicesWithoutAcquisitionAreNeitherReadNorWritten)
{
    const uint16_t value = 5;
    uint16_t read = 0;
    // Starts at 9 so that the 0 expected below proves the failed read wrote the byte.
    uint8_t ok = 9;
    EXPECT_FALSE(CActionMemWrap::SetDevData(Plc(1), &value, 2, 1, 0));
    EXPECT_FALSE(CActionMemWrap::GetDevDataUrgently(Plc(1), &read, &ok));
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(CGraphicMemWrap::GetDevDataUrgently(Plc(1), &read, &ok));
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(1, 16), &read, 2), DEV_STATUS_NONE);
    int length = 7;
    uint8_t clock[8];
    EXPECT_FALSE(CGraphicMemWrap::GetTimeInfo(0, clock, length));

    std::vector<CDeviceInfo> devices = {Plc(1), Plc(2, 1)};
    std::vector<void*> values = {&read, &read};
    uint8_t statuses[2] = {0, 0};
    std::vector<uint8_t*> statusPointers = {&statuses[0], &statuses[1]};
    // The call as a whole answers 1 although the first device was not read; only the status byte
    // of each device tells what happened to it.
    EXPECT_EQ(CActionMemWrap::GetDevDatas(devices, values, statusPointers), 1);
    EXPECT_EQ(statuses[0], 0);
}

// A script looks at its watchdog's clock after every access that may have
// waited; only what stays in this process's own internal areas may skip it.
TEST_F(MemWrapTest, OnlyAnAccessThatStaysInTheInternalAreasCannotWait)
{
    // With synchronisation off the screen number is the PC's own, which is the state the
    // screen-word case below needs.
    screens->SetScreenSyncMode(0);
    screens->SetHasCtrlRight(1);
    const struct Case {
        const char* name;
        CDeviceInfo device;
        bool mirrored;  // a collector mirrors the panel's internal memory
        bool local;
    } cases[] = {
        {"internal word", InternalWord(DEV_AREA_HW, 10), false, true},
        {"internal bit", InternalBit(DEV_AREA_HX, 3), false, true},
        {"internal word of a mirrored panel", InternalWord(DEV_AREA_HW, 10), true, false},
        {"system word", InternalWord(DEV_AREA_HS, 504), false, false},
        {"the PC's own screen word", kBaseScreenDevice, false, false},
        {"PLC word", testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 1000, 2), false, false},
    };
    // Word 10 appears twice and differs only in the mirror, so the mirror alone turns its answer
    // from true to false. The screen word is an internal word without a mirror too, yet it doesn't
    // count as local.
    for (const Case& c : cases) {
        // The collector is chosen before the device is resolved, so both the resolving and the
        // question see the case's own setting.
        CInternalMemoryCollectorBase::SetActive(c.mirrored ? &mirror : nullptr);
        const CResolvedDevice resolved = CResolvedDevice::Resolve(c.device, 2);
        EXPECT_EQ(CActionMemWrap::ReachesOnlyLocalMemory(resolved), c.local) << c.name;
    }
    CInternalMemoryCollectorBase::SetActive(&mirror);
}
