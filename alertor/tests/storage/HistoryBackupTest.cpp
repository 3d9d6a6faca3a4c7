/*
 * Runs real backups of the history store into a temporary folder that plays the USB storage, then
 * looks at the files found there. BackupToFile hands the job to a backup worker and waits for it;
 * the worker writes the document and sets the done device, and repaired records are deleted
 * afterwards if the options ask for it. A full store starts the same job from within Insert.
 * Options, file name and encryption are set on the store before Init.
 */
#include "alertor/tests/AlarmFixture.h"

#include "alertor/engine/AlarmActType.h"
#include "include/PathType.h"
#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <thread>

namespace {

constexpr std::time_t kT0 = 1704067200;
constexpr uint32_t kBackupDone = 0x601;
constexpr uint32_t kFileName = 0x700;

// A backup into a mirror folder of its own: the alarm folder on the USB storage.
class HistoryBackupTest : public AlarmTest {
protected:
    void SetUp() override
    {
        AlarmTest::SetUp();
        ASSERT_TRUE(m_tmp.isValid());
        // Moves the per-user state folder into the temporary one as well, so that the test leaves
        // the account's own files alone.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_tmp.path() + QStringLiteral("/state")));
        m_root = m_tmp.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/USB Storage")));
        CProductInfo::ResetForTesting();
        CStorageManager::ResetForTesting();
        CProductInfo::SetPath(PATH_PRJROOT, m_root);
        // The product path uses backslashes, while the files are looked up on the host with
        // forward slashes: this folder turns up as Alarm below USB Storage.
        CProductInfo::SetPath(PATH_ALARM, m_root + QStringLiteral("\\USB Storage\\Alarm\\"));
        CProductInfo::SetMainWindow(kMainWindow);
        CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });

        CAlarmInfo* alarms = CAlarmInfo::Instance();
        alarms->SetAlarmBackupDevInfo(
            std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(0x600)),
            std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(kBackupDone)));
        for (uint32_t id : {7u, 8u})
            alarms->AddAlarmExtraInfo(id, 0, true, AlarmDeviceBank::Device(0x10), nullptr, 0, {},
                                      {}, {});
        store = CHistoryAlarmStorage::Instance();
        store->SetSyncData(5);
    }
    // The backup manager goes first, ahead of the store, storage and paths that its jobs work
    // with. The base class comes last, as it was set up first.
    void TearDown() override
    {
        CSafeBackupManager::ResetForTesting();
        CAbstractDocumentBuilder::SetPathCodeSource({});
        CHistoryAlarmStorage::ResetForTesting();
        CStorageManager::ResetForTesting();
        CProductInfo::ResetForTesting();
        AlarmTest::TearDown();
    }

    // Returns paths relative to the USB folder; the extra 1 skips the slash, which leaves names
    // such as Alarm/Pumps.CSV.
    QStringList Documents() const
    {
        QStringList files;
        const QString root = m_root + QStringLiteral("/USB Storage");
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.push_back(it.next().mid(root.size() + 1));
        return files;
    }

    void Occur(uint32_t id, std::time_t time)
    {
        store->Insert(0, id, uint16_t(id), 0x01000000, time, 1, uint16_t(id), QString());
    }

    QTemporaryDir m_tmp;
    QString m_root;
    CHistoryAlarmStorage* store = nullptr;
};

TEST_F(HistoryBackupTest, NothingWrittenSinceTheRegionStartedMakesNoDocument)
{
    store->Init();
    EXPECT_FALSE(store->BackupToFile(false));
    EXPECT_TRUE(Documents().isEmpty());
}

TEST_F(HistoryBackupTest, ConfirmDeviceFirstThenRepairedRecordsGoOnTheWaitingThread)
{
    // The second option asks for repaired records to be cleared after a requested backup; the next
    // test leaves it off and keeps its record.
    store->SetBkOption(false, true, false, false, 1, 0);
    store->SetBkFileInfo(0, std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(kFileName, 12)),
                         12);
    // The name is read from the device and reduced to a single file name, so the leading dots and
    // backslash vanish and Pumps.CSV lands in the alarm folder.
    devices.SetBytes(kFileName, QByteArray("..\\Pumps", 8));
    store->Init();
    Occur(7, kT0);
    store->Update(7, AAT_REPAIR, kT0 + 5);
    Occur(8, kT0 + 10);

    uint32_t heldAtConfirm = 0;
    std::thread::id confirmThread;
    // Runs inside the device write, on whichever thread makes it, and so catches the record count
    // at the moment the job reports. The plain variables can be read afterwards because
    // BackupToFile returns after that write.
    devices.onWrite = [&](uint32_t address) {
        if (address == kBackupDone) {
            heldAtConfirm = store->GetTotalOccurredCnt();
            confirmThread = std::this_thread::get_id();
        }
    };
    EXPECT_TRUE(store->BackupToFile(false));
    devices.onWrite = nullptr;

    EXPECT_EQ(devices.Value(kBackupDone), 1u);
    EXPECT_EQ(heldAtConfirm, 2u) << "the records were still there when the job reported";
    EXPECT_NE(confirmThread, std::this_thread::get_id())
        << "the job reports from the backup worker";
    EXPECT_EQ(store->GetTotalOccurredCnt(), 1u) << "the repaired record went; the open one stays";
    EXPECT_EQ(store->GetTotalDeletedCnt64(), 1u);
    EXPECT_EQ(Documents(), QStringList{QStringLiteral("Alarm/Pumps.CSV")});
}

TEST_F(HistoryBackupTest, WithoutClearingTheRecordsStay)
{
    store->SetBkOption(false, false, false, false, 1, 0);
    store->Init();
    Occur(7, kT0);
    // Once repaired, the record could be deleted, so its survival shows that clearing is really
    // off.
    store->Update(7, AAT_REPAIR, kT0 + 5);
    EXPECT_TRUE(store->BackupToFile(false));
    EXPECT_EQ(devices.Value(kBackupDone), 1u);
    EXPECT_EQ(store->GetTotalOccurredCnt(), 1u);
    EXPECT_EQ(Documents().size(), 1);
}

TEST_F(HistoryBackupTest, AFullStoreBacksUpAndClearsFromTheWorkerThatInserts)
{
    // Back up when full, clearing after: the worker holds the store lock for
    // the whole job, and the deletion after it must not wait for that lock.
    store->SetBkOption(true, false, false, false, 1, 0);
    CAlarmInfo::GetInstance()->AddAlarmExtraInfo(9, 0, true, AlarmDeviceBank::Device(0x10), nullptr, 0,
                                                 {}, {}, {});
    store->Init();
    // 1998 repaired records plus the open alarm 7 make 1999, so no backup has started yet. Alarm 9
    // is the 2000th and sets it off.
    for (uint32_t id = 10; id < 10 + 1998; ++id) {
        store->Insert(0, id, 1, 0x01000000, kT0, 1, 1, QString());
        store->Update(id, AAT_REPAIR, kT0 + 1);
    }
    Occur(7, kT0 + 2);
    EXPECT_TRUE(Documents().isEmpty());
    std::thread worker([&] { Occur(9, kT0 + 3); });
    // If the deletion waited for the lock its own caller holds, this join would never return.
    worker.join();
    EXPECT_EQ(Documents().size(), 1);
    EXPECT_EQ(devices.Value(kBackupDone), 1u);
    // 2000 records less the 1998 repaired ones leaves alarms 7 and 9, which are still open.
    EXPECT_EQ(store->GetTotalOccurredCnt(), 2u) << "the 1998 repaired records went with the backup";
    EXPECT_EQ(store->GetTotalDeletedCnt64(), 1998u);
}

TEST_F(HistoryBackupTest, TheKeyGoesToTheEncryptedDocumentAndNowhereElse)
{
    QStringList lines;
    // The sink collects every debug line from before the key is set until the backup is over. The
    // previous one is put back before the checks, because the lambda refers to a local list.
    const auto previous = platform::SetDebugSink([&](const QString& line) { lines.push_back(line); });
    store->SetEncryption(true, QStringLiteral("Sesame-42"));
    store->SetBkOption(false, false, false, false, 1, 0);
    store->SetBkFileInfo(0, std::make_unique<CDeviceInfo>(AlarmDeviceBank::Device(kFileName, 4)), 4);
    devices.SetBytes(kFileName, QByteArray("Lock"));
    store->Init();
    Occur(7, kT0);
    EXPECT_TRUE(store->BackupToFile(false));
    platform::SetDebugSink(previous);
    // Encryption shows in the extension, CSVE in place of CSV.
    EXPECT_EQ(Documents(), QStringList{QStringLiteral("Alarm/Lock.CSVE")});
    const QString dir = m_root + QStringLiteral("/USB Storage/Alarm/Lock.CSVE");
    QFile file(dir);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("Sesame")) << "stored encrypted";
    EXPECT_FALSE(bytes.contains(QStringLiteral("Sesame").toUtf8()));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("Sesame"))) << line.toStdString();
}

}  // namespace
