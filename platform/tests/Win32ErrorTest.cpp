/*
 * Checks how errno values are translated into Win32 and Winsock error numbers, and that the last
 * error belongs to the thread that set it.
 */
#include "platform/Win32Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

TEST(Win32Error, ErrnoMapsToWin32Numbers)
{
    const std::pair<int, uint32_t> table[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EEXIST, 183}, {ENAMETOOLONG, 206},
        {ENOSPC, 112}, {ENOTEMPTY, 145}, {EINVAL, 87},
    };
    for (auto [err, code] : table)
        EXPECT_EQ(platform::Win32ErrorFromErrno(err), code) << err;
}

TEST(Win32Error, LastErrorIsPerThread)
{
    platform::SetLastError(183);
    // A new thread starts with last error 0, so the 183 set above must not show there and must
    // still be here after the join.
    std::thread([] { EXPECT_EQ(platform::GetLastError(), 0u); }).join();
    EXPECT_EQ(platform::GetLastError(), 183u);
    errno = ENOENT;
    EXPECT_EQ(platform::SetLastErrorFromErrno(), 2u);
    EXPECT_EQ(platform::GetLastError(), 2u);
}

TEST(Win32Error, SocketErrnoMapsToWinsockNumbers)
{
    EXPECT_EQ(platform::WsaErrorFromErrno(EINVAL), WSAEINVAL);
    EXPECT_EQ(platform::WsaErrorFromErrno(ECONNREFUSED), WSAECONNREFUSED);
    EXPECT_EQ(platform::WsaErrorFromErrno(EWOULDBLOCK), WSAEWOULDBLOCK);
}
