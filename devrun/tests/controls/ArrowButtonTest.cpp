/*
 * Clicks arrow buttons and checks the number left in the edit field they are tied to. The button
 * finds that buddy by control ID among the widgets of its dialog, so the ID must be set on the
 * edit and passed to Init before the click. The clicks run synchronously, without an event loop.
 */
#include "devrun/controls/ArrowButton.h"

#include "kernit/ui/DialogControls.h"
#include "testsupport/WidgetApp.h"

#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr unsigned kBuddy = 1015;

// Stepping up gives the smaller of value + 1 and maximum, stepping down the larger of value - 1
// and minimum. So 40 in the range 1 to 16 falls to 16 on an up click but only to 39 on a down
// click.
struct StepCase {
    const char* before;
    ARROW_MODE mode;
    int minimum;
    int maximum;
    const char* after;
};

TEST(ArrowButton, StepsTheBuddyWithinItsLimit)
{
    testsupport::EnsureWidgetApp();
    const StepCase cases[] = {
        {"", ARROW_UP, 0, 15, "0"},  // an empty buddy becomes 0 without a step
        {"", ARROW_DOWN, 5, 15, "0"},
        {"15", ARROW_UP, 0, 15, "15"},
        {"14", ARROW_UP, 0, 15, "15"},
        {"0", ARROW_DOWN, 0, 15, "0"},
        {"7", ARROW_DOWN, 0, 15, "6"},
        {"abc", ARROW_UP, 0, 15, "1"},  // no digits count as 0
        {"12abc", ARROW_UP, 0, 15, "13"},
        {"-3", ARROW_UP, 1, 16, "-2"},  // only the limit on the side of the step holds
        {"40", ARROW_DOWN, 1, 16, "39"},
        {"40", ARROW_UP, 1, 16, "16"},
        {"2147483647", ARROW_UP, 0, INT_MAX, "2147483647"},
        {"99999999999", ARROW_UP, 0, INT_MAX, "2147483647"},
        {"-2147483648", ARROW_DOWN, INT_MIN, 0, "-2147483648"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.mode == ARROW_UP ? " up" : " down"));
        QWidget dialog;
        // The dialog owns the edit and the button and deletes both at the end of each round.
        auto* edit = new QLineEdit(QString::fromLatin1(c.before), &dialog);
        SetDlgCtrlID(edit, kBuddy);
        auto* button = new CArrowButton(&dialog);
        button->Init(c.mode, kBuddy, c.minimum, c.maximum);
        button->click();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.after));
    }
}

TEST(ArrowButton, WithoutABuddyNothingHappens)
{
    testsupport::EnsureWidgetApp();
    QWidget dialog;
    auto* edit = new QLineEdit(QStringLiteral("5"), &dialog);
    SetDlgCtrlID(edit, kBuddy);
    auto* button = new CArrowButton(&dialog);
    button->click();  // never initialised: no buddy
    EXPECT_EQ(edit->text(), "5");
    button->Init(ARROW_UP, kBuddy + 1, 0, 15);  // a number no sibling has
    button->click();
    EXPECT_EQ(edit->text(), "5");
    // Any mode other than 0 steps up.
    button->Init(static_cast<ARROW_MODE>(7), kBuddy, 0, 15);
    // The earlier clicks left 5 untouched, so 6 proves exactly one step.
    button->click();
    EXPECT_EQ(edit->text(), "6");
}

}  // namespace
