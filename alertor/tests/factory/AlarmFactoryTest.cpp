/*
 * Builds alarm engine files in memory, loads them through LoadAlarmSection and checks the filters,
 * elements, history store and settings that result. Load plays the host: it reads the head, then
 * gives the loader a reader over the body alone and reports whether that reader stayed within its
 * bytes. Filters and watched devices pile up over the loads of one test, and the store and
 * settings are singletons, so a test that loads case after case must clear or reset whatever it
 * checks.
 */
#include "alertor/tests/AlarmFixture.h"

#include "alertor/engine/AlarmElement.h"
#include "alertor/engine/AlarmFilter.h"
#include "alertor/factory/AlarmElementFactory.h"
#include "alertor/factory/AlarmSections.h"
#include "platform/ByteReader.h"
#include "testsupport/AlarmFileWriter.h"
#include "testsupport/SeedDump.h"

namespace {

using namespace testsupport;

CDeviceInfo Bit(uint32_t address) { return AlarmDeviceBank::Device(address, 1); }
CDeviceInfo Word(uint32_t address) { return AlarmDeviceBank::Device(address, 2); }

HistoryAlarmRecord Rec(uint16_t number, uint8_t option, uint16_t extended, CDeviceInfo device)
{
    HistoryAlarmRecord record;
    record.number = number;
    record.option = option;
    record.extended = extended;
    record.device = device;
    return record;
}

SoundAlarmRecord Sound(uint16_t number, uint16_t optionWord, uint8_t dataKind, CDeviceInfo device,
                       std::vector<AlarmRange> ranges = {})
{
    SoundAlarmRecord record;
    record.number = number;
    record.optionWord = optionWord;
    record.dataKind = dataKind;
    record.device = device;
    record.ranges = std::move(ranges);
    return record;
}

class AlarmFactoryTest : public AlarmTest {
protected:
    void SetUp() override
    {
        AlarmTest::SetUp();
        // The counters are static and would carry over from one test to the next. From here the
        // first ordinary alarm gets 1 and the first history alarm 0x10001.
        CAlarmElementFactory::SetAlarmID(0);
        CAlarmElementFactory::SetHistoryAlarmID(0x10000);
        CAlarmElementFactory::AssignNewID(0);
        CFlowAlarmStorage::Instance();
        CHistoryAlarmStorage::Instance();
    }

    // Loads one engine file as the host does: head, then the body.
    bool Load(const QByteArray& file)
    {
        // The file is given to the seed dump before it is parsed, under the same name as the
        // folder that the fuzz regression test replays.
        DumpSeed("alarm_sections", reinterpret_cast<const uint8_t*>(file.constData()),
                 size_t(file.size()));
        // The head takes 8 bytes: a 16-bit section code, a 32-bit word that is skipped and a
        // 16-bit count.
        platform::ByteReader in(file.constData(), size_t(file.size()));
        const uint16_t code = in.ReadU16();
        in.ReadU32();
        const uint16_t count = in.ReadU16();
        // The body gets its own reader, so Ok tells about the loader's reads and not about the
        // head's.
        const auto bodyBytes = in.Take(in.Remaining());
        platform::ByteReader body(bodyBytes);
        LoadAlarmSection(code, count, body, &stop, filters, watched);
        return body.Ok();
    }

    std::vector<uint32_t> Ids(size_t filter) const
    {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < filters.at(filter)->GetElementCount(); ++i)
            ids.push_back(filters[filter]->GetElement(i)->GetID());
        return ids;
    }

    // The smallest history file with an alarm: one filter, one group, one record. Tests add to it
    // before they call Build.
    static HistoryAlarmFile OneHistoryAlarm(uint8_t dataKind = 0, HistoryAlarmRecord record = {})
    {
        HistoryAlarmFile file;
        HistoryAlarmGroup group;
        group.dataKind = dataKind;
        // An address of all ones counts as a device the test did not choose. It is replaced by one
        // that fits the group's data kind: a bit for 0, a word for anything else.
        if (record.device.m_Device.m_nAddress == 0xFFFFFFFFu)
            record.device = dataKind ? Word(0x20) : Bit(0x20);
        group.records.push_back(record);
        file.filters.push_back({1, {group}});
        return file;
    }

    platform::Event stop{true, false};
    std::vector<std::unique_ptr<CAlarmFilter>> filters;
    std::vector<CDeviceInfo> watched;
};

// System, flow and sound alarms draw from one counter, so the four files in this order give 1 and
// 2, then 3, then 4 for the sound alarm. The history file loaded between them takes 0x10001 and
// 0x10002 and leaves no gap.
TEST_F(AlarmFactoryTest, IdsFollowTheFileOrderAndHistoryAlarmsCountApart)
{
    SystemAlarmFile system;
    system.records = {{1, 0, Bit(0x10), QStringLiteral("Pump")},
                      {2, 0, Bit(0x11), QStringLiteral("Fan")}};
    FlowAlarmFile flow;
    flow.records = {{1, 0, Bit(0x12), 3, 40}};
    HistoryAlarmFile history = OneHistoryAlarm();
    history.filters[0].groups[0].records.push_back(Rec(2, 0, 0, Bit(0x21)));
    SoundAlarmFile sound;
    sound.filters = {{1, {{0, 77, {Sound(1, 0, 0, Bit(0x13))}}}}};

    for (const QByteArray& file : {system.Build(), flow.Build(), history.Build(), sound.Build()})
        EXPECT_TRUE(Load(file));
    ASSERT_EQ(filters.size(), 4u);
    EXPECT_EQ(Ids(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Ids(1), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Ids(2), (std::vector<uint32_t>{0x10001, 0x10002}));
    EXPECT_EQ(Ids(3), (std::vector<uint32_t>{4}));
    EXPECT_EQ(filters[0]->GetElement(0)->GetMessage(), QStringLiteral("Pump"));
    EXPECT_EQ(filters[1]->GetElement(0)->GetTextID(), 40);
    EXPECT_EQ(filters[3]->GetElement(0)->GetListID(), 77u) << "a sound group's second word";
    EXPECT_EQ(filters[0]->GetAlarmType(), AT_SYSTEM);
    EXPECT_EQ(filters[3]->GetAlarmType(), AT_SOUND);
}

TEST_F(AlarmFactoryTest, ScanPeriodsKeepEveryMillisecond)
{
    // The file counts in steps of 100 ms. 655 steps are 65500 ms and still fit 16 bits, 656 are
    // 65600 and do not, and 0xFFFF gives 6553500.
    for (const uint16_t period :
         {uint16_t(0), uint16_t(5), uint16_t(655), uint16_t(656), uint16_t(0xFFFF)}) {
        SystemAlarmFile system;
        system.period = period;
        system.records = {{1, 0, Bit(0x10), QString()}};
        // Without this, at(0) would still be the filter of the previous period.
        filters.clear();
        ASSERT_TRUE(Load(system.Build()));
        EXPECT_EQ(filters.at(0)->GetPeriodicTimer(), uint32_t(period) * 100u) << period;
    }
}

TEST_F(AlarmFactoryTest, TheHistoryHeadConfiguresStoreAndSettings)
{
    struct Case {
        const char* what;
        uint8_t flags;
        uint32_t options;
        CHistoryAlarmStorage::BackupOptions backup;
        bool encrypted;
    };
    // Flag 0x80 goes with the option word. In it 0x40 alone turns the fifth backup field from 1 to
    // 0, but in 0x5C, which is 0x40 | 0x10 | 0x08 | 0x04, that field stays 1 because the
    // cumulative file is chosen too. The value word 300 is expected only in the last two cases,
    // and encryption only with 0x3F.
    const Case cases[] = {
        {"no option word", 0x00, 0, {false, false, false, false, 1, 0}, false},
        {"dated off without a cumulative file",
         0x80,
         0x40,
         {false, false, false, false, 0, 0},
         false},
        {"cumulative with its value word", 0x80, 0x5C, {true, true, true, false, 1, 300}, false},
        {"every option and the key", 0x80, 0x3F, {true, true, true, true, 1, 300}, true},
    };
    for (const Case& c : cases) {
        // Both singletons start anew for each case, so no option survives from the one before.
        // Nothing here calls Instance again, so the load has to bring them back.
        CHistoryAlarmStorage::ResetForTesting();
        CAlarmInfo::ResetForTesting();
        HistoryAlarmFile file = OneHistoryAlarm();
        file.flags = c.flags;
        file.options = c.options;
        // The value word, key and device are given in every case, so only the flags and options
        // decide whether they take effect.
        file.valueWord = 300;
        file.key = QStringLiteral("secret");
        file.fullDevice = Bit(0x99);
        ASSERT_TRUE(Load(file.Build())) << c.what;
        CHistoryAlarmStorage* store = CHistoryAlarmStorage::GetInstance();
        EXPECT_EQ(store->GetBkOption(), c.backup) << c.what;
        EXPECT_EQ(store->IsEncrypted(), c.encrypted) << c.what;
        // Of the four option words only 0x3F contains 0x02, so only the last case has a full
        // device.
        EXPECT_EQ(store->GetFullDevInfo() != nullptr, (c.options & 0x02) != 0) << c.what;
        EXPECT_EQ(store->GetSyncData(), 1u);
    }
}

// The head's count device of open alarms is taken and switched on. The flag
// that switches it on is read from the device before the device is handed
// over, whatever order the compiler gives a call's arguments.
TEST_F(AlarmFactoryTest, TheHistoryHeadsCountDeviceIsTakenAndSwitchedOn)
{
    for (const bool counted : {false, true}) {
        CHistoryAlarmStorage::ResetForTesting();
        CAlarmInfo::ResetForTesting();
        HistoryAlarmFile file = OneHistoryAlarm();
        file.flags = counted ? 0x01 : 0x00;
        // Given in both rounds; flag 0x01 alone decides whether it is taken.
        file.countDevice = Word(0x390);
        ASSERT_TRUE(Load(file.Build())) << counted;
        // Starts as null so that the round without the flag can show that no device was handed
        // out.
        CDeviceInfo* device = nullptr;
        EXPECT_EQ(CAlarmInfo::GetInstance()->GetHistoryCntDevInfo(device), counted);
        ASSERT_EQ(device != nullptr, counted);
        if (device)
            EXPECT_EQ(device->m_Device.m_nAddress, Word(0x390).m_Device.m_nAddress);
    }
}

TEST_F(AlarmFactoryTest, TheReportBlockSetsMarginsAndOnlyThenPrintSettings)
{
    struct Case {
        const char* what;
        QByteArray report;
        bool print;
        QString font;
    };
    // In the block's option argument 0x01 goes with the print devices and 0x02 with the font: 0x03
    // expects both, 0x02 the font alone, 0x00 neither. The 518 bytes of the font name hold 259
    // two-byte characters, so 300 letters come back as 259.
    const Case cases[] = {
        {"R = 8: margins only", AlarmReportBlock(1, 2, 3, 4), false, QString()},
        {"R > 8 with print devices and font",
         AlarmReportBlock(1, 2, 3, 4, 0x03, Bit(0x50), Bit(0x51), "Mono"), true,
         QStringLiteral("Mono")},
        {"a font name longer than its 518 bytes is cut",
         AlarmReportBlock(1, 2, 3, 4, 0x02, {}, {}, QString(300, QLatin1Char('f'))), false,
         QString(259, QLatin1Char('f'))},
        {"R > 8 with unknown bytes after", AlarmReportBlock(1, 2, 3, 4, 0x00) + QByteArray(7, 'x'),
         false, QString()},
    };
    for (const Case& c : cases) {
        CAlarmInfo::ResetForTesting();
        filters.clear();
        // The print devices are added to this list, so it must be empty for the count of 2 or 0
        // below to belong to this case.
        watched.clear();
        HistoryAlarmFile file = OneHistoryAlarm();
        file.report = c.report;
        ASSERT_TRUE(Load(file.Build())) << c.what;
        const CAlarmInfo& alarms = *CAlarmInfo::GetInstance();
        EXPECT_EQ(alarms.GetAlrRepLeftMargin(), 1) << c.what;
        EXPECT_EQ(alarms.GetAlrRepBottomMargin(), 4) << c.what;
        CDeviceInfo *trigger = nullptr, *done = nullptr;
        EXPECT_EQ(alarms.GetPrintDevInfo(trigger, done), c.print) << c.what;
        EXPECT_EQ(alarms.GetPrintFont(), c.font) << c.what;
        EXPECT_EQ(watched.size(), c.print ? 2u : 0u) << c.what;
        // The filter's record comes after the report block, so finding it shows that the loader
        // went on from the block's end, past the 7 unknown bytes as well.
        ASSERT_EQ(filters.size(), 1u) << c.what << ": the records after the block are found";
    }
}

TEST_F(AlarmFactoryTest, HistoryElementsReadTheirOptionalFields)
{
    HistoryAlarmRecord quiet = Rec(1, 0x04 | 0x02 | 0x01, 0x01 | 0x04, Bit(0x30));
    quiet.messageLength = 9;
    quiet.detailsWnd = 12;
    quiet.countDevice = Word(0x31);
    quiet.displayOptions = QByteArray("abc");
    HistoryAlarmFile file = OneHistoryAlarm(0, quiet);
    HistoryAlarmRecord refs = Rec(2, 0x01 | 0x10, 0x02, Bit(0x40));
    refs.textId = 55;
    // The first number is the slot. Slot 12 lies beyond the ten that are kept, but its entry must
    // still be read in full, or the entry for slot 0 after it would be parsed from the wrong
    // place.
    refs.refs = {{3, 0x11, 7, Word(0x41)}, {12, 0x11, 8, Word(0x42)}, {0, 0x00, 9, Bit(0x43)}};
    file.filters[0].groups[0].records.push_back(refs);
    ASSERT_TRUE(Load(file.Build()));

    const CAlarmElement* first = filters.at(0)->GetElement(0);
    EXPECT_TRUE(first->GetMessage().isEmpty());
    EXPECT_EQ(first->GetTextID(), 0) << "no text id with a message length";
    const CAlarmInfo& alarms = *CAlarmInfo::GetInstance();
    EXPECT_EQ(alarms.GetAlarmDetailsWnd(first->GetID()), 12);
    // The assertion ends the test before the next line would dereference a null device.
    ASSERT_NE(alarms.GetAlarmCntDevice(first->GetID()), nullptr);
    EXPECT_EQ(alarms.GetAlarmCntDevice(first->GetID())->m_Device.m_nAddress, 0x31u);

    const CAlarmElement* second = filters[0]->GetElement(1);
    EXPECT_EQ(second->GetTextID(), 55) << "the record after the length byte parses";
    EXPECT_TRUE(alarms.UseBackupFunc(second->GetID()));
    // Both lists are indexed by slot, not by order in the file. A slot without a device keeps its
    // place, with a null device and all-ones flags, as slot 5 shows.
    const AlarmDeviceList* list = nullptr;
    const std::vector<_DEVDISP_INFO>* shows = nullptr;
    alarms.GetRefDevices(second->GetID(), list, shows);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 10u) << "slot 12 is left out";
    EXPECT_EQ((*list)[3]->m_Device.m_nAddress, 0x41u);
    EXPECT_EQ((*shows)[3].flags, 0x11u);
    EXPECT_EQ((*shows)[0].flags, 0x100u) << "a bit kind shows as 0, 1, 0, 0";
    EXPECT_EQ((*shows)[5].flags, 0xFFFFFFFFu);
    EXPECT_EQ((*list)[5], nullptr);
}

TEST_F(AlarmFactoryTest, GroupNamesAreCutToTheirBuffer)
{
    HistoryAlarmFile file = OneHistoryAlarm();
    file.flags = 0x10;
    // Both groups carry 5 and 6, but only the unnamed one passes them on, packed as 0x50006. The
    // 600 letters of the name come back as 499.
    file.groups = {{0x01000000, 1, 5, 6, 0x01, QString(600, QLatin1Char('n'))},
                   {0x02000000, 2, 5, 6, 0, {}}};
    ASSERT_TRUE(Load(file.Build()));
    const _ALARM_GROUP_INFO* named = CAlarmInfo::GetInstance()->GetGroupTextInfo(0x01000000);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name.size(), 499);
    EXPECT_EQ(named->options, 0u) << "a named group passes no options";
    EXPECT_EQ(CAlarmInfo::GetInstance()->GetGroupTextInfo(0x02000000)->options, (5u << 16) | 6u);
}

TEST_F(AlarmFactoryTest, WordElementsTestTheirRangesAndBadBcdIsAFailedRead)
{
    // The worker is not started, so the actions stay in the queue and can be counted at the end.
    CAlarmExec::Instance()->Init();
    AlarmRange above100{0, 1, 0, {}, {{11, 3, 100, {}}}};  // value > 100
    HistoryAlarmRecord bcd = Rec(1, 0x08, 0, Word(0x60));
    bcd.ranges = {above100};
    // Data kind 0x13 makes the loader's elements read the word as BCD: 0x0101 stands for 101, not
    // 257. 0x1A2B has digits above 9 and so gives no number.
    HistoryAlarmFile file = OneHistoryAlarm(0x13, bcd);
    HistoryAlarmRecord noRanges = Rec(2, 0x00, 0, Word(0x61));
    file.filters[0].groups[0].records.push_back(noRanges);
    ASSERT_TRUE(Load(file.Build()));
    CAlarmElement& word = *filters.at(0)->GetElement(0);
    CAlarmElement& plain = *filters[0]->GetElement(1);

    struct Step {
        uint32_t value;
        bool reported;
        bool occurring;
    };
    // A failed read leaves the occurring state alone, so the alarm is not repaired by bad data.
    // TestAndRun returns true for a change in readability as well, which is why three steps are
    // reported but only two actions are queued.
    const Step steps[] = {
        {0x0099, false, false},                         // 99: first read, nothing to report
        {0x0101, true, true},                           // 101: occurs
        {0x1A2B, true, true},                           // not BCD: a failed read, reported once
        {0x1A2B, false, true},  {0x0050, true, false},  // readable again, 50: repaired
    };
    for (const Step& s : steps) {
        devices.Set(0x60, s.value);
        EXPECT_EQ(word.TestAndRun(), s.reported) << std::hex << s.value;
        EXPECT_EQ(word.IsOccurring(), s.occurring) << std::hex << s.value;
    }
    devices.Set(0x61, 0xFFFF);
    EXPECT_FALSE(plain.TestAndRun()) << "a word alarm without ranges never occurs";
    EXPECT_FALSE(plain.IsOccurring());
    EXPECT_EQ(CAlarmExec::GetInstance()->GetQueuedCount(), 2u) << "one occurrence and one repair";
}

TEST_F(AlarmFactoryTest, TruncatedSectionsStopAtTheirEnd)
{
    // The records use many optional parts, with nested ranges, devices, texts and references, so
    // that the cuts below fall inside as many different fields as possible.
    HistoryAlarmRecord full = Rec(1, 0x01 | 0x02 | 0x08, 0x07, Word(0x30));
    full.ranges = {{10, 1, 0, Word(0x70), {{10, 1, 0, Word(0x71)}, {11, 5, 3, {}}, {0, 2, 0, {}}}}};
    full.countDevice = Word(0x31);
    full.displayOptions = QByteArray("xyz");
    full.refs = {{1, 0x11, 2, Word(0x32)}};
    HistoryAlarmFile history = OneHistoryAlarm(0x11, full);
    history.flags = 0xFF;
    history.options = 0xFF;
    history.report = AlarmReportBlock(1, 2, 3, 4, 0x03, Bit(0x50), Bit(0x51), "Mono");
    history.groups = {{0x01000000, 1, 0, 0, 0x01, QStringLiteral("Line")}};
    history.filters[0].groups[0].listFlags = 0x03;
    SoundAlarmFile sound;
    sound.filters = {
        {1, {{0, 1, {Sound(1, 2, 0x12, Word(0x13), {{0, 1, 0, {}, {{11, 5, 7, {}}}}})}}}}};
    FlowAlarmFile flow;
    flow.flags = 0xFD;
    flow.position = 3;
    flow.records = {{300, 0, Bit(0x12), 3, 40}};
    SystemAlarmFile system;
    system.counter = Word(0x9);
    system.records = {{1, 0, Bit(0x10), QStringLiteral("Pump")}};

    for (const QByteArray& whole : {history.Build(), sound.Build(), flow.Build(), system.Build()}) {
        // The whole file must load first, so that a failure below can only come from the cut.
        ASSERT_TRUE(Load(whole));
        // Every shorter file is reported, and read no further than it goes.
        for (qsizetype cut = 8; cut < whole.size(); ++cut) {
            // Drops the filters that the previous load left behind, even those of a load that
            // failed.
            filters.clear();
            // A cut at 8 leaves the head without any body, and the longest cut lacks a single
            // byte, so the loader must read each section to its very last byte.
            EXPECT_FALSE(Load(whole.left(cut))) << "cut at " << cut << " of " << whole.size();
        }
    }
}

}  // namespace
