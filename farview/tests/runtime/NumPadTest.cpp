// The program's numeric keypad and its edit, and the collector library's pair
// of the same names in the same program.

#include "farview/tests/FrameFixture.h"

#include "devrun/controls/NumPadDlg.h"
#include "devrun/controls/NumPadEdit.h"
#include "farview/runtime/NumPadDlg.h"
#include "farview/runtime/NumPadEdit.h"
#include "include/UserMessages.h"
#include "kernit/ui/DialogControls.h"
#include "platform/QtPoster.h"
#include "testsupport/WhenModal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <typeinfo>
#include <vector>

namespace {

using NumPadTest = FrameEnvironment;
using Keypad = farview::CNumPadDlg;

using testsupport::WhenModal;

// Presses the key's own button, so the keypad's signal connection runs as well; calling OnKey
// directly, as the first two tests do, skips it. The id has to name a push button, since the cast
// gives null for any other control.
void Click(QWidget* dialog, int id)
{
    qobject_cast<QPushButton*>(GetDlgItem(dialog, id))->click();
}

// Finds the field by control id instead of through Edit(), so it also reads the collector
// library's keypad, whose field answers to the same id.
QString EditText(QWidget* dialog)
{
    return GetWindowText(GetDlgItem(dialog, Keypad::IDC_NUMPAD_EDIT));
}

TEST_F(NumPadTest, OkKeepsTheKeypadOpenOutsideTheLimits)
{
    const uint32_t none = Keypad::kNoLimit;
    const struct {
        // Both limits have to be set for the range to count: with 1 and 4 the value 5 is refused,
        // while with only the maximum 4 even 4000000000 passes.
        uint32_t minimum;
        uint32_t maximum;
        const char* typed;
        bool accepted;
        const char* message;
    } cases[] = {
        {1, 4, "0", false, "Please enter an integer between 1 and 4."},
        {1, 4, "5", false, "Please enter an integer between 1 and 4."},
        {1, 4, "1", true, ""},
        {1, 30, "30", true, ""},
        // Either limit left open accepts any value.
        {none, 4, "4000000000", true, ""},
        {1, none, "0", true, ""},
        {1, 4, "", false, "Please enter a positive integer."},
        {none, none, "4294967296", false, "Please enter a positive integer."},
    };
    // A new keypad for each row, because an accepted "OK" ends the dialog and sets its result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        Keypad pad;
        pad.SetLimits(c.minimum, c.maximum);
        // No accepted row types 2, so a later GetValue equal to the typed text shows that "OK"
        // read the field.
        pad.SetValue(2);
        pad.show();
        pad.Edit()->setText(QString::fromLatin1(c.typed));
        pad.OnKey(Keypad::IDC_KEY_OK);
        EXPECT_EQ(pad.isVisible(), !c.accepted);
        EXPECT_EQ(pad.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
            // Compared as text, so 4000000000, which is above the largest signed 32-bit number,
            // has to come back unsigned.
            EXPECT_EQ(QString::number(pad.GetValue()), QString::fromLatin1(c.typed));
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.message));
            // A refused text stays in the field fully selected, ready to be typed over. In the row
            // with no text both sides are empty.
            EXPECT_EQ(pad.Edit()->selectedText(), pad.Edit()->text());
        }
    }
}

TEST_F(NumPadTest, KeysTypeDigitsAndAcShowsTheMinimum)
{
    Keypad pad;
    pad.SetLimits(1, 4);
    pad.SetValue(3);
    pad.show();
    EXPECT_EQ(pad.windowTitle(), "Input");
    EXPECT_EQ(pad.Edit()->selectedText(), "3");
    EXPECT_FALSE(pad.Key(Keypad::IDC_KEY_SIGN)->isEnabled());
    EXPECT_FALSE(pad.Key(Keypad::IDC_KEY_DECIMAL)->isEnabled());

    // "AC" shows the minimum, selected, so the next digit replaces it.
    pad.OnKey(Keypad::IDC_KEY_AC);
    EXPECT_EQ(pad.Edit()->text(), "1");
    EXPECT_EQ(pad.GetValue(), 1u);
    EXPECT_EQ(pad.Edit()->selectedText(), "1");

    // The keys 3 to 9 take the field into the value at once; 0, 1 and 2 wait for "OK".
    const struct {
        int key;
        const char* text;
        // The value after the key, which can lag behind the text: after "AC" the value is 1, the
        // key 2 shows "2" but leaves 1, and the key 7 then reads the whole field as 27.
        uint32_t value;
    } presses[] = {
        {Keypad::IDC_KEY_2, "2", 1},    {Keypad::IDC_KEY_7, "27", 27},  {Keypad::IDC_KEY_0, "270", 27},
        {Keypad::IDC_KEY_DEL, "27", 27}, {Keypad::IDC_KEY_3, "273", 273}, {Keypad::IDC_KEY_SIGN, "273", 273},
        // The commands without keys type characters the edit refuses.
        {Keypad::IDC_CHAR_FIRST, "273", 273},
    };
    // The rows share one keypad, so each starts from the text and value the row before left; their
    // order matters.
    for (const auto& p : presses) {
        pad.OnKey(p.key);
        EXPECT_EQ(pad.Edit()->text(), QString::fromLatin1(p.text)) << p.key;
        EXPECT_EQ(pad.GetValue(), p.value) << p.key;
    }
    EXPECT_TRUE(boxes.empty());

    // A field too large for the value is reported by the reading key itself.
    for (int i = 0; i < 8; ++i)
        pad.OnKey(Keypad::IDC_KEY_9);
    // The field held 273. Seven nines make 2739999999, which still fits 32 bits; the eighth makes
    // 27399999999, which does not. So there is exactly one box, and the value stays at the last
    // one that fitted.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter a positive integer.");
    EXPECT_EQ(pad.GetValue(), 2739999999u);

    // Without a minimum "AC" shows 0; the options enable the sign and point keys.
    Keypad open;
    open.SetValue(8);
    open.SetOptions(0, 1, 1);
    open.show();
    EXPECT_TRUE(open.Key(Keypad::IDC_KEY_SIGN)->isEnabled());
    EXPECT_TRUE(open.Key(Keypad::IDC_KEY_DECIMAL)->isEnabled());
    open.OnKey(Keypad::IDC_KEY_AC);
    EXPECT_EQ(open.Edit()->text(), "0");
}

TEST_F(NumPadTest, EditTakesTheConfirmedValue)
{
    QWidget window;
    auto* edit = new farview::CNumPadEdit(&window);
    // Limits given in the wrong order are swapped: 4 and 1 become minimum 1 and maximum 4.
    edit->SetRange(4, 1);
    EXPECT_EQ(edit->GetMin(), 1);
    EXPECT_EQ(edit->GetMax(), 4);
    edit->setText(QStringLiteral("3"));
    window.show();

    uint32_t minimum = 0;
    QString opened;
    // Set up before the focus call, because OnSetFocus returns only after the keypad has closed;
    // the steps run while it is open.
    WhenModal([&](QWidget* modal) {
        auto* pad = dynamic_cast<Keypad*>(modal);
        ASSERT_NE(pad, nullptr);
        minimum = pad->GetMin();
        opened = EditText(modal);
        Click(modal, Keypad::IDC_KEY_AC);
        Click(modal, Keypad::IDC_KEY_OK);
    });
    edit->OnSetFocus();
    EXPECT_EQ(minimum, 1u);
    EXPECT_EQ(opened, "3");
    EXPECT_EQ(edit->text(), "1");

    // Cancelling leaves the text.
    WhenModal([&](QWidget* modal) {
        // The key 4 goes into the keypad's value at once, so cancelling has to drop a value
        // already changed, not just an unread field.
        Click(modal, Keypad::IDC_KEY_4);
        static_cast<QDialog*>(modal)->reject();
    });
    edit->OnSetFocus();
    EXPECT_EQ(edit->text(), "1");

    // A disabled or hidden edit opens nothing.
    edit->setEnabled(false);
    // Nothing waits for a modal window here, so a keypad that opened would have no one to close
    // it.
    edit->OnSetFocus();
    edit->setEnabled(true);
    edit->hide();
    edit->OnSetFocus();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// 3000000000 lies above 2147483647; taken as a signed 32-bit number it would show as -1294967296.
// The test goes both ways, from keypad to edit and back.
TEST_F(NumPadTest, EditWithoutRangeShowsLargeValuesUnsigned)
{
    QWidget window;
    auto* edit = new farview::CNumPadEdit(&window);
    window.show();
    WhenModal([](QWidget* modal) {
        QLineEdit* field = qobject_cast<QLineEdit*>(GetDlgItem(modal, Keypad::IDC_NUMPAD_EDIT));
        field->setText(QStringLiteral("3000000000"));
        Click(modal, Keypad::IDC_KEY_OK);
    });
    edit->OnSetFocus();
    EXPECT_EQ(edit->text(), "3000000000");

    // Opened again on that text, the keypad shows the same value.
    QString opened;
    WhenModal([&](QWidget* modal) {
        opened = EditText(modal);
        Click(modal, Keypad::IDC_KEY_OK);
    });
    edit->OnSetFocus();
    EXPECT_EQ(opened, "3000000000");
}

// Catches the numbered messages that reach one window.
class MessageCatcher : public QObject {
public:
    std::vector<std::pair<uint32_t, intptr_t>> seen;

protected:
    // Only looks on: returning false lets each event go on to the window. The type is compared
    // before the cast, since other events pass through here too.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == platform::MessageEvent::EventType()) {
            auto* m = static_cast<platform::MessageEvent*>(e);
            seen.emplace_back(m->Message(), m->LParam());
        }
        return false;
    }
};

TEST_F(NumPadTest, TextSetByTheProgramIsAnnouncedToTheParent)
{
    QWidget window;
    MessageCatcher catcher;
    window.installEventFilter(&catcher);
    auto* edit = new farview::CNumPadEdit(&window);
    // The control id comes back as the message's LParam, which tells the parent which of its edits
    // changed.
    SetDlgCtrlID(edit, 1191);

    edit->setText(QStringLiteral("2"));
    // Pending events are handled before counting, so an announcement that was posted has arrived
    // by then.
    QCoreApplication::processEvents();
    ASSERT_EQ(catcher.seen.size(), 1u);
    EXPECT_EQ(catcher.seen[0], std::make_pair(UM_NUMPAD_TEXT_CHANGED, intptr_t(1191)));

    // Typing is the user's change, not the program's.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    // The text cursor stands at the end after setText, so the 5 makes "25". The count below stays
    // at the one message from before.
    QCoreApplication::sendEvent(edit, &typed);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->text(), "25");
    EXPECT_EQ(catcher.seen.size(), 1u);

    // Without a parent there is no one to tell.
    farview::CNumPadEdit alone;
    alone.setText(QStringLiteral("7"));
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.seen.size(), 1u);
}

// The collector library exports classes of the same names: both pairs live
// in this program, and each edit opens its own keypad.
TEST_F(NumPadTest, BothKeypadPairsWorkInOneProgram)
{
    // Distinct type names mean distinct type information, which the dynamic_cast further down
    // needs to tell the two keypads apart.
    EXPECT_STRNE(typeid(::CNumPadDlg).name(), typeid(farview::CNumPadDlg).name());
    EXPECT_STRNE(typeid(::CNumPadEdit).name(), typeid(farview::CNumPadEdit).name());

    QWidget window;
    auto* collectorEdit = new ::CNumPadEdit(&window);
    auto* programEdit = new farview::CNumPadEdit(&window);
    collectorEdit->SetRange(1, 4);
    programEdit->SetRange(1, 4);
    window.show();

    // Both edits get the range 1 to 4, and "AC" tells the pairs apart: the collector's keypad
    // shows 0, the program's shows its minimum, 1.
    const struct {
        QLineEdit* edit;
        bool program;
        const char* afterAc;
    } cases[] = {
        {collectorEdit, false, "0"},
        {programEdit, true, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program ? "program" : "collector");
        // Starts as the wrong answer, so the check below fails if no keypad opens at all.
        bool isProgramPad = !c.program;
        QString shown;
        WhenModal([&](QWidget* modal) {
            isProgramPad = dynamic_cast<farview::CNumPadDlg*>(modal) != nullptr;
            Click(modal, Keypad::IDC_KEY_AC);
            shown = EditText(modal);
            static_cast<QDialog*>(modal)->reject();
        });
        // OnSetFocus belongs to the two edit classes and not to QLineEdit, so the call needs the
        // concrete pointer.
        if (c.program)
            programEdit->OnSetFocus();
        else
            collectorEdit->OnSetFocus();
        EXPECT_EQ(isProgramPad, c.program);
        EXPECT_EQ(shown, QString::fromLatin1(c.afterAc));
    }
}

}  // namespace
