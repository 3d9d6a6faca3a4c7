#include "farview/shell/RunFolders.h"

#include "farview/tests/TestApplication.h"
#include "farview/tests/shell/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds a lock file the way a running owner does.
class HeldLock {
public:
    explicit HeldLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_fd;
};

void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(RunFolders, AFolderIsOwnedWhileInUseAndGoesWithItsLock)
{
    EnsureApplication();
    QTemporaryDir tmp;
    const QString temp = tmp.filePath(QStringLiteral("Temp"));
    const QString folder = CRunFolders::CreateIn(temp);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(QFileInfo::exists(folder + ".lock"));
    EXPECT_TRUE(QDir(folder).isEmpty());
    Touch(folder + "/inside.txt");

    // A sweep (another start) leaves a folder in use alone.
    EXPECT_EQ(CRunFolders::RemoveStale(temp), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + "/inside.txt"));

    CRunFolders::Remove(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(folder + ".lock"));
    EXPECT_TRUE(QDir(temp).isEmpty());

    // RemoveAll takes every folder still owned; a folder not ours is not touched.
    const QString a = CRunFolders::CreateIn(temp);
    const QString b = CRunFolders::CreateIn(temp);
    ASSERT_NE(a, b);
    CRunFolders::Remove(tmp.path());
    CRunFolders::RemoveAll();
    EXPECT_TRUE(QDir(temp).isEmpty());
    EXPECT_TRUE(QFileInfo(tmp.path()).isDir());
}

// A folder of a run that is gone goes, with its lock file, whether the run
// left the lock file or not (a folder in use always has it); what the program
// never names a run folder stays.
TEST(RunFolders, StartSweepRemovesOnlyFoldersWhoseOwnerIsGone)
{
    EnsureApplication();
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QString temp = tmp.filePath(QStringLiteral("Temp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    struct Case {
        const char* what;
        const char* name;
        bool folder;
        bool lock;
        bool held;
        bool kept;
    } cases[] = {
        {"left by a gone process", "0c9e2a4d_51f7_4d8a_9b3e_6f1a2b3c4d5e", true, true, false, false},
        {"in use", "1d0f3b5e_62a8_4e9b_8c4f_7a2b3c4d5e6f", true, true, true, true},
        {"left without its lock", "2e1a4c6f_73b9_4fac_9d5a_8b3c4d5e6f70", true, false, false, false},
        {"not a run's name, without a lock", "notes", true, false, false, true},
        {"a run's name in capitals, without a lock", "3F2B5D7A_84CA_4ABD_AE6B_9C4D5E6F7081", true, false, false, true},
        {"lock alone", "4a3c6e8b_95db_4bce_bf7c_ad5e6f708192", false, true, false, false},
    };
    std::vector<std::unique_ptr<HeldLock>> held;
    for (const Case& c : cases) {
        const QString folder = temp + '/' + c.name;
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(folder + "/FlashDisk"));
            Touch(folder + "/FlashDisk/file.bin");
        }
        if (c.lock)
            Touch(folder + ".lock");
        if (c.held)
            held.push_back(std::make_unique<HeldLock>(folder + ".lock"));
    }
    // Links in a folder's place, with and without a lock: the links go,
    // what they point to stays.
    Touch(elsewhere.filePath(QStringLiteral("precious.txt")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), temp + "/linked"));
    Touch(temp + "/linked.lock");
    const QString linkedId = temp + "/5b4d7f9c_a6ec_4cdf_806d_be6f70819203";
    ASSERT_TRUE(QFile::link(elsewhere.path(), linkedId));

    EXPECT_EQ(CRunFolders::RemoveStale(temp), 2);
    for (const Case& c : cases) {
        const QString folder = temp + '/' + c.name;
        if (c.folder) {
            EXPECT_EQ(QFileInfo::exists(folder + "/FlashDisk/file.bin"), c.kept) << c.what;
            EXPECT_EQ(QFileInfo::exists(folder), c.kept) << c.what;
        }
        if (c.lock) {
            EXPECT_EQ(QFileInfo::exists(folder + ".lock"), c.kept) << c.what;
        }
    }
    EXPECT_FALSE(QFileInfo(temp + "/linked").isSymLink());
    EXPECT_FALSE(QFileInfo(linkedId).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("precious.txt"))));
    EXPECT_EQ(CRunFolders::RemoveStale(QString()), 0);
}

QString TempOf(const QString& home)
{
    return ProgramRun::TempOf(home);
}

TEST(FarviewProgram, ATerminationSignalRemovesTheRunsFolder)
{
    EnsureApplication();
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        QTemporaryDir home;
        const QString temp = TempOf(home.path());
        ASSERT_TRUE(QDir().mkpath(temp));
        ProgramRun run(home.path());
        run.Start();
        const QString folder = run.WaitForNewFolder(temp, {});
        ASSERT_FALSE(folder.isEmpty()) << number << qPrintable(QString::fromLocal8Bit(run.Process().readAll()));
        EXPECT_EQ(run.Signal(number), 128 + number) << qPrintable(QString::fromLocal8Bit(run.Process().readAll()));
        EXPECT_FALSE(QFileInfo::exists(folder)) << number;
        EXPECT_FALSE(QFileInfo::exists(folder + ".lock")) << number;
    }
}

// A start removes the folders of runs that were killed, also one that lost
// its lock file, and never the folder of a run still going: neither another
// instance of the program nor another process holding a folder.
TEST(FarviewProgram, AStartRemovesTheFolderOfAKilledRunAndKeepsOneInUse)
{
    EnsureApplication();
    QTemporaryDir home;
    const QString temp = TempOf(home.path());
    ASSERT_TRUE(QDir().mkpath(temp));

    // Folders in use: by another process (this test) and by an instance of
    // the program that keeps running.
    const QString inUse = CRunFolders::CreateIn(temp);
    ASSERT_FALSE(inUse.isEmpty());
    QStringList known{QFileInfo(inUse).fileName()};
    ProgramRun running(home.path());
    running.Start();
    const QString runningFolder = running.WaitForNewFolder(temp, known);
    ASSERT_FALSE(runningFolder.isEmpty()) << running.Output();
    known << QFileInfo(runningFolder).fileName();

    // Runs that could not clean up: killed outright; of the second, the
    // lock file is gone too.
    QStringList killed;
    for (int run = 0; run < 2; ++run) {
        ProgramRun killedRun(home.path());
        killedRun.Start();
        const QString folder = killedRun.WaitForNewFolder(temp, known + killed);
        ASSERT_FALSE(folder.isEmpty()) << killedRun.Output();
        EXPECT_EQ(killedRun.Signal(SIGKILL), -1);
        ASSERT_TRUE(QFileInfo(folder).isDir());
        killed << QFileInfo(folder).fileName();
    }
    ASSERT_TRUE(QFile::remove(temp + '/' + killed[1] + ".lock"));

    ProgramRun next(home.path());
    next.Start();
    const QString own = next.WaitForNewFolder(temp, known + killed);
    ASSERT_FALSE(own.isEmpty()) << next.Output();
    // The sweep runs before the program makes its own folder.
    for (const QString& name : killed) {
        EXPECT_FALSE(QFileInfo::exists(temp + '/' + name)) << qPrintable(name);
        EXPECT_FALSE(QFileInfo::exists(temp + '/' + name + ".lock")) << qPrintable(name);
    }
    EXPECT_TRUE(QFileInfo(inUse).isDir());
    EXPECT_TRUE(QFileInfo(runningFolder).isDir());
    EXPECT_EQ(next.Signal(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(running.Signal(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(runningFolder));
    EXPECT_TRUE(QFileInfo(inUse).isDir());
    CRunFolders::Remove(inUse);
    EXPECT_TRUE(QDir(temp).isEmpty())
        << qPrintable(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' '));
}

}  // namespace
