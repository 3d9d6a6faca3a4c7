/*
 * Encodes logging records as bytes, gives them to the factory or to the section loader, and checks
 * the filters, jobs, recorders and region memory that come out. Most tests go through Load, which
 * frees the filters of the load before, initialises the registry again and then parses the
 * section, so one test can load several times. Filters travel as raw pointers that the fixture or
 * the test must delete; jobs and recorders are reached through a filter or by logging id. The
 * region memory lives on between loads of one test, and the synchronisation id decides whether its
 * rings are kept.
 */
#include "diarist/tests/LoggingFixture.h"

#include "diarist/exec/LoggingExec.h"
#include "diarist/factory/LoggingFactory.h"
#include "diarist/factory/LoggingSection.h"
#include "diarist/filters/BitBatchFilter.h"
#include "diarist/filters/BitInstantFilter.h"
#include "diarist/filters/TimeBatchFilter.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "fuzz/LoggingFuzzDriver.h"
#include "fuzz/RegressionInputs.h"
#include "testsupport/LoggingSectionWriter.h"
#include "testsupport/SeedDump.h"

#include <memory>

namespace {

namespace lg = logging_region;
using Head = LoggingRecordHead;

class LoggingFactoryTest : public LoggingTest {
protected:
    // Deletes the filters while the base fixture is still set up, so its TearDown has to stay
    // last.
    void TearDown() override
    {
        for (CLoggingFilter* filter : filters)
            delete filter;
        filters.clear();
        LoggingTest::TearDown();
    }

    // Loads a section of the records under syncId, as the host does; the
    // number of filters built.
    size_t Load(uint64_t syncId, const std::vector<Head>& records)
    {
        // The loader takes the record count as an argument of its own, while the fuzz driver takes
        // one block of bytes, so the seed joins the count and the body.
        const QByteArray body = testsupport::LoggingSectionBody(syncId, records);
        const QByteArray seed = loggingfuzz::SectionInput(uint16_t(records.size()), body);
        testsupport::DumpSeed("logging_section", reinterpret_cast<const uint8_t*>(seed.constData()),
                              size_t(seed.size()));
        // Filters of an earlier load are freed here, and both vectors emptied, so that the size
        // returned counts this load alone.
        for (CLoggingFilter* filter : filters)
            delete filter;
        filters.clear();
        monitored.clear();
        CLoggingInfo::Instance()->Init();
        // A failed load is noted without leaving the function, because the fatal ASSERT macros
        // need a function that returns void. Callers check the number of filters instead.
        EXPECT_TRUE(LoadLoggingSection(reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size()),
                                       uint16_t(records.size()), &stop, filters, monitored));
        return filters.size();
    }

    // Every filter gets a pointer to this event, so it must outlive them; TearDown deletes them
    // before the members go.
    platform::Event stop{true, false};
    std::vector<CLoggingFilter*> filters;
    std::vector<CDeviceInfo> monitored;
};

// Keeps the order of the devices, so a comparison with a list checks order as well as content.
std::vector<uint32_t> Addresses(const std::vector<CDeviceInfo>& devices)
{
    std::vector<uint32_t> addresses;
    for (const CDeviceInfo& d : devices)
        addresses.push_back(d.m_Device.m_nAddress);
    return addresses;
}

TEST_F(LoggingFactoryTest, EveryPartOfARecordReachesItsObject)
{
    // Kind 2, three elements and room for 10 records; the id is left at its default, which the
    // lookups below show to be 1.
    Head head = Record(2, Head::kWordSamples | Head::kWords32 | Head::kBackupDevices | Head::kClearCheck |
                              Head::kLoop | Head::kKeepAfterBackup | Head::kExtended,
                       3, 10);
    // The full and busy devices are switched on here, while abort is left out, which is why abort
    // must come back as not in use.
    head.extended = Head::kFullInUse | Head::kBusyInUse | Head::kMail | Head::kCumulative | Head::kFileName |
                    Head::kKey;
    head.maxRows = 500;
    head.repeat = 7;
    head.edge = 1;
    // Two minutes must come back as an interval of 2 * 60 * 1000 = 120000 ms.
    head.minutes = 2;
    head.nameOptions = 1;
    head.nameDevice = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, kName, 0);
    head.nameLength = 5;
    head.key = {u'k', u'e', u'y'};
    head.transform = {1, 5, 0, 0, 0};
    const QByteArray bytes = testsupport::LoggingRecordBytes(head);

    CLoggingFactory factory;
    CLoggingFilter* filter = nullptr;
    std::vector<CDeviceInfo> devices;
    const uint32_t used = factory.CreateLoggingFilter(&filter, &stop, true,
                                                      reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                      size_t(bytes.size()) + 9, devices);
    // Takes ownership before the first ASSERT, which would otherwise leak the filter when it
    // leaves the test.
    std::unique_ptr<CLoggingFilter> owned(filter);
    EXPECT_EQ(used, uint32_t(bytes.size())) << "the record's own size, not what was offered";
    auto* batch = dynamic_cast<CBitBatchFilter*>(filter);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->GetInterval(), 120000u);
    EXPECT_EQ(batch->GetRepeatCount(), 7);
    EXPECT_EQ(batch->GetType(), WT_POLLED);
    EXPECT_EQ(Addresses(devices), (std::vector<uint32_t>{kTrigger, kFull, kBusy, kBackupRequest, kBackupConfirm}))
        << "the trigger, the control devices in use and the backup devices; not the clear check";
    EXPECT_TRUE(filter->IsControlDevInUse(CDT_CLEAR_CHECK));
    EXPECT_FALSE(filter->IsControlDevInUse(CDT_ABORT));
    EXPECT_EQ(Addresses(filter->GetLoggingDevs()), (std::vector<uint32_t>{kSampled, kSampled + 1, kSampled + 2}));
    EXPECT_EQ(filter->GetLoggingDevs()[0].m_Device.m_nSize, 4);
    EXPECT_EQ(filter->GetLoggingDevs()[0].m_Device.m_nStation, 1);

    CLoggingExec* job = filter->GetLoggingExecObj();
    ASSERT_NE(job, nullptr);
    // kKeepAfterBackup was set, and the job reports the opposite sense of it.
    EXPECT_FALSE(job->IsClearAfterBackup());
    EXPECT_EQ(CLoggingInfo::GetInstance()->GetLoggingFilter(1), filter);
    CLoggingRecorder* recorder = CLoggingInfo::GetInstance()->GetLoggingRecorderObj(1);
    // The registry and the job must name the same recorder, not two with equal settings.
    ASSERT_EQ(recorder, job->GetLoggingRecorderObj());
    EXPECT_EQ(recorder->GetLoggingType(), lg::kTypeWords32);
    EXPECT_EQ(recorder->GetEntryCount(), 3);
    // 16 bytes of header and three 4-byte values make 28 bytes; ten such records give the region
    // size of 280 checked next.
    EXPECT_EQ(recorder->GetRecordSize(), 16 + 3 * 4);
    EXPECT_EQ(recorder->GetLogRegionSize(), 280u);
    EXPECT_EQ(recorder->GetMaxLogCount(), 500);
    EXPECT_TRUE(recorder->IsLoopOn());
    EXPECT_TRUE(recorder->IsCumulative());
    EXPECT_FALSE(recorder->IsDatedFolder()) << "with the cumulative flag the dated-folder bit decides";
    // The neighbouring ids stay empty, so the recorder was registered under its own id and not one
    // off.
    EXPECT_EQ(CLoggingInfo::GetInstance()->GetLoggingRecorderObj(0), nullptr);
    EXPECT_EQ(CLoggingInfo::GetInstance()->GetLoggingRecorderObj(2), nullptr);
}

TEST_F(LoggingFactoryTest, KindsBuildTheirTriggers)
{
    Head time = Record(1, 0, 2, 10);
    time.scheduleKind = 4;
    time.timeFields = {0, 12, 30};  // Sunday 12:30
    Head instant = Record(4, Head::kWordSamples, 1, 10, 2);
    instant.ringStart = 1000;
    instant.edge = 2;
    // No filter exists for kind 3. Its record is passed over without failing the load, hence two
    // filters from three records.
    Head unknown = Record(3, 0, 1, 10, 3);
    ASSERT_EQ(Load(1, {time, instant, unknown}), 2u);
    // Filters come out in the order of their records, so index 0 is the time batch and index 1 the
    // instant trigger.
    auto* timed = dynamic_cast<CTimeBatchFilter*>(filters[0]);
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->GetType(), WT_THREAD);
    EXPECT_EQ(timed->GetSchedule().day, 1) << "weekday 0 (Sunday) is kept as 1";
    EXPECT_EQ(timed->GetSchedule().hour, 12);
    EXPECT_EQ(timed->GetSchedule().minute, 30);
    EXPECT_EQ(timed->GetInterval(), 0u) << "the time batch keeps an interval of 0";
    EXPECT_NE(dynamic_cast<CBitInstantFilter*>(filters[1]), nullptr);
    EXPECT_EQ(MemoryU32(lg::DescriptorOffset(2) + lg::kRingStartAt), 1000u);
    // Without the extended header all four control devices count as in use: four for the time
    // batch, then one trigger and four controls for the instant kind. The record of unknown kind
    // adds nothing.
    EXPECT_EQ(monitored.size(), 4u + 1u + 4u) << "no trigger for the time batch";
}

// Loggings whose records the region cannot hold get no trigger, and the
// section goes on after them.
TEST_F(LoggingFactoryTest, LoggingsTheRegionCannotHoldAreRefused)
{
    struct Case {
        const char* what;
        uint8_t id;
        uint32_t ringStart;
        uint32_t ringSize;
        uint8_t count;
        uint8_t options;
    };
    // The third case starts 100 bytes before the end of the record area with a ring of 240, so it
    // would reach 140 bytes too far. The first two cases lie on either side of the valid ids 1 to
    // 42.
    const Case cases[] = {
        {"id 0", 0, 0, 240, 1, 0},
        {"id 43 would overlap the records", 43, 0, 240, 1, 0},
        {"ring past the region's end", 5, lg::kRecordAreaSize - 100, 240, 1, 0},
        {"65 bits in a bit record", 5, 0, 240, 65, 0},
    };
    for (const Case& c : cases) {
        Head bad = Record(2, c.options, c.count, 10, c.id);
        bad.ringStart = c.ringStart;
        bad.ringSize = c.ringSize;
        // A good record follows the bad one. Finding exactly one filter, with id 7, shows that the
        // refused record was skipped by its full length and the loader was still aligned.
        Head good = Record(2, 0, 1, 10, 7);
        EXPECT_EQ(Load(9, {bad, good}), 1u) << c.what;
        ASSERT_EQ(filters.size(), 1u) << c.what;
        EXPECT_EQ(filters[0]->GetLoggingID(), 7) << c.what;
    }
    // The limits themselves are allowed: the highest id, and a ring whose start plus size equals
    // the area size.
    Head edge = Record(2, 0, 1, 10, lg::kMaxLoggingId);
    edge.ringStart = lg::kRecordAreaSize - edge.ringSize;
    EXPECT_EQ(Load(9, {edge}), 1u) << "id 42 with a ring that ends at the region's end";
}

TEST_F(LoggingFactoryTest, RecordCutShortEndsTheSection)
{
    const QByteArray body = testsupport::LoggingSectionBody(3, {Record(2, 0, 2, 10), Record(4, 0, 2, 10, 2)});
    // Each cut is shorter than the second record, so the first one stays whole and its filter is
    // built before the load fails.
    for (const int cut : {1, 9, 30, 40}) {
        const QByteArray shorter = body.left(body.size() - cut);
        std::vector<CLoggingFilter*> built;
        std::vector<CDeviceInfo> devices;
        EXPECT_FALSE(LoadLoggingSection(reinterpret_cast<const uint8_t*>(shorter.constData()),
                                        size_t(shorter.size()), 2, &stop, built, devices))
            << cut;
        EXPECT_EQ(built.size(), 1u) << cut;
        // A failed load still hands over the filters made so far, and the caller has to delete
        // them.
        for (CLoggingFilter* filter : built)
            delete filter;
        CLoggingInfo::Instance()->Init();
    }
    std::vector<CLoggingFilter*> none;
    std::vector<CDeviceInfo> devices;
    // With 7 bytes offered the load fails before the first record, and nothing is handed over.
    EXPECT_FALSE(LoadLoggingSection(reinterpret_cast<const uint8_t*>(body.constData()), 7, 2, &stop, none, devices));
    EXPECT_TRUE(none.empty());
}

// A new synchronisation id rewrites each logging's descriptor and empties its
// ring; the same id keeps the records.
TEST_F(LoggingFactoryTest, ReinitEmptiesEveryRingOnlyForANewProject)
{
    devices.Set(kSampled, 1);
    const std::vector<Head> records = {Record(4, 0, 1, 10), Record(4, 0, 1, 10, 2)};
    // Each round loads and then takes one sample per ring. The counts go 1, then 2 because the id
    // is the same, then back to 1 under the new id, and the reload after the loop keeps that 1.
    // Ignoring the id would give 3, and emptying on every load would give 0.
    for (const uint64_t syncId : {0x1111u, 0x1111u, 0x2222u}) {
        Load(syncId, records);
        for (CLoggingFilter* filter : filters)
            filter->GetLoggingExecObj()->Sample();
    }
    // Reloaded under the last id: each ring holds the one sample taken since.
    Load(0x2222, records);
    for (const uint8_t id : {1, 2})
        EXPECT_EQ(CLoggingInfo::GetInstance()->GetLoggingRecorderObj(id)->GetCurrLogCount(), 1u) << int(id);
    EXPECT_EQ(MemoryU32(lg::kSyncIdAt), 0x2222u);
    // The count of loggings is stored as two bytes, low byte first.
    EXPECT_EQ(Memory(lg::kLoggingCountAt, 2), (std::vector<uint8_t>{2, 0}));

    CLoggingFactory factory;
    // The result tells whether the region was set up anew: 0x2222 is the id already stored, 0x3333
    // differs from it, and IsReinit then agrees with the second call.
    EXPECT_FALSE(factory.MakeLoggingRegionHeader(2, 0x2222));
    EXPECT_TRUE(factory.MakeLoggingRegionHeader(2, 0x3333));
    EXPECT_TRUE(factory.IsReinit());
}

TEST_F(LoggingFactoryTest, KeptFuzzInputsAreTakenCalmly)
{
    // Uses the same name under which Load dumps its seeds. Nothing is expected of the results; the
    // inputs only have to run through the driver.
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"logging_section", &loggingfuzz::Run}});
}

}  // namespace
