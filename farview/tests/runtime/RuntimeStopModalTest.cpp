// A stop of the runtime that arrives while one of its keyboards or message
// boxes runs: a script's stop posted to the main window, or a disconnect of
// the frame. The run's event loop dispatches the stop, and the window that
// opened the run waits below it on the stack; the stop ends the run and the
// window goes only once the run has returned to it. That window may be the
// screen window, a popup of it or the screen window's contrast dialog.

#include "farview/tests/MirrorEnvironment.h"
#include "farview/tests/runtime/ScreenManagerFixture.h"
#include "farview/tests/runtime/SecurityLevels.h"

#include "farview/engines/FilterManager.h"
#include "farview/runtime/SecurityKeyboard.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/PopupWndDlg.h"
#include "farview/runtime/RuntimeModals.h"
#include "include/UserMessages.h"
#include "kernit/resources/TextManager.h"
#include "kernit/security/SecurityManager.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "testsupport/SecurityBlockWriter.h"
#include "testsupport/WhenModal.h"
#include "vistel/windows/WindowBroker.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

namespace {

constexpr uint8_t kFakeCategory = OBJCAT_IO;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The panel's settings file, which the contrast dialog reads.
const QString kSettingsFile = QStringLiteral("/FlashDisk/hmipc_conn.inf");
// Window screen 1, which the popup shows, is one switch of this size.
constexpr int kPopupWidth = 100;
constexpr int kPopupHeight = 80;

class RuntimeStopModalTest : public MirrorEnvironment {
protected:
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        clock.SetAutoAdvanceOnSleep(true);
        // The frame's texts come from the program's own folder.
        platform::SetProgramDirForTesting({});
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        platform::SetProgramDirForTesting(dir.path() + QStringLiteral("/program"));
        // The runtime's boxes run for real.
        SetMessageBoxHookForTesting({});
        WriteProjectWithOneSwitch();
        CGlobalObjectContainer::Instance();
        CTextManager::Instance()->SetInputErrorMsg(QStringLiteral("Out of range"));
        CScreenManager::SetAcquisitionForTesting(&acquisition);
        CScreenManager::SetControlAuthoritySource([] { return true; });
        CPanelhostDlg::SetEngineStepHookForTesting([](std::string_view) { return true; });
    }
    void TearDown() override
    {
        frame.reset();
        CGraphicFactory::SetBuilder(kFakeCategory, m_savedBuilder);
        CPanelhostDlg::SetEngineStepHookForTesting({});
        CScreenManager::SetControlAuthoritySource({});
        CScreenManager::SetAcquisitionForTesting(nullptr);
        CTextManager::ResetForTesting();
        CSecurityManager::ResetForTesting();
        CHWSwitchManager::ResetForTesting();
        CWindowBroker::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CScreenList::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CFilterManager::ResetForTesting();
        MirrorEnvironment::TearDown();
    }

    // Base screen 1 holds one switch over its whole area, window screen 1
    // another; the project's screens in the mirror and display 0 registered,
    // as the engine start leaves them.
    void WriteProjectWithOneSwitch()
    {
        m_savedBuilder = CGraphicFactory::SetBuilder(kFakeCategory, [this](CGraphicFactory&, const auto& args) {
            const bool inPopup = !args.body.empty() && args.body[0] == 1;
            auto* object = new FakeObject(inPopup ? QRect(0, 0, kPopupWidth, kPopupHeight) : QRect(0, 0, kWidth, kHeight),
                                          Qt::blue, 1);
            object->SetAction(new LoggedAction(inPopup ? "popup switch" : "switch", &log));
            // Above every level held: a press asks for the password first.
            object->GetAction()->SetSecurityLevel(3);
            if (!args.screen->Add(object)) {
                delete object;
                return false;
            }
            return true;
        });
        // Screen 1 of its kind, one switch: 0 the base screen's, 1 the popup's.
        const auto oneSwitch = [](uint16_t width, uint16_t height, char which) {
            testsupport::ScreenRecord screen;
            screen.number = 1;
            screen.width = width;
            screen.height = height;
            screen.objects = testsupport::WriteObjectList({{kFakeCategory, 1, QByteArray(1, which)}});
            return screen;
        };
        testsupport::Project project;
        project.baseScreens.screens = {oneSwitch(kWidth, kHeight, 0)};
        project.windowScreens.screens = {oneSwitch(kPopupWidth, kPopupHeight, 1)};
        ASSERT_TRUE(testsupport::WriteProject(Local(QStringLiteral("/FlashDisk/data")), project));
        CScreenList* list = CScreenList::Instance();
        list->Init();
        _tagDispDevInfo display;
        display.width = kWidth;
        display.height = kHeight;
        list->InsertDisplayInfo(&display);
    }

    // Levels 0 to 3; level 3 takes the password "333".
    static void LoadPasswords()
    {
        testsupport::SecuritySection section;
        for (uint8_t n = 0; n <= 3; ++n) {
            testsupport::SecuritySection::Level level;
            level.level = n;
            if (n == 3)
                level.password = QStringLiteral("333");
            section.levels.push_back(level);
        }
        ASSERT_TRUE(LoadSecuritySection(section));
    }

    // The frame connected, the runtime started and its screen window laid
    // out in the frame, which is shown.
    void StartRuntime()
    {
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        project->connected = true;
        view = new CPanelhostDlg(frame.get());
        frame->SetRuntimeView(view);
        view->OnMessage(UM_START_RUNTIME, 0, 0);
        // The project's security block, as its property file gives it.
        LoadPasswords();
        screen = view->ScreenWindow();
        ASSERT_TRUE(screen);
        ASSERT_NE(screen->GetCurrentScreen(), nullptr);
        frame->RecalcLayout();
        frame->resize(640, 480);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    // Window screen 1 opened over the screen window as a popup window
    // object opens it: its ticket posted to the screen window.
    CPopupWndDlg* OpenPopup()
    {
        CWindowTicket* ticket = screen->GetWindowBroker()->IssueTicketToObject(&issuer);
        ticket->SetScreenID(0x30001);
        ticket->SetPosition(20, 30);
        ticket->SetIssuerWnd(screen->WindowId(), screen->WindowId());
        platform::PostMsg(screen->WindowId(), UM_OPEN_POPUP_WND, reinterpret_cast<uintptr_t>(ticket), 0);
        QCoreApplication::sendPostedEvents();
        auto* popup = dynamic_cast<CPopupWndDlg*>(ticket->GetWndDlg());
        if (!popup || !QTest::qWaitForWindowExposed(popup))
            return nullptr;
        return popup;
    }

    // Where a point of the screen window lies in the frame's window.
    QPoint InFrame(QPoint client) const { return screen->viewport()->mapTo(frame.get(), client); }

    // Everything the stop left to do once the runs had returned.
    bool Settled()
    {
        return testsupport::Eventually(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return CRuntimeModals::Open() == 0 && !screen;
            },
            testsupport::Between::kPumpEvents);
    }

    struct Issuer : CPopupWindowIssuer {
        void NotifyHideWindow() override {}
    };

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    Issuer issuer;
    FakeAcquisition acquisition;
    ActionLog log;
    std::unique_ptr<CMainFrame> frame;
    QPointer<CPanelhostDlg> view;
    QPointer<CScreenManager> screen;

private:
    CGraphicFactory::Builder m_savedBuilder;
};

enum class Modal { kKeyboard, kPopupKeyboard, kInputErrorBox, kContrastBox };
enum class Stop { kScriptStop, kDisconnect };

TEST_F(RuntimeStopModalTest, AStopWhileAKeyboardOrBoxIsOpenEndsItBeforeItsWindowGoes)
{
    const struct {
        const char* what;
        Modal modal;
        Stop stop;
    } cases[] = {
        {"a script's stop while the keyboard asks for a password", Modal::kKeyboard, Stop::kScriptStop},
        {"a disconnect while the keyboard asks for a password", Modal::kKeyboard, Stop::kDisconnect},
        {"a script's stop while a popup's keyboard asks for a password", Modal::kPopupKeyboard, Stop::kScriptStop},
        {"a disconnect while a popup's keyboard asks for a password", Modal::kPopupKeyboard, Stop::kDisconnect},
        {"a script's stop while an input-error box is open", Modal::kInputErrorBox, Stop::kScriptStop},
        {"a disconnect while an input-error box is open", Modal::kInputErrorBox, Stop::kDisconnect},
        {"a script's stop while the contrast dialog's box is open", Modal::kContrastBox, Stop::kScriptStop},
        {"a disconnect while the contrast dialog's box is open", Modal::kContrastBox, Stop::kDisconnect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartRuntime());
        QPointer<CPopupWndDlg> popup;
        if (c.modal == Modal::kPopupKeyboard) {
            popup = OpenPopup();
            ASSERT_TRUE(popup);
        }
        log.clear();
        QString opened;
        testsupport::WhenModal([&](QWidget* modal) {
            opened = dynamic_cast<CSecurityKeyboard*>(modal) ? QStringLiteral("keyboard")
                     : qobject_cast<QMessageBox*>(modal) ? QStringLiteral("box")
                                                         : QStringLiteral("another window");
            if (c.stop == Stop::kScriptStop)
                platform::PostMsg(frame->WindowId(), UM_STOP_RUNTIME, 0, 0);
            else
                frame->Disconnect(0);
        });
        switch (c.modal) {
        case Modal::kKeyboard: {
            const QPoint press = InFrame(QPoint(100, 100));
            QTest::mousePress(frame->windowHandle(), Qt::LeftButton, {}, press);
            QTest::mouseRelease(frame->windowHandle(), Qt::LeftButton, {}, press);
            break;
        }
        case Modal::kPopupKeyboard:
            QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
            if (popup)
                QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
            break;
        case Modal::kInputErrorBox:
            platform::PostMsg(screen->WindowId(), UM_SHOW_INPUT_ERROR, 0, 0);
            QCoreApplication::sendPostedEvents();
            break;
        case Modal::kContrastBox:
            // A folder where the settings file belongs: the dialog cannot
            // read its settings and says so.
            QFile::remove(Local(kSettingsFile));
            ASSERT_TRUE(QDir().mkpath(Local(kSettingsFile)));
            platform::PostMsg(screen->WindowId(), UM_SHOW_CONTRAST_DLG, 0, 0);
            QCoreApplication::sendPostedEvents();
            QDir(Local(kSettingsFile)).removeRecursively();
            break;
        }
        const bool keyboard = c.modal == Modal::kKeyboard || c.modal == Modal::kPopupKeyboard;
        EXPECT_EQ(opened, keyboard ? QStringLiteral("keyboard") : QStringLiteral("box"));
        ASSERT_TRUE(Settled()) << "the stop's run ended and its screen window went";
        EXPECT_FALSE(popup) << "the popup went with its screen window";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(log.empty()) << "the keyboard the stop ended granted nothing";
        if (c.stop == Stop::kDisconnect) {
            EXPECT_TRUE(testsupport::Eventually(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return !view;
                },
                testsupport::Between::kPumpEvents));
        } else {
            ASSERT_TRUE(view);
            EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
        }
        frame.reset();
    }
}

// A screen change that closes a popup while its keyboard is open: the
// keyboard ends and the popup goes only once the keyboard has returned.
TEST_F(RuntimeStopModalTest, APopupClosedWhileItsKeyboardIsOpenGoesOnceTheKeyboardReturned)
{
    ASSERT_NO_FATAL_FAILURE(StartRuntime());
    QPointer<CPopupWndDlg> popup = OpenPopup();
    ASSERT_TRUE(popup);
    CWindowBroker* broker = screen->GetWindowBroker();
    std::list<CWindowTicket*> tickets;
    broker->GetAllTickets(tickets);
    ASSERT_EQ(tickets.size(), 1u);
    CWindowTicket* ticket = tickets.front();
    bool keyboardShown = false;
    testsupport::WhenModal([&](QWidget* modal) {
        keyboardShown = dynamic_cast<CSecurityKeyboard*>(modal) != nullptr;
        // The popup's issuer lets its window go, as a screen change does.
        platform::PostMsg(screen->WindowId(), UM_CLOSE_POPUP_WND, reinterpret_cast<uintptr_t>(ticket), 0);
    });
    QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(keyboardShown);
    EXPECT_EQ(CRuntimeModals::Open(), 0);
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !popup;
        },
        testsupport::Between::kPumpEvents));
    EXPECT_TRUE(log.empty()) << "the keyboard ended by the close granted nothing";
    EXPECT_TRUE(screen) << "the screen window stays";
}

}  // namespace
