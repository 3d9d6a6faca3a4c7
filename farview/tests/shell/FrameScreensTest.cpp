// The frame's screen commands on a real screen window: the sample's first
// screen runs in a screen window that holds the frame's client area.

#include "farview/tests/FrameFixture.h"
#include "farview/tests/runtime/SampleScreenFixture.h"

#include "farview/runtime/PanelhostDlg.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/DebugLines.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QLabel>
#include <QScrollBar>

namespace {

// A word of the panel's internal memory that a project names as its
// base-screen device.
CDeviceInfo ScreenDevice()
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, 300), 2, true);
}

// The first word past the end of the internal word area.
CDeviceInfo DeviceBeyondItsArea()
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD,
                                   MakeInternalAddress(DEV_AREA_HW, CInternalMemory::kHWBytes / 2), 2, true);
}

// The desktop a frame test needs, set before the application starts: the
// test runs again in a program of its own with an offscreen desktop of that
// size and scale. True in the calling program, which only sees the run
// pass; false in the run itself, which goes on with the test.
bool RanOnDesktop(const QSize& size, int scale = 1)
{
    const char* kChild = "FARVIEW_TEST_DESKTOP";
    if (qEnvironmentVariableIsSet(kChild))
        return false;
    QTemporaryDir config;
    QFile desk(config.filePath("desk.json"));
    EXPECT_TRUE(desk.open(QIODevice::WriteOnly));
    desk.write(QStringLiteral(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": %1, "height": %2,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    desk.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, "1");
    env.insert("QT_SCALE_FACTOR", QString::number(scale));
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + desk.fileName());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    EXPECT_TRUE(child.waitForFinished(120000));
    const QByteArray said = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.constData();
    return true;
}

class FrameScreensTest : public SampleScreenTest {
protected:
    void SetUp() override
    {
        SampleScreenTest::SetUp();
        ASSERT_TRUE(settings.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        CMainFrame::SetOnlineProjectFactory([this] {
            auto p = std::make_unique<FakeOnlineProject>();
            project = p.get();
            return p;
        });
        SetMessageBoxHookForTesting([](const QString&, QMessageBox::Icon) { return int(QMessageBox::Ok); });
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
    }
    void TearDown() override
    {
        manager.reset();
        frame.reset();
        CSpecialDevManager::ResetForTesting();
        SetMessageBoxHookForTesting({});
        CMainFrame::SetOnlineProjectFactory({});
        CLanguageResources::ResetForTesting();
        SampleScreenTest::TearDown();
    }

    // Online with a hidden runtime view and the first screen running in a
    // screen window, the frame's pane, the box listing the sample's screens.
    void RunFirstScreen(const std::function<void(testsupport::Project&)>& change = {})
    {
        project->connected = true;
        project->panelAddress = 0x7F0000A0;
        auto* view = new QWidget(frame.get());
        view->hide();
        frame->SetRuntimeView(view);
        WriteSample(change);
        frame->ResetToolbar(CMainFrame::kMainResource);
        frame->show();
        // The screen window is the runtime view's child, as the view makes it.
        ShowFirstScreen(view);
        manager->setProperty("childId", CPanelhostDlg::kChildId);
        CProjectProperty::GetInstance()->SetCurBaseScreen(0, sampleproject::kFirstScreen);
        frame->RecalcLayout();
        ASSERT_EQ(frame->FirstScreenWindow(), manager.get());
        poster.Clear();
    }
    QString ZoomPane()
    {
        frame->UpdateZoomPane();
        return frame->Pane(2)->text();
    }
    double Zoom() const { return manager->GetMemoryDC()->GetZoomFactor(); }
    // The UM_GOTO_SCREEN messages sent to the screen window.
    std::vector<std::pair<uintptr_t, intptr_t>> ScreenChanges() const
    {
        std::vector<std::pair<uintptr_t, intptr_t>> sent;
        for (const auto& m : poster.Messages()) {
            if (m.window == manager->WindowId() && m.message == UM_GOTO_SCREEN)
                sent.emplace_back(m.wParam, m.lParam);
        }
        return sent;
    }

    QTemporaryDir settings;
    FakeOnlineProject* project = nullptr;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameScreensTest, FitFrameShowsTheWholeScreenAtItsOwnSize)
{
    if (RanOnDesktop(QSize(1600, 1200)))
        return;
    RunFirstScreen();
    EXPECT_EQ(frame->centralWidget(), manager.get()) << "the screen window is the frame's pane";
    frame->resize(500, 400);
    frame->SetScreenSizeMode(1);
    ASSERT_LT(Zoom(), 1.0) << "fitted into the smaller frame";

    frame->OnCommand(CMainFrame::ID_FIT_FRAME);
    EXPECT_EQ(manager->viewport()->size(), QSize(kPanelWidth, kPanelHeight));
    EXPECT_EQ(Zoom(), 1.0);
    EXPECT_EQ(ZoomPane(), QStringLiteral("100%"));

    // A larger window: the room beside the screen is dark.
    frame->resize(frame->size() + QSize(60, 40));
    QCoreApplication::sendPostedEvents();
    const QImage seen = manager->viewport()->grab().toImage();
    EXPECT_EQ(QColor(seen.pixel(seen.width() - 2, seen.height() - 2)), QColor(Qt::black));

    // Not online: the command leaves the frame as it is.
    frame->resize(500, 400);
    project->connected = false;
    frame->OnCommand(CMainFrame::ID_FIT_FRAME);
    EXPECT_EQ(frame->size(), QSize(500, 400));
}

// At the panel's size the screen shows whole and without scroll bars, also
// when the frame had that size already (a second connection, a saved
// geometry) and bars shown at a smaller size were still up; bars come only
// where the panel does not fit.
TEST_F(FrameScreensTest, ScrollBarsOnlyWhereThePanelDoesNotFit)
{
    if (RanOnDesktop(QSize(1600, 1200)))
        return;
    RunFirstScreen();
    frame->OnCommand(CMainFrame::ID_FIX_SIZE);
    QCoreApplication::sendPostedEvents();
    const QSize fitted = frame->size();
    auto bars = [&] {
        QCoreApplication::sendPostedEvents();
        return std::make_pair(manager->horizontalScrollBar()->isVisible(), manager->verticalScrollBar()->isVisible());
    };
    ASSERT_EQ(manager->viewport()->size(), QSize(kPanelWidth, kPanelHeight));
    EXPECT_EQ(bars(), std::make_pair(false, false));

    const struct {
        const char* what;
        QSize frameSize;
        std::pair<bool, bool> bars;  // horizontal, vertical
    } cases[] = {
        {"narrower, with room below for a bar", fitted + QSize(-100, 40), {true, false}},
        {"back to the panel's size", fitted, {false, false}},
        {"smaller both ways", fitted - QSize(100, 100), {true, true}},
        {"back again", fitted, {false, false}},
        {"larger", fitted + QSize(50, 50), {false, false}},
    };
    for (const auto& c : cases) {
        frame->resize(c.frameSize);
        EXPECT_EQ(bars(), c.bars) << c.what;
    }
    // Fix Screen Size on a frame that has the size already.
    frame->resize(fitted - QSize(100, 100));
    bars();
    frame->resize(fitted);
    frame->OnCommand(CMainFrame::ID_FIX_SIZE);
    EXPECT_EQ(bars(), std::make_pair(false, false));
    EXPECT_EQ(manager->viewport()->size(), QSize(kPanelWidth, kPanelHeight));
}

// Scaled by 2, a 1280 × 900 desktop has room for 640 × 450: the fitted frame
// stays whole on it, bars included, and scrolls the screen. The scale and the
// desktop are set before the application starts, so this runs again in a
// program of its own.
TEST_F(FrameScreensTest, FittedFrameStaysOnA1280By900DesktopAtScale2)
{
    if (RanOnDesktop(QSize(1280, 900), 2))
        return;
    const QRect available = frame->screen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(640, 450));
    RunFirstScreen();
    frame->move(300, 200);
    frame->OnCommand(CMainFrame::ID_FIX_SIZE);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(available.contains(frame->frameGeometry())) << frame->frameGeometry().x() << ","
                                                             << frame->frameGeometry().y() << " "
                                                             << frame->frameGeometry().width() << "x"
                                                             << frame->frameGeometry().height();
    const QRect status(frame->statusBar()->mapTo(frame.get(), QPoint(0, 0)), frame->statusBar()->size());
    EXPECT_TRUE(frame->rect().contains(status));
    // What does not fit scrolls, at 100%.
    EXPECT_TRUE(manager->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(manager->verticalScrollBar()->isVisible());
    EXPECT_EQ(Zoom(), 1.0);
}

TEST_F(FrameScreensTest, SizeModesScrollThePanelsSizeOrFitTheScreenToTheFrame)
{
    RunFirstScreen();
    const struct {
        int mode;
        QSize frameSize;
        QSize scrolled;  // the screen window's scroll range
        bool zoomed;
    } cases[] = {
        {1, QSize(500, 400), QSize(0, 0), true},
        {0, QSize(), QSize(kPanelWidth, kPanelHeight), false},
        {1, QSize(700, 500), QSize(0, 0), true},
    };
    for (const auto& c : cases) {
        if (c.frameSize.isValid())
            frame->resize(c.frameSize);
        frame->SetScreenSizeMode(c.mode);
        EXPECT_EQ(CMainFrame::ScreenSizeMode(), c.mode);
        EXPECT_EQ(manager->GetTotalSize(), c.scrolled) << c.mode;
        const double fitted = std::min(double(manager->viewport()->width()) / kPanelWidth,
                                       double(manager->viewport()->height()) / kPanelHeight);
        EXPECT_DOUBLE_EQ(Zoom(), c.zoomed ? fitted : 1.0) << c.mode;
        // The pane shows the zoom in whole per cent, cut off.
        EXPECT_EQ(ZoomPane(), QStringLiteral("%1%").arg(int(Zoom() * 100))) << c.mode;
    }
    frame->SetScreenSizeMode(0);
}

TEST_F(FrameScreensTest, ZoomPaneIsEmptyWithoutAScreenWindow)
{
    EXPECT_EQ(ZoomPane(), QString());
    RunFirstScreen();
    manager->SetZoom(0.756);
    EXPECT_EQ(ZoomPane(), QStringLiteral("75%"));
    manager.reset();
    EXPECT_EQ(ZoomPane(), QString());
}

// The frame's own screen change: through the project's base-screen device
// when it names one, else by asking the screen window; the panel is asked
// as well for the frame's own commands.
TEST_F(FrameScreensTest, ScreenChangeGoesThroughTheBaseScreenDeviceOrTheScreenWindow)
{
    const struct {
        const char* what;
        bool deviceNamed;
        bool deviceWritable;
        uint16_t screen;
        intptr_t lParam;  // 1 from the frame's own commands, 0 from the engines and the monitor
        std::vector<std::pair<uintptr_t, intptr_t>> sentToWindow;
        uint16_t deviceAfter;   // the base-screen device (it starts at 0)
        uint16_t requestAfter;  // the screen-change request word (it starts at 5)
        std::vector<uint16_t> panelAsked;
        const char* box;
    } cases[] = {
        {"another screen", false, true, 2, 1, {{2, 1}, {2, 0}}, 0, 5, {2}, "2"},
        {"the shown screen", false, true, 1, 1, {}, 0, 5, {1}, "1"},
        {"the box follows the shown screen", false, true, 1, 0, {}, 0, 5, {}, "1"},
        {"the engines ask for another", false, true, 3, 0, {{3, 1}, {3, 0}}, 0, 5, {}, "3"},
        {"a missing screen", false, true, 99, 1, {}, 0, 5, {}, "99 - NG"},
        {"through the device", true, true, 3, 1, {}, 3, 0, {3}, "3"},
        {"the device unwritable", true, false, 3, 1, {}, 0, 5, {3}, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The memories go and come while no screen window runs: its refresh
        // thread reads them.
        manager.reset();
        ResetModel();
        CInternalMemory::ResetForTesting();
        CSpecialDevManager::ResetForTesting();
        CInternalMemory::Instance()->Init();
        CSpecialDevManager::Instance();
        RunFirstScreen([&](testsupport::Project& p) {
            // Kind 1: the screen-change device; one past the end of its area
            // cannot be written.
            if (c.deviceNamed)
                p.property.systemDevices = {{1, c.deviceWritable ? ScreenDevice() : DeviceBeyondItsArea()}};
        });
        const uint16_t pending = 5;
        ASSERT_TRUE(CSpecialDevManager::sWrite2HSDevice(HS_SCREEN_CHANGE_REQUEST, &pending, 2, true));
        project->panelScreens.clear();
        const int32_t countBefore = CScreenList::GetInstance()->GetGotoBaseCount();
        testsupport::DebugLines debug;

        frame->ScreenCombo()->setEditText(QStringLiteral("2"));
        frame->OnMessage(UM_GOTO_SCREEN, c.screen, c.lParam);  // as sent to the frame

        EXPECT_EQ(ScreenChanges(), c.sentToWindow);
        EXPECT_EQ(CScreenList::GetInstance()->GetGotoBaseCount() - countBefore,
                  c.sentToWindow.empty() ? 0 : 1);
        EXPECT_EQ(project->panelScreens, c.panelAsked);
        EXPECT_EQ(frame->ScreenCombo()->currentText(), QLatin1String(c.box));
        if (!c.deviceWritable) {
            EXPECT_TRUE(debug.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("base-screen device")));
            continue;
        }
        uint16_t device = 0xEEEE;
        ASSERT_TRUE(CInternalMemory::GetInstance()->GetDevData(ScreenDevice(), &device, 2));
        EXPECT_EQ(device, c.deviceAfter);
        uint16_t request = 0xEEEE;
        ASSERT_TRUE(CSpecialDevManager::sReadHSDevice(HS_SCREEN_CHANGE_REQUEST, &request, 2, true));
        EXPECT_EQ(request, c.requestAfter);
    }
}

}  // namespace
