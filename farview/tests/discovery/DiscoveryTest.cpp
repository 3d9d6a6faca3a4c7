// Panel discovery: the answers the scan reads, the simulator's answers, and
// the scan dialog against the simulator on loopback addresses of its own
// (127.0.0.210 and up) at ports the system picks.

#include "farview/discovery/DiscoveryAnswer.h"
#include "farview/discovery/HMIHello.h"
#include "testsupport/DebugLines.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/discovery/ScanNimDlg.h"
#include "include/DiscoveryTags.h"
#include "platform/ByteWriter.h"
#include "farview/tests/FrameFixture.h"
#include "tools/panelsim/PanelSimulator.h"
#include "testsupport/Eventually.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// Lays out a datagram as the scan reads it: the 16 tag bytes, the two values at offsets 16 and 20,
// a zero word at 24, then the tail from offset 28, where a name would start. Without a tail the
// result is exactly 28 bytes, the shortest answer the parser takes.
QByteArray Answer(const discovery::Tag& tag, uint32_t at16, uint32_t at20, const QByteArray& tail = {})
{
    platform::ByteWriter w;
    w.WriteBytes(tag.data(), tag.size());
    w.WriteU32(at16);
    w.WriteU32(at20);
    w.WriteU32(0);
    w.WriteBytes(tail.constData(), static_cast<size_t>(tail.size()));
    return w.Data();
}

QByteArray Utf16z(const QString& text)
{
    platform::ByteWriter w;
    w.WriteUtf16(text);
    w.WriteU16(0);
    return w.Data();
}

// Hands the parser the exact byte count, so a cut-short array is seen as cut short. The caller's
// result object goes through untouched, which lets a test look at what a refused answer left in
// it.
bool Parse(const QByteArray& bytes, DiscoveryAnswer& out)
{
    return DiscoveryAnswer::Parse(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                  static_cast<size_t>(bytes.size()), out);
}

// The limit itself belongs to the smaller divisor: 1001 is above a thousand and gives 1 and 001,
// while 1000 is divided by 100 and gives "10.000". The fraction is shown with three digits either
// way, so 99 reads "0.990".
TEST(DiscoveryAnswerTest, VersionTextDividesBy1000AboveAThousandElseBy100)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {2100, "2.100"}, {1000, "10.000"}, {1001, "1.001"}, {0, "0.000"}, {99, "0.990"}};
    for (const auto& [version, text] : cases)
        EXPECT_EQ(DiscoveryVersionText(version), QLatin1String(text)) << version;
    // The two blanks after the bracket stay even when there is no name. The row comparisons in the
    // scan tests below count on them.
    EXPECT_EQ(DiscoveryStateText(2100, QString()), QStringLiteral("<Ver 2.100>  "));
    EXPECT_EQ(DiscoveryStateText(2100, QStringLiteral("Line 3")), QStringLiteral("<Ver 2.100>  Line 3"));
}

// Runs one table of datagrams through the parser. The accepted rows check kind, value and name;
// the refused rows check that nothing was written to the result.
TEST(DiscoveryAnswerTest, ReadsGoodAnswersAndDropsHostileOnes)
{
    // The base of three rows: taken whole it is accepted, cut to 27 bytes or with the last tag
    // byte changed it is refused.
    const QByteArray exact = Answer(discovery::kBasicReply, 9029, 2100);
    // Of these 2000 bytes the parser keeps 518, which are 259 UTF-16 units. Each unit is made of
    // two 'A' bytes, hence the 259 characters 0x4141 that the table expects.
    const QByteArray longName = Answer(discovery::kBasicReply, 1, 2100, QByteArray(2000, 'A'));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool ok;
        DiscoveryAnswer::Kind kind;
        uint32_t value16;
        QString name;
    } cases[] = {
        {"exactly 28 bytes", exact, true, DiscoveryAnswer::Basic, 9029, QString()},
        {"with a name", Answer(discovery::kBasicReply, 9029, 2100, Utf16z(QStringLiteral("Line 3"))), true,
         DiscoveryAnswer::Basic, 9029, QStringLiteral("Line 3")},
        // Only 518 bytes of a name are taken; the zero padding ends it.
        {"oversized name", longName, true, DiscoveryAnswer::Basic, 1, QString(259, QChar(0x4141))},
        {"withdrawal", Answer(discovery::kCommReply, 0, 5), true, DiscoveryAnswer::Comm, 0, QString()},
        {"comm reply", Answer(discovery::kCommReply, 263, 5, QByteArray(6, '\0')), true, DiscoveryAnswer::Comm, 263,
         QString()},
        {"empty", QByteArray(), false, {}, 0, {}},
        {"tag only", QByteArray(reinterpret_cast<const char*>(discovery::kBasicReply.data()), 16), false, {}, 0, {}},
        {"27 bytes", exact.left(27), false, {}, 0, {}},
        {"a probe, not an answer", Answer(discovery::kBasicProbe, 9029, 2100), false, {}, 0, {}},
        {"one byte of the tag wrong", QByteArray(exact).replace(15, 1, "\x2A"), false, {}, 0, {}},
        {"oversized, unknown tag", QByteArray(65000, '\xFF'), false, {}, 0, {}},
        // Three name bytes: the half character runs into the padding.
        {"unterminated odd name", Answer(discovery::kBasicReply, 1, 2100, QByteArray("ABC", 3)), false, {}, 0, {}},
    };
    for (const Case& c : cases) {
        DiscoveryAnswer answer;
        // A marker that no row of the table carries as its value. If the parser stored fields
        // before it had finished checking, the marker would be gone after a refused answer.
        answer.value16 = 77;
        ASSERT_EQ(Parse(c.bytes, answer), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(answer.value16, 77u) << c.what << ": a dropped answer leaves the result alone";
            // The kind, value and name of a refused row are only fillers in the table and must not
            // be compared.
            continue;
        }
        EXPECT_EQ(answer.kind, c.kind) << c.what;
        EXPECT_EQ(answer.value16, c.value16) << c.what;
        EXPECT_EQ(answer.name, c.name) << c.what;
    }
}

// Checks the two results of the simulator's reply function separately: the bytes, and whether a
// datagram goes out at all. They differ for 16 unknown bytes, where an empty datagram is sent,
// while 15 or 17 bytes, or a panel set to be silent, send nothing.
TEST(DiscoveryResponderTest, AnswersProbesAsAPanelDoes)
{
    panelsim::Announcement a;
    a.port = 9029;
    a.version = 2100;
    a.modelCode = 263;
    // The probes in this table are the bare 16-byte tag, with no values behind it.
    const auto tag = [](const discovery::Tag& t) { return QByteArray(reinterpret_cast<const char*>(t.data()), 16); };
    // The comm reply is 32 bytes: the first 24 come from the common layout with the model code 263
    // at offset 16, and eight more follow. These begin with 0x34 0x08, the version 2100 (0x0834)
    // with its low byte first.
    struct Case {
        const char* what;
        QByteArray probe;
        bool answers;
        bool send;
        QByteArray reply;
    } cases[] = {
        {"basic probe", tag(discovery::kBasicProbe), true, true, Answer(discovery::kBasicReply, 9029, 2100)},
        {"comm probe", tag(discovery::kCommProbe), true, true,
         Answer(discovery::kCommReply, 263, 0).left(24) + QByteArray("\x34\x08\x16\x00\x00\x00\x00\x00", 8)},
        {"other 16 bytes", QByteArray(16, 'x'), true, true, QByteArray()},
        {"15 bytes", tag(discovery::kBasicProbe).left(15), true, false, QByteArray()},
        {"17 bytes", tag(discovery::kBasicProbe) + 'x', true, false, QByteArray()},
        {"silent panel", tag(discovery::kBasicProbe), false, false, QByteArray()},
    };
    for (const Case& c : cases) {
        a.answers = c.answers;
        // Starts as the opposite of the expected flag, so the check below passes only if the
        // function really sets it.
        bool send = !c.send;
        EXPECT_EQ(panelsim::DiscoveryResponder::Reply(c.probe, a, &send), c.reply) << c.what;
        EXPECT_EQ(send, c.send) << c.what;
    }
}

// A plain datagram socket of the test's own.
class Udp {
public:
    // Opens and binds in one go. Port 0 lets the system pick a free port, which Port() then
    // reports. A fatal gtest assertion cannot stand in a constructor, so a failure is kept in
    // m_bound and the test has to ask Bound() before it uses the socket.
    explicit Udp(const char* address, uint16_t port = 0) : m_fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local = Address(address, port);
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        timeval bound{10, 0};  // a generous bound on every wait for a datagram
        // With this limit a missing datagram makes recvfrom fail after 10 seconds, so Receive
        // gives false and the test fails instead of hanging.
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    ~Udp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Bound() const { return m_bound; }
    // Asks the system for the port really in use, since the constructor may have been given 0. The
    // answer comes in network order and is turned into host order, the form in which the
    // constructor and the scan's port list take it.
    uint16_t Port() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }
    // Waits for one datagram and gives its sender.
    bool Receive(sockaddr_in& from)
    {
        // Only the sender matters here. A datagram longer than the buffer is cut, and the call
        // still succeeds.
        char buffer[64];
        socklen_t length = sizeof from;
        return recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) >= 0;
    }
    // An empty array is sent as a datagram of length zero, for which sendto returns 0 and the
    // check holds. The fatal check leaves only this function when it fails; the calling test goes
    // on.
    void SendTo(const QByteArray& bytes, const sockaddr_in& to)
    {
        ASSERT_EQ(sendto(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  bytes.size());
    }
    // Takes the port in host order and the address as dotted text, and stores both in network
    // order as the socket calls need them.
    static sockaddr_in Address(const char* address, uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }

private:
    int m_fd;
    bool m_bound = false;
};

// The frame's environment (settings of the test's own, message boxes
// answered by the test) with the English texts, and the scan's network
// pointed at loopback addresses.
class ScanTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        // The base class comes first, because it sets up the settings and the message box handling
        // that the rest of the test runs in.
        FrameEnvironment::SetUp();
        // The selection test compares a message box with its English text, so a failed load must
        // stop the test here.
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    }
    void TearDown() override
    {
        // The network override is shared by all dialogs. Left in place it would send the next
        // test's probes to this test's addresses, so it is cleared before the base class cleans
        // up.
        CScanNimDlg::SetNetworkForTesting({});
        FrameEnvironment::TearDown();
    }

    // Probes go from `local` to the one host `panel` at its two ports.
    static void ProbeOneHost(const char* local, const char* panel, std::array<uint16_t, 2> ports)
    {
        // The function is kept and called later, when this one has already returned, so its
        // captures are copies. The two addresses are copied as pointers only: pass string
        // literals, or text that outlives the dialogs. The true in the route limits the answers to
        // the probed host.
        CScanNimDlg::SetNetworkForTesting([=] {
            DiscoveryNetwork n;
            n.routes.push_back({QLatin1String(local), QLatin1String(panel), true});
            n.ports = ports;
            return n;
        });
    }
    // Shows the dialog and sends the first probes; the test makes the ticks.
    static void Start(CScanNimDlg& dialog)
    {
        // Shows the dialog and runs its initialisation by hand, then stops the timer. From here on
        // a new round of probes starts only when a test calls OnTimer, which makes the number of
        // answers to expect exact.
        dialog.show();
        dialog.OnInitDialog();
        dialog.Timer().stop();
    }
    // Turns the event loop until the dialog has seen that many answers.
    static bool WaitForAnswers(const CScanNimDlg& dialog, int count)
    {
        // The dialog's counter runs on through its whole life, so a test waits for 4, then 8, then
        // 12 answers, not for 4 each time. The events must be pumped while waiting, because the
        // answers come in through the event loop.
        return testsupport::Eventually([&] { return dialog.AnswersSeen() >= count; },
                                       testsupport::Between::kPumpEvents);
    }
    // A row that does not exist gives an empty list, so a comparison fails with a readable message
    // instead of going through a null item.
    static QStringList Row(const CScanNimDlg& dialog, int row)
    {
        const QTreeWidgetItem* item = dialog.List()->topLevelItem(row);
        return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList();
    }

};

// The address is in host order: 0x7F0000D3 is 127.0.0.211. The port and version set here are the
// "9029" and "<Ver 2.100>  " that the row checks look for.
panelsim::PanelConfig Panel(uint32_t address)
{
    panelsim::PanelConfig config;
    config.address = address;
    config.port = 9029;
    config.linkVersion = 2100;
    return config;
}

// Follows one panel through listing, silence and return. The ticks are made by hand, so the test
// decides how many rounds go by.
TEST_F(ScanTest, APanelIsListedOnceWhileItAnswersAndLeavesAtTheSecondSilentTick)
{
    panelsim::PanelSimulator panel(Panel(0x7F0000D3));  // 127.0.0.211
    ASSERT_TRUE(panel.StartDiscovery({0, 0}));
    // The panel was told to use any two free ports, so its real ports are known only after
    // discovery has started. They must be passed to the scan before the dialog is built.
    const std::vector<uint16_t> ports = panel.DiscoveryPorts();
    ASSERT_EQ(ports.size(), 2u);
    ProbeOneHost("127.0.0.210", "127.0.0.211", {ports[0], ports[1]});

    CScanNimDlg dialog;
    // One route and two ports make two sockets, one for each port and in the order of the ports.
    ASSERT_EQ(dialog.Sockets().size(), 2u);
    EXPECT_EQ(dialog.Sockets()[0]->DestinationPort(), ports[0]);
    EXPECT_EQ(dialog.Sockets()[1]->DestinationPort(), ports[1]);
    Start(dialog);
    // Both probes on both ports are answered; the same panel port makes one row.
    ASSERT_TRUE(WaitForAnswers(dialog, 4));
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(dialog, 0), (QStringList{"127.0.0.211", "9029", "<Ver 2.100>  "}));

    // All four answers of the first round have been taken in by now, so none still under way can
    // refresh the row. The ticks can follow each other without a wait, because the row is removed
    // within OnTimer itself.
    panel.Configure([](panelsim::PanelConfig& c) { c.answersDiscovery = false; });
    dialog.OnTimer();
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 1) << "one silent tick keeps the row";
    dialog.OnTimer();
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);

    // Answering again brings it back, now with its name.
    panel.Configure([](panelsim::PanelConfig& c) {
        c.answersDiscovery = true;
        c.name = QStringLiteral("Line 3");
    });
    // This tick sends the next round, which brings the total to eight. The silent rounds added
    // nothing to the count.
    dialog.OnTimer();
    ASSERT_TRUE(WaitForAnswers(dialog, 8));
    EXPECT_EQ(Row(dialog, 0), (QStringList{"127.0.0.211", "9029", "<Ver 2.100>  Line 3"}));
}

TEST_F(ScanTest, APanelAnswersABroadcastProbeFromItsOwnAddress)
{
    // Loopback's broadcast address reaches every socket of the port that is
    // bound to no address; the answer names the panel's own address.
    panelsim::PanelSimulator panel(Panel(0x7F0000D9));  // 127.0.0.217
    ASSERT_TRUE(panel.StartDiscovery({0, 0}));
    const std::vector<uint16_t> ports = panel.DiscoveryPorts();
    // The false in this route is what lets the answer through: with a single host set, an answer
    // from an address other than the destination would be dropped.
    CScanNimDlg::SetNetworkForTesting([=] {
        DiscoveryNetwork n;
        n.routes.push_back({QStringLiteral("127.0.0.216"), QStringLiteral("127.255.255.255"), false});
        n.ports = {ports[0], ports[1]};
        return n;
    });
    CScanNimDlg dialog;
    Start(dialog);
    ASSERT_TRUE(WaitForAnswers(dialog, 4));
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(dialog, 0), (QStringList{"127.0.0.217", "9029", "<Ver 2.100>  "}));
}

// Two network namespaces joined by a virtual Ethernet pair: the panel's
// segment as a real network, with broadcasts delivered as on a wire. Made
// with iproute2, which needs root; the reason is kept when it cannot be made.
class VirtualSegment {
public:
    static constexpr const char* kPanelAddress = "10.213.7.1";
    static constexpr const char* kProgramAddress = "10.213.7.2";

    VirtualSegment()
    {
        // The process id keeps the names of two test runs apart. It is short enough for the
        // interface names below, which Linux limits to 15 characters.
        const QString id = QString::number(::getpid());
        m_panel = QStringLiteral("fvseg-p") + id;
        m_program = QStringLiteral("fvseg-f") + id;
        // Each early return leaves the object not ready and with a reason, which the test prints
        // when it skips.
        if (::geteuid() != 0) {
            m_reason = "making network namespaces needs root";
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
            m_reason = "iproute2's ip is not installed";
            return;
        }
        const QString panelEnd = QStringLiteral("fvp") + id;
        const QString programEnd = QStringLiteral("fvf") + id;
        m_made = Ip({"netns", "add", m_panel}) && Ip({"netns", "add", m_program}) &&
                 Ip({"link", "add", panelEnd, "netns", m_panel, "type", "veth", "peer", "name", programEnd, "netns",
                     m_program}) &&
                 Ip({"-n", m_panel, "addr", "add", QString(kPanelAddress) + "/24", "brd", "+", "dev", panelEnd}) &&
                 Ip({"-n", m_program, "addr", "add", QString(kProgramAddress) + "/24", "brd", "+", "dev", programEnd}) &&
                 Ip({"-n", m_panel, "link", "set", panelEnd, "up"}) &&
                 Ip({"-n", m_program, "link", "set", programEnd, "up"});
        // The way back: a thread that has moved to another namespace needs an open handle to
        // return. It is taken from the thread's own entry, since a namespace is entered by one
        // thread, not by the process.
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    }
    ~VirtualSegment()
    {
        // The thread goes home first, so that it does not stay in a namespace about to be deleted.
        // If the set-up never got as far as the handle, this fails and changes nothing.
        Enter(QString());
        if (m_home >= 0)
            ::close(m_home);
        // Deleting the namespaces deletes the pair with them.
        QProcess::execute(QStringLiteral("ip"), {"netns", "del", m_panel});
        // Both deletions run even after a partial set-up. A name that was never made only makes
        // the command fail, and the result is not looked at.
        QProcess::execute(QStringLiteral("ip"), {"netns", "del", m_program});
    }

    bool Ready() const { return m_made && m_home >= 0; }
    const std::string& Reason() const { return m_reason; }
    // Sockets this thread opens from now on live in that namespace (empty:
    // the test's own).
    bool Enter(const QString& name)
    {
        // The home handle is duplicated so that the close below can treat both cases alike and
        // still leave m_home open for the next return. The named ones are found where "ip netns
        // add" puts them.
        const int fd = name.isEmpty() ? ::dup(m_home)
                                      : ::open(("/run/netns/" + name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        // Moves only the calling thread. Sockets opened earlier stay in the namespace they were
        // made in, which is how panel and dialog can sit on different sides of the pair within one
        // thread.
        const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        return entered;
    }
    const QString& PanelSide() const { return m_panel; }
    const QString& ProgramSide() const { return m_program; }

private:
    // Runs one ip command and keeps the command with its output as the reason if it fails, hangs
    // beyond ten seconds or cannot be started. Both output channels are merged because the error
    // text comes on the second one.
    bool Ip(const QStringList& arguments)
    {
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), arguments);
        if (ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
            return true;
        m_reason = ("ip " + arguments.join(' ') + ": " + QString::fromLocal8Bit(ip.readAll()).trimmed())
                       .toStdString();
        return false;
    }

    QString m_panel;
    QString m_program;
    bool m_made = false;
    int m_home = -1;
    std::string m_reason;
};

// The order of namespace changes is the heart of this test: panel side, start the panel, program
// side, start the dialog, then home. Everything that opens sockets has to happen between the right
// pair of changes.
TEST_F(ScanTest, APanelOnARealSegmentIsListedWithItsAddressAndVersion)
{
    VirtualSegment segment;
    if (!segment.Ready())
        GTEST_SKIP() << "no virtual segment: " << segment.Reason();
    panelsim::PanelConfig config = Panel(ntohl(inet_addr(VirtualSegment::kPanelAddress)));
    panelsim::PanelSimulator panel(config);
    ASSERT_TRUE(segment.Enter(segment.PanelSide()));
    // The real probe ports are used, because the dialog picks its ports itself here. The result is
    // checked once the thread is back in its own namespace.
    const bool listening = panel.StartDiscovery({discovery::kProbePorts[0], discovery::kProbePorts[1]});
    // The dialog probes the networks of its own side, as a user's Scan does.
    ASSERT_TRUE(segment.Enter(segment.ProgramSide()));
    // An empty function takes the override away, so the dialog reads the networks of the namespace
    // the thread is in.
    CScanNimDlg::SetNetworkForTesting({});
    // Declared after the segment and the panel, so it is destroyed before both and its sockets are
    // closed before the namespaces are deleted.
    auto dialog = std::make_unique<CScanNimDlg>();
    Start(*dialog);
    ASSERT_TRUE(segment.Enter(QString()));
    ASSERT_TRUE(listening);
    ASSERT_TRUE(WaitForAnswers(*dialog, 4));
    ASSERT_EQ(dialog->List()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(*dialog, 0), (QStringList{VirtualSegment::kPanelAddress, "9029", "<Ver 2.100>  "}));
}

// A comm reply with the value 0 withdraws the panel. The basic replies of the same round still
// arrive, yet they must not bring the row back.
TEST_F(ScanTest, AWithdrawingPanelLeavesAndStaysOutUntilTheDialogCloses)
{
    panelsim::PanelSimulator panel(Panel(0x7F0000D5));  // 127.0.0.213
    ASSERT_TRUE(panel.StartDiscovery({0, 0}));
    const std::vector<uint16_t> ports = panel.DiscoveryPorts();
    ProbeOneHost("127.0.0.212", "127.0.0.213", {ports[0], ports[1]});

    CScanNimDlg dialog;
    Start(dialog);
    ASSERT_TRUE(WaitForAnswers(dialog, 4));
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);

    panel.Configure([](panelsim::PanelConfig& c) { c.modelId = 0; });
    dialog.OnTimer();
    ASSERT_TRUE(WaitForAnswers(dialog, 8));
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);

    panel.Configure([](panelsim::PanelConfig& c) { c.modelId = 263; });
    // The panel now answers just as it did when it was first listed, and all four new answers are
    // counted. The list still stays empty, so the withdrawal is remembered across rounds.
    dialog.OnTimer();
    ASSERT_TRUE(WaitForAnswers(dialog, 12));
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
}

// Three sockets play the sender: the probed one, one with the same address on another port, and
// one with the same port on another address. The count of answers seen then tells which datagrams
// got through.
TEST_F(ScanTest, OnlyAnswersFromTheProbedHostAndPortReachTheListAndHostileOnesChangeNothing)
{
    Udp fakePanel("127.0.0.215");
    Udp otherPort("127.0.0.215");
    // Port 0 gives this socket a port of its own, as fakePanel already holds the other one at this
    // address. otherHost needs fakePanel's port, so fakePanel must be bound first.
    Udp otherHost("127.0.0.216", fakePanel.Port());
    ASSERT_TRUE(fakePanel.Bound() && otherPort.Bound() && otherHost.Bound());
    ProbeOneHost("127.0.0.214", "127.0.0.215", {fakePanel.Port(), fakePanel.Port()});

    CScanNimDlg dialog;
    Start(dialog);
    // Filled by the first probe: the address and port of the dialog's sending socket, which the
    // test cannot know beforehand.
    sockaddr_in scanner{};
    ASSERT_TRUE(fakePanel.Receive(scanner));
    // The probe must leave from the address the route names, not from one the system chose.
    EXPECT_EQ(scanner.sin_addr.s_addr, Udp::Address("127.0.0.214", 0).sin_addr.s_addr);

    const QByteArray good = Answer(discovery::kBasicReply, 9029, 2100);
    // Answers from a port or host that was not probed never reach the dialog.
    otherPort.SendTo(good, scanner);
    otherHost.SendTo(good, scanner);
    const QByteArray hostile[] = {
        QByteArray(),  // empty: must not stall the receiver either
        good.left(27),
        Answer(discovery::kCommProbe, 9029, 2100),
        QByteArray(65000, '\xFF'),
        Answer(discovery::kBasicReply, 1, 2100, QByteArray("ABC", 3)),
    };
    // Sent before the good answer and over the same path, so a parser or receiver that gave up on
    // one of them would miss the good one too.
    for (const QByteArray& bytes : hostile)
        fakePanel.SendTo(bytes, scanner);
    fakePanel.SendTo(good, scanner);

    // Every datagram with bytes from the probed host and port arrives (the
    // hostile ones but the empty one, then the good one).
    const int delivered = static_cast<int>(std::size(hostile)) - 1 + 1;
    // Five hostile datagrams less the empty one, plus the good one, make five. The refused ones
    // count as seen although they change no row.
    ASSERT_TRUE(WaitForAnswers(dialog, delivered));
    // One more turn of the event loop gives a datagram that should have been dropped the chance to
    // show up. The wait above accepts more than the number; the check below wants it exactly.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.AnswersSeen(), delivered);
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
    EXPECT_EQ(Row(dialog, 0), (QStringList{"127.0.0.215", "9029", "<Ver 2.100>  "}));
}

TEST_F(ScanTest, EveryColumnShowsWholeAsTheDialogOpens)
{
    // No panel is started here: the answers are handed to the dialog directly, and the route only
    // keeps its probes on loopback.
    ProbeOneHost("127.0.0.217", "127.0.0.218", {1, 1});
    for (const QString& name : {QStringLiteral("Line 3"), QStringLiteral("Packaging hall, line 3, second operator panel")}) {
        SCOPED_TRACE(name.toStdString());
        CScanNimDlg dialog;
        Start(dialog);
        // The column widths are measured, so the window has to be shown and laid out first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.OnAnswer(Answer(discovery::kBasicReply, 9029, 2100, Utf16z(name)), QStringLiteral("192.168.100.200"));
        QTreeWidget* list = dialog.List();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        for (int column = 0; column < 3; ++column) {
            // The rectangle is in the coordinates of the list's viewport, so its right edge can be
            // compared with the viewport's width below.
            const QRect cell = list->visualRect(list->model()->index(0, column));
            const int text = list->fontMetrics().horizontalAdvance(list->topLevelItem(0)->text(column));
            EXPECT_GT(cell.width(), text) << "column " << column << " holds its text";
            // The short name has 6 characters and must fit without scrolling. The long one has 45;
            // its column must be wide enough for the text but may reach beyond the view.
            if (name.size() < 20)
                EXPECT_LE(cell.right(), list->viewport()->width()) << "column " << column << " is in view";
        }
    }
}

// Goes through the same steps with single and multiple selection: confirm with nothing chosen,
// which must keep the dialog open, then choose and confirm again.
TEST_F(ScanTest, SelectionGivesTheChosenPanelOrMessage109)
{
    ProbeOneHost("127.0.0.217", "127.0.0.218", {1, 1});
    for (const int multi : {0, 1}) {
        CScanNimDlg dialog;
        dialog.m_nMultiSelect = multi;
        dialog.m_dwSelectedAddresses = {0x0A000002};
        Start(dialog);
        dialog.OnAnswer(Answer(discovery::kBasicReply, 9029, 2100), QStringLiteral("10.0.0.1"));
        dialog.OnAnswer(Answer(discovery::kBasicReply, 9030, 1001), QStringLiteral("10.0.0.2"));
        dialog.OnAnswer(Answer(discovery::kBasicReply, 9031, 1001), QStringLiteral("10.0.0.2"));
        ASSERT_EQ(dialog.List()->topLevelItemCount(), 3) << "another port of the same panel is another row";

        // Drops the boxes of the previous pass, so that the count of one below speaks for this
        // pass alone.
        boxes.clear();
        if (multi) {
            // Only the pre-selected address comes checked.
            EXPECT_EQ(dialog.List()->topLevelItem(0)->checkState(0), Qt::Unchecked);
            EXPECT_EQ(dialog.List()->topLevelItem(1)->checkState(0), Qt::Checked);
            for (int row = 0; row < 3; ++row)
                dialog.List()->topLevelItem(row)->setCheckState(0, Qt::Unchecked);
        }
        dialog.OnOK();
        ASSERT_EQ(boxes.size(), 1u) << multi;
        EXPECT_EQ(boxes[0].text, QStringLiteral("No selected item."));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";

        if (multi) {
            dialog.List()->topLevelItem(2)->setCheckState(0, Qt::Checked);
            dialog.List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        } else {
            // Rows 1 and 2 share the address 10.0.0.2. Choosing the last one must give its own
            // port 9031, not the 9030 of the first row with that address.
            dialog.List()->setCurrentItem(dialog.List()->topLevelItem(2));
        }
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << multi;
        EXPECT_EQ(dialog.m_dwChosenAddress, multi ? 0x0A000001u : 0x0A000002u);
        EXPECT_EQ(dialog.m_nChosenPort, multi ? 9029u : 9031u);
        if (multi) {
            EXPECT_EQ(dialog.m_dwSelectedAddresses, (std::vector<uint32_t>{0x0A000001, 0x0A000002}));
        }
    }
}

// Open gives 0 on failure and 1 on success. The bad addresses are the broadcast address, text that
// is no address, and a well-formed address that the machine is not expected to have.
TEST(HMIHelloTest, OpenFailsCleanlyOnABadBindAddressAndRunsOneThreadWhenOpenedTwice)
{
    for (const char* bad : {"255.255.255.255", "panel", "10.255.255.1"}) {
        CHMIHello socket(2147);
        socket.SetBindAddress(QLatin1String(bad));
        EXPECT_EQ(socket.Open(0, 0, nullptr, nullptr), 0) << bad;
        EXPECT_FALSE(socket.IsOpen()) << bad;
        // A socket that could not be opened is still used for sending: it only fails.
        EXPECT_FALSE(socket.SendToAll(discovery::kBasicProbe.data(), 16)) << bad;
    }
    CHMIHello socket(2147);
    socket.SetBindAddress(QStringLiteral("127.0.0.219"));
    ASSERT_EQ(socket.Open(0, 4000, nullptr, nullptr), 1);
    EXPECT_EQ(socket.DestinationPort(), 4000u);
    // The socket is already running, so this second call reports success and leaves the
    // destination as it was.
    EXPECT_EQ(socket.Open(0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(socket.DestinationPort(), 4000u) << "port 0 keeps the destination";
    socket.Stop();
    EXPECT_FALSE(socket.IsOpen());
    ASSERT_EQ(socket.Open(0, 0, nullptr, nullptr), 1) << "a stopped socket opens again";
}

// The priority is the negative of the Linux nice value: -3 asks for nice 3, and 2 asks for nice
// -2. Linux keeps the value for each thread, so the receive thread can move while the caller
// stays.
TEST(HMIHelloTest, PriorityMovesTheReceiveThreadOrTheLogSaysWhyNot)
{
    // The test may itself run under nice: the calling thread keeps what it had.
    const int callerPriority = getpriority(PRIO_PROCESS, 0);
    CHMIHello socket(2147);
    socket.SetBindAddress(QStringLiteral("127.0.0.220"));
    // Asked before the thread runs: the thread takes it when it starts.
    socket.SetPriority(-3);
    ASSERT_EQ(socket.Open(0, 0, nullptr, nullptr), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The id is 0 until the receive thread has started and published it. The deadline turns a
    // thread that never starts into a failure below instead of an endless loop.
    while (socket.ReceiveThreadId() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const pid_t tid = socket.ReceiveThreadId();
    ASSERT_NE(tid, 0);
    // Lowering is always allowed, and only the receive thread moves.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 3);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), callerPriority);

    testsupport::DebugLines lines;
    socket.SetPriority(2);
    // A nice value below zero needs a privilege or a raised limit, so either outcome is right
    // here. What must hold is that exactly one of the two happens: the thread moved, or the log
    // says that it keeps its priority.
    const bool raised = getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) == -2;
    EXPECT_NE(raised, lines.Lines().join("\n").contains("keeps its priority"));
    socket.Stop();
    // After the stop the id is 0 again, so a stale id cannot be taken for a running thread.
    EXPECT_EQ(socket.ReceiveThreadId(), 0);
}

// The routes depend on the machine and there may be none, so only what holds for each of them is
// checked: a broadcast route that is tied to no local address and does not go to loopback.
TEST(HostNetworkTest, ProbesEachBroadcastNetworkOnBothPanelPorts)
{
    const DiscoveryNetwork network = CScanNimDlg::HostNetwork();
    EXPECT_EQ(network.ports, (std::array<uint16_t, 2>{2147, 2148}));
    for (const DiscoveryRoute& route : network.routes) {
        EXPECT_TRUE(route.bindAddress.isEmpty());
        EXPECT_FALSE(route.singleHost);
        EXPECT_NE(route.destination, QStringLiteral("127.0.0.1"));
    }
}

}  // namespace
