// The processing-status window: its ranges and sub-ranges, the references
// that keep its control, the drawn bar and the message pump of a step.

#include "farview/runtime/StatusControl.h"
#include "farview/runtime/StatusDlg.h"
#include "farview/runtime/StatusProgressControl.h"
#include "farview/runtime/StatusRange.h"
#include "farview/tests/TestApplication.h"
#include "kernit/ui/DialogControls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr double kEnd = 2147483647.0;

// A control that says when it goes.
class WatchedControl : public CStatusControl {
public:
    explicit WatchedControl(bool& gone) : m_gone(gone) {}
    ~WatchedControl() override { m_gone = true; }

private:
    bool& m_gone;
};

// Counts the events of one kind that reach it.
class EventCounter : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            ++count;
        return QObject::event(e);
    }
    int count = 0;
};

class StatusDlgTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    // A shown status window with the drawn bar (solid, percentage).
    std::unique_ptr<CStatusDlg> Shown(int mode = CStatusDlg::kNormal)
    {
        auto dlg = std::make_unique<CStatusDlg>(mode, 0);
        dlg->Create(nullptr, QStringLiteral("Preparing Images"), 0x100, 0, QString());
        return dlg;
    }
};

// Runs of the colour along row y of the image.
int RunsOf(const QImage& image, int y, QRgb colour)
{
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool hit = image.pixel(x, y) == colour;
        runs += hit && !inside;
        inside = hit;
    }
    return runs;
}

}  // namespace

TEST_F(StatusDlgTest, ARangeAtItsEndStaysOneBelowWhileTheBarHoldsAtItsEnd)
{
    const auto dlg = Shown();
    CStatusRange range;
    dlg->InitRange(2, range);
    ASSERT_TRUE(range.m_control);
    EXPECT_EQ(range.m_dEnd, kEnd);
    EXPECT_EQ(range.m_dStep, kEnd / 2);
    EXPECT_EQ(range.m_nSteps, 2);

    const struct {
        double position;
        double barPosition;
        int bar;
    } steps[] = {
        {kEnd / 2, kEnd / 2, 1073741823},
        {kEnd - 1, kEnd, 0x7FFFFFFF},
        // Past the end the bar position still grows; the bar holds at its end.
        {kEnd - 1, kEnd * 1.5, 0x7FFFFFFF},
        {kEnd - 1, kEnd * 2, 0x7FFFFFFF},
    };
    for (const auto& s : steps) {
        range.Step(false);
        EXPECT_EQ(range.m_dPos, s.position);
        EXPECT_EQ(range.m_dBarPos, s.barPosition);
        EXPECT_EQ(dlg->GetControl()->GetPos(), s.bar);
    }
}

TEST_F(StatusDlgTest, BarPositionsOutsideTheBarAreHeldToIt)
{
    const struct {
        double position;
        int bar;
    } cases[] = {
        {0, 0},
        {12.9, 12},
        {kEnd - 0.5, 0x7FFFFFFE},
        {kEnd, 0x7FFFFFFF},
        {kEnd * 3, 0x7FFFFFFF},
        {-5, 0},
        {kEnd / 0.0, 0x7FFFFFFF},
        {0.0 / 0.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CStatusRange::BarPosition(c.position), c.bar) << c.position;
}

TEST_F(StatusDlgTest, SubRangesSplitOneStepAndEmptyOnesDoNothing)
{
    const auto dlg = Shown();
    CStatusRange outer;
    dlg->InitRange(4, outer);
    outer.Step(false);  // the bar at a quarter

    CStatusRange images;
    outer.SubRange(4, images);
    EXPECT_EQ(images.m_control.Get(), outer.m_control.Get());
    EXPECT_EQ(images.m_dBarPos, kEnd / 4);
    EXPECT_EQ(images.m_dPos, 0);
    EXPECT_EQ(images.m_dEnd, kEnd / 4);
    EXPECT_EQ(images.m_dStep, kEnd / 16);
    EXPECT_EQ(images.m_nSteps, 4);
    for (int image = 1; image <= 4; ++image) {
        images.Step(false);
        EXPECT_EQ(dlg->GetControl()->GetPos(), int(kEnd / 4 + image * (kEnd / 16))) << image;
    }
    EXPECT_EQ(images.m_dPos, kEnd / 4 - 1) << "the sub-range is finished: one below its end";

    // A sub-range of a finished range (its end not above its position; steps
    // alone stop one below), or of one without control, is empty.
    CStatusRange done = images;
    done.m_dPos = done.m_dEnd;
    CStatusRange finished;
    done.SubRange(2, finished);
    CStatusRange orphan;
    CStatusRange fromOrphan;
    fromOrphan.m_dEnd = 7;
    orphan.SubRange(2, fromOrphan);
    const int bar = dlg->GetControl()->GetPos();
    for (CStatusRange* empty : {&finished, &fromOrphan}) {
        EXPECT_FALSE(empty->m_control);
        EXPECT_EQ(empty->m_dEnd, 0);
        empty->Step(true);
        empty->SetText(QStringLiteral("ignored"));
    }
    EXPECT_EQ(dlg->GetControl()->GetPos(), bar);
    EXPECT_TRUE(dlg->GetControl()->GetProgress()->GetText().isEmpty());

    // A sub-range that holds a control keeps it.
    const auto other = Shown();
    CStatusRange kept;
    kept.m_control = other->GetControl();
    outer.SubRange(2, kept);
    EXPECT_EQ(kept.m_control.Get(), other->GetControl().Get());
}

TEST_F(StatusDlgTest, TheControlLivesWhileAnyoneHoldsItEvenAfterItsWindow)
{
    bool gone = false;
    auto* control = new WatchedControl(gone);
    {
        CStatusControlRef first(control);
        // The only holder assigned to itself: released first, the control
        // would be gone before the new reference is taken.
        const CStatusControlRef& same = first;
        first = same;
        EXPECT_FALSE(gone);
        EXPECT_EQ(control->GetCount(), 1);
        CStatusControlRef copy(first);
        EXPECT_EQ(control->GetCount(), 2);
        copy = first;
        EXPECT_EQ(control->GetCount(), 2);
        copy.Release();
        EXPECT_EQ(control->GetCount(), 1);
        CStatusControlRef empty;
        first = empty;
        EXPECT_TRUE(gone);
    }

    // The dialog goes; the view's reference keeps the control, hidden and
    // out of the window, until it lets go.
    auto dlg = Shown();
    CStatusControlRef view = dlg->GetControl();
    QPointer<CStatusControl> watched(view.Get());
    dlg.reset();
    ASSERT_TRUE(watched);
    EXPECT_FALSE(watched->IsWindowAlive());
    EXPECT_EQ(watched->parent(), nullptr);
    view->SetFlags(0x403);  // still answers
    view.Release();
    EXPECT_FALSE(watched);

    // With nobody else holding it, the control goes with the dialog.
    dlg = Shown();
    watched = dlg->GetControl().Get();
    dlg.reset();
    EXPECT_FALSE(watched);
}

TEST_F(StatusDlgTest, TheWindowIsModelessAndMadeFromTheScreenSize)
{
    const auto dlg = std::make_unique<CStatusDlg>(CStatusDlg::kNormal, 0);
    EXPECT_EQ(dlg->DoModal(), -1);
    EXPECT_EQ(dlg->exec(), -1);
    CStatusRange untouched;
    untouched.m_dEnd = 5;
    dlg->InitRange(3, untouched);
    EXPECT_EQ(untouched.m_dEnd, 5) << "no control yet";
    EXPECT_FALSE(untouched.m_control);

    // A 1024 x 768 screen, base units 8 x 16.
    const QSize screen(1024, 768);
    const struct {
        int mode;
        uint32_t style;
        int y, cx, cy;
        QRect control;  // left, top, right + 1, bottom + 1 in dialog units
    } cases[] = {
        {CStatusDlg::kNormal, 0x80C00810u, 171, 465, 42, QRect(QPoint(2, 2), QPoint(462, 39))},
        {CStatusDlg::kEmbedded, 0x40000010u, 363, 511, 21, QRect(QPoint(1, 1), QPoint(507, 19))},
    };
    for (const auto& c : cases) {
        const CStatusDlg::Template t = CStatusDlg::MakeTemplate(c.mode, 0x10, screen, 8, 16);
        EXPECT_EQ(t.style, c.style) << c.mode;
        EXPECT_EQ(t.x, 0);
        EXPECT_EQ(t.y, c.y) << c.mode;
        EXPECT_EQ(t.cx, c.cx) << c.mode;
        EXPECT_EQ(t.cy, c.cy) << c.mode;
        EXPECT_EQ(CStatusDlg::ControlUnits(c.mode, screen, 8, 16), c.control) << c.mode;
    }
    EXPECT_EQ(CStatusDlg::MapDialogRect(QRect(2, 2, 461, 38), 8, 16), QRect(4, 4, 922, 76));
}

TEST_F(StatusDlgTest, CreateShowsTheControlWithItsBarReset)
{
    const auto dlg = std::make_unique<CStatusDlg>(CStatusDlg::kNormal, 0);
    ASSERT_TRUE(
        dlg->Create(nullptr, QStringLiteral("Preparing Images"), 0x403, 7, QStringLiteral("abc")));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Preparing Images"));
    auto* control =
        dynamic_cast<CStatusControl*>(GetDlgItem(dlg.get(), CStatusControl::IDC_STATUS));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, dlg->GetControl().Get());
    EXPECT_EQ(control->windowTitle(), QStringLiteral("STATUS"));
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(control->GetCount(), 1) << "the dialog's reference";
    auto* bar =
        dynamic_cast<CStatusProgressControl*>(GetDlgItem(control, CStatusControl::IDC_PROGRESS));
    ASSERT_EQ(bar, control->GetProgress());
    EXPECT_EQ(bar->geometry(), QRect(QPoint(0, 0), control->size()));
    EXPECT_TRUE(dlg->rect().contains(control->geometry()));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0x7FFFFFFF);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->GetFlags(), 0x403u);
    EXPECT_EQ(bar->GetSegmentCount(), 7);
    EXPECT_EQ(bar->GetText(), QStringLiteral("abc"));

    // Only the cancel command sets the flag, and a reset clears it.
    EXPECT_FALSE(control->OnCommand(CStatusControl::IDC_PROGRESS));
    EXPECT_FALSE(control->IsCancelled());
    EXPECT_TRUE(control->OnCommand(CStatusControl::IDC_CANCEL));
    EXPECT_TRUE(control->IsCancelled());
    control->ResetBar();
    EXPECT_FALSE(control->IsCancelled());

    // Embedded, the window is a child of its parent.
    QWidget view;
    CStatusDlg embedded(CStatusDlg::kEmbedded, 0);
    ASSERT_TRUE(embedded.Create(&view, QString(), 0x400, 0, QString()));
    EXPECT_EQ(embedded.parentWidget(), &view);
    EXPECT_FALSE(embedded.isWindow());
}

TEST_F(StatusDlgTest, SegmentsComeFromTheCountOrTheHeight)
{
    const struct {
        int count;
        int height;
        int segments;
    } cases[] = {{0, 20, 10}, {0, 21, 10}, {7, 20, 7}, {0, 1, 1}, {0, 0, 1}, {-3, 8, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(CStatusProgressControl::SegmentsFor(c.count, c.height), c.segments)
            << c.count << " " << c.height;

    CStatusProgressControl bar;
    bar.SetFlags(CStatusProgressControl::kSegments);
    bar.SetSegmentCount(0);
    bar.setRange(0, 100);
    const QRgb fill = bar.palette().color(QPalette::Highlight).rgb();
    const struct {
        QSize size;
        int value;
        int runs;
    } drawn[] = {
        {QSize(200, 20), 100, 10},
        {QSize(200, 20), 50, 5},
        {QSize(200, 20), 49, 4},  // the fifth segment's right edge, 99, is not below 98
        {QSize(200, 20), 0, 0},
        {QSize(5, 20), 100, 0},  // more segments than pixels: none to see, and no endless loop
    };
    for (const auto& d : drawn) {
        bar.resize(d.size);
        bar.setValue(d.value);
        const QImage image = bar.DrawBar();
        ASSERT_EQ(image.size(), d.size);
        EXPECT_EQ(RunsOf(image, 10, fill), d.runs) << d.size.width() << " " << d.value;
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255)) << "the top row stays white";
    }
}

TEST_F(StatusDlgTest, ALongTextEndsInDotsAndKeepsFiveCharacters)
{
    const QFontMetrics metrics(QApplication::font());
    const QString longText = QStringLiteral("Processing Status[12/345] .. 3%");
    const struct {
        QString text;
        int width;
        QString expected;  // empty: only the rules below
    } cases[] = {
        {longText, 100000, longText},
        {longText, 0, QStringLiteral("Pr...")},
        {QStringLiteral("abcdef"), 0, QStringLiteral("ab...")},
        {QStringLiteral("abcd"), 0, QStringLiteral("abcd")},  // shorter texts are never cut
        {longText, metrics.horizontalAdvance(longText) / 2, QString()},
    };
    for (const auto& c : cases) {
        const QString fitted = CStatusProgressControl::FitText(c.text, metrics, c.width);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(fitted, c.expected) << c.width;
            continue;
        }
        EXPECT_TRUE(fitted.endsWith(QStringLiteral("..."))) << fitted.toStdString();
        EXPECT_GE(fitted.size(), CStatusProgressControl::kShortestText);
        EXPECT_LE(metrics.horizontalAdvance(fitted), c.width);
        EXPECT_TRUE(c.text.startsWith(fitted.chopped(3)));
    }
}

TEST_F(StatusDlgTest, TheTextStaysReadableOverTheFilledAndTheEmptyPart)
{
    CStatusProgressControl bar;
    bar.resize(200, 24);
    bar.setRange(0, 100);
    bar.setValue(50);
    const QRgb fill = bar.palette().color(QPalette::Highlight).rgb();
    const QRgb white = qRgb(255, 255, 255);
    // Only pixels other than the plain fill on each side are text.
    const auto lettered = [](const QImage& image, int from, int to, QRgb plain) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x < to; ++x)
                count += image.pixel(x, y) != plain;
        return count;
    };

    bar.SetFlags(CStatusProgressControl::kSolid);
    QImage image = bar.DrawBar();
    EXPECT_EQ(lettered(image, 0, 100, fill), 0) << "no text asked for";
    EXPECT_EQ(lettered(image, 100, 200, white), 0);

    // A text wide enough to cross the middle, then the percentage.
    bar.SetText(QStringLiteral("WWWWWWWWWWWW"));
    for (uint32_t text :
         {CStatusProgressControl::kShowText, CStatusProgressControl::kShowPercent}) {
        bar.SetFlags(CStatusProgressControl::kSolid | text);
        image = bar.DrawBar();
        EXPECT_GT(lettered(image, 80, 100, fill), 0) << text;
        EXPECT_GT(lettered(image, 100, 120, white), 0) << text;
    }

    // An empty range draws an empty bar.
    bar.setRange(0, 0);
    bar.SetFlags(CStatusProgressControl::kSolid);
    image = bar.DrawBar();
    EXPECT_EQ(lettered(image, 0, 200, white), 0);
}

TEST_F(StatusDlgTest, AStepDispatchesEveryWindowsEventsOnlyWhenAskedTo)
{
    const auto dlg = Shown();
    CStatusRange range;
    dlg->InitRange(10, range);
    EventCounter elsewhere;
    QCoreApplication::postEvent(&elsewhere, new QEvent(QEvent::User));
    range.Step(false);
    EXPECT_EQ(elsewhere.count, 0) << "only the bar's own events";
    range.Step(true);
    EXPECT_EQ(elsewhere.count, 1);
    EXPECT_EQ(dlg->GetControl()->GetPos(), int(2 * (kEnd / 10)));
}
