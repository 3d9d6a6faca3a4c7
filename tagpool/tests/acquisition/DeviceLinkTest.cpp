/*
 * Drives the internal-memory collector and a bare device client through the real link manager
 * against a simulated panel on loopback. A test starts a panel, which sets m_panelAddress; the
 * poster's send handler hands that address to whoever asks for the panel's IP. A first read then
 * enrols a device, the poll fetches it, and later reads see the value. Tests follow the poll by
 * counting the requests the panel has received, not by sleeping. The link manager and the
 * collector are process-wide singletons, so the fixture resets them around each test.
 */
#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "platform/Poster.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/tests/TagpoolFixture.h"
#include "testsupport/SeedDump.h"
#include "tools/panelsim/PanelSimulator.h"

#include <QSettings>
#include <QTemporaryDir>

#include <future>

namespace {

// Upper limit for waiting on the poll, in real time: a broken link then fails the test instead of
// hanging it, and a working one returns much sooner.
constexpr uint32_t kBoundMs = 10000;
constexpr platform::WindowId kMainWindow = 0x61;

// Builds an IPv4 address in host order: Loopback(51) is 0x7F000033, or 127.0.0.51.
constexpr uint32_t Loopback(uint8_t last)
{
    return 0x7F000000u | last;
}

// The internal-memory collector against the panel simulator on a loopback
// address of its own, polling every 10 ms.
class DeviceLinkTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        ASSERT_TRUE(m_settings.isValid());
        // Has to come before the QSettings object below is made, so that the values land in the
        // temporary directory and not in the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                           QStringLiteral("Farview 2.10"));
        settings.setValue(QStringLiteral("Option/MonitorElapse"), 10);
        settings.setValue(QStringLiteral("Option/MonitorTimeout"), 2000);
        // Writes the values out before the manager and, later, the collector are set up.
        settings.sync();
        CNimLLinkManager::ResetForTesting();
        m_manager = CNimLLinkManager::Instance();
        m_manager->Init();
        CProductInfo::SetMainWindow(kMainWindow);
        // The handler reads m_panelAddress at the time of the message, so a panel started after
        // SetUp, or a second one, is found without installing a new handler.
        m_poster.SetSendHandler([this](const platform::PostedMessage& m) -> intptr_t {
            if (m.message == UM_GET_PANEL_IP)
                return m_panelAddress;
            if (m.message == UM_GET_LOCAL_IP)
                return Loopback(1);
            return 0;
        });
    }
    void TearDown() override
    {
        // The order matters: the poll ends first, while the panel and the link manager it talks
        // through still exist, then the panel stops, and the manager it was started with goes
        // last.
        CInternalMemoryCollector::ResetForTesting();
        // A test may run without a panel, so the pointer can be null here.
        if (m_panel)
            m_panel->Stop();
        m_panel.reset();
        CNimLLinkManager::ResetForTesting();
        CProductInfo::SetMainWindow(0);
        DeviceMemoryTest::TearDown();
    }

    // Starts a simulator at 127.0.0.last and makes it the panel that the send handler names. A
    // second call destroys the simulator before it, so a reference from an earlier call must not
    // be used afterwards.
    panelsim::PanelSimulator& StartPanel(uint8_t last)
    {
        m_panelAddress = Loopback(last);
        panelsim::PanelConfig config;
        config.address = m_panelAddress;
        config.port = LINK_PANEL_PORT;
        m_panel = std::make_unique<panelsim::PanelSimulator>(config);
        // The exchanges of these tests seed the device client's fuzzer: each
        // datagram, then the length of one word as the length expected.
        m_panel->SetDatagramObserver([](const uint8_t* data, uint32_t size) {
            std::vector<uint8_t> seed(data, data + size);
            // The length is appended low byte first: a datagram of 20 bytes gives a seed of 22
            // that ends in 2, 0.
            seed.insert(seed.end(), {2, 0});
            testsupport::DumpSeed("device_reply", seed.data(), seed.size());
        });
        // An ASSERT cannot stand here, because it returns without a value and this function
        // returns a reference.
        EXPECT_TRUE(m_panel->Start(m_manager));
        return *m_panel;
    }
    // Call StartPanel first, so that a panel listens at m_panelAddress when polling begins.
    CInternalMemoryCollector* StartCollector()
    {
        CInternalMemoryCollector* collector = CInternalMemoryCollector::Instance();
        collector->Init();
        return collector;
    }
    // Waits until the poll asked n times: the answer to request n - 1 is
    // then written.
    bool WaitForPolls(size_t n)
    {
        // The number n counts from the panel's start, so callers add the current TotalRequests()
        // to the number of further polls they need. StartPanel must have run, since m_panel is
        // used unchecked.
        return m_panel->WaitForRequests(n, kBoundMs);
    }

    QTemporaryDir m_settings;
    platform::RecordingPoster m_poster;
    // Refers to m_poster and so must be declared after it: members are destroyed in reverse order,
    // which ends the use before the poster goes.
    platform::ScopedPoster m_usePoster{m_poster};
    CNimLLinkManager* m_manager = nullptr;
    uint32_t m_panelAddress = 0;
    std::unique_ptr<panelsim::PanelSimulator> m_panel;
};

}  // namespace

TEST_F(DeviceLinkTest, AnInternalWordFollowsThePanelAfterOnePoll)
{
    panelsim::PanelSimulator& panel = StartPanel(51);
    panel.Devices().SetInternalWord(DEV_AREA_HW, 5, 0x1234);
    StartCollector();
    uint16_t value = 0;
    // This failing read is needed: it enrols the word, and the poll asks for enrolled devices.
    EXPECT_FALSE(internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2)) << "nothing fetched yet";
    const size_t before = panel.TotalRequests();
    // Two further requests, because the arrival of the second shows that the answer to the first
    // has been stored. With before at 0, the test waits for request 2 and then reads what request
    // 1 fetched.
    ASSERT_TRUE(WaitForPolls(before + 2));
    EXPECT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HW, 5), &value, 2));
    EXPECT_EQ(value, 0x1234);

    // A local write reaches the panel, and what the panel holds comes back.
    const uint16_t written = 0x0BAD;
    EXPECT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HW, 6), &written, 2));
    // Checked without waiting, so the write must have finished its exchange with the panel when
    // SetDevData returns.
    EXPECT_EQ(panel.Devices().InternalWord(DEV_AREA_HW, 6), 0x0BAD);
    // A count of exactly one also shows that the polled value of word 5 was not sent back as a
    // write.
    EXPECT_EQ(panel.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_INTERNAL_WRITE), 1u);
}

TEST_F(DeviceLinkTest, AnAnswerOfTheWrongLengthLeavesTheLocalValues)
{
    panelsim::PanelSimulator& panel = StartPanel(52);
    panel.Devices().SetInternalWord(DEV_AREA_HW, 7, 0x7777);
    StartCollector();
    uint16_t value = 0;
    EXPECT_FALSE(internal->GetDevData(InternalWord(DEV_AREA_HW, 7), &value, 2));
    ASSERT_TRUE(WaitForPolls(panel.TotalRequests() + 2));
    // The good value has to be in place first, otherwise finding it unchanged below would prove
    // nothing.
    ASSERT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HW, 7), &value, 2));
    ASSERT_EQ(value, 0x7777);

    // From now on the panel answers one byte too many.
    panel.SetReplyHook([](uint16_t classId, uint16_t method, panelsim::Reply& reply) {
        if (classId != LINK_CLASS_DEVICE || method != LINK_DEVICE_INTERNAL_READ || reply.params.size() != 2)
            return;
        // The data, its unit size and the announced length all grow together: one word of 2 bytes
        // becomes 3 bytes announced as 3. The reply agrees with itself and differs just from the
        // length that was asked for.
        reply.params[0].data.append('\x55');
        reply.params[0].unitSize += 1;
        const uint32_t announced = uint32_t(reply.params[0].data.size());
        // QByteArray copies the four bytes, so the local variable may go out of scope.
        reply.params[1].data = QByteArray(reinterpret_cast<const char*>(&announced), 4);
    });
    // A request the panel took before the hook was set is answered without
    // it; once a later one is counted, that answer has gone out with the old
    // value, and every answer from then on goes through the hook.
    ASSERT_TRUE(WaitForPolls(panel.TotalRequests() + 1));
    panel.Devices().SetInternalWord(DEV_AREA_HW, 7, 0x1111);
    // The second further request shows that an altered answer, sent after the panel's word changed
    // to 0x1111, has been dealt with.
    ASSERT_TRUE(WaitForPolls(panel.TotalRequests() + 2));
    ASSERT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HW, 7), &value, 2));
    EXPECT_EQ(value, 0x7777) << "the refused answer changed nothing";
}

TEST_F(DeviceLinkTest, AClientWithoutAPanelFailsAndStopsAtOnce)
{
    m_panelAddress = Loopback(53);  // nobody answers there
    CNimLinkDeviceClient client;
    ASSERT_EQ(client.Init(), LINK_RESULT_OK);
    client.SetRemoteAddress(m_panelAddress, 0);
    client._SetBeingTimeout(0xFFFF);
    EXPECT_EQ(client.GetBeingTimeout(), 0xFFFF) << "the whole word is kept";
    client.SetRetryCount(0);
    client.DisableReceivePayload();
    // The first four bytes are the address, low byte first: 5, 0, 0, 1 gives 0x01000005. The ninth
    // is the number of bytes wanted, 2, which matches the answer length passed below.
    const uint8_t record[LINK_DEVICE_RECORD_SIZE] = {5, 0, 0, 1, 0, 0, 0, 0x81, 2, 18};
    // The filler shows whether a failed read wrote into the caller's buffer.
    uint8_t answer[2] = {0xAA, 0xAA};
    EXPECT_NE(client.ReadMultipleDevice(record, 1, answer, 2), 0);
    EXPECT_EQ(answer[0], 0xAA);
}

TEST_F(DeviceLinkTest, ExitEndsAPollWaitingForASilentPanel)
{
    panelsim::PanelSimulator& panel = StartPanel(55);
    // The panel still counts the request but sends nothing, which leaves the poll inside its wait.
    panel.SetReplyHook([](uint16_t, uint16_t, panelsim::Reply& reply) { reply.send = false; });
    CInternalMemoryCollector* collector = StartCollector();
    collector->AddDevice(InternalWord(DEV_AREA_HW, 1), 1);
    ASSERT_TRUE(WaitForPolls(1)) << "the poll now waits up to 2 s for each of 8 attempts";
    // Exit runs on a thread of its own so that the test can put a limit on it.
    auto exited = std::async(std::launch::async, [collector] { collector->Exit(); });
    // The limit is below a single 2 s wait, so an Exit that sat out even one attempt would fail
    // here.
    EXPECT_EQ(exited.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready)
        << "the client's waits end at once";
    exited.wait();
}

// A scan reads device after device with requests of one shape; each must
// still carry its own device, count and payload, whatever came before it,
// and go to the panel the client names at the time.
TEST_F(DeviceLinkTest, EachPlcExchangeCarriesItsOwnDeviceCountAndPanel)
{
    panelsim::PanelSimulator& first = StartPanel(85);
    // The low byte of a value mirrors its address, word 105 holding 0x1105, so an answer for the
    // wrong device shows in the value.
    for (uint32_t a = 0; a < 6; ++a)
        first.Devices().SetPlcWord(0, 100 + a, uint16_t(0x1100 + a));
    CNimLinkDeviceClient client;
    ASSERT_EQ(client.Init(), LINK_RESULT_OK);
    client.SetRemoteAddress(m_panelAddress, 0);
    client.SetLocalAddress(Loopback(1), 0);
    const auto word = [](uint32_t address) { return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, address, 2).m_Device; };
    const auto read = [&](uint32_t address, uint16_t count) {
        // The filler 0xEEEE is not among the panel's values, so a word that was not filled in is
        // noticed.
        std::vector<uint16_t> values(count, 0xEEEE);
        const int result = client.ReadPlcDevice(word(address), count, reinterpret_cast<uint8_t*>(values.data()),
                                                int(2 * count));
        EXPECT_EQ(result, 0) << "address " << address << ", " << count << " words";
        return values;
    };

    struct Step {
        const char* what;
        uint32_t address;
        uint16_t count;  // 0: a write of `written` instead of a read
        uint16_t written;
        std::vector<uint16_t> expected;
    };
    // The order is part of the test: a step changes the address, the count or the direction
    // against the one before it, and the last two rely on the write to word 103.
    const Step steps[] = {
        {"a first read", 100, 1, 0, {0x1100}},
        {"the next device", 101, 1, 0, {0x1101}},
        {"a device further on", 105, 1, 0, {0x1105}},
        {"two words: the count changes, nothing else", 102, 2, 0, {0x1102, 0x1103}},
        {"one word again", 104, 1, 0, {0x1104}},
        {"a write between reads", 103, 0, 0x0BAD, {}},
        {"the written word read back", 103, 1, 0, {0x0BAD}},
        {"the word before it, unchanged", 102, 1, 0, {0x1102}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.count == 0) {
            EXPECT_EQ(client.WritePlcDevice(word(s.address), 1, &s.written, 2), 0);
            EXPECT_EQ(first.Devices().PlcWord(0, s.address), s.written);
        } else {
            EXPECT_EQ(read(s.address, s.count), s.expected);
        }
    }
    // Eight steps less the one write; the read of two words counts as a single request.
    EXPECT_EQ(first.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_READ), 7u);

    // Another panel: the same reads go there from now on.
    panelsim::PanelSimulator& second = StartPanel(86);
    // The first panel held 0x1101 in this word, so the value tells which panel answered.
    second.Devices().SetPlcWord(0, 101, 0x2201);
    // Starting the second panel changed m_panelAddress alone; the client keeps its old target
    // until told otherwise.
    client.SetRemoteAddress(m_panelAddress, 0);
    EXPECT_EQ(read(101, 1), std::vector<uint16_t>{0x2201});
    EXPECT_EQ(second.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_READ), 1u);
    client.Exit();
}
