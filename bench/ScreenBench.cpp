// The screen window end to end against bare QPainter: the same scene of
// filled rectangles built from the project's screen file by the screen
// factory, shown by the screen window (build, first refresh cycle, copy into
// the presentation buffer) and drawn by a bare painter into an image of the
// same size. A second refresh with no value changed must draw and present
// nothing. "--smoke" runs each side once and fails when the pictures differ
// or the unchanged refresh drew; "--show <seconds>" also shows the window on
// the display for that long (to look at it).

#include "bench/BenchSupport.h"
#include "farview/runtime/ScreenManager.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "include/PathType.h"
#include "testsupport/ProjectFiles.h"
#include "testsupport/ScreenDataWriter.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/HWSwitchManager.h"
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

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kObjects = 1000;
constexpr uint32_t kScreen = 0x60001;
constexpr uint8_t kCategory = OBJCAT_IO;
const QColor kBackground(0x20, 0x30, 0x40);

std::atomic<int> g_drawCalls{0};

// Object i of the scene: a 20 x 12 cell of a 40-column grid, coloured by i.
QRect CellOf(int i)
{
    return QRect((i % 40) * 20, (i / 40) * 24, 18, 12);
}

QColor ColourOf(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 230);
}

// What one scene object does on the screen: report a change when asked to,
// fill its cell, and count its draws.
class SceneObject : public CGraphic {
public:
    explicit SceneObject(int index) : CGraphic(nullptr, uint32_t(index + 1)), m_index(index)
    {
        const QRect cell = CellOf(index);
        SetOffset(cell.x(), cell.y());
        m_width = cell.width();
        m_height = cell.height();
    }
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override
    {
        if (!m_changed)
            return false;
        m_changed = false;
        if (addToRegion && region)
            *region += GetRect();
        return true;
    }
    void Draw(const QRegion*) override
    {
        ++g_drawCalls;
        if (QPainter* dc = GetDrawDC())
            dc->fillRect(GetRect(), ColourOf(m_index));
    }
    int IsRectInRegion(const QRegion* region, bool, bool) override
    {
        return !region || region->intersects(GetRect()) ? 1 : 0;
    }

private:
    int m_index;
    bool m_changed = true;
};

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

// The project with the scene on base screen 1, and the screen list over it.
bool WriteScene(const QString& root)
{
    CProductInfo::ResetForTesting();
    CProductInfo::SetPath(PATH_PRJROOT, root);
    const QString data = root + QStringLiteral("/FlashDisk/data");
    QDir().mkpath(data);
    testsupport::Project project;
    testsupport::ScreenRecord screen;
    screen.width = kWidth;
    screen.height = kHeight;
    const auto colorRef = uint32_t(kBackground.red()) | uint32_t(kBackground.green()) << 8 |
                          uint32_t(kBackground.blue()) << 16;
    screen.bgColors = {{colorRef, colorRef}};
    screen.colorMode = 1;
    std::vector<testsupport::ObjectRecord> records;
    for (int i = 0; i < kObjects; ++i)
        records.push_back({kCategory, 1, QByteArray::number(i)});
    screen.objects = testsupport::WriteObjectList(records);
    project.baseScreens.screens = {screen};
    if (!testsupport::WriteProject(data, project))
        return false;
    CScreenList* list = CScreenList::Instance();
    list->Init();
    _tagDispDevInfo display;
    display.width = kWidth;
    display.height = kHeight;
    list->InsertDisplayInfo(&display);
    return list->GetScreenInfoObj(kScreen) != nullptr;
}

struct Outcome {
    double seconds = 0;
    QImage picture;
    int unchangedDraws = -1;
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
    out.seconds = bench::Seconds([&] {
        ok = manager.ShowScreen(kScreen) == 0 && WaitFor([&] { return manager.Presentations() >= 1; });
    });
    if (!ok)
        return false;
    out.picture = manager.PresentedImage();
    const uint32_t cycles = manager.CompletedCycles();
    // Settle: the first shown cycle switches the screen to its memory and
    // draws it once more; what follows must draw nothing.
    for (int i = 0; i < 3 && ok; ++i) {
        const uint32_t before = manager.CompletedCycles();
        acquisition.Scan();
        ok = WaitFor([&] { return manager.CompletedCycles() > before; });
    }
    const int draws = g_drawCalls;
    const uint32_t presented = manager.Presentations();
    const uint32_t before = manager.CompletedCycles();
    acquisition.Scan();
    ok = ok && WaitFor([&] { return manager.CompletedCycles() > before; }) && cycles > 0;
    out.unchangedDraws = g_drawCalls - draws;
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
    out.seconds = bench::Seconds([&] {
        QPainter painter(&image);
        painter.fillRect(0, 0, kWidth, kHeight, kBackground);
        for (int i = 0; i < kObjects; ++i)
            painter.fillRect(CellOf(i), ColourOf(i));
    });
    out.picture = image;
}

int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    }
    return differ;
}

int Run(bool smoke, int runs, int showSeconds)
{
    QTemporaryDir root;
    if (!root.isValid() || !WriteScene(root.path())) {
        std::fprintf(stderr, "screen_bench: the scene's project could not be written\n");
        return 1;
    }
    BenchAcquisition acquisition;
    CScreenManager::SetAcquisitionForTesting(&acquisition);
    CScreenManager::SetControlAuthoritySource([] { return false; });
    CGraphicFactory::SetBuilder(kCategory, [](CGraphicFactory&, const CGraphicFactory::RecordArgs& args) {
        const int index = QByteArray(reinterpret_cast<const char*>(args.body.data()), qsizetype(args.body.size()))
                              .toInt();
        auto* object = new SceneObject(index);
        if (!args.screen->Add(object)) {
            delete object;
            return false;
        }
        return true;
    });
    CGlobalObjectContainer::Instance();
    double best[2] = {1e9, 1e9};
    int result = 0;
    for (int run = 0; run < runs && result == 0; ++run) {
        Outcome ours;
        Outcome bare;
        RunBare(bare);
        if (!RunOurs(acquisition, ours, showSeconds)) {
            std::fprintf(stderr, "screen_bench: the screen window did not show the scene\n");
            result = 1;
            break;
        }
        best[0] = std::min(best[0], ours.seconds);
        best[1] = std::min(best[1], bare.seconds);
        const int differ = DifferentPixels(ours.picture, bare.picture);
        if (differ != 0 || ours.unchangedDraws != 0 || ours.unchangedPresentations != 0) {
            std::fprintf(stderr,
                         "screen_bench: %d pixels differ from the bare drawing; the unchanged refresh "
                         "drew %d objects and presented %u times (both must be 0)\n",
                         differ, ours.unchangedDraws, ours.unchangedPresentations);
            result = 1;
        }
    }
    CScreenManager::SetAcquisitionForTesting(nullptr);
    CScreenManager::SetControlAuthoritySource({});
    CHWSwitchManager::ResetForTesting();
    CWindowBroker::ResetForTesting();
    CGlobalObjectContainer::ResetForTesting();
    CScreenList::ResetForTesting();
    CProductInfo::ResetForTesting();
    if (result != 0)
        return result;
    char ours[64];
    char bare[64];
    std::snprintf(ours, sizeof ours, "%.2f ms", best[0] * 1000);
    std::snprintf(bare, sizeof bare, "%.2f ms", best[1] * 1000);
    std::printf("screen build and first draw of %d objects: ours %s, bare QPainter %s\n", kObjects, ours, bare);
    std::printf("unchanged refresh: 0 objects drawn, nothing presented\n");
    if (!smoke)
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
    if (first == "--smoke")
        return Run(true, 1, 0);
    if (first == "--show" && argc > 2)
        return Run(true, 1, std::max(1, std::atoi(argv[2])));
    return Run(false, argc > 1 ? std::max(1, std::atoi(argv[1])) : 5, 0);
}
