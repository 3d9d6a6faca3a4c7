/*
 * Exercises lamps and bit messages that show a device bit, painting them on a small white image.
 * Place completes an object and opens it; a test then changes the bit and calls MakeDrawRegion,
 * which reads the device and tells whether the look changed. Draw paints the state that this
 * refresh found, so a test that checks pixels refreshes first. Further tests cover actions, touch,
 * blinking and two threads using one lamp.
 */
#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/WidgetApp.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/BitMsgObject.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/texts/TextDirectElem.h"

#include <QPainter>
#include <QWidget>

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The two bits are 16 apart, so they lie in different words and a write to one leaves the other
// alone.
constexpr uint32_t kBit = 300 * 16;
constexpr uint32_t kActionBit = 301 * 16;
// Covers x 20 to 59 and y 10 to 39, since QRect's right and bottom are the last pixels inside. The
// image around it leaves room to check neighbouring pixels.
const QRect kRect(20, 10, 40, 30);

CTextDirectElem* Text(const char* string)
{
    auto* text = new CTextDirectElem;
    text->SetText(QString::fromLatin1(string));
    LOGFONTW font;
    font.lfHeight = -12;
    text->SetLogFont(font);
    return text;
}

// The builders set an object's size; here the test does.
class TestLamp : public CBitLampObject {
public:
    explicit TestLamp(QPainter* dc) : CBitLampObject(dc, 1) {}
    void SetSize(int width, int height) { m_width = width, m_height = height; }
};

class TestMessage : public CBitMsgObject {
public:
    explicit TestMessage(QPainter* dc) : CBitMsgObject(dc, 1, 0x05) {}
    void SetSize(int width, int height) { m_width = width, m_height = height; }
};

// Lamps and messages on a white screen image, over device memory.
class SimpleObjectTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        testsupport::EnsureWidgetApp();
        CFontBufferManager::Instance()->Init();
        screen.fill(Qt::white);
    }
    void TearDown() override
    {
        // The painter is ended before the font buffers and the device memory are taken down.
        if (dc.isActive())
            dc.end();
        CFontBufferManager::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }

    // Open comes last, so the object opens with its place, size and trigger known. A test may
    // still replace the trigger afterwards.
    template <class Object>
    void Place(Object& object)
    {
        object.SetOffset(kRect.x(), kRect.y());
        object.SetSize(kRect.width(), kRect.height());
        object.SetTrigger(new CDefaultTrigger);
        object.Open();
    }
    // A lamp of bit kBit with no images and the given texts.
    std::unique_ptr<TestLamp> Lamp(uint8_t bit, CTextElement* on = nullptr, CTextElement* off = nullptr)
    {
        auto lamp = std::make_unique<TestLamp>(&dc);
        // HwBit also writes the value to memory, so a new lamp sets the shared bit kBit for lamps
        // made earlier too.
        lamp->SetDevices(HwBit(kBit, bit), nullptr);
        lamp->SetOnState(0, kNoImage, 0, on);
        lamp->SetOffState(0, kNoImage, 0, off);
        Place(*lamp);
        return lamp;
    }

    // Building the device already writes the value, so the object itself can be deleted at once.
    static void SetHwBit(uint32_t index, uint8_t value) { delete HwBit(index, value); }

    // Must stay declared before dc, which paints on it and has to be destroyed first.
    QImage screen{100, 60, QImage::Format_RGB32};
    QPainter dc{&screen};
};

}  // namespace

TEST_F(SimpleObjectTest, ALampRunsItsActionOnceWhenItsActionDeviceRises)
{
    auto lamp = Lamp(0);
    // The lamp's own condition does not hold: the action device still counts.
    lamp->SetTrigger(new CBitTrigger(1, UnreadPlcBit(0x500)));
    auto* action = new RecordingAction;
    lamp->SetAction(action);
    lamp->SetActionDevice(HwBit(kActionBit, 0));

    // Only a change from 0 to 1 runs the action: steps 1 and 4 do, while the held 1 in step 2 and
    // the fall in step 3 leave the count alone.
    const uint8_t sequence[] = {0, 1, 1, 0, 1};
    const int runs[] = {0, 1, 1, 1, 2};
    for (size_t i = 0; i < std::size(sequence); ++i) {
        SetHwBit(kActionBit, sequence[i]);
        lamp->MakeDrawRegion(nullptr, false);
        EXPECT_EQ(action->runs, runs[i]) << "step " << i;
        // The end count follows the run count within the same refresh, so no run is left open
        // until the next one.
        EXPECT_EQ(action->ends, runs[i]) << "step " << i;
    }
    EXPECT_EQ(action->currentWhileRunning, action);
    EXPECT_FALSE(lamp->IsVisible());
}

TEST_F(SimpleObjectTest, OnlyALampWithSomethingToShowAddsToTheRegion)
{
    QRegion region;
    auto bare = Lamp(1);
    EXPECT_TRUE(bare->MakeDrawRegion(&region, true)) << "the first refresh is a change";
    // A change is reported although nothing is added: without image, text or inversion the lamp
    // has nothing to repaint.
    EXPECT_TRUE(region.isEmpty());

    auto withText = Lamp(1, Text("ON"));
    EXPECT_TRUE(withText->MakeDrawRegion(&region, true));
    // The region reaches 5 pixels beyond the lamp on each side, here x 15 to 64 and y 5 to 44.
    EXPECT_EQ(region, QRegion(kRect.adjusted(-5, -5, 5, 5)));

    // Emptied because MakeDrawRegion adds to what is there, and the lamp before would hide a
    // missing addition.
    region = QRegion();
    auto inverting = Lamp(1);
    inverting->SetInvertWhenOn(true);
    EXPECT_TRUE(inverting->MakeDrawRegion(&region, true));
    EXPECT_FALSE(region.isEmpty());
}

TEST_F(SimpleObjectTest, LampFollowsItsBitAndReportsOnlyChanges)
{
    auto lamp = Lamp(0);
    // The first refresh counts as a change even though the bit is 0. Only the second one, with the
    // same value, answers false.
    EXPECT_TRUE(lamp->MakeDrawRegion(nullptr, false));
    EXPECT_FALSE(lamp->GetState());
    EXPECT_TRUE(lamp->IsValid());
    EXPECT_FALSE(lamp->MakeDrawRegion(nullptr, false));
    SetHwBit(kBit, 1);
    EXPECT_TRUE(lamp->MakeDrawRegion(nullptr, false));
    EXPECT_TRUE(lamp->GetState());
    EXPECT_FALSE(lamp->MakeDrawRegion(nullptr, false));

    auto unread = std::make_unique<TestLamp>(&dc);
    unread->SetDevices(UnreadPlcBit(0x501), nullptr);
    Place(*unread);
    unread->MakeDrawRegion(nullptr, false);
    EXPECT_FALSE(unread->IsValid());
    EXPECT_FALSE(unread->HasData()) << "a value never read: the lamp draws nothing";
}

TEST_F(SimpleObjectTest, ASwitchLampWithoutDeviceShowsOnOnlyWhilePressed)
{
    auto lamp = std::make_unique<TestLamp>(&dc);
    lamp->SetOnState(0, kNoImage, 0, Text("ON"));
    lamp->SetOffState(0, kNoImage, 0, Text("OFF"));
    // The state now comes from SetTouchMode instead of a bit. The press still shows only at the
    // next MakeDrawRegion, which reports it once.
    lamp->SetReadValFromDevice(false);
    Place(*lamp);

    EXPECT_TRUE(lamp->MakeDrawRegion(nullptr, false));
    EXPECT_FALSE(lamp->GetState()) << "OFF after the first refresh";
    lamp->SetTouchMode(true);
    EXPECT_TRUE(lamp->MakeDrawRegion(nullptr, false));
    EXPECT_TRUE(lamp->GetState());
    EXPECT_FALSE(lamp->MakeDrawRegion(nullptr, false));
    lamp->SetTouchMode(false);
    EXPECT_TRUE(lamp->MakeDrawRegion(nullptr, false));
    EXPECT_FALSE(lamp->GetState());

    // A lamp with its own device ignores the press.
    auto withDevice = Lamp(0);
    // Uses up the change of the first refresh, so the false below really means the press had no
    // effect.
    withDevice->MakeDrawRegion(nullptr, false);
    withDevice->SetTouchMode(true);
    EXPECT_FALSE(withDevice->MakeDrawRegion(nullptr, false));
    EXPECT_FALSE(withDevice->GetState());
}

// A press draws the lamp's look at once on the user-interface thread, under
// the screen's element lock, while the refresh thread reads the same lamp for
// its region under its own window lock.
TEST_F(SimpleObjectTest, APressReadsTheLampWhileTheRefreshCycleReadsIt)
{
    std::recursive_mutex elementLock;
    std::mutex windowLock;
    auto lamp = Lamp(0, Text("ON"), Text("OFF"));
    lamp->SetElementLockObj(&elementLock);
    auto* action = new RecordingAction;
    lamp->SetAction(action);
    // Needs the widget application that SetUp has made sure of.
    QWidget view;

    constexpr int kCycles = 200;
    std::thread refresh([&] {
        for (int i = 0; i < kCycles; ++i) {
            // Only the refresh thread takes this lock, so it does not hold back the presses on the
            // main thread, and the two can meet inside the lamp.
            std::lock_guard lock(windowLock);
            lamp->MakeDrawRegion(nullptr, false);
        }
    });
    for (int i = 0; i < kCycles; ++i) {
        // The bit flips on each press, so both threads keep meeting a changing value instead of a
        // settled state.
        SetHwBit(kBit, uint8_t(i % 2));
        action->DoAction(0, &view);
    }
    // The counters and the lamp are checked only after the join, when no other thread touches
    // them. One more refresh then settles the state, whichever thread read last.
    refresh.join();
    EXPECT_EQ(action->runs, kCycles);
    SetHwBit(kBit, 1);
    lamp->MakeDrawRegion(nullptr, false);
    EXPECT_TRUE(lamp->GetState());
    EXPECT_TRUE(lamp->IsValid());
}

TEST_F(SimpleObjectTest, InvertWhenOnInvertsTheLampsRectangle)
{
    auto lamp = Lamp(1);
    lamp->SetInvertWhenOn(true);
    lamp->MakeDrawRegion(nullptr, false);
    lamp->Draw(nullptr);
    EXPECT_EQ(screen.pixel(kRect.center()) & 0xFFFFFF, 0u) << "white inverted is black";
    // The pixels at x 19 and x 60 are the first ones outside and must stay white.
    EXPECT_EQ(screen.pixel(kRect.left() - 1, kRect.top()) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(screen.pixel(kRect.right() + 1, kRect.bottom()) & 0xFFFFFF, 0xFFFFFFu);

    // Inverting works on the pixels already there, so the black left from the first draw must go
    // before the OFF look is checked.
    screen.fill(Qt::white);
    SetHwBit(kBit, 0);
    lamp->MakeDrawRegion(nullptr, false);
    lamp->Draw(nullptr);
    EXPECT_EQ(screen.pixel(kRect.center()) & 0xFFFFFF, 0xFFFFFFu) << "OFF is not inverted";
}

TEST_F(SimpleObjectTest, BlinkingLampsFollowTheSharedClockInStep)
{
    platform::FakeClock clock;
    platform::ScopedClock installed(clock);
    CSpecialDevManager manager;
    auto first = Lamp(1);
    auto second = Lamp(1);
    for (auto* lamp : {first.get(), second.get()})
        lamp->SetOnState(0, kNoImage, BLINK_KIND_MEDIUM, nullptr);
    // These first refreshes report a change in any case, so they are done before the loop starts
    // to record.
    first->MakeDrawRegion(nullptr, false);
    second->MakeDrawRegion(nullptr, false);

    std::vector<uint32_t> changes;
    for (uint32_t now = 10; now <= 4000; now += 10) {
        manager.DoUserClockJob(now);
        const bool changed = first->MakeDrawRegion(nullptr, false);
        // Both lamps must change in the same tick and show the same phase, although each is
        // refreshed by its own call.
        EXPECT_EQ(second->MakeDrawRegion(nullptr, false), changed) << now;
        EXPECT_EQ(second->IsBlinkShown(), first->IsBlinkShown()) << now;
        if (changed)
            changes.push_back(now);
    }
    // Must stop the test here, because end() - 4 below is not valid on a shorter list.
    ASSERT_GE(changes.size(), 4u);
    const std::vector<uint32_t> last(changes.end() - 4, changes.end());
    // The rhythm repeats every 1400 ms, with 300 ms between 1400 and 1700 and 1100 ms until 2800.
    // The next change would come at 4200, after the loop ends. Earlier changes are not compared.
    EXPECT_EQ(last, (std::vector<uint32_t>{1400, 1700, 2800, 3100}));
}

TEST_F(SimpleObjectTest, FindActionHitsInsideTheRectangleWhileShown)
{
    auto lamp = Lamp(0);
    auto* action = new RecordingAction;
    lamp->SetAction(action);
    // FindAction hits only a lamp that is shown, so one refresh has to come first.
    lamp->MakeDrawRegion(nullptr, false);
    struct Case {
        QPoint point;
        // The corners 20, 10 and 59, 39 still belong to the lamp; x 60 and y 40 are the first
        // positions outside.
        bool hit;
    } cases[] = {{kRect.topLeft(), true},
                 {kRect.bottomRight(), true},
                 {kRect.topLeft() + QPoint(kRect.width(), 0), false},
                 {kRect.topLeft() + QPoint(0, kRect.height()), false}};
    for (const Case& c : cases) {
        bool hit = false;
        std::vector<CObjectAction*> actions;
        lamp->FindAction(c.point, &hit, actions, nullptr, nullptr);
        EXPECT_EQ(hit, c.hit) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(actions.size(), c.hit ? 1u : 0u);
    }
}

TEST_F(SimpleObjectTest, TheFirstRefreshOfAMessageAfterOpenIsAChange)
{
    auto* on = Text("ON");
    auto* off = Text("OFF");
    TestMessage message(&dc);
    message.SetOnText(on, 1);
    message.SetOffText(off, 2);
    message.SetImage(0, kNoImage);
    message.SetTextRect(kRect.x(), kRect.y(), kRect.width(), kRect.height());
    message.SetBaseDevice(HwBit(kBit, 0));
    Place(message);

    QRegion region;
    EXPECT_TRUE(message.MakeDrawRegion(&region, true)) << "visible and first value";
    EXPECT_EQ(message.GetCurrentText(), off);
    EXPECT_FALSE(message.MakeDrawRegion(&region, true));
    // Open makes the message forget the value it last showed, so the unchanged 0 counts as new
    // again.
    message.Open();
    region = QRegion();
    EXPECT_TRUE(message.MakeDrawRegion(&region, true)) << "again after Open, though the bit stayed 0";
    // Unlike a lamp with text, a message adds exactly its text rectangle, with no margin around
    // it.
    EXPECT_EQ(region, QRegion(kRect)) << "the text's rectangle";
    SetHwBit(kBit, 1);
    EXPECT_TRUE(message.MakeDrawRegion(&region, true));
    EXPECT_EQ(message.GetCurrentText(), on);
    EXPECT_EQ(message.GetCurrentTextId(), 1);
}

TEST_F(SimpleObjectTest, AMessageDrawsItsFrameOnlyWithAValidValue)
{
    TestMessage message(&dc);
    message.SetImage(0, kNoImage);
    message.SetFrame(true, 0x0000FF, 1);
    message.SetBaseDevice(UnreadPlcBit(0x502));
    Place(message);
    message.MakeDrawRegion(nullptr, false);
    message.Draw(nullptr);
    EXPECT_EQ(screen.pixel(kRect.topLeft()) & 0xFFFFFF, 0xFFFFFFu);

    message.ReplaceBaseDevice(HwBit(kBit, 1), true);
    message.MakeDrawRegion(nullptr, false);
    message.Draw(nullptr);
    // The colour given as 0x0000FF has red in its lowest byte, while the image's pixels have red
    // in the highest, so it reads back as 0xFF0000.
    EXPECT_EQ(screen.pixel(kRect.topLeft()) & 0xFFFFFF, 0xFF0000u) << "the red frame";
    EXPECT_EQ(screen.pixel(kRect.center()) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(SimpleObjectTest, ALampWhoseReadFailsShowsOnlyItsTextInXor)
{
    auto lamp = std::make_unique<TestLamp>(&dc);
    // A word past the end of the HW area: read with an error status.
    auto* outside = HwBit(0, 0);
    outside->m_Device.m_nAccessType = DEV_TYPE_WORD;
    outside->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, 0x10000);
    outside->m_Device.m_nSize = 2;
    lamp->SetDevices(outside, nullptr);
    CTextDirectElem* on = Text("WWW");
    on->SetFontColor(0x0000FF);
    on->SetBlinkMode(BLINK_KIND_MEDIUM);  // not the look's kind: the text is printed
    lamp->SetOnState(0, kNoImage, 0, on);
    lamp->SetOffState(0, kNoImage, 0, nullptr);
    lamp->SetInvertWhenOn(true);
    Place(*lamp);

    lamp->MakeDrawRegion(nullptr, false);
    // A failed read still counts as data, so the lamp draws something. A value never read leaves
    // HasData false and nothing is drawn.
    ASSERT_TRUE(lamp->HasData());
    ASSERT_FALSE(lamp->IsValid());
    lamp->Draw(nullptr);
    bool cyan = false;
    // Where the strokes fall depends on the font, so the whole rectangle is searched and one pixel
    // is enough: red 0xFF0000 XOR white 0xFFFFFF is 0x00FFFF.
    for (int y = kRect.top(); y <= kRect.bottom(); ++y) {
        for (int x = kRect.left(); x <= kRect.right(); ++x)
            cyan = cyan || (screen.pixel(x, y) & 0xFFFFFF) == 0x00FFFF;
    }
    EXPECT_TRUE(cyan) << "red text XOR white";
    EXPECT_EQ(screen.pixel(kRect.topLeft()) & 0xFFFFFF, 0xFFFFFFu) << "no inversion without a value";

    // A text that blinks like its look stops its own blinking instead.
    on->SetBlinkMode(uint8_t(0));
    on->SetBlinkMode(true);
    // Puts the text in its hidden phase, so the check below proves that Draw itself turned the
    // show status back on.
    on->SetShowStatus(false);
    screen.fill(Qt::white);
    lamp->Draw(nullptr);
    EXPECT_TRUE(on->GetShowStatus());
    EXPECT_FALSE(on->_GetBlinkMode());
    EXPECT_EQ(screen.pixel(kRect.center()) & 0xFFFFFF, 0xFFFFFFu) << "and nothing is drawn";
}
