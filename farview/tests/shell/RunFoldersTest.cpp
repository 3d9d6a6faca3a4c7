#include "farview/shell/RunFolders.h"

#include "farview/tests/TestApplication.h"
#include "platform/Folders.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kBoundMs = 60000;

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

TEST(RunFolders, StartSweepRemovesOnlyFoldersWhoseOwnerIsGone)
{
    EnsureApplication();
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QString temp = tmp.filePath(QStringLiteral("Temp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    struct Case {
        const char* name;
        bool folder;
        bool lock;
        bool held;
        bool kept;
    } cases[] = {
        {"left_by_a_gone_process", true, true, false, false},
        {"in_use", true, true, true, true},
        {"without_a_lock", true, false, false, true},
        {"lock_alone", false, true, false, false},
    };
    std::vector<std::unique_ptr<HeldLock>> held;
    for (const Case& c : cases) {
        const QString folder = temp + '/' + c.name;
        if (c.folder) {
            ASSERT_TRUE(QDir().mkdir(folder));
            Touch(folder + "/file.bin");
        }
        if (c.lock)
            Touch(folder + ".lock");
        if (c.held)
            held.push_back(std::make_unique<HeldLock>(folder + ".lock"));
    }
    // A link in a folder's place: the link goes, what it points to stays.
    Touch(elsewhere.filePath(QStringLiteral("precious.txt")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), temp + "/linked"));
    Touch(temp + "/linked.lock");

    EXPECT_EQ(CRunFolders::RemoveStale(temp), 1);
    for (const Case& c : cases) {
        const QString folder = temp + '/' + c.name;
        if (c.folder) {
            EXPECT_EQ(QFileInfo::exists(folder + "/file.bin"), c.kept) << c.name;
        }
        if (c.lock) {
            EXPECT_EQ(QFileInfo::exists(folder + ".lock"), c.kept) << c.name;
        }
    }
    EXPECT_FALSE(QFileInfo(temp + "/linked").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("precious.txt"))));
    EXPECT_EQ(CRunFolders::RemoveStale(QString()), 0);
}

// The program itself in a home of the test's own, without a display.
class ProgramRun {
public:
    explicit ProgramRun(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DOCUMENTS_DIR"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + "/state");
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kBoundMs);
        }
    }
    QProcess& Process() { return m_process; }
    void Start() { m_process.start(platform::ProgramDir() + QStringLiteral("/farview"), {}); }

    // The first folder in temp that is not in known, once the program made
    // it; "" when it ended or the bound passed first.
    QString WaitForNewFolder(const QString& temp, const QStringList& known)
    {
        QFileSystemWatcher watcher({temp});
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(kBoundMs);
        while (bound.isActive() && m_process.state() != QProcess::NotRunning) {
            for (const QString& name : QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (!known.contains(name))
                    return temp + '/' + name;
            }
            loop.exec();
        }
        return {};
    }
    // Sends a signal and waits for the end; the exit code, -1 on a crash or time-out.
    int Signal(int number)
    {
        ::kill(static_cast<pid_t>(m_process.processId()), number);
        if (!m_process.waitForFinished(kBoundMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

QString TempOf(const QString& home)
{
    return home + QStringLiteral("/Documents/Tovu/Farview 2.10/Temp");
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

TEST(FarviewProgram, AStartRemovesTheFolderOfAKilledRunAndKeepsOneInUse)
{
    EnsureApplication();
    QTemporaryDir home;
    const QString temp = TempOf(home.path());
    ASSERT_TRUE(QDir().mkpath(temp));

    // A run that could not clean up: killed outright.
    QString killed;
    {
        ProgramRun run(home.path());
        run.Start();
        killed = run.WaitForNewFolder(temp, {});
        ASSERT_FALSE(killed.isEmpty());
        EXPECT_EQ(run.Signal(SIGKILL), -1);
        ASSERT_TRUE(QFileInfo(killed).isDir());
    }
    // One in use by another process (this test).
    const QString inUse = CRunFolders::CreateIn(temp);
    ASSERT_FALSE(inUse.isEmpty());

    ProgramRun next(home.path());
    next.Start();
    const QStringList known = {QFileInfo(killed).fileName(), QFileInfo(inUse).fileName()};
    const QString own = next.WaitForNewFolder(temp, known);
    ASSERT_FALSE(own.isEmpty());
    // The sweep runs before the program makes its own folder.
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(killed + ".lock"));
    EXPECT_TRUE(QFileInfo(inUse).isDir());
    EXPECT_EQ(next.Signal(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo(inUse).isDir());
    CRunFolders::Remove(inUse);
}

}  // namespace
