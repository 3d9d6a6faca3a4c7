/*
 * Checks the flow and system alarm stores, two singletons that the fixture fetches and initialises
 * before each test. The tests feed alarms in with Insert, end them with Update and AAT_REPAIR,
 * then read back counts, packed list entries or message texts. In both stores a repaired alarm
 * leaves the list, and the newest alarm comes first.
 */
#include "alertor/tests/AlarmFixture.h"

#include "alertor/engine/AlarmActType.h"

namespace {

class FlowAndSystemStoreTest : public AlarmTest {
protected:
    void SetUp() override
    {
        AlarmTest::SetUp();
        flow = CFlowAlarmStorage::Instance();
        flow->Init();
        system = CSystemAlarmStorage::Instance();
        system->Init();
    }

    std::vector<uint64_t> FlowList()
    {
        // The vector is sized and filled under one lock, because the list call writes no more
        // entries than the vector has room for.
        flow->Lock();
        std::vector<uint64_t> entries(size_t(flow->GetOccurredCount()));
        flow->GetOccrurredAlarmList(entries);
        flow->Unlock();
        return entries;
    }

    CFlowAlarmStorage* flow = nullptr;
    CSystemAlarmStorage* system = nullptr;
};

TEST_F(FlowAndSystemStoreTest, FlowAlarmRaisedRepairedAndRaisedAgainLeavesOneRecord)
{
    EXPECT_EQ(flow->GetOccurredCount(), 0);
    EXPECT_TRUE(FlowList().empty());

    EXPECT_EQ(flow->Insert(7, 1000, 3, 0x21, 40), 1);
    EXPECT_TRUE(flow->Update(7, AAT_REPAIR, 1010));
    EXPECT_EQ(flow->Insert(7, 1020, 3, 0x21, 40), 1);

    EXPECT_EQ(flow->GetOccurredCount(), 1);
    const std::vector<uint64_t> list = FlowList();
    ASSERT_EQ(list.size(), 1u);
    // An entry packs the last three Insert arguments: 40 from bit 32 up, 3 from bit 16 up and 0x21
    // in the low bits, which gives 0x2800030021.
    EXPECT_EQ(list[0], (uint64_t(40) << 32) | (3u << 16) | 0x21u);
}

TEST_F(FlowAndSystemStoreTest, FlowListIsNewestFirstAndNeverLongerThanTheVector)
{
    flow->Insert(1, 1000, 1, 10, 0);
    flow->Insert(2, 1001, 2, 20, 0);
    flow->Insert(3, 1002, 3, 30, 0);
    // Three alarms occur but there are two slots, so alarm 1 is left out. The filler value shows
    // that both slots are overwritten.
    std::vector<uint64_t> two(2, 0xDEAD);
    flow->GetOccrurredAlarmList(two);
    EXPECT_EQ(two, (std::vector<uint64_t>{(3u << 16) | 30u, (2u << 16) | 20u}));
}

TEST_F(FlowAndSystemStoreTest, RepairOfAnAlarmNotOccurringChangesNothing)
{
    flow->Insert(7, 1000, 0, 1, 0);
    EXPECT_FALSE(flow->Update(8, AAT_REPAIR, 1001));
    EXPECT_FALSE(flow->Update(7, AAT_CONFIRM, 1001));
    EXPECT_EQ(flow->GetOccurredCount(), 1);
    EXPECT_TRUE(flow->Update(7, AAT_REPAIR, 1002));
    EXPECT_FALSE(flow->Update(7, AAT_REPAIR, 1003));
    EXPECT_EQ(flow->GetOccurredCount(), 0);

    system->Insert(5, 1000, QStringLiteral("Pump"));
    EXPECT_FALSE(system->Update(6, AAT_REPAIR, 1001));
    EXPECT_TRUE(system->Update(5, AAT_REPAIR, 1002));
    EXPECT_FALSE(system->Update(5, AAT_REPAIR, 1003));
    EXPECT_EQ(system->GetNotRepairedAlarmCount(), 0u);
}

TEST_F(FlowAndSystemStoreTest, TwoSystemAlarmsListTheNewerFirst)
{
    EXPECT_EQ(system->Insert(1, 1000, QStringLiteral("Pump stopped")), 1);
    EXPECT_EQ(system->Insert(2, 1005, QStringLiteral("Tank low")), 2);
    std::list<QString> messages;
    EXPECT_EQ(system->GetAllAlarmMsg(messages), 2);
    EXPECT_EQ(messages,
              (std::list<QString>{QStringLiteral("Tank low"), QStringLiteral("Pump stopped")}));

    system->Update(2, AAT_REPAIR, 1010);
    messages.clear();
    EXPECT_EQ(system->GetAllAlarmMsg(messages), 1);
    EXPECT_EQ(messages.front(), QStringLiteral("Pump stopped"));
}

TEST_F(FlowAndSystemStoreTest, FlowInitZeroesTheCountDevice)
{
    // The 9 makes sure that a zero comes from the Init below; the one in SetUp ran before this
    // device was registered.
    devices.Set(0x300, 9);
    CAlarmInfo::Instance()->SetFlowCntDevInfo(
        true, std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(0x300, 2)));
    flow->Init();
    EXPECT_EQ(devices.Value(0x300), 0u);
    EXPECT_TRUE(CAlarmInfo::GetInstance()->UpdateFlowAlarmCntOK());
}

}  // namespace
