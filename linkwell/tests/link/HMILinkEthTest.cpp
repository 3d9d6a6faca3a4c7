/*
 * Drives the Ethernet link over a loopback connection, with the test playing the tool at the other
 * end and checking each frame in order. The fixture accepts the tool's connection into a
 * ScriptedLink, whose link thread runs the exchanges, asks the scripted answer in place of the
 * session machine, and records tokens and errors under a lock. Commands the link starts itself are
 * issued from a second thread, because DoCommand waits while the test's thread answers the frames.
 * Notices to the host window arrive only while the test pumps events. The later tests cover file
 * transfers both ways, including resuming, refusal and giving up.
 */
#include "linkwell/link/HMILinkEth.h"

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/link/LinkFileInfo.h"
#include "linkwell/transport/SocketCalls.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "linkwell/tests/FrameClient.h"
#include "linkwell/tests/HoldingSocketCalls.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/QtPoster.h"
#include "platform/Win32Error.h"
#include "testsupport/Eventually.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>

namespace {

using linktest::Bytes;
using linktest::CommandValue;
using linktest::DataFrame;
using linktest::Frame;
using linktest::HeaderFrame;
using linktest::Wide;
using testsupport::Between;
using testsupport::Eventually;

const QString kAddress = QStringLiteral("127.0.0.23");

// A link whose session machine answers from a script (when one is set) and
// which records the errors it reports.
class ScriptedLink : public CHMILinkEth {
public:
    using Answer = std::function<Bytes(uint16_t token, const Bytes& data)>;
    // One request handed to the scripted machine, with the data put together from all its parts.
    struct Handed {
        uint16_t token;
        Bytes data;
        bool operator==(const Handed&) const = default;
    };

    explicit ScriptedLink(platform::WindowId host) : CHMILinkEth(host) {}
    ~ScriptedLink() override
    {
        // The link thread calls into this class: it ends first.
        StopLinkThread();
        CCommEth::Close();
    }

    // Without a script the call takes the real session machine's path and nothing is recorded.
    // With one, the request is recorded before the call returns, so a test that has read the
    // resulting reply frame finds it in HandedOver without waiting.
    bool ProcessCmd(uint16_t token, const uint8_t* data, uint32_t length, std::vector<uint8_t>* reply,
                    uint32_t& replyLength) override
    {
        if (!answer)
            return CHMILinkEth::ProcessCmd(token, data, length, reply, replyLength);
        Bytes given = data ? Bytes(data, data + length) : Bytes();
        Bytes answered = answer(token, given);
        {
            std::lock_guard lock(m_lock);
            m_handed.push_back({token, std::move(given)});
        }
        // The length is reported even when the caller passes no vector for the reply.
        replyLength = static_cast<uint32_t>(answered.size());
        if (reply)
            *reply = std::move(answered);
        return true;
    }
    // Id and error are kept as a pair, the error signed, so that codes such as -700 can be
    // compared directly.
    uint32_t OnCmdError(uint16_t id, uint32_t error) override
    {
        std::lock_guard lock(m_lock);
        m_errors.push_back({id, static_cast<int>(error)});
        return 0;
    }

    std::vector<Handed> HandedOver() const
    {
        std::lock_guard lock(m_lock);
        return m_handed;
    }
    std::vector<std::pair<uint16_t, int>> Errors() const
    {
        std::lock_guard lock(m_lock);
        return m_errors;
    }

    // Fetched files land in this folder under the name the host is given.
    bool GetDownloadFileInfo(uint16_t, const QString& name, uint32_t, QString& path) override
    {
        std::lock_guard lock(m_lock);
        fetchedNames.push_back(name);
        // Builds the path only and creates nothing, so making the folder is left to the link.
        path = downloads + QLatin1Char('/') + name;
        return true;
    }
    QString downloads;
    std::vector<QString> fetchedNames;

    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_handed.clear();
        m_errors.clear();
    }

    // Called on the link thread without the lock. A test sets it before sending the frame that
    // leads to the call, and what it captures by reference must live until that exchange is over.
    Answer answer;

private:
    mutable std::mutex m_lock;
    std::vector<Handed> m_handed;
    std::vector<std::pair<uint16_t, int>> m_errors;
};

// The host's window: what the link tells it.
class HostWindow : public QObject {
public:
    // Takes the platform's messages and leaves other events to QObject. Each entry keeps the
    // message and its second parameter, in order of arrival.
    bool event(QEvent* event) override
    {
        if (event->type() != platform::MessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<platform::MessageEvent*>(event);
        received.push_back({message->Message(), message->LParam()});
        return true;
    }
    std::vector<std::pair<uint32_t, intptr_t>> received;
};

Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    // The first term alone repeats every 256 bytes, which would make all blocks of 32768 bytes
    // equal. The second term shifts them: bytes 0, 32768 and 65536 are 0, 130 and 5, so a swapped
    // or repeated block is noticed.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A link connected over loopback to a plain socket that plays the authoring
// tool, frame by frame.
class CommandLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        // The paths the scripted machine answers lie in the test's folder,
        // which is the mirror the link resolves them in.
        CProductInfo::SetPath(PATH_PRJROOT, folder.path());
        // Port 0 lets the system choose, so tests do not compete for a fixed port; GetSockName
        // then tells the tool where to connect.
        ASSERT_EQ(listener.CTcpSocket::Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress), 1);
        ASSERT_EQ(listener.Listen(), 1);
        QString address;
        unsigned port = 0;
        ASSERT_EQ(listener.GetSockName(address, port), 1);
        // The tool connects; the panel's host accepts the connection into
        // the link.
        ASSERT_EQ(peer.Socket(SOCK_STREAM), 1);
        // Connecting before the accept works on one thread, because the listening socket completes
        // the connection in its backlog.
        ASSERT_EQ(peer.Connect(kAddress, port), 1);
        ASSERT_EQ(listener.Accept(link, nullptr, nullptr), 1);
        // A failing test ends its reads instead of hanging.
        const timeval bound{10, 0};
        ASSERT_EQ(peer.SetSockOpt(SO_RCVTIMEO, &bound, sizeof bound), 1);
    }

    void Send(const Bytes& bytes) { ASSERT_TRUE(linktest::SendBytes(peer, bytes)); }

    Frame Read() { return linktest::ReadFrame(peer); }

    // The next frame is a header of this type and value.
    void ExpectHeader(int type, uint32_t value)
    {
        const Frame frame = Read();
        EXPECT_EQ(frame.type, type);
        EXPECT_EQ(frame.value, value);
    }

    // Sends a file information record as the tool announces a file.
    void AnnounceFile(uint16_t id, const QString& name, uint32_t size)
    {
        // Only announces the name and size; the content comes later, after ZDATA. Returning after
        // the ZACK means the link has taken the record, not that it has found a destination.
        linkwell::LinkFileInfo info;
        info.size = size;
        info.name = name;
        ASSERT_NO_FATAL_FAILURE(Send(HeaderFrame(zframe::ZFILE, CommandValue(id, true))));
        ASSERT_NO_FATAL_FAILURE(Send(DataFrame(zframe::ZCRCW, info.Build())));
        ExpectHeader(zframe::ZACK, 0);
    }

    platform::QtPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    linktest::FreshSingletons fresh;
    HostWindow host;
    // Built after the poster and the host window, since its constructor needs the window's id, and
    // therefore destroyed before them.
    ScriptedLink link{poster.Bind(&host)};
    CCommEth listener;
    CTcpSocket peer;
    QTemporaryDir folder;
};

TEST_F(CommandLink, AReceivedCommandGetsItsReplyInPartsOfAtMost32768Bytes)
{
    struct Case {
        size_t replySize;
        std::vector<std::pair<int, size_t>> parts;  // after ZDATA
    };
    // An empty reply has no ZDATA at all. 65536 is exactly two full parts, and the second is
    // already the final ZCRCW, with no empty part after it; 40000 is split into 32768 and 7232.
    const Case cases[] = {
        {0, {}},
        {32768, {{zframe::ZCRCW, 32768}}},
        {65536, {{zframe::ZCRCG, 32768}, {zframe::ZCRCW, 32768}}},
        {40000, {{zframe::ZCRCG, 32768}, {zframe::ZCRCW, 7232}}},
    };
    const Bytes request = Pattern(40000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replySize);
        const Bytes reply = Pattern(c.replySize);
        link.answer = [&](uint16_t, const Bytes&) { return reply; };
        // The request itself comes in two parts and reaches the machine whole.
        Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(16, true)));
        Send(DataFrame(zframe::ZCRCG, Bytes(request.begin(), request.begin() + 32768)));
        Send(DataFrame(zframe::ZCRCW, Bytes(request.begin() + 32768, request.end())));
        if (c.replySize != 0) {
            ExpectHeader(zframe::ZDATA, 0);
            Bytes got;
            for (const auto& [type, size] : c.parts) {
                const Frame part = Read();
                EXPECT_EQ(part.type, type);
                EXPECT_EQ(part.block.size(), size);
                got.insert(got.end(), part.block.begin(), part.block.end());
            }
            EXPECT_EQ(got, reply);
            // The tool confirms a reply that carried data before the link closes the exchange with
            // ZCOMPL. An empty reply has nothing to confirm.
            Send(HeaderFrame(zframe::ZACK, 0));
        }
        ExpectHeader(zframe::ZCOMPL, static_cast<uint32_t>(c.replySize));
        EXPECT_EQ(link.HandedOver(), (std::vector<ScriptedLink::Handed>{{16, request}}));
        // Empties the record, so that each case sees exactly its own request.
        link.Clear();
    }
    EXPECT_TRUE(link.Errors().empty());
}

TEST_F(CommandLink, AQueuedCommandSendsItsDataInPartsAndHandsTheReplyToTheCaller)
{
    const Bytes data = Pattern(40000);
    uint32_t result = 1;
    Bytes reply;
    std::thread caller([&] { result = link.DoCommand(16, data.data(), 40000, &reply, true); });
    // The second argument says whether data follow the header: true here for 40000 bytes, false
    // below for a command without any.
    ExpectHeader(zframe::ZCOMMAND, CommandValue(16, true));
    Frame first = Read();
    Frame last = Read();
    EXPECT_EQ(first.type, zframe::ZCRCG);
    EXPECT_EQ(last.type, zframe::ZCRCW);
    first.block.insert(first.block.end(), last.block.begin(), last.block.end());
    EXPECT_EQ(first.block, data);
    Send(HeaderFrame(zframe::ZDATA, 0));
    // The first block announces more and gets no answer; only the final ZCRCW is acknowledged. The
    // 5 in ZCOMPL is the total of both blocks.
    Send(DataFrame(zframe::ZCRCG, {1, 2, 3}));
    Send(DataFrame(zframe::ZCRCW, {4, 5}));
    ExpectHeader(zframe::ZACK, 0);
    Send(HeaderFrame(zframe::ZCOMPL, 5));
    caller.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(reply, (Bytes{1, 2, 3, 4, 5}));

    // An answer that is no step of the exchange fails the command.
    std::thread refused([&] { result = link.DoCommand(2, nullptr, 0, &reply, true); });
    ExpectHeader(zframe::ZCOMMAND, CommandValue(2, false));
    Send(HeaderFrame(zframe::ZEOF, 0));
    refused.join();
    // The caller gets the failure as its result and the error handler hears of it too. The reply
    // still held five bytes from the first command and must come back empty.
    EXPECT_EQ(static_cast<int>(result), -1000);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(link.Errors(), (std::vector<std::pair<uint16_t, int>>{{2, -1000}}));
}

TEST_F(CommandLink, ATokenAbove999WithoutAMachineIsAnsweredWithNothingAndTheLinkStays)
{
    // The session machine's own path: no machine is made for such a token.
    for (int round = 0; round < 2; ++round) {
        Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(1001, false)));
        ExpectHeader(zframe::ZCOMPL, 0);
    }
    // A file request of that kind finds no destination.
    Send(HeaderFrame(zframe::ZFILE, CommandValue(1002, true)));
    linkwell::LinkFileInfo info;
    info.size = 3;
    info.name = QStringLiteral("a.bin");
    Send(DataFrame(zframe::ZCRCW, info.Build()));
    // The record is acknowledged before the destination is sought, so the refusal with -512 comes
    // as a frame of its own after the ZACK.
    ExpectHeader(zframe::ZACK, 0);
    ExpectHeader(zframe::ZFERR, static_cast<uint32_t>(-512));
    EXPECT_EQ(link.Statemachine(), nullptr);
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(CommandLink, AConnectionResetByThePeerIsReportedAndClosesTheLink)
{
    // One exchange first: the link is watching a live connection.
    Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(1001, false)));
    ExpectHeader(zframe::ZCOMPL, 0);
    // Lingering switched on with a time of zero makes the close send a reset instead of an orderly
    // end.
    const linger abortive{1, 0};
    ASSERT_EQ(peer.SetSockOpt(SO_LINGER, &abortive, sizeof abortive), 1);
    // A tool's hard close puts a reset on the wire and nothing before it;
    // the socket class would first shut the connection down, and the link
    // could see that as an orderly close before the reset arrives.
    struct ResetOnly : linkwell::SocketCalls {
        int fd = -1;
        // Leaves out the shutdown for the tool's socket only; any other socket, the link's
        // included, is still shut down as usual.
        int Shutdown(int socket, int how) override { return socket == fd ? 0 : SocketCalls::Shutdown(socket, how); }
    } resetOnly;
    resetOnly.fd = static_cast<int>(static_cast<unsigned>(peer));
    {
        // The replacement calls are in force for this one close and are gone again before the test
        // waits.
        const linkwell::ScopedSocketCalls calls(resetOnly);
        peer.SocketClose();
    }
    ASSERT_TRUE(Eventually(
        [&] {
            return !host.received.empty();
        },
        Between::kPumpEvents));
    EXPECT_EQ(host.received, (std::vector<std::pair<uint32_t, intptr_t>>{
                                 {CHMILinkEth::kLinkClosed, reinterpret_cast<intptr_t>(&link)}}));
    // Id 0 stands here because no command was running, and -700 is the code for a reset. The list
    // is read without another wait, so the error has to be reported before the host is told.
    EXPECT_EQ(link.Errors(), (std::vector<std::pair<uint16_t, int>>{{0, -700}}));
}

// A link whose socket's event thread is held at its first look at the
// connection until the test lets it go.
class CommandLinkFirstLook : public CommandLink {
protected:
    void SetUp() override
    {
        scopedCalls.emplace(calls);
        // Asked for before the base SetUp, because the accept in there gives the link its
        // connection; afterwards the first look could already be over.
        calls.HoldNext(HoldingSocketCalls::Point::look);
        CommandLink::SetUp();
    }
    void TearDown() override
    {
        // Released first: should a test stop early, the event thread would still be held, and the
        // close below could not end it.
        calls.Release();
        // The socket's event thread uses the calls: it ends before they go.
        link.CCommEth::Close();
        scopedCalls.reset();
    }

    HoldingSocketCalls calls;
    std::optional<linkwell::ScopedSocketCalls> scopedCalls;
};

TEST_F(CommandLinkFirstLook, AToolThatResetsBeforeTheLinkFirstLooksStillEndsIt)
{
    ASSERT_TRUE(calls.WaitHeld());
    calls.resetOnly = static_cast<int>(static_cast<unsigned>(peer));
    peer.SocketClose();
    // No events are asked for, so poll returns only for an error or hang-up, which it reports
    // regardless. The held thread is let go only after the reset has reached the link's socket.
    pollfd entry{static_cast<int>(static_cast<unsigned>(link)), 0, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    calls.Release();
    ASSERT_TRUE(Eventually([&] { return !host.received.empty(); }, Between::kPumpEvents));
    EXPECT_EQ(host.received, (std::vector<std::pair<uint32_t, intptr_t>>{
                                 {CHMILinkEth::kLinkClosed, reinterpret_cast<intptr_t>(&link)}}));
    EXPECT_EQ(link.Errors(), (std::vector<std::pair<uint16_t, int>>{{0, -700}}));
}

TEST(CommandLinkCloseCodes, FollowTheConnectionsOwnError)
{
    // An abort has its own code, while a reset and a timeout share -700. No error and a socket
    // that is not connected both give 0.
    const std::pair<int, int> cases[] = {{WSAECONNABORTED, -701}, {WSAECONNRESET, -700}, {WSAETIMEDOUT, -700},
                                         {WSAESHUTDOWN, -100},    {0, 0},                {WSAENOTCONN, 0}};
    for (const auto& [error, code] : cases)
        EXPECT_EQ(CHMILinkEth::CloseCode(error), code) << error;
}

TEST_F(CommandLink, AnEmptyFileIsOneEmptyFinalBlockAndAnEndAtZero)
{
    const QString path = folder.filePath(QStringLiteral("empty.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Bytes request = Wide(path, true);
    uint32_t result = 1;
    std::thread caller([&] { result = link.DoCommand(5, request.data(), static_cast<uint32_t>(request.size()), nullptr, true); });
    ExpectHeader(zframe::ZFILE, CommandValue(5, true));
    const Frame record = Read();
    EXPECT_EQ(record.type, zframe::ZCRCW);
    const auto info = linkwell::LinkFileInfo::Parse(record.block);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, QStringLiteral("empty.bin"));
    EXPECT_EQ(info->size, 0u);
    Send(HeaderFrame(zframe::ZACK, 0));
    // An empty file still gets its ZDATA and one empty final block, each step confirmed before the
    // next, whereas an empty command reply skips ZDATA altogether.
    ExpectHeader(zframe::ZDATA, 0);
    const Frame block = Read();
    EXPECT_EQ(block.type, zframe::ZCRCW);
    EXPECT_TRUE(block.block.empty());
    Send(HeaderFrame(zframe::ZACK, 0));
    ExpectHeader(zframe::ZEOF, 0);
    Send(HeaderFrame(zframe::ZACK, 0));
    caller.join();
    EXPECT_EQ(result, 0u);
}

TEST_F(CommandLink, ASentFileResumesWhereTheReceiverAsksAndRetriesTheLastBlock)
{
    // 98304 is three times 32768, so the file ends exactly on a block boundary and the third full
    // block must itself be the final one.
    const Bytes content = Pattern(98304);
    const QString path = folder.filePath(QStringLiteral("three.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
    file.close();
    const Bytes request = Wide(path, true);
    uint32_t result = 1;
    std::thread caller([&] { result = link.DoCommand(5, request.data(), static_cast<uint32_t>(request.size()), nullptr, true); });
    ExpectHeader(zframe::ZFILE, CommandValue(5, true));
    Read();
    Send(HeaderFrame(zframe::ZACK, 0));
    ExpectHeader(zframe::ZDATA, 0);
    // Expects the next frame to hold the content from the given offset, up to 32768 bytes and no
    // further than the end of the file.
    auto block = [&](int type, size_t from) {
        const Frame got = Read();
        EXPECT_EQ(got.type, type);
        EXPECT_EQ(got.block, Bytes(content.begin() + static_cast<std::ptrdiff_t>(from),
                                   content.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(from + 32768, content.size()))));
    };
    // Blocks before the last end with ZCRCQ, after which the sender waits for an answer. That
    // gives the receiver a chance to name another offset after each block.
    block(zframe::ZCRCQ, 0);
    Send(HeaderFrame(zframe::ZACK, 0));
    block(zframe::ZCRCQ, 32768);
    // The receiver skips ahead: the sender goes on from there.
    Send(HeaderFrame(zframe::ZNAK, 65536));
    // Reading from 65536 takes the sender to 98304, the end of the file, so this block is sent as
    // the final ZCRCW.
    block(zframe::ZCRCW, 65536);
    // The last block lost: it is sent again, not taken as delivered.
    Send(HeaderFrame(zframe::ZNAK, 65536));
    block(zframe::ZCRCW, 65536);
    Send(HeaderFrame(zframe::ZACK, 0));
    // The end carries the file's size, not the number of bytes sent, which is larger here because
    // one block went out twice.
    ExpectHeader(zframe::ZEOF, 98304);
    Send(HeaderFrame(zframe::ZACK, 0));
    caller.join();
    EXPECT_EQ(result, 0u);
}

TEST_F(CommandLink, AReceivedFileAppearsOnlyWhenWhole)
{
    const Bytes content = Pattern(40000);
    struct Case {
        const char* what;
        bool senderGivesUp;
    };
    for (const Case c : {Case{"whole", false}, Case{"sender gives up after one block", true}}) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, in0 or in1, so the whole file of the first cannot be
        // mistaken for a leftover of the second.
        const QString destination = folder.filePath(QStringLiteral("in%1/x.bin").arg(c.senderGivesUp));
        // Token 505 is 500 plus the file's id 5 and asks for the destination. The later token 5
        // reports the arrival and needs no answer.
        link.answer = [&](uint16_t token, const Bytes&) { return token == 505 ? Wide(destination, true) : Bytes(); };
        AnnounceFile(5, QStringLiteral("x.bin"), 40000);
        Send(HeaderFrame(zframe::ZDATA, 0));
        Send(DataFrame(zframe::ZCRCG, Bytes(content.begin(), content.begin() + 32768)));
        if (c.senderGivesUp) {
            Send(HeaderFrame(zframe::ZFERR, static_cast<uint32_t>(-510)));
            // The link sends no frame in answer to ZFERR, so the test watches the last error to
            // learn that the transfer has ended.
            ASSERT_TRUE(Eventually([&] { return static_cast<int>(link.GetLastCommError()) == -510; }));
            EXPECT_FALSE(QFile::exists(destination));
            // Looks for files of any name, so a partial file kept under another name would be
            // found as well.
            EXPECT_EQ(QDir(folder.filePath(QStringLiteral("in1"))).entryList(QDir::Files), QStringList());
            EXPECT_EQ(link.HandedOver().size(), 1u);  // the destination asked, no arrival
        } else {
            Send(DataFrame(zframe::ZCRCW, Bytes(content.begin() + 32768, content.end())));
            ExpectHeader(zframe::ZACK, 0);
            Send(HeaderFrame(zframe::ZEOF, 40000));
            ExpectHeader(zframe::ZACK, 0);
            // The arrival is handed over after the last ZACK has gone out, so reading that frame
            // is not enough and the test has to wait.
            ASSERT_TRUE(Eventually([&] { return link.HandedOver().size() == 2; }));
            EXPECT_EQ(link.HandedOver()[1], (ScriptedLink::Handed{5, Wide(destination, false)}));
            QFile got(destination);
            ASSERT_TRUE(got.open(QIODevice::ReadOnly));
            const QByteArray bytes = got.readAll();
            EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), content);
        }
        link.Clear();
    }
}

TEST_F(CommandLink, AFetchedFileKeepsOnlyTheBaseNameOfThePeersName)
{
    // The folder does not exist yet. The file found in it at the end shows that the link made the
    // folder.
    link.downloads = folder.filePath(QStringLiteral("downloads"));
    const Bytes request{'r', 0, 0, 0};
    uint32_t result = 1;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        result = link.DoCommand(39, request.data(), 4, nullptr, true);
        returned = true;
    });
    // For a fetch the link sends ZFILE with the request itself as data, and the tool answers with
    // the file's record. In a send the record comes from the link.
    ExpectHeader(zframe::ZFILE, CommandValue(39, true));
    EXPECT_EQ(Read().block, request);
    Send(HeaderFrame(zframe::ZACK, 0));
    linkwell::LinkFileInfo info;
    info.size = 5;
    // Backslashes are ordinary characters in a Linux file name, so the base name has to be cut out
    // explicitly; only evil.bin may reach the host.
    info.name = QStringLiteral("..\\..\\evil.bin");
    Send(DataFrame(zframe::ZCRCW, info.Build()));
    ExpectHeader(zframe::ZACK, 0);
    Send(HeaderFrame(zframe::ZDATA, 0));
    Send(DataFrame(zframe::ZCRCW, {1, 2, 3, 4, 5}));
    ExpectHeader(zframe::ZACK, 0);
    Send(HeaderFrame(zframe::ZEOF, 5));
    ExpectHeader(zframe::ZACK, 0);
    // The arrival goes to the session machine, which the notification
    // window makes on this thread.
    EXPECT_TRUE(Eventually([&] { return returned.load(); }, Between::kPumpEvents));
    // Joined only after events were pumped: the caller waits for work that this thread has to do,
    // and joining at once would block both.
    caller.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(link.fetchedNames, std::vector<QString>{QStringLiteral("evil.bin")});
    QFile got(folder.filePath(QStringLiteral("downloads/evil.bin")));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("\x01\x02\x03\x04\x05"));
}

TEST_F(CommandLink, ARequestedFileIsSentAndTheMachineHearsOfTheEnd)
{
    const Bytes content = Pattern(40000);
    const QString path = folder.filePath(QStringLiteral("backup.zip"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(content.data()), static_cast<qint64>(content.size()));
    file.close();
    // Token 509 is 500 plus the id 9 and asks which file to send. Token 9 follows when the file is
    // through, and its answer may be empty.
    link.answer = [&](uint16_t token, const Bytes&) { return token == 509 ? Wide(path, true) : Bytes(); };
    Send(HeaderFrame(zframe::ZFILE, CommandValue(9, true)));
    Send(DataFrame(zframe::ZCRCW, {7}));
    ExpectHeader(zframe::ZACK, 0);
    const Frame record = Read();
    EXPECT_EQ(record.type, zframe::ZCRCW);
    const auto info = linkwell::LinkFileInfo::Parse(record.block);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, QStringLiteral("backup.zip"));
    EXPECT_EQ(info->size, 40000u);
    Send(HeaderFrame(zframe::ZACK, 0));
    ExpectHeader(zframe::ZDATA, 0);
    Bytes got;
    // 40000 bytes make a block of 32768 that is not the last and a final one of 7232, each
    // acknowledged before the next frame is read.
    for (int type : {zframe::ZCRCQ, zframe::ZCRCW}) {
        const Frame block = Read();
        EXPECT_EQ(block.type, type);
        got.insert(got.end(), block.block.begin(), block.block.end());
        Send(HeaderFrame(zframe::ZACK, 0));
    }
    EXPECT_EQ(got, content);
    ExpectHeader(zframe::ZEOF, 40000);
    Send(HeaderFrame(zframe::ZACK, 0));
    ASSERT_TRUE(Eventually([&] { return link.HandedOver().size() == 2; }));
    // Both calls carry the tool's original request byte 7, so the machine can tell at the end
    // which request was served.
    EXPECT_EQ(link.HandedOver(), (std::vector<ScriptedLink::Handed>{{509, {7}}, {9, {7}}}));
}

TEST_F(CommandLink, AReceivedFileWhoseDestinationCannotBeMadeIsRefused)
{
    // A folder in the way is a plain file.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path needs a folder where a plain file already stands, so the folder cannot be created,
    // whatever rights the test runs with.
    const QString destination = folder.filePath(QStringLiteral("blocker/x.bin"));
    link.answer = [&](uint16_t, const Bytes&) { return Wide(destination, true); };
    AnnounceFile(5, QStringLiteral("x.bin"), 10);
    ExpectHeader(zframe::ZFERR, static_cast<uint32_t>(-512));
    ASSERT_TRUE(Eventually([&] { return !link.IsLinkBusy(); }));
    // The refusal goes to the tool as ZFERR and is not counted as an error of the link: the last
    // error stays 0 and the handler hears nothing. The wait before this makes sure the exchange is
    // over.
    EXPECT_EQ(link.GetLastCommError(), 0u);
    EXPECT_TRUE(link.Errors().empty());
}

}  // namespace
