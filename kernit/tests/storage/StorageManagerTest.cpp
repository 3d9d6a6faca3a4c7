/*
 * Drives the storage manager against real files in the mirror and checks what it returns, which
 * Win32 error it leaves, and what it tells others. Changes reach observers as queued tasks, which
 * a test drains and compares in order. Storage records and error counters go to device registers,
 * which FakeDevices stands in for and records. Files are prepared through the fixture and results
 * are often read with QFile, so the manager is not checked against itself. The manager is one
 * shared instance.
 */
#include "kernit/storage/PanelPath.h"
#include "kernit/tests/MirrorFixture.h"

#include "platform/Event.h"
#include "platform/Win32Error.h"

#include <QFileInfo>

#include <thread>

#include <sys/stat.h>

using namespace win32;

namespace {

// Exposes the session table for the tests that look into it.
class SessionProbe : public CStorageManager {
public:
    using CStorageManager::_DeleteSession;
    using CStorageManager::_GetSession;
    using CStorageManager::_InsertSession;
};

}  // namespace

// Gives each test the shared manager, a data folder on the flash disk with an observer on it, and
// an empty USB storage. There is no SD folder, which the free space test relies on.
class StorageTest : public MirrorTest {
protected:
    // The base fixture comes first because the folders and panel paths used below depend on its
    // root. The observer is registered last, once the folder it watches exists.
    void SetUp() override
    {
        MirrorTest::SetUp();
        m_storage = CStorageManager::Instance();
        MakeFolder(QStringLiteral("/FlashDisk/data"));
        MakeFolder(QStringLiteral("/USB Storage"));
        m_observer = m_storage->RegisterObserver(Panel("\\FlashDisk\\data"), true, false, 0, 0, nullptr);
    }

    // Every task queued for the data-folder observer, oldest first.
    std::vector<std::pair<QString, uint8_t>> Tasks(uint8_t id = 255)
    {
        // Draining empties the queue, so a second call returns just what was queued since the
        // first. The default 255 stands for the observer made in SetUp.
        return DrainTasks(*m_storage, id == 255 ? m_observer : id);
    }

    // With the default disposition an existing file is emptied, so tests that need its contents
    // pass OPEN_EXISTING. The caller owns the handle and closes it with NimCloseHandle; a failure
    // gives INVALID_HANDLE_VALUE, not null.
    HANDLE Create(const QString& panel, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD disposition = CREATE_ALWAYS)
    {
        return m_storage->NimCreateFile(panel, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    using Tasks_t = std::vector<std::pair<QString, uint8_t>>;
    CStorageManager* m_storage = nullptr;
    // Holds 255 until SetUp has registered the observer.
    uint8_t m_observer = 255;
};

TEST_F(StorageTest, WriteIsReportedOnceAtClose)
{
    const QString file = Panel("\\FlashDisk\\data\\a.csv");
    HANDLE h = Create(file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(m_storage->NimWriteFile(h, "abc", 3, &written, nullptr));
    ASSERT_TRUE(m_storage->NimWriteFile(h, "def", 3, &written, nullptr));
    // The count is that of the last call, not the running total of 6.
    EXPECT_EQ(written, 3u);
    // Nothing is queued while the file is still open, so an observer is not told about a
    // half-written file.
    EXPECT_EQ(Tasks(), Tasks_t{});
    ASSERT_TRUE(m_storage->NimCloseHandle(h));
    // Two writes give one task. The file was created by this very handle, yet the task says
    // changed, not added.
    EXPECT_EQ(Tasks(), (Tasks_t{{"a.csv", FSEVT_FILE_CHANGED}}));

    // Opened and closed without a write: nothing.
    h = Create(file, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(m_storage->NimCloseHandle(h));
    EXPECT_EQ(Tasks(), Tasks_t{});

    // Reads behind the manager's back: the second write continued after the first, without
    // replacing it.
    QFile check(Local("/FlashDisk/data/a.csv"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("abcdef"));
}

TEST_F(StorageTest, CaseOfANameDoesNotMatter)
{
    HANDLE h = Create(Panel("\\FlashDisk\\data\\BAK00001.CSV"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(m_storage->NimWriteFile(h, "123", 3, &n, nullptr));
    ASSERT_TRUE(m_storage->NimCloseHandle(h));

    // Every component differs in case from what is on disk, and OPEN_EXISTING would fail if the
    // lookup were exact.
    h = Create(Panel("\\flashdisk\\DATA\\bak00001.csv"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    ASSERT_TRUE(m_storage->NimReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(QByteArray(buffer, int(n)), QByteArray("123"));
    m_storage->NimCloseHandle(h);
    // The file keeps its first spelling, and no second one appears beside it.
    EXPECT_TRUE(QFile::exists(Local("/FlashDisk/data/BAK00001.CSV")));
    EXPECT_FALSE(QFile::exists(Local("/FlashDisk/data/bak00001.csv")));
}

TEST_F(StorageTest, ReadsToTheEndAndZeroCounts)
{
    MakeFile(QStringLiteral("/FlashDisk/data/r.bin"), "12345");
    HANDLE h = Create(Panel("\\FlashDisk\\data\\r.bin"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    // A value that no read here can give, so the 0 below proves that a read of zero bytes still
    // sets the count.
    DWORD n = 99;
    EXPECT_TRUE(m_storage->NimReadFile(h, buffer, 0, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // Asking for 16 bytes when 5 are left succeeds with a short count.
    EXPECT_TRUE(m_storage->NimReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 5u);
    // The end of the file is success with a count of 0, as Win32 ReadFile has it. A loop that
    // waits for a failure would not end.
    EXPECT_TRUE(m_storage->NimReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);
    m_storage->NimCloseHandle(h);
}

TEST_F(StorageTest, CreateFileResultsKeepWin32Numbers)
{
    // The error is the code expected after the call, since INVALID_HANDLE_VALUE alone does not
    // tell the cases apart.
    struct Case {
        const char* name;
        QString path;
        DWORD disposition;
        uint32_t error;
    };
    MakeFile(QStringLiteral("/FlashDisk/data/there.txt"), "x");
    // A missing file and a missing folder on the way to it have different codes. CREATE_NEW on
    // "THERE.txt" collides with "there.txt" because case is ignored. Opening a folder is denied,
    // not reported as missing. The last two rows show that the codes set by path translation come
    // through unchanged.
    const Case cases[] = {
        {"missing file", Panel("\\FlashDisk\\data\\none.txt"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", Panel("\\FlashDisk\\nope\\none.txt"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"exists", Panel("\\FlashDisk\\data\\THERE.txt"), CREATE_NEW, ERROR_FILE_EXISTS},
        {"folder", Panel("\\FlashDisk\\data"), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"too long", Panel("\\FlashDisk\\data\\") + QString(260, QLatin1Char('x')), CREATE_ALWAYS,
         ERROR_FILENAME_EXCED_RANGE},
        {"leaves the mirror", Panel("\\FlashDisk\\data\\..\\..\\..\\x"), CREATE_ALWAYS, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        platform::SetLastError(0);
        EXPECT_EQ(Create(c.path, GENERIC_READ | GENERIC_WRITE, c.disposition), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(platform::GetLastError(), c.error) << c.name;
    }
    HANDLE h = Create(Panel("\\FlashDisk\\data\\there.txt"), GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Here the open succeeds and the error still says that the file was there before. The value
    // must be read before another call replaces it.
    EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
    m_storage->NimCloseHandle(h);
    // Both kinds of bad handle are answered with a failure instead of being used.
    EXPECT_FALSE(m_storage->NimCloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(m_storage->NimWriteFile(nullptr, "x", 1, nullptr, nullptr));
}

TEST_F(StorageTest, CopyReportsChangedOrAdded)
{
    MakeFile(QStringLiteral("/FlashDisk/data/src.csv"), "new");
    MakeFile(QStringLiteral("/FlashDisk/data/old.csv"), "old");
    Tasks();
    // The last argument is the Win32 "fail if exists" flag: 0 replaces the old file and is
    // reported as changed, 1 succeeds because the target is new and is reported as added.
    ASSERT_TRUE(m_storage->NimCopyFile(Panel("\\FlashDisk\\data\\src.csv"), Panel("\\FlashDisk\\data\\old.csv"), 0));
    ASSERT_TRUE(m_storage->NimCopyFile(Panel("\\FlashDisk\\data\\src.csv"), Panel("\\FlashDisk\\data\\fresh.csv"), 1));
    EXPECT_EQ(Tasks(), (Tasks_t{{"old.csv", FSEVT_FILE_CHANGED}, {"fresh.csv", FSEVT_FILE_ADDED}}));

    platform::SetLastError(0);
    // The same target with the flag set is now refused, and the missing source below fails with
    // its own code. Neither queues a task.
    EXPECT_FALSE(m_storage->NimCopyFile(Panel("\\FlashDisk\\data\\src.csv"), Panel("\\FlashDisk\\data\\old.csv"), 1));
    EXPECT_EQ(platform::GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_FALSE(m_storage->NimCopyFile(Panel("\\FlashDisk\\data\\gone.csv"), Panel("\\FlashDisk\\data\\x.csv"), 0));
    EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Tasks(), Tasks_t{});

    QFile old(Local("/FlashDisk/data/old.csv"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Still the text of the first copy; the refused one did not touch it.
    EXPECT_EQ(old.readAll(), QByteArray("new"));
}

TEST_F(StorageTest, SaveReplacesTheWholeFileOrNothing)
{
    MakeFile(QStringLiteral("/FlashDisk/data/doc.inf"), "a long old text");
    Tasks();
    // The new text is shorter than the old one, so writing over it in place would leave a tail of
    // the old text behind.
    ASSERT_TRUE(m_storage->NimSaveFile(Panel("\\FlashDisk\\data\\doc.inf"), "short"));
    ASSERT_TRUE(m_storage->NimSaveFile(Panel("\\FlashDisk\\data\\new.inf"), "n"));
    EXPECT_EQ(Tasks(), (Tasks_t{{"doc.inf", FSEVT_FILE_CHANGED}, {"new.inf", FSEVT_FILE_ADDED}}));

    // A read-only file or a missing folder: refused, the old file whole.
    ASSERT_TRUE(m_storage->NimSetFileAttributes(Panel("\\FlashDisk\\data\\doc.inf"), FILE_ATTRIBUTE_READONLY));
    // The read-only attribute is honoured even though a save could replace the file without
    // writing into it.
    EXPECT_FALSE(m_storage->NimSaveFile(Panel("\\FlashDisk\\data\\doc.inf"), "other"));
    EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(m_storage->NimSaveFile(Panel("\\FlashDisk\\none\\x.inf"), "x"));
    EXPECT_EQ(platform::GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Tasks(), Tasks_t{});

    QFile doc(Local("/FlashDisk/data/doc.inf"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    EXPECT_EQ(doc.readAll(), QByteArray("short"));
    // Neither the two saves nor the two refusals leave another file in the folder.
    EXPECT_EQ(QDir(Local("/FlashDisk/data")).entryList(QDir::Files), (QStringList{"doc.inf", "new.inf"}));
}

// Inside the mirror a save skips QSaveFile's flush to the disk and writes
// its own temporary; outside it (a drive path in the state folder) it goes
// through QSaveFile. Either way the file is replaced whole, keeps the mode of
// the file it replaces, and a new file gets the usual mode.
TEST_F(StorageTest, SaveInsideAndOutsideTheMirrorKeepsModesAndLeavesNoTemporary)
{
    // The mask can be read only by setting it, so it is set to 0 and put back at once; files
    // created in between would get wider modes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const QString state = m_tmp.path() + QStringLiteral("/state/farview");
    ASSERT_TRUE(QDir().mkpath(state));
    // The same checks run for one folder in the mirror and one in the state folder, so both ways
    // of saving are covered.
    struct Place {
        QString panel;  // the folder as callers name it
        QString local;
    } places[] = {{Panel("\\FlashDisk\\data"), Local("/FlashDisk/data")}, {QStringLiteral("D:"), state}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.local.toStdString());
        const QString kept = place.local + QStringLiteral("/kept.inf");
        {
            QFile old(kept);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("a long old text");
        }
        // A mode that differs from what a new file usually gets, so a save that forgot to carry it
        // over would show.
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
        ASSERT_TRUE(m_storage->NimSaveFile(place.panel + QStringLiteral("\\kept.inf"), "short"));
        // A text of 70000 bytes checks that a larger save arrives complete.
        ASSERT_TRUE(m_storage->NimSaveFile(place.panel + QStringLiteral("\\made.inf"), QByteArray(70000, 'm')));

        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("short"));
        EXPECT_EQ(QFileInfo(place.local + QStringLiteral("/made.inf")).size(), 70000);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        ASSERT_EQ(::stat(QFile::encodeName(place.local + QStringLiteral("/made.inf")).constData(), &st), 0);
        // With a mask of 022, for example, the new file must have mode 0644.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
        // Hidden files are listed too, so a leftover temporary whose name starts with a dot would
        // be seen.
        QStringList names = QDir(place.local).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("doc.inf"));
        EXPECT_EQ(names, (QStringList{"kept.inf", "made.inf"}));
    }
}

TEST_F(StorageTest, FolderAndFileChangesAreReported)
{
    ASSERT_TRUE(m_storage->NimCreateDirectory(Panel("\\FlashDisk\\data\\dir"), nullptr));
    // Differs only in case, so it counts as the same folder; the refusal adds nothing to the list
    // below.
    EXPECT_FALSE(m_storage->NimCreateDirectory(Panel("\\FlashDisk\\data\\DIR"), nullptr));
    EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
    MakeFile(QStringLiteral("/FlashDisk/data/f.txt"), "x");
    // A move is reported as two tasks, the old name removed and then the new one added, with
    // folder events for a folder and file events for a file.
    ASSERT_TRUE(m_storage->NimMoveFile(Panel("\\FlashDisk\\data\\dir"), Panel("\\FlashDisk\\data\\moved")));
    ASSERT_TRUE(m_storage->NimMoveFile(Panel("\\FlashDisk\\data\\f.txt"), Panel("\\FlashDisk\\data\\g.txt")));
    ASSERT_TRUE(m_storage->NimDeleteFile(Panel("\\FlashDisk\\data\\g.txt")));
    ASSERT_TRUE(m_storage->NimRemoveDirectory(Panel("\\FlashDisk\\data\\moved")));
    // The order is that of the calls. There is no task for f.txt being added, since the fixture
    // made that file without going through the manager.
    EXPECT_EQ(Tasks(), (Tasks_t{{"dir", FSEVT_FOLDER_ADDED},
                               {"dir", FSEVT_FOLDER_REMOVED},
                               {"moved", FSEVT_FOLDER_ADDED},
                               {"f.txt", FSEVT_FILE_REMOVED},
                               {"g.txt", FSEVT_FILE_ADDED},
                               {"g.txt", FSEVT_FILE_REMOVED},
                               {"moved", FSEVT_FOLDER_REMOVED}}));

    // A move onto an existing name fails as on the panel, and says nothing.
    MakeFile(QStringLiteral("/FlashDisk/data/a"), "a");
    MakeFile(QStringLiteral("/FlashDisk/data/b"), "b");
    // Empties the queue, so the check after the refused move sees that move alone.
    Tasks();
    EXPECT_FALSE(m_storage->NimMoveFile(Panel("\\FlashDisk\\data\\a"), Panel("\\FlashDisk\\data\\b")));
    EXPECT_EQ(platform::GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Tasks(), Tasks_t{});
}

TEST_F(StorageTest, OperationsOutsideAStorageAreNotReported)
{
    platform::Event event(true);
    const uint8_t id = m_storage->RegisterObserver(Panel("\\Windows"), true, false, 0, 0, &event);
    MakeFolder(QStringLiteral("/Windows"));
    // The folder is created, but "\Windows" belongs to no storage, so the observer's event stays
    // unset although the observer watches that very path.
    ASSERT_TRUE(m_storage->NimCreateDirectory(Panel("\\Windows\\x"), nullptr));
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(m_storage->ObserveStorage(id), 1);
}

TEST_F(StorageTest, MoveAcrossStoragesCopiesAndDeletes)
{
    MakeFile(QStringLiteral("/USB Storage/u.csv"), "usb");
    // Source and target lie on different storages, so the move is a copy followed by a delete. The
    // source vanishing is not among the tasks below, since this observer watches the data folder.
    ASSERT_TRUE(m_storage->NimMoveFileEx(Panel("\\USB Storage\\u.csv"), Panel("\\FlashDisk\\data\\u.csv"), 1, 0, 0, 0, 0));
    EXPECT_FALSE(QFile::exists(Local("/USB Storage/u.csv")));
    EXPECT_TRUE(QFile::exists(Local("/FlashDisk/data/u.csv")));
    // The copy's own report, then the move's.
    EXPECT_EQ(Tasks(), (Tasks_t{{"u.csv", FSEVT_FILE_ADDED}, {"u.csv", FSEVT_FILE_ADDED}}));
}

TEST_F(StorageTest, ReadOnlyDeleteIsRetriedOnlyAfterAccessDenied)
{
    MakeFile(QStringLiteral("/FlashDisk/data/ro.txt"), "x");
    const QString file = Panel("\\FlashDisk\\data\\ro.txt");
    ASSERT_TRUE(m_storage->NimSetFileAttributes(file, FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(m_storage->NimGetFileAttributes(file) & FILE_ATTRIBUTE_READONLY);

    // On the host a read-only file can be deleted if its folder allows it, so the refusal has to
    // come from the manager's own check of the attribute.
    EXPECT_FALSE(m_storage->NimDeleteFile(file));
    EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(m_storage->NimDeleteFileEx(file, 0, 0, 0));  // asked to keep the attribute
    // NimDeleteFileEx looks at the last error it finds on entry: it is meant to follow a failed
    // delete. With another code in place it gives up even though the last argument allows the
    // attribute to be cleared.
    platform::SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(m_storage->NimDeleteFileEx(file, 0, 0, 1));  // not after another error
    // Fails on purpose to put ERROR_ACCESS_DENIED back, which the retry on the next line needs.
    // Dropping this call would make that retry fail.
    EXPECT_FALSE(m_storage->NimDeleteFile(file));
    EXPECT_TRUE(m_storage->NimDeleteFileEx(file, 0, 0, 1));
    EXPECT_FALSE(QFile::exists(Local("/FlashDisk/data/ro.txt")));

    const QString folder = Panel("\\FlashDisk\\data\\ro");
    ASSERT_TRUE(m_storage->NimCreateDirectory(folder, nullptr));
    ASSERT_TRUE(m_storage->NimSetFileAttributes(folder, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    // Folders follow the same pattern: the failed removal leaves the error that
    // NimRemoveDirectoryEx then acts on. Reading the code in between does not clear it.
    EXPECT_FALSE(m_storage->NimRemoveDirectory(folder));
    EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(m_storage->NimRemoveDirectoryEx(folder, 0, 0, 1));
    EXPECT_FALSE(QFileInfo::exists(Local("/FlashDisk/data/ro")));
    // Just the newest task is compared, since earlier steps of this test have queued theirs too.
    EXPECT_EQ(Tasks().back(), (std::pair<QString, uint8_t>{"ro", FSEVT_FOLDER_REMOVED}));
}

TEST_F(StorageTest, FreeSpaceRecordWordOrder)
{
    FakeDevices devices;
    devices.Install(*m_storage);
    uint64_t available = 0, total = 0, free = 0;
    ASSERT_TRUE(m_storage->NimGetDiskFreeSpaceEx(Panel("\\FlashDisk\\"), &available, &total, &free));
    // Guards the test itself: a total of zero could not be told from the record of a missing card.
    ASSERT_GT(total, 0u);

    m_storage->RefreshStorageInfo(STORAGE_FLASH);
    ASSERT_EQ(devices.writes.size(), 4u);
    const uint32_t base = HS_STORAGE_FLASH;
    // Each 64-bit size goes out as two 32-bit writes, high half first, and a 32-bit value takes up
    // two register addresses. A total of 0x712345678 would write 7 to base + 2 and then 0x12345678
    // to base.
    EXPECT_EQ(devices.writes[0], (FakeDevices::Write{base + 2, uint32_t(total >> 32), 4, true}));
    EXPECT_EQ(devices.writes[1], (FakeDevices::Write{base, uint32_t(total), 4, true}));
    // Only the addresses are compared for the free space, since other programs can change it
    // between the query above and the refresh.
    EXPECT_EQ(devices.writes[2].address, base + 6);
    EXPECT_EQ(devices.writes[3].address, base + 4);

    // A card that is not there: zeros. Other codes: nothing.
    devices.writes.clear();
    // A missing storage still gets its full record, so figures from a card since removed do not
    // linger.
    m_storage->RefreshStorageInfo(STORAGE_SD);
    const std::vector<FakeDevices::Write> zeros = {
        {HS_STORAGE_SD + 2, 0, 4, true}, {HS_STORAGE_SD, 0, 4, true},
        {HS_STORAGE_SD + 6, 0, 4, true}, {HS_STORAGE_SD + 4, 0, 4, true}};
    EXPECT_EQ(devices.writes, zeros);
    devices.writes.clear();
    m_storage->RefreshStorageInfo(STORAGE_NONE);
    m_storage->RefreshStorageInfo(0);
    EXPECT_TRUE(devices.writes.empty());

    // Every write refreshes its storage's record.
    HANDLE h = Create(Panel("\\USB Storage\\w.bin"));
    DWORD n = 0;
    ASSERT_TRUE(m_storage->NimWriteFile(h, "x", 1, &n, nullptr));
    m_storage->NimCloseHandle(h);
    // One record of four writes for the whole open, write and close: opening and closing add no
    // refresh of their own.
    ASSERT_EQ(devices.writes.size(), 4u);
    EXPECT_EQ(devices.writes[1].address, HS_STORAGE_USB);
}

TEST_F(StorageTest, RemovableFailuresAreCounted)
{
    FakeDevices devices;
    devices.Install(*m_storage);
    // The counter starts at its highest value, so the first failure takes it past 16 bits.
    devices.words[HS_ERRCOUNT_USB] = 0xFFFF;
    MakeFile(QStringLiteral("/USB Storage/u.bin"), "data");
    MakeFile(QStringLiteral("/FlashDisk/data/f.bin"), "data");

    // A handle opened for writing only cannot be read.
    HANDLE usb = Create(Panel("\\USB Storage\\u.bin"), GENERIC_WRITE, OPEN_EXISTING);
    HANDLE flash = Create(Panel("\\FlashDisk\\data\\f.bin"), GENERIC_WRITE, OPEN_EXISTING);
    char buffer[4];
    DWORD n = 0;
    EXPECT_FALSE(m_storage->NimReadFile(usb, buffer, 4, &n, nullptr));
    EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(devices.words[HS_ERRCOUNT_USB], 0);  // wraps at 16 bits
    // The manager reads the counter from the device, adds one and writes it back, so this second
    // failure goes from 0 to 1.
    EXPECT_FALSE(m_storage->NimReadFile(usb, buffer, 4, &n, nullptr));
    EXPECT_EQ(devices.words[HS_ERRCOUNT_USB], 1);
    EXPECT_EQ(devices.writes.back(), (FakeDevices::Write{HS_ERRCOUNT_USB, 1, 2, true}));

    devices.writes.clear();
    EXPECT_FALSE(m_storage->NimReadFile(flash, buffer, 4, &n, nullptr));
    EXPECT_TRUE(devices.writes.empty());  // the flash disk has no counter
    m_storage->NimCloseHandle(usb);
    m_storage->NimCloseHandle(flash);
}

TEST_F(StorageTest, SystemDeviceWritesNeedAcquisition)
{
    FakeDevices devices;
    devices.Install(*m_storage);
    // Acquisition is still off here. The write is dropped, not kept for later: it is absent from
    // the list at the end.
    m_storage->WriteSysDevice(0x2000010, uint16_t(5));
    EXPECT_TRUE(devices.writes.empty());
    m_storage->SetDevAcqEnabled(true);
    // The type of the value picks the width, so the casts matter: one, two and four bytes go out
    // for the three calls.
    m_storage->WriteSysDevice(0x2000010, uint8_t(1));
    m_storage->WriteSysDevice(0x2000011, uint16_t(0x1234));
    m_storage->WriteSysDevice(0x2000012, uint32_t(0x12345678));
    const std::vector<FakeDevices::Write> expected = {
        {0x2000010, 1, 1, false}, {0x2000011, 0x1234, 2, true}, {0x2000012, 0x12345678, 4, true}};
    EXPECT_EQ(devices.writes, expected);
}

TEST_F(StorageTest, Classification)
{
    // The start of the path decides: "\USB Storage2" still counts as USB, and an "SD Storage"
    // folder inside the flash disk counts as flash.
    const std::pair<QString, uint8_t> paths[] = {
        {Panel("\\USB Storage2\\a"), STORAGE_USB},
        {Panel("\\FlashDisk\\SD Storage\\a"), STORAGE_FLASH},
        {Panel("\\SD Storage\\a"), STORAGE_SD},
        {Panel("\\Storage Card\\a"), STORAGE_CF},
        {Panel("\\Windows\\a"), STORAGE_NONE},
    };
    for (const auto& [path, storage] : paths)
        EXPECT_EQ(CStorageManager::GetStorageCodeByPath(path), storage) << path.toStdString();

    // When both 0x02 and 0x04 are set, 0x02 wins, so 0x06 gives 2. A value without a known bit
    // gives 255.
    const std::pair<uint8_t, uint8_t> bits[] = {{0x02, 2}, {0x06, 2}, {0x04, 1}, {0x08, 4}, {0x10, 3},
                                                {0x40, 15}, {0x20, 255}, {0x00, 255}};
    for (const auto& [bit, storage] : bits)
        EXPECT_EQ(CStorageManager::GetStorageCodeFromBit(bit), storage) << int(bit);

    EXPECT_EQ(CStorageManager::GetStoragePath(STORAGE_USB), Panel("\\USB Storage\\"));
    EXPECT_TRUE(CStorageManager::GetStoragePath(STORAGE_NONE).isNull());

    const std::pair<QString, uint8_t> removable[] = {{Panel("\\SD Storage\\a"), 0}, {Panel("\\USB Storage\\a"), 1},
                                                      {Panel("\\Storage Card\\a"), 1}, {Panel("\\FlashDisk\\a"), 0}};
    for (const auto& [path, flag] : removable) {
        // The storage code goes in as 0, which leaves it to the path to decide. The 9 is neither
        // answer, so it shows that the flag is really written.
        uint8_t storage = 0, isRemovable = 9;
        EXPECT_TRUE(CStorageManager::CheckPath(path, 0, 0, storage, isRemovable));
        EXPECT_EQ(isRemovable, flag) << path.toStdString();
    }
    // A code given by the caller is kept and decides in place of the path: the SD path gave 0
    // above, but with STORAGE_CF passed in the flag becomes 1.
    uint8_t given = STORAGE_CF, isRemovable = 0;
    CStorageManager::CheckPath(Panel("\\SD Storage\\a"), 0, 0, given, isRemovable);
    EXPECT_EQ(given, STORAGE_CF);
    EXPECT_EQ(isRemovable, 1);
}

TEST_F(StorageTest, SessionsAreHandedOutAsCopies)
{
    // A second manager beside the shared one. Creating it must not replace what GetInstance
    // returns, which the last line checks.
    SessionProbe probe_;
    SessionProbe* probe = &probe_;
    // An invented value that serves as a key and is not opened or closed as a file.
    HANDLE key = reinterpret_cast<HANDLE>(uintptr_t(0x1000));
    probe->_InsertSession(key, STORAGE_USB, 1, "first");
    probe->_InsertSession(key, STORAGE_SD, 1, "second");  // the first stays
    _tagSessionInfo copy;
    ASSERT_TRUE(probe->_GetSession(key, &copy));
    // The session is removed while the copy is still in use. A pointer into the table would dangle
    // at this point; the copy keeps its path and storage.
    probe->_DeleteSession(key);
    EXPECT_EQ(copy.path, QStringLiteral("first"));
    EXPECT_EQ(copy.storage, STORAGE_USB);
    EXPECT_FALSE(probe->_GetSession(key, &copy));

    // Writers and closers on other threads never see a record go away under them.
    std::vector<std::thread> threads;
    // Four threads of 200 rounds each give 800 sessions inserted and removed while others look
    // theirs up. Each thread has its own file, so what they share is the manager. The number t is
    // captured by value because the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                HANDLE h = Create(Panel(QStringLiteral("\\USB Storage\\t%1.bin").arg(t)));
                DWORD n = 0;
                m_storage->NimWriteFile(h, "x", 1, &n, nullptr);
                m_storage->NimCloseHandle(h);
            }
        });
    }
    // The threads refer to locals of this test, so they must end before it does.
    for (auto& thread : threads)
        thread.join();
    // The output pointer may be null when the caller just asks whether a session exists.
    EXPECT_FALSE(probe->_GetSession(key, nullptr));
    EXPECT_EQ(CStorageManager::GetInstance(), m_storage);
}

TEST_F(StorageTest, FindListsSortedWithWindowsWildcards)
{
    for (const char* name : {"b.csv", "A.CSV", "README", "c.txt"})
        MakeFile(QStringLiteral("/FlashDisk/data/") + name, "x");
    // Collects the names in the order they are found. On a failed search it returns at once and
    // leaves the last error alone, so the test can read it afterwards.
    auto list = [&](const QString& pattern) {
        QStringList names;
        WIN32_FIND_DATA data;
        HANDLE find = CStorageManager::NimFindFirstFile(Panel("\\FLASHDISK\\Data\\") + pattern, &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        // The first search has already filled in data, so the name is taken before asking for the
        // next; a plain while loop would lose the first entry.
        do
            names << data.cFileName;
        while (FindNextFile(find, &data));
        // Running out of entries is told from a real failure by this code, which must be read
        // before FindClose.
        EXPECT_EQ(platform::GetLastError(), ERROR_NO_MORE_FILES);
        FindClose(find);
        return names;
    };
    EXPECT_EQ(list("*.*"), (QStringList{"A.CSV", "b.csv", "c.txt", "README"}));
    EXPECT_EQ(list("*.csv"), (QStringList{"A.CSV", "b.csv"}));
    EXPECT_EQ(list("readme"), (QStringList{"README"}));
    // A folder without a match gives "file not found", while a missing folder below gives "path
    // not found".
    EXPECT_TRUE(list("*.bin").isEmpty());
    EXPECT_EQ(platform::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CStorageManager::NimFindFirstFile(Panel("\\nothere\\*.*"), nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), ERROR_PATH_NOT_FOUND);
    // The name part goes through the same refusal as other paths, so ".." does not list the folder
    // above.
    EXPECT_EQ(CStorageManager::NimFindFirstFile(Panel("\\FlashDisk\\.."), nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(StorageTest, MappedFiles)
{
    HANDLE file = nullptr, mapping = nullptr;
    void* view = nullptr;
    // A missing file counts as success, with no view and INVALID_HANDLE_VALUE as the file. A
    // caller must therefore test the view, not the return value, before using the memory.
    EXPECT_TRUE(CStorageManager::MemMapFileOpen(file, mapping, view, Panel("\\FlashDisk\\data\\none.ini")));
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(view, nullptr);

    MakeFile(QStringLiteral("/FlashDisk/data/m.ini"), "abcd");
    ASSERT_TRUE(CStorageManager::MemMapFileOpen(file, mapping, view, Panel("\\FlashDisk\\data\\M.INI")));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(QByteArray(static_cast<const char*>(view), 4), QByteArray("abcd"));
    // The view is shared with the file, so this change must be on disk after the close without a
    // separate write.
    static_cast<char*>(view)[0] = 'X';
    // The three variables are passed by reference and cleared, so a stale pointer is not left with
    // the caller.
    CStorageManager::MemMapFileClose(file, mapping, view);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(file, nullptr);
    QFile check(Local("/FlashDisk/data/m.ini"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("Xbcd"));

    // An empty file cannot be mapped: everything obtained is given back.
    MakeFile(QStringLiteral("/FlashDisk/data/empty.ini"), "");
    EXPECT_FALSE(CStorageManager::MemMapFileOpen(file, mapping, view, Panel("\\FlashDisk\\data\\empty.ini")));
    // Null here, unlike the INVALID_HANDLE_VALUE left for a missing file.
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(view, nullptr);
}

TEST_F(StorageTest, WholeFileBuffers)
{
    const uint8_t sig[4] = {'N', 'I', 'M', '1'};
    const QByteArray ansi("NIM1 text");
    // A byte order mark of two bytes and six UTF-16 little-endian characters, 14 bytes in all.
    // Lengths are given because the text holds zeros. The digit is written as \x31 because "\0"
    // followed by "1" would be read as one octal escape.
    const QByteArray wide = QByteArray("\xFF\xFE", 2) + QByteArray("N\0I\0M\0\x31\0x\0y\0", 12);
    MakeFile(QStringLiteral("/FlashDisk/data/ansi.dat"), ansi);
    MakeFile(QStringLiteral("/FlashDisk/data/wide.dat"), wide);
    MakeFile(QStringLiteral("/FlashDisk/data/other.dat"), "XXXX other text");

    const QByteArray fromWide = CStorageManager::GetFileBuffer(Panel("\\FlashDisk\\data\\wide.dat"), sig, 0);
    // The bytes come back as stored, mark included, with two zero bytes added so the buffer can be
    // used as terminated 16-bit text: 14 bytes become 16.
    EXPECT_EQ(fromWide, wide + QByteArray(2, '\0'));
    // The signature matches, but with 0 as the last argument an 8-bit file is refused; with 1 it
    // is converted to 16-bit text.
    EXPECT_TRUE(CStorageManager::GetFileBuffer(Panel("\\FlashDisk\\data\\ansi.dat"), sig, 0).isNull());
    const QByteArray converted = CStorageManager::GetFileBuffer(Panel("\\FlashDisk\\data\\ansi.dat"), sig, 1);
    // Called without a length, fromUtf16 reads up to a zero character, so the converted buffer has
    // to be terminated as well.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(converted.constData())), QString::fromLatin1(ansi));
    EXPECT_TRUE(CStorageManager::GetFileBuffer(Panel("\\FlashDisk\\data\\other.dat"), sig, 1).isNull());
    EXPECT_TRUE(CStorageManager::GetFileBuffer(Panel("\\FlashDisk\\data\\missing.dat"), sig, 1).isNull());
    EXPECT_EQ(Tasks(), Tasks_t{});  // reading changes nothing

    int unicode = 7;
    // For 8-bit text the answer is 0 and the output keeps its old 7, so a caller has to set it
    // beforehand.
    EXPECT_EQ(CStorageManager::IsUnicodeFile(reinterpret_cast<const uint8_t*>("NIM1"), 4, sig, unicode), 0);
    EXPECT_EQ(unicode, 7);
    // The mark alone is enough when no signature is asked for.
    EXPECT_EQ(CStorageManager::IsUnicodeFile(reinterpret_cast<const uint8_t*>("\xFF\xFE"), 2, nullptr, unicode), 1);
    EXPECT_EQ(unicode, 1);
}

TEST_F(StorageTest, EditRegistryIgnoresCase)
{
    EXPECT_TRUE(m_storage->RegisterFileToEdit("\\FlashDisk\\a.csv"));
    // Refused, since a file that differs only in case is already registered for editing.
    // Deregistering by a third spelling frees it again, or the last call would fail too.
    EXPECT_FALSE(m_storage->RegisterFileToEdit("\\FLASHDISK\\A.CSV"));
    m_storage->DeregisterFileToEdit("\\flashdisk\\a.csv");
    EXPECT_TRUE(m_storage->RegisterFileToEdit("\\FlashDisk\\a.csv"));
}

TEST_F(StorageTest, DrivePathsLandInTheStateFolder)
{
    // The drive letter and colon are dropped, so the file appears directly in the state folder and
    // not in a "D:" folder inside the mirror.
    HANDLE h = Create(QStringLiteral("D:\\debug.txt"));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    m_storage->NimCloseHandle(h);
    EXPECT_TRUE(QFile::exists(m_tmp.path() + "/state/farview/debug.txt"));
}
