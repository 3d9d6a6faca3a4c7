// values_bench: device values per second from the panel simulator through
// the acquisition (the connection's module loaded by name, its scan over the
// link) into the shared device memory and a screen's reads of every value,
// against bare link exchanges of the same block reads: one device client
// asking the simulator for the same devices one block each, in lockstep.
// The two run alternately; only the devices of the one visible screen are
// registered, and the bench checks that a scan asks for those and no more.
//
// values_bench [runs]   (default 5; the best run of each counts)
// values_bench --smoke  one scan and one bare pass; fails when the screen's
//                       values differ from the bare reads or the panel's

#include "bench/BenchSupport.h"
#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/ProductInfo.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "platform/Poster.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ProjectFiles.h"
#include "tools/panelsim/PanelSimulator.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPanel = 0x7F0000F3;  // 127.0.0.243
constexpr platform::WindowId kMainWindow = 0x63;
constexpr uint32_t kBoundMs = 10000;
constexpr int kScreenDevices = 500;
constexpr int kScansPerRun = 10;
constexpr uint32_t kFirstAddress = 1000;

// Answers the collector's questions for the session's addresses.
class SessionPoster : public platform::Poster {
public:
    bool Post(platform::WindowId, uint32_t, uintptr_t, intptr_t) override { return true; }
    intptr_t Send(platform::WindowId, uint32_t message, uintptr_t, intptr_t) override
    {
        if (message == UM_GET_PANEL_IP)
            return kPanel;
        return message == UM_GET_LOCAL_IP ? 0x7F000001 : 0;
    }
};

uint16_t PanelValue(int i) { return uint16_t(0x1000 + i * 7); }

CDeviceInfo ScreenDevice(int i)
{
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, kFirstAddress + uint32_t(i), 2);
}

// The running side: the sample project's one connection, the acquisition
// over it and the screen that shows kScreenDevices words.
class Runtime {
public:
    bool Start(const QString& root, std::vector<CDeviceInfo>& screen)
    {
        CProductInfo::ResetForTesting();
        CProductInfo::SetPath(PATH_PRJROOT, root);
        CProductInfo::SetMainWindow(kMainWindow);
        const QString data = root + QStringLiteral("/FlashDisk/data");
        QDir().mkpath(data);
        uint32_t version = 0;
        QString error;
        if (!testsupport::WriteProject(data, testsupport::Project()) ||
            !CProjectProperty::Instance()->LoadPropertyFile(
                CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("property.dat"), version) ||
            !CProjectProperty::Instance()->LoadConnDllModule(error)) {
            std::fprintf(stderr,
                         "values_bench: the project or its connection module did not load:%s\n",
                         qPrintable(error));
            return false;
        }
        m_acq = CDeviceAcq::Instance();
        m_acq->Init();
        m_acq->InsertDisplay(0, &m_display);
        CSharedMemory::Instance()->InsertScreenDevices(screen);
        m_acq->Start();
        return m_acq->GetCollectorCount() == 1;
    }
    ~Runtime()
    {
        if (m_acq)
            m_acq->Stop();
        CDeviceAcq::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CProductInfo::SetMainWindow(0);
        CProductInfo::ResetForTesting();
    }

    // The bare passes run alone: the collector would scan on its own after a
    // pause without requests.
    void Pause() { m_acq->Pause(); }
    void Resume()
    {
        m_acq->Restart();
        m_askNext = false;
    }

    // Waits for `scans` scans of the connection, the screen reading every
    // value after each; false when a scan does not come within the bound.
    bool Scans(int scans, const std::vector<CDeviceInfo>& screen, std::vector<uint16_t>& values)
    {
        values.assign(screen.size(), 0);
        for (int done = 0; done < scans;) {
            if (m_askNext) {
                m_askNext = false;
                m_acq->SetDoMonitorEvent(0);
            }
            if (m_display.Wait(kBoundMs) != platform::kWaitObject0)
                return false;
            const uint32_t mask = m_acq->InqureDisplayBuffer(0);
            if (!(mask & 1u))
                continue;
            ++done;
            for (size_t i = 0; i < screen.size(); ++i) {
                if (CGraphicMemWrap::GetDevData(screen[i], &values[i], 2) != DEV_STATUS_VALID)
                    values[i] = 0;
            }
            m_askNext = true;
        }
        return true;
    }

private:
    CDeviceAcq* m_acq = nullptr;
    bool m_askNext = false;  // the first scan starts with the acquisition
    platform::Event m_display{false, false};
};

// The bare side: the same block reads, one exchange each.
bool BarePass(CNimLinkDeviceClient& client, const std::vector<CDeviceInfo>& screen,
              std::vector<uint16_t>& values)
{
    values.assign(screen.size(), 0);
    for (size_t i = 0; i < screen.size(); ++i) {
        uint8_t bytes[2] = {0, 0};
        if (client.ReadPlcDevice(screen[i].m_Device, 1, bytes, 2) != 0)
            return false;
        values[i] = uint16_t(bytes[0] | bytes[1] << 8);
    }
    return true;
}

bool SameValues(const std::vector<uint16_t>& runtime, const std::vector<uint16_t>& bare)
{
    for (size_t i = 0; i < runtime.size(); ++i) {
        if (runtime[i] != PanelValue(int(i)) || bare[i] != PanelValue(int(i))) {
            std::fprintf(stderr,
                         "values_bench: device %zu: the screen shows 0x%04X, the bare read 0x%04X, "
                         "the panel "
                         "holds 0x%04X\n",
                         i, runtime[i], bare[i], PanelValue(int(i)));
            return false;
        }
    }
    return true;
}

int Run(bool smoke, int runs)
{
    QTemporaryDir scratch;
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("state"))));
    SessionPoster poster;
    platform::ScopedPoster usePoster(poster);
    bench::DeviceMemory memory(64);
    if (!memory.Ok()) {
        std::fprintf(stderr,
                     "values_bench: the battery-backed memory (libBoardkit.so beside the program) "
                     "could not be opened\n");
        return 1;
    }
    CNimLLinkManager::ResetForTesting();
    CNimLLinkManager* manager = CNimLLinkManager::Instance();
    manager->Init();
    panelsim::PanelConfig config;
    config.address = kPanel;
    config.port = LINK_PANEL_PORT;
    panelsim::PanelSimulator panel(config);
    if (!panel.Start(manager)) {
        std::fprintf(stderr, "values_bench: cannot start the simulator on 127.0.0.243\n");
        return 1;
    }
    std::vector<CDeviceInfo> screen;
    for (int i = 0; i < kScreenDevices; ++i) {
        panel.Devices().SetPlcWord(0, kFirstAddress + uint32_t(i), PanelValue(i));
        screen.push_back(ScreenDevice(i));
    }
    // Words the panel holds that no visible screen shows: never asked for.
    for (int i = 0; i < 100; ++i)
        panel.Devices().SetPlcWord(0, uint32_t(i), 0xDEAD);

    int result = 1;
    {
        Runtime runtime;
        CNimLinkDeviceClient bare;
        bare.Init();
        bare.SetRemoteAddress(kPanel, 0);
        if (runtime.Start(scratch.filePath(QStringLiteral("run")), screen)) {
            result = smoke ? 0 : 1;
            std::vector<uint16_t> shown, read;
            // The first scan fills the screen; the runs time the scans after it.
            const bool scanned = runtime.Scans(1, screen, shown);
            runtime.Pause();
            const bool first = scanned && BarePass(bare, screen, read);
            runtime.Resume();
            if (!first || !SameValues(shown, read)) {
                std::fprintf(stderr, "values_bench: the first scan or bare pass failed\n");
                result = 1;
            } else if (smoke) {
                std::printf(
                    "values: %d devices, the screen shows what the bare reads and the panel hold\n",
                    kScreenDevices);
            } else {
                double best = 1e30, bestBare = 1e30;
                const size_t before = panel.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_READ);
                bool ok = true;
                for (int run = 0; run < runs && ok; ++run) {
                    if (run > 0)
                        runtime.Resume();
                    best = std::min(best, bench::Seconds([&] {
                                        ok = runtime.Scans(kScansPerRun, screen, shown);
                                    }));
                    runtime.Pause();
                    bestBare = std::min(bestBare, bench::Seconds([&] {
                                            for (int pass = 0; pass < kScansPerRun && ok; ++pass)
                                                ok = BarePass(bare, screen, read);
                                        }));
                }
                const size_t asked =
                    panel.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_READ) - before;
                // Each run: the runtime's scans and the bare passes, each
                // kScreenDevices reads; a scan under way at a pause may add
                // one more.
                const size_t perRun = size_t(2 * kScansPerRun) * kScreenDevices;
                const bool onlyVisible = asked >= size_t(runs) * perRun &&
                                         asked <= size_t(runs) * (perRun + kScreenDevices);
                if (ok && SameValues(shown, read)) {
                    const double values = double(kScansPerRun) * kScreenDevices;
                    const double ours = values / best, baseline = values / bestBare;
                    std::printf(
                        "values (%d devices of the visible screen)  ours %10.0f/s  bare %10.0f/s  "
                        "ratio %5.2f  %s\n",
                        kScreenDevices, ours, baseline, ours / baseline,
                        onlyVisible ? "only the visible screen's devices were asked for"
                                    : "OTHER devices were asked for");
                    char oursText[32], bareText[32];
                    std::snprintf(oursText, sizeof oursText, "%.0f/s", ours);
                    std::snprintf(bareText, sizeof bareText, "%.0f/s", baseline);
                    bench::PrintRow("device values (per second)", oursText, bareText,
                                    ours / baseline, 0.5);
                    result = onlyVisible ? 0 : 1;
                }
            }
        }
        bare.Exit();
    }
    panel.Stop();
    CNimLLinkManager::ResetForTesting();
    return result;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--smoke")
        return Run(true, 1);
    return Run(false, argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
}
