#include "platform/ZeroedBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

bool AllZero(const platform::ZeroedBytes& bytes)
{
    return std::all_of(bytes.get(), bytes.get() + bytes.size(), [](uint8_t b) { return b == 0; });
}

// How many of the block's pages the process holds in memory.
size_t ResidentPages(const platform::ZeroedBytes& bytes)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes.size() + page - 1) / page);
    if (::mincore(bytes.get(), bytes.size(), resident.data()) != 0)
        return size_t(-1);
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

}  // namespace

// Small blocks share the heap, large ones have pages of their own: both read
// as zeros when made and again after Zero, whatever was written, up to the
// last byte.
TEST(ZeroedBytes, ReadsAsZerosWhenMadeAndAfterZero)
{
    for (const size_t size : {size_t(1), size_t(4096), size_t(64 * 1024 - 1), size_t(64 * 1024), size_t(300 * 1024 + 5)}) {
        SCOPED_TRACE(size);
        platform::ZeroedBytes bytes(size);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_TRUE(AllZero(bytes));
        std::fill(bytes.get(), bytes.get() + size, uint8_t(0xA5));
        bytes[size - 1] = 0x5A;
        bytes.Zero();
        EXPECT_TRUE(AllZero(bytes));
        // Still writable after the pages went back.
        bytes[size / 2] = 7;
        EXPECT_EQ(bytes[size / 2], 7);
    }
}

// A store sized for the largest project costs only the pages written, and
// clearing it gives them back instead of touching the rest.
TEST(ZeroedBytes, ALargeBlockHoldsOnlyThePagesWritten)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    platform::ZeroedBytes bytes(16 * 1024 * 1024);
    EXPECT_EQ(ResidentPages(bytes), 0u);
    bytes[0] = 1;
    bytes[5 * page + 3] = 2;
    EXPECT_EQ(ResidentPages(bytes), 2u);
    bytes.Zero();
    EXPECT_EQ(ResidentPages(bytes), 0u);
    EXPECT_EQ(bytes[5 * page + 3], 0);
}

TEST(ZeroedBytes, MovingHandsTheBytesOver)
{
    platform::ZeroedBytes first(128 * 1024);
    first[100] = 9;
    uint8_t* const data = first.get();
    platform::ZeroedBytes second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), data);
    EXPECT_EQ(second[100], 9);
    platform::ZeroedBytes third(16);
    third = std::move(second);
    EXPECT_EQ(third.get(), data);
    EXPECT_EQ(third.size(), 128u * 1024);
    third.reset();
    EXPECT_FALSE(third);
    EXPECT_EQ(third.size(), 0u);
    third.Zero();  // nothing to clear
    EXPECT_FALSE(platform::ZeroedBytes(0));
}
