// upload_bench: the program's upload (connect and upload of CFarview, no
// dialog shown) against the panel simulator on loopback, and a bare lockstep
// UDP client and server moving the same bytes in the same blocks (the server
// opening each file at its first block, as the panel does) with the same
// file writes (a temporary and a rename per file, the disk's write-back
// started on a helper thread every 24 MiB written and one sync of the folder
// at the end, as the program does with its mirror), in the program's order:
// the client asks for the next block before it writes the one it received.
// Every timed run
// of either side is a process of its own: the program's run is the first
// connect of a fresh process, which a user always pays, and the bare run
// opens its socket in a fresh process too. The simulator and the bare server
// live in this process. The sides run in pairs after one discarded warm-up
// pair (it warms the panel's side and the page cache only), taking turns to
// lead a pair; it prints the median MB/s of each side, the median of the
// pairs' ratios with the lowest and highest, and the peak resident memory of
// the program's runs. Each run's process draws a window before its clock
// starts, as the program's main window is drawn before a user connects.
// The project case is the sample project with files beside it to make 3,000
// files and 113 MB; its program run is the program's own main window from
// Connect to the first screen drawn with the panel's values.
//
// upload_bench [pairs] [case]   (pairs: default 9; case: "big", "small",
// "project" or "nvram" runs that one alone, for a profiler)
// upload_bench --run program|bare <case> <scratch>
//                               one timed run in this process (what the
//                               pairs start); prints "result <seconds> <KiB>"

#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "farview/shell/AppProfile.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/MainFrame.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/session/NimLinkDataClient.h"
#include "include/LinkMethods.h"
#include "kadkit/FileHelpers.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/NamedObjectUsers.h"
#include "platform/SpareThreads.h"
#include "tools/panelsim/PanelSimulator.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleProject.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QProcess>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFileBlock = 0x4000;
constexpr uint32_t kNvramBlock = 0x2000;
constexpr uint32_t kPanelAddress = 0x7F0000F1;  // 127.0.0.241
constexpr uint32_t kBareAddress = 0x7F0000F2;   // 127.0.0.242
constexpr uint16_t kBarePort = 9031;
// Model 263 keeps regions of 256, 128 and 64 KiB in its NVRAM.
constexpr uint32_t kNvramBytes = 0x40000 + 0x20000 + 0x10000;

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    const char* key;  // chooses the case on the command line
    std::vector<std::pair<QString, uint32_t>> files;  // below the panel root, size
    double target = 0;  // of the ratio; 0: no row in the comparison table
    // Set: the panel serves the sample project with `files` beside it in its
    // data folder (as many as make the project's count), and the program's
    // run lasts from its main window's Connect to the first screen drawn
    // with the panel's values. Once written, `files` lists the whole panel.
    bool liveScreen = false;
    uint32_t projectFiles = 0;  // the live project's count of files
};

QString PanelRoot(const Case& c, const QString& scratch)
{
    return scratch + (c.liveScreen ? QStringLiteral("/live/") + QLatin1String(sampleproject::kPanelFolder)
                                   : QStringLiteral("/panel"));
}

// Every file below the panel root with its size, in name order.
std::vector<std::pair<QString, uint32_t>> PanelFiles(const QString& root)
{
    std::vector<std::pair<QString, uint32_t>> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.emplace_back(QDir(root).relativeFilePath(path), static_cast<uint32_t>(QFileInfo(path).size()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

void WriteFile(const QString& path, uint32_t size, uint32_t seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    std::vector<char> chunk(std::min<uint32_t>(size, 1u << 20));
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 31 + seed);
    for (uint32_t left = size; left > 0;) {
        const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(chunk.size()));
        f.write(chunk.data(), n);
        left -= n;
    }
}

long PeakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// Context switches (voluntary and involuntary) and time on a CPU.
struct ThreadUse {
    long switches = 0;
    double cpuSeconds = 0;
};

ThreadUse operator-(const ThreadUse& a, const ThreadUse& b)
{
    return {a.switches - b.switches, a.cpuSeconds - b.cpuSeconds};
}

ThreadUse ThreadUseOf(const QString& task)
{
    ThreadUse use;
    std::ifstream status(QFile::encodeName(task + QStringLiteral("/status")).constData());
    std::string line;
    while (std::getline(status, line)) {
        if (line.find("ctxt_switches:") != std::string::npos)
            use.switches += std::stol(line.substr(line.find(':') + 1));
    }
    // The first field of schedstat: nanoseconds on a CPU.
    std::ifstream schedstat(QFile::encodeName(task + QStringLiteral("/schedstat")).constData());
    long long ns = 0;
    schedstat >> ns;
    use.cpuSeconds = ns / 1e9;
    return use;
}

// Every live thread of this process, by thread ID.
std::map<int, ThreadUse> ThreadUses()
{
    std::map<int, ThreadUse> uses;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        uses[QFileInfo(task).fileName().toInt()] = ThreadUseOf(task);
    }
    return uses;
}

// The whole process, threads that ended included.
ThreadUse ProcessUse()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {usage.ru_nvcsw + usage.ru_nivcsw, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// With UPLOAD_BENCH_SWITCHES set, a run prints per block (kFileBlock bytes
// of the case; the NVRAM's blocks counted as such) the context switches and
// the CPU time of every thread busy in it, and of the threads that ended
// during it (the program's upload thread), as thread ID: switches / us; the
// starting process prints the same of its own threads during each run (the
// simulator's for the program's runs, the bare server's for the bare runs,
// with the run's process as one of them).
class ThreadUseReport {
public:
    ThreadUseReport(const Case& c, const char* side)
        : m_on(std::getenv("UPLOAD_BENCH_SWITCHES") != nullptr), m_case(c), m_side(side)
    {
        if (m_on) {
            m_threads = ThreadUses();
            m_process = ProcessUse();
        }
    }
    ~ThreadUseReport()
    {
        if (m_on)
            Print();
    }

private:
    void Print()
    {
        double blocks = kNvramBytes / kNvramBlock;
        for (const auto& file : m_case.files)
            blocks += (file.second + kFileBlock - 1) / kFileBlock;
        const ThreadUse process = ProcessUse() - m_process;
        ThreadUse live;
        std::string text;
        for (const auto& [tid, now] : ThreadUses()) {
            const ThreadUse use = now - m_threads[tid];
            if (use.switches * 20 < blocks)
                continue;  // idle during the run
            live = {live.switches + use.switches, live.cpuSeconds + use.cpuSeconds};
            text += Format(tid == ::getpid() ? "main" : std::to_string(tid).c_str(), use, blocks);
        }
        text += Format("ended", process - live, blocks);
        std::printf("  %-7s per block %s:%s\n", m_side,
                    Format("all", process, blocks).c_str() + 1, text.c_str());
    }

    static std::string Format(const char* name, const ThreadUse& use, double blocks)
    {
        char text[80];
        std::snprintf(text, sizeof text, " %s %.2f / %.1f us", name, use.switches / blocks,
                      use.cpuSeconds / blocks * 1e6);
        return text;
    }

    bool m_on;
    const Case& m_case;
    const char* m_side;
    std::map<int, ThreadUse> m_threads;
    ThreadUse m_process;
};

void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

sockaddr_in Address(uint32_t host, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}

// The bare pair: a request is (file index, offset, length), the answer the
// bytes; index 0xFFFFFFFF reads the NVRAM image.
struct Request {
    uint32_t file;
    uint32_t offset;
    uint32_t length;
};

class BareServer {
public:
    BareServer(const std::vector<QString>& files, const std::vector<char>& nvram) : m_nvram(nvram)
    {
        for (const QString& f : files)
            m_paths.push_back(QFile::encodeName(f));
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = Address(kBareAddress, kBarePort);
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        m_thread = std::thread([this] { Serve(); });
    }
    ~BareServer()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    void Serve()
    {
        std::vector<char> block(kFileBlock);
        for (;;) {
            Request r{};
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_socket, &r, sizeof r, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n != sizeof r)
                return;
            const uint32_t size = std::min<uint32_t>(r.length, kFileBlock);
            ssize_t got = 0;
            if (r.file == 0xFFFFFFFFu) {
                std::memcpy(block.data(), m_nvram.data() + r.offset, size);
                got = size;
            } else if (r.file < m_paths.size()) {
                // A file is opened when its first block is asked for, as any
                // server that sends it must, and kept open for the next blocks.
                if (r.file != m_open) {
                    if (m_fd >= 0)
                        ::close(m_fd);
                    m_fd = ::open(m_paths[r.file].constData(), O_RDONLY | O_CLOEXEC);
                    m_open = r.file;
                }
                got = ::pread(m_fd, block.data(), size, r.offset);
            }
            ::sendto(m_socket, block.data(), static_cast<size_t>(std::max<ssize_t>(got, 0)), 0,
                     reinterpret_cast<const sockaddr*>(&from), length);
        }
    }

    const std::vector<char>& m_nvram;
    std::vector<QByteArray> m_paths;
    uint32_t m_open = 0xFFFFFFFFu;  // the file m_fd holds
    int m_fd = -1;
    int m_socket = -1;
    std::thread m_thread;
};

class BareClient {
public:
    BareClient()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in server = Address(kBareAddress, kBarePort);
        ::connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    }
    ~BareClient() { ::close(m_socket); }

    bool Ask(const Request& r) { return ::send(m_socket, &r, sizeof r, 0) == sizeof r; }
    bool Receive(uint32_t length, char* out)
    {
        return ::recv(m_socket, out, length, 0) == static_cast<ssize_t>(length);
    }

private:
    int m_socket = -1;
};

// The program's early write-back, for the bare client: each time a run of
// bytes has been written since the last start, a helper thread syncs the
// target's file system while the transfer goes on, unless the last start
// still runs; the helper is waited for before the sync at the end.
class BareWriteBack {
public:
    explicit BareWriteBack(const QString& target) : m_target(QFile::encodeName(target)) {}
    ~BareWriteBack() { Wait(); }

    void Written(uint64_t bytes)
    {
        m_pending += bytes;
        if (m_pending < CNimLinkDataClient::FileReads::kWriteBackRun || !m_idle.load(std::memory_order_acquire))
            return;
        m_pending = 0;
        Wait();
        m_idle.store(false, std::memory_order_relaxed);
        m_sync = platform::Thread([this] {
            SyncFolder(QFile::decodeName(m_target));
            m_idle.store(true, std::memory_order_release);
        });
    }
    void Wait()
    {
        if (m_sync.joinable())
            m_sync.join();
    }

private:
    const QByteArray m_target;
    uint64_t m_pending = 0;
    std::atomic<bool> m_idle{true};
    platform::Thread m_sync;
};

// The bare transfer of every file and the NVRAM image into `target`. In the
// program's order: the request for the next block goes out before the
// received block is written (and before a finished file is put in place), so
// the disk's work overlaps the server's; one request is on the wire at a
// time, on one thread. The disk's write-back starts early, as the program's.
bool BareUpload(const Case& c, const QString& target)
{
    std::vector<Request> requests;
    for (uint32_t i = 0; i < c.files.size(); ++i) {
        for (uint32_t offset = 0; offset < c.files[i].second; offset += kFileBlock)
            requests.push_back({i, offset, std::min(kFileBlock, c.files[i].second - offset)});
        // An empty file still becomes a file.
        if (c.files[i].second == 0)
            requests.push_back({i, 0, 0});
    }
    for (uint32_t offset = 0; offset < kNvramBytes; offset += kNvramBlock)
        requests.push_back({0xFFFFFFFFu, offset, kNvramBlock});

    BareClient client;
    BareWriteBack writeBack(target);
    std::vector<char> block(kFileBlock);
    std::vector<char> nvram(kNvramBytes);
    QFile file;
    QString local;
    if (!requests.empty() && requests[0].length > 0 && !client.Ask(requests[0]))
        return false;
    for (size_t k = 0; k < requests.size(); ++k) {
        const Request& r = requests[k];
        const bool isNvram = r.file == 0xFFFFFFFFu;
        char* into = isNvram ? nvram.data() + r.offset : block.data();
        if (r.length > 0 && !client.Receive(r.length, into))
            return false;
        if (k + 1 < requests.size() && requests[k + 1].length > 0 && !client.Ask(requests[k + 1]))
            return false;
        if (isNvram)
            continue;
        if (r.offset == 0) {
            local = target + QLatin1Char('/') + c.files[r.file].first;
            QDir().mkpath(QFileInfo(local).path());
            file.setFileName(local + QStringLiteral(".part"));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        if (file.write(into, r.length) != qint64(r.length))
            return false;
        writeBack.Written(r.length);
        if (r.offset + r.length >= c.files[r.file].second) {
            file.close();
            if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(local).constData()) != 0)
                return false;
        }
    }
    writeBack.Wait();
    SyncFolder(target);
    return true;
}

uint64_t CaseBytes(const Case& c)
{
    uint64_t bytes = kNvramBytes;
    for (const auto& [path, size] : c.files)
        bytes += size;
    return bytes;
}

double MBps(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

// The program's connect and upload, timed; false (and said) when it failed.
// The mirror's folder is made with the online project, before the connect:
// it is written back before the clock starts, as the bare side's folder is.
bool TimeProgram(const Case& c, CNimLLinkManager* manager, const QString& scratch, double& seconds)
{
    std::unique_ptr<CFarview> online = CFarview::Create();
    SyncFolder(scratch);
    int connected = 0;
    {
        ThreadUseReport use(c, "program");
        const auto start = Clock::now();
        connected = online->Connect(kPanelAddress, manager);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    online->StopMonitor();
    online->Release(1);
    online.reset();
    if (!connected)
        std::fprintf(stderr, "upload_bench: %s: the program's upload failed\n", c.name);
    return connected;
}

// The program's path from Connect to the first live screen, timed: its main
// window (made and drawn before the clock starts, as a user's is) connects
// as the Connect command does (the link manager started, the connect and
// upload, the runtime started on the uploaded project), and the clock stops
// once the first screen, drawn after the panel's first answer to its device
// reads, has been handed to the window and the window has taken it. False
// (and said) when it failed.
bool TimeFirstLiveScreen(const Case& c, const QString& scratch, double& seconds)
{
    // As the program starts: its named objects, the panel session as the
    // frame's online project.
    platform::SetProgramNamedObjects(&CFarviewApp::RemoveNamedObjects);
    CMainFrame::SetInstancePlace(platform::UseNamedObjects());
    CMainFrame::SetOnlineProjectFactory(&CFarview::CreateOnlineProject);
    CFarviewApp farview;
    if (!farview.InitInstance(QString())) {
        std::fprintf(stderr, "upload_bench: %s: the program did not start\n", c.name);
        farview.ExitInstance();
        platform::LeaveNamedObjects();
        return false;
    }
    CMainFrame* frame = farview.MainFrame();
    frame->grab();
    QCoreApplication::processEvents();
    SyncFolder(scratch);
    bool shown = false;
    {
        ThreadUseReport use(c, "program");
        const auto start = Clock::now();
        auto* view = frame->Connect(kPanelAddress) ? dynamic_cast<CPanelhostDlg*>(frame->RuntimeView()) : nullptr;
        const double connected = std::chrono::duration<double>(Clock::now() - start).count();
        CScreenManager* screen = view ? view->ScreenWindow() : nullptr;
        bool late = false;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&late] { late = true; });
        bound.start(60000);
        // A presentation asks the window for a repaint by a queued call: the
        // loop wakes for it.
        while (screen && !late && screen->Presentations() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        shown = screen && screen->Presentations() > 0;
        if (shown)
            QCoreApplication::processEvents();  // the repaint it asked for
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // UPLOAD_BENCH_STAGES: when the Connect returned (the runtime started)
        // and when the first live screen reached the window.
        if (std::getenv("UPLOAD_BENCH_STAGES"))
            std::printf("  program stages: connected and started %.3f s, first live screen %.3f s\n", connected,
                        seconds);
    }
    if (!shown)
        std::fprintf(stderr, "upload_bench: %s: no live screen came after the program's connect\n", c.name);
    if (frame->IsConnected())
        frame->Disconnect(1);
    farview.ExitInstance();
    platform::LeaveNamedObjects();
    return shown;
}

// The bare transfer into `target`, timed; false (and said) when it failed.
bool TimeBare(const Case& c, const QString& target, double& seconds)
{
    ThreadUseReport use(c, "bare");
    const auto start = Clock::now();
    const bool done = BareUpload(c, target);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!done)
        std::fprintf(stderr, "upload_bench: %s: the bare transfer failed\n", c.name);
    return done;
}

QString BareTarget(const QString& scratch) { return scratch + QStringLiteral("/bare"); }

// One timed run of `side` in a fresh process of this program: its seconds
// and the process's peak resident memory; false (and said) when it failed.
bool RunInProcess(const char* side, const Case& c, const QString& scratch, double& seconds, long& peakKiB)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--run"), QString::fromLatin1(side), QString::fromLatin1(c.key), scratch};
    // UPLOAD_BENCH_TOOL runs the program's side under a profiler, e.g.
    // "valgrind --tool=callgrind --collect-atstart=no --toggle-collect=CFarview::Connect*".
    QStringList tool = QString::fromLocal8Bit(qgetenv("UPLOAD_BENCH_TOOL")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (std::strcmp(side, "program") == 0 && !tool.isEmpty()) {
        const QString program = tool.takeFirst();
        run.start(program, tool + QStringList{QCoreApplication::applicationFilePath()} + arguments);
    } else {
        run.start(QCoreApplication::applicationFilePath(), arguments);
    }
    if (!run.waitForFinished(600000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "upload_bench: %s: the %s run's process failed (%s, exit code %d)\n", c.name,
                     side, run.exitStatus() == QProcess::CrashExit ? "crashed" : "ended", run.exitCode());
        return false;
    }
    bool found = false;
    for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
        if (line.startsWith("result ")) {
            const QList<QByteArray> fields = line.split(' ');
            found = fields.size() == 3;
            seconds = found ? fields[1].toDouble() : 0;
            peakKiB = found ? fields[2].toLong() : 0;
        } else if (!line.isEmpty()) {
            std::printf("%s\n", line.constData());
        }
    }
    if (!found)
        std::fprintf(stderr, "upload_bench: %s: the %s run printed no result\n", c.name, side);
    return found;
}

// Writes the case's panel folder; for the live project the sample and as
// many of the case's files beside it as make its count, and `c.files` then
// lists the whole panel. False (and said) when it could not be written.
bool WritePanel(Case& c, const QString& scratch, std::vector<char>& nvram)
{
    const QString panelRoot = PanelRoot(c, scratch);
    QDir(panelRoot).removeRecursively();
    nvram.assign(0x100000, 0x5A);
    if (c.liveScreen) {
        const QString sample = QFileInfo(panelRoot).path();
        QByteArray image;
        QString reason;
        if (!sampleproject::WriteSample(sample) ||
            !panelsim::PanelSimulator::LoadNvramImage(sample + QLatin1Char('/') + QLatin1String(sampleproject::kNvramFile),
                                                      image, &reason)) {
            std::fprintf(stderr, "upload_bench: the sample project cannot be written in %s %s\n",
                         qPrintable(sample), qPrintable(reason));
            return false;
        }
        nvram.assign(image.begin(), image.end());
        const size_t own = PanelFiles(panelRoot).size();
        c.files.resize(c.projectFiles > own ? std::min<size_t>(c.files.size(), c.projectFiles - own) : 0);
    }
    uint32_t seed = 1;
    for (const auto& [path, size] : c.files)
        WriteFile(panelRoot + QLatin1Char('/') + path, size, seed++);
    if (c.liveScreen)
        c.files = PanelFiles(panelRoot);
    return true;
}

void RunCase(Case c, int runs, const QString& scratch)
{
    std::vector<char> nvram;
    if (!WritePanel(c, scratch, nvram))
        return;
    const QString panelRoot = PanelRoot(c, scratch);
    std::vector<QString> panelFiles;
    for (const auto& file : c.files)
        panelFiles.push_back(panelRoot + QLatin1Char('/') + file.first);

    CNimLLinkManager* manager = CNimLLinkManager::Instance();
    manager->Init();
    panelsim::PanelConfig config;
    config.address = kPanelAddress;
    config.port = LINK_PANEL_PORT;
    config.projectFolder = panelRoot;
    config.nvram = QByteArray(nvram.data(), static_cast<int>(nvram.size()));
    if (c.liveScreen)
        config.screenNo = sampleproject::kFirstScreen;
    panelsim::PanelSimulator panel(config);
    if (!panel.Start(manager)) {
        std::fprintf(stderr, "upload_bench: cannot start the simulator on 127.0.0.241\n");
        return;
    }
    BareServer bare(panelFiles, nvram);

    std::vector<double> programTimes;
    std::vector<double> bareTimes;
    long peakKiB = 0;
    // The file service's requests the program's runs make (only they ask
    // the simulator): the bare side makes one exchange a block.
    const auto fileRequests = [&](uint16_t method) { return panel.RequestCount(LINK_CLASS_FILE, method); };
    const size_t listsBefore = fileRequests(LINK_FILE_LIST_FOLDERS) + fileRequests(LINK_FILE_LIST_FILES);
    const size_t blocksBefore = fileRequests(LINK_FILE_READ_BLOCK);
    // Each timed run starts with nothing left to write back (the last run's
    // files and their removal, other writers' data): its one sync at the end
    // writes its own files only.
    // The bare side's folder exists before its run, as the program's mirror
    // does: its one sync at the end is never skipped for want of a folder
    // (the NVRAM case writes no file into it).
    const auto runProgram = [&](double& seconds) {
        long peak = 0;
        ThreadUseReport panelSide(c, "panel");  // the simulator's threads in this process
        const bool ok = RunInProcess("program", c, scratch, seconds, peak);
        peakKiB = std::max(peakKiB, peak);
        return ok;
    };
    const auto runBare = [&](double& seconds) {
        const QString target = BareTarget(scratch);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        SyncFolder(scratch);
        long peak = 0;
        ThreadUseReport serverSide(c, "server");  // the bare server's thread in this process
        return RunInProcess("bare", c, scratch, seconds, peak);
    };
    for (int run = -1; run < runs; ++run) {
        double programTime = 0;
        double bareTime = 0;
        const bool programFirst = run % 2 == 0;
        if (programFirst && !runProgram(programTime))
            return;
        if (!runBare(bareTime))
            return;
        if (!programFirst && !runProgram(programTime))
            return;
        if (run >= 0) {
            programTimes.push_back(programTime);
            bareTimes.push_back(bareTime);
        }
    }
    const double programRuns = runs + 1;  // the warm-up pair's run asks too
    const double lists =
        (fileRequests(LINK_FILE_LIST_FOLDERS) + fileRequests(LINK_FILE_LIST_FILES) - listsBefore) / programRuns;
    const double blocks = (fileRequests(LINK_FILE_READ_BLOCK) - blocksBefore) / programRuns;
    panel.Stop();
    const uint64_t bytes = CaseBytes(c);
    // The two runs of a pair meet the same load on a shared machine: the
    // ratio is the median of the pairs' ratios, and the times shown are that
    // pair's, so that their ratio is the row's.
    bench::Ratios ratios;
    for (size_t i = 0; i < programTimes.size(); ++i)
        ratios.Add(programTimes[i] > 0 ? bareTimes[i] / programTimes[i] : 0);
    const size_t middle = ratios.MiddleRun();
    const double programTime = programTimes.empty() ? 0 : programTimes[middle];
    const double bareTime = bareTimes.empty() ? 0 : bareTimes[middle];
    const double programRate = MBps(bytes, programTime);
    const double bareRate = MBps(bytes, bareTime);
    std::printf("%-34s program %8.1f MB/s (%7.3f s)  bare %8.1f MB/s (%7.3f s)  ratio %5.2f "
                "(the pair at the median; pairs %4.2f-%4.2f)  peak RSS %ld MB\n",
                c.name, programRate, programTime, bareRate, bareTime, ratios.Middle(), ratios.Low(), ratios.High(),
                peakKiB / 1024);
    std::printf("%-34s program's file requests per run: %.0f folder and file lists, %.0f block reads "
                "(%zu files)\n",
                "", lists, blocks, c.files.size());
    if (c.target > 0) {
        char ours[32], baseline[32];
        // The live screen's target is on time: its row shows the times.
        if (c.liveScreen) {
            std::snprintf(ours, sizeof ours, "%.3f s", programTime);
            std::snprintf(baseline, sizeof baseline, "%.3f s", bareTime);
        } else {
            std::snprintf(ours, sizeof ours, "%.1f MB/s", programRate);
            std::snprintf(baseline, sizeof baseline, "%.1f MB/s", bareRate);
        }
        bench::PrintRow((std::string("upload, ") + c.name).c_str(), ours, baseline, ratios, c.target);
    }
    std::fflush(stdout);
}

QtMessageHandler g_qtMessages = nullptr;

// The offscreen platform warns that it cannot pass a window's size hints on
// each time a dialog shows; the line says nothing about the upload and would
// bury the figures.
void DropSizeHintWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("propagateSizeHints")))
        return;
    if (g_qtMessages)
        g_qtMessages(type, context, text);
}

// One timed run of `side` ("program" or "bare") in this process, the
// simulator and the bare server running in the process that started it.
// What a user's program has done before the first connect: its main window
// is drawn, so the font database is loaded (the first text measured in a
// process that has drawn none reads the system's whole font configuration).
// Each run's process draws one window before its clock starts.
void DrawWindowFirst()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Farview"), &window));
    window.show();
    window.grab();
    QCoreApplication::processEvents();
}

int RunOne(const std::string& side, const Case& c, const QString& scratch)
{
    double seconds = 0;
    bool ok = false;
    if (side == "program" && c.liveScreen) {
        ok = TimeFirstLiveScreen(c, scratch, seconds);
    } else if (side == "program") {
        DrawWindowFirst();
        CNimLLinkManager* manager = CNimLLinkManager::Instance();
        manager->Init();
        ok = TimeProgram(c, manager, scratch, seconds);
    } else {
        DrawWindowFirst();
        ok = TimeBare(c, BareTarget(scratch), seconds);
    }
    if (ok)
        std::printf("result %.6f %ld\n", seconds, PeakRssKiB());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtMessages = qInstallMessageHandler(DropSizeHintWarning);
    QApplication app(argc, argv);
    const bool one = argc > 4 && std::strcmp(argv[1], "--run") == 0;
    // A run's process shares the settings and documents folder of the
    // process that started it.
    QTemporaryDir ownScratch;
    const QString scratch = one ? QString::fromLocal8Bit(argv[4]) : ownScratch.path();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch + QStringLiteral("/config"));
    kadkit::SetDocumentsFolderForTesting(scratch + QStringLiteral("/documents"));
    if (!CLanguageResources::Instance()->Load(QStringLiteral("l.eng"))) {
        std::fprintf(stderr, "upload_bench: the l.eng bundle is missing beside the program\n");
        return 1;
    }
    SetMessageBoxHookForTesting([](const QString& text, QMessageBox::Icon) {
        std::fprintf(stderr, "upload_bench: %s\n", qPrintable(text));
        return static_cast<int>(QMessageBox::Yes);
    });
    CAppProfile::WriteInt(profile::kMonitorTimeout, 3000);
    CAppProfile::WriteInt(profile::kMonitorRetry, 0);
    // The program's main window starts without its start dialog and connects
    // without asking for the control authority.
    CAppProfile::WriteInt(profile::kShowInitDlg, 0);
    CAppProfile::WriteInt(profile::kConnectControlRight, 0);
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch + QStringLiteral("/state")));

    Case big{"one 64 MiB file", "big", {{QStringLiteral("FlashDisk/data/big.dat"), 64u << 20}}, 0.95};
    Case small{"2,000 files of 4 KiB in 20 folders", "small", {}, 0.9};
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 100; ++file)
            small.files.emplace_back(QStringLiteral("FlashDisk/data/d%1/f%2.dat").arg(folder).arg(file), 4096);
    }
    // A project of 3,000 files and 113 MB: the sample project, 100 files of
    // 640 KiB and the rest of 16 KiB in 30 folders of its data folder. From
    // Connect to its first live screen is to take within 1.1 times what the
    // bare loop takes to move its files, a ratio of at least 1 / 1.1.
    Case project{"Connect to the first live screen, a project of 3,000 files, 113 MB", "project", {},
                 1 / 1.1};
    project.liveScreen = true;
    project.projectFiles = 3000;
    for (int file = 0; file < 100; ++file)
        project.files.emplace_back(QStringLiteral("FlashDisk/data/p29/g%1.dat").arg(file), 640u << 10);
    for (int file = 0; file < 2900; ++file)
        project.files.emplace_back(QStringLiteral("FlashDisk/data/p%1/f%2.dat").arg(file % 29).arg(file), 16u << 10);
    Case nvram{"the NVRAM images", "nvram", {}};
    const char* only = one ? argv[3] : argc > 2 ? argv[2] : nullptr;
    int result = 0;
    if (one) {
        result = 1;
        for (Case* c : {&big, &small, &project, &nvram}) {
            if (std::strcmp(only, c->key) != 0)
                continue;
            if (c->liveScreen)
                c->files = PanelFiles(PanelRoot(*c, scratch));  // as the starting process wrote it
            result = RunOne(argv[2], *c, scratch);
        }
    } else {
        const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
        bench::PrintBaseline("upload", "a lockstep UDP client and server of the bench's own moving the "
                                       "same bytes in the same blocks (the server opening each file at its "
                                       "first block), each file written to a temporary "
                                       "and renamed, the write-back started on a helper thread every "
                                       "24 MiB written and one sync at the end; one thread that asks for "
                                       "the next block before it writes the last, as the program does; each run of either side is a "
                                       "fresh process, the program's including its first connect "
                                       "(each process has drawn a window first, as the program's main "
                                       "window is drawn before a user connects); for the first live "
                                       "screen the program's run lasts from its main window's Connect "
                                       "(link manager, connect, upload, the runtime started on the "
                                       "uploaded project) until the first screen drawn with the panel's "
                                       "device values has reached the window, against the bare loop "
                                       "moving the same files and NVRAM bytes");
        for (const Case* c : {&big, &small, &project, &nvram}) {
            if (!only || std::strcmp(only, c->key) == 0)
                RunCase(*c, runs, scratch);
        }
    }
    SetMessageBoxHookForTesting({});
    CLanguageResources::ResetForTesting();
    CNimLLinkManager::ResetForTesting();
    return result;
}
