#pragma once

// The project running on the PC against the panel simulator in this process:
// the program's main window connects to the simulator (on a loopback address
// of the test's own), uploads the sample project and starts it.

#include "farview/tests/FrameFixture.h"

#include "farview/discovery/PrjInitDlg.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/PopupWndDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "farview/session/Farview.h"
#include "farview/shell/FarviewApp.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/HWWrap.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "testsupport/Eventually.h"
#include "tools/panelsim/PanelSimulator.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleProject.h"
#include "tools/sampleproject/SampleScreens.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

#include <vector>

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
        // The panel serves on the program's link manager, which the frame
        // deletes whenever its session ends, a connect that failed included:
        // the panel stops first, as a panel elsewhere would just no longer
        // be reached, and nothing uses the manager after that.
        CMainFrame::SetLinkManagerEndHookForTesting([this](CNimLLinkManager& ending) {
            if (panel)
                panel->Stop();
            if (&ending == manager)
                manager = nullptr;
        });
    }
    void TearDown() override
    {
        EndSession();
        CMainFrame::SetLinkManagerEndHookForTesting({});
        CFarview::ResetForTesting();
        CNimLLinkManager::ResetForTesting();
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CProductInfo::ResetForTesting();
        CHWWrap::ResetForTesting();
        FrameEnvironment::TearDown();
    }

    // The panel and the program end, whatever the test left: connected or
    // not, or with a connect that failed half-way. A second call finds
    // nothing to end.
    void EndSession()
    {
        CPanelhostDlg::SetEngineStepHookForTesting({});
        // The panel goes first; the frame then ends a session the panel ended.
        if (panel)
            panel->Stop();
        if (app && app->MainFrame() && app->MainFrame()->IsConnected())
            app->MainFrame()->Disconnect(0);
        app.reset();
        panel.reset();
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
        ASSERT_TRUE(panelsim::PanelSimulator::LoadNvramImage(dir.filePath("sample") + QStringLiteral("/nvram.img"),
                                                   config.nvram, &reason))
            << reason.toStdString();
        panel = std::make_unique<panelsim::PanelSimulator>(config);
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

    // Connected to the sample's panel on 127.0.0.<last>, with the control
    // authority, and the first screen drawn: none if any of it failed. A
    // press comes as a user's does, on a screen that shows: before the
    // screen's first drawing its objects have not yet taken their state
    // (shown or hidden) from a refresh, and a press finds no switch under it.
    CScreenManager* ConnectWithAuthority(uint8_t last)
    {
        StartPanel(last);
        if (::testing::Test::HasFatalFailure() || !panel)
            return nullptr;
        CScreenManager* screen = Connect();
        if (!screen)
            return nullptr;
        frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
        if (!frame->OnlineProject()->HasCtrlRight()) {
            ADD_FAILURE() << "the panel did not give the control authority";
            return nullptr;
        }
        if (!testsupport::Eventually([&] { return screen->Presentations() > 0; },
                                     testsupport::Between::kPumpEvents)) {
            ADD_FAILURE() << "the first screen was never drawn";
            return nullptr;
        }
        return screen;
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

    // A click at a point of a widget, sent to its top-level window as a
    // user's click arrives. The program closes its popups when it decides
    // (a keypad's Enter, a bit that falls): a popup the test holds may be
    // gone by its next click, which is then this test's failure, and a
    // window that the press closed takes no release, as a user's would not.
    static void ClickOn(QWidget* widget, QPoint at)
    {
        ASSERT_NE(widget, nullptr) << "the window to click on is gone";
        const QPointer<QWindow> window = widget->window()->windowHandle();
        ASSERT_TRUE(window) << "the window to click on was never shown";
        const QPointF point(widget->mapTo(widget->window(), at));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            if (!window)
                return;
            const bool down = type == QEvent::MouseButtonPress;
            QMouseEvent event(type, point, window->mapToGlobal(point), Qt::LeftButton,
                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        }
    }

    // The one shown popup of the window screen, once the program has drawn
    // it. Held as a QPointer, so that a popup the program closes meanwhile
    // reads as gone rather than as freed memory.
    static void WaitForDrawnPopup(uint16_t windowScreen, QPointer<CPopupWndDlg>& popup)
    {
        using testsupport::Between;
        using testsupport::Eventually;
        popup = nullptr;
        ASSERT_TRUE(
            Eventually([&] { return PopupsOf(windowScreen).size() == 1; }, Between::kPumpEvents))
            << "window screen " << windowScreen << " never showed as one popup";
        popup = PopupsOf(windowScreen).front();
        ASSERT_TRUE(
            Eventually([&] { return !popup || popup->DrawPasses() > 0; }, Between::kPumpEvents))
            << "window screen " << windowScreen << " was never drawn";
        ASSERT_TRUE(popup) << "window screen " << windowScreen << " closed before it was drawn";
    }

    // The shown popup windows that show the window screen given.
    static std::vector<CPopupWndDlg*> PopupsOf(uint16_t windowScreen)
    {
        std::vector<CPopupWndDlg*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* popup = dynamic_cast<CPopupWndDlg*>(widget);
            if (popup && popup->isVisible() &&
                popup->GetScreenID() == (uint32_t(sampleproject::kWindowScreenKind) << 16 | windowScreen))
                found.push_back(popup);
        }
        return found;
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
    std::unique_ptr<panelsim::PanelSimulator> panel;
    std::unique_ptr<CFarviewApp> app;
    CMainFrame* frame = nullptr;
    uint32_t address = 0;
};
