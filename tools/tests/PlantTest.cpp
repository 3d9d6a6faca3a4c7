// The simulator's plant: its devices move as functions of the time since the
// start, and the program moves them only when asked to.

#include "farview/tests/TestApplication.h"
#include "include/DeviceRecord.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "testsupport/DeviceCodeWriter.h"
#include "tools/panelsim/DeviceService.h"
#include "tools/panelsim/Plant.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/tests/ToolPrograms.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using panelsim::Plant;
using namespace panelsim::plant;

// Caps each wait; a wait ends as soon as its event comes, so a passing run doesn't take this long.
constexpr int kBoundMs = 10000;
constexpr uint32_t kPanelAddress = 0x7F0000EE;  // 127.0.0.238
// Must name the same address as the number above: the program is started with this text, the
// client asks the number.
const QString kPanelAddressText = QStringLiteral("127.0.0.238");

}  // namespace

TEST(PlantTest, EveryMomentHasItsOwnValues)
{
    // The ramp adds one per 200 ms and wraps after 99: 15999 / 200 gives 79, and 20000 gives 0
    // again. The waves fit 50 + 40 * sin over a 20 s turn, rounded: 52 at 199 ms, 53 at 200. The
    // toggle flips every 3 s, so it is on at 10000 but off at 30000, while the alarm is on at
    // both.
    const struct {
        uint64_t ms;
        Plant::Values values;
    } cases[] = {
        {0, {0, 50, false, false}},
        {199, {0, 52, false, false}},
        {200, {1, 53, false, false}},
        {2999, {14, 82, false, false}},
        {3000, {15, 82, true, false}},
        {5000, {25, 90, true, false}},
        {6000, {30, 88, false, false}},
        {9999, {49, 50, true, false}},
        {10000, {50, 50, true, true}},
        {15000, {75, 10, true, true}},
        {15999, {79, 12, true, true}},
        {16000, {80, 12, true, false}},
        {19999, {99, 50, false, false}},
        {20000, {0, 50, false, false}},
        {30000, {50, 50, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        const Plant::Values v = Plant::At(c.ms);
        EXPECT_EQ(v.ramp, c.values.ramp);
        EXPECT_EQ(v.wave, c.values.wave);
        EXPECT_EQ(v.toggle, c.values.toggle);
        EXPECT_EQ(v.alarm, c.values.alarm);
    }
}

TEST(PlantTest, ItWritesItsOwnDevicesAndNoOthers)
{
    panelsim::DeviceService devices;
    // Marks the words on either side of the plant's with values it doesn't produce, so a write one
    // word too far shows.
    devices.SetInternalWord(DEV_AREA_HW, kRampWord - 1, 0x1234);
    devices.SetInternalWord(DEV_AREA_HW, kAlarmWord + 1, 0x4321);
    Plant plant(devices);
    plant.MoveTo(15000);
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kRampWord), 75);
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kWaveWord), 10);
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kToggleWord), 1);
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kAlarmWord), 1);
    // Moving from 15000 to 16000 takes the alarm from on to off, which passes only if the plant
    // also writes the 0.
    plant.MoveTo(16000);
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kAlarmWord), 0) << "the alarm is cleared";
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kRampWord - 1), 0x1234);
    EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, kAlarmWord + 1), 0x4321);
}

// The program with --plant: the ramp read over the link moves on by itself.
TEST(PlantTest, TheSimulatorProgramRunsThePlantWhenAsked)
{
    EnsureApplication();
    QProcess panel;
    panel.start(ToolProgram("farview-panelsim"),
                {QStringLiteral("--address"), kPanelAddressText, QStringLiteral("--plant")});
    ASSERT_TRUE(panel.waitForStarted(kBoundMs));
    QByteArray said;
    // The line may come in pieces, so reading goes on to the newline. A timeout or an early exit
    // ends the loop, and the check below prints what came.
    while (!said.contains('\n') && panel.waitForReadyRead(kBoundMs))
        said += panel.readAllStandardOutput();
    ASSERT_TRUE(said.contains("answering on")) << said.constData();

    CNimLLinkManager::ResetForTesting();
    CNimLLinkManager* manager = CNimLLinkManager::Instance();
    manager->Init();
    CNimLinkDeviceClient client;
    ASSERT_EQ(client.Init(), LINK_RESULT_OK);
    client.SetRemoteAddress(kPanelAddress, 0);
    client.SetLocalAddress(0x7F000001, 0);
    client.SetRetryCount(0);
    const DeviceRecord ramp = MakeDeviceRecord(
        testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, kRampWord), 2, true)
            .m_Device);
    // The start value 0xFFFF is no ramp value, so an answer that left it unfilled fails the range
    // check on the first read.
    const auto read = [&] {
        uint16_t value = 0xFFFF;
        EXPECT_EQ(client.ReadMultipleDevice(ramp.data(), 1, reinterpret_cast<uint8_t*>(&value), 2), 0);
        return value;
    };
    const uint16_t first = read();
    EXPECT_LE(first, kRampTop);
    // Each read is a round trip to the simulator; the ramp steps every 200 ms.
    bool moved = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    // Compares for a difference, not for a larger value, because the ramp may wrap from 99 to 0
    // between reads.
    while (!moved && std::chrono::steady_clock::now() < until)
        moved = read() != first;
    EXPECT_TRUE(moved) << "the ramp stayed at " << first;
    // The client leaves before the link manager it uses is reset.
    client.Exit();
    CNimLLinkManager::ResetForTesting();

    // Asks the program to end by itself; the exit code 0 below shows that it did so in order.
    panel.terminate();
    ASSERT_TRUE(panel.waitForFinished(kBoundMs));
    EXPECT_EQ(panel.exitCode(), 0) << panel.readAllStandardError().constData();
}
