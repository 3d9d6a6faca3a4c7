// The screen window end to end against bare QPainter: a scene of 1,000
// lamps, numeric displays, texts, image lamps and switches written in the
// project's own files, built by the screen factory and shown by the screen
// window (build, first refresh cycle, copy into the presentation buffer),
// and the same fills, texts and images drawn by a bare painter into an image
// of the same size. A second refresh with no value changed must draw and
// present nothing. "--smoke" runs each side once and fails when the pictures
// differ beyond the texts' tolerance or the unchanged refresh drew; "--show
// <seconds>" also shows the window on the display for that long (to look at
// it); "--save <folder>" writes both pictures there; "--ours <runs>" runs
// our side alone, unchecked, for a profiler.

#include "bench/BenchSupport.h"
#include "bench/ScreenScene.h"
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

namespace {

using namespace screenscene;

// Pixels that may differ from the bare drawing by more than a rounding step
// of a channel. Both sides draw the same glyphs of the same font through the
// same raster engine and agree exactly here; a text placed at another
// sub-pixel offset by another font or Qt build changes a few anti-aliased
// edge pixels of a glyph, never whole objects (a missing or misplaced object
// changes hundreds, a wrong text dozens).
constexpr int kTolerance = 20;

// The acquisition seen by the refresh thread: every scan is complete and the
// bench wakes the thread itself.
class BenchAcquisition : public CScreenManager::Acquisition {
public:
    void InsertDisplay(uint8_t, platform::Event* event) override { m_event = event; }
    uint32_t InqureDisplayBuffer(uint8_t) override { return 0; }
    void SetDoMonitorEvent(uint16_t) override {}
    int GetActiveCommCount() override { return 0; }
    bool IsCompleteFirstMonitoring() override { return true; }
    void Scan()
    {
        if (platform::Event* event = m_event.load())
            event->Set();
    }

private:
    std::atomic<platform::Event*> m_event{nullptr};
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

struct Outcome {
    double seconds = 0;
    QImage picture;
    int64_t firstDraws = 0;
    int64_t unchangedDraws = -1;
    uint32_t unchangedPresentations = 0;
};

// Build and first draw through the screen window, then one unchanged refresh.
bool RunOurs(BenchAcquisition& acquisition, Outcome& out, int showSeconds)
{
    CScreenManager manager;
    manager.resize(kWidth, kHeight);
    if (showSeconds > 0)
        manager.show();
    manager.SetDisplay(0);
    manager.Init();
    manager.CreateBackBuffer();
    bool ok = true;
    const uint64_t drawsBefore = CScreen::ChildDrawsForTesting();
    out.seconds = bench::Seconds([&] {
        ok = manager.ShowScreen(kScreen) == 0 && WaitFor([&] { return manager.Presentations() >= 1; });
    });
    // The cycle that presented counts itself complete just after.
    if (!ok || !WaitFor([&] { return manager.CompletedCycles() > 0; }))
        return false;
    out.picture = manager.PresentedImage();
    out.firstDraws = int64_t(CScreen::ChildDrawsForTesting() - drawsBefore);
    // The next refresh, with no value changed, must draw nothing.
    const uint64_t draws = CScreen::ChildDrawsForTesting();
    const uint32_t presented = manager.Presentations();
    const uint32_t before = manager.CompletedCycles();
    acquisition.Scan();
    ok = ok && WaitFor([&] { return manager.CompletedCycles() > before; });
    out.unchangedDraws = int64_t(CScreen::ChildDrawsForTesting() - draws);
    out.unchangedPresentations = manager.Presentations() - presented;
    const QDeadlineTimer shown(showSeconds * 1000);
    while (showSeconds > 0 && !shown.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    manager.Shutdown();
    return ok;
}

void RunBare(Outcome& out)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    out.seconds = bench::Seconds([&] { DrawBare(image); });
    out.picture = image;
}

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

struct Options {
    bool smoke = false;
    int runs = 5;
    int showSeconds = 0;
    QString saveFolder;
    // Our side alone, unchecked (for a profiler).
    bool oursOnly = false;
};

bool Check(const Outcome& ours, const Outcome& bare, const Options& options)
{
    QImage marked;
    const int differ = DifferentPixels(ours.picture, bare.picture, &marked);
    if (!options.saveFolder.isEmpty()) {
        QDir().mkpath(options.saveFolder);
        ours.picture.save(options.saveFolder + QStringLiteral("/ours.png"));
        bare.picture.save(options.saveFolder + QStringLiteral("/bare.png"));
        marked.save(options.saveFolder + QStringLiteral("/differences.png"));
    }
    std::printf("pictures: %d pixels differ (at most %d allowed)\n", differ, kTolerance);
    if (differ <= kTolerance && ours.firstDraws >= kObjects && ours.unchangedDraws == 0 &&
        ours.unchangedPresentations == 0)
        return true;
    std::fprintf(stderr,
                 "screen_bench: %d pixels differ from the bare drawing (at most %d allowed); the first draw "
                 "drew %lld objects (at least %d expected); the unchanged refresh drew %lld objects and "
                 "presented %u times (both must be 0)\n",
                 differ, kTolerance, static_cast<long long>(ours.firstDraws), kObjects,
                 static_cast<long long>(ours.unchangedDraws), ours.unchangedPresentations);
    return false;
}

int Measure(const Options& options, double best[2])
{
    BenchAcquisition acquisition;
    CScreenManager::SetAcquisitionForTesting(&acquisition);
    CScreenManager::SetControlAuthoritySource([] { return false; });
    CGlobalObjectContainer::Instance();
    int result = 0;
    for (int run = 0; run < options.runs && result == 0; ++run) {
        Outcome ours;
        Outcome bare;
        if (!options.oursOnly)
            RunBare(bare);
        if (!RunOurs(acquisition, ours, options.showSeconds)) {
            std::fprintf(stderr, "screen_bench: the screen window did not show the scene\n");
            result = 1;
            break;
        }
        best[0] = std::min(best[0], ours.seconds);
        best[1] = std::min(best[1], bare.seconds);
        if (!options.oursOnly && !Check(ours, bare, options))
            result = 1;
    }
    CScreenManager::SetAcquisitionForTesting(nullptr);
    CScreenManager::SetControlAuthoritySource({});
    CHWSwitchManager::ResetForTesting();
    CWindowBroker::ResetForTesting();
    CGlobalObjectContainer::ResetForTesting();
    return result;
}

int Run(const Options& options)
{
    QTemporaryDir root;
    bench::DeviceMemory memory(1024);
    if (!root.isValid() || !memory.Ok() || !LoadScene(root.path())) {
        std::fprintf(stderr, "screen_bench: the scene's project could not be written and loaded\n");
        UnloadScene();
        return 1;
    }
    double best[2] = {1e9, 1e9};
    const int result = Measure(options, best);
    UnloadScene();
    if (result != 0)
        return result;
    char ours[64];
    char bare[64];
    std::snprintf(ours, sizeof ours, "%.2f ms", best[0] * 1000);
    std::snprintf(bare, sizeof bare, "%.2f ms", best[1] * 1000);
    if (options.oursOnly) {
        std::printf("screen build and first draw of %d objects: ours %s\n", kObjects, ours);
        return 0;
    }
    std::printf("screen build and first draw of %d objects: ours %s, bare QPainter %s\n", kObjects, ours, bare);
    std::printf("unchanged refresh: 0 objects drawn, nothing presented\n");
    if (!options.smoke)
        bench::PrintRow("screen build + first draw (bare / ours)", ours, bare, best[1] / best[0], 0.5);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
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
    } else if (first == "--ours" && argc > 2) {
        options.smoke = true;
        options.oursOnly = true;
        options.runs = std::max(1, std::atoi(argv[2]));
    } else if (argc > 1) {
        options.runs = std::max(1, std::atoi(argv[1]));
    }
    return Run(options);
}
