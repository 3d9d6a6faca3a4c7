#include "devrun/collector/Protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A module's builder: a read request is STX, the address, the count, a sum.
class SampleProtocol : public CProtocol {
public:
    void MakeReadProtocol(unsigned long address, unsigned int count, unsigned int, tagVARIANT*, tagVARIANT*) override
    {
        InitData();
        CBuffer* work = GetWorkBuffer();
        work->Add(uint8_t{0x02});
        work->BinaryAdd(address, 2);
        work->BinaryAdd(count, 1);
        work->CalculateSum();
        CopyData();
    }
    void MakeWriteProtocol(unsigned long, unsigned int, unsigned char*, tagVARIANT*, tagVARIANT*) override {}

    using CProtocol::CopyData;
    using CProtocol::InitData;
};

Bytes Frame(const CProtocol& p)
{
    return Bytes(p.GetProtocol(), p.GetProtocol() + p.GetDataSize());
}

TEST(Protocol, BuildsFramesInItsWorkingBuffer)
{
    SampleProtocol p;
    EXPECT_EQ(p.GetProtocol(), nullptr);
    EXPECT_EQ(p.GetBufferSize(), 0u);
    int collectorStandIn = 0;
    auto* collector = reinterpret_cast<CDataCollector*>(&collectorStandIn);
    p.Init(16, collector);
    EXPECT_EQ(p.GetBufferSize(), 16u);
    EXPECT_EQ(p.GetDataSize(), 0u);
    EXPECT_EQ(p.GetCollector(), collector);
    EXPECT_EQ(Bytes(p.GetProtocol(), p.GetProtocol() + 16), Bytes(16, 0));

    p.MakeReadProtocol(0x1234, 5, 0, nullptr, nullptr);
    EXPECT_EQ(Frame(p), Bytes({0x02, 0x34, 0x12, 0x05, '4', 'B'}));
    // The next build starts from an empty frame.
    p.MakeReadProtocol(0x01, 1, 0, nullptr, nullptr);
    EXPECT_EQ(Bytes(p.GetProtocol(), p.GetProtocol() + 8), Bytes({0x02, 0x01, 0x00, 0x01, '0', '2', 0, 0}));

    // The builders a protocol may lack change nothing.
    p.MakeMonitorProtocol(1, nullptr, nullptr, nullptr);
    p.MakeReadPLCDataProtocol(nullptr, 0, 1);
    p.MakeCommandProtocol(1, nullptr, nullptr, nullptr);
    p.MakeMultiReadProtocol(nullptr, nullptr, nullptr);
    EXPECT_EQ(Frame(p), Bytes({0x02, 0x01, 0x00, 0x01, '0', '2'}));

    // A new capacity makes a new, empty frame.
    p.Init(4, nullptr);
    EXPECT_EQ(p.GetBufferSize(), 4u);
    EXPECT_EQ(p.GetDataSize(), 0u);
    EXPECT_EQ(p.GetCollector(), nullptr);
    p.MakeReadProtocol(0x01, 1, 0, nullptr, nullptr);
    // The sum did not fit and was refused; the frame holds what did.
    EXPECT_EQ(Frame(p), Bytes({0x02, 0x01, 0x00, 0x01}));
}

TEST(Protocol, DataSizeStaysWithinTheFrame)
{
    SampleProtocol p;
    EXPECT_FALSE(p.SetDataSize(1));
    p.Init(8, nullptr);
    EXPECT_TRUE(p.SetDataSize(8));
    EXPECT_EQ(p.GetDataSize(), 8u);
    EXPECT_FALSE(p.SetDataSize(9));
    EXPECT_EQ(p.GetDataSize(), 8u);
    p.InitData();
    EXPECT_EQ(p.GetDataSize(), 0u);
}

}  // namespace
