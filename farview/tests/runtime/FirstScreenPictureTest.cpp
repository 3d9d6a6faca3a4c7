#include "farview/tests/runtime/SampleScreenFixture.h"
#include "tools/sampleproject/SampleObjects.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <map>

// The sample's first screen drawn offscreen is compared with a picture kept
// beside this test, so that a drawing regression is seen. Texts are drawn
// with whatever font the machine has for the screen's face, so their glyphs
// may differ from the picture's; everything else must match within a small
// per-channel tolerance. To make the picture again after an intended change,
// run this test with FARVIEW_UPDATE_REFERENCE=1 in its environment.
namespace {

constexpr int kTolerance = 8;
// Glyphs of another font cover other pixels of a text's line, never most of
// it, and a text's back colour stretches as far as its text.
constexpr double kMostOfABand = 0.4;
constexpr double kOtherWidth = 2.0;

QString ReferencePath()
{
    return QStringLiteral(FARVIEW_SOURCE_DIR "/farview/tests/runtime/reference/first-screen.png");
}

// Where the texts of the lamps and switches lie: the looks' rectangles
// inside their one-pixel frames.
std::vector<QRect> TextBands()
{
    std::vector<QRect> bands;
    // The last row lies below the middle of the screen, which the global window takes.
    for (int y : {40, 120, 200, sampleproject::kMiddleBottom}) {
        for (int x : {40, 320})
            bands.push_back(QRect(x, y, 240, 48).adjusted(2, 2, -2, -2));
    }
    return bands;
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

struct Comparison {
    QString failure;  // empty when the pictures match
    QImage marked;    // the drawn picture, differing pixels in magenta
};

// The colour of a look in a band: the commonest one that is not the
// screen's own at the band's corner (glyphs take fewer pixels than the
// text's back colour), and how many pixels have it; 0 pixels when the band
// shows no look.
struct Look {
    QRgb colour = 0;
    int pixels = 0;
};

Look LookIn(const QImage& image, const QRect& band)
{
    const QRgb screen = image.pixel(band.topLeft());
    std::map<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (!Near(c, screen))
                ++counts[c];
        }
    }
    Look look;
    for (const auto& [colour, n] : counts) {
        if (n > look.pixels)
            look = {colour, n};
    }
    return look;
}

// What differs between the looks of a band, or "".
QString CompareLooks(const QImage& drawn, const QImage& reference, const QRect& band)
{
    const Look a = LookIn(drawn, band);
    const Look b = LookIn(reference, band);
    const QString where = QStringLiteral("(%1, %2)").arg(band.x()).arg(band.y());
    if ((a.pixels == 0) != (b.pixels == 0))
        return QStringLiteral("the look at %1 is %2").arg(where, a.pixels ? QStringLiteral("shown") : QStringLiteral("missing"));
    if (a.pixels == 0)
        return {};
    if (!Near(a.colour, b.colour)) {
        return QStringLiteral("the look at %1 is #%2, the reference's #%3")
            .arg(where).arg(a.colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(b.colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    }
    if (a.pixels > kOtherWidth * b.pixels || b.pixels > kOtherWidth * a.pixels)
        return QStringLiteral("the look at %1 covers %2 pixels, the reference's %3").arg(where).arg(a.pixels).arg(b.pixels);
    return {};
}

Comparison Compare(const QImage& drawn, const QImage& reference)
{
    Comparison result;
    if (drawn.size() != reference.size()) {
        result.failure = QStringLiteral("the picture is %1 x %2, the reference %3 x %4")
                             .arg(drawn.width()).arg(drawn.height())
                             .arg(reference.width()).arg(reference.height());
        result.marked = drawn;
        return result;
    }
    const QImage a = drawn.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32);
    result.marked = a;
    const std::vector<QRect> bands = TextBands();
    std::vector<int> bandDiffs(bands.size(), 0);
    int outside = 0;
    QPoint firstOutside;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (Near(a.pixel(x, y), b.pixel(x, y)))
                continue;
            result.marked.setPixel(x, y, qRgb(255, 0, 255));
            const auto band = std::find_if(bands.begin(), bands.end(), [&](const QRect& r) { return r.contains(x, y); });
            if (band != bands.end()) {
                ++bandDiffs[size_t(band - bands.begin())];
            } else if (outside++ == 0) {
                firstOutside = QPoint(x, y);
            }
        }
    }
    QStringList faults;
    if (outside > 0) {
        faults << QStringLiteral("%1 pixels outside the texts differ, the first at (%2, %3)")
                      .arg(outside).arg(firstOutside.x()).arg(firstOutside.y());
    }
    for (size_t i = 0; i < bands.size(); ++i) {
        const QRect& r = bands[i];
        if (bandDiffs[i] > kMostOfABand * r.width() * r.height())
            faults << QStringLiteral("most of the text at (%1, %2) differs").arg(r.x()).arg(r.y());
        else if (const QString looks = CompareLooks(a, b, r); !looks.isEmpty())
            faults << looks;
    }
    result.failure = faults.join(QStringLiteral("; "));
    return result;
}

class FirstScreenPictureTest : public SampleScreenTest {
protected:
    // The first screen with its internal bit on and its internal word in the middle range.
    QImage DrawFirstScreen()
    {
        WriteSample();
        SetInternal<uint8_t>(sampleproject::InternalBit(), 1);
        SetInternal<uint16_t>(sampleproject::InternalWord(), 7);
        ShowFirstScreen();
        return manager->PresentedImage();
    }
};

TEST_F(FirstScreenPictureTest, FirstScreenLooksAsItsReference)
{
    const QImage drawn = DrawFirstScreen();
    ASSERT_EQ(drawn.size(), QSize(kPanelWidth, kPanelHeight));
    if (qEnvironmentVariableIsSet("FARVIEW_UPDATE_REFERENCE")) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ReferencePath()).path()));
        ASSERT_TRUE(drawn.save(ReferencePath())) << qPrintable(ReferencePath());
    }
    const QImage reference(ReferencePath());
    ASSERT_FALSE(reference.isNull()) << "no reference picture at " << qPrintable(ReferencePath())
                                     << "; FARVIEW_UPDATE_REFERENCE=1 makes it";
    const Comparison c = Compare(drawn, reference);
    if (c.failure.isEmpty())
        return;
    const QString folder = QString::fromStdString(::testing::TempDir());
    const QString drawnPath = folder + QStringLiteral("/first-screen-drawn.png");
    const QString markedPath = folder + QStringLiteral("/first-screen-differences.png");
    drawn.save(drawnPath);
    c.marked.save(markedPath);
    ADD_FAILURE() << "The first screen no longer looks as its reference: " << qPrintable(c.failure)
                  << ".\nDrawn: " << qPrintable(drawnPath) << "\nDifferences in magenta: "
                  << qPrintable(markedPath) << "\nReference: " << qPrintable(ReferencePath());
}

// The comparison passes what another machine's font changes and fails what a
// drawing fault changes.
TEST_F(FirstScreenPictureTest, ComparisonToleratesOtherGlyphsButNotOtherLooks)
{
    const QImage drawn = DrawFirstScreen();
    const struct {
        const char* what;
        std::function<void(QPainter&)> change;
        bool passes;
    } cases[] = {
        {"unchanged", [](QPainter&) {}, true},
        {"slightly other colours",
         [](QPainter& p) {
             p.setCompositionMode(QPainter::CompositionMode_Plus);
             p.fillRect(QRect(0, 0, 800, 600), QColor(4, 4, 4));
         },
         true},
        {"other glyphs in a text",
         [](QPainter& p) {
             p.setPen(Qt::black);
             p.setFont(QFont(QStringLiteral("Serif"), 14));
             p.drawText(QRect(44, 214, 230, 20), Qt::AlignCenter, QStringLiteral("HW200.0: ON"));
         },
         true},
        {"a wider text on its back colour", [](QPainter& p) { p.fillRect(QRect(84, 330, 30, 26), QColor(0xF0E040)); },
         true},
        {"a look in another colour",
         [](QPainter& p) { p.fillRect(QRect(98, 211, 124, 26), QColor(0x40C0F0)); }, false},
        {"a look missing", [](QPainter& p) { p.fillRect(QRect(42, 322, 236, 44), QColor(0xD0E0F0)); }, false},
        {"a look where none is", [](QPainter& p) { p.fillRect(QRect(100, 52, 100, 24), Qt::green); }, false},
        {"a stray line beside a lamp", [](QPainter& p) { p.fillRect(QRect(40, 200, 1, 48), Qt::white); }, false},
    };
    for (const auto& c : cases) {
        QImage changed = drawn.convertToFormat(QImage::Format_RGB32);
        {
            QPainter p(&changed);
            c.change(p);
        }
        EXPECT_EQ(Compare(changed, drawn).failure.isEmpty(), c.passes) << c.what;
    }
    EXPECT_FALSE(Compare(drawn.copy(0, 0, 400, 300), drawn).failure.isEmpty()) << "another size";
}

}  // namespace
