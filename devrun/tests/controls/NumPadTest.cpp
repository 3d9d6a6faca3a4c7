/*
 * Checks a numeric keypad dialog and the line edit that opens it. The dialog tests call OnKey or
 * send key events, then look at the edit's text, its selection and the recorded messages. The
 * tests of CNumPadEdit follow the whole path: focus opens the keypad as a modal dialog, a prepared
 * callback presses its buttons, and the confirmed number lands in the edit. Since the modal dialog
 * holds up the test, the callback has to be in place before the focus arrives.
 */
#include "devrun/controls/NumPadDlg.h"
#include "devrun/controls/NumPadEdit.h"

#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"
#include "testsupport/WhenModal.h"
#include "testsupport/WidgetApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A keypad that records its messages instead of showing them.
class RecordingPad : public CNumPadDlg {
public:
    std::vector<QString> messages;

    // The static_cast is unchecked and relies on this id belonging to a QLineEdit.
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(GetDlgItem(this, IDC_NUMPAD_EDIT)); }
    // Calls the key handler directly, so a key whose button is disabled would get through as well.
    void Press(const char* keys)
    {
        for (const char* k = keys; *k; ++k)
            OnKey(DigitKey(*k));
    }
    // Takes '0' to '9' only, since the character is the index into the table. The table spares the
    // test from assuming that the key ids are consecutive.
    static int DigitKey(char digit)
    {
        static const int ids[] = {IDC_KEY_0, IDC_KEY_1, IDC_KEY_2, IDC_KEY_3, IDC_KEY_4,
                                  IDC_KEY_5, IDC_KEY_6, IDC_KEY_7, IDC_KEY_8, IDC_KEY_9};
        return ids[digit - '0'];
    }

protected:
    void ShowMessage(const QString& text, bool) override { messages.push_back(text); }
};

class NumPadTest : public ::testing::Test {
protected:
    // Qt needs the application object before the first widget is made.
    void SetUp() override { testsupport::EnsureWidgetApp(); }
};

TEST_F(NumPadTest, OpensWithTheValueSelected)
{
    RecordingPad pad;
    pad.SetValue(42);
    pad.show();
    EXPECT_EQ(pad.windowTitle(), "Input");
    EXPECT_EQ(pad.Edit()->text(), "42");
    EXPECT_EQ(pad.Edit()->selectedText(), "42");
    // Sign and decimal keys are off unless SetOptions turns them on, as it does for withKeys
    // below.
    EXPECT_FALSE(GetDlgItem(&pad, CNumPadDlg::IDC_KEY_SIGN)->isEnabled());
    EXPECT_FALSE(GetDlgItem(&pad, CNumPadDlg::IDC_KEY_DECIMAL)->isEnabled());
    EXPECT_EQ(GetWindowText(GetDlgItem(&pad, CNumPadDlg::IDC_KEY_7)), "7");
    EXPECT_EQ(GetWindowText(GetDlgItem(&pad, CNumPadDlg::IDC_KEY_OK)), "OK");

    // The first digit replaces the selected value; DEL takes the last back.
    pad.Press("57");
    EXPECT_EQ(pad.Edit()->text(), "57");
    pad.OnKey(CNumPadDlg::IDC_KEY_DEL);
    EXPECT_EQ(pad.Edit()->text(), "5");
    // After AC the edit shows 0 selected and the next digit replaces it.
    pad.OnKey(CNumPadDlg::IDC_KEY_AC);
    EXPECT_EQ(pad.Edit()->text(), "0");
    EXPECT_EQ(pad.Edit()->selectedText(), "0");
    pad.Press("3");
    EXPECT_EQ(pad.Edit()->text(), "3");

    RecordingPad withKeys;
    withKeys.SetOptions(false, true, true);
    withKeys.show();
    EXPECT_TRUE(GetDlgItem(&withKeys, CNumPadDlg::IDC_KEY_SIGN)->isEnabled());
    EXPECT_TRUE(GetDlgItem(&withKeys, CNumPadDlg::IDC_KEY_DECIMAL)->isEnabled());
}

TEST_F(NumPadTest, ConfirmsOnlyIntegersInsideTheRange)
{
    // 99999999999 is above the largest 32-bit int, 2147483647, so it fails as a number and gets
    // the message without a range. 0 and 17 are the nearest values outside 1 to 16.
    const struct {
        const char* text;
        bool accepted;
        const char* message;
    } cases[] = {
        {"0", false, "Please enter an integer between 1 and 16."},
        {"17", false, "Please enter an integer between 1 and 16."},
        {"1", true, ""},
        {"16", true, ""},
        {"", false, "Please enter an integer."},
        {"99999999999", false, "Please enter an integer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingPad pad;
        // The limits are given the wrong way round on purpose: the message must still say between
        // 1 and 16.
        pad.SetRange(16, 1);
        pad.SetValue(5);
        pad.show();
        pad.Edit()->setText(QString::fromLatin1(c.text));
        pad.OnKey(CNumPadDlg::IDC_KEY_OK);
        EXPECT_EQ(pad.result() == QDialog::Accepted, c.accepted);
        // A refused OK leaves the keypad open for another try.
        EXPECT_EQ(pad.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(pad.messages.empty());
            EXPECT_EQ(pad.GetValue(), QString::fromLatin1(c.text).toInt());
        } else {
            ASSERT_EQ(pad.messages.size(), 1u);
            EXPECT_EQ(pad.messages[0], QString::fromLatin1(c.message));
            // The refused text is selected, so that the next digit replaces it.
            EXPECT_EQ(pad.Edit()->selectedText(), pad.Edit()->text());
        }
    }

    // Enter in the edit confirms the same way.
    RecordingPad typed;
    typed.SetRange(1, 16);
    typed.show();
    typed.Edit()->setText(QStringLiteral("17"));
    // sendEvent delivers at once and does not take ownership, so one event on the stack can serve
    // for both presses.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(typed.Edit(), &enter);
    ASSERT_EQ(typed.messages.size(), 1u);
    EXPECT_EQ(typed.messages[0], "Please enter an integer between 1 and 16.");
    typed.Edit()->setText(QStringLiteral("16"));
    QCoreApplication::sendEvent(typed.Edit(), &enter);
    EXPECT_EQ(typed.result(), QDialog::Accepted);
    EXPECT_EQ(typed.GetValue(), 16);

    // A range never set is -1 to -1: only -1 is accepted.
    RecordingPad unset;
    unset.SetValue(-1);
    unset.show();
    unset.OnKey(CNumPadDlg::IDC_KEY_OK);
    EXPECT_EQ(unset.result(), QDialog::Accepted);
    RecordingPad refused;
    refused.SetValue(0);
    refused.show();
    refused.OnKey(CNumPadDlg::IDC_KEY_OK);
    EXPECT_NE(refused.result(), QDialog::Accepted);
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_EQ(refused.messages[0], "Please enter an integer between -1 and -1.");
}

TEST_F(NumPadTest, TypingTakesDigitsOnly)
{
    RecordingPad pad;
    pad.show();
    QLineEdit* edit = pad.Edit();
    edit->clear();
    const char* typed = "1a-2.3";
    // The events carry a character but no key code, so the edit has to judge the text. Of "1a-2.3"
    // the letter, the minus and the point are dropped, which leaves 123.
    for (const char* c = typed; *c; ++c) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QLatin1Char(*c)));
        QCoreApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "123");
}

using testsupport::WhenModal;

void Click(QWidget* dialog, int id)
{
    static_cast<QPushButton*>(GetDlgItem(dialog, id))->click();
}

TEST_F(NumPadTest, EditTakesTheConfirmedValue)
{
    QWidget window;
    auto* edit = new CNumPadEdit(&window);
    edit->SetRange(16, 1);
    EXPECT_EQ(edit->GetMin(), 1);
    EXPECT_EQ(edit->GetMax(), 16);
    // The keypad starts from the leading number of the text, here 7.
    edit->setText(QStringLiteral("7 panels"));

    int seenValue = -1;
    // The 7 is selected when the keypad opens, so keys 1 and 2 give 12 and not 712. seenValue
    // would stay -1 if no keypad came up.
    WhenModal([&](QWidget* modal) {
        auto* pad = static_cast<QLineEdit*>(GetDlgItem(modal, CNumPadDlg::IDC_NUMPAD_EDIT));
        seenValue = pad->text().toInt();
        Click(modal, CNumPadDlg::IDC_KEY_1);
        Click(modal, CNumPadDlg::IDC_KEY_2);
        Click(modal, CNumPadDlg::IDC_KEY_OK);
    });
    edit->OnSetFocus();
    EXPECT_EQ(seenValue, 7);
    EXPECT_EQ(edit->text(), "12");

    // Cancelling leaves the text.
    WhenModal([&](QWidget* modal) {
        // 9 lies inside the range, so it is the cancelling alone that keeps it out of the edit.
        Click(modal, CNumPadDlg::IDC_KEY_9);
        static_cast<QDialog*>(modal)->reject();
    });
    edit->OnSetFocus();
    EXPECT_EQ(edit->text(), "12");

    // A disabled edit opens nothing.
    edit->setEnabled(false);
    edit->OnSetFocus();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(NumPadTest, FocusOpensTheKeypadOnceAfterwards)
{
    QWidget window;
    auto* edit = new CNumPadEdit(&window);
    edit->SetRange(0, 15);
    edit->setText(QStringLiteral("3"));
    int runs = 0;
    WhenModal([&](QWidget* modal) {
        ++runs;
        Click(modal, CNumPadDlg::IDC_KEY_8);
        Click(modal, CNumPadDlg::IDC_KEY_OK);
    });
    QFocusEvent byClick(QEvent::FocusIn, Qt::MouseFocusReason);
    // The focus handler runs inside this call but merely schedules the keypad; processEvents()
    // below is what opens it and runs the callback.
    QCoreApplication::sendEvent(edit, &byClick);
    // The keypad waits for the focus change to finish.
    EXPECT_EQ(edit->text(), "3");
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(edit->text(), "8");

    // Focus that returns when a window becomes active again opens nothing.
    QFocusEvent byActivation(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    // The count stays at 1: opening the keypad here would bring it up again each time its own
    // closing hands the focus back to the edit.
    QCoreApplication::sendEvent(edit, &byActivation);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

}  // namespace
