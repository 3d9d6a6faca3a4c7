/*
 * Guards the look of the bar, pie, meter and closed graphs as whole pictures. Each test sets up
 * one graph with its fills, pens and ruler and hands it to Check, which binds it to the value
 * word, opens it, refreshes it once and compares the canvas with the stored PNG. Check binds the
 * device and opens the graph itself, so a test has to finish its setup before the call.
 */
#include "vistel/graphs/BarGraph.h"
#include "vistel/graphs/ClosedGraph.h"
#include "vistel/graphs/MeterGaugeGraph.h"
#include "vistel/graphs/PieGraph.h"

#include "vistel/tests/graphs/GraphFixture.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <functional>
#include <memory>

// One picture per graph kind, drawn offscreen and compared with a picture
// kept beside this test within a small per-channel tolerance, so that a
// drawing regression is seen. To make the pictures again after an intended
// change, run these tests with FARVIEW_UPDATE_REFERENCE=1 in the environment.
using namespace graphtest;

namespace {

// Largest difference allowed in one channel, inclusive: red 200 matches 208 but not 209. Alpha is
// not compared.
constexpr int kTolerance = 8;
// Index of the word that holds the value; the value drawn is 60.
constexpr uint32_t kValue = 70;

QString ReferencePath(const QString& name)
{
    return QStringLiteral(FARVIEW_SOURCE_DIR "/vistel/tests/graphs/reference/") + name +
           QStringLiteral(".png");
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

class GraphPictureTest : public GraphTest {
protected:
    // Draws the graph (value 60 of 0..100) on a white 200 x 200 canvas and
    // compares the canvas with the kind's reference picture.
    void Check(const QString& name, CGraphic& graph)
    {
        Show(graph);
        graph.SetBaseDevice(Word(kValue));
        Set(kValue, 60);
        graph.Open();
        Refresh(graph);
        const QImage drawn = canvas.copy();
        // Setting the variable to any value, even 0, turns this on. The new file is then read back
        // and compared like any other reference.
        if (qEnvironmentVariableIsSet("FARVIEW_UPDATE_REFERENCE")) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(ReferencePath(name)).path()));
            ASSERT_TRUE(drawn.save(ReferencePath(name))) << qPrintable(ReferencePath(name));
        }
        const QImage reference = QImage(ReferencePath(name)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(reference.isNull())
            << "no reference picture at " << qPrintable(ReferencePath(name))
            << "; FARVIEW_UPDATE_REFERENCE=1 makes it";
        // Equal sizes are required before the loop, which takes its bounds from the drawn image
        // and reads the reference at the same points.
        ASSERT_EQ(reference.size(), drawn.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += Near(drawn.pixel(x, y), reference.pixel(x, y)) ? 0 : 1;
        // The tolerance is per channel only: a single pixel beyond it fails the test.
        if (differing == 0)
            return;
        const QString drawnPath = QString::fromStdString(::testing::TempDir()) +
                                  QStringLiteral("/") + name + QStringLiteral("-drawn.png");
        drawn.save(drawnPath);
        ADD_FAILURE() << qPrintable(name) << " no longer looks as its reference: " << differing
                      << " pixels differ.\nDrawn: " << qPrintable(drawnPath)
                      << "\nReference: " << qPrintable(ReferencePath(name));
    }
    static QPen Pen(COLORREF color) { return PenFromLogPen({PS_SOLID, 1, color}); }
    // Returns the ruler it was given, so that the call can be nested inside SetRuler.
    static CGraphRuler* Scale(CGraphRuler* ruler)
    {
        ruler->SetScalePen(Pen(0));
        return ruler;
    }
};

}  // namespace

TEST_F(GraphPictureTest, BarGraph)
{
    CBarGraph<uint16_t> bar(&painter, 1, false, GRAPH_DIR_UP, false, 0, 100);
    bar.SetPosition(40, 20, 120, 160);
    bar.SetBarRect(80, 30, 40, 141);
    bar.SetBackBrush({0xFFFFFF, 9, 0xC0C0C0});
    bar.SetBarFill(Solid(kRed));
    // 60 does not meet this condition, so the bar keeps its default red.
    bar.AddColourCase(Above(80), Solid(kYellow));
    bar.SetFramePen(false, Pen(0));
    // The scale has the same top and height as the bar. Its 11 ticks divide 140 pixels into steps
    // of 14, one for every ten units of value.
    auto* ruler = new CVLineRuler(50, 30, 25, 141, 0x00, 0, 1, 5, 11);
    const FillRecord fill = Solid(0xE0FFE0);
    ruler->SetFill(false, &fill);
    ruler->SetFramePen(false, Pen(kGreen));
    bar.SetRuler(Scale(ruler));
    Check(QStringLiteral("bar"), bar);
}

TEST_F(GraphPictureTest, PieGraph)
{
    CPieGraph<uint16_t> pie(&painter, 1, false, GRAPH_DIR_CW, false, 0, 100);
    pie.SetPosition(20, 20, 160, 160);
    // Clockwise from 180 to 0 is the upper half of the ellipse. Value 60 stands at 180 - 108 = 72
    // degrees, which is also where tick 6 of the ruler falls, at 18 degrees a step.
    pie.SetGeometry(100, 100, 70, 50, 180, 0);
    pie.SetBackFill(Solid(kBlue));
    pie.SetOutlinePen(false, Pen(0));
    pie.SetValueFill({kRed, 3, kYellow});
    pie.SetRuler(Scale(new CCircleRuler(100, 100, 70, 50, 180, 0, 8, 1, 1, 5, 11)));
    Check(QStringLiteral("pie"), pie);
}

TEST_F(GraphPictureTest, MeterGaugeGraph)
{
    CMeterGaugeGraph<uint16_t> meter(&painter, 1, false, GRAPH_DIR_CW, false, 0, 100);
    meter.SetPosition(20, 20, 160, 160);
    meter.SetGeometry(100, 100, 70, 70, 225, 315);
    meter.SetBackFill(Solid(0xFFE0C0));
    meter.SetOutlinePen(false, Pen(kBlue));
    meter.SetNeedlePen(PenFromLogPen({PS_SOLID, 3, kRed}));
    meter.SetImage(1, kPicture);
    // The negative length turns the ticks inward. They are 27 degrees apart, so tick 6 stands at
    // 225 - 162 = 63, the angle of value 60.
    meter.SetRuler(Scale(new CCircleRuler(100, 100, 70, 70, 225, 315, -8, 1, 1, 5, 11)));
    Check(QStringLiteral("meter"), meter);
}

TEST_F(GraphPictureTest, ClosedGraph)
{
    CClosedGraph<uint16_t> closed(&painter, 1, false, GRAPH_DIR_UP, false, 0, 100);
    closed.SetPosition(20, 20, 160, 160);
    closed.SetFillArea(30, 30, 140, 140);
    closed.SetShape(new CEllipseShape(30, 30, 140, 140));
    closed.SetBackFill(Solid(0xE0E0E0));
    closed.SetOutlinePen(false, Pen(0));
    closed.SetValueFill({kBlue, 12, kGreen});
    // The scale lies just below the fill area. Its 9 ticks divide 139 pixels into 8 steps, which
    // does not come out even, so this picture also fixes how tick positions are rounded.
    closed.SetRuler(Scale(new CHLineRuler(30, 172, 140, 6, 0x01, 1, 1, 2, 9)));
    Check(QStringLiteral("closed"), closed);
}
