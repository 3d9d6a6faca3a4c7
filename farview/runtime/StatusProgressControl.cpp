/*
 * Paints a progress bar into an off-screen image and copies it to the widget in one go, unless the
 * flags ask for Qt's own drawing. DrawBar turns the position into a filled width, draws segments
 * or a solid block, and then lays the text over it. The setters only store a value and request a
 * repaint, so several changes can share one paint.
 */
#include "farview/runtime/StatusProgressControl.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

CStatusProgressControl::CStatusProgressControl(QWidget* parent) : QProgressBar(parent)
{
    // The desktop's bar carries no text of its own, as the drawn one shows
    // only what the flags ask for.
    setTextVisible(false);
}

void CStatusProgressControl::SetFlags(uint32_t flags)
{
    m_nFlags = flags;
    update();
}

void CStatusProgressControl::SetSegmentCount(int count)
{
    m_nSegments = count;
    update();
}

void CStatusProgressControl::SetText(const QString& text)
{
    m_strText = text;
    update();
}

int CStatusProgressControl::SegmentsFor(int count, int height)
{
    // A count of 0 or less means one segment per two pixels of height, so height 21 gives 10. The
    // minimum of 1 protects the division in DrawSegments.
    return std::max(count > 0 ? count : height / 2, 1);
}

QString CStatusProgressControl::FitText(const QString& text, const QFontMetrics& metrics, int width)
{
    QString fitted = text;
    while (metrics.horizontalAdvance(fitted) > width && fitted.size() > kShortestText) {
        // Each pass makes the text one character shorter: "Processing" becomes "Proces...", then
        // "Proce...". At kShortestText it stops even if the text is still too wide, and the clip
        // in DrawText cuts the rest.
        fitted.chop(1);
        fitted = fitted.left(fitted.size() - 3) + QStringLiteral("...");
    }
    return fitted;
}

double CStatusProgressControl::Fraction() const
{
    // The position is taken as it is, not from the lower bound.
    const double span = double(maximum()) - double(minimum());
    return span > 0 ? double(value()) / span : 0.0;
}

QString CStatusProgressControl::TextToShow(double fraction) const
{
    if (m_nFlags & kShowText)
        return m_strText;
    // Text wins when both flags are set. The percentage is cut, not rounded, so 0.999 shows 99%.
    if (m_nFlags & kShowPercent)
        return QString::asprintf("%d%%", int(fraction * 100));
    return {};
}

void CStatusProgressControl::DrawSegments(QImage& bar, int filled) const
{
    const int count = SegmentsFor(m_nSegments, bar.height());
    // A bar narrower than its segment count still draws one pixel a segment.
    const int width = std::max(bar.width() / count, 1);
    QPainter painter(&bar);
    const QColor fill = palette().color(QPalette::Highlight);
    // Only segments that fit wholly in the filled part are drawn. With segments 20 wide and 50
    // pixels filled, those at 0 and 20 appear and the one at 40 does not. Each is painted one
    // pixel narrower to leave a gap.
    for (int left = 0; left + width - 1 < filled; left += width)
        painter.fillRect(QRect(left, 1, width - 1, bar.height() - 2), fill);
}

void CStatusProgressControl::DrawText(QImage& bar, const QString& text) const
{
    QImage lettering(bar.size(), QImage::Format_RGB32);
    // Black is zero in the XOR below, so the bar stays unchanged around the letters.
    lettering.fill(Qt::black);
    const QColor highlight = palette().color(QPalette::Highlight);
    {
        QPainter painter(&lettering);
        painter.setFont(font());
        // The complement of the highlight gives highlight-coloured text on white and white text on
        // the fill. For a channel of 60 the pen has 195: 195 XOR 255 is 60, and 195 XOR 60 is 255.
        painter.setPen(
            QColor(255 - highlight.red(), 255 - highlight.green(), 255 - highlight.blue()));
        painter.setClipRect(lettering.rect());
        painter.drawText(lettering.rect(), Qt::AlignCenter | Qt::TextSingleLine,
                         FitText(text, QFontMetrics(font()), lettering.width()));
    }
    // Inverting lets the text change colour where it crosses the filled part.
    QPainter painter(&bar);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(0, 0, lettering);
}

QImage CStatusProgressControl::DrawBar() const
{
    QImage bar(size(), QImage::Format_RGB32);
    bar.fill(Qt::white);
    const double fraction = Fraction();
    // QProgressBar's value is below its minimum until one is set, so the fraction can be negative;
    // the clamp then gives an empty bar.
    const int filled = int(std::clamp(bar.width() * fraction, 0.0, double(bar.width())));
    // Segments take precedence over solid; with neither flag only the text is drawn.
    if (m_nFlags & kSegments) {
        DrawSegments(bar, filled);
    } else if (m_nFlags & kSolid) {
        QPainter painter(&bar);
        painter.fillRect(QRect(0, 0, filled, bar.height()), palette().color(QPalette::Highlight));
    }
    const QString text = TextToShow(fraction);
    if (!text.isEmpty())
        DrawText(bar, text);
    return bar;
}

void CStatusProgressControl::paintEvent(QPaintEvent* event)
{
    if (m_nFlags & kSystemDraw) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, DrawBar());
}
