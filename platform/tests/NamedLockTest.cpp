/*
 * Checks a named lock through two objects opened on one name in one process. The test takes the
 * lock with one object, sees the other refused, then passes it on by release and by destruction.
 * Names that are empty or contain a slash must leave the object closed and unable to acquire.
 */
#include "platform/NamedLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

using namespace platform;

namespace {

// The process id keeps test programs that run at the same time off each other's locks.
QString TestName(const char* what)
{
    return QStringLiteral("farview-test-lock-%1-%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

}  // namespace

TEST(NamedLock, OneHolderAtATimeAcrossOpenings)
{
    const QString name = TestName("holder");
    NamedLock::Remove(name);
    {
        NamedLock first(name), second(name);
        ASSERT_TRUE(first.IsOpen());
        ASSERT_TRUE(first.Acquire(0, 0, 0));
        EXPECT_TRUE(first.Acquire(0, 0, 0)) << "a holder asking again still holds it";
        EXPECT_FALSE(second.Acquire(0, 0, 0));
        EXPECT_FALSE(second.Acquire(2, 1, 1)) << "the wait is bounded";
        EXPECT_FALSE(second.IsHeld());

        // A waiter gets the lock once the holder lets it go.
        std::thread waiter([&] { EXPECT_TRUE(second.Acquire(100, 100, 0)); });
        // The release may come before or after the waiter's first try; its repeated tries make
        // both orders succeed.
        first.Release();
        waiter.join();
        EXPECT_TRUE(second.IsHeld());
        EXPECT_FALSE(first.Acquire(0, 0, 0));
    }
    // The holder's destructor released it.
    NamedLock again(name);
    EXPECT_TRUE(again.Acquire(0, 0, 0));
    again.Release();
    EXPECT_TRUE(NamedLock::Remove(name));
}

TEST(NamedLock, NamesThatAreNotOnePlainComponentAreRefused)
{
    for (const char* name : {"", "a/b", "/lead"}) {
        NamedLock lock{QLatin1String(name)};
        EXPECT_FALSE(lock.IsOpen()) << name;
        EXPECT_FALSE(lock.Acquire(0, 0, 0)) << name;
    }
}
