/*
 * Checks that users of one lock file are counted in and out, each with a place number, and that
 * the removal callback runs for the first in and the last out. Separate User objects stand for
 * separate users within one process. For a crash, the test program starts itself again as a child,
 * reads the child's place from its output and kills it. The remaining tests cover a lock file that
 * cannot be used, and named objects whose opening joins the process by itself.
 */
#include "platform/NamedObjectUsers.h"

#include "platform/NamedLock.h"
#include "platform/NamedSharedMemory.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>

using namespace platform;

namespace {

constexpr char kChildLockVariable[] = "FARVIEW_TEST_USERS_LOCK";

// Users of one lock file, each counting the removals it made.
struct User {
    // The callback captures this, so a User must stay where it was built.
    explicit User(const QString& path) : users(path, [this] { ++removals; }) {}
    // Declared before users, so the counter is set up before the callback can run and outlives the
    // object that calls it.
    int removals = 0;
    NamedObjectUsers users;
};

// Another process of the program: this test program again, joined and
// waiting until it is killed.
class OtherProcess {
public:
    explicit OtherProcess(const QString& lockPath)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildLockVariable), lockPath);
        m_process.setProcessEnvironment(environment);
        // The child runs one test of this same program. That test's DISABLED_ prefix keeps it out
        // of ordinary runs, so the child needs the flag as well as the filter.
        m_process.start(QStringLiteral("/proc/self/exe"),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=NamedObjectUsersChild.DISABLED_JoinsAndWaits")});
    }
    ~OtherProcess()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // Whether it said that it joined, and at which place.
    int WaitForPlace()
    {
        // The test program's own lines come first.
        QByteArray said;
        // Output may arrive in pieces, so a place counts only once its line end is there;
        // otherwise a number cut in two could be read short. For "place 0" and a line end, at is 0
        // and end is 7, which leaves the one character "0".
        for (;;) {
            const qsizetype at = said.indexOf("place ");
            const qsizetype end = at < 0 ? -1 : said.indexOf('\n', at);
            if (end >= 0)
                return said.mid(at + 6, end - at - 6).toInt();
            // The limit applies to each wait for more output, not to the whole loop. A child that
            // ends without naming its place also comes out here, as -1.
            if (!m_process.waitForReadyRead(30000))
                return -1;
            said += m_process.readAllStandardOutput();
        }
    }
    // Ends it as a crash would: no leave, no clean-up.
    void Kill()
    {
        // Waiting for the end matters: the caller joins next and expects the child to be gone by
        // then.
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

}  // namespace

TEST(NamedObjectUsers, TheLastToLeaveAndTheFirstToJoinRemoveTheNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users.lock"));
    User first(path);
    User second(path);

    ASSERT_TRUE(first.users.Join());
    EXPECT_EQ(first.users.Place(), 0);
    EXPECT_EQ(first.removals, 1) << "the first in removes what a killed process left";
    ASSERT_TRUE(second.users.Join());
    EXPECT_EQ(second.users.Place(), 1) << "a second user takes the next place";
    EXPECT_EQ(second.removals, 0) << "another user is in";

    first.users.Leave();
    EXPECT_EQ(first.removals, 1) << "another user is still in";
    User third(path);
    ASSERT_TRUE(third.users.Join());
    EXPECT_EQ(third.users.Place(), 0) << "the place let go is taken again";
    EXPECT_EQ(third.removals, 0);

    // Place 0 leaves while place 1 is still in, so nothing is removed: being last counts, not the
    // place number.
    third.users.Leave();
    second.users.Leave();
    EXPECT_EQ(third.removals, 0);
    EXPECT_EQ(second.removals, 1) << "the last one out removes the names";
    EXPECT_FALSE(second.users.IsJoined());
}

TEST(NamedObjectUsers, AKilledProcessIsNotCounted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("users.lock"));
    OtherProcess other(path);
    ASSERT_EQ(other.WaitForPlace(), 0);

    {
        User user(path);
        ASSERT_TRUE(user.users.Join());
        EXPECT_EQ(user.users.Place(), 1);
        EXPECT_EQ(user.removals, 0) << "the other process is in";
        user.users.Leave();
        EXPECT_EQ(user.removals, 0) << "the other process is still in";
    }

    other.Kill();
    User later(path);
    ASSERT_TRUE(later.users.Join());
    EXPECT_EQ(later.users.Place(), 0);
    EXPECT_EQ(later.removals, 1) << "the names the killed process left are removed";
    later.users.Leave();
    // One removal came from joining as the first, the second from leaving as the last.
    EXPECT_EQ(later.removals, 2);
}

TEST(NamedObjectUsers, AnUnusableLockFileCountsNobodyAndRemovesNothing)
{
    User user(QStringLiteral("/proc/no-such-folder/users.lock"));
    EXPECT_FALSE(user.users.Join());
    EXPECT_EQ(user.users.Place(), -1);
    // Leaving after a failed join must not run the callback, since other users could not be ruled
    // out.
    user.users.Leave();
    EXPECT_EQ(user.removals, 0);
}

TEST(NamedObjectUsers, OpeningANamedObjectCountsTheProcessInFirst)
{
    const QString name = QStringLiteral("farview-test-users-%1").arg(QCoreApplication::applicationPid());
    const std::function<void()> opens[] = {
        [&] { NamedLock lock(name); },
        [&] {
            NamedSharedMemory shared;
            shared.Open(name, 16);
        },
    };
    for (const auto& open : opens) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("users.lock"));
        SetNamedObjectsLockPathForTesting(path);
        int removed = 0;
        SetProgramNamedObjects([&] { ++removed; });
        // Joins before the object is opened, so it takes place 0 and this process must get place
        // 1.
        User other(path);
        ASSERT_TRUE(other.users.Join());

        EXPECT_EQ(NamedObjectsPlace(), -1);
        open();
        EXPECT_EQ(NamedObjectsPlace(), 1) << "counted in beside the other process";
        EXPECT_EQ(removed, 0);
        LeaveNamedObjects();
        EXPECT_EQ(removed, 0) << "the other process is still in";
        EXPECT_EQ(NamedObjectsPlace(), -1);
        other.users.Leave();
        // One removal on joining an empty file and one on leaving last, after this process has
        // left.
        EXPECT_EQ(other.removals, 2);

        // The callback refers to removed, which ends with this turn of the loop, so it is taken
        // out before then.
        SetProgramNamedObjects({});
        SetNamedObjectsLockPathForTesting({});
    }
    NamedLock::Remove(name);
    NamedSharedMemory::Remove(name);
}

// The other process of AKilledProcessIsNotCounted; run only by that test.
TEST(NamedObjectUsersChild, DISABLED_JoinsAndWaits)
{
    const QString path = qEnvironmentVariable(kChildLockVariable);
    ASSERT_FALSE(path.isEmpty());
    NamedObjectUsers users(path, [] {});
    ASSERT_TRUE(users.Join());
    // The flush in endl is needed: output to a pipe is buffered, and the parent waits for this
    // line while the child blocks below.
    std::cout << "place " << users.Place() << std::endl;
    // Until killed: stdin stays open and silent.
    std::getchar();
}
