#include "farview/session/Farview.h"
#include "platform/Event.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace {

// SQLite's default file layer with one seam: a connection that pauses for a
// lock held elsewhere says so before it sleeps. Everything else goes to the
// layer it wraps.
struct SleepSignallingVfs {
    static inline sqlite3_vfs* base = nullptr;
    static inline platform::Event* pausing = nullptr;

    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* outFlags)
    {
        return base->xOpen(base, name, file, flags, outFlags);
    }
    static int Delete(sqlite3_vfs*, const char* name, int syncDir)
    {
        return base->xDelete(base, name, syncDir);
    }
    static int Access(sqlite3_vfs*, const char* name, int flags, int* result)
    {
        return base->xAccess(base, name, flags, result);
    }
    static int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
    {
        return base->xFullPathname(base, name, size, out);
    }
    static void* DlOpen(sqlite3_vfs*, const char* name) { return base->xDlOpen(base, name); }
    static void DlError(sqlite3_vfs*, int size, char* out) { base->xDlError(base, size, out); }
    static void (*DlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
    {
        return base->xDlSym(base, library, symbol);
    }
    static void DlClose(sqlite3_vfs*, void* library) { base->xDlClose(base, library); }
    static int Randomness(sqlite3_vfs*, int size, char* out)
    {
        return base->xRandomness(base, size, out);
    }
    static int Sleep(sqlite3_vfs*, int microseconds)
    {
        pausing->Set();
        return base->xSleep(base, microseconds);
    }
    static int CurrentTime(sqlite3_vfs*, double* now) { return base->xCurrentTime(base, now); }
    static int GetLastError(sqlite3_vfs*, int size, char* out)
    {
        return base->xGetLastError(base, size, out);
    }
    static int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
    {
        return base->xCurrentTimeInt64(base, now);
    }
};

// Installs the seam as the default file layer while it lives.
class DefaultVfsSeam {
public:
    explicit DefaultVfsSeam(platform::Event& pausing)
    {
        SleepSignallingVfs::base = sqlite3_vfs_find(nullptr);
        SleepSignallingVfs::pausing = &pausing;
        sqlite3_vfs* base = SleepSignallingVfs::base;
        m_vfs.iVersion = 2;
        m_vfs.szOsFile = base->szOsFile;
        m_vfs.mxPathname = base->mxPathname;
        m_vfs.zName = "farview-test-sleep";
        m_vfs.xOpen = &SleepSignallingVfs::Open;
        m_vfs.xDelete = &SleepSignallingVfs::Delete;
        m_vfs.xAccess = &SleepSignallingVfs::Access;
        m_vfs.xFullPathname = &SleepSignallingVfs::FullPathname;
        m_vfs.xDlOpen = &SleepSignallingVfs::DlOpen;
        m_vfs.xDlError = &SleepSignallingVfs::DlError;
        m_vfs.xDlSym = &SleepSignallingVfs::DlSym;
        m_vfs.xDlClose = &SleepSignallingVfs::DlClose;
        m_vfs.xRandomness = &SleepSignallingVfs::Randomness;
        m_vfs.xSleep = &SleepSignallingVfs::Sleep;
        m_vfs.xCurrentTime = &SleepSignallingVfs::CurrentTime;
        m_vfs.xGetLastError = &SleepSignallingVfs::GetLastError;
        m_vfs.xCurrentTimeInt64 = &SleepSignallingVfs::CurrentTimeInt64;
        m_installed = sqlite3_vfs_register(&m_vfs, 1) == SQLITE_OK;
    }
    ~DefaultVfsSeam()
    {
        if (m_installed) {
            sqlite3_vfs_register(SleepSignallingVfs::base, 1);
            sqlite3_vfs_unregister(&m_vfs);
        }
    }
    DefaultVfsSeam(const DefaultVfsSeam&) = delete;
    DefaultVfsSeam& operator=(const DefaultVfsSeam&) = delete;
    bool Installed() const { return m_installed; }

private:
    sqlite3_vfs m_vfs{};
    bool m_installed = false;
};

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Another program holds a write lock on the table while the program starts
// and lets it go a moment later: the read waits for it and sees the write,
// instead of leaving the run without its models.
TEST(ModelTable, IsReadPastAShortWriteLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = dir.filePath(QStringLiteral("ZODOR.db")).toUtf8();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> writer(raw, &sqlite3_close);
    ASSERT_EQ(Exec(writer.get(),
                   "CREATE TABLE HMI (HMIRealID INTEGER, RESOLUTIONX INTEGER, RESOLUTIONY INTEGER, "
                   "HMITYPE TEXT, nLogAreaSize INTEGER);"
                   "INSERT INTO HMI VALUES (263, 800, 600, 'Panel', 255);"),
              SQLITE_OK);
    ASSERT_EQ(Exec(writer.get(), "BEGIN EXCLUSIVE; UPDATE HMI SET RESOLUTIONX = 1024;"), SQLITE_OK);

    // Set once the read pauses for the lock, or once it has given up.
    platform::Event readerStuck(true, false);
    const DefaultVfsSeam seam(readerStuck);
    ASSERT_TRUE(seam.Installed());
    std::map<uint32_t, CFarview::ModelInfo> models;
    auto read = std::async(std::launch::async, [&] {
        const bool ok = CFarview::ReadModelTable(QString::fromUtf8(path), models);
        readerStuck.Set();
        return ok;
    });
    EXPECT_EQ(readerStuck.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(Exec(writer.get(), "COMMIT;"), SQLITE_OK);
    EXPECT_TRUE(read.get());
    ASSERT_TRUE(models.count(263));
    EXPECT_EQ(models.at(263).resolutionX, 1024u);
    EXPECT_EQ(models.at(263).memoryCode, 255u);
}

}  // namespace
