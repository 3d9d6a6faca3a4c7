// values_bench: device values per second from the panel simulator through
// the acquisition (the connection's module loaded by name, its scan over the
// link) into the shared device memory and a screen's reads of every value,
// against a plain UDP client of the bench's own sending the same device-read
// datagrams to the simulator, one block each, in lockstep.
// The two run alternately; only the devices of the one visible screen are
// registered, and the bench checks that a scan asks for those and no more.
// The simulator stands for a panel on another machine: its threads are held
// to a processor of their own, and every thread of both clients (the
// acquisition's, the screen's reads, the bare client) to another one, the
// same for both sides, since this virtual machine's processors do not all
// run at one speed.
//
// values_bench [runs]   (default 5; each run's ratio counts: the median and
//                       the range of the runs)
// values_bench --smoke  one scan and one bare pass; fails when the screen's
//                       values differ from the bare reads or the panel's
// values_bench --only ours|bare [scans]
//                       after the first scan and bare pass, `scans` more of one
//                       side only (default 30), timed: for callgrind or perf
//                       stat, whose counts over two numbers of scans give the
//                       cost of one exchange on that side

#include "bench/BenchSupport.h"
#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/ProductInfo.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Poster.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ProjectFiles.h"
#include "tools/panelsim/PanelSimulator.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPanel = 0x7F0000F3;  // 127.0.0.243
constexpr uint32_t kLocal = 0x7F000001;  // the address the session announces
constexpr platform::WindowId kMainWindow = 0x63;
constexpr uint32_t kBoundMs = 10000;
constexpr int kScreenDevices = 500;
constexpr int kScansPerRun = 30;
constexpr uint32_t kFirstAddress = 1000;

// Answers the collector's questions for the session's addresses.
class SessionPoster : public platform::Poster {
public:
    bool Post(platform::WindowId, uint32_t, uintptr_t, intptr_t) override { return true; }
    intptr_t Send(platform::WindowId, uint32_t message, uintptr_t, intptr_t) override
    {
        if (message == UM_GET_PANEL_IP)
            return kPanel;
        return message == UM_GET_LOCAL_IP ? kLocal : 0;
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
    void Resume() { m_acq->Restart(); }

    // Waits for `scans` scans of the connection, the screen reading every
    // value of each; false when a scan does not come within the bound. As
    // the screens' refresh does, a finished scan asks for the next one
    // before the screen reads its values, so the two run side by side; the
    // scan asked for after the last one is under way when the caller pauses.
    bool Scans(int scans, const std::vector<CDeviceInfo>& screen, std::vector<uint16_t>& values)
    {
        values.assign(screen.size(), 0);
        for (int done = 0; done < scans;) {
            if (m_display.Wait(kBoundMs) != platform::kWaitObject0)
                return false;
            const uint32_t mask = m_acq->InqureDisplayBuffer(0);
            if (!(mask & 1u))
                continue;
            ++done;
            m_acq->SetDoMonitorEvent(0);
            for (size_t i = 0; i < screen.size(); ++i) {
                if (CGraphicMemWrap::GetDevData(screen[i], &values[i], 2) != DEV_STATUS_VALID)
                    values[i] = 0;
            }
        }
        return true;
    }

private:
    CDeviceAcq* m_acq = nullptr;
    platform::Event m_display{false, false};
};

// The bare side: a plain UDP client of the bench's own that sends the same
// device-read datagrams (one block read of one word each, in lockstep) and
// takes the value from the answer, written and read field by field here with
// nothing of the link library. It is what the wire costs a client that checks
// what a real one must: a request built in a reused buffer, one send, one
// receive call that waits, the sender's address, the answering service and
// payload ID checked, the value read within the datagram's bounds.
class BareDeviceClient {
public:
    bool Open(uint32_t panel)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(panel);
        remote.sin_port = htons(LINK_PANEL_PORT);
        // Not connected: the panel answers from a socket of its own to the
        // address and port the request's header names. A receive waits in
        // the call, with the bound as the socket's time-out.
        const timeval bound{kBoundMs / 1000, (kBoundMs % 1000) * 1000};
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) != 0)
            return false;
        m_remote = remote;
        m_panel = panel;
        m_port = ntohs(local.sin_port);
        return true;
    }
    ~BareDeviceClient()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // The word at `device`; false when no fitting answer came.
    bool ReadWord(const CDeviceInfo& device, uint16_t& value)
    {
        const size_t size = WriteRequest(device.m_Device, ++m_payloadId);
        if (::sendto(m_socket, m_request.data(), size, 0, reinterpret_cast<const sockaddr*>(&m_remote),
                     sizeof m_remote) != ssize_t(size))
            return false;
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(m_socket, m_answer.data(), m_answer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0)
                return false;
            // Only the panel's device service answers, and an answer to an
            // earlier request that timed out is not this one's.
            if (from.sin_addr.s_addr == m_remote.sin_addr.s_addr && FromDeviceService(size_t(got)) &&
                U32(kHeaderAt + 10) == m_payloadId)
                return ReadAnswer(size_t(got), value);
        }
    }

private:
    static constexpr size_t kHeaderAt = 2;  // after the preamble
    static constexpr uint32_t kHeaderLength = 54;
    static constexpr size_t kCidAt = kHeaderAt + kHeaderLength + 6;
    static constexpr size_t kMethodAt = kCidAt + 21;

    template <typename T>
    void Put(size_t at, T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            m_request[at + i] = uint8_t(uint64_t(value) >> (8 * i));
    }
    uint32_t U32(size_t at) const
    {
        return uint32_t(m_answer[at]) | uint32_t(m_answer[at + 1]) << 8 |
               uint32_t(m_answer[at + 2]) << 16 | uint32_t(m_answer[at + 3]) << 24;
    }
    uint16_t U16(size_t at) const { return uint16_t(m_answer[at] | m_answer[at + 1] << 8); }

    // A node of the header: address, port, class code, class, object 1 and instance 1.
    void PutNode(size_t at, uint64_t address, uint16_t port, uint16_t cCode, uint16_t classId)
    {
        Put<uint64_t>(at, address);
        Put<uint16_t>(at + 8, port);
        Put<uint16_t>(at + 10, cCode);
        Put<uint16_t>(at + 12, classId);
        m_request[at + 14] = 1;
        m_request[at + 15] = 1;
    }

    // Preamble, header, the class-instance element with one method of two
    // parameters (the device record and the count), trailer.
    size_t WriteRequest(const CDevice& device, uint32_t payloadId)
    {
        Put<uint16_t>(0, LINK_PAYLOAD_PREAMBLE);
        const size_t h = kHeaderAt;
        Put<uint16_t>(h, LINK_HEADER_TAG);
        Put<uint32_t>(h + 2, kHeaderLength);
        Put<uint16_t>(h + 6, LINK_PROTOCOL_VERSION);
        Put<uint16_t>(h + 8, LINK_OPT_RESPONSE_WANTED);
        Put<uint32_t>(h + 10, payloadId);
        m_request[h + 14] = LINK_TYPE_UDP;
        m_request[h + 15] = LINK_TYPE_UDP;
        PutNode(h + 16, kLocal, m_port, LINK_CCODE_REMOTE, LINK_CLASS_DEVICE_CLIENT);
        PutNode(h + 32, m_panel, LINK_PANEL_PORT, LINK_CCODE_RUNTIME, LINK_CLASS_DEVICE);
        Put<uint64_t>(h + 48, 0);
        Put<uint32_t>(h + 56, ~kHeaderLength);

        // The method: fixed part, parameter count, the record, the count, check word.
        const uint32_t recordParam = 6 + LINK_DEVICE_RECORD_SIZE;
        const uint32_t countParam = 6 + 2;
        const uint32_t method = 12 + 2 + recordParam + countParam + 4;
        const uint32_t cid = 21 + method + 4;
        Put<uint16_t>(kCidAt, LINK_CID_TAG);
        Put<uint32_t>(kCidAt + 2, cid - 6);
        Put<uint16_t>(kCidAt + 6, 0);
        Put<uint32_t>(kCidAt + 8, 0);
        Put<uint16_t>(kCidAt + 12, LINK_CCODE_RUNTIME);
        Put<uint16_t>(kCidAt + 14, LINK_CLASS_DEVICE);
        m_request[kCidAt + 16] = 1;
        m_request[kCidAt + 17] = 1;
        m_request[kCidAt + 18] = 0;
        Put<uint16_t>(kCidAt + 19, 1);
        size_t at = kMethodAt;
        Put<uint16_t>(at, LINK_DEVICE_PLC_READ);
        Put<uint16_t>(at + 2, LINK_METHOD_SUB_DEFAULT);
        Put<uint16_t>(at + 4, 0);
        Put<uint32_t>(at + 6, method - 10);
        Put<uint16_t>(at + 10, 0);
        Put<uint16_t>(at + 12, 2);
        at += 14;
        m_request[at] = LINK_DCODE_BASIC;
        m_request[at + 1] = LINK_TYPE_BLOCK;
        Put<uint16_t>(at + 2, LINK_DEVICE_RECORD_SIZE);
        Put<uint16_t>(at + 4, 1);
        const uint32_t a = device.m_nAddress;
        const uint8_t record[LINK_DEVICE_RECORD_SIZE] = {
            uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), device.m_nConnection,
            device.m_nNetwork, device.m_nStation, device.m_nAccessType, uint8_t(device.m_nSize),
            LINK_DEVICE_WORD_MARK};
        std::memcpy(&m_request[at + 6], record, sizeof record);
        at += recordParam;
        m_request[at] = LINK_DCODE_BASIC;
        m_request[at + 1] = LINK_TYPE_WORD;
        Put<uint16_t>(at + 2, 2);
        Put<uint16_t>(at + 4, 1);
        Put<uint16_t>(at + 6, 1);
        at += countParam;
        Put<uint32_t>(at, ~(method - 10));
        at += 4;
        Put<uint32_t>(at, ~(cid - 6));
        at += 4;
        Put<uint16_t>(at, LINK_PAYLOAD_TRAILER);
        return at + 2;
    }

    // The answer's source node (the header's first) is the panel's device
    // service at the panel's port.
    bool FromDeviceService(size_t size) const
    {
        const size_t node = kHeaderAt + 16;
        return size >= node + 16 && U16(node + 8) == LINK_PANEL_PORT &&
               U16(node + 10) == LINK_CCODE_RUNTIME && U16(node + 12) == LINK_CLASS_DEVICE &&
               m_answer[node + 14] == 1 && m_answer[node + 15] == 1;
    }

    // The answer's method: its return parameter (the result code), the
    // parameter count, then the values' block of two bytes.
    bool ReadAnswer(size_t size, uint16_t& value) const
    {
        const size_t cid = kHeaderAt + U32(kHeaderAt + 2) + 6;
        const size_t method = cid + 21;
        if (method + 12 + 10 + 2 + 8 > size || !(U16(kHeaderAt + 8) & LINK_OPT_RESPONSE) ||
            !(U16(method + 10) & 1))
            return false;
        const size_t returned = method + 12;
        if (U32(returned + 6) != LINK_DEVICE_RESULT_OK)
            return false;
        const size_t values = returned + 6 + 4 + 2;
        if (U16(values + 2) != 2 || U16(values + 4) != 1)
            return false;
        value = U16(values + 6);
        return true;
    }

    int m_socket = -1;
    sockaddr_in m_remote{};
    uint32_t m_panel = 0;
    uint16_t m_port = 0;
    uint32_t m_payloadId = 0;
    std::array<uint8_t, 256> m_request{};
    std::array<uint8_t, 2048> m_answer{};
};

bool BarePass(BareDeviceClient& client, const std::vector<CDeviceInfo>& screen,
              std::vector<uint16_t>& values)
{
    values.assign(screen.size(), 0);
    for (size_t i = 0; i < screen.size(); ++i) {
        if (!client.ReadWord(screen[i], values[i]))
            return false;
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

enum class Mode { measure, smoke, ours, bare };

struct Processors {
    bool ok = false;
    int client = -1;
    int panel = -1;
};

// The processor this thread runs on for the clients and the next one it may
// use for the panel; not ok where only one is allowed.
Processors TwoProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return {};
    for (int step = 1; step < CPU_SETSIZE; ++step) {
        const int other = (here + step) % CPU_SETSIZE;
        if (CPU_ISSET(other, &allowed))
            return {true, here, other};
    }
    return {};
}

void HoldTo(int processor)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    sched_setaffinity(0, sizeof one, &one);
}

// One side's `scans` passes alone, timed.
int RunOnly(Mode mode, int scans, Runtime& runtime, BareDeviceClient& bare,
            const std::vector<CDeviceInfo>& screen)
{
    std::vector<uint16_t> values;
    bool ok = true;
    double seconds = 0;
    if (mode == Mode::ours) {
        runtime.Resume();
        seconds = bench::Seconds([&] { ok = runtime.Scans(scans, screen, values); });
        runtime.Pause();
    } else {
        seconds = bench::Seconds([&] {
            for (int pass = 0; pass < scans && ok; ++pass)
                ok = BarePass(bare, screen, values);
        });
    }
    if (!ok) {
        std::fprintf(stderr, "values_bench: a scan or bare pass failed\n");
        return 1;
    }
    std::printf("%s: %d passes of %d devices in %.3f s, %.0f values/s\n",
                mode == Mode::ours ? "ours" : "bare", scans, kScreenDevices, seconds,
                double(scans) * kScreenDevices / seconds);
    return 0;
}

int Run(Mode mode, int runs)
{
    const bool smoke = mode == Mode::smoke;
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
    // The panel's threads on one processor, both clients' on another: the
    // simulator and its link start while this thread is held to the first,
    // the acquisition and its links while it is held to the second, on which
    // the bare client runs too.
    const Processors processors = TwoProcessors();
    if (processors.ok)
        HoldTo(processors.panel);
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
    if (processors.ok)
        HoldTo(processors.client);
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
        BareDeviceClient bare;
        if (!bare.Open(kPanel)) {
            std::fprintf(stderr, "values_bench: the bare client's socket could not be opened\n");
        } else if (runtime.Start(scratch.filePath(QStringLiteral("run")), screen)) {
            result = smoke ? 0 : 1;
            std::vector<uint16_t> shown, read;
            // The first scan fills the screen; the runs time the scans after it.
            const bool scanned = runtime.Scans(1, screen, shown);
            runtime.Pause();
            const bool first = scanned && BarePass(bare, screen, read);
            if (!first || !SameValues(shown, read)) {
                std::fprintf(stderr, "values_bench: the first scan or bare pass failed\n");
                result = 1;
            } else if (smoke) {
                std::printf(
                    "values: %d devices, the screen shows what the bare reads and the panel hold\n",
                    kScreenDevices);
            } else if (mode != Mode::measure) {
                result = RunOnly(mode, runs, runtime, bare, screen);
            } else {
                const double values = double(kScansPerRun) * kScreenDevices;
                std::vector<double> ours, baseline;
                bench::Ratios ratios;
                const size_t before = panel.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_READ);
                bool ok = true;
                // The two sides take turns to go first; the acquisition is
                // paused whenever the bare client runs.
                for (int run = 0; run < runs && ok; ++run) {
                    double mine = 0, theirs = 0;
                    const auto timeBare = [&] {
                        theirs = bench::Seconds([&] {
                            for (int pass = 0; pass < kScansPerRun && ok; ++pass)
                                ok = BarePass(bare, screen, read);
                        });
                    };
                    if (run % 2 == 1)
                        timeBare();
                    runtime.Resume();
                    mine = bench::Seconds([&] { ok = ok && runtime.Scans(kScansPerRun, screen, shown); });
                    runtime.Pause();
                    if (run % 2 == 0 && ok)
                        timeBare();
                    ours.push_back(values / mine);
                    baseline.push_back(values / theirs);
                    ratios.Add(theirs / mine);
                }
                const size_t asked =
                    panel.RequestCount(LINK_CLASS_DEVICE, LINK_DEVICE_PLC_READ) - before;
                // Each run: the runtime's scans and the bare passes, each
                // kScreenDevices reads; the scan under way at each pause
                // adds at most one more.
                const size_t perRun = size_t(2 * kScansPerRun) * kScreenDevices;
                const bool onlyVisible = asked >= size_t(runs) * perRun &&
                                         asked <= size_t(runs) * (perRun + kScreenDevices);
                if (ok && SameValues(shown, read)) {
                    // Both sides' rates of the run at the median ratio, so
                    // that their ratio is the row's.
                    const size_t middle = ratios.MiddleRun();
                    std::printf(
                        "values (%d devices of the visible screen)  ours %10.0f/s  bare %10.0f/s  "
                        "ratio %5.2f (the run at the median; runs %4.2f-%4.2f)  %s\n",
                        kScreenDevices, ours[middle], baseline[middle], ratios.Middle(), ratios.Low(),
                        ratios.High(),
                        onlyVisible ? "only the visible screen's devices were asked for"
                                    : "OTHER devices were asked for");
                    char oursText[32], bareText[32];
                    std::snprintf(oursText, sizeof oursText, "%.0f/s", ours[middle]);
                    std::snprintf(bareText, sizeof bareText, "%.0f/s", baseline[middle]);
                    bench::PrintBaseline(
                        "device values",
                        "a plain UDP client of the bench's own (no class of the program) sending "
                        "the same device-read datagrams to the same simulator in lockstep, one word "
                        "each, and taking each value from its answer; the simulator held to one "
                        "processor, every thread of both clients to another");
                    bench::PrintRow("device values (per second)", oursText, bareText, ratios, 0.9);
                    result = onlyVisible ? 0 : 1;
                }
            }
        }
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
        return Run(Mode::smoke, 1);
    if (first == "--only" && argc > 2) {
        const std::string side = argv[2];
        if (side != "ours" && side != "bare") {
            std::fprintf(stderr, "values_bench: --only takes ours or bare, not %s\n", side.c_str());
            return 2;
        }
        return Run(side == "ours" ? Mode::ours : Mode::bare,
                   argc > 3 ? std::max(1, std::atoi(argv[3])) : kScansPerRun);
    }
    return Run(Mode::measure, argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
}
