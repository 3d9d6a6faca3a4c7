// The security keyboards: layouts and labels, the editing keys, the pages of
// the small keyboard, the user-id list and how a run ends.

#include "farview/runtime/ActionBroker.h"
#include "farview/runtime/KeyboardDlg.h"
#include "farview/runtime/TinyKeyboard.h"
#include "farview/tests/TestApplication.h"
#include "platform/DialogResult.h"
#include "testsupport/WhenModal.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::WhenModal;
using Keys = CSecurityKeyboard;

// The checks of an open keyboard go to Run as a callback, because DoModal blocks until the
// keyboard ends. Results such as the password and the user id are read after Run has returned.
class SecurityKeyboardTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is made, and each test builds its
    // keyboards as widgets.
    void SetUp() override { EnsureApplication(); }

    // Runs the keyboard; check sees it open and then ends it (or not: then
    // the test ends it with Cancel).
    static int Run(CSecurityKeyboard& keyboard, std::function<void()> check)
    {
        bool checked = false;
        // The callback has to be in place before DoModal, which does not return while the keyboard
        // is open. It captures locals by reference, which is fine while it runs inside that call.
        WhenModal([&](QWidget*) {
            check();
            checked = true;
            // A check that pressed OK or "ESC" has already closed the keyboard, and its result
            // stands. Otherwise, also when an ASSERT left the check early, Cancel ends the run so
            // that DoModal can return.
            if (keyboard.isVisible())
                keyboard.EndDialog(IDCANCEL);
        });
        const int result = keyboard.DoModal();
        // DoModal can return without opening anything, and then every expectation inside check
        // would be skipped silently.
        EXPECT_TRUE(checked) << "the keyboard never ran";
        return result;
    }

    // Takes the full button id, while Label takes an index counted from the first key. ASSERT
    // needs a void function and leaves only Click, so the caller goes on after a missing button.
    static void Click(const CSecurityKeyboard& keyboard, int id)
    {
        QPushButton* button = keyboard.Button(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    static QString Label(const CSecurityKeyboard& keyboard, int index)
    {
        return keyboard.Button(Keys::IDC_KEY_FIRST + index)->text();
    }
};

TEST_F(SecurityKeyboardTest, TheFullKeyboardTypesItsLayoutAndEditsWithItsKeys)
{
    CKeyboardDlg keyboard(198);
    keyboard.SetLevelText(QStringLiteral("Level 3:"));
    const int result = Run(keyboard, [&] {
        EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Security Level 3:"));
        QLineEdit* edit = keyboard.Edit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        for (int i = 0; i < CKeyboardDlg::kKeyCount; ++i)
            EXPECT_EQ(Label(keyboard, i), QString(CKeyboardDlg::kNormalLayout[i])) << i;

        // Shift relabels every key; "&" is doubled on its key and typed single.
        Click(keyboard, Keys::IDC_KEY_SHIFT);
        EXPECT_EQ(keyboard.GetShift(), 1);
        EXPECT_EQ(Label(keyboard, 13), QStringLiteral("Q"));
        // Qt reads a single "&" in a button's text as the mark of a shortcut letter, so the label
        // needs two to show one. The typed character must not come from the label.
        EXPECT_EQ(Label(keyboard, 7), QStringLiteral("&&"));
        Click(keyboard, Keys::IDC_KEY_FIRST + 7);
        EXPECT_EQ(edit->text(), QStringLiteral("&"));
        Click(keyboard, Keys::IDC_KEY_SHIFT);
        EXPECT_EQ(Label(keyboard, 7), QStringLiteral("7"));

        // Each key's effect on "&" with the caret at its end.
        struct Step {
            int id;
            const char* text;
            int caret;
        };
        // The steps build on each other, so their order matters. From "&q " with the caret at 3,
        // two Lefts bring it to 1, where Erase removes the "q" after it. Right moves it to 2, and
        // Back removes the space before it, which leaves "&".
        const Step steps[] = {
            {Keys::IDC_KEY_FIRST + 13, "&q", 2},  // q
            {Keys::IDC_KEY_SPACE, "&q ", 3},
            {Keys::IDC_KEY_LEFT, "&q ", 2},
            {Keys::IDC_KEY_LEFT, "&q ", 1},
            {Keys::IDC_KEY_ERASE, "& ", 1},
            {Keys::IDC_KEY_RIGHT, "& ", 2},
            {Keys::IDC_KEY_BACK, "&", 1},
            {Keys::IDC_KEY_FIRST + 0, "&`", 2},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.id);
            Click(keyboard, step.id);
            EXPECT_EQ(edit->text(), QString::fromLatin1(step.text));
            EXPECT_EQ(edit->cursorPosition(), step.caret);
        }
        // Button 1 ends the run with OK, so Run finds the keyboard closed and sends no Cancel.
        Click(keyboard, 1);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(keyboard.GetPassword(), QStringLiteral("&`"));
    EXPECT_TRUE(keyboard.GetUserID().isEmpty()) << "no user-id list";
}

TEST_F(SecurityKeyboardTest, ClearEmptiesTheFieldAndPutsTheCaretAtTheStart)
{
    // One full and one small keyboard, since both must clear alike.
    for (int templateId : {197, 201}) {
        SCOPED_TRACE(templateId);
        std::unique_ptr<CXGDialogEx> made = CActionBroker::MakeKeypad(templateId);
        // The broker returns the base dialog type, so the cast gives access to the keyboard's own
        // methods. The unique_ptr keeps ownership and must outlive the raw pointer.
        auto* keyboard = dynamic_cast<CSecurityKeyboard*>(made.get());
        ASSERT_NE(keyboard, nullptr);
        Run(*keyboard, [&] {
            Click(*keyboard, Keys::IDC_KEY_FIRST + 2);
            Click(*keyboard, Keys::IDC_KEY_FIRST + 3);
            // Moves the caret from 2 to 1, between the two characters, so that Clear has text to
            // remove on both sides and a caret to move.
            Click(*keyboard, Keys::IDC_KEY_LEFT);
            ASSERT_EQ(keyboard->Edit()->text().size(), 2);
            Click(*keyboard, Keys::IDC_KEY_CLEAR);
            EXPECT_TRUE(keyboard->Edit()->text().isEmpty());
            EXPECT_EQ(keyboard->Edit()->cursorPosition(), 0);
        });
    }
}

TEST_F(SecurityKeyboardTest, TheSmallKeyboardPagesShiftOnlyLettersAndHideBlankKeys)
{
    CTinyKeyboard keyboard(201);
    keyboard.SetLevelText(QStringLiteral("Level 2:"));
    Run(keyboard, [&] {
        EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("Security ")) << "the small keyboard ignores the level";
        QLineEdit* edit = keyboard.Edit();
        EXPECT_EQ(Label(keyboard, 0), QStringLiteral("a"));
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE1)->text(), QStringLiteral("123"));
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE2)->text(), QStringLiteral("?$!"));

        // Shift latches: it stays on through the typed "Z" and the page changes below until it is
        // clicked again on the symbols page.
        Click(keyboard, Keys::IDC_KEY_SHIFT);
        EXPECT_EQ(Label(keyboard, 0), QStringLiteral("A"));
        Click(keyboard, Keys::IDC_KEY_FIRST + 25);
        EXPECT_EQ(edit->text(), QStringLiteral("Z"));

        // The digit page: a numeric pad, shift or not.
        Click(keyboard, Keys::IDC_KEY_PAGE1);
        EXPECT_EQ(keyboard.GetPage(), CTinyKeyboard::Digits);
        // The two page buttons name the pages that are not showing, so what each one opens depends
        // on the current page.
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE1)->text(), QStringLiteral("ABC"));
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE2)->text(), QStringLiteral("?$!"));
        // The position in the string is the key's index, and a space stands for a hidden key.
        // Index 3 is "7", the key clicked further down.
        const QString pad = QStringLiteral("  +789  -456  *123  /,0.");
        for (int i = 0; i < 24; ++i) {
            // A child widget counts as visible only while its window is shown, so this check works
            // only inside the run.
            EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_FIRST + i)->isVisible(), pad[i] != QChar(u' ')) << i;
            if (pad[i] != QChar(u' ')) {
                EXPECT_EQ(Label(keyboard, i), QString(pad[i])) << i;
            }
        }
        // These two keys lie past the 24 of the pad and behave differently from its blanks: they
        // stay visible, with no label and character 0.
        for (int i : {24, 25}) {
            EXPECT_TRUE(keyboard.Button(Keys::IDC_KEY_FIRST + i)->isVisible()) << i;
            EXPECT_TRUE(Label(keyboard, i).isEmpty()) << i;
            EXPECT_EQ(keyboard.KeyChar(i), QChar(0)) << i;
            Click(keyboard, Keys::IDC_KEY_FIRST + i);
        }
        EXPECT_EQ(edit->text(), QStringLiteral("Z")) << "character 0 types nothing into the field";
        Click(keyboard, Keys::IDC_KEY_FIRST + 3);
        EXPECT_EQ(edit->text(), QStringLiteral("Z7")) << "shift does not touch digits";

        // Symbols: "&" doubled on its key, typed single.
        Click(keyboard, Keys::IDC_KEY_PAGE2);
        EXPECT_EQ(keyboard.GetPage(), CTinyKeyboard::Symbols);
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE1)->text(), QStringLiteral("ABC"));
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE2)->text(), QStringLiteral("123"));
        EXPECT_EQ(Label(keyboard, 14), QStringLiteral("&&"));
        EXPECT_EQ(Label(keyboard, 25), QStringLiteral("\""));
        Click(keyboard, Keys::IDC_KEY_FIRST + 14);
        EXPECT_EQ(edit->text(), QStringLiteral("Z7&"));

        // Shift off on the symbols page leaves them; back on letters it shows.
        Click(keyboard, Keys::IDC_KEY_SHIFT);
        EXPECT_EQ(Label(keyboard, 0), QStringLiteral("?"));
        // From the symbols this button leads to the digits, and there the first page button leads
        // back to the letters.
        Click(keyboard, Keys::IDC_KEY_PAGE2);
        EXPECT_EQ(keyboard.GetPage(), CTinyKeyboard::Digits);
        Click(keyboard, Keys::IDC_KEY_PAGE1);
        EXPECT_EQ(keyboard.GetPage(), CTinyKeyboard::Letters);
        // The lower-case label shows that switching shift off on another page carried over to the
        // letters.
        EXPECT_EQ(Label(keyboard, 0), QStringLiteral("a"));
        EXPECT_EQ(keyboard.Button(Keys::IDC_KEY_PAGE1)->text(), QStringLiteral("123"));
        Click(keyboard, 2);  // "ESC"
    });
    // The field still held "Z7&" when "ESC" ended the run.
    EXPECT_TRUE(keyboard.GetPassword().isEmpty()) << "Cancel takes nothing";
}

TEST_F(SecurityKeyboardTest, TheUserIdListOffersTheIdsAndItsArrowsStepThroughIt)
{
    for (int templateId : {208, 209}) {
        SCOPED_TRACE(templateId);
        std::unique_ptr<CXGDialogEx> made = CActionBroker::MakeKeypad(templateId);
        auto* keyboard = dynamic_cast<CSecurityKeyboard*>(made.get());
        ASSERT_NE(keyboard, nullptr);
        // The ids are set before the run, since the open list is expected to hold all three with
        // the first one chosen.
        keyboard->SetUserIDs({QStringLiteral("admin"), QStringLiteral("operator"), QStringLiteral("service")});
        const int result = Run(*keyboard, [&] {
            QComboBox* list = keyboard->UserIDList();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->count(), 3);
            EXPECT_EQ(list->currentText(), QStringLiteral("admin"));
            struct Step {
                int id;
                const char* chosen;
            };
            // Each step starts from the choice the last one left, and the final one leaves
            // "operator", which OK then hands over as the user id.
            const Step steps[] = {
                {Keys::IDC_LIST_PREV, "admin"},     // clamped at the first
                {Keys::IDC_LIST_NEXT, "operator"},  {Keys::IDC_LIST_NEXT, "service"},
                {Keys::IDC_LIST_NEXT, "service"},   // clamped at the last
                {Keys::IDC_LIST_PREV, "operator"},
            };
            for (const Step& step : steps) {
                Click(*keyboard, step.id);
                EXPECT_EQ(list->currentText(), QString::fromLatin1(step.chosen));
            }
            Click(*keyboard, Keys::IDC_KEY_FIRST + 1);
            Click(*keyboard, 1);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(keyboard->GetUserID(), QStringLiteral("operator"));
        // Only the length is compared, so the same check serves both keyboards whatever character
        // their second key types.
        EXPECT_EQ(keyboard->GetPassword().size(), 1);
    }

    // A list without ids leaves the user id empty on OK.
    CKeyboardDlg empty(208);
    Run(empty, [&] { Click(empty, 1); });
    EXPECT_TRUE(empty.GetUserID().isEmpty());
}

TEST_F(SecurityKeyboardTest, TheBrokerMakesEachTemplatesKeyboardAndAStopEndsItWithOK)
{
    struct Case {
        int templateId;
        bool tiny;
    };
    const Case cases[] = {{197, false}, {198, false}, {208, false}, {201, true}, {209, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        std::unique_ptr<CXGDialogEx> keyboard = CActionBroker::MakeKeypad(c.templateId);
        EXPECT_EQ(dynamic_cast<CTinyKeyboard*>(keyboard.get()) != nullptr, c.tiny);
        // Together the two casts pin the type: a null pointer or any other dialog fails one of
        // them.
        EXPECT_EQ(dynamic_cast<CKeyboardDlg*>(keyboard.get()) != nullptr, !c.tiny);
        // Whatever the template's caption, a running keyboard reads "Security ".
        const int result = Run(*static_cast<CSecurityKeyboard*>(keyboard.get()), [&] {
            EXPECT_TRUE(keyboard->GetCaption().startsWith(QStringLiteral("Security ")));
            // Ends the dialog directly, with no button pressed, and Run's Cancel is then skipped.
            keyboard->EndDialog(IDOK);
        });
        EXPECT_EQ(result, IDOK) << "the runtime stop ends it with OK";
        EXPECT_TRUE(keyboard->HasCaption());
    }

    // Called without Run, whose callback would never fire because no keyboard opens.
    CKeyboardDlg unknown(135);
    EXPECT_EQ(unknown.DoModal(), -1) << "no template of that number";
}

}  // namespace
