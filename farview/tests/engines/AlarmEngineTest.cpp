/*
 * Runs the alarm engine under the manager against bit values held in a map, a fake clock and a
 * recording poster. Three alarm files are written, loaded and checked, then one bit is raised
 * after the start and the clock is stepped until a message reaches the main window. The run ends
 * with the shutdown calls in order, after which the system alarm storage is gone.
 */
#include "farview/tests/engines/EngineFixture.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/storage/HistoryAlarmStorage.h"
#include "alertor/storage/SystemAlarmStorage.h"
#include "farview/engines/EngineRows.h"
#include "include/UserMessages.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/project/ScreenList.h"
#include "testsupport/AlarmFileWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::Eventually;

// Bit devices of the alarm engine, read from a map; writes and
// registrations go nowhere.
class AlarmBits : public CAlarmDevices {
public:
    static CDeviceInfo Bit(uint32_t address)
    {
        return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, address, 1);
    }
    void Set(uint32_t address, uint8_t value)
    {
        std::lock_guard lock(m_lock);
        m_values[address] = value;
    }
    // The map lookup creates a bit that was never set, so it reads as 0 with a valid status rather
    // than as a failed read. Clearing the whole length first leaves just the first byte to carry
    // the value.
    uint8_t Read(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        std::lock_guard lock(m_lock);
        std::memset(destination, 0, length);
        *static_cast<uint8_t*>(destination) = m_values[device.m_Device.m_nAddress];
        return DEV_STATUS_VALID;
    }
    uint8_t ReadDirect(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        return Read(device, destination, length);
    }
    bool ReadUrgently(const CDeviceInfo&, void*) override { return false; }
    bool Write(const CDeviceInfo&, const void*, uint16_t) override { return true; }
    bool WriteSystemBit(uint32_t, bool) override { return true; }
    void Register(std::vector<CDeviceInfo>&) override {}

private:
    // The test sets bits after the engine has started, so sets and reads may meet on different
    // threads.
    std::mutex m_lock;
    std::map<uint32_t, uint8_t> m_values;
};

class AlarmEngineTest : public EngineManagerTest {
protected:
    void SetUp() override
    {
        // The base fetches the manager, so it has to run before the rows are handed over.
        EngineManagerTest::SetUp();
        std::vector<std::unique_ptr<CEngineRow>> rows;
        rows.push_back(MakeAlarmEngine());
        manager->SetEngineRows(std::move(rows));
        CAlarmDevices::SetCurrent(&bits);
        CProductInfo::SetMainWindow(kMainWindow);
        CScreenList::Instance();
    }
    void TearDown() override
    {
        // The manager is reset first, while the device object its engine reads through is still in
        // place.
        CFilterManager::ResetForTesting();
        CAlarmDevices::SetCurrent(nullptr);
        CProductInfo::SetMainWindow(0);
        EngineManagerTest::TearDown();
    }

    static constexpr platform::WindowId kMainWindow = 0x77;
    platform::FakeClock clock;
    // Declared after the clock it refers to, so it is destroyed before it; the poster pair follows
    // the same order.
    platform::ScopedClock useClock{clock};
    platform::RecordingPoster poster;
    platform::ScopedPoster usePoster{poster};
    AlarmBits bits;
};

TEST_F(AlarmEngineTest, TheAlarmFilesLoadAndAScanReachesTheMainWindow)
{
    using namespace testsupport;
    SystemAlarmFile system;
    system.records = {{1, 0, AlarmBits::Bit(0x10), QStringLiteral("Pump stopped")}};
    FlowAlarmFile flow;
    flow.records = {{1, 0, AlarmBits::Bit(0x11), 3, 40}};
    HistoryAlarmFile history;
    history.syncId = 0x4242;
    history.flags = 0x04;
    history.backupTrigger = AlarmBits::Bit(0x30);
    history.backupDone = AlarmBits::Bit(0x31);
    HistoryAlarmRecord record;
    record.number = 1;
    record.option = 0x10;
    record.device = AlarmBits::Bit(0x12);
    HistoryAlarmGroup group;
    group.records = {record};
    history.filters = {{1, {group}}};
    WriteDataFile(QStringLiteral("systemalarm.dat"), system.Build());
    WriteDataFile(QStringLiteral("flowalarm.dat"), flow.Build());
    WriteDataFile(QStringLiteral("historyalarm.dat"), history.Build());

    manager->LoadEngineFiles();
    ASSERT_NE(CHistoryAlarmStorage::GetInstance(), nullptr);
    EXPECT_EQ(CHistoryAlarmStorage::GetInstance()->GetSyncData(), 0x4242u);
    EXPECT_TRUE(CNimArchiveManager::IsRegionUsed(ARCHIVE_ALR));
    // The history record numbered 1 is looked up as 0x10000 + 1.
    EXPECT_TRUE(CAlarmInfo::GetInstance()->UseBackupFunc(0x10001))
        << "history ids count from 0x10001";
    CDeviceInfo *trigger = nullptr, *done = nullptr;
    CAlarmInfo::GetInstance()->GetAlarmBackupDevInfo(trigger, done);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->m_Device.m_nAddress, 0x30u);

    manager->Start();
    // The flow bit 0x11 and the history bit 0x12 stay 0, which leaves one unrepaired system alarm
    // to count at the end.
    bits.Set(0x10, 1);
    // The test moves the fake clock only here, by 100 on each try before it looks for the message.
    EXPECT_TRUE(Eventually([&] {
        clock.Advance(100);
        return poster.Count(UM_SYSTEM_ALARM_OCCURRED) > 0;
    }));
    std::vector<platform::PostedMessage> occurred;
    for (const auto& m : poster.Messages()) {
        if (m.message == UM_SYSTEM_ALARM_OCCURRED)
            occurred.push_back(m);
    }
    // A timeout above doesn't stop the test, so this check guards the indexing below.
    ASSERT_FALSE(occurred.empty());
    EXPECT_EQ(occurred[0].wParam, 1u) << "the system alarm file loads first";
    EXPECT_EQ(occurred[0].window, kMainWindow);
    EXPECT_EQ(CSystemAlarmStorage::GetInstance()->GetNotRepairedAlarmCount(), 1u);

    manager->SetRunning(false);
    manager->ShutdownFilters();
    manager->Stop();
    manager->Release();
    EXPECT_EQ(CSystemAlarmStorage::GetInstance(), nullptr);
}

}  // namespace
