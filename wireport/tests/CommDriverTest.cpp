/*
 * Checks the behaviour drivers inherit from CCommDriver, and the USB driver that moves no bytes. A
 * minimal subclass exposes the base's entry points and its lock to the tests. Free functions
 * installed as callbacks record their arguments in file-level variables, which the tests then
 * compare. Those variables outlive a single test, so a test that relies on an empty list clears it
 * first.
 */
#include "wireport/CommDriver.h"
#include "wireport/USBDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The base with only what every driver must supply.
class BareDriver : public CCommDriver {
public:
    // The assignment is also the return value, so opening yields 1 and IsOpened follows the same
    // flag.
    int Open() override { return m_bOpened = 1; }
    int Close() override { m_bOpened = 0; return 1; }
    int Receive(uint8_t*, uint32_t) override { return 0; }
    int Send(uint8_t*, uint32_t length) override { return static_cast<int>(length); }

    using CCommDriver::OnReceivedData;
    using CCommDriver::SetHMISpecialDevice;
    // Lets a test check that the request callback is handed the address of the driver's own lock.
    std::recursive_mutex* Lock() { return &m_Lock; }
};

struct Received {
    int parent = -1;
    std::recursive_mutex* lock = nullptr;
    std::vector<uint8_t> data;
    bool lockHeldElsewhere = false;
};
Received g_received;

void OnRequest(int parent, std::recursive_mutex* lock, uint8_t* data, int length, uint8_t* answer, int& answerLength)
{
    // Copies the bytes, so the record does not depend on the caller's request buffer staying
    // alive.
    g_received = {parent, lock, std::vector<uint8_t>(data, data + length), false};
    answer[0] = 0x06;
    answerLength = 1;
}

struct HSCall {
    uint32_t address;
    uint32_t count;
    bool word;
};
std::vector<HSCall> g_hsCalls;

// Leaves the data pointer unread; the address, count and word flag are what the test compares.
void OnHSWrite(uint32_t address, void*, uint32_t count, bool word)
{
    g_hsCalls.push_back({address, count, word});
}

TEST(CommDriver, BaseAnswersAsADriverWithoutThoseFeatures)
{
    BareDriver driver;
    uint8_t buffer[4];
    EXPECT_EQ(driver.ReceiveInfinite(buffer, sizeof buffer), 0u);
    EXPECT_EQ(driver.GetSerialHandle(), kNoCommHandle);
    driver.SetBaudRate(9600);
    EXPECT_EQ(driver.GetBaudRate(), 0u);
    EXPECT_EQ(driver.GetPreRcvDataCount(), 0u);
    EXPECT_EQ(driver.GetDstIPAddress(), 0u);
    EXPECT_EQ(driver.GetDstPortNum(), 0);
    EXPECT_EQ(driver.GetSrcPortNum(), 0);
    EXPECT_EQ(driver.IsOpened(), 0);
    driver.Open();
    EXPECT_EQ(driver.IsOpened(), 1);

    driver.SetTimeout(3000);
    EXPECT_EQ(driver.GetTimeout(), 3000u);
    driver.SetMaxClientCount(4);
    driver.SetMaxClientCount(0);  // ignored
    EXPECT_EQ(driver.GetMaxClientCount(), 4);
}

TEST(CommDriver, HandsRequestsAndSystemWritesToTheInstalledFunctions)
{
    BareDriver driver;
    uint8_t request[] = {0x02, 0x41, 0x03};
    uint8_t answer[8] = {};
    int answerLength = 0;
    g_hsCalls.clear();
    uint16_t value = 7;

    // Nothing installed: nothing happens.
    driver.OnReceivedData(request, sizeof request, answer, answerLength);
    EXPECT_EQ(answerLength, 0);
    driver.SetHMISpecialDevice(0x2000078, &value, 2);
    EXPECT_TRUE(g_hsCalls.empty());

    driver.SetParentID(3);
    driver.SetDataReceivedFunc(OnRequest);
    driver.SetWrite2HSDeviceFunc(OnHSWrite);
    driver.OnReceivedData(request, sizeof request, answer, answerLength);
    EXPECT_EQ(g_received.parent, 3);
    EXPECT_EQ(g_received.lock, driver.Lock());
    EXPECT_EQ(g_received.data, std::vector<uint8_t>({0x02, 0x41, 0x03}));
    EXPECT_EQ(answerLength, 1);
    EXPECT_EQ(answer[0], 0x06);

    // The call passes no word flag, so the true value checked below is supplied by the base class.
    driver.SetHMISpecialDevice(0x200007A, &value, 2);
    ASSERT_EQ(g_hsCalls.size(), 1u);
    EXPECT_EQ(g_hsCalls[0].address, 0x200007Au);
    EXPECT_EQ(g_hsCalls[0].count, 2u);
    EXPECT_TRUE(g_hsCalls[0].word);
}

TEST(USBDriver, OpensWithoutADeviceAndMovesNoBytes)
{
    CUSBDriver driver(1, 2, 3, 4);
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(driver.Send(bytes, sizeof bytes), 0);
    EXPECT_EQ(driver.Receive(bytes, sizeof bytes), 0);
    EXPECT_EQ(driver.Open(), 1);
    EXPECT_EQ(driver.Open(), 1);
    EXPECT_EQ(driver.IsOpened(), 1);
    EXPECT_EQ(driver.Send(bytes, sizeof bytes), 0);
    EXPECT_EQ(driver.Receive(bytes, sizeof bytes), 0);
    EXPECT_EQ(driver.GetSerialHandle(), kNoCommHandle);
    EXPECT_EQ(driver.Close(), 1);
    EXPECT_EQ(driver.IsOpened(), 0);
    EXPECT_EQ(driver.Open(), 1);
    EXPECT_EQ(driver.GetSetting(2), 3u);
    // Index 4 is one past the last setting and gives 0 instead of reading beyond the array.
    EXPECT_EQ(driver.GetSetting(4), 0u);
}

}  // namespace
