/*
 * Shows a fading tip over a cell whose text does not fit. Show works out the tip's screen
 * rectangle and starts the fade in, and Hide starts the fade out. Two timers drive FadeTick, which
 * moves the shared m_opacity between 0 and 255; the window itself is hidden only when the fade out
 * reaches 0.
 */
#include "kadkit/ui/TreeListTipCtrl.h"

#include "kadkit/ui/TLHDragWnd.h"
#include "kadkit/ui/TreeListCtrl.h"

#include <QPainter>

CTreeListTipCtrl::CTreeListTipCtrl(CTreeListCtrl* list)
    : QWidget(list, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowTransparentForInput),
      m_list(list)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // 255 / 10 gives 25 steps in integer division, so the fade in ticks every 20 ms and the fade
    // out every 8 ms.
    m_fadeIn.setInterval(kFadeInMs / (255 / kFadeStep));
    m_fadeOut.setInterval(kFadeOutMs / (255 / kFadeStep));
    QObject::connect(&m_fadeIn, &QTimer::timeout, this, [this] { FadeTick(true); });
    QObject::connect(&m_fadeOut, &QTimer::timeout, this, [this] { FadeTick(false); });
}

int CTreeListTipCtrl::Show(const QRect& cell, const QString& text, Qt::Alignment alignment)
{
    if (cell.isEmpty()) {
        Hide();
        return 0;
    }
    // Hide clears m_cell, so a tip that is fading out does not match here and is faded in again.
    if (cell == m_cell && isVisible())
        return 1;
    m_cell = cell;
    const int textWidth = fontMetrics().horizontalAdvance(text);
    if (cell.width() >= textWidth + 5) {
        Hide();
        return 0;
    }
    m_text = text;
    QRect tip(m_list->viewport()->mapToGlobal(cell.topLeft()) - QPoint(1, 1), cell.size());
    if (alignment & Qt::AlignRight) {
        tip.setLeft(tip.right() - textWidth - 6);
    } else if (alignment & Qt::AlignHCenter) {
        // Half of what the text exceeds the cell by goes to each side. A tip from 99 to 138 with a
        // text of 60 gives f = 10 and becomes 86 to 150.
        const int f = (tip.left() + 1 + textWidth - (tip.right() + 1)) / 2;
        tip.setRight(tip.right() + f + 2);
        tip.setLeft(tip.left() - f - 3);
    } else {
        tip.setRight(tip.left() + textWidth + 5);
    }
    m_tipRect = tip;
    update();
    // Both timers change m_opacity, so the fade out must stop before the fade in starts.
    m_fadeOut.stop();
    if (kadkit::CanPlaceTopLevelWindows()) {
        setGeometry(tip);
        show();
    }
    if (m_opacity < 255) {
        m_fadeIn.start();
    }
    ApplyOpacity();
    return 1;
}

void CTreeListTipCtrl::Hide()
{
    m_cell = QRect();
    if (!isVisible())
        return;
    m_fadeIn.stop();
    m_fadeOut.start();
}

void CTreeListTipCtrl::FadeTick(bool in)
{
    if (in) {
        m_opacity = std::min(255, m_opacity + kFadeStep);
        if (m_opacity >= 255)
            m_fadeIn.stop();
    } else {
        m_opacity -= kFadeStep;
        if (m_opacity <= 0) {
            m_opacity = 0;
            m_fadeOut.stop();
            hide();
        }
    }
    update();
    ApplyOpacity();
}

void CTreeListTipCtrl::ApplyOpacity()
{
    setWindowOpacity(m_opacity / 255.0);
}

void CTreeListTipCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xFF, 0xFF, 0xF0));
    painter.setPen(Qt::black);
    // The outline is drawn one pixel past the rectangle's right and bottom, so it is shrunk to
    // stay inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawText(rect().adjusted(2, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}
