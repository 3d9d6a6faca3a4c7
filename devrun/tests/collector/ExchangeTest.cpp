#include "devrun/tests/ScanFixture.h"

#include "testsupport/ScriptedCommDriver.h"
#include "testsupport/SteppingClock.h"

#include <future>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kRequest = {0x05, 0x52, 0x44};

// Exchanges wait out their time-outs on a clock on which waiting takes no time.
class ExchangeTest : public CollectorTest {
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        platform::SetClock(&m_stepping);
        m_stepping.Advance(1000);
    }
    void TearDown() override
    {
        platform::SetClock(&m_clock);
        CollectorTest::TearDown();
    }

    // A loaded, running collector on connection id of a panel version, with
    // a scripted driver; retry 2, time-out 100 ms.
    testsupport::ScriptedCommDriver* Prepare(ScanCollector& c, int id, unsigned long version)
    {
        InstallRecorders(c);
        c.Load(id, version, Folder());
        auto* driver = new testsupport::ScriptedCommDriver;
        c.UseDriver(driver);
        c.Arm();
        c.SetUserRetryValue(2);
        c.SetTimeoutValue(100);
        return driver;
    }
    int Exchange(ScanCollector& c, Bytes* answer = nullptr)
    {
        Bytes request = kRequest;
        Bytes room(16);
        const int result = c.SendReceive(request.data(), static_cast<unsigned int>(request.size()), room.data(),
                                         static_cast<unsigned int>(room.size()));
        if (answer)
            *answer = Bytes(room.begin(), room.begin() + std::max(result, 0));
        return result;
    }

    testsupport::SteppingClock m_stepping;
};

// Silence: every attempt is sent, the time-out is announced and counted in
// the statistics words of the panel version.
TEST_F(ExchangeTest, SilenceTimesOutAfterEveryRetry)
{
    struct Case {
        unsigned long version;
        int id;
        uint32_t total, maxRetries, lastRetries, maxConsecutive;  // HS words
    } cases[] = {
        {1299, 1, 976, 977, 978, 979},
        {1300, 1, 881, 897, 913, 929},
    };
    for (const Case& k : cases) {
        CallbackLog::Get().Reset();
        m_poster.Clear();
        ScanCollector c;
        auto* driver = Prepare(c, k.id, k.version);
        EXPECT_EQ(Exchange(c), 0);
        EXPECT_EQ(driver->Sent().size(), 3u) << k.version;
        ASSERT_EQ(m_poster.Count(UM_COMM_TIMEOUT_IDLE), 1u);
        EXPECT_EQ(m_poster.Messages()[0].wParam, static_cast<uintptr_t>(k.id));
        EXPECT_EQ(m_poster.Messages()[0].lParam, 0);
        auto& log = CallbackLog::Get();
        EXPECT_EQ(log.Word(HSWordAddress(k.total)), 1) << k.version;
        EXPECT_EQ(log.Word(HSWordAddress(k.maxRetries)), 2) << k.version;
        EXPECT_EQ(log.Word(HSWordAddress(k.lastRetries)), 2) << k.version;
        EXPECT_EQ(log.Word(HSWordAddress(k.maxConsecutive)), 1) << k.version;
        EXPECT_EQ(c.IsTimeoutReport(), 1);
        EXPECT_EQ(c.IsBeingTimeout(), 1);

        // An answer on the second send: one retry, and the time-out is over.
        driver->Expect({}, {});
        driver->Expect({}, {0x06, 0xAB, 0xCD});
        Bytes answer;
        EXPECT_EQ(Exchange(c, &answer), 2);
        EXPECT_EQ(answer, (Bytes{0xAB, 0xCD}));
        EXPECT_EQ(log.Word(HSWordAddress(k.lastRetries)), 1) << k.version;
        EXPECT_EQ(log.Word(HSWordAddress(k.maxRetries)), 2) << k.version;
        EXPECT_EQ(m_poster.Count(UM_COMM_TIMEOUT_IDLE), 2u);
        EXPECT_EQ(m_poster.Messages().back().lParam, 1);
        EXPECT_EQ(c.IsTimeoutReport(), 0);
    }
}

TEST_F(ExchangeTest, NakIsAnnouncedOncePerCodeAndNotRetriedWhenAsked)
{
    ScanCollector c;
    auto* driver = Prepare(c, 2, 1300);
    c.SetRetryAfterNak(0);
    for (int round = 0; round < 2; ++round)
        driver->Expect({}, {0x15, 0x31});
    EXPECT_EQ(Exchange(c), 0);
    EXPECT_EQ(driver->Sent().size(), 1u);
    EXPECT_EQ(Exchange(c), 0);
    EXPECT_EQ(driver->Sent().size(), 2u);
    ASSERT_EQ(m_poster.Count(UM_COMM_NAK), 1u);
    EXPECT_EQ(m_poster.Messages()[0].lParam, 0x31);
    EXPECT_EQ(m_poster.Messages()[0].wParam, 2u);
    EXPECT_EQ(c.GetErrorManager().GetErrorCount(), 1);
    EXPECT_EQ(c.GetMemberContainer().Value(CMemberContainer::kLastNakTick), 1000u);
    EXPECT_EQ(m_poster.Count(UM_COMM_TIMEOUT_IDLE), 0u);

    // The same request answered clears its error.
    driver->Expect({}, {0x06, 0x01});
    EXPECT_EQ(Exchange(c), 1);
    EXPECT_EQ(c.GetErrorManager().GetErrorCount(), 0);
}

TEST_F(ExchangeTest, EchoOfTheRequestIsRemovedOnRS485)
{
    ScanCollector c;
    auto* driver = Prepare(c, 0, 1300);
    c.SetType(COMM_TYPE_RS485);
    // The echo comes in two pieces, the answer after it.
    driver->ExpectChunks({}, {{{0x05, 0x52}}, {{0x44}}, {{0x06, 0x77}}});
    Bytes answer;
    EXPECT_EQ(Exchange(c, &answer), 1);
    EXPECT_EQ(answer, Bytes{0x77});
    EXPECT_EQ(driver->Sent().size(), 1u);
}

TEST_F(ExchangeTest, NoTimeToWaitMeansNoSendAndATimeout)
{
    ScanCollector c;
    auto* driver = Prepare(c, 0, 1300);
    c.SetTimeoutValue(0);
    c.SetWaitSendValue(0);
    EXPECT_EQ(Exchange(c), 0);
    EXPECT_TRUE(driver->Sent().empty());
    EXPECT_EQ(m_poster.Count(UM_COMM_TIMEOUT_IDLE), 1u);

    // A hard stop gives up at once: nothing sent, nothing announced.
    c.SetTimeoutValue(100);
    c.GetMemberContainer().SetValue(CMemberContainer::kHardStop, 1);
    m_poster.Clear();
    EXPECT_EQ(Exchange(c), 0);
    EXPECT_TRUE(driver->Sent().empty());
    EXPECT_EQ(m_poster.Messages().size(), 0u);
}

// With station error marking a time-out fails the station's values at once
// and tells whether the connection had been up.
TEST_F(ExchangeTest, TimeoutMarksTheValuesOfItsStation)
{
    ScanCollector c;
    auto* driver = Prepare(c, 3, 1300);
    SharedMemory shm;
    shm.Install(c);
    c.SetStationMarking(1, 4);
    c.AddMonitorDeviceTable(1, {Dev(0x90, 1, DEV_TYPE_WORD, 2, 4), Dev(0x90, 2, DEV_TYPE_WORD, 2, 5)},
                            {shm.Slot(0), shm.Slot(1)});
    uint16_t words[1] = {};
    uint8_t cyclicStatus = DEV_STATUS_VALID;
    CDevice cyclic = Dev(0x90, 9);
    c.AddCyclicReceiveDevice(&cyclic, 1, words, &cyclicStatus, nullptr);

    EXPECT_EQ(Exchange(c), 0);
    EXPECT_EQ(shm.Status(0), DEV_STATUS_ERROR);
    EXPECT_EQ(shm.Status(1), DEV_STATUS_NONE);  // another station
    EXPECT_EQ(cyclicStatus, DEV_STATUS_ERROR);
    EXPECT_EQ(Exchange(c), 0);
    const auto messages = m_poster.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_COMM_TIMEOUT_STATE);
    EXPECT_EQ(messages[0].lParam, 0);
    EXPECT_EQ(messages[1].lParam, 2);
    EXPECT_EQ(CallbackLog::Get().updates.size(), 2u);
    EXPECT_EQ(c.IsConnected(), 0);
    EXPECT_EQ(driver->Sent().size(), 6u);
}

// A direct access that times out while the collector is paused (loaded,
// not yet started) fails the station's values at once; a paused collector
// reports nothing.
TEST_F(ExchangeTest, TimeoutWhilePausedMarksTheStationAtOnce)
{
    ScanCollector c;
    Prepare(c, 3, 1300);
    SharedMemory shm;
    shm.Install(c);
    c.SetStationMarking(1, 4);
    c.AddMonitorDeviceTable(1, {Dev(0x90, 1, DEV_TYPE_WORD, 2, 4), Dev(0x90, 2, DEV_TYPE_WORD, 2, 5)},
                            {shm.Slot(0), shm.Slot(1)});
    uint16_t words[1] = {};
    uint8_t cyclicStatus = DEV_STATUS_VALID;
    CDevice cyclic = Dev(0x90, 9);
    c.AddCyclicReceiveDevice(&cyclic, 1, words, &cyclicStatus, nullptr);
    c.PauseUnstarted();

    EXPECT_EQ(Exchange(c), 0);
    EXPECT_EQ(shm.Status(0), DEV_STATUS_ERROR);
    EXPECT_EQ(shm.Status(1), DEV_STATUS_NONE) << "another station";
    EXPECT_EQ(cyclicStatus, DEV_STATUS_ERROR);
    EXPECT_EQ(m_poster.Count(UM_COMM_TIMEOUT_STATE), 0u);
}

// Requests from the second driver's device go out as they are; a frame that
// asks for no answer is not waited for.
TEST_F(ExchangeTest, RequestsOfASecondDeviceArePassedThrough)
{
    ScanCollector c;
    auto* driver = Prepare(c, 0, 1300);
    c.UseSecondDriver(new testsupport::ScriptedCommDriver);
    Bytes noAnswer = {0x02, 'l', 'D', 0x03};
    Bytes request = {0x05, 0x01};
    driver->Expect(noAnswer, {});
    driver->Expect(request, {0x15, 0x09});
    std::vector<uint8_t> answer(CDataCollector::kReceiveBufferSize);
    int answerLength = -1;
    c.OnReceivedData(nullptr, noAnswer.data(), static_cast<int>(noAnswer.size()), answer.data(), answerLength);
    EXPECT_EQ(answerLength, 0);
    EXPECT_EQ(m_stepping.TickCount64(), 1000u);  // nothing was waited for
    c.OnReceivedData(nullptr, request.data(), static_cast<int>(request.size()), answer.data(), answerLength);
    ASSERT_EQ(answerLength, 2);
    EXPECT_EQ(answer[0], 0x15);
    EXPECT_EQ(answer[1], 0x09);
    EXPECT_TRUE(driver->ScriptDone());
    // The device's NAK is its own business: no error, no notice.
    EXPECT_EQ(c.GetErrorManager().GetErrorCount(), 0);
    EXPECT_EQ(m_poster.Messages().size(), 0u);
    EXPECT_EQ(c.GetMemberContainer().Value(CMemberContainer::kPassThrough), 0u);
}

TEST_F(CollectorTest, BitWritesKeepTheOtherBitsOfTheirWords)
{
    ScanCollector c;
    constexpr uint32_t code = 0x90;
    c.memory[code << 24 | 0] = 0x1234;
    c.memory[code << 24 | 1] = 0xFFFF;
    const CDevice bits = Dev(code, 14, DEV_TYPE_BIT, 1);
    uint8_t source[3] = {1, 1, 0};
    EXPECT_EQ(c.SendBitDeviceData(&bits, 3, source), DEVICE_WRITTEN);
    ASSERT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].count, 2);
    ASSERT_EQ(c.writes.size(), 1u);
    EXPECT_EQ(c.writes[0].count, 2);
    EXPECT_EQ(c.writes[0].address, code << 24 | 0);
    EXPECT_EQ(c.Word(code << 24 | 0), 0xD234);
    EXPECT_EQ(c.Word(code << 24 | 1), 0xFFFE);

    uint8_t read[3] = {9, 9, 9};
    uint8_t status = 0;
    c.ReceiveBitDeviceDataDirectly(&bits, 3, read, &status, nullptr, 0);
    EXPECT_EQ(status, DEV_STATUS_VALID);
    EXPECT_EQ((std::vector<uint8_t>(read, read + 3)), (std::vector<uint8_t>{1, 1, 0}));

    // A failed read writes nothing and reports its status.
    c.failStatus = DEV_STATUS_ERROR;
    EXPECT_EQ(c.SendBitDeviceData(&bits, 3, source), static_cast<E_DeviceStatus>(DEV_STATUS_ERROR));
    EXPECT_EQ(c.writes.size(), 1u);
}

TEST_F(CollectorTest, MultipleDeviceReadReadsEachDeviceOnce)
{
    ScanCollector c;
    constexpr uint32_t code = 0x90;
    c.SetRange(code, 0, 99);
    c.memory[code << 24 | 10] = 1010;
    c.memory[code << 24 | 11] = 1111;
    uint16_t a = 0, b = 0, again = 0;
    EXPECT_EQ(c.MultipleDeviceRead({Dev(code, 11), Dev(code, 10), Dev(code, 11)},
                                   {reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&b),
                                    reinterpret_cast<uint8_t*>(&again)}),
              DEV_STATUS_VALID);
    ASSERT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.reads[0].count, 2);
    EXPECT_EQ(a, 1111);
    EXPECT_EQ(b, 1010);
    EXPECT_EQ(again, 1111);

    EXPECT_EQ(c.MultipleDeviceRead({Dev(code, 10), Dev(code, 100)},
                                   {reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&b)}),
              DEV_STATUS_BAD_ADDRESS);
    EXPECT_EQ(c.reads.size(), 1u);
    EXPECT_EQ(c.MultipleDeviceRead({}, {}), 0);
}

TEST_F(CollectorTest, PLCClockIsReadFromTheAreaOfItsDriver)
{
    const uint8_t clockBytes[8] = {0x24, 0x08, 0x15, 0x13, 0x45, 0x30, 0x05, 0x20};
    struct Case {
        unsigned long version;
        uint32_t driver;
        int result;
        int supported;
        uint32_t code;
    } cases[] = {
        {1020, 0x1206, 1, 1, 8},
        {1020, 0x1201, 1, 1, 4},
        {1030, 0x1206, 0, 0, 0},  // the old form is not converted back
        {1030, 0x01030007, 1, 1, 4},
        {1030, 0x01020002, 0, 0, 0},
    };
    for (const Case& k : cases) {
        ScanCollector c;
        c.SetVersion(k.version);
        c.SetDriverID(k.driver);
        for (uint32_t i = 0; i < 4; ++i)
            c.memory[k.code << 24 | (0x35 + i)] = static_cast<uint16_t>(clockBytes[2 * i] | clockBytes[2 * i + 1] << 8);
        uint8_t record[8] = {};
        int supported = 0;
        EXPECT_EQ(c.GetPLCTime(record, supported), k.result) << k.version << std::hex << k.driver;
        EXPECT_EQ(supported, k.supported);
        if (!k.result)
            continue;
        ASSERT_EQ(c.reads.size(), 1u);
        EXPECT_EQ(c.reads[0].address, k.code << 24 | 0x35);
        EXPECT_EQ(c.reads[0].count, 8);
        EXPECT_EQ((std::vector<uint8_t>(record, record + 8)),
                  (std::vector<uint8_t>{2024 & 0xFF, 2024 >> 8, 8, 5, 15, 13, 45, 30}));
    }

    // A failed read leaves the record alone.
    ScanCollector c;
    c.SetVersion(1030);
    c.SetDriverID(0x01010001);
    c.failStatus = DEV_STATUS_ERROR;
    uint8_t record[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    int supported = 0;
    EXPECT_EQ(c.GetPLCTime(record, supported), 0);
    EXPECT_EQ(supported, 1);
    EXPECT_EQ(record[0], 7);
    EXPECT_EQ(CDataCollector::ConvertDriverID(0xFB020001, 1029), 0x1401u);
    EXPECT_EQ(CDataCollector::ConvertDriverID(0x12345678, 1029), 0x12345678u);
}

TEST_F(CollectorTest, DirectAccessWaitsForTheScanToLeaveTheLock)
{
    ScanCollector c;
    // A free lock is taken at once, also by the thread that holds it already.
    EXPECT_EQ(c.CommunicationLock(0), 1);
    c.CommunicationUnlock(0);

    // The scan side holds the lock: a direct access closes the gate and gets
    // the lock when the scan lets go.
    c.DirectDoneEvent().Reset();
    c.CommunicationLock(1);
    auto direct = std::async(std::launch::async, [&] {
        const int taken = c.CommunicationLock(0);
        if (taken)
            c.CommunicationUnlock(0);
        return taken;
    });
    ASSERT_TRUE(m_clock.WaitForWaiters(1));  // the direct access waits for direct done
    EXPECT_FALSE(c.MonitorGateEvent().IsSet());
    c.CommunicationUnlock(1);
    EXPECT_EQ(direct.get(), 1);
    EXPECT_TRUE(c.MonitorGateEvent().IsSet());

    // Nobody lets go within 5 s: the direct access gives up and reopens the gate.
    c.DirectDoneEvent().Reset();
    c.CommunicationLock(1);
    auto late = std::async(std::launch::async, [&] { return c.CommunicationLock(0); });
    ASSERT_TRUE(m_clock.WaitForWaiters(1));
    m_clock.Advance(5000);
    EXPECT_EQ(late.get(), 0);
    EXPECT_TRUE(c.MonitorGateEvent().IsSet());
    c.CommunicationUnlock(1);
}

}  // namespace
