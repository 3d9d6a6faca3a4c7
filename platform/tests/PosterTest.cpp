/*
 * Checks the free functions for posting and sending, first with no poster installed, then with a
 * recording one in place for the length of a test.
 */
#include "platform/Poster.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

TEST(Poster, MessagesGoNowhereUntilAPosterIsInstalled)
{
    EXPECT_FALSE(PostMsg(1, 0x700));
    EXPECT_EQ(SendMsg(1, 0x700), 0);
}

TEST(Poster, RecordingPosterKeepsOrderAndKind)
{
    RecordingPoster rec;
    ScopedPoster scoped(rec);
    rec.SetSendHandler([](const PostedMessage& m) { return static_cast<intptr_t>(m.wParam * 2); });
    EXPECT_TRUE(PostMsg(7, 0x7FD, 1, -1));
    // The handler doubles wParam, so 21 comes back as 42.
    EXPECT_EQ(SendMsg(7, 0x409, 21, 0), 42);
    auto msgs = rec.Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, 0x7FDu);
    EXPECT_FALSE(msgs[0].sent);
    EXPECT_EQ(msgs[0].lParam, -1);
    EXPECT_TRUE(msgs[1].sent);
    EXPECT_EQ(rec.Count(0x409), 1u);
    // Posts and sends share one record, in the order they were made.
    EXPECT_EQ(rec.Numbers(), (std::vector<uint32_t>{0x7FD, 0x409}));
}

TEST(Poster, WaitForCountSeesPostsFromAnotherThread)
{
    RecordingPoster rec;
    ScopedPoster scoped(rec);
    std::thread t([] { PostMsg(1, 0xB406); });
    // Holds whether the post comes before or during the wait.
    EXPECT_TRUE(rec.WaitForCount(1));
    t.join();
}
