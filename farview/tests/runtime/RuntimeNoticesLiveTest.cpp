// The notices of the sample running against the panel simulator: connections
// whose PLC stops answering, a panel that stops answering, and the system
// alarm on PLC M100.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "farview/runtime/CommStatusDlg.h"
#include "farview/runtime/SysAlarmDlg.h"
#include "farview/session/Farview.h"
#include "farview/session/NimLinkDataClient.h"
#include "include/LinkMethods.h"
#include "include/UserMessages.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The sample's flow-alarm colour, COLORREF 0x00C0FFFF.
constexpr QRgb kSampleBandRgb = 0xFFFFC0;

std::vector<QString> BarLines(CPanelhostDlg* view)
{
    CCommStatusDlg* bar = view ? view->CommStatusWindow() : nullptr;
    return bar ? bar->Messages() : std::vector<QString>{};
}

}  // namespace

class RuntimeNoticesLiveTest : public SamplePlantTest {
protected:
    CPanelhostDlg* View() const { return frame ? dynamic_cast<CPanelhostDlg*>(frame->RuntimeView()) : nullptr; }
    bool LinesBecome(const std::vector<QString>& expected)
    {
        return testsupport::Eventually([&] { return BarLines(View()) == expected; },
                                       testsupport::Between::kPumpEvents);
    }
};

TEST_F(RuntimeNoticesLiveTest, SilentPlcsShowTheirTimeOutsInOrderAndTheBarGoesWhenTheLastAnswersAgain)
{
    StartPanel(32);
    ASSERT_TRUE(panel);
    panel->Devices().SetPlcAnswering(0, false);
    panel->Devices().SetPlcAnswering(1, false);
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(LinesBecome({QStringLiteral("[1/2] PLC[0]:[Timeout] "), QStringLiteral("[2/2] PLC[1]:[Timeout] ")}))
        << BarLines(View()).size() << " lines";
    CCommStatusDlg* bar = View()->CommStatusWindow();
    EXPECT_EQ(bar->ShownText(), QStringLiteral("[1/2] PLC[0]:[Timeout] "));
    EXPECT_EQ(bar->pos(), QPoint(0, 0));
    EXPECT_TRUE(bar->isVisible());
    // A twentieth of the panel's 600 lines, across its 800 columns.
    EXPECT_EQ(bar->size(), QSize(800, 30));
    EXPECT_EQ(screen->OpenWindowCount(), 1);

    panel->Devices().SetPlcAnswering(0, true);
    ASSERT_TRUE(LinesBecome({QStringLiteral("[1/1] PLC[1]:[Timeout] ")}));

    panel->Devices().SetPlcAnswering(1, true);
    ASSERT_TRUE(testsupport::Eventually([&] { return View()->CommStatusWindow() == nullptr; },
                                        testsupport::Between::kPumpEvents));
    EXPECT_EQ(screen->OpenWindowCount(), 0);
}

// A panel that stops answering leaves its last values on the screen: while
// the monitor tries again, the status bar says so with the try, and the
// screen is marked as not live; an answer takes both away.
TEST_F(RuntimeNoticesLiveTest, APanelThatStopsAnsweringIsShownAsNotLiveUntilItAnswersAgain)
{
    CScreenManager* screen = ConnectWithAuthority(35);
    ASSERT_NE(screen, nullptr);
    auto* online = dynamic_cast<CFarview*>(frame->OnlineProject());
    ASSERT_NE(online, nullptr);
    // The first screen's number goes to the panel from the user-interface
    // thread, as the notice of the first screen posted at the start arrives;
    // by now it may have gone or not (the requests of the control authority
    // tell the panel the global windows' screens, which do not count here).
    // It goes through the client whose lock the monitor's tries hold while
    // the panel is silent: it must have gone before the silence, or the view
    // waits on the lock until the tries run out. The panel started with this
    // test, so it counts that request from nothing.
    ASSERT_TRUE(testsupport::Eventually([&] { return panel->BaseScreenChanges() > 0; },
                                        testsupport::Between::kPumpEvents))
        << "the first screen was never told to the panel";
    // So many tries that they cannot run out while the test runs, however
    // slowly the machine lets it. A status request already on its way took
    // the count from before, a single try; each request goes once the one
    // before has its answer, so the second to reach the panel from now on,
    // and every one after it, is made with the new count. Only then are the
    // tries made short: a short single try would end the session.
    online->ClientForTesting()->SetRetryCount(9999);
    const size_t statusRequests = panel->RequestCount(LINK_CLASS_SESSION, LINK_SESSION_STATUS);
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return panel->RequestCount(LINK_CLASS_SESSION, LINK_SESSION_STATUS) >= statusRequests + 2; },
        testsupport::Between::kPumpEvents));
    online->ClientForTesting()->SetTimeout(200);
    auto* silence = frame->statusBar()->findChild<QLabel*>(QStringLiteral("panelSilence"));
    ASSERT_NE(silence, nullptr);
    EXPECT_FALSE(silence->isVisible());
    EXPECT_TRUE(screen->NotLiveMark().isEmpty());

    const auto silent = std::make_shared<std::atomic<bool>>(true);
    panel->SetReplyHook([silent](uint16_t classId, uint16_t method, panelsim::Reply& reply) {
        if (*silent && classId == LINK_CLASS_SESSION && method == LINK_SESSION_STATUS)
            reply.send = false;
    });
    const QString said = QStringLiteral("Orsa Panel does not answer (try ");
    ASSERT_TRUE(testsupport::Eventually([&] { return silence->isVisible() && silence->text().startsWith(said); },
                                        testsupport::Between::kPumpEvents))
        << silence->text().toStdString();
    EXPECT_TRUE(silence->text().endsWith(QStringLiteral(" of 10000)"))) << silence->text().toStdString();
    EXPECT_TRUE(screen->NotLiveMark().startsWith(QStringLiteral("Not live: ") + said))
        << screen->NotLiveMark().toStdString();
    auto* mark = screen->viewport()->findChild<QLabel*>(QStringLiteral("notLive"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->pos(), QPoint(0, 0));

    *silent = false;
    ASSERT_TRUE(testsupport::Eventually([&] { return !silence->isVisible() && screen->NotLiveMark().isEmpty(); },
                                        testsupport::Between::kPumpEvents));
    EXPECT_TRUE(frame->IsConnected());
    panel->SetReplyHook({});
}

TEST_F(RuntimeNoticesLiveTest, TogglingM100OpensTheSystemAlarmWindowOverTheLowerHalfAndConfirmOnlyHidesIt)
{
    CScreenManager* screen = ConnectWithAuthority(33);
    ASSERT_NE(screen, nullptr);
    frame->setGeometry(100, 80, 900, 700);
    CPanelhostDlg* view = View();
    ASSERT_EQ(view->SystemAlarmWindow(), nullptr);

    // The first screen's toggle of PLC M100.
    ClickOnWindow(screen, QPoint(440, 64));
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return view->SystemAlarmWindow() && view->SystemAlarmWindow()->isVisible(); },
        testsupport::Between::kPumpEvents));
    // Held as a QPointer across the click that hides it: a window the
    // click deleted fails this test rather than the test program.
    const QPointer<CSysAlarmDlg> alarms = dynamic_cast<CSysAlarmDlg*>(view->SystemAlarmWindow());
    ASSERT_TRUE(alarms);
    ASSERT_EQ(alarms->List()->topLevelItemCount(), 1);
    EXPECT_EQ(alarms->List()->topLevelItem(0)->text(1), QStringLiteral("PLC M100 is on"));
    const QRect main = frame->frameGeometry();
    EXPECT_EQ(alarms->pos(), QPoint(main.left(), (main.top() + main.bottom()) / 2));
    EXPECT_EQ(screen->OpenWindowCount(), 1);

    // "Confirm" hides the window through the runtime view; the window stays.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alarms));
    QTest::mouseClick(alarms->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      alarms->ConfirmButton()->geometry().center());
    ASSERT_TRUE(testsupport::Eventually([&] { return !alarms || !alarms->isVisible(); },
                                        testsupport::Between::kPumpEvents));
    ASSERT_TRUE(alarms) << "the window stays";
    EXPECT_EQ(view->SystemAlarmWindow(), alarms.data());
    EXPECT_EQ(screen->OpenWindowCount(), 0);
    // Another hide request lowers the count no further.
    platform::PostMsg(frame->WindowId(), UM_HIDE_SYSTEM_ALARM, 0, 0);
    QCoreApplication::sendPostedEvents(frame);
    EXPECT_EQ(screen->OpenWindowCount(), 0);
}

TEST_F(RuntimeNoticesLiveTest, TogglingHW200RunsTheFlowAlarmBandAlongTheScreensFoot)
{
    CScreenManager* screen = ConnectWithAuthority(34);
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(screen->IsFlowAlarmShown());

    // The first screen's toggle of the panel's HW200.0, which the sample's
    // flow alarm watches.
    ClickOnWindow(screen, QPoint(440, 224));
    ASSERT_TRUE(testsupport::Eventually([&] { return screen->IsFlowAlarmShown(); },
                                        testsupport::Between::kPumpEvents));
    // The band, in the sample's light yellow, runs along the window's last
    // line and nowhere near its top.
    const auto bandPixels = [](const QImage& image, int y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == kSampleBandRgb ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            const QImage shown = screen->PresentedImage();
            return !shown.isNull() && bandPixels(shown, shown.height() - 1) > shown.width() / 2;
        },
        testsupport::Between::kPumpEvents));
    EXPECT_EQ(bandPixels(screen->PresentedImage(), 0), 0);

    // Clearing the bit takes the last flow alarm away and stops the band.
    ClickOnWindow(screen, QPoint(440, 224));
    ASSERT_TRUE(testsupport::Eventually([&] { return !screen->IsFlowAlarmShown(); },
                                        testsupport::Between::kPumpEvents));
}
