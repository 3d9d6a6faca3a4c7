// The screen window's presses, moves and action messages, over the action
// broker and a screen of fake switches.

#include "farview/runtime/RuntimeContrastDlg.h"
#include "farview/runtime/XGDialogEx.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/tests/runtime/ScreenManagerFixture.h"
#include "farview/tests/runtime/SecurityLevels.h"
#include "include/UserMessages.h"
#include "kernit/resources/TextManager.h"
#include "platform/ByteReader.h"
#include "platform/DialogResult.h"
#include "testsupport/SecurityBlockWriter.h"

#include <QMouseEvent>

namespace {

// A keyboard that answers OK with a password at once.
class AnsweringKeypad : public CXGDialogEx {
public:
    // The maker passes on the template id it was asked for, while the password is fixed by the
    // test case.
    AnsweringKeypad(int templateId, QString password) : CXGDialogEx(templateId), m_password(std::move(password)) {}
    QString GetPassword() const override { return m_password; }
    // Returns without an event loop, so a press that needs a password completes within the same
    // call and the test does not block.
    int DoModal() override { return IDOK; }

private:
    QString m_password;
};

// Sends mouse events and window messages to a shown screen and reads the outcome from two records:
// log, where the fake switches write entries such as "sw:press", and poster, which keeps the
// messages the window posts.
class ScreenInputTest : public ScreenManagerTest {
protected:
    void SetUp() override
    {
        ScreenManagerTest::SetUp();
        CProjectProperty::Instance();
    }
    void TearDown() override
    {
        // The maker and the message box hook may capture locals of the finished test by reference,
        // so both are removed before anything else runs.
        CActionBroker::SetKeypadMaker({});
        SetMessageBoxHookForTesting({});
        CTextManager::ResetForTesting();
        ScreenManagerTest::TearDown();
    }

    void Mouse(QEvent::Type type, QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The viewport receives the event, so client is relative to the visible area, before
        // scroll and zoom are applied. sendEvent runs the handler before it returns, so a test can
        // check the log right after it.
        QWidget* viewport = manager->viewport();
        QMouseEvent event(type, QPointF(client), viewport->mapToGlobal(QPointF(client)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    void Press(QPoint client) { Mouse(QEvent::MouseButtonPress, client, Qt::LeftButton, Qt::LeftButton); }
    // Qt reports a move with no causing button but with the left one held; a release is the
    // reverse, caused by the left button with none held any more.
    void Move(QPoint client) { Mouse(QEvent::MouseMove, client, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint client) { Mouse(QEvent::MouseButtonRelease, client, Qt::LeftButton, Qt::NoButton); }

    // Level 1 opens with "111"; its grant lasts timeoutMs.
    void LoadLevelOne(uint32_t timeoutMs)
    {
        testsupport::SecuritySection section;
        section.scheme = testsupport::kSecurityTimeouts;
        testsupport::SecuritySection::Level none;
        testsupport::SecuritySection::Level one;
        one.level = 1;
        one.password = QStringLiteral("111");
        one.timeout = timeoutMs;
        // The default entry comes first, which puts level 1 at index 1 of the list.
        section.levels = {none, one};
        ASSERT_TRUE(LoadSecuritySection(section));
    }
};

}  // namespace

TEST_F(ScreenInputTest, APressActsOnlyWhileThisProgramHoldsTheControlAuthority)
{
    placed = {{QRect(10, 10, 40, 30), Qt::red, "sw"}};
    Show();
    // A full touch writes three entries: the press when the button goes down, then the abort and
    // the end when it is released. Without the authority there is neither an entry nor a buzzer
    // message.
    struct Case {
        bool authority;
        ActionLog expected;
        size_t buzzes;
    } const cases[] = {
        {false, {}, 0},
        {true, {"sw:press", "sw:abort", "sw:end"}, 1},
    };
    for (const Case& c : cases) {
        log.clear();
        poster.Clear();
        authority = c.authority;
        Press({20, 20});
        Release({20, 20});
        EXPECT_EQ(log, c.expected) << "authority " << c.authority;
        EXPECT_EQ(poster.Count(UM_TOUCH_BUZZER), c.buzzes);
    }
}

TEST_F(ScreenInputTest, ASlideAtZoomTwoWithAScrollFollowsThePressedSwitch)
{
    placed = {{QRect(100, 60, 40, 20), Qt::red, "sw"}};
    Show();
    // The window is made smaller than its content so that it can scroll to (20, 40) at all; the
    // assertion below confirms that the position was not cut short.
    manager->resize(300, 200);
    manager->ScrollTo(QPoint(20, 40));
    ASSERT_EQ(manager->GetScrollPosition(), QPoint(20, 40));
    manager->SetZoom(2.0);

    // The switch covers x 100 to 139 and y 60 to 79. Without the scroll the point would map to
    // (100, 45), above it, and without the zoom to (220, 130), beyond it, so a hit needs both
    // steps.
    Press({200, 90});  // (220, 130) / 2 = (110, 65): on the switch
    EXPECT_EQ(log, (ActionLog{"sw:press"}));
    Move({210, 92});  // (115, 66): still on it
    EXPECT_EQ(log, (ActionLog{"sw:press"})) << "a move maps its point as the press did";
    Move({262, 92});  // (141, 66): off it
    EXPECT_EQ(log, (ActionLog{"sw:press", "sw:abort", "sw:end"})) << "sliding off releases at once";
    Move({210, 92});
    Release({210, 92});
    EXPECT_EQ(log, (ActionLog{"sw:press", "sw:abort", "sw:end"})) << "sliding back does not press again";
}

TEST_F(ScreenInputTest, AHardwareSwitchIsToldByItsOwnMessageNotByThePointZero)
{
    // The switch lies on the window's origin on purpose: if a hardware button's message with zero
    // parameters were taken for a touch at (0, 0), the log would show it.
    placed = {{QRect(0, 0, 20, 20), Qt::red, "corner"}};
    Show();
    // The hardware-switch manager presses through its own message; with no
    // key held it has no actions, and the screen is not asked.
    manager->OnMessage(CHWSwitchManager::kButtonDown, 0, 0);
    manager->OnMessage(CHWSwitchManager::kButtonUp, 0, 0);
    EXPECT_TRUE(log.empty());
    // A touch at the window's corner reaches the switch there.
    Press({0, 0});
    Release({0, 0});
    EXPECT_EQ(log, (ActionLog{"corner:press", "corner:abort", "corner:end"}));
}

TEST_F(ScreenInputTest, PressesWaitWhileAConfirmationIsOpenOrTheLoginKeypadIsActive)
{
    placed = {{QRect(10, 10, 40, 30), Qt::red, "ask", ACTIVATOR_TYPE_CONFIRM}, {QRect(100, 10, 40, 30), Qt::green, "other"}};
    Show();
    Press({20, 20});  // one action alone runs held, even one that asks first
    Release({20, 20});
    EXPECT_EQ(manager->Broker().GetState(), CActionBroker::kStateConfirm);
    // This press is dropped, not kept for later: once the question is answered, the log holds
    // "ask:press" alone.
    Press({110, 20});
    Release({110, 20});
    EXPECT_TRUE(log.empty()) << "nothing runs while the question is open";

    // The test sends the messages that answer the question. Running starts the held action, and
    // the cancel after it still ends that action with its abort and end.
    manager->OnMessage(UM_RUN_ACTION, 0, 0);
    EXPECT_EQ(log, (ActionLog{"ask:press"}));
    manager->OnMessage(UM_CANCEL_ACTION, 0, 0);
    EXPECT_EQ(log, (ActionLog{"ask:press", "ask:abort", "ask:end"}));

    log.clear();
    CProjectProperty::GetInstance()->SetAuthMode(1);
    Press({110, 20});
    Release({110, 20});
    EXPECT_TRUE(log.empty()) << "the login keypad holds the presses";
    // The press made in login mode is not made up for when the mode ends, so the next press gives
    // a single entry.
    CProjectProperty::GetInstance()->SetAuthMode(0);
    Press({110, 20});
    EXPECT_EQ(log, (ActionLog{"other:press"}));
    // Ends the held switch without a mouse release, with the same abort and end that a release
    // gives.
    manager->OnMessage(UM_RELEASE_ACTIONS, 0, 0);
    EXPECT_EQ(log, (ActionLog{"other:press", "other:abort", "other:end"}));
}

TEST_F(ScreenInputTest, AGrantedLevelArmsTheSecurityTimerAndAWrongPasswordRunsNothing)
{
    placed = {{QRect(10, 10, 40, 30), Qt::red, "sw"}};
    Show();
    // The level is set on the built object's action, so this has to come after Show().
    objects[0]->GetAction()->SetSecurityLevel(1);
    // The order of the rows matters: the second one gives its level back through the timer below,
    // so the third starts at level 0 and needs the password again.
    struct Case {
        QString password;
        uint32_t timeoutMs;
        bool runs;
        bool timerRuns;
        uint16_t levelAfter;
    } const cases[] = {
        {QStringLiteral("999"), 180000, false, false, 0},
        {QStringLiteral("111"), 180000, true, true, 1},
        {QStringLiteral("111"), 0, true, false, 0},  // a grant without a time-out ends at once
    };
    for (const Case& c : cases) {
        LoadLevelOne(c.timeoutMs);
        // The maker refers to the current case, and is replaced at the start of the next one
        // before any press.
        CActionBroker::SetKeypadMaker(
            [&](int id) { return std::make_unique<AnsweringKeypad>(id, c.password); });
        log.clear();
        poster.Clear();
        Press({20, 20});
        Release({20, 20});
        EXPECT_EQ(!log.empty() && log[0] == "sw:press", c.runs) << c.password.toStdString();
        const auto posted = poster.Messages();
        ASSERT_EQ(poster.Count(UM_RESTART_SECURITY_TIMER), c.runs ? 1u : 0u);
        // The poster merely records the restart message, so the test hands it to the window. The
        // third case gets one too, but its time-out of 0 ends the level instead of starting the
        // timer.
        for (const platform::PostedMessage& m : posted) {
            if (m.message == UM_RESTART_SECURITY_TIMER) {
                EXPECT_EQ(m.window, manager->WindowId());
                manager->OnMessage(m.message, m.wParam, m.lParam);
            }
        }
        EXPECT_EQ(manager->IsSecurityTimerRunning(), c.timerRuns);
        EXPECT_EQ(CSecurityManager::GetInstance()->GetCurrentSecurityLevel(), c.levelAfter);
        if (c.timerRuns) {
            EXPECT_EQ(manager->SecurityTimerInterval(), int(c.timeoutMs));
            // Calls the timer's handler directly instead of waiting 180000 ms, which is three
            // minutes.
            manager->OnTimer(CScreenManager::kSecurityTimer);
            EXPECT_FALSE(manager->IsSecurityTimerRunning());
            EXPECT_EQ(CSecurityManager::GetInstance()->GetCurrentSecurityLevel(), 0);
        }
    }
}

TEST_F(ScreenInputTest, TheContrastDialogOpensOnceAndKeepsItsPlace)
{
    SetMessageBoxHookForTesting([](const QString&, QMessageBox::Icon) { return int(QMessageBox::Ok); });
    Show();
    manager->OnMessage(UM_SHOW_CONTRAST_DLG, 0, 0);
    auto* dialog = manager->findChild<CRuntimeContrastDlg*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(manager->OpenWindowCount(), 1);
    // Moved off its first place by (7, 5), so that a second opening that placed the dialog anew
    // would be noticed.
    const QPoint moved = dialog->pos() + QPoint(7, 5);
    dialog->move(moved);
    manager->OnMessage(UM_SHOW_CONTRAST_DLG, 0, 0);
    EXPECT_EQ(manager->findChildren<CRuntimeContrastDlg*>().size(), 1);
    EXPECT_EQ(dialog->pos(), moved);
    EXPECT_EQ(manager->OpenWindowCount(), 1);
    manager->OnMessage(UM_CLOSE_CONTRAST_DLG, 0, 0);
    // No events are processed in between, so the dialog has to be gone when the message returns.
    EXPECT_EQ(manager->findChild<CRuntimeContrastDlg*>(), nullptr);
    EXPECT_EQ(manager->OpenWindowCount(), 0);
}

TEST_F(ScreenInputTest, AnInputErrorIsShownOnceAndPrintRequestsEndWithoutOutput)
{
    QStringList shown;
    SetMessageBoxHookForTesting([&](const QString& text, QMessageBox::Icon) {
        shown << text;
        return int(QMessageBox::Ok);
    });
    Show();
    CTextManager::Instance()->SetInputErrorMsg(QStringLiteral("Out of range"));
    manager->OnMessage(UM_SHOW_INPUT_ERROR, 0, 0);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Out of range")});
    // Showing the text also clears it, which keeps one error from being shown twice.
    EXPECT_TRUE(CTextManager::GetInstance()->GetInputErrorMsg().isEmpty());

    // Each alarm print takes its request buffer over; the sanitizer checks
    // that every one is freed, also when a print waits for the one before.
    manager->OnMessage(UM_PRINT_ALARM, reinterpret_cast<uintptr_t>(new uint8_t[6]{}), 0);
    manager->OnMessage(UM_PRINT_ALARM, reinterpret_cast<uintptr_t>(new uint8_t[6]{}), 0);
    manager->OnMessage(UM_PRINT_SCREEN, 0, 0);
}

TEST_F(ScreenInputTest, ARecipeThatWasNotSavedSaysWhy)
{
    QStringList shown;
    SetMessageBoxHookForTesting([&](const QString& text, QMessageBox::Icon) {
        shown << text;
        return int(QMessageBox::Ok);
    });
    Show();
    for (uintptr_t code : {0, 1, 2, 3, 4, 9})
        manager->OnMessage(UM_SHOW_RECIPE_SAVE_RESULT, code, 0);
    // Six codes go in and four texts come out, in the order of the codes, so two of the codes show
    // no message.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("No recipe is selected."),
                                  QStringLiteral("Can't save recipe now.\nPlease wait for a while."),
                                  QStringLiteral("Recipe data is not valid."),
                                  QStringLiteral("Failed to write data.")}));
}
