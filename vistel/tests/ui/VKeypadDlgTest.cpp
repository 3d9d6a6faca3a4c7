/*
 * Clicks the keys of the on-screen keyboard with mouse events and checks its text, its latched
 * keys, the shared Caps Lock bit and the messages it posts. The fixture gives each test fresh
 * device memory, a recording poster and a new dialog; its helpers find a key and press and release
 * at the centre of its rectangle. The last test does without the fixture: it uses the Qt poster
 * and a second thread to check that a prefill is queued for the dialog and not waited for.
 */
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "platform/Event.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/WidgetApp.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/ui/VKeypadDlg.h"

#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr platform::WindowId kOwner = 0x77;

class VKeypadDlgTest : public DeviceMemoryTest {
protected:
    // The dialog comes last: a widget needs the application object, and the Caps Lock key works on
    // device memory. TearDown goes the other way round.
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        testsupport::EnsureWidgetApp();
        CSpecialDevManager::Instance();
        dialog = std::make_unique<CVKeypadDlg>(nullptr, kOwner, 1, QFont(), 20, QString());
        dialog->show();
    }
    void TearDown() override
    {
        dialog.reset();
        CSpecialDevManager::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // Returns once the dialog has handled the event. A null key is a failure that ends only this
    // helper, so the calling test goes on without the event.
    void Mouse(QEvent::Type type, const CVKeypadDlg::Key* key)
    {
        ASSERT_NE(key, nullptr);
        const QPointF at = dialog->KeyRect(*key).center();
        QMouseEvent event(type, at, dialog->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog.get(), &event);
    }
    void Click(const CVKeypadDlg::Key* key)
    {
        Mouse(QEvent::MouseButtonPress, key);
        Mouse(QEvent::MouseButtonRelease, key);
    }
    void Special(uint16_t code) { Click(dialog->FindSpecial(code)); }
    // Each character names a key by its unshifted legend, so the result depends on the latches:
    // with Shift on, "hi1" types "HI!".
    void Type(const char16_t* keys)
    {
        for (const char16_t* c = keys; *c; ++c)
            Click(dialog->FindCharacter(*c));
    }
    // Reads the bit from the device side, not from the dialog, to prove that the key reaches the
    // shared memory.
    static bool HsCapsLock()
    {
        uint8_t caps = 0;
        EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(HS_BIT_KEYPAD_CAPS, &caps, 1, false));
        return caps != 0;
    }
    QString Text() const { return dialog->Edit()->text(); }
    QString Legend(char16_t normal) const { return dialog->ActiveLegend(*dialog->FindCharacter(normal)); }

    // Members are built before SetUp runs, so the poster is in place when the dialog is created.
    // The guard is declared after the poster it refers to and is therefore destroyed before it.
    platform::RecordingPoster poster;
    platform::ScopedPoster posterGuard{poster};
    std::unique_ptr<CVKeypadDlg> dialog;
};

TEST_F(VKeypadDlgTest, TheLayoutFillsFiveRowsOfEqualWidthBelowTheEditField)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Keyboard"));
    EXPECT_LE(dialog->width(), 640);
    const QRect esc = dialog->KeyRect(*dialog->FindSpecial(CVKeypadDlg::kEsc));
    const QRect enter = dialog->KeyRect(*dialog->FindSpecial(CVKeypadDlg::kEnter));
    EXPECT_EQ(esc.left(), 0);
    EXPECT_GE(esc.top(), dialog->Edit()->geometry().bottom());
    EXPECT_NEAR(enter.right(), dialog->width() - 1, 2) << "every row ends at the right edge";
    EXPECT_GT(enter.top(), esc.top());
    EXPECT_EQ(dialog->KeyAt(enter.center()), dialog->FindSpecial(CVKeypadDlg::kEnter));
}

TEST_F(VKeypadDlgTest, ShiftLatchesUntilPressedAgain)
{
    EXPECT_EQ(Legend(u'1'), QStringLiteral("1"));
    Special(CVKeypadDlg::kShift);
    EXPECT_TRUE(dialog->IsShift());
    EXPECT_EQ(Legend(u'1'), QStringLiteral("!"));
    EXPECT_EQ(Legend(u'q'), QStringLiteral("Q"));
    Type(u"hi1");
    EXPECT_TRUE(dialog->IsShift()) << "typing keeps Shift down";
    Special(CVKeypadDlg::kShift);
    EXPECT_FALSE(dialog->IsShift());
    EXPECT_EQ(Legend(u'1'), QStringLiteral("1"));
    Type(u"a b");
    EXPECT_EQ(Text(), QStringLiteral("HI!a b"));
}

TEST_F(VKeypadDlgTest, EditingKeysChangeTheTextInPlace)
{
    struct Case {
        const char* what;
        const char16_t* typed;
        std::vector<uint16_t> specials;
        const char16_t* text;
    };
    // In the second case the caret stands behind "abc"; two Lefts put it between a and b, and
    // Delete removes the b, leaving "ac".
    const Case cases[] = {
        {"backspace", u"abc", {CVKeypadDlg::kBackspace}, u"ab"},
        {"arrows and delete", u"abc", {CVKeypadDlg::kLeft, CVKeypadDlg::kLeft, CVKeypadDlg::kDelete}, u"ac"},
        {"clear", u"abc", {CVKeypadDlg::kClear}, u""},
        {"ctrl holds back characters", u"", {CVKeypadDlg::kCtrl}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->Edit()->clear();
        Type(c.typed);
        for (uint16_t code : c.specials)
            Special(code);
        // Just the last case arrives here with Ctrl down. The x must add nothing, so the expected
        // text is still empty.
        if (dialog->IsCtrl()) {
            Type(u"x");
            EXPECT_FALSE(dialog->IsCtrl()) << "a character lets Ctrl go";
        }
        EXPECT_EQ(Text(), QString::fromUtf16(c.text));
    }
}

TEST_F(VKeypadDlgTest, CapsLockIsThePanelsBitAndClosingTurnsItOff)
{
    Special(CVKeypadDlg::kCaps);
    EXPECT_TRUE(HsCapsLock());
    Type(u"ab");
    // Shift reverses Caps Lock for letters, so with both on the c comes out small.
    Special(CVKeypadDlg::kShift);
    Type(u"c");
    EXPECT_EQ(Text(), QStringLiteral("ABc"));
    dialog->close();
    EXPECT_FALSE(HsCapsLock());
    EXPECT_FALSE(dialog->IsShift());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(poster.Count(UM_KEYPAD_WND_CLOSED), 1u);
}

TEST_F(VKeypadDlgTest, EnterAndEscPostTheirKeysToTheOwner)
{
    Type(u"ok");
    Special(CVKeypadDlg::kEnter);
    Special(CVKeypadDlg::kEsc);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &enter);
    const std::vector<platform::PostedMessage> messages = poster.Messages();
    ASSERT_EQ(messages.size(), 3u);
    // In the order of the actions above: the Enter key, the Esc key, then Return as a key event,
    // which must post the same value as the Enter key.
    const intptr_t keys[] = {768, 1280, 768};
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].window, kOwner);
        EXPECT_EQ(messages[i].message, UM_VKEYPAD_DONE);
        EXPECT_EQ(messages[i].lParam, keys[i]);
        EXPECT_FALSE(messages[i].sent);
    }
    EXPECT_EQ(dialog->FetchText(), QStringLiteral("ok"));
}

TEST_F(VKeypadDlgTest, DownAndUpOnDifferentKeysDoNothing)
{
    Mouse(QEvent::MouseButtonPress, dialog->FindCharacter(u'a'));
    Mouse(QEvent::MouseButtonRelease, dialog->FindCharacter(u's'));
    Mouse(QEvent::MouseButtonPress, dialog->FindSpecial(CVKeypadDlg::kEnter));
    Mouse(QEvent::MouseButtonRelease, dialog->FindSpecial(CVKeypadDlg::kClear));
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_EQ(poster.Count(UM_VKEYPAD_DONE), 0u);
}

TEST_F(VKeypadDlgTest, KoreanModeComposesTheKeysJamo)
{
    Special(CVKeypadDlg::kHangul);
    EXPECT_TRUE(dialog->IsHangul());
    EXPECT_EQ(Legend(u'q'), QStringLiteral("ㅂ"));
    Special(CVKeypadDlg::kShift);
    EXPECT_EQ(Legend(u'q'), QStringLiteral("ㅃ"));
    EXPECT_EQ(Legend(u'k'), QStringLiteral("ㅏ")) << "a key without a shifted jamo keeps its own";
    // With Shift still down, q gives ㅃ and k its plain ㅏ, together 빠. After Shift is let go, g, k
    // and s give ㅎ, ㅏ and ㄴ, which join into 한.
    Type(u"qk");
    Special(CVKeypadDlg::kShift);
    Type(u"gks");
    EXPECT_EQ(Text(), QStringLiteral("빠한"));
    // The last syllable is still being composed, so Backspace takes back one jamo, not the whole
    // syllable.
    Special(CVKeypadDlg::kBackspace);
    EXPECT_EQ(Text(), QStringLiteral("빠하"));
    Special(CVKeypadDlg::kHangul);
    Type(u"1");
    EXPECT_EQ(Text(), QStringLiteral("빠하1"));
}

}  // namespace

namespace {

// The refresh thread prefills the keyboard while it holds the screen's window
// lock; the user-interface thread meanwhile waits for that lock (a paint, a
// screen change). The prefill must not wait for the user-interface thread.
TEST(VKeypadPrefillTest, APrefillMadeUnderTheWindowLockDoesNotWaitForTheKeyboard)
{
    testsupport::EnsureWidgetApp();
    platform::QtPoster qtPoster;
    platform::ScopedPoster use(qtPoster);
    CInputVKeypadAdapter adapter(20, false, nullptr);
    CVKeypadDlg dialog(nullptr, kOwner, 1, QFont(), 20, QString());
    dialog.SetAdapter(&adapter);

    std::timed_mutex windowLock;
    platform::Event locked(true, false);
    std::thread refresh([&] {
        std::lock_guard hold(windowLock);
        locked.Set();
        adapter.SetText(QStringLiteral("1234"));
    });
    // Waits until the refresh thread owns the lock. Otherwise the attempt below could get the lock
    // first and pass without testing anything.
    ASSERT_EQ(locked.Wait(10000), platform::kWaitObject0);
    // No events are handled on this thread while it waits here. If SetText needed an answer from
    // it, the lock would stay taken and the attempt would time out.
    const bool taken = windowLock.try_lock_for(std::chrono::seconds(10));
    // In the failing case the refresh thread is still stuck in its call, so its sends are released
    // first; otherwise the join would never return.
    if (taken)
        windowLock.unlock();
    else
        qtPoster.ReleaseSends();
    refresh.join();
    ASSERT_TRUE(taken) << "the refresh thread waited for the user-interface thread";

    // The prefill is waiting as a posted event, and delivering it here puts the text into the edit
    // field.
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("1234"));
    dialog.SetAdapter(nullptr);
}

}  // namespace
