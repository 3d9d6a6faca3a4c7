#include "diarist/tests/LoggingJobFixture.h"

#include "diarist/factory/LoggingSection.h"
#include "diarist/filters/BatchFilterSteps.h"
#include "platform/DebugLog.h"

#include <array>
#include <future>

namespace {

using Head = LoggingRecordHead;

// A bit batch of two bits sampled every second, repeat count `repeat`, in a
// ring of `slotCount` slots.
Head BitBatch(uint8_t options, uint8_t repeat, uint32_t slotCount)
{
    Head head = LoggingTest::Record(2, options, 2, slotCount);
    head.repeat = repeat;
    head.seconds = 1;
    return head;
}

TEST_F(LoggingJobTest, RepeatThreeAtOneSecondSamplesAtZeroOneAndTwoSeconds)
{
    Build(BitBatch(0, 3, 10));
    devices.Set(kSampled, 1);
    devices.Set(kSampled + 1, 0);
    PulseTrigger();
    EXPECT_TRUE(filter->IsBusy());
    ASSERT_TRUE(SamplesReach(1));
    for (uint32_t n = 2; n <= 3; ++n) {
        clock.Advance(1000);
        ASSERT_TRUE(SamplesReach(n)) << n;
    }
    ASSERT_TRUE(testsupport::Eventually([&] { return filter->IsFinished(); }));
    EXPECT_TRUE(filter->IsReady());
    EXPECT_FALSE(filter->IsBusy());
    EXPECT_EQ(ring->GetCurrLogCount(), 3u);
    const int start = 41 * 60;
    EXPECT_EQ((std::vector<int>{SecondOf(0), SecondOf(1), SecondOf(2)}),
              (std::vector<int>{start, start + 1, start + 2}));
    EXPECT_EQ(devices.WritesTo(kBusy), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(devices.BlockReads(), 3);
}

// 50 days are 4,320,000,000 ms, more than 32 bits hold and more than one
// wait lasts: the second sample comes 50 days after the first, no sooner.
TEST_F(LoggingJobTest, AnIntervalOfFiftyDaysIsWaitedWhole)
{
    Head head = BitBatch(0, 2, 10);
    head.seconds = 0;
    head.days = 50;
    Build(head);
    EXPECT_EQ(static_cast<CBatchFilterSteps*>(filter.get())->GetInterval(), 4320000000ull);
    devices.Set(kSampled, 1);
    PulseTrigger();
    ASSERT_TRUE(SamplesReach(1));
    clock.Advance(4320000000ull - 1000);
    clock.Advance(1000);
    ASSERT_TRUE(SamplesReach(2));
    auto dateOf = [&](uint32_t k) {
        std::array<uint8_t, 6> when{};
        uint8_t values[8] = {};
        uint8_t status = 0;
        bool valid = false;
        ring->GetDataSet(logging_region::kAscending, k, 0, CDeviceInfo{}, when.data(), values, status, valid);
        return when;
    };
    // 2024-03-15 09:41:00 and 50 days later.
    EXPECT_EQ(dateOf(0), (std::array<uint8_t, 6>{24, 3, 15, 9, 41, 0}));
    EXPECT_EQ(dateOf(1), (std::array<uint8_t, 6>{24, 5, 4, 9, 41, 0}));
}

// The ring fills on the second sample: it is backed up, emptied once, the
// full bit never goes on, and the job ends although its repeat count is not used up.
TEST_F(LoggingJobTest, FullRingWithAutomaticBackupIsBackedUpClearedAndTheJobFinishes)
{
    Build(BitBatch(Head::kAutoBackup | Head::kClearCheck, 5, 3));
    devices.Set(kSampled, 1);
    devices.Set(kSampled + 1, 1);
    PulseTrigger();
    ASSERT_TRUE(SamplesReach(1));
    clock.Advance(1000);
    ASSERT_TRUE(testsupport::Eventually([&] { return filter->IsFinished(); }));
    EXPECT_EQ(ring->GetTotalLogCount(), 0u) << "emptied after the backup";
    EXPECT_EQ(LoggingFiles().size(), 1);
    EXPECT_EQ(devices.WritesTo(kClearCheck), (std::vector<uint32_t>{1})) << "cleared once";
    const std::vector<uint32_t> full = devices.WritesTo(kFull);
    EXPECT_EQ(std::count(full.begin(), full.end(), 1u), 0);
    EXPECT_EQ(job->GetRepeatCnt(), 0);
    EXPECT_FALSE(job->IsStarted());
}

// A looping ring that keeps its records after a backup is full at every
// sample once it has wrapped: it is backed up once per fill of the ring (3
// records here), not once per sample.
TEST_F(LoggingJobTest, AWrappedLoopingRingIsBackedUpOncePerFill)
{
    Head head = Record(4, Head::kLoop | Head::kAutoBackup | Head::kKeepAfterBackup | Head::kBackupDevices, 1, 4);
    head.edge = 2;  // a sample at every change of the trigger
    Build(head);
    ASSERT_EQ(ring->GetRecordableLoggingCount(), 3u);
    const std::vector<CLoggingFilter*> filters{filter.get()};
    devices.Set(kSampled, 1);
    auto backups = [&] {
        const std::vector<uint32_t> confirms = devices.WritesTo(kBackupConfirm);
        return std::count(confirms.begin(), confirms.end(), 1u);
    };
    std::vector<long> seen;
    for (uint32_t level = 0; level <= 13; ++level) {
        devices.Set(kTrigger, level % 2);
        VerifyPolledLoggingFilters(filters);
        seen.push_back(backups());
    }
    ASSERT_EQ(ring->GetTotalLogCount(), 13u);
    EXPECT_EQ(ring->GetCurrLogCount(), 3u) << "the records are kept";
    // After samples 0 to 13: backed up at the 3rd, 6th, 9th and 12th.
    EXPECT_EQ(seen, (std::vector<long>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}));
    EXPECT_EQ(devices.Get(kFull), 1u) << "a wrapped ring stays full";
}

TEST_F(LoggingJobTest, FullRingWithoutAutomaticBackupRefusesToStartUntilCleared)
{
    Build(BitBatch(0, 5, 3));
    devices.Set(kSampled, 1);
    PulseTrigger();
    ASSERT_TRUE(SamplesReach(1));
    clock.Advance(1000);
    ASSERT_TRUE(testsupport::Eventually([&] { return filter->IsFinished(); }));
    EXPECT_TRUE(ring->IsFull());
    EXPECT_EQ(devices.Get(kFull), 1u);
    EXPECT_TRUE(LoggingFiles().isEmpty());

    EXPECT_FALSE(job->Start(1));
    PulseTrigger();
    EXPECT_FALSE(filter->IsBusy()) << "a full ring that does not loop takes no job";
    EXPECT_EQ(ring->GetTotalLogCount(), 2u);

    EXPECT_TRUE(filter->ClearExec());
    EXPECT_EQ(devices.Get(kFull), 0u);
    EXPECT_FALSE(filter->IsFinished());
    PulseTrigger();
    EXPECT_TRUE(filter->IsBusy());
    ASSERT_TRUE(SamplesReach(1));
}

TEST_F(LoggingJobTest, BackupOfAnEmptyRingWritesNoDocument)
{
    Build(BitBatch(0, 1, 10));
    EXPECT_TRUE(job->Backup());
    EXPECT_TRUE(LoggingFiles().isEmpty());
    EXPECT_EQ(CSafeBackupManager::GetInstance(), nullptr) << "no backup job was queued";
}

// A backup started by a sample waits for the backup worker while the host
// stops the job: the stop waits for the sample, and both end once the
// document is written. The document's completion only records its result.
TEST_F(LoggingJobTest, AutomaticBackupFromASampleAndAStopBothEnd)
{
    Build(BitBatch(Head::kAutoBackup | Head::kClearCheck, 5, 3));
    devices.Set(kSampled, 1);
    CSafeBackupManager* backups = CSafeBackupManager::Instance();
    PulseTrigger();
    ASSERT_TRUE(SamplesReach(1));
    ASSERT_EQ(backups->PauseBackup(1), 1);
    clock.Advance(1000);
    ASSERT_TRUE(testsupport::Eventually([&] { return backups->GetQueue(BAK_TYPE_2)->Pending() == 1; }));

    auto stopped = std::async(std::launch::async, [&] { return filter->AbortExec(); });
    // The stop has begun: it ends the job first, then waits for the sample.
    ASSERT_TRUE(testsupport::Eventually([&] { return !job->IsStarted(); }));
    backups->PauseBackup(0);
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(LoggingFiles().size(), 1);
    EXPECT_EQ(ring->GetTotalLogCount(), 0u);
    EXPECT_EQ(devices.WritesTo(kClearCheck), (std::vector<uint32_t>{1}));
    EXPECT_FALSE(filter->IsBusy());
}

TEST_F(LoggingJobTest, BackupNameComesFromTheNameDeviceAsOnePlainName)
{
    struct Case {
        QByteArray bytes;
        uint16_t options;
        bool readFails;
        QString name;
    };
    const Case cases[] = {
        {"AB", 1, false, QStringLiteral("BA.CSV")},
        {"AB", 0, false, QStringLiteral("AB.CSV")},
        {QByteArray(2, '\0'), 0, false, QStringLiteral("noname.CSV")},
        {"AB", 0, true, QStringLiteral("noname.CSV")},
        {"LINE1", 0, false, QStringLiteral("LINE1.CSV")},
        {"..\\up", 0, false, QStringLiteral("noname.CSV")},
        {"a/b", 0, false, QStringLiteral("noname.CSV")},
        {"C:x", 0, false, QStringLiteral("noname.CSV")},
    };
    for (const Case& c : cases) {
        Head head = BitBatch(Head::kExtended, 1, 10);
        head.extended = Head::kFileName;
        head.nameOptions = c.options;
        head.nameDevice = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, kName, 0);
        head.nameLength = uint16_t(c.bytes.size());
        Build(head);
        for (int i = 0; i < 8; ++i)
            devices.Set(kName + i, i < c.bytes.size() ? uint8_t(c.bytes[i]) : 0);
        devices.Fail(kName, c.readFails);
        EXPECT_EQ(job->BackupFileName(), c.name) << c.bytes.toStdString();
    }
    Build(BitBatch(0, 1, 10));
    EXPECT_TRUE(job->BackupFileName().isEmpty()) << "without a name device the document names itself";
}

// The document takes the device's name and the record's key; the key is
// never written to the log.
TEST_F(LoggingJobTest, BackupWritesTheNamedEncryptedDocumentAndKeepsTheKeyOutOfTheLog)
{
    Head head = BitBatch(Head::kExtended, 1, 10);
    head.extended = Head::kFileName | Head::kKey;
    head.nameOptions = 1;
    head.nameDevice = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, kName, 0);
    head.nameLength = 2;
    head.key = {u'S', u'e', u'c', u'r', u'e', u't', u'K', u'e', u'y'};
    head.transform = {1, 5, 0, 0, 0};
    Build(head);
    devices.Set(kName, 'A');
    devices.Set(kName + 1, 'B');
    std::vector<QString> lines;
    const platform::DebugSink previous = platform::SetDebugSink([&](const QString& line) { lines.push_back(line); });
    devices.Set(kSampled, 1);
    job->Sample();
    EXPECT_TRUE(job->Backup());
    platform::SetDebugSink(previous);
    EXPECT_EQ(LoggingFiles(), QStringList{QStringLiteral("1/BA.CSVE")}) << "in the logging's own folder";
    EXPECT_TRUE(job->GetBackupComplete());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("SecretKey"))) << line.toStdString();
}

TEST_F(LoggingJobTest, ControlBitsAbortClearAndBackUpThroughTheHostsPoll)
{
    Build(BitBatch(Head::kBackupDevices, 5, 10));
    devices.Set(kSampled, 1);
    for (const uint32_t bit : {kAbort, kClear, kBackupRequest})
        devices.Set(bit, 0);
    const std::vector<CLoggingFilter*> filters{filter.get()};
    PollLoggingControls(filters, WT_POLLED);  // first good reads
    PulseTrigger();
    ASSERT_TRUE(SamplesReach(1));

    devices.Set(kAbort, 1);
    PollLoggingControls(filters, WT_POLLED);
    EXPECT_FALSE(filter->IsBusy());
    EXPECT_TRUE(filter->IsFinished());
    EXPECT_FALSE(job->IsStarted());
    PulseTrigger();
    EXPECT_FALSE(filter->IsBusy()) << "no start while the abort bit is on";

    devices.Set(kBackupRequest, 1);
    PollLoggingControls(filters, WT_POLLED);
    EXPECT_EQ(LoggingFiles().size(), 1);
    EXPECT_EQ(devices.Get(kBackupConfirm), 1u);
    EXPECT_EQ(ring->GetTotalLogCount(), 0u) << "cleared after the backup";
    PollLoggingControls(filters, WT_POLLED);
    EXPECT_EQ(LoggingFiles().size(), 1) << "a request counts once";

    devices.Set(kSampled, 0);
    job->Sample();
    devices.Set(kClear, 1);
    PollLoggingControls(filters, WT_POLLED);
    EXPECT_EQ(ring->GetTotalLogCount(), 0u);
    job->Sample();
    EXPECT_TRUE(ClearLogging(1)) << "the host's clear command";
    EXPECT_EQ(ring->GetTotalLogCount(), 0u);
    EXPECT_FALSE(ClearLogging(9));
}

}  // namespace
