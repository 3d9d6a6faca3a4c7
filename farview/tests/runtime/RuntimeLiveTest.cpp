// The project running on the PC, end to end: the program's main window
// connects to the panel simulator (in this process, on its own loopback
// address), uploads the sample project and starts it; the first screen shows
// the simulator's values, and its switches write the simulator's devices
// only while this program holds the Control Authority.

#include "farview/tests/FrameFixture.h"

#include "farview/discovery/PrjInitDlg.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "farview/shell/FarviewApp.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/HWWrap.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/Eventually.h"
#include "tools/panelsim/PanelSimulator.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleProject.h"

#include <QMouseEvent>

namespace {

using panelsim::PanelSimulator;
using testsupport::Between;
using testsupport::Eventually;

// Where the sample's first screen puts the lamp and the switches of the
// panel's internal devices HW200.0 and HW210; the colour behind a lamp's
// text tells its state.
const QRect kBitLamp(40, 200, 240, 48);
constexpr QPoint kBitToggle{440, 224};
constexpr QPoint kWordAdd{440, 304};
const QColor kLampOn(0x40, 0xC0, 0x40);
constexpr uint32_t kBitWord = 200;
constexpr uint32_t kWord = 210;

class RuntimeLiveTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        CMainFrame::SetOnlineProjectFactory(&CFarview::CreateOnlineProject);
        CAppProfile::WriteInt(profile::kShowInitDlg, 0);
        CAppProfile::WriteInt(profile::kMonitorTimeout, 3000);
        CAppProfile::WriteInt(profile::kMonitorRetry, 0);
        CMainFrame::SetStartDialogRunner([this](CPrjInitDlg& dialog) {
            dialog.m_nMode = CPrjInitDlg::ModeAddress;
            dialog.m_dwIPAddress = address;
            return static_cast<int>(QDialog::Accepted);
        });
        ASSERT_TRUE(sampleproject::WriteSample(dir.filePath("sample")));
        CNimLLinkManager::ResetForTesting();
        manager = CNimLLinkManager::Instance();
        manager->Init();
    }
    void TearDown() override
    {
        // The panel goes first; the frame then ends a session the panel ended.
        if (panel)
            panel->Stop();
        if (app && app->MainFrame() && app->MainFrame()->IsConnected())
            app->MainFrame()->Disconnect(0);
        app.reset();
        panel.reset();
        CFarview::ResetForTesting();
        CNimLLinkManager::ResetForTesting();
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CProductInfo::ResetForTesting();
        CHWWrap::ResetForTesting();
        FrameEnvironment::TearDown();
    }

    // The sample's panel on 127.0.0.<last>, in this process.
    void StartPanel(uint8_t last)
    {
        address = 0x7F000000u | last;
        panelsim::PanelConfig config;
        config.address = address;
        config.port = LINK_PANEL_PORT;
        config.screenNo = sampleproject::kFirstScreen;
        config.projectFolder = dir.filePath("sample") + QStringLiteral("/panel");
        QString reason;
        ASSERT_TRUE(PanelSimulator::LoadNvramImage(dir.filePath("sample") + QStringLiteral("/nvram.img"),
                                                   config.nvram, &reason))
            << reason.toStdString();
        panel = std::make_unique<PanelSimulator>(config);
        ASSERT_TRUE(panel->Start(manager)) << "127.0.0." << int(last) << " is taken";
    }

    // Connected from the menu, the runtime view started and sized as the panel.
    CScreenManager* Connect()
    {
        app = std::make_unique<CFarviewApp>();
        EXPECT_TRUE(app->InitInstance(QString()));
        frame = app->MainFrame();
        frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
        EXPECT_TRUE(frame->IsConnected());
        auto* view = dynamic_cast<CPanelhostDlg*>(frame->RuntimeView());
        if (!view)
            return nullptr;
        view->setGeometry(0, 0, 800, 600);
        view->show();
        return view->ScreenWindow();
    }

    // Whether any pixel of the rectangle has the colour.
    static bool Shows(CScreenManager* screen, const QRect& r, const QColor& colour)
    {
        const QImage image = screen->PresentedImage();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (image.pixelColor(x, y) == colour)
                    return true;
            }
        }
        return false;
    }

    void Click(CScreenManager* screen, QPoint at)
    {
        QWidget* viewport = screen->viewport();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const bool down = type == QEvent::MouseButtonPress;
            QMouseEvent event(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
        }
    }

    CNimLLinkManager* manager = nullptr;
    std::unique_ptr<PanelSimulator> panel;
    std::unique_ptr<CFarviewApp> app;
    CMainFrame* frame = nullptr;
    uint32_t address = 0;
};

TEST_F(RuntimeLiveTest, TheFirstScreenRunsLiveAndItsSwitchesActOnlyUnderControlAuthority)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel(150));
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr) << "the runtime view shows a screen window";
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();

    // The simulator's current screen.
    ASSERT_NE(screen->GetCurrentScreen(), nullptr);
    EXPECT_EQ(CProjectProperty::GetInstance()->GetCurBaseScreen(0), sampleproject::kFirstScreen);

    // A bit set in the panel lights its lamp.
    EXPECT_FALSE(Shows(screen, kBitLamp, kLampOn));
    panel->Devices().SetInternalWord(DEV_AREA_HW, kBitWord, 1);
    ASSERT_TRUE(Eventually([&] { return Shows(screen, kBitLamp, kLampOn); }, Between::kPumpEvents));

    // Without the authority a press changes nothing.
    ASSERT_FALSE(frame->OnlineProject()->HasCtrlRight());
    Click(screen, kWordAdd);
    Click(screen, kBitToggle);

    // With it, the toggle switch clears the bit in the panel.
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());
    uint8_t held = 0;
    EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(CFarview::HS_BIT_CONTROL_AUTHORITY, &held, 1, false));
    EXPECT_EQ(held, 1) << "the online project marks the authority in the system bit";
    Click(screen, kBitToggle);
    EXPECT_TRUE(Eventually([&] { return panel->Devices().InternalWord(DEV_AREA_HW, kBitWord) == 0; },
                           Between::kPumpEvents));
    EXPECT_EQ(panel->Devices().InternalWord(DEV_AREA_HW, kWord), 0)
        << "the press without the authority added nothing";

    // A script's full stop while connected: the screen window goes, the panel stays.
    auto* view = dynamic_cast<CPanelhostDlg*>(frame->RuntimeView());
    view->OnMessage(UM_STOP_RUNTIME, 0, 0);
    EXPECT_EQ(view->ScreenWindow(), nullptr);
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
    EXPECT_TRUE(frame->IsConnected());
}

}  // namespace
