#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kernit/tests/ProjectFixture.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Poster.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/tests/TagpoolFixture.h"
#include "tools/panelsim/PanelSimulator.h"

#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t kBoundMs = 10000;
constexpr platform::WindowId kMainWindow = 0x62;

// ctest runs every test in a process of its own and in parallel, so each test
// serves its panel on a loopback address no other test binds.
uint32_t PanelAddressOfThisTest()
{
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const uint8_t last = name == "APauseEndsAScanWaitingForASilentPanel"          ? 56
                         : name == "AScreensPlcBlockShowsThePanelsValuesAndASilentPlcTimesOut" ? 57
                                                                                              : 54;
    return 0x7F000000u | last;
}

// The whole path of a PLC value: the panel simulator's device table, the
// connection module loaded by name, its collector's scan, shared memory and
// the wrappers.
class AcquisitionLinkTest : public ProjectTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        StartDeviceMemory(1);
        CNimLLinkManager::ResetForTesting();
        m_manager = CNimLLinkManager::Instance();
        m_manager->Init();
        CProductInfo::SetMainWindow(kMainWindow);
        const uint32_t address = PanelAddressOfThisTest();
        m_poster.SetSendHandler([address](const platform::PostedMessage& m) -> intptr_t {
            if (m.message == UM_GET_PANEL_IP)
                return address;
            return m.message == UM_GET_LOCAL_IP ? 0x7F000001 : 0;
        });
        panelsim::PanelConfig config;
        config.address = address;
        config.port = LINK_PANEL_PORT;
        m_panel = std::make_unique<panelsim::PanelSimulator>(config);
        ASSERT_TRUE(m_panel->Start(m_manager));

        testsupport::Project project;
        ASSERT_EQ(project.property.connections.size(), 1u);
        ASSERT_TRUE(Load(project));
        QString error;
        ASSERT_TRUE(m_property->LoadConnDllModule(error)) << error.toStdString();
        m_acq = CDeviceAcq::Instance();
        m_acq->Init();
        m_acq->InsertDisplay(0, &m_display);
    }
    void TearDown() override
    {
        CDeviceAcq::ResetForTesting();
        if (m_panel)
            m_panel->Stop();
        m_panel.reset();
        CNimLLinkManager::ResetForTesting();
        CProductInfo::SetMainWindow(0);
        StopDeviceMemory();
        ProjectTest::TearDown();
    }

    // Draws until the device shows the value (each drawing lets the
    // connections it saw scan again), within a bound.
    bool ShowsAfterScans(const CDeviceInfo& device, uint16_t expected)
    {
        for (int wake = 0; wake < 200; ++wake) {
            if (m_display.Wait(kBoundMs) != platform::kWaitObject0)
                return false;
            uint16_t value = 0;
            if (CGraphicMemWrap::GetDevData(device, &value, 2) == DEV_STATUS_VALID && value == expected)
                return true;
            const uint32_t mask = m_acq->InqureDisplayBuffer(0);
            for (uint16_t n = 0; n < DEV_MAX_CONNECTIONS; ++n) {
                if (mask & (1u << n))
                    m_acq->SetDoMonitorEvent(n);
            }
        }
        return false;
    }

    // Lets the connections scan again until done() holds, within a bound.
    bool AfterScans(const std::function<bool()>& done)
    {
        for (int wake = 0; wake < 200; ++wake) {
            if (done())
                return true;
            if (m_display.Wait(kBoundMs) != platform::kWaitObject0)
                return done();
            for (uint16_t n = 0; n < DEV_MAX_CONNECTIONS; ++n)
                m_acq->SetDoMonitorEvent(n);
        }
        return done();
    }
    // The time-out messages of connection 0 so far: their lParam (0 raised, 1 cleared).
    std::vector<intptr_t> TimeoutsOfConnection0()
    {
        std::vector<intptr_t> seen;
        for (const platform::PostedMessage& m : m_poster.Messages()) {
            if (m.message == UM_COMM_TIMEOUT_IDLE && m.wParam == 0)
                seen.push_back(m.lParam);
        }
        return seen;
    }

    platform::RecordingPoster m_poster;
    platform::ScopedPoster m_usePoster{m_poster};
    CNimLLinkManager* m_manager = nullptr;
    std::unique_ptr<panelsim::PanelSimulator> m_panel;
    CDeviceAcq* m_acq = nullptr;
    platform::Event m_display{false, false};
};

}  // namespace

TEST_F(AcquisitionLinkTest, APlcWordOfThePanelReachesTheScreensAndWritesReachThePanel)
{
    ASSERT_EQ(m_acq->GetCollectorCount(), 1);
    ASSERT_NE(m_acq->GetDataCollectorObj(0), nullptr) << "made by the module loaded by name";
    m_panel->Devices().SetPlcWord(0, 100, 0x2468);
    std::vector<CDeviceInfo> screen = {Plc(100), Plc(101)};
    shared->InsertScreenDevices(screen);
    m_acq->Start();
    EXPECT_TRUE(ShowsAfterScans(Plc(100), 0x2468));

    // A stored write shows at once, and the panel holds it.
    const uint16_t value = 0x1357;
    EXPECT_TRUE(CActionMemWrap::SetDevData(Plc(101), &value, 2, 1, 0));
    uint16_t shown = 0;
    EXPECT_EQ(CGraphicMemWrap::GetDevData(Plc(101), &shown, 2), DEV_STATUS_VALID);
    EXPECT_EQ(shown, 0x1357);
    EXPECT_EQ(m_panel->Devices().PlcWord(0, 101), 0x1357);

    // An immediate read asks the panel.
    m_panel->Devices().SetPlcWord(0, 102, 0x0102);
    uint8_t ok = 0;
    EXPECT_TRUE(CActionMemWrap::GetDevDataUrgently(Plc(102), &shown, &ok));
    EXPECT_EQ(ok, DEV_STATUS_VALID);
    EXPECT_EQ(shown, 0x0102);

    // A disabled connection is not written.
    const uint16_t disabled = 1;
    ASSERT_TRUE(CActionMemWrap::SetDevData(InternalWord(DEV_AREA_HS, 504), &disabled, 2, 1, 0));
    m_acq->Pause();
    m_acq->Restart();
    const size_t writes = m_panel->RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_WRITE);
    EXPECT_FALSE(CActionMemWrap::SetDevData(Plc(101), &value, 2, 1, 0));
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_WRITE), writes);
    m_acq->Stop();
}

TEST_F(AcquisitionLinkTest, APauseEndsAScanWaitingForASilentPanel)
{
    std::vector<CDeviceInfo> screen = {Plc(100)};
    shared->InsertScreenDevices(screen);
    m_panel->SetReplyHook([](uint16_t, uint16_t, panelsim::Reply& reply) { reply.send = false; });
    const size_t before = m_panel->TotalRequests();
    m_acq->Start();
    ASSERT_TRUE(m_panel->WaitForRequests(before + 1, kBoundMs)) << "the scan now waits for an answer";
    auto paused = std::async(std::launch::async, [this] { m_acq->Pause(); });
    EXPECT_EQ(paused.wait_for(std::chrono::milliseconds(3000)), std::future_status::ready)
        << "not after the scan's time-outs and retries";
    paused.wait();
    m_acq->Stop();
}

// A block of PLC words as a screen's character display registers it (read
// word by word into the object's own buffer under its lock) gets the panel's
// values through the connection module's scan. A PLC that stops answering
// puts connection 0 in time-out once; its next answer ends the time-out.
TEST_F(AcquisitionLinkTest, AScreensPlcBlockShowsThePanelsValuesAndASilentPlcTimesOut)
{
    m_panel->Devices().SetPlcWord(0, 200, 0x4241);
    m_panel->Devices().SetPlcWord(0, 201, 0x4443);
    m_acq->Start();
    m_acq->Pause();
    CDeviceInfo block = Plc(200);
    uint8_t bytes[4] = {};
    uint8_t status = DEV_STATUS_NONE;
    std::recursive_mutex lock;
    m_acq->InsertBulkDevice(&block.m_Device, 2, bytes, &status, &lock, true);
    m_acq->Restart();
    const auto shows = [&](std::array<uint8_t, 4> expected) {
        return AfterScans([&] {
            std::lock_guard guard(lock);
            return status == DEV_STATUS_VALID && std::equal(expected.begin(), expected.end(), bytes);
        });
    };
    EXPECT_TRUE(shows({0x41, 0x42, 0x43, 0x44}));
    EXPECT_TRUE(TimeoutsOfConnection0().empty());

    m_panel->Devices().SetPlcAnswering(0, false);
    EXPECT_TRUE(AfterScans([&] { return TimeoutsOfConnection0() == std::vector<intptr_t>{0}; }))
        << "the time-out reaches the main window once";
    EXPECT_TRUE(AfterScans([&] {
        std::lock_guard guard(lock);
        return status == DEV_STATUS_ERROR;
    }));

    m_panel->Devices().SetPlcWord(0, 201, 0x4645);
    m_panel->Devices().SetPlcAnswering(0, true);
    EXPECT_TRUE(shows({0x41, 0x42, 0x45, 0x46}));
    EXPECT_TRUE(AfterScans([&] { return TimeoutsOfConnection0() == std::vector<intptr_t>{0, 1}; }))
        << "and its end";
    m_acq->Pause();
    m_acq->RemoveBulkDevice(&block.m_Device, 2, bytes, &status);
    m_acq->Stop();
}
