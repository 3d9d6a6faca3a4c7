/*
 * Drives the popup windows that a screen manager opens for its tickets: changing and drawing their
 * screen, toggling the frame, ending presses, closing, titles, zoom and oversized records. Each
 * test shows the manager before it makes a popup. Mouse input goes either straight to the popup's
 * handlers or through its native window, and what the switch does with it lands in the log. Window
 * messages are gathered by the poster, where a test counts them or delivers them by hand. Pictures
 * come from the popup's drawing thread, so the tests wait for a pixel instead of reading it at
 * once.
 */
#include "farview/tests/runtime/TicketWindowFixture.h"

#include "kernit/resources/TextManager.h"
#include "testsupport/Eventually.h"
#include "testsupport/LargestAllocation.h"
#include "testsupport/TextLibWriter.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/objects/Graphic.h"

#include <QTest>

namespace {

using PopupWindowTest = TicketWindowTest;

TEST_F(PopupWindowTest, ChangeScreenKeepsTheShownScreenUnlessANewOneIsBuilt)
{
    ShowManager();
    struct Case {
        const char* what;
        std::vector<uint32_t> changes;
        // Whether any change in the row put up another screen object. The row that goes to the
        // second screen and back ends on the id it began with, so the id alone would not show it.
        bool replaced;
        uint32_t shown;
    };
    const Case cases[] = {
        {"the same id", {kWindow1}, false, kWindow1},
        // A failed change keeps the old screen and the id of the screen shown.
        {"a screen that cannot be built", {0x30009}, false, kWindow1},
        {"another screen and back", {kWindow2, kWindow1}, true, kWindow1},
        {"another screen, then one that cannot be built", {kWindow2, 0x30009}, true, kWindow2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPopupWndDlg* popup = MakePopup(kWindow1);
        ASSERT_NE(popup->GetScreen(), nullptr);
        // Compared change by change: the old screen lives until its successor
        // is built, so a new one never takes its address, while a screen built
        // after an earlier one went may well take that one's.
        bool replaced = false;
        for (uint32_t id : c.changes) {
            const CGraphic* before = popup->GetScreen();
            popup->ChangeScreen(id);
            replaced = replaced || popup->GetScreen() != before;
        }
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_NE(popup->GetScreen(), nullptr);
        EXPECT_EQ(popup->GetScreenID(), c.shown);
        // The drawing thread is there after every row, a change that failed included.
        EXPECT_TRUE(popup->HasDrawingThread());
    }
}

TEST_F(PopupWindowTest, ChangedScreenResizesTheWindowAtItsPlace)
{
    ShowManager();
    CPopupWndDlg* popup = MakePopup(kWindow1, TICKET_TYPE_OBJECT, false, QPoint(30, 40));
    EXPECT_EQ(popup->geometry().size(), QSize(100, 80));
    popup->ChangeScreen(kWindow2);
    // The new screen brings its own size, 120 x 60 in place of 100 x 80, while the corner stays at
    // (30, 40).
    EXPECT_EQ(popup->geometry(), QRect(30, 40, 120, 60));
}

TEST_F(PopupWindowTest, DrawingThreadDrawsTheScreenIntoTheWindowPicture)
{
    ShowManager();
    CPopupWndDlg* popup = MakePopup(kWindow1);
    ASSERT_TRUE(testsupport::Eventually([&] { return popup->WindowImage().pixel(5, 5) == QColor(Qt::red).rgb(); }));
    // A change made later reaches the picture on a later pass.
    objects.back()->Change(Qt::green);
    EXPECT_TRUE(testsupport::Eventually([&] { return popup->WindowImage().pixel(5, 5) == QColor(Qt::green).rgb(); }));
    // Stopping ends the thread and lets go of the screen. The count of widget calls from other
    // threads is read after that, when this popup's thread can add no more.
    popup->StopDrawing();
    EXPECT_FALSE(popup->HasDrawingThread());
    EXPECT_EQ(popup->GetScreen(), nullptr);
    EXPECT_EQ(CScreenManager::OffThreadWidgetCalls(), 0);
}

TEST_F(PopupWindowTest, PressOnEmptyPartOfAFramelessPopupTogglesTheFrameInPlace)
{
    ShowManager();
    for (bool closeBox : {true, false}) {
        SCOPED_TRACE(closeBox ? "with close box" : "without close box");
        auto* popup = MakePopup(kWindow1, TICKET_TYPE_OBJECT, false, QPoint(50, 60));
        popup->SetCloseBox(closeBox);
        // geometry() leaves out the window frame, so an unchanged rectangle means the frame was
        // put around the contents without moving or resizing them.
        const QRect client = popup->geometry();
        // The point is inside the 100 x 80 popup but beyond the 40 x 30 switch.
        popup->OnLButtonDown(QPoint(90, 70), 1);  // outside the object
        EXPECT_TRUE(popup->IsFrameShown());
        EXPECT_EQ(popup->geometry(), client);
        // The title bar comes with the close box; without one the popup still counts as framed but
        // has no title hint.
        EXPECT_EQ(bool(popup->windowFlags() & Qt::WindowTitleHint), closeBox);
        popup->OnLButtonUp(QPoint(90, 70), 0);
        popup->OnLButtonDown(QPoint(90, 70), 1);
        EXPECT_FALSE(popup->IsFrameShown());
        EXPECT_EQ(popup->geometry(), client);
        popup->OnLButtonUp(QPoint(90, 70), 0);
    }
}

TEST_F(PopupWindowTest, PressOnAnActionOrWithoutAuthorityLeavesTheFrame)
{
    ShowManager();
    CPopupWndDlg* popup = MakePopup(kWindow1);
    popup->OnLButtonDown(QPoint(5, 5), 1);
    EXPECT_EQ(log, ActionLog{"first:press"});
    EXPECT_FALSE(popup->IsFrameShown());
    popup->OnLButtonUp(QPoint(5, 5), 0);

    // Without authority neither place reacts: the empty part shows no frame, and the switch, which
    // logged a press above, logs nothing.
    authority = false;
    log.clear();
    popup->OnLButtonDown(QPoint(90, 70), 1);
    popup->OnLButtonDown(QPoint(5, 5), 1);
    EXPECT_FALSE(popup->IsPressed());
    EXPECT_FALSE(popup->IsFrameShown());
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupWindowTest, PressEndedOverAnotherTicketWindowEndsTheFirstPress)
{
    ShowManager();
    CPopupWndDlg* first = MakePopup(kWindow1);
    CPopupWndDlg* second = MakePopup(kWindow2, TICKET_TYPE_OBJECT, false, QPoint(200, 10));
    // Both are the manager's ticket windows, so the relay reaches them.
    for (CPopupWndDlg* popup : {first, second}) {
        CWindowTicket* ticket = ObjectTicket(popup->GetScreenID());
        ticket->SetWndDlg(nullptr);
        // Carries only the popup's window id, so the broker's ticket leads to the popup the test
        // made.
        struct Window : CTicketWindow {
            explicit Window(platform::WindowId id) : id(id) {}
            platform::WindowId GetId() const override { return id; }
            platform::WindowId id;
        };
        ticket->SetWndDlg(new Window(popup->GetId()));
        ASSERT_TRUE(manager->GetWindowBroker()->AddTicket(ticket, 0));
    }
    for (uint32_t relay : {CPopupWndDlg::kRelayedButtonUp, CPopupWndDlg::kRelayedMove}) {
        SCOPED_TRACE(relay == CPopupWndDlg::kRelayedButtonUp ? "button up" : "move");
        log.clear();
        first->OnLButtonDown(QPoint(5, 5), 1);
        ASSERT_TRUE(first->IsPressed());
        // Drops whatever the press posted, so the count below covers only what the second popup
        // relays.
        poster.Clear();
        if (relay == CPopupWndDlg::kRelayedButtonUp)
            second->OnLButtonUp(QPoint(7, 8), 0);
        else
            second->OnMouseMove(QPoint(7, 8), 1, true);
        ASSERT_EQ(poster.Count(UM_TICKET_MOUSE_EVENT), 1u);
        const platform::PostedMessage relayed = poster.Messages().front();
        // Bits 16 and 17 of wParam tell a relayed button up from a relayed move.
        EXPECT_EQ(relayed.wParam & 0x30000, relay);
        // The point is packed with x in the upper half and y in the lower: (7, 8) gives 7 * 65536
        // + 8 = 458760.
        EXPECT_EQ(relayed.lParam, (7 << 16) | 8);
        // The relay takes effect only on delivery. Both popups are offered it, and the one holding
        // the press ends it.
        DeliverRelayed({first, second});
        EXPECT_FALSE(first->IsPressed());
        // A press ended elsewhere is aborted before it ends, for the relayed button up as well as
        // for the relayed move.
        EXPECT_EQ(log, (ActionLog{"first:press", "first:abort", "first:end"}));
    }
}

TEST_F(PopupWindowTest, UserCloseHidesTheWindowAndTellsTheOwnerByKind)
{
    ShowManager();
    struct Case {
        uint16_t kind;
        uint32_t message;  // 0: none
    };
    const Case cases[] = {
        {TICKET_TYPE_OBJECT, UM_OBJECT_WND_CLOSED},
        {TICKET_TYPE_KEYPAD, UM_KEYPAD_WND_CLOSED},
        {TICKET_TYPE_GLOBAL, UM_GLOBAL_WND_CLOSED},
        {TICKET_TYPE_ALARM_DETAILS, UM_ALARM_DETAILS_CLOSED},
        {7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CPopupWndDlg* popup = MakePopup(kWindow1, c.kind);
        // Cleared once the popup is open, so only messages from closing it are counted. A kind
        // without a message of its own, such as 7, still hides the window.
        poster.Clear();
        // close() returns false because the popup refuses the close event; the object lives on,
        // and its id can still be compared below.
        EXPECT_FALSE(popup->close());  // the user's close only hides it
        EXPECT_FALSE(popup->isVisible());
        const auto messages = poster.Messages();
        if (c.message == 0) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].window, manager->WindowId());
        EXPECT_EQ(messages[0].message, c.message);
        EXPECT_TRUE(messages[0].sent);
        // The owner gets the popup's window id and can tell from it which popup closed.
        EXPECT_EQ(messages[0].wParam, popup->GetId());
    }
}

TEST_F(PopupWindowTest, TitleFollowsTheScreenWhileTheFrameIsShown)
{
    // A direct title: length, UTF-16 text, alignment, then the text properties.
    QByteArray title;
    // The length counts characters, not bytes: 5 is followed by 10 bytes, low byte first, so "P"
    // (U+0050) becomes 0x50 0x00.
    title.append(char(5));
    for (QChar c : QStringLiteral("Pumps"))
        title.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    title.append(char(0));
    title.append(QByteArray(64, '\0'));
    // The second argument holds the title options; with bit 0 clear the bytes are read as the text
    // itself.
    ShowManager(title, 0);
    CPopupWndDlg* framed = MakePopup(kWindow1, TICKET_TYPE_OBJECT, true);
    EXPECT_EQ(framed->windowTitle(), QStringLiteral("Pumps"));
    CPopupWndDlg* frameless = MakePopup(kWindow1);
    EXPECT_TRUE(frameless->windowTitle().isEmpty());
}

TEST_F(PopupWindowTest, TitleWithOptionBitZeroComesFromTheTextLibrary)
{
    // The group byte, then the text id, the alignment and the text properties.
    QByteArray title;
    // Group 2, then text id 7 as two bytes with the low one first, then the alignment.
    title.append(char(2)).append(char(7)).append(char(0)).append(char(0));
    title.append(QByteArray(64, '\0'));
    testsupport::TextLib lib;
    // Both texts have id 7, so a lookup that ignored the group byte could come up with the wrong
    // one.
    lib.texts = {{0, 2, 7, QStringLiteral("Valve 7")}, {0, 0, 7, QStringLiteral("wrong group")}};
    CTextManager* texts = CTextManager::Instance();
    ASSERT_TRUE(texts->LoadTextInfoTable(DataFile(QStringLiteral("text.dat"), testsupport::WriteTextLibFile(lib))));
    ShowManager(title, 0x01);
    CPopupWndDlg* popup = MakePopup(kWindow1, TICKET_TYPE_OBJECT, true);
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Valve 7"));
    // The user's close drops the title; a frameless popup shows it only once framed.
    popup->close();
    CPopupWndDlg* frameless = MakePopup(kWindow1);
    EXPECT_TRUE(frameless->windowTitle().isEmpty());
    frameless->ToggleFrame();
    EXPECT_EQ(frameless->windowTitle(), QStringLiteral("Valve 7"));
}

TEST_F(PopupWindowTest, AHeldSwitchAtZoomTwoStaysPressedThroughASmallMove)
{
    ShowManager();
    // Set before the popup opens, which then starts at the manager's zoom.
    manager->SetZoom(2.0);
    CWindowTicket* ticket = ObjectTicket(kWindow1, QPoint(0, 0));
    CPopupWndDlg* popup = OpenObjectPopup(ticket);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetZoom(), 2.0);
    log.clear();
    // The switch is 40 x 30 on the screen, 80 x 60 in the window.
    QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, QPoint(60, 40));
    ASSERT_EQ(log, ActionLog{"first:press"});
    QTest::mouseMove(popup->windowHandle(), QPoint(62, 40));
    EXPECT_EQ(log, ActionLog{"first:press"}) << "a move inside the switch keeps it pressed";
    EXPECT_NE(popup->Broker().GetHeldAction(), nullptr);
    // 90 halves to 45, past the switch's width of 40, while the 62 before halved to 31 and stayed
    // inside.
    QTest::mouseMove(popup->windowHandle(), QPoint(90, 40));
    EXPECT_EQ(log, (ActionLog{"first:press", "first:abort", "first:end"})) << "leaving it releases it";
    QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, QPoint(90, 40));
}

TEST_F(PopupWindowTest, OpenPopupsFollowTheScreenWindowsZoom)
{
    ShowManager();
    CWindowTicket* ticket = ObjectTicket(kWindow1, QPoint(20, 30));
    CPopupWndDlg* popup = OpenObjectPopup(ticket);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->geometry().size(), QSize(100, 80));
    struct Step {
        const char* what;
        std::function<void()> change;
        double zoom;
    };
    CMainFrame frame;
    const Step steps[] = {
        {"fit to the window, then a window twice the screen's size",
         [&] {
             frame.SetScreenSizeMode(1);
             manager->resize(2 * kWidth, 2 * kHeight);
         },
         2.0},
        {"the fit frame's actual size", [&] { manager->ResetZoom(); }, 1.0},
    };
    // Both steps act on the same open popup, and the second needs the zoom of 2 that the first
    // leaves.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(popup->GetZoom(), step.zoom);
        // The ticket's place scales with the zoom and is counted from the manager's viewport: at
        // zoom 2, (20, 30) becomes (40, 60) and the 100 x 80 popup becomes 200 x 160.
        const QPoint at = manager->viewport()->mapToGlobal(QPoint(int(20 * step.zoom), int(30 * step.zoom)));
        EXPECT_EQ(popup->geometry(), QRect(at, QSize(int(100 * step.zoom), int(80 * step.zoom))));
        EXPECT_EQ(popup->WindowImage().size(), popup->geometry().size());
    }
    // The size mode is kept outside the frame object and would otherwise carry over into later
    // tests.
    CMainFrame::ResetScreenSizeModeForTesting();
}

TEST_F(PopupWindowTest, AClosePopupSwitchClosesItsPopup)
{
    ShowManager();
    CWindowTicket* ticket = ObjectTicket(kWindow1, QPoint(0, 0));
    CPopupWndDlg* popup = OpenObjectPopup(ticket);
    ASSERT_NE(popup, nullptr);
    // The popup's switch is a "close this popup" switch, as a window screen built from its record has it.
    auto* close = new CExitAction(CExitAction::kClosePopup, 0);
    close->SetInPopup(true);
    close->SetActivator(new CDefaultActivator);
    close->SetTrigger(new CDefaultTrigger);
    objects.back()->SetAction(close);
    poster.Clear();
    QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    // What the switch posted arrives at the popup, as the event loop delivers it.
    bool delivered = false;
    // The poster only records messages, so the test hands the close request to the popup itself.
    // Without this step the popup would stay open.
    for (const platform::PostedMessage& m : poster.Messages()) {
        if (m.window == popup->GetId() && m.message == WM_CLOSE) {
            popup->OnMessage(m.message, m.wParam, m.lParam);
            delivered = true;
        }
    }
    ASSERT_TRUE(delivered) << "the switch asked its popup to close";
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(poster.Count(UM_OBJECT_WND_CLOSED), 1u) << "the owner learns that the popup closed";
}

}  // namespace

namespace {

// Window screen 2 as a damaged record may give it: 65535 x 65535.
class LargeWindowScreenTest : public TicketWindowTest {
protected:
    // The base class fills the project first; only the size of the second window screen is then
    // overwritten, and its objects stay as they were.
    void ShapeProject(testsupport::Project& project) override
    {
        TicketWindowTest::ShapeProject(project);
        project.windowScreens.screens[1].width = 65535;
        project.windowScreens.screens[1].height = 65535;
    }
};

}  // namespace

TEST_F(LargeWindowScreenTest, AWindowScreenLargerThanTheDisplayOpensNoLargerThanTheDisplay)
{
    ShowManager();
    // Created before the popup, so that the memory for the popup's picture falls within what it
    // measures.
    testsupport::LargestAllocation largest;
    CPopupWndDlg* popup = MakePopup(kWindow2, TICKET_TYPE_OBJECT, false, QPoint(0, 0));
    EXPECT_EQ(popup->geometry().size(), QSize(kWidth, kHeight));
    EXPECT_EQ(popup->WindowImage().size(), QSize(kWidth, kHeight));
    // Its object shows as in a window of its record's size.
    EXPECT_TRUE(testsupport::Eventually([&] { return popup->WindowImage().pixel(5, 5) == QColor(Qt::blue).rgb(); }));
    popup->StopDrawing();
    // The bound is one display-sized picture at 4 bytes a pixel. A picture of the record's full
    // size would take about 17 GB. The check is left out where allocations are not counted.
    if (testsupport::LargestAllocation::Counts())
        EXPECT_LE(largest.Bytes(), size_t(kWidth * kHeight * 4));
}
