#include "farview/session/Farview.h"
#include "farview/tests/session/ModelTableFiles.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace {

using modeltable::Exec;

// Another program holds a write lock on the table while the program starts
// and lets it go a moment later: the read waits for it and sees the write,
// instead of leaving the run without its models.
TEST(ModelTable, IsReadPastAShortWriteLock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZODOR.db"));
    const modeltable::Connection writer = modeltable::Writer(path);
    ASSERT_TRUE(writer);
    ASSERT_EQ(Exec(writer.get(), "BEGIN EXCLUSIVE; UPDATE HMI SET RESOLUTIONX = 1024;"), SQLITE_OK);

    platform::FakeClock clock;
    clock.SetAutoAdvanceOnSleep(false);
    const platform::ScopedClock useClock(clock);
    std::map<uint32_t, CFarview::ModelInfo> models;
    QString failure;
    auto read = std::async(std::launch::async,
                           [&] { return CFarview::ReadModelTable(path, models, &failure); });
    // Parked in its wait for the lock.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    EXPECT_EQ(Exec(writer.get(), "COMMIT;"), SQLITE_OK);
    clock.Advance(4000);
    EXPECT_TRUE(read.get()) << failure.toStdString();
    ASSERT_TRUE(models.count(263));
    EXPECT_EQ(models.at(263).resolutionX, 1024u);
    EXPECT_EQ(models.at(263).memoryCode, 255u);
}

// A read that fails names the file and says why in SQLite's own words: the
// table is not there, a write lock is held past the 5 s the read waits (of
// the program's clock, no longer), or a writer that died left a journal that
// a read-only connection cannot roll back.
TEST(ModelTable, AReadThatFailsNamesTheFileAndSQLitesReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    enum Fault { missing, locked, hotJournal };
    struct Case {
        const char* name;
        Fault fault;
        const char* reason;
    } cases[] = {
        {"no table", missing, "unable to open database file (SQLite error 14)"},
        {"a write lock held past the wait", locked, "database is locked (SQLite error 5)"},
        {"a journal left by a writer that died", hotJournal,
         "attempt to write a readonly database (SQLite error 776)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir.filePath(QString::number(c.fault));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/ZODOR.db");
        // Sleeps move the clock: the wait takes no time of the test's.
        platform::FakeClock clock;
        const platform::ScopedClock useClock(clock);
        modeltable::Connection writer(nullptr, &sqlite3_close);
        switch (c.fault) {
        case missing: break;
        case locked:
            writer = modeltable::Writer(path);
            ASSERT_TRUE(writer);
            ASSERT_EQ(Exec(writer.get(), "BEGIN EXCLUSIVE;"), SQLITE_OK);
            break;
        case hotJournal:
            ASSERT_TRUE(
                modeltable::WriteTableWithHotJournal(path, folder + QStringLiteral("/writer.db")));
            break;
        }
        std::map<uint32_t, CFarview::ModelInfo> models;
        QString failure;
        EXPECT_FALSE(CFarview::ReadModelTable(path, models, &failure));
        EXPECT_EQ(failure, path + QStringLiteral(" cannot be read: ") + QLatin1String(c.reason));
        EXPECT_TRUE(models.empty());
        // The whole wait, and no more, when a lock held it.
        if (c.fault == locked) {
            EXPECT_GE(clock.TickCount64(), 5000u);
            EXPECT_LE(clock.TickCount64(), 5010u);
        } else {
            EXPECT_EQ(clock.TickCount64(), 0u);
        }
    }
}

}  // namespace
