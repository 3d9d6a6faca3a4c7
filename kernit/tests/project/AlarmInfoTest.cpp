/*
 * Exercises the alarm settings singleton: alarm groups, extra settings per alarm, alarm lists, and
 * the devices and flags of the several alarm kinds. The fixture gives each test a newly reset and
 * initialised instance; the test fills it through setters and reads it back through getters.
 * Devices go in as owned pointers and come back as borrowed ones, which stop being valid when the
 * settings are closed or replaced. The text manager is reset too, because the group bytes depend
 * on whether it exists.
 */
#include "kernit/project/AlarmInfo.h"

#include "kernit/resources/TextManager.h"
#include "testsupport/DeviceCodeWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The address is the one value that varies, so the tests use it to tell which device came back.
std::unique_ptr<CDeviceInfo> Device(uint32_t address)
{
    return std::make_unique<CDeviceInfo>(testsupport::MakeDevice(0, 0, 0, 1, address, 2));
}

// A null device becomes 0xFFFFFFFF, an address no test here uses, so a missing device shows up as
// a failed comparison and not as a crash.
uint32_t AddressOf(const CDeviceInfo* device) { return device ? device->m_Device.m_nAddress : 0xFFFFFFFFu; }

// Keeps the order of the input, so comparing the result also checks the order in which the devices
// were handed out.
std::vector<uint32_t> Addresses(const std::vector<CDeviceInfo*>& devices)
{
    std::vector<uint32_t> out;
    for (const CDeviceInfo* d : devices)
        out.push_back(AddressOf(d));
    return out;
}

class AlarmInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAlarmInfo::ResetForTesting();
        // The group bytes test expects no text manager until it asks for one, so an instance left
        // by an earlier test has to go first.
        CTextManager::ResetForTesting();
        m_alarms = CAlarmInfo::Instance();
        m_alarms->Init();
    }
    void TearDown() override
    {
        // This also has to work when the test has already deleted the instance, as
        // InstanceIsOneUntilDeleted does.
        CAlarmInfo::ResetForTesting();
        CTextManager::ResetForTesting();
    }

    // An alarm with only a count device (or none) among its settings.
    void AddAlarm(uint32_t id, std::unique_ptr<CDeviceInfo> countDevice, uint16_t detailsWnd = 0)
    {
        m_alarms->AddAlarmExtraInfo(id, detailsWnd, false, CDeviceInfo{}, std::move(countDevice), 0, QByteArray(),
                                    AlarmDeviceList(), {});
    }

    CAlarmInfo* m_alarms = nullptr;
};

TEST_F(AlarmInfoTest, GroupBytesListGroupsByIdWithTheirOptions)
{
    // The group with the higher id is set first, so the bytes below show sorting by id and not the
    // order of insertion.
    m_alarms->SetGroupInfo(2, 0x20, 0xAB, 0x1234, QStringLiteral("Pumps"));
    m_alarms->SetGroupInfo(1, 0x10, 0x01, 0xBEEF, QStringLiteral("Tanks"));
    ASSERT_EQ(m_alarms->GetGroupNameCount(), 2);
    // A 2-byte count and 8 bytes per group: 2 + 8 * 2 = 18.
    const int length = 2 + 8 * m_alarms->GetGroupNameCount();

    // Two bytes more than needed, all 0xCC, so that both a partial write and a write past the end
    // would show.
    std::vector<uint8_t> buffer(20, 0xCC);
    // Nothing without the text library.
    EXPECT_FALSE(m_alarms->GetGroupNameBytes(buffer.data(), length));
    EXPECT_EQ(buffer, std::vector<uint8_t>(20, 0xCC));

    CTextManager::Instance();
    EXPECT_TRUE(m_alarms->GetGroupNameBytes(buffer.data(), length));
    EXPECT_EQ(length, 18);
    // Numbers are stored low byte first: a 4-byte id, then the two option values as 2 bytes each,
    // so 0x1234 becomes 34 12.
    const std::vector<uint8_t> expected{0x02, 0x00,                          // two groups
                                        0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0xEF, 0xBE,  // id 0x10 first
                                        0x20, 0x00, 0x00, 0x00, 0xAB, 0x00, 0x34, 0x12,
                                        0xCC, 0xCC};                         // untouched past the end
    EXPECT_EQ(buffer, expected);

    // A buffer too small for every group gets nothing.
    std::vector<uint8_t> small(17, 0xCC);
    // 17 is one byte short of the 18 needed. The size is checked before writing, so not even the
    // count or the first group appears.
    EXPECT_FALSE(m_alarms->GetGroupNameBytes(small.data(), 17));
    EXPECT_EQ(small, std::vector<uint8_t>(17, 0xCC));
    EXPECT_FALSE(m_alarms->GetGroupNameBytes(nullptr, length));
}

TEST_F(AlarmInfoTest, GroupBytesWriteNothingWithoutGroups)
{
    CTextManager::Instance();
    // Four bytes would hold the 2-byte count, so the refusal comes from having no groups and not
    // from the size.
    std::vector<uint8_t> buffer(4, 0xCC);
    EXPECT_FALSE(m_alarms->GetGroupNameBytes(buffer.data(), 4));
    EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0xCC));
}

// Ids and numbers are claimed independently, first come first served. The second call adds number
// 3 for id 0x10 but leaves that group's text alone; the third keeps the new id 0x30 while number 1
// still leads to 0x10.
TEST_F(AlarmInfoTest, FirstGroupIdAndFirstNumberHold)
{
    m_alarms->SetGroupInfo(1, 0x10, 0x01, 0x0002, QStringLiteral("First"));
    m_alarms->SetGroupInfo(3, 0x10, 0x09, 0x0009, QStringLiteral("Same id"));
    m_alarms->SetGroupInfo(1, 0x30, 0x07, 0x0007, QStringLiteral("Same number"));

    struct Case {
        uint16_t number;
        uint32_t id;
    };
    // Number 2 was never set and answers 0.
    for (const Case& c : std::vector<Case>{{1, 0x10}, {3, 0x10}, {2, 0}})
        EXPECT_EQ(m_alarms->GetAlarmGroupID(c.number), c.id) << c.number;

    const _ALARM_GROUP_INFO* first = m_alarms->GetGroupTextInfo(0x10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, QStringLiteral("First"));
    // The two option values are packed into one: 0x01 in the upper 16 bits and 0x0002 in the lower
    // give 0x00010002.
    EXPECT_EQ(first->options, 0x00010002u);
    // The id is new, so its group is kept though its number was taken.
    ASSERT_NE(m_alarms->GetGroupTextInfo(0x30), nullptr);
    EXPECT_EQ(m_alarms->GetGroupTextInfo(0x20), nullptr);
    // Three calls, but two distinct ids.
    EXPECT_EQ(m_alarms->GetGroupNameCount(), 2);
}

TEST_F(AlarmInfoTest, CountDevicesByListedIdsOrAllInIdOrder)
{
    AddAlarm(12, Device(1200));
    AddAlarm(9, Device(900));
    AddAlarm(5, nullptr);
    AddAlarm(3, Device(300));

    struct Case {
        std::vector<uint32_t> ids;
        std::vector<uint32_t> addresses;
    };
    // Listed ids answer in the order of the list, skipping alarm 5, which has no count device, and
    // alarm 7, which does not exist. An empty list means every alarm, by ascending id and not in
    // the order added.
    for (const Case& c : std::vector<Case>{{{5, 9}, {900}},
                                           {{12, 3, 7}, {1200, 300}},
                                           {{}, {300, 900, 1200}}}) {
        std::vector<CDeviceInfo*> devices;
        m_alarms->GetAlarmCntDevices(c.ids, devices);
        EXPECT_EQ(Addresses(devices), c.addresses) << c.ids.size();
    }
    EXPECT_EQ(AddressOf(m_alarms->GetAlarmCntDevice(9)), 900u);
    EXPECT_EQ(m_alarms->GetAlarmCntDevice(5), nullptr);
    EXPECT_EQ(m_alarms->GetAlarmCntDevice(0), nullptr);
}

TEST_F(AlarmInfoTest, ExtraSettingsOfAnAlarmKeepTheirFirstEntry)
{
    AlarmDeviceList refs;
    refs.push_back(Device(41));
    refs.push_back(Device(42));
    m_alarms->AddAlarmExtraInfo(7, 33, true, testsupport::MakeDevice(1, 0, 0, 0, 700, 1), Device(70), 0x55,
                                QByteArray("extra"), std::move(refs), {{1, 10}, {2, 20}});
    AlarmDeviceList later;
    later.push_back(Device(99));
    // The same alarm id again with other values. Nothing of this call may show below, so window 33
    // stays and not 44, and count device 70 stays and not 71.
    m_alarms->AddAlarmExtraInfo(7, 44, false, CDeviceInfo{}, Device(71), 0, QByteArray(), std::move(later), {});

    const _ALARM_EXTRA_INFO* extra = m_alarms->GetAlarmInfo(7);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->options, 0x55);
    EXPECT_EQ(extra->extraData, QByteArray("extra"));
    EXPECT_EQ(extra->triggerDevice.m_Device.m_nAddress, 700u);
    EXPECT_EQ(m_alarms->GetAlarmDetailsWnd(7), 33);
    EXPECT_TRUE(m_alarms->UseBackupFunc(7));
    EXPECT_EQ(AddressOf(m_alarms->GetAlarmCntDevice(7)), 70u);

    // Both outputs are pointers that the call aims at the stored lists, so they are borrowed and
    // nothing is copied.
    const AlarmDeviceList* refDevices = nullptr;
    const std::vector<_DEVDISP_INFO>* display = nullptr;
    m_alarms->GetRefDevices(7, refDevices, display);
    ASSERT_NE(refDevices, nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(refDevices->size(), 2u);
    EXPECT_EQ(AddressOf((*refDevices)[1].get()), 42u);
    ASSERT_EQ(display->size(), 2u);
    EXPECT_EQ((*display)[1].value, 20u);

    // An alarm without settings answers nothing and leaves the outputs alone.
    EXPECT_EQ(m_alarms->GetAlarmInfo(8), nullptr);
    EXPECT_EQ(m_alarms->GetAlarmDetailsWnd(8), 0);
    EXPECT_FALSE(m_alarms->UseBackupFunc(8));
    m_alarms->GetRefDevices(8, refDevices, display);
    // Still the list of alarm 7, since the call for alarm 8 did not touch the pointer.
    EXPECT_EQ(refDevices->size(), 2u);
}

TEST_F(AlarmInfoTest, AlarmListsCopyTheirSettingsOut)
{
    auto owned = std::make_shared<int>(5);
    _ALARM_LIST_INFO second{Device(20), owned, 2};
    _ALARM_LIST_INFO first{Device(10), nullptr, 1};
    _ALARM_LIST_INFO without{nullptr, nullptr, 3};
    // The entries stay the test's own and are passed by address. That is why "second" can be added
    // again further down.
    m_alarms->AddAlarmListInfo(2, &second);
    m_alarms->AddAlarmListInfo(1, &first);
    m_alarms->AddAlarmListInfo(3, &without);
    m_alarms->AddAlarmListInfo(1, &second);  // the first entry holds
    m_alarms->AddAlarmListInfo(4, nullptr);

    std::vector<CDeviceInfo*> selected;
    m_alarms->GetAllSelectedAlarmDev(selected);
    // Ordered by list number, not by the order added. List 3 has no device and is left out, and
    // list 1 still has 10 although 20 was offered to it later.
    EXPECT_EQ(Addresses(selected), (std::vector<uint32_t>{10, 20}));

    CDeviceInfo* device = nullptr;
    EXPECT_TRUE(m_alarms->GetSelectedAlarmDev(1, device));
    EXPECT_EQ(AddressOf(device), 10u);
    EXPECT_FALSE(m_alarms->GetSelectedAlarmDev(4, device));

    _ALARM_LIST_INFO out;
    EXPECT_TRUE(m_alarms->GetAlarmListInfo(2, &out));
    EXPECT_EQ(out.value, 2u);
    // Compares the pointers, so the copy shares the data object and does not duplicate it.
    EXPECT_EQ(out.data, owned);
    EXPECT_FALSE(m_alarms->GetAlarmListInfo(2, nullptr));
    EXPECT_FALSE(m_alarms->GetAlarmListInfo(9, &out));

    // A copy handed out outlives the settings it came from.
    m_alarms->Close();
    EXPECT_EQ(AddressOf(out.selectedDevice.get()), 20u);
    EXPECT_FALSE(m_alarms->GetSelectedAlarmDev(1, device));
}

TEST_F(AlarmInfoTest, DevicesAndFlagsOfTheAlarmKinds)
{
    EXPECT_FALSE(m_alarms->GetBackupEmailFunc());
    m_alarms->SetBackupEmailFunc(true);
    EXPECT_TRUE(m_alarms->GetBackupEmailFunc());

    m_alarms->SetHistoryCntDevInfo(true, Device(1));
    m_alarms->SetHistoryCntDevInfo(false, Device(2));  // the first device goes
    CDeviceInfo* device = nullptr;
    // The return value is the enabled flag, not whether a device exists: here it is false and
    // device 2 is still handed out.
    EXPECT_FALSE(m_alarms->GetHistoryCntDevInfo(device));
    EXPECT_EQ(AddressOf(device), 2u);
    m_alarms->SetFlowCntDevInfo(true, Device(3));
    EXPECT_TRUE(m_alarms->GetFlowCntDevInfo(device));
    EXPECT_EQ(AddressOf(device), 3u);
    EXPECT_FALSE(m_alarms->GetSystemCntDevInfo(device));
    // A kind without a device overwrites the output with null, so the device from the call before
    // does not linger.
    EXPECT_EQ(device, nullptr);

    // With an argument these calls set the flag, without one they read it. The kinds do not share
    // flags: setting the system one leaves the flow one false.
    m_alarms->UpdateSystemAlarmCntOK(true);
    m_alarms->ChangedFlowAlarmStorage(true);
    EXPECT_TRUE(m_alarms->UpdateSystemAlarmCntOK());
    EXPECT_FALSE(m_alarms->UpdateFlowAlarmCntOK());
    EXPECT_TRUE(m_alarms->GetChangedFlowAlarmStorage());
    EXPECT_FALSE(m_alarms->GetChangedHistoryAlarmStorage());

    m_alarms->SetPrintDevInfo(true, Device(10), Device(11));
    m_alarms->SetAlarmBackupDevInfo(Device(20), Device(21));
    m_alarms->SetAlarmBackupDevInfo(Device(22), Device(23));  // replaces, and frees, the first pair
    // Either device of a pair may be null; the other is kept.
    m_alarms->SetInitDevInfo(Device(30), nullptr);
    CDeviceInfo* done = nullptr;
    EXPECT_TRUE(m_alarms->GetPrintDevInfo(device, done));
    EXPECT_EQ(AddressOf(done), 11u);
    m_alarms->GetAlarmBackupDevInfo(device, done);
    EXPECT_EQ(AddressOf(device), 22u);
    EXPECT_EQ(AddressOf(done), 23u);
    m_alarms->GetInitAlarmDevInfo(device, done);
    EXPECT_EQ(AddressOf(device), 30u);
    EXPECT_EQ(done, nullptr);

    m_alarms->SetAlrRepTopMargin(12);
    m_alarms->SetPrintFont(QStringLiteral("Courier"));
    EXPECT_EQ(m_alarms->GetAlrRepTopMargin(), 12);
    EXPECT_EQ(m_alarms->GetAlrRepLeftMargin(), 0);
    EXPECT_EQ(m_alarms->GetPrintFont(), QStringLiteral("Courier"));

    // Close drops every device and clears the enabled flags; the groups stay.
    m_alarms->SetGroupInfo(1, 5, 0, 0, QStringLiteral("Kept"));
    AddAlarm(4, Device(40));
    m_alarms->Close();
    // The pointers fetched before Close now refer to freed devices, so they must be fetched again
    // before they are looked at.
    EXPECT_FALSE(m_alarms->GetFlowCntDevInfo(device));
    EXPECT_EQ(device, nullptr);
    EXPECT_FALSE(m_alarms->GetPrintDevInfo(device, done));
    EXPECT_EQ(done, nullptr);
    EXPECT_EQ(m_alarms->GetAlarmCntDevice(4), nullptr);
    EXPECT_EQ(m_alarms->GetAlarmGroupID(1), 5u);
}

TEST_F(AlarmInfoTest, InstanceIsOneUntilDeleted)
{
    EXPECT_EQ(CAlarmInfo::Instance(), m_alarms);
    EXPECT_EQ(CAlarmInfo::GetInstance(), m_alarms);
    // The destructor has to clear the singleton pointer itself, otherwise GetInstance would return
    // the deleted object.
    delete m_alarms;
    EXPECT_EQ(CAlarmInfo::GetInstance(), nullptr);
}

}  // namespace
