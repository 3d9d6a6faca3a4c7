#include "vistel/objects/FlowAlarmViewObj.h"

#include "alertor/storage/FlowAlarmStorage.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/TextManager.h"
#include "platform/Clock.h"
#include "testsupport/LargestAllocation.h"
#include "testsupport/WidgetApp.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/factory/GraphicFactory.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr platform::WindowId kWindow = 0x4501;
constexpr int kWidth = 240;
constexpr int kHeight = 120;
constexpr uint8_t kGroup = 1;
constexpr uint16_t kPumpText = 850;
constexpr uint16_t kValveText = 851;
// The window's picture before the band: a colour no band uses.
constexpr QRgb kScreenColour = 0xFF123456;
// COLORREF 0x00FFFF is yellow.
constexpr COLORREF kBandColour = 0x00FFFF;
constexpr QRgb kBandRgb = 0xFFFFFF00;

// A screen window's display, the texts of two languages and the flow-alarm
// store, with the band drawing on the window's picture on a fake clock.
class FlowAlarmViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Texts are measured and drawn in the application's fonts.
        testsupport::EnsureWidgetApp();
        platform::SetClock(&m_clock);
        CScreenList* list = CScreenList::Instance();
        _tagDispDevInfo display;
        display.displayId = 0;
        display.window = kWindow;
        display.width = kWidth;
        display.height = kHeight;
        ASSERT_TRUE(list->InsertDisplayInfo(&display));
        CTextManager* texts = CTextManager::Instance();
        texts->Init();
        texts->AddTextContent(0, kGroup, kPumpText, QStringLiteral("Pump overload"));
        texts->AddTextContent(0, kGroup, kValveText, QStringLiteral("Valve stuck"));
        texts->AddTextContent(1, kGroup, kPumpText, QStringLiteral("Pumpe ueberlastet"));
        texts->AddTextContent(1, kGroup, kValveText, QStringLiteral("Ventil klemmt"));
        for (uint8_t language : {0, 1}) {
            auto* font = new _tagFONTINFO;
            font->faceName = QStringLiteral("DejaVu Sans");
            texts->AddTextFont(language, font);
        }
        CFontBufferManager::Instance()->Init();
        m_store = CFlowAlarmStorage::Instance();
        m_store->Init();
        m_store->SetBKColor(kBandColour);
        m_picture.fill(kScreenColour);
        m_dc = std::make_unique<QPainter>(&m_picture);
    }
    void TearDown() override
    {
        m_view.reset();
        m_dc.reset();
        CFlowAlarmStorage::ResetForTesting();
        CFontBufferManager::ResetForTesting();
        CTextManager::ResetForTesting();
        CScreenList::ResetForTesting();
        platform::SetClock(nullptr);
    }

    // The view as the screen window's maker makes it.
    CFlowAlarmViewObj& MakeView()
    {
        CGraphicFactory factory;
        m_view.reset(static_cast<CFlowAlarmViewObj*>(
            factory.CreateFlowAlarmView(m_dc.get(), kWindow, 0, 0, &m_drawLock, &m_regionLock)));
        m_view->SetFlowAlarmChanged(true, false);
        return *m_view;
    }
    // One turn of the flow-alarm thread.
    void Turn()
    {
        QRegion region(kWidth, kHeight, 1, 1);
        m_view->MakeDrawRegion(&region, true);
        m_view->Draw(&region);
    }
    void Occur(uint32_t alarm, uint16_t text, int16_t fontHeight = -16)
    {
        m_store->Insert(alarm, 0, kGroup, text, uint16_t(fontHeight));
    }
    // How many columns of one row the band has changed from the screen.
    int ChangedColumns(int y) const
    {
        int changed = 0;
        for (int x = 0; x < kWidth; ++x)
            changed += m_picture.pixel(x, y) != kScreenColour ? 1 : 0;
        return changed;
    }

    platform::FakeClock m_clock;
    CFlowAlarmStorage* m_store = nullptr;
    QImage m_picture{kWidth, kHeight, QImage::Format_RGB32};
    std::unique_ptr<QPainter> m_dc;
    std::recursive_mutex m_drawLock;
    std::recursive_mutex m_regionLock;
    std::unique_ptr<CFlowAlarmViewObj> m_view;
};

TEST_F(FlowAlarmViewTest, WithoutAlarmsNothingIsDrawnAndTheNextAlarmEntersAtTheRightEdge)
{
    CFlowAlarmViewObj& view = MakeView();
    for (int i = 0; i < 5; ++i) {
        Turn();
        m_clock.Advance(40);
    }
    EXPECT_EQ(ChangedColumns(kHeight - 1), 0);
    EXPECT_EQ(view.Language(), CFlowAlarmViewObj::kNoLanguage);
    EXPECT_TRUE(view.Lines().empty());

    Occur(1, kPumpText);
    view.SetFlowAlarmChanged(true, false);
    Turn();
    ASSERT_EQ(view.Lines().size(), 1u);
    EXPECT_EQ(view.Lines()[0].text, QStringLiteral(" * Pump overload"));
    EXPECT_EQ(view.Position(), 3);
    // The band's area was not known before this first pass, so it shows from
    // the next step: the bottom rows in its colour, the text entered by the
    // first columns at the right edge only.
    m_clock.Advance(31);
    Turn();
    const int bandY = kHeight - view.LineHeight();
    EXPECT_EQ(view.BandY(), bandY);
    EXPECT_EQ(m_picture.pixel(0, kHeight - 1), kBandRgb);
    EXPECT_EQ(m_picture.pixel(0, bandY), kBandRgb);
    EXPECT_EQ(m_picture.pixel(0, bandY - 1), kScreenColour);
    EXPECT_EQ(view.Position(), 4);
}

TEST_F(FlowAlarmViewTest, SteppingFollowsTheStoresSpeed)
{
    struct Case {
        uint32_t interval, pixels;
        uint32_t wantInterval, wantPixels;
    };
    for (const Case& c : {Case{0, 0, 30, 1}, Case{50, 4, 50, 4}, Case{0, 3, 30, 3}}) {
        SCOPED_TRACE(c.interval);
        m_store->Init();
        m_store->SetDrawSpeed(c.interval, c.pixels);
        Occur(1, kPumpText);
        CFlowAlarmViewObj& view = MakeView();
        EXPECT_EQ(view.StepInterval(), c.wantInterval);
        EXPECT_EQ(view.StepPixels(), c.wantPixels);
        Turn();
        const int start = view.Position();
        // No step until more than the interval has passed.
        m_clock.Advance(c.wantInterval);
        Turn();
        EXPECT_EQ(view.Position(), start);
        m_clock.Advance(1);
        Turn();
        EXPECT_EQ(view.Position(), start + int(c.wantPixels));
        for (int i = 0; i < 10; ++i) {
            m_clock.Advance(c.wantInterval + 1);
            Turn();
        }
        EXPECT_EQ(view.Position(), start + 11 * int(c.wantPixels));
    }
}

TEST_F(FlowAlarmViewTest, TheTextScrollsInFromTheRight)
{
    Occur(1, kPumpText, -40);
    CFlowAlarmViewObj& view = MakeView();
    Turn();
    const int row = view.BandY() + view.LineHeight() / 2;
    for (int i = 0; i < 120; ++i) {
        m_clock.Advance(31);
        Turn();
    }
    // After 120 steps the text stands in the right half only.
    int leftText = 0;
    int rightText = 0;
    for (int x = 0; x < kWidth; ++x) {
        if (m_picture.pixel(x, row) != kBandRgb)
            ++(x < kWidth - view.Position() ? leftText : rightText);
    }
    EXPECT_EQ(leftText, 0);
    EXPECT_GT(rightText, 0);
}

TEST_F(FlowAlarmViewTest, ARedrawAllRequestRestartsFromTheRightEdge)
{
    Occur(1, kPumpText);
    CFlowAlarmViewObj& view = MakeView();
    Turn();
    for (int i = 0; i < 20; ++i) {
        m_clock.Advance(31);
        Turn();
    }
    ASSERT_EQ(view.Position(), 23);
    // A change alone keeps the band moving; redraw-all starts it over.
    view.SetFlowAlarmChanged(false, true);
    Turn();
    EXPECT_EQ(view.Position(), 3);
    view.SetFlowAlarmChanged(true, true);
    m_clock.Advance(31);
    Turn();
    EXPECT_EQ(view.Position(), 3);
}

// The alarm engine changes the list under the store's lock and then posts its
// notice; a notice that comes just as the band lets the store go (after it
// looked at the flag) is not lost: the next draw shows the new list.
TEST_F(FlowAlarmViewTest, ANoticeThatComesAsTheListIsReadIsShownAtTheNextDraw)
{
    Occur(1, kPumpText);
    CFlowAlarmViewObj& view = MakeView();
    Turn();
    ASSERT_EQ(view.Lines().size(), 1u);
    bool posted = false;
    m_store->SetUnlockHookForTesting([&] {
        if (posted)
            return;
        posted = true;
        Occur(2, kValveText);
        view.SetFlowAlarmChanged(true, false);
    });
    m_clock.Advance(31);
    Turn();
    ASSERT_TRUE(posted);
    m_store->SetUnlockHookForTesting({});
    for (int i = 0; i < 3; ++i) {
        m_clock.Advance(31);
        Turn();
    }
    ASSERT_EQ(view.Lines().size(), 2u);
    QStringList shown;
    for (const CFlowAlarmViewObj::Line& line : view.Lines())
        shown << line.text;
    EXPECT_TRUE(shown.contains(QStringLiteral(" * Valve stuck")));
    // The text enters at the right edge again.
    for (int i = 0; i < 40; ++i) {
        m_clock.Advance(31);
        Turn();
    }
    int text = 0;
    for (int y = view.BandY(); y < kHeight; ++y) {
        for (int x = kWidth - view.Position(); x < kWidth; ++x)
            text += m_picture.pixel(x, y) != kBandRgb ? 1 : 0;
    }
    EXPECT_GT(text, 0);
}

TEST_F(FlowAlarmViewTest, ALanguageChangeRebuildsEveryLine)
{
    Occur(1, kPumpText);
    Occur(2, kValveText);
    CFlowAlarmViewObj& view = MakeView();
    Turn();
    ASSERT_EQ(view.Lines().size(), 2u);
    CTextManager::GetInstance()->SetCurLanguageID(1);
    m_clock.Advance(31);
    Turn();
    ASSERT_EQ(view.Lines().size(), 2u);
    EXPECT_EQ(view.Language(), 1);
    QStringList shown;
    for (const CFlowAlarmViewObj::Line& line : view.Lines())
        shown << line.text;
    EXPECT_TRUE(shown.contains(QStringLiteral(" * Pumpe ueberlastet")));
    EXPECT_TRUE(shown.contains(QStringLiteral(" * Ventil klemmt")));
    int total = 0;
    for (const CFlowAlarmViewObj::Line& line : view.Lines())
        total += line.width;
    EXPECT_EQ(view.TotalWidth(), total);
}

TEST_F(FlowAlarmViewTest, ASmallerBandHandsTheUncoveredStripBack)
{
    Occur(1, kPumpText, -48);
    CFlowAlarmViewObj& view = MakeView();
    Turn();
    const int tall = view.LineHeight();
    ASSERT_EQ(CScreenList::GetInstance()->GetTemporaryRgn(), nullptr);

    m_store->Init();
    Occur(2, kValveText, -12);
    view.SetFlowAlarmChanged(true, false);
    Turn();
    const int low = view.LineHeight();
    ASSERT_LT(low, tall);
    const QRegion* handedBack = CScreenList::GetInstance()->GetTemporaryRgn();
    ASSERT_NE(handedBack, nullptr);
    EXPECT_EQ(handedBack->boundingRect(), QRect(QPoint(0, kHeight - tall), QPoint(kWidth - 1, kHeight - low - 1)));
    // The strip the band left shows the screen again once it repaints; the
    // band itself now starts lower.
    EXPECT_EQ(view.BandY(), kHeight - low);
}

TEST_F(FlowAlarmViewTest, AnEntryTallerThanTheDisplayMakesTheBandNoTallerThanTheDisplay)
{
    // The store keeps each entry's font height as the project gave it: a
    // damaged one may ask for thousands of pixels. The band's pictures are
    // the display's width by the line's height.
    Occur(1, kPumpText, -2000);
    CFlowAlarmViewObj& view = MakeView();
    testsupport::LargestAllocation largest;
    for (int step = 0; step < 3; ++step) {
        Turn();
        m_clock.Advance(40);
    }
    EXPECT_EQ(view.LineHeight(), kHeight);
    EXPECT_EQ(view.BandY(), 0);
    if (testsupport::LargestAllocation::Counts())
        EXPECT_LE(largest.Bytes(), size_t(kWidth * kHeight * 4));
    EXPECT_EQ(m_picture.pixel(0, 0), kBandRgb) << "the band fills the display";
}

TEST_F(FlowAlarmViewTest, TheBandStandsWhereTheStoreSays)
{
    struct Case {
        uint8_t kind;
        uint32_t y;
        int want;  // -1: bottom, -2: middle
    };
    for (const Case& c : {Case{0, 0, -1}, Case{1, 0, -2}, Case{3, 17, 17}, Case{2, 17, 0}, Case{9, 17, 0}}) {
        SCOPED_TRACE(int(c.kind));
        m_store->SetAlarmPosition(c.kind, c.y);
        Occur(1, kPumpText);
        CFlowAlarmViewObj& view = MakeView();
        Turn();
        const int h = view.LineHeight();
        const int want = c.want == -1 ? kHeight - h : c.want == -2 ? (kHeight - h) / 2 : c.want;
        EXPECT_EQ(view.BandY(), want);
        QRegion region;
        view.MakeDrawRegion(&region, true);
        EXPECT_EQ(region.boundingRect(), QRect(0, want, kWidth, h));
    }
}

TEST(FlowAlarmLineWidth, EmptyAndItalicTexts)
{
    struct Case {
        int measured, height;
        bool italic;
        int want;
    };
    for (const Case& c : {Case{0, 20, false, 5}, Case{0, 20, true, 9}, Case{100, 20, true, 104},
                          Case{100, 20, false, 100}, Case{37, 4, true, 37}}) {
        EXPECT_EQ(CFlowAlarmViewObj::LineWidth(c.measured, c.height, c.italic), c.want)
            << c.measured << " " << c.height << " " << c.italic;
    }
}

}  // namespace
