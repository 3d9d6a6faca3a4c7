#include "linkwell/frames/CommSerial.h"

#include "linkwell/tests/PtyLine.h"
#include "linkwell/tests/FrameSeeds.h"
#include "linkwell/tests/SampleFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using linktest::PtyLine;

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// A serial channel on a pseudo-terminal with its listener running. What it
// sends the test reads from the line; what the test puts on the line the
// channel decodes, so a frame the channel sent can come back to it as is,
// or changed on the way.
class SerialChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(line.IsValid());
        ASSERT_EQ(channel.Open(line.Device(), 0, 0, true), 0);
        ASSERT_TRUE(channel.IsListening());
    }

    // A frame with a block that ends asking for an acknowledgement, as it
    // went out on the line: an XON follows it, and an XON inside the frame
    // is always escaped.
    QByteArray SentThroughXon() { return line.ReceiveThrough(CCommSerial::XON); }

    void Deliver(const QByteArray& bytes)
    {
        linktest::DumpFrameSeeds("serial_frames", bytes);
        ASSERT_TRUE(line.Send(bytes));
    }

    PtyLine line;
    CCommSerial channel;
};

TEST_F(SerialChannel, AnAcknowledgementGoesOutAsPadZdleTypeHeaderAndEscapedCrc)
{
    ASSERT_EQ(channel.SendZACK(0), 0);
    // The CRC of 03 00 00 00 00 is 0x81828DCD; its 0x8D travels escaped.
    EXPECT_EQ(line.Receive(12), Bytes({0x2A, 0x18, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCD, 0x18, 0xCD, 0x82, 0x81}));

    // Header bytes that are control characters travel escaped too.
    ASSERT_EQ(channel.SendZACK(0x930D1118), 0);
    EXPECT_EQ(line.Receive(15), Bytes({0x2A, 0x18, 0x03, 0x18, 0x58, 0x18, 0x51, 0x18, 0x4D, 0x18, 0xD3, 0x49, 0x87, 0x63, 0xD5}));
}

TEST_F(SerialChannel, AGoodHeaderLeavesTheCrcResidue)
{
    // Unescaped, type, header and CRC of a frame run through the CRC leave
    // the fixed residue.
    const QByteArray frame = Bytes({0x03, 0x18, 0x11, 0x0D, 0x93, 0x49, 0x87, 0x63, 0xD5});
    EXPECT_EQ(linkwell::UpdateCrc32(std::span(reinterpret_cast<const uint8_t*>(frame.constData()), 9),
                                    linkwell::kCrc32Start),
              linkwell::kCrc32Residue);
}

TEST_F(SerialChannel, SentFramesComeBackWhole)
{
    const auto files = linktest::SampleProjectFiles();
    ASSERT_FALSE(files.empty());
    std::vector<QByteArray> blocks;
    // Blocks of the sample project's files, as the serial link cuts them...
    for (const auto& [name, bytes] : files) {
        for (qsizetype at = 0; at < bytes.size() && blocks.size() < 12; at += channel.GetBlockSize())
            blocks.push_back(bytes.mid(at, channel.GetBlockSize()));
    }
    // ...every byte value, and a block of nothing but bytes to escape: its
    // 1024 bytes take more than 2048 on the line.
    QByteArray all;
    for (int v = 0; v < 256; ++v)
        all.append(static_cast<char>(v));
    blocks.push_back(all);
    blocks.push_back(QByteArray(1024, '\x18'));

    std::vector<unsigned char> buffer(2 * channel.GetBlockSize());
    for (const QByteArray& block : blocks) {
        ASSERT_EQ(channel.SendZFILE(static_cast<unsigned long>(block.size()),
                                    reinterpret_cast<const unsigned char*>(block.constData()),
                                    static_cast<unsigned long>(block.size())),
                  0);
        const QByteArray wire = SentThroughXon();
        if (block == QByteArray(1024, '\x18'))
            EXPECT_GT(wire.size(), 2048 + 12);
        ASSERT_NO_FATAL_FAILURE(Deliver(wire));
        unsigned char header[4] = {};
        ASSERT_EQ(channel.zgethdr(header), zframe::ZFILE);
        EXPECT_EQ(zframe::rclhdr(header), static_cast<unsigned long>(block.size()));
        unsigned long length = 0;
        ASSERT_EQ(channel.zrdata(buffer.data(), length), CCommSerial::kGotEnd | zframe::ZCRCW);
        ASSERT_EQ(length, static_cast<unsigned long>(block.size()));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), block.size()), block);
    }
}

TEST_F(SerialChannel, FlowControlAndLineNoiseAreSkipped)
{
    const QByteArray block("\x7F\x18\xFF payload \x11\x13", 14);
    ASSERT_EQ(channel.SendZCOMMAND(21, reinterpret_cast<const unsigned char*>(block.constData()), 14), 0);
    const QByteArray wire = SentThroughXon();
    // XON and XOFF, also with bit 7, after every byte; noise (a lone pad
    // among it) before the header.
    QByteArray noisy("line noise\r\n*x\x00\xFF", 16);
    static const char kFlow[] = {0x11, 0x13, static_cast<char>(0x91), static_cast<char>(0x93)};
    for (qsizetype i = 0; i < wire.size(); ++i) {
        noisy.append(wire[i]);
        noisy.append(kFlow[i % 4]);
    }
    ASSERT_NO_FATAL_FAILURE(Deliver(noisy));
    unsigned char header[4] = {};
    ASSERT_EQ(channel.zgethdr(header), zframe::ZCOMMAND);
    EXPECT_EQ(zframe::rclhdr(header), 21u);
    std::vector<unsigned char> buffer(2 * channel.GetBlockSize());
    unsigned long length = 0;
    ASSERT_EQ(channel.zrdata(buffer.data(), length), CCommSerial::kGotEnd | zframe::ZCRCW);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(length)), block);
}

TEST_F(SerialChannel, RubOutsMayArriveAsZdleLAndM)
{
    // A block of 7F FF sent as ZDLE 'l' ZDLE 'm', then ZDLE ZCRCE and its CRC.
    const uint8_t data[] = {0x7F, 0xFF, zframe::ZCRCE};
    const uint32_t crc = ~linkwell::UpdateCrc32(std::span(data), linkwell::kCrc32Start);
    QByteArray wire = Bytes({0x18, 'l', 0x18, 'm', 0x18, zframe::ZCRCE});
    for (int i = 0; i < 4; ++i) {
        const int b = (crc >> (8 * i)) & 0xFF;
        // None of these CRC bytes needs escaping; a changed test would say so.
        ASSERT_TRUE((b & 0x60) || (b != 0x0D && b != 0x10 && b != 0x11 && b != 0x13 && b != 0x18 && b != 0x8D &&
                                   b != 0x90 && b != 0x91 && b != 0x93));
        wire.append(static_cast<char>(b));
    }
    ASSERT_NO_FATAL_FAILURE(Deliver(wire));
    std::vector<unsigned char> buffer(2 * channel.GetBlockSize());
    unsigned long length = 0;
    ASSERT_EQ(channel.zrdata(buffer.data(), length), CCommSerial::kGotEnd | zframe::ZCRCE);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(buffer[0], 0x7F);
    EXPECT_EQ(buffer[1], 0xFF);
}

TEST_F(SerialChannel, DamagedFramesGiveTheirCodes)
{
    unsigned char header[4] = {};
    std::vector<unsigned char> buffer(2 * channel.GetBlockSize());
    unsigned long length = 0;

    // A changed CRC byte.
    ASSERT_NO_FATAL_FAILURE(Deliver(Bytes({0x2A, 0x18, 0x03, 0x00, 0x00, 0x00, 0x00, 0xCD, 0x18, 0xCD, 0x82, 0x80})));
    EXPECT_EQ(channel.zgethdr(header), zframe::kBadFrame);

    // Five ZDLE in a row inside a block cancel it.
    ASSERT_NO_FATAL_FAILURE(Deliver(Bytes({'a', 'b', 0x18, 0x18, 0x18, 0x18, 0x18})));
    EXPECT_EQ(channel.zrdata(buffer.data(), length), zframe::kGotCancel);

    // An escape that stands for nothing.
    ASSERT_NO_FATAL_FAILURE(Deliver(Bytes({'a', 0x18, 0x05})));
    EXPECT_EQ(channel.zrdata(buffer.data(), length), zframe::kTimedOut);
}

TEST_F(SerialChannel, ABlockLongerThanTheBufferIsRefusedBeforeItOverflows)
{
    // Exactly the buffer's size, on the heap so that a byte past it would
    // be seen.
    std::vector<unsigned char> buffer(2 * channel.GetBlockSize());
    QByteArray wire(static_cast<qsizetype>(buffer.size()) + 1, 'A');
    wire.append(Bytes({0x18, zframe::ZCRCW, 0, 0, 0, 0}));
    ASSERT_NO_FATAL_FAILURE(Deliver(wire));
    unsigned long length = 0;
    EXPECT_EQ(channel.zrdata(buffer.data(), length), 0);
    EXPECT_EQ(length, buffer.size());
}

TEST_F(SerialChannel, StoppedListenerEndsReceivesAndSends)
{
    EXPECT_EQ(channel.zflush(1), 0);  // nothing to write
    channel.StopListener();
    unsigned char header[4] = {};
    EXPECT_EQ(channel.zgethdr(header), zframe::kStopped);
    EXPECT_EQ(channel.SendZNAK(1), zframe::kStopped);
    EXPECT_EQ(channel.StartListener(), 0);
    EXPECT_EQ(channel.SendZNAK(1), 0);
}

}  // namespace
