/*
 * Checks the scripted driver that stands in for a real line in tests. Each expected frame carries
 * the answer that later receives hand out, and frames beyond the script are kept as unexpected.
 * Failed opens and sends can be ordered in advance, and a test can wait for frames sent from
 * another thread.
 */
#include "testsupport/ScriptedCommDriver.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testsupport::ScriptedCommDriver;
using Bytes = std::vector<uint8_t>;

// Any result of 0 or less becomes an empty list, so a failed receive looks like silence here. The
// room must not exceed the 64 bytes of the buffer.
Bytes ReceiveOnce(ScriptedCommDriver& driver, uint32_t room = 64)
{
    uint8_t buffer[64];
    const int n = driver.Receive(buffer, room);
    return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
}

TEST(ScriptedCommDriver, AnswersTheExpectedFramesInOrder)
{
    ScriptedCommDriver driver;
    driver.Expect({0x05, 0x01}, {0x06, 0x01});
    driver.ExpectChunks({0x05, 0x02}, {{{0x02, 0x31}, false}, {{}, true}, {{0x32, 0x03}, false}});
    driver.Expect({}, {});  // any frame, no answer

    Bytes first = {0x05, 0x01};
    // A send refused while closed uses up no step of the script: the same frame is still answered
    // after Open.
    EXPECT_EQ(driver.Send(first.data(), 2), 0);  // not open
    ASSERT_EQ(driver.Open(), 1);
    EXPECT_EQ(ReceiveOnce(driver), Bytes());
    EXPECT_EQ(driver.Send(first.data(), 2), 2);
    // Room for one byte splits the answer, and the rest waits for the next receive.
    EXPECT_EQ(ReceiveOnce(driver, 1), Bytes({0x06}));
    EXPECT_EQ(ReceiveOnce(driver), Bytes({0x01}));

    Bytes second = {0x05, 0x02};
    EXPECT_EQ(driver.Send(second.data(), 2), 2);
    EXPECT_EQ(ReceiveOnce(driver), Bytes({0x02, 0x31}));
    uint8_t buffer[8];
    // Called directly, as ReceiveOnce would hide the -1 of the chunk marked as failing.
    EXPECT_EQ(driver.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(ReceiveOnce(driver), Bytes({0x32, 0x03}));

    Bytes stray = {0x7F};
    EXPECT_EQ(driver.Send(stray.data(), 1), 1);
    EXPECT_EQ(ReceiveOnce(driver), Bytes());
    EXPECT_TRUE(driver.ScriptDone());
    EXPECT_TRUE(driver.Unexpected().empty());

    // Past the script every frame is unexpected.
    EXPECT_EQ(driver.Send(stray.data(), 1), 1);
    EXPECT_EQ(driver.Unexpected(), std::vector<Bytes>({stray}));
    // The three scripted frames and the stray one; the send before Open is not among them.
    EXPECT_EQ(driver.Sent().size(), 4u);
}

TEST(ScriptedCommDriver, FailsOpensAndSendsOnRequestAndLetsATestWaitForFrames)
{
    ScriptedCommDriver driver;
    driver.Expect({0x01}, {0x02});
    driver.FailOpens(2);
    EXPECT_EQ(driver.Open(), 0);
    EXPECT_EQ(driver.Open(), 0);
    EXPECT_EQ(driver.IsOpened(), 0);
    EXPECT_EQ(driver.Open(), 1);
    // Refused opens count too: two failures and one success make three.
    EXPECT_EQ(driver.OpenCount(), 3);

    Bytes frame = {0x01};
    driver.FailNextSend();
    EXPECT_EQ(driver.Send(frame.data(), 1), -1);
    EXPECT_FALSE(driver.ScriptDone());

    std::thread scan([&] { driver.Send(frame.data(), 1); });
    EXPECT_TRUE(driver.WaitForSends(1));
    scan.join();
    EXPECT_EQ(ReceiveOnce(driver), Bytes({0x02}));
    EXPECT_TRUE(driver.ScriptDone());
    // The failed send is not counted, so one frame is on record and the 10 ms wait for a second
    // runs out.
    EXPECT_FALSE(driver.WaitForSends(2, 10));
}

}  // namespace
