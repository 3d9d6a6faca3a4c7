/*
 * Plays both ends of a serial link: a CHMILinkSerial opens one pseudo-terminal, and a CCommSerial,
 * driven by the test in the tool's role, opens the other. A pump thread carries bytes between the
 * two masters. The fixture opens both ends, then ExpectHeader and Part each take the next piece
 * off the line, so a test is a fixed script of reads and replies that must follow the order in
 * which the link sends.
 */
#include "linkwell/link/HMILinkSerial.h"

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/link/LinkFileInfo.h"
#include "linkwell/tests/PtyLine.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/QtPoster.h"

#include <QFile>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two pseudo-terminals joined master to master: the link opens one end, the
// test's own channel, which plays the authoring tool, the other.
class NullModem {
public:
    NullModem()
    {
        // Started in the body, when both terminals and m_stop are already initialised; the thread
        // uses them at once.
        m_pump = std::thread([this] {
            while (!m_stop) {
                pollfd fds[2] = {{a.Master(), POLLIN, 0}, {b.Master(), POLLIN, 0}};
                // The 20 ms bound lets the loop look at m_stop again on a silent line, so the
                // destructor's join ends soon. A failed poll is simply tried again.
                if (::poll(fds, 2, 20) <= 0)
                    continue;
                for (int i = 0; i < 2; ++i) {
                    if (!(fds[i].revents & POLLIN))
                        continue;
                    char buffer[4096];
                    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (n > 0)
                        (i == 0 ? b : a).Send(QByteArray(buffer, n));
                }
            }
        });
    }
    ~NullModem()
    {
        // The join must come before a and b are destroyed, since the pump polls and reads their
        // masters.
        m_stop = true;
        m_pump.join();
    }

    linktest::PtyLine a;
    linktest::PtyLine b;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_pump;
};

class SerialLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(modem.a.IsValid() && modem.b.IsValid());
        ASSERT_EQ(link.Open(modem.a.Device(), 0, 0, true), 0);
        ASSERT_EQ(tool.Open(modem.b.Device(), 0, 0, true), 0);
    }

    void ExpectHeader(int type, uint32_t value)
    {
        // rclhdr turns the four raw header bytes into the number that is compared.
        unsigned char header[4] = {};
        EXPECT_EQ(tool.zgethdr(header), type);
        EXPECT_EQ(zframe::rclhdr(header), value);
    }

    // The next data part at the tool: its end code and bytes.
    std::pair<int, Bytes> Part()
    {
        // zrdata is passed no capacity, so the buffer has room for two blocks and is cut
        // afterwards to the length reported.
        Bytes buffer(2 * tool.GetBlockSize());
        unsigned long length = 0;
        const int type = tool.zrdata(buffer.data(), length);
        buffer.resize(length);
        return {type & 0xFF, buffer};
    }

    // Destruction runs upwards from the last member: tool and link go before the modem whose
    // devices they opened, and the poster outlives them all.
    platform::QtPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    linktest::FreshSingletons fresh;
    NullModem modem;
    CHMILinkSerial link{0};
    CCommSerial tool;
};

TEST_F(SerialLink, ACommandGoesOutInPartsOf1024Bytes)
{
    Bytes data(2500);
    // The values repeat only every 256 bytes, so a dropped byte would shift the rest and show in
    // the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13);
    // Starts at 1, so the 0 expected at the end has to come from DoCommand.
    uint32_t result = 1;
    // The call gets its own thread because this one must read the parts and send the ZCOMPL before
    // the join.
    std::thread caller([&] { result = link.DoCommand(16, data.data(), 2500, nullptr, true); });
    ExpectHeader(zframe::ZCOMMAND, 16u | (1u << 24));
    Bytes got;
    // 2500 = 1024 + 1024 + 452. The end code tells the last part, ZCRCW, from those with more to
    // follow, ZCRCG.
    const std::pair<int, size_t> expected[] = {{zframe::ZCRCG, 1024}, {zframe::ZCRCG, 1024}, {zframe::ZCRCW, 452}};
    for (const auto& [type, size] : expected) {
        const auto [gotType, bytes] = Part();
        EXPECT_EQ(gotType, type);
        EXPECT_EQ(bytes.size(), size);
        got.insert(got.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(got, data);
    ASSERT_EQ(tool.SendZCOMPL(0), 0);
    caller.join();
    EXPECT_EQ(result, 0u);
}

TEST_F(SerialLink, ATokenAbove999WithoutAMachineGetsNothingAndTheLinkStays)
{
    // The second round shows that the first unanswerable token did not stop the link from
    // replying.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(tool.SendZCOMMAND(1001), 0);
        ExpectHeader(zframe::ZCOMPL, 0);
    }
    EXPECT_EQ(link.Statemachine(), nullptr);
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(SerialLink, ClosingDuringATransferCancelsAtMostTwiceAndClosesThePort)
{
    // The link reads the file through the mirror: the folder is its root.
    QTemporaryDir folder;
    CProductInfo::SetPath(PATH_PRJROOT, folder.path());
    const QString path = folder.filePath(QStringLiteral("big.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Eight blocks of 1024 bytes, so the transfer is still far from its end when the link is
    // closed after the first.
    file.write(QByteArray(8192, 'x'));
    file.close();
    Bytes request;
    // The path travels as 16-bit units, low byte first, with a zero unit behind it: 'b' becomes
    // 0x62 0x00.
    for (const QChar c : path) {
        request.push_back(static_cast<uint8_t>(c.unicode()));
        request.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    request.insert(request.end(), {0, 0});
    // Called on the test's own thread with false as last argument: it has to return before the
    // tool side, played by this same thread, answers the ZFILE.
    link.DoCommand(5, request.data(), static_cast<uint32_t>(request.size()), nullptr, false);
    ExpectHeader(zframe::ZFILE, 5u | (1u << 24));
    const auto [recordType, record] = Part();
    EXPECT_EQ(recordType, zframe::ZCRCW);
    ASSERT_TRUE(linkwell::LinkFileInfo::Parse(record).has_value());
    ASSERT_EQ(tool.SendZACK(0), 0);
    ExpectHeader(zframe::ZDATA, 0);
    const auto [blockType, block] = Part();
    EXPECT_EQ(blockType, zframe::ZCRCQ);
    EXPECT_EQ(block.size(), 1024u);
    // The tool does not answer the block: the host closes meanwhile.
    EXPECT_EQ(link.Close(), 0);
    EXPECT_FALSE(link.IsOpen());
    // What the link sent after the block is already on the line: the wait
    // for more only ends the count.
    tool.SetTimeOut(500);
    int cancels = 0;
    for (;;) {
        // A cancel reads as a part of five 0x18 bytes (ASCII CAN) ended by ZCRCW; any other end
        // code, as when the wait runs out, stops the count.
        const auto [type, bytes] = Part();
        if (type != zframe::ZCRCW)
            break;
        EXPECT_EQ(bytes, Bytes(5, 0x18));
        ++cancels;
    }
    EXPECT_GE(cancels, 1);
    EXPECT_LE(cancels, 2);
}

}  // namespace
