/*
 * Builds the real main frame and checks what shows on it: access keys and shortcuts, command
 * pictures, opening size and place, status hints, the screen number box and the full screen bar.
 * The fixture loads the language and creates one frame before each of its tests; tests about
 * reopening close that frame and make another, so the second reads what the first stored on
 * closing. The instance place is state shared by the whole process, so it is set just before a
 * frame is made and put back to 0 right after. The plain tests at FrameSize and FullScreenBar need
 * no frame, as they call static functions with tables of numbers.
 */
#include "farview/tests/FrameFixture.h"
#include "farview/tests/WindowSystem.h"

#include "farview/shell/CommandIcons.h"
#include "farview/shell/FullScreenImpl.h"
#include "farview/shell/ResManager.h"
#include "testsupport/Eventually.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QValidator>

#include <map>
#include <set>

namespace {

// What a new user sees of the main window: its size, its bars and menus.
class FrameLook : public FrameEnvironment {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use frame without
    // checking it first. The language is loaded before the frame is made, so creation already
    // finds it in place.
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        frame = MakeFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override
    {
        // The frame was built on top of the environment, so it has to go first. Resetting is
        // harmless when a test or a failed set-up left the pointer null.
        frame.reset();
        FrameEnvironment::TearDown();
    }
    // Hands back null when Create fails, and the half-made frame is destroyed on the way out.
    // Callers assert on the result before they use it.
    static std::unique_ptr<CMainFrame> MakeFrame()
    {
        auto made = std::make_unique<CMainFrame>();
        return made->Create() ? std::move(made) : nullptr;
    }
    static QSize Available() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

    std::unique_ptr<CMainFrame> frame;
};

// The access key of a menu text ("&&" is a plain ampersand); null without one.
QChar Mnemonic(const QString& text)
{
    // Stopping one short of the end keeps text[i + 1] in range, so a lone "&" as the last
    // character counts as no access key.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            // Together with the loop's own step this passes both ampersands. In "Cut && &Paste"
            // the pair is skipped and the result is P, not a second ampersand.
            ++i;
            continue;
        }
        // Upper case makes "&f" and "&F" count as the same key, since access keys ignore case.
        return text[i + 1].toUpper();
    }
    return {};
}

void ExpectUniqueMnemonics(const QList<QAction*>& actions, const QString& where)
{
    // The map is local to one call, so the same letter may appear again in another menu or
    // submenu; only entries listed side by side can clash.
    std::map<QChar, QString> seen;
    for (const QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QChar key = Mnemonic(action->text());
        if (key.isNull())
            continue;
        // emplace keeps the earlier entry when the key is taken, so the message can name both
        // texts that share it.
        const auto [it, added] = seen.emplace(key, action->text());
        EXPECT_TRUE(added) << qPrintable(where) << ": " << qPrintable(action->text()) << " and "
                           << qPrintable(it->second) << " share " << qPrintable(QString(key));
        if (action->menu())
            ExpectUniqueMnemonics(action->menu()->actions(), action->text());
    }
}

TEST_F(FrameLook, NoTwoItemsOfAMenuShareAnAccessKeyAndNoTwoCommandsShareAShortcut)
{
    const QList<QAction*> popups = frame->menuBar()->actions();
    ExpectUniqueMnemonics(popups, QStringLiteral("menu bar"));

    // Alt with a menu's access key opens that menu; no command may take it too.
    std::map<QKeySequence, QString> keys;
    auto take = [&keys](const QKeySequence& key, const QString& who) {
        if (key.isEmpty())
            return;
        const auto [it, added] = keys.emplace(key, who);
        EXPECT_TRUE(added) << qPrintable(key.toString()) << " is both " << qPrintable(who) << " and "
                           << qPrintable(it->second);
    };
    for (const QAction* popup : popups)
        take(QKeySequence(QStringLiteral("Alt+") + Mnemonic(popup->text())), popup->text());
    // A set of pointers, because the same action may sit in a menu and on the tool bar. Taken
    // twice, it would be reported as clashing with itself.
    std::set<const QAction*> commands;
    for (const QAction* popup : popups) {
        for (const QAction* action : popup->menu()->actions())
            commands.insert(action);
    }
    for (const QAction* action : frame->MainToolBar()->actions())
        commands.insert(action);
    for (const QAction* action : commands) {
        for (const QKeySequence& key : action->shortcuts())
            take(key, action->text());
    }
    // Guards against passing on nothing: with empty menus no clash could ever be found.
    EXPECT_GE(keys.size(), 10u);

    // Every key of the accelerator table reaches a command of the menu.
    CResManager res;
    for (const Accelerator& a : CResManager::Current()->Accelerators(CMainFrame::kMainResource)) {
        const QAction* action = frame->Action(a.command);
        // A missing action fails the check with its key and number instead of being dereferenced.
        EXPECT_TRUE(action && action->shortcut() == QKeySequence(a.key)) << qPrintable(a.key) << " " << a.command;
    }
}

TEST_F(FrameLook, EveryToolBarCommandShowsAPictureOfItsOwn)
{
    std::vector<QImage> pictures;
    for (const QAction* action : frame->MainToolBar()->actions()) {
        // toInt gives 0 for an entry that carries no number, so those are passed over along with
        // the separators.
        if (action->isSeparator() || action->data().toInt() == 0)
            continue;
        const int id = action->data().toInt();
        const QImage picture = action->icon().pixmap(32, 32).toImage();
        ASSERT_FALSE(picture.isNull()) << id;
        // Compares the pixels with those of all the earlier pictures, so each pair is looked at
        // once.
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << id << " looks like another command";
        pictures.push_back(picture);
        // Without an icon theme the program's own drawing shows.
        EXPECT_FALSE(OwnCommandIcon(id).pixmap(32, 32).isNull()) << id;
    }
    EXPECT_EQ(pictures.size(), 11u);
    for (int id : {CMainFrame::ID_OPTIONS, CMainFrame::ID_APP_ABOUT, CMainFrame::ID_FULL_SCREEN,
                   CMainFrame::ID_APP_EXIT, CMainFrame::ID_SAVE_AS, CMainFrame::ID_HELP, CMainFrame::ID_UPLOAD_BACKUP}) {
        EXPECT_FALSE(OwnCommandIcon(id).pixmap(16, 16).isNull()) << id;
        EXPECT_FALSE(frame->Action(id)->icon().isNull()) << id;
    }
    EXPECT_TRUE(CommandIcon(CMainFrame::ID_SCREEN_COMBO).isNull());
}

TEST_F(FrameLook, OpensAtTheDefaultSizeAndThenWhereTheUserLeftIt)
{
    EXPECT_EQ(frame->size(), CMainFrame::DefaultFrameSize(Available()));
    frame->show();
    // Delivers the pending layout events, so that the bar heights read below are final.
    QCoreApplication::sendPostedEvents();
    // Room for a screen of 800 × 600 below the bars, on a large enough desktop.
    const int bars = frame->menuBar()->height() + frame->MainToolBar()->height() + frame->statusBar()->height();
    // On a smaller desktop the default size shrinks with the free area, for example to 792 × 520
    // on 800 × 560, and the promise of 800 × 600 cannot hold.
    if (Available().width() >= 1024 && Available().height() >= 768) {
        EXPECT_GE(frame->width(), 800);
        EXPECT_GE(frame->height() - bars, 600);
    }

    const QRect placed(40, 30, 900, 650);
    frame->setGeometry(placed);
    // Closing is what stores the geometry; destroying the frame without it would leave the next
    // one nothing to restore.
    ASSERT_TRUE(frame->close());
    frame.reset();
    frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->geometry().size(), placed.size());
}

TEST_F(FrameLook, ASecondInstanceOpensAStepOffTheFirst)
{
    // Kept small so that a step still fits on the test screen; a frame that fills the free area is
    // not moved at all.
    const QRect placed(40, 30, 300, 200);
    frame->show();
    frame->setGeometry(placed);
    ASSERT_TRUE(frame->close());
    // Where the first instance opens it, and where a second one does.
    frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    // Measured on a reopened frame rather than taken from placed, because pos() includes the
    // window's border and title bar while setGeometry() does not.
    const QPoint first = frame->pos();
    frame.reset();
    CMainFrame::SetInstancePlace(1);
    frame = MakeFrame();
    // Put back before the assertion, which would leave the test early and let the place leak into
    // later tests.
    CMainFrame::SetInstancePlace(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pos(), first + QPoint(CMainFrame::kInstanceStep, CMainFrame::kInstanceStep));
    EXPECT_EQ(frame->geometry().size(), placed.size());
}

// On a real window system, with nothing stored (no frame has closed yet): a
// second instance opens a step off the first, wherever the window manager
// would have put the first.
TEST_F(FrameLook, WithoutAStoredPlaceASecondInstanceOpensAStepOffTheFirst)
{
    if (!windowsystem::Available())
        GTEST_SKIP() << "needs an X server with a window manager: tools/window-tests.sh runs it";
    // A stored geometry would decide the first frame's place, and the case meant here would not be
    // tested.
    ASSERT_TRUE(CAppProfile::GetString(profile::kFrameGeometry).isEmpty());
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    CMainFrame::SetInstancePlace(1);
    std::unique_ptr<CMainFrame> second = MakeFrame();
    CMainFrame::SetInstancePlace(0);
    ASSERT_NE(second, nullptr);
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    const QPoint step(CMainFrame::kInstanceStep, CMainFrame::kInstanceStep);
    // A window manager moves windows some time after they are shown, so the comparison is repeated
    // while events are handled. Outer corners are compared, borders included.
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return second->frameGeometry().topLeft() == frame->frameGeometry().topLeft() + step; },
        testsupport::Between::kPumpEvents))
        << "first at " << frame->frameGeometry().x() << "," << frame->frameGeometry().y() << ", second at "
        << second->frameGeometry().x() << "," << second->frameGeometry().y();
    EXPECT_EQ(second->size(), frame->size());
}

TEST(FrameSize, LaterInstancesStepDownAndRightWithinTheFreeArea)
{
    const QRect available(0, 0, 1280, 900);
    // Places repeat after the last step that fits. With 8 steps there are 9 places, so place 10
    // acts as 10 % 9 = 1 and gives 40 + 32 = 72 and 30 + 32 = 62. A frame with no room has one
    // place, its own.
    const struct {
        QRect frame;
        int place;
        QPoint expected;
    } cases[] = {
        {QRect(40, 30, 800, 600), 0, QPoint(40, 30)},
        {QRect(40, 30, 800, 600), 1, QPoint(72, 62)},
        {QRect(40, 30, 800, 600), 3, QPoint(136, 126)},
        // Room for eight steps down (270 / 32): the ninth place starts over.
        {QRect(40, 30, 800, 600), 9, QPoint(40, 30)},
        {QRect(40, 30, 800, 600), 10, QPoint(72, 62)},
        // A frame that fills the free area stays where the first one is.
        {QRect(0, 0, 1280, 900), 2, QPoint(0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFrame::InstancePosition(c.frame, available, c.place), c.expected) << c.place;
}

TEST(FrameSize, DefaultFitsTheScreensFreeArea)
{
    // Each side is the smaller of the default and the free area less 8 across and 40 down: 1024 -
    // 8 = 1016 and 740 - 40 = 700. An invalid size, which holds -1 for both sides, gives the full
    // default instead of a negative one.
    const std::pair<QSize, QSize> cases[] = {
        {QSize(1920, 1040), QSize(1024, 768)},
        // The frame's title bar and borders stay on the desktop too.
        {QSize(1024, 740), QSize(1016, 700)},
        {QSize(800, 560), QSize(792, 520)},
        // 1280 × 900 at scale 2.
        {QSize(640, 450), QSize(632, 410)},
        {QSize(), QSize(1024, 768)},
    };
    for (const auto& [available, expected] : cases)
        EXPECT_EQ(CMainFrame::DefaultFrameSize(available), expected) << available.width() << "x" << available.height();
}

TEST_F(FrameLook, StatusHintsFitTheMessagePaneAtTheDefaultSize)
{
    frame->show();
    QCoreApplication::sendPostedEvents();
    // The message pane runs from the bar's left edge to the first indicator.
    const int room = frame->Pane(0)->geometry().left() - 8;
    // Widths must be measured in the status bar's own font, as the application's default may
    // differ.
    const QFontMetrics metrics(frame->statusBar()->font());
    int hints = 0;
    for (const QAction* action : frame->findChildren<QAction*>()) {
        if (action->statusTip().isEmpty())
            continue;
        ++hints;
        EXPECT_LE(metrics.horizontalAdvance(action->statusTip()), room) << qPrintable(action->statusTip());
    }
    // Without this the test would pass when no action has a hint.
    EXPECT_GT(hints, 10);
}

TEST_F(FrameLook, ScreenBoxTakesScreenNumbersOnlyAndWaitsForAClick)
{
    QComboBox* box = frame->ScreenCombo();
    ASSERT_NE(box, nullptr);
    const QValidator* validator = box->validator();
    ASSERT_NE(validator, nullptr);
    // Invalid, unlike Intermediate, makes the line edit refuse the keystroke, so such text can
    // never be typed. Empty text is acceptable, so the box can be cleared.
    const std::pair<const char*, QValidator::State> cases[] = {
        {"12", QValidator::Acceptable}, {"", QValidator::Acceptable},  {"65534", QValidator::Acceptable},
        {"12a", QValidator::Invalid},   {"-1", QValidator::Invalid},   {"abc", QValidator::Invalid},
        {" 3", QValidator::Invalid},    {"123456", QValidator::Invalid},
    };
    for (const auto& [text, state] : cases) {
        // validate() takes both arguments by reference and may change them, hence fresh copies for
        // each case.
        QString input = QLatin1String(text);
        int at = 0;
        EXPECT_EQ(validator->validate(input, at), state) << text;
    }

    frame->show();
    // With no active window there is no focus widget, and the focus checks below would pass
    // without proving anything.
    QApplication::setActiveWindow(frame.get());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus);
    EXPECT_NE(QApplication::focusWidget(), box);
    EXPECT_NE(QApplication::focusWidget(), box->lineEdit());
}

TEST_F(FrameLook, FullScreenBarIsWhollyOnTheScreenAndPaintsItsButton)
{
    frame->show();
    // The same command switches full screen on here and off again at the end of the test.
    frame->OnCommand(CMainFrame::ID_FULL_SCREEN);
    ASSERT_TRUE(frame->IsFullScreen());
    QWidget* bar = frame->FullScreen().FloatingBar();
    ASSERT_NE(bar, nullptr);
    QCoreApplication::sendPostedEvents();
    const QRect screen = frame->screen()->geometry();
    EXPECT_TRUE(screen.contains(bar->geometry())) << bar->x() << "," << bar->y() << " " << bar->width();
    EXPECT_GE(bar->width(), bar->sizeHint().width());

    // A window of its own paints only while its updates are on.
    EXPECT_TRUE(bar->updatesEnabled());
    // Readable: a light background with the button's text on it, not a black box.
    const QImage shot = bar->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    int dark = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            colours.insert(c);
            dark += qGray(c) < 64 ? 1 : 0;
        }
    }
    // A bar that was never painted shows a single colour; background, text and at least one more
    // shade are expected.
    EXPECT_GT(colours.size(), 2u);
    // Fewer than a quarter of the pixels may be dark: for a bar of 150 × 30, fewer than 1125 of
    // 4500. Multiplying avoids rounding.
    EXPECT_LT(dark * 4, shot.width() * shot.height());
    frame->OnCommand(CMainFrame::ID_FULL_SCREEN);
    EXPECT_FALSE(frame->IsFullScreen());
}

TEST(FullScreenBar, StaysInsideItsMonitor)
{
    // The left edge is the smaller of two values. On 1280 the first is 1179; a bar of 150 would
    // end at 1329 there, so 1280 - 150 - 16 = 1114 wins. In the last case that gives 100 - 150 -
    // 16 = -66, which is raised to the monitor's left edge, 0. The top is 50 below the monitor's
    // own top, hence 70 for a monitor starting at 20.
    struct Case {
        QRect monitor;
        QSize bar;
        QPoint expected;
    } cases[] = {
        {QRect(0, 0, 1280, 900), QSize(60, 30), QPoint(1179, 50)},   // narrow: 100 from the right
        {QRect(0, 0, 1280, 900), QSize(150, 30), QPoint(1114, 50)},  // wide: whole, with a margin
        {QRect(1280, 0, 1920, 1080), QSize(150, 30), QPoint(3034, 50)},
        {QRect(0, 20, 100, 300), QSize(150, 30), QPoint(0, 70)},  // wider than the monitor
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFullScreenImpl::FloatingBarPosition(c.monitor, c.bar), c.expected) << c.bar.width();
}

}  // namespace
