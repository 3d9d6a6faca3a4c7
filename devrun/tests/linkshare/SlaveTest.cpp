/*
 * Drives slave link modules with a tiny bracket protocol and checks what they answer. TestSlave
 * supplies the frame check and the answer builder that the module calls, and keeps a copy of each
 * checked frame for the tests to wait on. Some tests call the module directly, with a stepping
 * clock or a scripted driver. The serial tests run its monitor thread over a pseudo-terminal, so
 * the test thread writes requests, moves the fake clock and reads the answers back.
 */
#include "devrun/linkshare/SerialSlave.h"
#include "devrun/linkshare/SlaveProtocol.h"
#include "devrun/linkshare/TcpipSlave.h"

#include "devrun/tests/CollectorFixture.h"
#include "testsupport/ScriptedCommDriver.h"
#include "testsupport/SteppingClock.h"
#include "wireport/SerialDriver.h"
#include "wireport/tests/PseudoTerminal.h"

#include <atomic>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A slave module whose requests are "[text]" and answers "<text>"; a request
// starting with 'N' is not accepted but asks for a NAK answer "!".
template <typename Base>
class TestSlave : public Base {
public:
    // Ends the slave while the overrides and the checked list still exist; by the time a base
    // destructor runs, both are gone.
    ~TestSlave() override { this->End(); }

    int GetDeviceString(const CDevice*, char16_t*, unsigned int) override { return 0; }
    int DoCommSettingDlg() override { return 0; }
    void LoadCommSetting(platform::ByteReader&) override {}
    void SaveCommSetting(platform::ByteWriter&) override {}
    void OnDriverCreated() override {}
    // Returns 1 for a complete request, 2 for one that needs more bytes and 0 for one that is
    // refused: "[abc]" gives 1, "[ab" gives 2 and "xyz" gives 0. The frame is recorded before it
    // is judged, so WaitChecked also sees refused and partial ones.
    int CheckFrame(unsigned char* frame, int length) override
    {
        {
            std::lock_guard lock(m_checkedMutex);
            m_checked.emplace_back(frame, frame + std::max(length, 0));
        }
        m_checkedCv.notify_all();
        if (length <= 0)
            return 2;
        if (frame[0] == 'N') {
            this->m_nNakValue = 21;
            return 0;
        }
        if (frame[0] != '[')
            return 0;
        return frame[length - 1] == ']' ? 1 : 2;
    }
    // The answer is as long as the request: for "[abc]" the three letters go to positions 1 to 3
    // and '>' to position 4. The bracket form needs at least two bytes, which CheckFrame ensures
    // by accepting only '[' with a closing ']'.
    void MakeSlaveAnswer(unsigned char* request, int length, unsigned char* answer, int& answerLength) override
    {
        ++answers;
        if (request[0] == 'N') {
            answer[0] = '!';
            answerLength = 1;
            return;
        }
        answer[0] = '<';
        std::copy(request + 1, request + length - 1, answer + 1);
        answer[length - 1] = '>';
        answerLength = length;
    }

    void UseDriver(CCommDriver* driver) { this->AttachDriver(driver); }
    void SetTimes(uint32_t timeout, uint32_t waitSend)
    {
        this->m_nTimeout = timeout;
        this->m_nWaitSend = waitSend;
    }
    using Base::CreateMonitorThread;
    // Waits (bounded, in real time) until the frame check has seen bytes.
    bool WaitChecked(const Bytes& bytes)
    {
        std::unique_lock lock(m_checkedMutex);
        // The whole history is searched, so a frame checked before this call counts too.
        return m_checkedCv.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(m_checked.begin(), m_checked.end(), bytes) != m_checked.end();
        });
    }

    std::atomic<int> answers{0};

private:
    std::mutex m_checkedMutex;
    std::condition_variable m_checkedCv;
    std::vector<Bytes> m_checked;
};

class SlaveTest : public CollectorTest {};

TEST_F(SlaveTest, RequestsFromTheDriverAreAnsweredOnlyWhenCompleteOrWhenTheModuleAsksForANak)
{
    testsupport::SteppingClock stepping;
    platform::ScopedClock scope(stepping);
    struct Case {
        const char* request;
        const char* answer;
    };
    // In order: unfinished, complete, refused, NAK and empty. Only the second and fourth reach
    // MakeSlaveAnswer, hence the two answers counted at the end.
    const Case cases[] = {
        {"[ab", ""}, {"[abc]", "<abc>"}, {"xyz", ""}, {"Nope", "!"}, {"", ""},
    };
    TestSlave<CTcpipSlave> slave;
    slave.SetTimes(1000, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Bytes request = B(c.request);
        unsigned char answer[64] = {};
        // With -1 an untouched length reads as an empty answer.
        int length = -1;
        const uint64_t before = stepping.TickCount64();
        slave.OnReceivedData(nullptr, request.data(), static_cast<int>(request.size()), answer, length);
        EXPECT_EQ(Bytes(answer, answer + std::max(length, 0)), B(c.answer));
        // The answer waits the wait-before-send; no answer, no wait.
        EXPECT_EQ(stepping.TickCount64() - before, length > 0 ? 40u : 0u);
        // The empty case follows the NAK case, so its expected 0 shows that an old NAK value does
        // not stay. Its first character is the terminating zero.
        EXPECT_EQ(slave.GetNakValue(), c.request[0] == 'N' ? 21 : 0);
    }
    EXPECT_EQ(slave.answers, 2);
}

TEST_F(SlaveTest, TcpSlaveStartsOnItsDriverOnlyWhenClosedAndStopChangesNothing)
{
    TestSlave<CTcpipSlave> slave;
    EXPECT_EQ(slave.Start(), 0);  // no driver
    auto* driver = new testsupport::ScriptedCommDriver;
    slave.UseDriver(driver);
    // The first open fails and the second succeeds. The third Start finds the driver open and does
    // not open it again, so two opens are counted, the failed one included.
    driver->FailOpens(1);
    EXPECT_EQ(slave.Start(), 0);
    EXPECT_EQ(slave.Start(), 1);
    EXPECT_EQ(slave.Start(), 1);
    EXPECT_EQ(driver->OpenCount(), 2);
    EXPECT_EQ(slave.IsAvailableStart(), 1);
    EXPECT_EQ(slave.Stop(1), 1);
    EXPECT_TRUE(m_poster.Messages().empty());
    slave.End();
    EXPECT_FALSE(driver->IsOpened());
}

TEST_F(SlaveTest, SlaveStopReportsTheTimeOutOverAndTheNakCleared)
{
    TestSlave<CSerialSlave> slave;
    slave.SetCommID(3);
    // No driver is attached, yet both messages are expected, the time-out state before the NAK.
    EXPECT_EQ(slave.Stop(0), 1);
    const auto messages = m_poster.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_COMM_TIMEOUT_STATE);
    EXPECT_EQ(messages[0].wParam, 3u);
    EXPECT_EQ(messages[0].lParam, 1);
    EXPECT_EQ(messages[1].message, UM_COMM_NAK);
    EXPECT_EQ(messages[1].lParam, 0);
    EXPECT_EQ(slave.IsMonitorRefreshed(), 1);
}

// The serial answer loop over a pseudo-terminal, its timed waits on the test's
// fake clock.
class SerialSlaveTest : public SlaveTest {
protected:
    void SetUp() override
    {
        SlaveTest::SetUp();
        ASSERT_TRUE(m_pty.Ok());
        CSerialDriver::SetDevicePathTemplate(m_pty.TerminalPath());
        DCB dcb{};
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        m_slave.UseDriver(new CSerialDriver(1, dcb));
        // With no wait before sending, the answer does not depend on a further clock step.
        m_slave.SetTimes(1000, 0);
        // Opened here, so that opening (which empties the line) cannot race
        // the first request.
        ASSERT_EQ(m_slave.GetDriver()->Open(), 1);
        m_slave.CreateMonitorThread();
        m_slave.Start();
    }
    void TearDown() override
    {
        // The slave ends first, because its thread uses the driver and the fake clock that the
        // next two calls take down.
        m_slave.End();
        CSerialDriver::ResetForTesting();
        SlaveTest::TearDown();
    }
    // Lets the loop's poll waits pass until n answer bytes arrive (bounded).
    Bytes AnswerOf(size_t n)
    {
        // At most 200 steps of 3 advance the clock by 600, which stays below the receive limit of
        // 1000 set in SetUp, so waiting for an answer cannot itself time a request out.
        for (int step = 0; step < 200; ++step) {
            Bytes got = m_pty.Read(n, 20);
            if (!got.empty())
                return got;
            m_clock.Advance(3);
        }
        return {};
    }

    PseudoTerminal m_pty;
    TestSlave<CSerialSlave> m_slave;
};

TEST_F(SerialSlaveTest, ARequestSplitOverTwoReadsIsAnsweredOnce)
{
    ASSERT_TRUE(m_pty.Write(B("[ab")));
    ASSERT_TRUE(m_clock.WaitForWaiters(1));  // the loop waits for the rest
    ASSERT_TRUE(m_pty.Write(B("cd]")));
    EXPECT_EQ(AnswerOf(6), B("<abcd>"));
    // A second answer to the same request would show up in this extra read.
    EXPECT_TRUE(m_pty.Read(1, 100).empty());
    EXPECT_EQ(m_slave.answers, 1);
}

TEST_F(SerialSlaveTest, ARequestCompletedAfterTheReceiveLimitIsDropped)
{
    ASSERT_TRUE(m_pty.Write(B("[x")));
    ASSERT_TRUE(m_clock.WaitForWaiters(1));
    // One more than the limit of 1000, so "[x" is given up before its rest is written.
    m_clock.Advance(1001);
    ASSERT_TRUE(m_pty.Write(B("y]")));
    // Waiting here also keeps "y]" and "[z]" from arriving as one read, which would start with 'y'
    // and be refused. Had "y]" been joined to "[x", the module would have answered "<xy>" and the
    // count below would be 2.
    ASSERT_TRUE(m_slave.WaitChecked(B("y]")));  // the late rest is a request of its own
    ASSERT_TRUE(m_pty.Write(B("[z]")));
    EXPECT_EQ(AnswerOf(3), B("<z>"));
    EXPECT_EQ(m_slave.answers, 1);
}

TEST(SlaveProtocol, BuildsNoRequests)
{
    CSlaveProtocol protocol;
    protocol.Init(16, nullptr);
    protocol.MakeReadProtocol(1, 2, 3, nullptr, nullptr);
    protocol.MakeWriteProtocol(1, 2, nullptr, nullptr, nullptr);
    protocol.MakeMonitorProtocol(1, nullptr, nullptr, nullptr);
    // Data size is still zero after all three builders have run.
    EXPECT_EQ(protocol.GetDataSize(), 0u);
}

}  // namespace

// The pseudo-terminal helper of the driver tests, built into this program too.
#include "wireport/tests/PseudoTerminal.cpp"
