/*
 * Checks the responder to discovery probes, first over real datagrams on loopback and then through
 * the static function that builds a reply. Prober sends a probe to the port the responder reports
 * after its start and waits a bounded time for the answer. Sixteen bytes decide whether there is
 * an answer at all, and their content decides which: the announcement, the communication state or
 * an empty datagram. The replies draw on shared singletons, so the fixture resets them before and
 * after each test.
 */
#include "linkwell/link/HMIEcho.h"

#include "include/DiscoveryTags.h"
#include "kernit/project/ProjectProperty.h"
#include "linkwell/services/CommManager.h"
#include "platform/ByteReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The prober's address; the responder listens on every address and is
// reached at this one.
constexpr const char* kProber = "127.0.0.22";
constexpr const char* kPanel = "127.0.0.21";

Bytes Tag(const discovery::Tag& tag) { return Bytes(tag.begin(), tag.end()); }

// Takes the first part by value and extends that copy, so the caller's bytes stay as they were.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A datagram socket that plays the discovering program.
class Prober {
public:
    Prober()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0, so the system picks a free one on binding. An answer reaches this
        // socket only if it goes to the port the probe came from.
        sockaddr_in self{};
        self.sin_family = AF_INET;
        inet_pton(AF_INET, kProber, &self.sin_addr);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    }
    ~Prober() { ::close(m_fd); }

    void Send(const Bytes& datagram, unsigned port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, kPanel, &to.sin_addr);
        ASSERT_EQ(::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }

    // The next datagram; nullopt-like false when none came within the bound.
    bool Next(Bytes& datagram)
    {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 10000) != 1)
            return false;
        datagram.assign(2048, 0);
        // An empty datagram gives 0 here, which counts as received: Next returns true with no
        // bytes. Only a timeout or an error gives false, so silence and an empty answer stay
        // distinct.
        const ssize_t got = ::recv(m_fd, datagram.data(), datagram.size(), 0);
        if (got < 0)
            return false;
        datagram.resize(static_cast<size_t>(got));
        return true;
    }

private:
    int m_fd = -1;
};

class EchoResponder : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCommManager::ResetForTesting();
        CProjectProperty::ResetForTesting();
        echo.SetReplyHost(QString::fromLatin1(kProber));
        // Started with port 0, so the port actually in use has to be asked for afterwards.
        ASSERT_EQ(echo.Start(0, 0, announcement.data(), static_cast<unsigned>(announcement.size())), 1);
        QString address;
        ASSERT_EQ(echo.GetSockName(address, port), 1);
    }
    void TearDown() override
    {
        // The responder is stopped before the state its replies are built from is reset.
        echo.Stop();
        CCommManager::ResetForTesting();
        CProjectProperty::ResetForTesting();
    }

    Bytes announcement{0x38, 0x08, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 'P', 0, 0, 0};
    CHMIEcho echo;
    unsigned port = 0;
    Prober prober;
};

TEST_F(EchoResponder, AnswersProbesOfSixteenBytesOnlyAtTheSendersPort)
{
    // Datagrams of the wrong length get nothing: the first answer that
    // arrives belongs to the probe sent after them.
    ASSERT_NO_FATAL_FAILURE(prober.Send(Bytes(15, 0xBD), port));
    // Seventeen bytes that begin with a good probe: the length must match exactly, a matching
    // start is not enough.
    ASSERT_NO_FATAL_FAILURE(prober.Send(Concat(Tag(discovery::kBasicProbe), {0}), port));
    ASSERT_NO_FATAL_FAILURE(prober.Send(Tag(discovery::kBasicProbe), port));
    Bytes got;
    ASSERT_TRUE(prober.Next(got));
    EXPECT_EQ(got, Concat(Tag(discovery::kBasicReply), announcement));

    // Sixteen bytes that are no probe: an empty datagram.
    ASSERT_NO_FATAL_FAILURE(prober.Send(Bytes(16, 0x55), port));
    ASSERT_TRUE(prober.Next(got));
    EXPECT_TRUE(got.empty());

    // A second start while running changes nothing.
    const Bytes other{1, 2, 3};
    // The call reports 1 like a first start, yet the next answer still carries the first
    // announcement and not {1, 2, 3}.
    EXPECT_EQ(echo.Start(0, 0, other.data(), 3), 1);
    ASSERT_NO_FATAL_FAILURE(prober.Send(Tag(discovery::kBasicProbe), port));
    ASSERT_TRUE(prober.Next(got));
    EXPECT_EQ(got, Concat(Tag(discovery::kBasicReply), announcement));
}

TEST_F(EchoResponder, WithoutAProjectTheCommunicationReplyDescribesNoConnection)
{
    // The value 16 comes back as the second word after the tag. With no connections the reply is
    // 16 bytes of tag, 14 of fixed fields and a closing word of 2, hence 32.
    CCommManager::GetInstance()->SetEngineState(16);
    ASSERT_NO_FATAL_FAILURE(prober.Send(Tag(discovery::kCommProbe), port));
    Bytes got;
    ASSERT_TRUE(prober.Next(got));
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 16), Tag(discovery::kCommReply));
    platform::ByteReader in(got.data() + 16, got.size() - 16);
    in.ReadU32();  // model code, the environment's
    EXPECT_EQ(in.ReadU32(), 16u);
    EXPECT_EQ(in.ReadU16(), 2100u);
    EXPECT_EQ(in.ReadU16(), 22u);
    EXPECT_EQ(in.ReadU16(), 0u);  // connections
    EXPECT_EQ(in.ReadU16(), 0u);  // the closing word
}

TEST(EchoReply, IsBuiltForItsOwnSizeNotTheProbes)
{
    CHMIEcho::PanelState state;
    state.modelCode = 0x0806;
    state.engineState = 8;
    state.connectionTypes = {7, 0x1234, 0xFFFFFFFF};
    const Bytes announcement{9, 9};
    struct Case {
        const char* what;
        Bytes probe;
        bool answer;
        Bytes reply;
    };
    Bytes comm = Tag(discovery::kCommReply);
    // Numbers are little-endian: 0x0806 is 06 08 00 00 and 2100 is 34 08. The count 3 precedes
    // three words of four bytes, which bring the reply to 44 bytes.
    for (uint8_t b : {0x06, 0x08, 0, 0, 8, 0, 0, 0, 0x34, 0x08, 22, 0, 3, 0, 7, 0, 0, 0, 0x34, 0x12, 0, 0, 0xFF, 0xFF,
                      0xFF, 0xFF, 0, 0})
        comm.push_back(b);
    const Case cases[] = {
        {"basic probe", Tag(discovery::kBasicProbe), true, Concat(Tag(discovery::kBasicReply), announcement)},
        {"communication probe, 32 + 4n bytes", Tag(discovery::kCommProbe), true, comm},
        {"unknown 16 bytes", Bytes(16, 0), true, {}},
        {"15 bytes", Bytes(15, 0), false, {}},
        {"17 bytes", Concat(Tag(discovery::kBasicProbe), {0}), false, {}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) {
        // Begins with the opposite of the expected value, so a flag left unwritten fails the case.
        bool answer = !c.answer;
        EXPECT_EQ(CHMIEcho::BuildReply(c.probe, announcement, state, &answer), c.reply) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
    }
    EXPECT_EQ(comm.size(), 32u + 4u * 3u);
}

}  // namespace
