#include "platform/NamedObjectName.h"

#include "platform/NamedLock.h"
#include "platform/NamedSharedMemory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace platform;

// What another user's program leaves under the names this user's program
// uses on a shared machine: a lock it holds and a block, both open to their
// owner alone. This user's lock opens and is free, and this user's block
// opens; two openings by this user still share them.
TEST(NamedObjectName, AnotherUsersObjectsOfTheSameNameNeitherBlockNorKeepOut)
{
    const QString name =
        QStringLiteral("farview-test-other-user-%1").arg(QCoreApplication::applicationPid());
    const QByteArray theirs = NamedObjectPosixName(name, ::geteuid() + 1);
    sem_unlink(theirs.constData());
    shm_unlink(theirs.constData());
    // Made by this process under the other user's name: mode 0 keeps out
    // every user but root, as another user's 0600 would.
    sem_t* held = sem_open(theirs.constData(), O_CREAT | O_EXCL, 0, 0);
    ASSERT_NE(held, SEM_FAILED);
    sem_close(held);
    const int block = shm_open(theirs.constData(), O_RDWR | O_CREAT | O_EXCL, 0);
    ASSERT_GE(block, 0);
    ::close(block);

    {
        NamedLock lock(name), again(name);
        EXPECT_TRUE(lock.IsOpen());
        EXPECT_TRUE(lock.Acquire(0, 0, 0)) << "the other user's lock is not this user's";
        EXPECT_FALSE(again.Acquire(0, 0, 0)) << "this user's openings share one lock";
        NamedSharedMemory mine, shared;
        ASSERT_TRUE(mine.Open(name, 16));
        ASSERT_TRUE(shared.Open(name, 16));
        static_cast<char*>(mine.Data())[0] = 'x';
        EXPECT_EQ(static_cast<const char*>(shared.Data())[0], 'x');
    }
    EXPECT_TRUE(NamedLock::Remove(name));
    EXPECT_TRUE(NamedSharedMemory::Remove(name));
    EXPECT_EQ(sem_unlink(theirs.constData()), 0) << "the other user's lock is left alone";
    EXPECT_EQ(shm_unlink(theirs.constData()), 0);
}
