// The runtime view's own controls: project images from the image cache, the
// caption lines of the image button, the status bar's memory text and the
// view's form.

#include "farview/tests/MirrorEnvironment.h"
#include "farview/tests/TestApplication.h"

#include "farview/runtime/FontStatic.h"
#include "farview/runtime/HMIStatic.h"
#include "farview/runtime/ImageButton.h"
#include "farview/runtime/PanelStatusBarDlg.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/FontManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/system/DetachSwitchManager.h"
#include "platform/Clock.h"
#include "platform/GdiTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Has() looks for this exact colour, so it must stay different from the red that the same grabs
// are searched for.
const QColor kImageColour(10, 120, 200);

// Turns the panel's path of a folder type into the local one. cleanPath drops a trailing
// separator, so callers append "/" and a name themselves.
QString LocalFolder(PATH_TYPE type)
{
    return QDir::cleanPath(CPanelPath::ToLocal(CProductInfo::PathText(type)));
}

}  // namespace

// Both folders come from LocalFolder(), so the test writes its images and looks for the cached
// copies through the same path mapping.
class ImageCacheTest : public MirrorEnvironment {
protected:
    // A project image of one colour in the resource folder.
    void ResourceImage(uint32_t number, QSize size = QSize(20, 10))
    {
        const QString folder = LocalFolder(PATH_RESLOC);
        ASSERT_TRUE(QDir().mkpath(folder));
        QImage image(size, QImage::Format_RGB32);
        image.fill(kImageColour);
        // The file name is the number as four upper-case hex digits, so 0x2A gives 002A.bmp. BMP
        // keeps the pixels unchanged, which the exact colour search in Has() relies on.
        ASSERT_TRUE(image.save(folder + QString::asprintf("/%04X.bmp", number), "BMP"));
    }
    // The cache folder inside the per-run root, which is the temporary folder.
    static QString Cached(const char* name) { return LocalFolder(PATH_TEMP) + QStringLiteral("/__tempLOC/") + name; }
    // Stops at the first pixel of exactly this colour. Blended pixels at a glyph's edge do not
    // count, so text is found only by a pixel in its full colour; an empty image gives false.
    static bool Has(const QImage& image, const QColor& colour)
    {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == colour)
                    return true;
            }
        }
        return false;
    }
};

TEST_F(ImageCacheTest, AnImageMissingFromTheCacheComesFromTheResourceFolderElseTheTextShows)
{
    // Only 0x2A gets a file; 0x2B stays absent from both folders for the third case.
    ResourceImage(0x2A);
    struct Case {
        const char* what;
        std::optional<uint32_t> number;  // none: as constructed
        bool image;
        const char* cached;
    } cases[] = {
        {"an image in the resource folder", 0x2A, true, "002A.bmp"},
        {"the same image again, from the cache", 0x2A, true, "002A.bmp"},
        {"an image in neither folder", 0x2B, false, nullptr},
        {"a static left at its constructed number", std::nullopt, false, nullptr},
    };
    // The order of the cases matters: they share one cache folder, and the second relies on the
    // 002A.bmp that the first left there. The widgets are new in each round, so no image number
    // carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        farview::CFontStatic text;
        text.setText(QStringLiteral("Downloading"));
        // Red sits in the low byte of this value, so the grab is searched for Qt::red below, not
        // for blue.
        text.SetTextColor(0x0000FF);  // red
        if (c.number)
            text.SetImageNumber(*c.number);
        text.resize(120, 40);
        const QImage shown = text.grab().toImage();
        EXPECT_EQ(Has(shown, kImageColour), c.image);
        // Image and text exclude each other: exactly one of the two colours may appear in the
        // grab.
        EXPECT_EQ(Has(shown, Qt::red), !c.image) << "the text shows without the image";
        if (c.cached)
            EXPECT_TRUE(QFileInfo::exists(Cached(c.cached)));

        farview::CImageButton button;
        button.setText(QStringLiteral("Start"));
        button.SetMode(0);
        if (c.number)
            button.SetImageNumber(*c.number);
        button.resize(120, 40);
        EXPECT_EQ(Has(button.grab().toImage(), kImageColour), c.image) << "the button";
    }
    // Checked after both widgets have asked for 0x2B: a failed lookup must not leave a file behind
    // in the cache.
    EXPECT_FALSE(QFileInfo::exists(Cached("002B.bmp")));
}

TEST(ImageButtonCaption, ALineTooWideBreaksAtEveryBlankAndLineBreaksSplitTheCaption)
{
    // Font metrics need a running application object, and this test has no fixture to create one.
    EnsureApplication();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics m(font);
    const QString caption = QStringLiteral("On Off Reset");
    // Wide enough for "On Off" but not for the whole caption.
    const int narrow = m.horizontalAdvance(QStringLiteral("On Off")) + 2;
    struct Case {
        const char* what;
        QString text;
        int width;
        QStringList lines;
    } cases[] = {
        {"a line that fits", caption, 400, {caption}},
        {"a line too wide: every blank breaks, not only where it must", caption, narrow,
         {QStringLiteral("On"), QStringLiteral("Off"), QStringLiteral("Reset")}},
        {"a line too wide without a blank stays", QStringLiteral("Reset"), 5, {QStringLiteral("Reset")}},
        {"line breaks of every kind", QStringLiteral("A\r\nB\rC\nD"), 400,
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}},
        {"two lines too wide are not broken at blanks", QStringLiteral("On Off Reset\nX"), narrow,
         {caption, QStringLiteral("X")}},
        {"an empty line after CR LF keeps its height as a blank", QStringLiteral("A\r\n\r\nB"), 400,
         {QStringLiteral("A"), QStringLiteral(" "), QStringLiteral("B")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect rect(0, 0, c.width, 200);
        const auto placed = farview::CImageButton::LayoutTextLines(m, rect, c.text, DT_CENTER | DT_VCENTER);
        QStringList lines;
        for (const auto& line : placed)
            lines << line.text;
        EXPECT_EQ(lines, c.lines);
        // Centred as a block, a line's height apart.
        ASSERT_FALSE(placed.empty());
        // The cast keeps the sum signed. With a line height of 14, three lines take 42 of the 200
        // pixels and the first starts at (200 - 42) / 2 = 79.
        EXPECT_EQ(placed.front().origin.y(), (200 - m.height() * int(placed.size())) / 2);
        if (placed.size() > 1)
            EXPECT_EQ(placed[1].origin.y() - placed[0].origin.y(), m.height());
    }
}

TEST(PanelStatusBar, MemoryUseShowsTheWholePercentCutNotRounded)
{
    EnsureApplication();
    // The first row has 1000 - 621 = 379 kB in use, 37.9 %, shown as 37%. Counting from MemFree
    // would give 90%, so the row also proves that MemAvailable is the figure used.
    struct Case {
        const char* meminfo;
        const char* shown;
    } cases[] = {
        {"MemTotal:       1000 kB\nMemFree:   100 kB\nMemAvailable:    621 kB\n", "37%"},  // 37.9 %
        {"MemTotal:       1000 kB\nMemAvailable:   1000 kB\n", "0%"},
        {"MemFree:  5 kB\n", "0%"},  // no total
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meminfo);
        const QByteArray text(c.meminfo);
        // The source is static and outlives this round, so the lambda holds its own copy of the
        // text.
        CScreenManager::SetMemoryLoadSource([text] { return CScreenManager::MemoryLoadFromMeminfo(text); });
        CPanelStatusBarDlg bar;
        bar.UpdateMemoryText();
        // Delivers what is posted to the bar before its text is read, as no event loop runs here.
        QCoreApplication::sendPostedEvents(&bar);
        EXPECT_EQ(bar.ShownMemoryText(), QLatin1String(c.shown));
    }
    // Clears the source so that later tests do not read the last row's text.
    CScreenManager::SetMemoryLoadSource({});
}

class RuntimeViewFormTest : public MirrorEnvironment {
protected:
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        clock.SetAutoAdvanceOnSleep(true);
        // A step succeeds unless its name equals `failing`. The member is read at each call, so a
        // test can choose the failing step after SetUp; while it is empty, no named step fails.
        CPanelhostDlg::SetEngineStepHookForTesting([this](std::string_view step) { return step != failing; });
    }
    void TearDown() override
    {
        // The hook captures this fixture and must be gone before the fixture is.
        CPanelhostDlg::SetEngineStepHookForTesting({});
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CDetachSwitchManager::ResetForTesting();
        CFontManager::ResetForTesting();
        CFarview::ResetForTesting();
        MirrorEnvironment::TearDown();
    }

    platform::FakeClock clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so the clock
    // outlasts its scope.
    platform::ScopedClock scoped{clock};
    std::string failing;
};

TEST_F(RuntimeViewFormTest, TheFormsButtonsWaitDisabledAndAStartHidesThemAFailedOneEnablesThem)
{
    CPanelhostDlg view;
    EXPECT_EQ(view.VersionText()->text(), QStringLiteral("Ver : 2.10 B[022]"));
    // isHidden() tells a widget's own state, whereas isVisible() would be false for every child
    // while the view itself is not shown.
    EXPECT_TRUE(view.DownloadStatusText()->isHidden());
    EXPECT_TRUE(view.PowerWarningText()->isHidden());
    EXPECT_EQ(view.PowerWarningText()->TextColor(), 0x0000FFu) << "red";
    EXPECT_EQ(view.DownloadStatusText()->TextColor(), 0u);
    for (int id : CPanelhostDlg::kViewButtonIds) {
        SCOPED_TRACE(id);
        farview::CImageButton* button = view.ViewButton(id);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->BkBrush().color(), id == 1005 ? QColor(0xD2, 0xFF, 0xFF) : QColor(0xDC, 0xDC, 0xDC));
        EXPECT_EQ(button->BitmapIDs(), (std::array<unsigned, 3>{172, 183, 172}));
    }

    view.show();
    // Set only now, so the start runs into the failure at this step.
    failing = "connection modules";
    view.OnMessage(UM_START_RUNTIME, 0, 0);
    // The buttons end up hidden yet enabled: the failure undoes the disabling but does not show
    // them again.
    for (int id : CPanelhostDlg::kViewButtonIds) {
        EXPECT_TRUE(view.ViewButton(id)->isHidden()) << id;
        EXPECT_TRUE(view.ViewButton(id)->isEnabled()) << id << ": a failed start enables them";
    }
}

TEST(PanelStatusBar, TheStopButtonStopsTheRuntimeOnceAndATouchRestartsTheHideTimer)
{
    EnsureApplication();
    platform::RecordingPoster poster;
    // Posted messages are recorded instead of delivered, so the main window's id below needs no
    // real window behind it.
    platform::ScopedPoster scoped(poster);
    constexpr platform::WindowId kMain = 0x77;
    CProductInfo::SetMainWindow(kMain);
    CPanelStatusBarDlg bar;
    ASSERT_TRUE(bar.Create());
    bar.resize(400, 29);
    // A fixed place for the button: (17, 13), clicked below through the bar's window, is its
    // centre.
    bar.StopButton()->setGeometry(0, 0, 34, 27);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_TRUE(bar.ContrastButton()->isHidden()) << "the PC's model has no contrast button";
    EXPECT_FALSE(bar.IsHideTimerRunning());

    for (int press = 0; press < 2; ++press)
        QTest::mouseClick(bar.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(17, 13));
    // The first press sends the first phase of the stop and posts the full stop.
    std::vector<std::pair<uintptr_t, intptr_t>> stops;
    for (const platform::PostedMessage& m : poster.Messages()) {
        if (m.message == UM_STOP_RUNTIME && m.window == kMain)
            stops.emplace_back(m.wParam, m.lParam);
    }
    // Two clicks, yet one pair of messages: lParam 1 for the first phase, then 0 for the full
    // stop, in that order. A second click that posted again would lengthen the list.
    EXPECT_EQ(stops, (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 1}, {0, 0}}));
    EXPECT_TRUE(bar.IsHideTimerRunning());
    bar.StopMemoryMonitor();
    // The main window's id is shared by the whole process, so it is put back to none for later
    // tests.
    CProductInfo::SetMainWindow(0);
}
