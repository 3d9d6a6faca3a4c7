/*
 * Checks that separate openings of one shared memory name see the same bytes, also when a later
 * opening asks for a larger size. Names that are empty, go up a folder or contain either kind of
 * slash must be refused with an error code.
 */
#include "platform/NamedSharedMemory.h"
#include "platform/Win32Error.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>

using namespace platform;

TEST(NamedSharedMemory, TwoOpeningsShareOneBlock)
{
    const QString name = QStringLiteral("farview-test-shm-%1").arg(QCoreApplication::applicationPid());
    // Clears a block that an earlier run with the same process id may have left.
    NamedSharedMemory::Remove(name);
    {
        NamedSharedMemory writer, reader;
        ASSERT_TRUE(writer.Open(name, 4096));
        ASSERT_TRUE(reader.Open(name, 4096));
        EXPECT_EQ(reader.Size(), 4096u);
        std::memcpy(writer.Data(), "shared", 6);
        EXPECT_EQ(std::memcmp(reader.Data(), "shared", 6), 0);
        // A later, larger opening grows the block and sees the same bytes.
        NamedSharedMemory larger;
        ASSERT_TRUE(larger.Open(name, 8192));
        EXPECT_EQ(std::memcmp(larger.Data(), "shared", 6), 0);
    }
    EXPECT_TRUE(NamedSharedMemory::Remove(name));
    // The first removal took the name away, so a second finds nothing and reports false.
    EXPECT_FALSE(NamedSharedMemory::Remove(name));
}

TEST(NamedSharedMemory, NamesWithFoldersAreRefused)
{
    for (const char* bad : {"", "..", "a/b", "a\\b"}) {
        NamedSharedMemory block;
        EXPECT_FALSE(block.Open(QString::fromLatin1(bad), 64)) << bad;
        EXPECT_EQ(GetLastError(), uint32_t(ERROR_INVALID_NAME)) << bad;
        EXPECT_FALSE(block.IsOpen());
    }
}
