/*
 * Paints a progress bar with centred text and turns changes in the model into redraws. Position
 * changes go through SetPos, which repaints at once if the model reports a different bar width in
 * pixels; text changes schedule an update. While the range is empty or reversed, the style's own
 * bar is drawn at zero instead.
 */
#include "kadkit/ui/TextProgressCtrl.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent)
    : QWidget(parent),
      m_bar(palette().color(QPalette::Highlight)),
      m_background(palette().color(QPalette::Base)),
      m_textOverBackground(palette().color(QPalette::Highlight)),
      m_textOverBar(palette().color(QPalette::Base))
{
    // Tells Qt that paintEvent covers the widget, so the background isn't erased first; the bar
    // and the rest have to fill it between them.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::GetRange(int& lower, int& upper) const
{
    lower = m_model.Lower();
    upper = m_model.Upper();
}

int CTextProgressCtrl::SetPos(int pos)
{
    bool redraw = false;
    const int previous = m_model.SetPos(pos, width(), redraw);
    if (redraw)
        repaint();
    return previous;
}

void CTextProgressCtrl::SetShowText(int show)
{
    if (m_showText == (show != 0))
        return;
    m_showText = show != 0;
    update();
}

int CTextProgressCtrl::SetPosText(int pos, const QString* prefix)
{
    int resolved = pos;
    if (!m_model.SetPosText(pos, prefix, resolved))
        return -1;
    // Needed besides SetPos, which doesn't repaint when the new text comes with an unchanged bar
    // width.
    update();
    return SetPos(resolved);
}

void CTextProgressCtrl::SetWindowText(const QString& text)
{
    if (text == m_model.WindowText())
        return;
    m_model.SetWindowText(text);
    update();
}

QSize CTextProgressCtrl::sizeHint() const
{
    return {200, fontMetrics().height() + 8};
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model.ForgetBarWidth();
}

void CTextProgressCtrl::PaintDefault()
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

void CTextProgressCtrl::paintEvent(QPaintEvent*)
{
    if (!m_model.HasRange()) {
        PaintDefault();
        return;
    }
    QPainter painter(this);
    const QRect client = rect();
    QRect bar = client;
    bar.setWidth(m_model.BarWidth(client.width()));
    // QRect::right() is the last column inside, hence the + 1: in 200 pixels a bar of 50 covers 0
    // to 49 and the rest starts at 50.
    const QRect rest(bar.right() + 1, client.top(), client.width() - bar.width(), client.height());
    painter.fillRect(bar, m_bar);
    painter.fillRect(rest, m_background);
    if (!m_showText)
        return;
    const QString text = m_model.Text();
    painter.setFont(font());
    painter.setClipRect(bar);
    painter.setPen(m_textOverBar);
    // The text is laid out twice in the same rectangle, clipped to either side, so a letter
    // crossing the bar's edge changes colour there.
    painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.setClipRect(rest);
    painter.setPen(m_textOverBackground);
    painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
}
