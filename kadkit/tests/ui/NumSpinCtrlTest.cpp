/*
 * Tests a number spin control in two layers. The model needs no widget: it turns values into
 * texts, texts back into values, and arrow steps into values that stop or wrap at the range's
 * ends. The control is then tested with its edit, where typed text, loss of focus and arrow steps
 * must agree on one position.
 */
#include "kadkit/ui/NumSpinCtrl.h"

#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"

#include <QFocusEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

using kadkit::NumSpinModel;

TEST(NumSpinModel, ValuesShowInTheChosenForm)
{
    struct Case {
        const char* what;
        std::function<void(NumSpinModel&)> setup;
        double value;
        QString text;
    } cases[] = {
        {"general zero", [](NumSpinModel&) {}, 0, "0"},
        {"general", [](NumSpinModel&) {}, 2.5, "2.5"},
        {"two places trimmed", [](NumSpinModel& m) { m.SetDecimalPlaces(2); }, 1.5, "1.5"},
        {"two places trimmed whole", [](NumSpinModel& m) { m.SetDecimalPlaces(2); }, 2, "2"},
        {"two places kept", [](NumSpinModel& m) { m.SetDecimalPlaces(2); m.SetTrimTrailingZeros(false); },
         1.5, "1.50"},
        {"two places kept whole", [](NumSpinModel& m) { m.SetDecimalPlaces(2); m.SetTrimTrailingZeros(false); },
         2, "2.00"},
        {"exponent trimmed", [](NumSpinModel& m) { m.SetDecimalPlaces(3); }, 1.5e20, "1.5e+20"},
        {"word", [](NumSpinModel& m) { m.SetListString("Off;On"); }, 1, "On"},
        {"word past the list", [](NumSpinModel& m) { m.SetListString("Off;On"); }, 5, ""},
        {"word below the list", [](NumSpinModel& m) { m.SetListString("Off;On"); }, -1, ""},
        {"integer format", [](NumSpinModel& m) { m.SetFormatString("%d"); }, 3.7, "3"},
        {"floating format", [](NumSpinModel& m) { m.SetFormatString("%.1f s"); m.SetDouble(true); }, 3.75,
         "3.8 s"},
    };
    for (const Case& c : cases) {
        // Each case gets a new model, because the settings made by a setup would carry over into
        // the next case.
        NumSpinModel model;
        c.setup(model);
        // Trimming removes zeros before the exponent, never from its end, where e+20 would become
        // e+2. An integer format cuts 3.7 to 3; a floating one also needs SetDouble, and rounds
        // 3.75 to 3.8. A value outside the word list gives an empty text.
        EXPECT_EQ(model.TextFor(c.value), c.text) << c.what;
    }
}

TEST(NumSpinModel, TextsReadBackInTheSameForm)
{
    NumSpinModel words;
    words.SetListString("Off;;On");
    // The empty entry between the semicolons is not counted, so "On" is 1 and not 2. Words match
    // by exact case, and an unknown word reads as 0, the same as "Off".
    EXPECT_EQ(words.ValueOf("On"), 1);
    EXPECT_EQ(words.ValueOf("on"), 0);
    EXPECT_EQ(words.ValueOf("Maybe"), 0);

    NumSpinModel integer;
    integer.SetFormatString("%d s");
    EXPECT_EQ(integer.ValueOf("42 s"), 42);
    EXPECT_EQ(integer.ValueOf("x"), 0);

    NumSpinModel general;
    // The number at the start is read and the rest ignored; without one the value is 0.
    EXPECT_EQ(general.ValueOf("12.5kg"), 12.5);
    EXPECT_EQ(general.ValueOf("kg"), 0);
}

TEST(NumSpinModel, ArrowsStopOrWrapAtTheEnds)
{
    NumSpinModel model;
    model.SetRangeAndDelta(0, 10, 1);
    EXPECT_EQ(model.Delta(0, -1), 0);
    EXPECT_EQ(model.Delta(10, 1), 10);
    EXPECT_EQ(model.Delta(4, 1), 5);
    model.SetWrap(true);
    EXPECT_EQ(model.Delta(0, -1), 10);
    EXPECT_EQ(model.Delta(10, 1), 0);
    // A step that lands a rounding error past the end is still inside.
    model.SetRangeAndDelta(0, 0.3, 0.1);
    // In doubles 0.2 + 0.1 is slightly more than 0.3. Wrapping is still on, so a strict comparison
    // with the maximum would send the value to 0.
    EXPECT_NEAR(model.Delta(0.2, 1), 0.3, 1e-12);
}

TEST(NumSpinModel, AStepOfZeroKeepsTheUpDownRange)
{
    NumSpinModel model;
    EXPECT_TRUE(model.SetRangeAndDelta(0, 50, 0.5));
    // The integer range counts steps: 50 / 0.5 is 100, and the value 25 lies at step 50.
    EXPECT_EQ(model.IntRange(), 100);
    EXPECT_EQ(model.IntPos(25), 50);
    // A step of zero cannot divide the range, so the call returns false and the count of 100
    // stays, but the new maximum of 10 is taken over.
    EXPECT_FALSE(model.SetRangeAndDelta(0, 10, 0));
    EXPECT_EQ(model.IntRange(), 100);
    EXPECT_EQ(model.Maximum(), 10);
    model.SetRangeAndDelta(5, 5, 1);
    EXPECT_FALSE(model.IntPos(5).has_value());
}

class NumSpin : public ::testing::Test, WithApplication {
protected:
    void SetUp() override { spin.SetBuddy(&edit); }
    CBuddyEdit edit;
    CNumSpinCtrl spin;
};

TEST_F(NumSpin, TypedTextIsClampedWhenTheEditLosesTheFocus)
{
    spin.SetRangeAndDelta(0, 100, 1);
    edit.setText("500");
    // Sent directly, so the edit needs no window and never has to hold the focus.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&edit, &out);
    EXPECT_EQ(edit.text(), "100");
    EXPECT_EQ(spin.GetPos(), 100);
}

TEST_F(NumSpin, TheDownArrowAtTheMinimumWrapsOnlyWhenAsked)
{
    int notified = 0;
    spin.SetDeltaposHandler([&](int change) { notified += change; });
    spin.SetRangeAndDelta(0, 10, 1);
    spin.SetPos(0);
    spin.OnDeltapos(-1);
    EXPECT_EQ(edit.text(), "0");
    spin.SetWrap(true);
    spin.OnDeltapos(-1);
    EXPECT_EQ(edit.text(), "10");
    // The handler gets the step asked for, not the change that resulted: the step stopped at the
    // minimum counts -1 just like the one that wrapped to 10.
    EXPECT_EQ(notified, -2);
}

TEST_F(NumSpin, EitherSideMayEndThePair)
{
    auto* other = new CBuddyEdit;
    // A new buddy releases the old edit, which must no longer point to the spin control.
    spin.SetBuddy(other);
    EXPECT_EQ(edit.GetBuddy(), nullptr);
    // The edit goes first here, so the control must forget it; without a buddy its position reads
    // as 0.
    delete other;
    EXPECT_EQ(spin.GetBuddy(), nullptr);
    EXPECT_EQ(spin.GetPos(), 0);
}

}  // namespace
