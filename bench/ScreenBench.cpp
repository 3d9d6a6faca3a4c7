// The screen window end to end against bare QPainter: a scene of 1,000
// lamps, numeric displays, texts, image lamps and switches written in the
// project's own files, built by the screen factory and shown by the screen
// window (build, first refresh cycle, copy into the presentation buffer),
// and the same fills, texts and images drawn by a bare painter into an image
// of the same size. Our side is measured twice: as a change to the scene in
// a window that runs already (what a user meets on every screen change) and
// as the scene in a new window, whose refresh loop starts with it on the
// drawing thread a window before it left, with that thread's fonts and glyphs
// (only the first window of a run starts a thread and loads them anew). Both
// are timed again with the 200 numbers changed before each run, and the new
// window once more on the program's first drawing thread (none parked),
// against the bare drawing on a new thread with nothing laid out. A
// second refresh with no value changed must draw and present nothing. "--smoke" runs each side once and fails when the pictures
// differ beyond the texts' tolerance or the unchanged refresh drew; "--show
// <seconds>" also shows the window on the display for that long (to look at
// it); "--save <folder>" writes both pictures there; "--ours <runs>" runs
// our changes in a running window alone, unchecked, for a profiler,
// "--ours-changing <runs>" the same with the numbers changed before each, and
// "--ours-cold <runs>" our new windows, "--bare <runs>" the bare drawing alone. "--steps <runs>" measures as the
// plain run does and also prints each run's steps: our build, the wait for
// the drawing thread's cycle, its drawing up to the caller's wake, and for
// either side the processor time its threads used, the rest of the run
// (other programs on the processor) and its page faults, and how often a
// thread of ours left the processor (each time, another program may take it).
//
// Both sides run on one processor, the one the bench starts on: the
// processors of a virtual machine need not run at one speed (on the shared
// build machine half of them drew the bare scene in 2.7 ms and the other half
// in 4.3 ms, and which half was slow changed from minute to minute), so a
// side that the system placed on a slow processor would time the machine,
// not the code. Our drawing thread moving to a second processor of the same
// speed costs no measurable time, so the pin takes nothing from our side that
// a user pays.

#include "bench/BenchSupport.h"
#include "bench/ScreenScene.h"
#include "farview/runtime/DrawingThreads.h"
#include "farview/runtime/ScreenManager.h"
#include "include/PathType.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/resources/TextManager.h"
#include "kernit/storage/ProductInfo.h"
#include "tagpool/memory/InternalMemory.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/screens/Screen.h"
#include "vistel/windows/WindowBroker.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>


namespace {

using namespace screenscene;

// Pixels that may differ from the bare drawing by more than a rounding step
// of a channel. Both sides draw the same glyphs of the same font through the
// same raster engine and agree exactly here; a text placed at another
// sub-pixel offset by another font or Qt build changes a few anti-aliased
// edge pixels of a glyph, never whole objects (a missing or misplaced object
// changes hundreds, a wrong text dozens).
constexpr int kTolerance = 20;

// Nanoseconds of processor time that the threads of this process have used.
// Both sides run on one processor, so a run's time beyond it went to other
// programs or to the system's own work.
uint64_t ProcessRunNs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return uint64_t(used.tv_sec) * 1000000000u + uint64_t(used.tv_nsec);
}

// The process's switches from one thread to another on a processor: a
// thread that waits (voluntary) or one that another took the processor from.
long Switches(bool voluntary)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return voluntary ? usage.ru_nvcsw : usage.ru_nivcsw;
}

long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The acquisition seen by the refresh thread: every scan is complete and the
// bench wakes the thread itself. It notes when a cycle asks for the first
// scan, the first step of a cycle after a change.
class BenchAcquisition : public CScreenManager::Acquisition {
public:
    void InsertDisplay(uint8_t, platform::Event* event) override { m_event = event; }
    uint32_t InqureDisplayBuffer(uint8_t) override { return 0; }
    void SetDoMonitorEvent(uint16_t) override {}
    int GetActiveCommCount() override { return 0; }
    bool IsCompleteFirstMonitoring() override
    {
        int64_t none = 0;
        m_cycleStart.compare_exchange_strong(none, bench::Clock::now().time_since_epoch().count());
        return true;
    }
    // Forgets the last cycle's start.
    void ArmCycleStart() { m_cycleStart = 0; }
    bench::Clock::time_point CycleStart() const
    {
        return bench::Clock::time_point(bench::Clock::duration(m_cycleStart.load()));
    }
    void Scan()
    {
        if (platform::Event* event = m_event.load())
            event->Set();
    }

private:
    std::atomic<platform::Event*> m_event{nullptr};
    std::atomic<int64_t> m_cycleStart{0};
};

bool WaitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Waits as the program's user-interface thread waits after a change: asleep
// in its event loop until the drawing thread's repaint request wakes it. A
// waiter that kept its processor busy would take turns on it from the drawing
// thread, which no user meets. The cycle posts the request just before it
// counts the presentation, and any other event wakes the loop too, so the
// last stretch is watched. Events posted before the change must have been
// handled, or the first of them ends the sleep at once.
bool WaitForPresentation(CScreenManager& manager, uint32_t presented)
{
    const auto done = [&] { return manager.Presentations() > presented; };
    if (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return WaitFor(done);
}

// The scene's project in the mirror under root, its texts, images and
// device values loaded as the runtime's start loads them, and the screen list
// over it.
bool LoadScene(const QString& root)
{
    CProductInfo::ResetForTesting();
    CProductInfo::SetPath(PATH_PRJROOT, root);
    // Where the project's storage entries put the pictures.
    CProductInfo::SetPath(PATH_IMAGE, root + QStringLiteral("\\FlashDisk\\image\\"));
    if (!WriteProject(root))
        return false;
    const QString data = CProductInfo::PathText(PATH_PRJSAVE);
    CTextManager* texts = CTextManager::Instance();
    texts->Init();
    CImageManager* images = CImageManager::Instance();
    images->Init();
    images->SetImageDir(images->GetDefaultImagePath());
    if (!texts->LoadTextInfoTable(data + QStringLiteral("text.dat")) ||
        !images->LoadImgLibFile(data + QStringLiteral("imageLib.dat")) ||
        !images->LoadImgInfoFile(data + QStringLiteral("image_info.dat")))
        return false;
    texts->SetCurLanguageID(0);
    CImageBufferManager::Instance()->Init(1);
    CFontBufferManager::Instance()->Init();
    if (!SetValues())
        return false;
    CScreenList* list = CScreenList::Instance();
    list->Init();
    _tagDispDevInfo display;
    display.width = kWidth;
    display.height = kHeight;
    list->InsertDisplayInfo(&display);
    return list->GetScreenInfoObj(kScreen) != nullptr;
}

void UnloadScene()
{
    CFontBufferManager::ResetForTesting();
    CImageBufferManager::ResetForTesting();
    CImageManager::ResetForTesting();
    CTextManager::ResetForTesting();
    CInternalMemory::ResetForTesting();
    CScreenList::ResetForTesting();
    CProductInfo::ResetForTesting();
}

// Where the time of one timed run went ("--steps"), in milliseconds. Our
// side: the build (until ShowScreen returns), from there to the start of the
// drawing thread's cycle (negative when the cycle began during the build's
// last steps), and from then to the caller's wake by the repaint request.
struct Steps {
    double build = 0;
    double toCycle = 0;
    double cycle = 0;
    // The time our threads ran, and the rest of the run: the processor
    // taken by other programs or the system.
    double ran = 0;
    double others = 0;
    long pageFaults = 0;
    // Our side: how often a thread of ours left the processor.
    long switches = 0;
};

struct Outcome {
    double seconds = 0;
    QImage picture;
    int64_t firstDraws = 0;
    int64_t unchangedDraws = -1;
    uint32_t unchangedPresentations = 0;
    Steps steps;
};

double Ms(bench::Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void StartWindow(CScreenManager& manager, bool show)
{
    manager.resize(kWidth, kHeight);
    if (show)
        manager.show();
    manager.SetDisplay(0);
    manager.Init();
    manager.CreateBackBuffer();
}

// Shows screen `id` and waits until the refresh thread has presented it:
// the build, the first cycle's drawing and the copy into the presentation
// buffer. A new window's thread starts drawing at once; a running one waits
// for the acquisition's first scan of the new screen, which the bench gives
// at once.
bool ShowAndPresent(CScreenManager& manager, BenchAcquisition& acquisition, uint32_t id,
                    Outcome& out)
{
    const bool running = manager.HasRefreshThread();
    const uint32_t presented = manager.Presentations();
    const uint32_t cycles = manager.CompletedCycles();
    const uint64_t drawsBefore = CScreen::ChildDrawsForTesting();
    bool ok = true;
    // The repaint requests of earlier cycles are handled first, as the
    // program's event loop would have handled them long before.
    QCoreApplication::processEvents();
    acquisition.ArmCycleStart();
    const uint64_t ran = ProcessRunNs();
    const long faults = PageFaults();
    const long vol = Switches(true);
    const long invol = Switches(false);
    bench::Clock::time_point start;
    bench::Clock::time_point built;
    bench::Clock::time_point woke;
    out.seconds = bench::Seconds([&] {
        start = bench::Clock::now();
        ok = manager.ShowScreen(id) == 0;
        built = bench::Clock::now();
        if (running)
            acquisition.Scan();
        ok = ok && WaitForPresentation(manager, presented);
        woke = bench::Clock::now();
    });
    out.steps.pageFaults = PageFaults() - faults;
    out.steps.switches = Switches(true) - vol + Switches(false) - invol;
    out.steps.build = Ms(built - start);
    out.steps.toCycle = Ms(acquisition.CycleStart() - built);
    out.steps.cycle = Ms(woke - acquisition.CycleStart());
    out.steps.ran = double(ProcessRunNs() - ran) / 1e6;
    out.steps.others = out.seconds * 1000 - out.steps.ran;
    // The cycle that presented counts itself complete just after.
    if (!ok || !WaitFor([&] { return manager.CompletedCycles() > cycles; }))
        return false;
    out.picture = manager.PresentedImage();
    out.firstDraws = int64_t(CScreen::ChildDrawsForTesting() - drawsBefore);
    return true;
}

// The next refresh, with no value changed, must draw nothing.
bool RefreshUnchanged(CScreenManager& manager, BenchAcquisition& acquisition, Outcome& out)
{
    const uint64_t draws = CScreen::ChildDrawsForTesting();
    const uint32_t presented = manager.Presentations();
    const uint32_t before = manager.CompletedCycles();
    acquisition.Scan();
    const bool ok = WaitFor([&] { return manager.CompletedCycles() > before; });
    out.unchangedDraws = int64_t(CScreen::ChildDrawsForTesting() - draws);
    out.unchangedPresentations = manager.Presentations() - presented;
    return ok;
}

// The scene in a new window: its refresh loop starts with it, on a drawing
// thread an earlier window left parked.
bool RunCold(BenchAcquisition& acquisition, Outcome& out, int showSeconds)
{
    CScreenManager manager;
    StartWindow(manager, showSeconds > 0);
    const bool ok = ShowAndPresent(manager, acquisition, kScreen, out) &&
                    RefreshUnchanged(manager, acquisition, out);
    const QDeadlineTimer shown(showSeconds * 1000);
    while (showSeconds > 0 && !shown.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    manager.Shutdown();
    return ok;
}

// A change from the small screen to the scene in a window that runs already,
// as a user meets it.
bool RunWarm(CScreenManager& manager, BenchAcquisition& acquisition, Outcome& out)
{
    Outcome small;
    return ShowAndPresent(manager, acquisition, kSmallScreen, small) &&
           ShowAndPresent(manager, acquisition, kScreen, out) &&
           RefreshUnchanged(manager, acquisition, out);
}

// The baseline: a plain painter drawing the scene into one image it keeps
// from run to run, as the window keeps its picture memory.
class BareSide {
public:
    // One drawing before the timed ones: the first loads the font and
    // rasterises its glyphs for this thread (tens of milliseconds) and
    // touches the image's memory, which the window's side has also done
    // before its first timed change.
    BareSide() { m_scene.Draw(m_image); }

    void Run(Outcome& out)
    {
        Time(out, [&] { m_scene.Draw(m_image); });
    }

    // The scene drawn on a thread of its own started for it, as the first
    // drawing thread of a program draws: the thread loads its font engines,
    // rasterises its glyphs and lays out its texts anew. The pictures are
    // the ones made before.
    void RunOnNewThread(Outcome& out)
    {
        BareScene fresh;
        Time(out, [&] { std::thread([&] { fresh.Draw(m_image); }).join(); });
    }

private:
    void Time(Outcome& out, const std::function<void()>& draw)
    {
        const uint64_t ran = ProcessRunNs();
        const long faults = PageFaults();
        out.seconds = bench::Seconds(draw);
        out.steps.ran = double(ProcessRunNs() - ran) / 1e6;
        out.steps.others = out.seconds * 1000 - out.steps.ran;
        out.steps.pageFaults = PageFaults() - faults;
        // A copy: a shared image would be copied again at the next run's
        // first stroke, inside the timed drawing.
        out.picture = m_image.copy();
    }

    BareScene m_scene;
    QImage m_image{kWidth, kHeight, QImage::Format_RGB32};
};

// Before each run with changing numbers, the 200 numeric displays take values
// neither side has shown for a long while, as a live screen's numbers change
// between refreshes: both sides lay those texts out anew. The generations go
// on from row to row: a row that started again from the first would show
// values both sides laid out in an earlier row.
class NumberChanges {
public:
    explicit NumberChanges(bool changing) : m_changing(changing) {}

    bool Next()
    {
        if (!m_changing)
            return true;
        SetNumberGeneration(++s_generation);
        return SetValues();
    }

private:
    bool m_changing;
    static inline int s_generation = 0;
};

// Pixels whose colours differ by more than a rounding step in any channel.
int DifferentPixels(const QImage& a, const QImage& b, QImage* marked)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (marked)
        *marked = x;
    int differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const bool near = std::abs(qRed(p[column]) - qRed(q[column])) <= 2 &&
                              std::abs(qGreen(p[column]) - qGreen(q[column])) <= 2 &&
                              std::abs(qBlue(p[column]) - qBlue(q[column])) <= 2;
            if (near)
                continue;
            ++differ;
            if (marked)
                marked->setPixel(column, row, qRgb(255, 0, 255));
        }
    }
    return differ;
}

enum class Sides { Both, OursWarm, OursCold, OursChanging, Bare };

struct Options {
    bool smoke = false;
    int runs = 5;
    int showSeconds = 0;
    QString saveFolder;
    // Each run's steps printed as it ends.
    bool steps = false;
    // Both sides, checked, or one of ours alone, unchecked (for a profiler).
    Sides sides = Sides::Both;
};

// `name` tells which of our runs the pictures come from.
bool Check(const char* name, const Outcome& ours, const Outcome& bare, const Options& options)
{
    QImage marked;
    const int differ = DifferentPixels(ours.picture, bare.picture, &marked);
    if (!options.saveFolder.isEmpty()) {
        const QString stem = QString::fromLatin1(name).replace(u' ', u'-');
        const QString prefix = options.saveFolder + QLatin1Char('/') + stem;
        QDir().mkpath(options.saveFolder);
        ours.picture.save(prefix + QStringLiteral("-ours.png"));
        bare.picture.save(prefix + QStringLiteral("-bare.png"));
        marked.save(prefix + QStringLiteral("-differences.png"));
    }
    if (options.smoke)
        std::printf("%s: %d pixels differ (at most %d allowed)\n", name, differ, kTolerance);
    if (differ <= kTolerance && ours.firstDraws >= kObjects && ours.unchangedDraws == 0 &&
        ours.unchangedPresentations == 0)
        return true;
    std::fprintf(stderr,
                 "screen_bench (%s): %d pixels differ from the bare drawing (at most %d "
                 "allowed); the first draw drew %lld objects (at least %d expected); the "
                 "unchanged refresh drew %lld objects and presented %u times (both must be 0)\n",
                 name, differ, kTolerance, static_cast<long long>(ours.firstDraws), kObjects,
                 static_cast<long long>(ours.unchangedDraws), ours.unchangedPresentations);
    return false;
}

// The times of each side and each run's ratio (bare time over ours).
struct Times {
    std::vector<double> ours;
    std::vector<double> bare;
    bench::Ratios ratios;

    void Take(const Outcome& o, const Outcome& b)
    {
        ours.push_back(o.seconds);
        bare.push_back(b.seconds);
        ratios.Add(o.seconds > 0 ? b.seconds / o.seconds : 0);
    }
};

// One run of `ours` against the bare drawing, the two taking turns to go
// first; false ends the runs. `bareRun` draws the bare side (by default on
// this thread, warm).
bool Alternate(const char* name, const Options& options, BareSide& bareSide, int run, Times& times,
               const std::function<bool(Outcome&)>& ours,
               const std::function<void(BareSide&, Outcome&)>& bareRun = &BareSide::Run)
{
    Outcome mine;
    Outcome bare;
    const bool both = options.sides == Sides::Both;
    if (both && run % 2 == 0)
        bareRun(bareSide, bare);
    if (!ours(mine)) {
        std::fprintf(stderr, "screen_bench (%s): the screen window did not show the scene\n", name);
        return false;
    }
    if (both && run % 2 == 1)
        bareRun(bareSide, bare);
    times.Take(mine, bare);
    if (options.steps) {
        const Steps& o = mine.steps;
        std::printf("%s, run %d: ours %.2f ms (build %.2f, to the cycle %.2f, cycle to wake %.2f; "
                    "ran %.2f, others %.2f; page faults %ld; switches %ld), bare %.2f ms (ran %.2f, "
                    "others %.2f; page faults %ld)\n",
                    name, run, mine.seconds * 1000, o.build, o.toCycle, o.cycle, o.ran, o.others,
                    o.pageFaults, o.switches, bare.seconds * 1000, bare.steps.ran, bare.steps.others,
                    bare.steps.pageFaults);
    }
    return !both || Check(name, mine, bare, options);
}

// Runs `name` options.runs times, the numbers changed before each run when
// `numbers` says so.
bool Repeat(const char* name, const Options& options, BareSide& bare, Times& times, NumberChanges& numbers,
            const std::function<bool(Outcome&)>& ours,
            const std::function<void(BareSide&, Outcome&)>& bareRun = &BareSide::Run)
{
    bool ok = true;
    for (int run = 0; run < options.runs && ok; ++run) {
        if (!numbers.Next()) {
            std::fprintf(stderr, "screen_bench (%s): the numbers could not be set\n", name);
            return false;
        }
        ok = Alternate(name, options, bare, run, times, ours, bareRun);
    }
    return ok;
}

bool MeasureWarm(BenchAcquisition& acquisition, const Options& options, BareSide& bare, Times& times,
                 bool changing)
{
    CScreenManager manager;
    StartWindow(manager, false);
    Outcome first;
    // One change to the scene before the timed ones: the program's first
    // build of it lays out its texts and rasterises its glyphs once, as the
    // bare side's untimed first drawing does.
    Outcome warmUp;
    NumberChanges numbers(changing);
    bool ok = ShowAndPresent(manager, acquisition, kSmallScreen, first) && RunWarm(manager, acquisition, warmUp);
    ok = ok && Repeat(changing ? "running window, numbers changed" : "running window", options, bare, times,
                      numbers, [&](Outcome& out) { return RunWarm(manager, acquisition, out); });
    manager.Shutdown();
    return ok;
}

bool MeasureCold(BenchAcquisition& acquisition, const Options& options, BareSide& bare, Times& times,
                 bool changing)
{
    NumberChanges numbers(changing);
    return Repeat(changing ? "new window, numbers changed" : "new window", options, bare, times, numbers,
                  [&](Outcome& out) { return RunCold(acquisition, out, options.showSeconds); });
}

// A new window whose refresh loop starts the program's first drawing thread:
// no thread is parked, so the window starts one, which loads its fonts and
// glyphs and lays out its texts anew. The bare side draws on a new thread too.
bool MeasureFirstThread(BenchAcquisition& acquisition, const Options& options, BareSide& bare, Times& times)
{
    NumberChanges unchanged(false);
    return Repeat(
        "new window, first drawing thread", options, bare, times, unchanged,
        [&](Outcome& out) {
            CDrawingThreads::Instance().EndParked();
            return RunCold(acquisition, out, options.showSeconds);
        },
        &BareSide::RunOnNewThread);
}

// The measurements of a plain run, each row's times.
struct Rows {
    Times warm;
    Times warmChanging;
    Times cold;
    Times coldChanging;
    Times firstThread;
};

int Measure(const Options& options, Rows& rows)
{
    BenchAcquisition acquisition;
    CScreenManager::SetAcquisitionForTesting(&acquisition);
    CScreenManager::SetControlAuthoritySource([] { return false; });
    CGlobalObjectContainer::Instance();
    BareSide bare;
    bool ok = true;
    switch (options.sides) {
    case Sides::OursWarm: ok = MeasureWarm(acquisition, options, bare, rows.warm, false); break;
    case Sides::OursChanging: ok = MeasureWarm(acquisition, options, bare, rows.warm, true); break;
    case Sides::OursCold: ok = MeasureCold(acquisition, options, bare, rows.cold, false); break;
    case Sides::Bare:
        for (int run = 0; run < options.runs; ++run) {
            Outcome out;
            bare.Run(out);
            rows.warm.Take(out, out);
        }
        break;
    case Sides::Both:
        ok = MeasureWarm(acquisition, options, bare, rows.warm, false) &&
             MeasureWarm(acquisition, options, bare, rows.warmChanging, true) &&
             MeasureCold(acquisition, options, bare, rows.cold, false) &&
             MeasureCold(acquisition, options, bare, rows.coldChanging, true) &&
             MeasureFirstThread(acquisition, options, bare, rows.firstThread);
        break;
    }
    // The scene's own numbers again for whatever follows.
    SetNumberGeneration(0);
    CScreenManager::SetAcquisitionForTesting(nullptr);
    CScreenManager::SetControlAuthoritySource({});
    CHWSwitchManager::ResetForTesting();
    CWindowBroker::ResetForTesting();
    CGlobalObjectContainer::ResetForTesting();
    return ok ? 0 : 1;
}

std::string Milliseconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
    return text;
}

void Report(const Options& options, const Rows& rows, int processor)
{
    if (options.sides != Sides::Both) {
        const Times& ours = options.sides == Sides::OursCold ? rows.cold : rows.warm;
        std::printf("screen build and first draw of %d objects: %s %s\n", kObjects,
                    options.sides == Sides::Bare ? "bare" : "ours", Milliseconds(bench::Median(ours.ours)).c_str());
        return;
    }
    const struct {
        const char* name;
        const Times& times;
    } table[] = {
        {"screen change, running window (bare / ours)", rows.warm},
        {"screen change, 200 numbers changed (bare / ours)", rows.warmChanging},
        {"screen in a new window (bare / ours)", rows.cold},
        {"screen in a new window, 200 numbers changed (bare / ours)", rows.coldChanging},
        {"screen in a new window, first drawing thread (bare / ours)", rows.firstThread},
    };
    for (const auto& row : table) {
        const size_t middle = row.times.ratios.MiddleRun();
        std::printf("%s: ours %s, bare QPainter %s (the run at the median ratio)\n", row.name,
                    Milliseconds(row.times.ours[middle]).c_str(), Milliseconds(row.times.bare[middle]).c_str());
    }
    std::printf("unchanged refresh: 0 objects drawn, nothing presented\n");
    if (options.smoke)
        return;
    const std::string where = processor >= 0 ? "both sides on processor " + std::to_string(processor)
                                             : std::string("both sides where the system puts them (it refused a pin)");
    const std::string definition =
        "a plain QPainter drawing the same fills, texts (same font) and pictures into one 800 x 600 image "
        "kept from run to run, the pictures made once and each text laid out once and kept (QStaticText), "
        "as the window keeps its pictures and laid-out texts; with numbers changed, the 200 numbers take "
        "new values before each run, which both sides lay out anew; the first drawing thread: no drawing "
        "thread parked, the bare side drawing on a thread started for it with no text laid out; " + where;
    bench::PrintBaseline("screen", definition.c_str());
    for (const auto& row : table) {
        const size_t middle = row.times.ratios.MiddleRun();
        bench::PrintRow(row.name, Milliseconds(row.times.ours[middle]), Milliseconds(row.times.bare[middle]),
                        row.times.ratios, 0.8);
    }
}

int Run(const Options& options, int processor)
{
    QTemporaryDir root;
    bench::DeviceMemory memory(1024);
    if (!root.isValid() || !memory.Ok() || !LoadScene(root.path())) {
        std::fprintf(stderr, "screen_bench: the scene's project could not be written and loaded\n");
        UnloadScene();
        return 1;
    }
    Rows rows;
    const int result = Measure(options, rows);
    UnloadScene();
    if (result == 0)
        Report(options, rows, processor);
    return result;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before any thread starts, so that the drawing threads share the pin.
    const int processor = bench::StayOnThisProcessor();
    const std::string first = argc > 1 ? argv[1] : "";
    // Only "--show" wants the display; the measured runs need none.
    if (first != "--show" && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    if (first == "--smoke") {
        options.smoke = true;
        options.runs = 1;
    } else if (first == "--show" && argc > 2) {
        options.smoke = true;
        options.runs = 1;
        options.showSeconds = std::max(1, std::atoi(argv[2]));
    } else if (first == "--save" && argc > 2) {
        options.smoke = true;
        options.runs = 1;
        options.saveFolder = QString::fromLocal8Bit(argv[2]);
    } else if (first == "--bare" && argc > 2) {
        options.smoke = true;
        options.sides = Sides::Bare;
        options.runs = std::max(1, std::atoi(argv[2]));
    } else if ((first == "--ours" || first == "--ours-cold" || first == "--ours-changing") && argc > 2) {
        options.smoke = true;
        options.sides = first == "--ours"        ? Sides::OursWarm
                        : first == "--ours-cold" ? Sides::OursCold
                                                 : Sides::OursChanging;
        options.runs = std::max(1, std::atoi(argv[2]));
    } else if (first == "--steps" && argc > 2) {
        options.steps = true;
        options.runs = std::max(1, std::atoi(argv[2]));
    } else if (argc > 1) {
        options.runs = std::max(1, std::atoi(argv[1]));
    }
    return Run(options, processor);
}
