/*
 * Exercises progress arithmetic and label texts on the bare model, then the painted bar by
 * counting pixels in a grabbed image. Each test first sets a position with no range and sees it
 * refused, then sets a range and repeats the call. The redraw flag and the position are
 * out-parameters reused from call to call, so their checks must directly follow the call they
 * belong to.
 */
#include "kadkit/ui/TextProgressCtrl.h"

#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using kadkit::TextProgressModel;

TEST(TextProgressModel, PositionNeedsAnUpperBoundAndRedrawsOnlyOnANewWidth)
{
    TextProgressModel model;
    bool redraw = true;
    EXPECT_EQ(model.SetPos(10, 200, redraw), -1);
    EXPECT_EQ(model.Pos(), 0);
    EXPECT_FALSE(redraw);

    model.SetRange(0, 200);
    EXPECT_EQ(model.SetPos(50, 200, redraw), 0);
    EXPECT_TRUE(redraw);
    // 50 of 200 is 25 %, and 25 % of 200 pixels is a bar of 50.
    EXPECT_EQ(model.Text(), "25%");
    EXPECT_EQ(model.BarWidth(200), 50);
    EXPECT_EQ(model.SetPos(50, 200, redraw), 50);
    EXPECT_FALSE(redraw);
    model.ForgetBarWidth();
    model.SetPos(50, 200, redraw);
    EXPECT_TRUE(redraw);
    // Past the range is kept as given.
    EXPECT_EQ(model.SetPos(300, 200, redraw), 50);
    EXPECT_EQ(model.Pos(), 300);
}

TEST(TextProgressModel, PositionTextsReplaceThePercentage)
{
    TextProgressModel model;
    const QString files = "Files";
    int pos = 0;
    // No upper bound, no percentage: nothing is divided and nothing shown.
    EXPECT_FALSE(model.SetPosText(30, &files, pos));
    EXPECT_EQ(model.WindowText(), "");

    model.SetRange(20, 60);
    // A null pointer keeps the label, which the refused call above had already stored. The share
    // ignores the lower bound: 30 of 60 is 50 %, not 10 of 40.
    ASSERT_TRUE(model.SetPosText(30, nullptr, pos));
    EXPECT_EQ(model.Text(), "Files: 50 %");
    EXPECT_EQ(pos, 30);
    // -1 stands for the upper bound, here 60.
    ASSERT_TRUE(model.SetPosText(-1, nullptr, pos));
    EXPECT_EQ(pos, 60);
    EXPECT_EQ(model.Text(), "Files: 100 %");
    const QString none;
    model.SetPosText(15, &none, pos);
    EXPECT_EQ(model.Text(), "25 %");
}

TEST(TextProgressCtrl, TheBarFillsItsShareOfTheWidth)
{
    TestApplication();
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.SetForeColour(Qt::red);
    bar.SetBkColour(Qt::white);
    EXPECT_EQ(bar.SetPos(50), -1);
    bar.SetRange(0, 200);
    EXPECT_EQ(bar.SetPos(50), 0);
    EXPECT_EQ(bar.DisplayedText(), "25%");

    const QImage image = bar.grab().toImage();
    int red = 0;
    for (int x = 0; x < image.width(); ++x)
        red += image.pixelColor(x, 1) == QColor(Qt::red) ? 1 : 0;
    EXPECT_EQ(red, 50);
    EXPECT_EQ(image.pixelColor(199, 1), QColor(Qt::white));

    const QString files = "Files";
    bar.SetRange(0, 60);
    // The return value is the previous position, which outlives the change of range.
    EXPECT_EQ(bar.SetPosText(30, &files), 50);
    EXPECT_EQ(bar.DisplayedText(), "Files: 50 %");
}

}  // namespace
