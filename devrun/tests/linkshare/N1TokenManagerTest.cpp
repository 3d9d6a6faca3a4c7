/*
 * Checks how panels on one serial link pass a token around, so that the holder alone may talk.
 * Managers run against a simulated bus: what one driver sends is logged and queued for the other
 * attached stations, and Receive takes it from the queue. A stepping clock replaces real time, so
 * long waits finish quickly and can be measured. Everything runs in one thread, so whatever must
 * happen during a wait is done by a driver's onReceive hook. Token state also shows in a simulated
 * system memory, which the fixture clears before each test.
 */
#include "devrun/linkshare/N1TokenManager.h"

#include "devrun/tests/CollectorFixture.h"
#include "testsupport/SteppingClock.h"

#include <deque>
#include <functional>
#include <map>
#include <set>

namespace {

using Bytes = std::vector<uint8_t>;

// The panel's system memory as the manager reads and writes it: bits and
// words by address.
struct HSMemory {
    static std::map<uint32_t, uint16_t>& Cells()
    {
        static std::map<uint32_t, uint16_t> cells;
        return cells;
    }
    // A word is stored low byte first: 0x34, 0x12 becomes 0x1234. For a bit or a single byte just
    // the first byte is read.
    static void Write(uint32_t address, void* data, uint32_t size, bool word)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        Cells()[address] = word && size >= 2 ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : b[0];
    }
    // An address never written reads as 0. The second byte is written only for a word with room
    // for it, so a one-byte buffer is not overrun.
    static void Read(uint32_t address, void* data, uint32_t size, bool word)
    {
        const uint16_t value = Cells()[address];
        auto* b = static_cast<uint8_t*>(data);
        b[0] = static_cast<uint8_t>(value);
        if (word && size >= 2)
            b[1] = static_cast<uint8_t>(value >> 8);
    }
};

// One serial link shared by several panels. Every frame a panel sends reaches
// every other panel's inbox (one chunk per Receive). Stations listed in
// `answers` are panels played by the bus: a query for station t is answered
// by answers[t] (normally t itself).
struct Bus {
    std::map<uint8_t, std::deque<Bytes>> inbox;
    std::map<uint8_t, uint8_t> answers;
    // The frames sent through drivers, in order. Answers the bus makes up itself are not in here.
    std::vector<Bytes> sent;
    std::set<uint8_t> attached;

    void Deliver(uint8_t from, const Bytes& frame)
    {
        sent.push_back(frame);
        for (uint8_t station : attached) {
            if (station != from)
                inbox[station].push_back(frame);
        }
        // A frame is head, sender, command, station, tail. A query {0xAA, 1, 2, 2, 4} with answers
        // {2, 2} puts {0xBB, 2, 2, 2, 4} into station 1's inbox, and nobody else sees it.
        if (frame.size() == 5 && frame[0] == 0xAA && frame[2] == 2 && frame[4] == 4) {
            const auto it = answers.find(frame[3]);
            if (it != answers.end())
                inbox[from].push_back({0xBB, it->second, 2, it->second, 4});
        }
    }
};

class BusDriver : public CCommDriver {
public:
    // Attaching happens here, so frames sent before a driver exists do not reach its station. The
    // bus is held by reference and has to outlive the driver.
    BusDriver(Bus& bus, uint8_t station) : m_bus(bus), m_station(station) { bus.attached.insert(station); }

    int Open() override { return 1; }
    int Close() override { return 1; }
    int Send(uint8_t* data, uint32_t length) override
    {
        m_bus.Deliver(m_station, Bytes(data, data + length));
        return static_cast<int>(length);
    }
    int Receive(uint8_t* buffer, uint32_t size) override
    {
        // Runs before the queue is looked at, so a frame queued by the hook arrives in this same
        // read.
        if (onReceive)
            onReceive();
        auto& queue = m_bus.inbox[m_station];
        if (queue.empty())
            return 0;
        Bytes chunk = std::move(queue.front());
        queue.pop_front();
        // One call takes one chunk. What does not fit into the buffer is lost, as the chunk has
        // already left the queue.
        const auto n = std::min<size_t>(chunk.size(), size);
        std::copy_n(chunk.begin(), n, buffer);
        return static_cast<int>(n);
    }

    std::function<void()> onReceive;

private:
    Bus& m_bus;
    uint8_t m_station;
};

// Opens the protected running flag to the tests.
class LinkCollector : public TestCollector {
public:
    void SetThreadRunning(int on) { m_bThreadRunning = on; }
};

class N1Test : public CollectorTest {
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        HSMemory::Cells().clear();
        // The manager reaches system memory through these collector callbacks, so they must be set
        // before it is attached or scans.
        m_collector.SetFunctionPointer(DCFN_WRITE_HS_DEVICE, reinterpret_cast<void*>(&HSMemory::Write));
        m_collector.SetFunctionPointer(DCFN_READ_HS_DEVICE, reinterpret_cast<void*>(&HSMemory::Read));
        m_collector.SetTimeoutValue(500);
    }

    // The third value switches link sharing on. With the default of 3 panels the stations are 0, 1
    // and 2.
    static N1TokenManager::Settings Link(uint8_t station, uint8_t panels = 3, uint8_t holding = 2)
    {
        return {station, panels, 1, holding};
    }
    static uint16_t HS(uint32_t address) { return HSMemory::Cells()[address]; }

    // Declared before the scope that installs it, so it is destroyed after the scope has ended.
    testsupport::SteppingClock m_stepping;
    platform::ScopedClock m_steppingScope{m_stepping};
    LinkCollector m_collector;
    Bus m_bus;
};

TEST_F(N1Test, PassingQueriesTheNextStationsInTurnAndHandsOverToTheOneQueried)
{
    struct Case {
        const char* name;
        uint8_t own;
        std::map<uint8_t, uint8_t> answers;
        bool passed;
        std::vector<Bytes> frames;
    };
    // Command 2 asks a station, command 3 hands the token over. Station 1 of 3 asks 2, then 0, and
    // gives up before it would reach itself. The hand-over names the station that was asked, even
    // when station 7 answered for 2.
    const Case cases[] = {
        {"next station answers", 1, {{2, 2}}, true, {{0xAA, 1, 2, 2, 4}, {0xAA, 1, 3, 2, 4}}},
        {"next silent, wraps to 0", 1, {{0, 0}}, true,
         {{0xAA, 1, 2, 2, 4}, {0xAA, 1, 2, 0, 4}, {0xAA, 1, 3, 0, 4}}},
        {"answer from another station still hands to the queried one", 1, {{2, 7}}, true,
         {{0xAA, 1, 2, 2, 4}, {0xAA, 1, 3, 2, 4}}},
        {"last station starts again at 0", 2, {{0, 0}, {1, 1}}, true, {{0xAA, 2, 2, 0, 4}, {0xAA, 2, 3, 0, 4}}},
        {"nobody answers", 1, {}, false, {{0xAA, 1, 2, 2, 4}, {0xAA, 1, 2, 0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus;
        bus.answers = c.answers;
        BusDriver driver(bus, c.own);
        N1TokenManager manager(Link(c.own), QString(), 1);
        manager.Attach(&m_collector, &driver);
        EXPECT_EQ(manager.PassToken(), c.passed);
        EXPECT_EQ(bus.sent, c.frames);
    }
}

TEST_F(N1Test, SilentStationTakesTheWholeWaitBeforeTheNextIsTried)
{
    // Above 1000, so the collector's time-out is the one that decides the wait.
    m_collector.SetTimeoutValue(3000);
    m_bus.answers = {{0, 0}};
    BusDriver driver(m_bus, 1);
    N1TokenManager manager(Link(1), QString(), 1);
    manager.Attach(&m_collector, &driver);
    uint64_t queriedZeroAt = 0;
    // Two frames sent means that station 2 was asked in vain and the query to 0 has just gone out.
    // The first read after it fixes the time.
    driver.onReceive = [&] {
        if (!queriedZeroAt && m_bus.sent.size() == 2)
            queriedZeroAt = m_stepping.TickCount64();
    };
    ASSERT_TRUE(manager.PassToken());
    // The longer of 1000 ms and the collector's time-out, in 5 ms reads.
    EXPECT_GE(queriedZeroAt, 3000u);
    EXPECT_LE(queriedZeroAt, 3000u + 60u);
}

TEST_F(N1Test, AQueriedStationAnswersAndTakesTheTokenItIsHandedThroughTheBus)
{
    BusDriver two(m_bus, 2);
    BusDriver one(m_bus, 1);
    N1TokenManager holder(Link(1), QString(), 1);
    N1TokenManager next(Link(2), QString(), 1);
    holder.Attach(&m_collector, &one);
    next.Attach(&m_collector, &two);

    // Station 2's answer is made by its own manager while station 1 waits.
    one.onReceive = [&] { next.PollLink(); };
    ASSERT_TRUE(holder.PassToken());
    one.onReceive = nullptr;
    // The query, station 2's own answer and the hand-over. The bus has no prepared answers here,
    // so the middle frame can come from the second manager alone.
    EXPECT_EQ(m_bus.sent, (std::vector<Bytes>{{0xAA, 1, 2, 2, 4}, {0xBB, 2, 2, 2, 4}, {0xAA, 1, 3, 2, 4}}));

    m_collector.SetThreadRunning(0);
    HSMemory::Cells()[N1TokenManager::kHSTokenCount] = 6;
    // The hand-over was queued for station 2 when station 1 sent it. Taking the token raises the
    // counter in system memory from 6 to 7.
    ASSERT_TRUE(next.WaitForToken());
    EXPECT_TRUE(next.IsTokenHeld());
    EXPECT_EQ(HS(N1TokenManager::kHSBitTokenHeld), 1);
    EXPECT_EQ(HS(N1TokenManager::kHSTokenCount), 7);
}

TEST_F(N1Test, StationZeroRecreatesALostTokenAfterItsWaitAndOthersNeverDo)
{
    m_collector.SetWaitSendValue(300);
    m_collector.SetThreadRunning(1);

    BusDriver zeroDriver(m_bus, 0);
    N1TokenManager zero(Link(0), QString(), 1);
    zero.OnScanStart(&m_collector, &zeroDriver);
    EXPECT_TRUE(zero.IsTokenHeld());
    // (20 x 100 + 300) ms of silence, then the announcement of the new token.
    const uint64_t tookAt = m_stepping.TickCount64();
    EXPECT_GT(tookAt, 2300u);
    EXPECT_LE(tookAt, 2300u + 30u);
    // Command 1 announces the holder: station 0 tells the others that it has the token.
    EXPECT_EQ(m_bus.sent, (std::vector<Bytes>{{0xAA, 0, 1, 0, 4}}));
    EXPECT_EQ(HS(N1TokenManager::kHSBitTokenHeld), 1);
    EXPECT_EQ(HS(N1TokenManager::kHSHolderStation), 0);
    EXPECT_EQ(zero.TokenEvent().Wait(0), platform::kWaitObject0);

    // Traffic on the link starts the silence over.
    N1TokenManager late(Link(0), QString(), 1);
    // The manager is station 0 but its driver listens as 5, which gives it an inbox apart from the
    // one of the first manager.
    BusDriver lateDriver(m_bus, 5);
    m_bus.inbox[5].push_back({0x55});
    // One second in, station 1 announces itself as holder. The 2300 ms of silence then start
    // again, so the wait must last more than 3300 ms.
    lateDriver.onReceive = [&] {
        if (m_stepping.TickCount64() == tookAt + 1000)
            m_bus.inbox[5].push_back({0xAA, 1, 1, 1, 4});
    };
    const uint64_t lateStart = m_stepping.TickCount64();
    late.OnScanStart(&m_collector, &lateDriver);
    EXPECT_TRUE(late.IsTokenHeld());
    EXPECT_GT(m_stepping.TickCount64() - lateStart, 1000u + 2300u);
    EXPECT_EQ(HS(N1TokenManager::kHSHolderStation), 0);  // its own announcement came last

    // Station 3 waits without limit: only the stop ends its wait.
    N1TokenManager three(Link(3, 4), QString(), 1);
    BusDriver threeDriver(m_bus, 3);
    // OnScanStart does not return while the wait lasts, so the stop has to come from inside a
    // read. A minute is far beyond the 2300 ms after which station 0 would have made a new token.
    threeDriver.onReceive = [&] {
        if (m_stepping.TickCount64() > lateStart + 60000)
            three.OnStop();
    };
    three.OnScanStart(&m_collector, &threeDriver);
    EXPECT_FALSE(three.IsTokenHeld());
    EXPECT_EQ(three.TokenEvent().Wait(0), platform::kWaitTimeout);
}

TEST_F(N1Test, MasterHoldKeepsTheTokenAtMostForTheHoldingTime)
{
    m_collector.SetThreadRunning(1);
    m_bus.answers = {{1, 1}};
    BusDriver driver(m_bus, 0);
    N1TokenManager manager(Link(0, 3, 2), QString(), 1);
    manager.OnScanStart(&m_collector, &driver);
    ASSERT_TRUE(manager.IsTokenHeld());
    // Drops the announcement of the new token, so that only what belongs to the release is checked
    // below.
    m_bus.sent.clear();

    HSMemory::Cells()[N1TokenManager::kHSBitMasterHold] = 1;
    const uint64_t holdFrom = m_stepping.TickCount64();
    uint64_t releasedAt = 0;
    // Twenty scans of 300 ms cover 6 seconds, well over the holding time of 2, so the loop also
    // ends if the token is never given up.
    for (int scan = 0; scan < 20 && manager.IsTokenHeld(); ++scan) {
        manager.OnScanStart(&m_collector, &driver);
        manager.OnScanEnd();
        // The manager clears the hold bit itself once the time is over. The test looks once per
        // scan, so it may notice up to one step of 300 ms late.
        if (!releasedAt && HS(N1TokenManager::kHSBitMasterHold) == 0)
            releasedAt = m_stepping.TickCount64();
        m_stepping.Advance(300);
    }
    ASSERT_NE(releasedAt, 0u);
    EXPECT_GT(releasedAt - holdFrom, 2000u);
    EXPECT_LE(releasedAt - holdFrom, 2000u + 300u + 100u);
    EXPECT_FALSE(manager.IsTokenHeld());
    ASSERT_GE(m_bus.sent.size(), 2u);
    EXPECT_EQ(m_bus.sent.back(), (Bytes{0xAA, 0, 3, 1, 4}));
    // No query went out while the hold was on.
    EXPECT_EQ(std::count(m_bus.sent.begin(), m_bus.sent.end(), Bytes{0xAA, 0, 2, 1, 4}), 1);
    EXPECT_EQ(HS(N1TokenManager::kHSBitTokenHeld), 0);
}

TEST_F(N1Test, ShortAndHostileFramesFromTheLinkAreDroppedWithoutHarm)
{
    // The result is PollLink's answer: 0 when nothing was read, 2 when the token was handed to
    // this station, otherwise 1.
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        std::vector<Bytes> answers;
    };
    // The last complete request in a chunk counts. A cut frame behind a query does not cancel it,
    // but a hand-over behind a query does, and the query then gets no answer.
    const Case cases[] = {
        {"nothing", {}, 0, {}},
        {"lone head", {0xAA}, 1, {}},
        {"cut query", {0xAA, 1, 2, 4}, 1, {}},
        {"bad tail", {0xAA, 1, 2, 4, 5}, 1, {}},
        {"answer head only", {0xBB, 1, 2, 4, 4}, 1, {}},
        {"heads everywhere", Bytes(1024, 0xAA), 1, {}},
        {"hand-over for another station", {0xAA, 1, 3, 2, 4}, 1, {}},
        {"query then cut frame keeps the query", {0xAA, 1, 2, 4, 4, 0xAA, 1}, 1, {{0xBB, 4, 2, 4, 4}}},
        {"garbage then presence check", {0x00, 0x13, 0xAA, 0, 4, 4, 4}, 1, {{0xBB, 4, 4, 4, 4}}},
        {"two frames: the last counts", {0xAA, 1, 2, 4, 4, 0xAA, 1, 3, 4, 4}, 2, {}},
        {"unknown command", {0xAA, 1, 9, 4, 4}, 1, {}},
        {"oversized read", Bytes(4096, 0x04), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus;
        BusDriver driver(bus, 4);
        N1TokenManager manager(Link(4, 8), QString(), 1);
        manager.Attach(&m_collector, &driver);
        // An empty chunk is not queued, so the first case reads from an empty inbox.
        if (!c.bytes.empty())
            bus.inbox[4].push_back(c.bytes);
        EXPECT_EQ(manager.PollLink(), c.result);
        EXPECT_EQ(bus.sent, c.answers);
        // Also holds for the result 2: PollLink reports the hand-over but does not take the token.
        EXPECT_FALSE(manager.IsTokenHeld());
    }
    const Bytes cut = {0xAA, 1, 2};
    EXPECT_FALSE(N1TokenManager::FindRequest(cut).has_value());
    EXPECT_FALSE(N1TokenManager::HoldsFrame(cut, 0xAA, 2));
    // With a station as last argument, a frame from that station does not count. In the next line
    // the sender is 2, and the stray 9 in front is skipped.
    EXPECT_FALSE(N1TokenManager::HoldsFrame(Bytes{0xAA, 3, 1, 3, 4}, 0xAA, 1, 3));
    EXPECT_TRUE(N1TokenManager::HoldsFrame(Bytes{9, 0xAA, 2, 1, 2, 4}, 0xAA, 1, 3));
    // None of these frames was an announcement, so the holder cell is still 0.
    EXPECT_EQ(HS(N1TokenManager::kHSHolderStation), 0);
}

TEST_F(N1Test, DirectAccessWaitsForTheTokenAtMostRetriesPlusOneTimeOuts)
{
    m_collector.SetUserRetryValue(2);
    m_collector.SetTimeoutValue(400);
    N1TokenManager manager(Link(1), QString(), 1);
    N1Manager* installed = &manager;
    // The container is given the address of the pointer and the pointer's size, not the manager
    // itself.
    m_collector.GetMemberContainer().SetMember(CMemberContainer::kN1Manager, &installed, sizeof(installed));
    BusDriver driver(m_bus, 1);
    manager.Attach(&m_collector, &driver);

    int held = -1;
    const uint64_t start = m_stepping.TickCount64();
    EXPECT_EQ(m_collector.N1Lock(held), 0);
    EXPECT_EQ(held, 0);
    // Two retries plus the first try make three waits of 400 ms.
    EXPECT_EQ(m_stepping.TickCount64() - start, 1200u);
    // A failed lock must not leave its user counted.
    EXPECT_EQ(manager.Users(), 0);

    // Setting the event plays the arrival of the token, without any frame on the bus.
    manager.TokenEvent().Set();
    EXPECT_EQ(m_collector.N1Lock(held), 1);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(manager.Users(), 1);
    // While a user is counted the token is not idle.
    EXPECT_FALSE(manager.IsTokenHeldIdle());
    m_collector.N1Unlock();
    EXPECT_EQ(manager.Users(), 0);
    // The manager is local while the collector belongs to the fixture and lives longer, so the
    // pointer has to be taken out here.
    installed = nullptr;
    m_collector.GetMemberContainer().SetMember(CMemberContainer::kN1Manager, &installed, sizeof(installed));
}

}  // namespace
