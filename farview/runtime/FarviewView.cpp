#include "farview/runtime/FarviewView.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

CFarviewView::CFarviewView(QWidget* parent, int templateId) : QAbstractScrollArea(parent), m_templateId(templateId)
{
}

CFarviewView::~CFarviewView() = default;

void CFarviewView::SetScrollSizes(const QSize& total)
{
    m_totalSize = total;
    m_mapModeSet = true;
    UpdateScrollRanges();
    RememberScrollPosition();
}

void CFarviewView::ScrollTo(const QPoint& position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
    RememberScrollPosition();
}

void CFarviewView::UpdateScrollRanges()
{
    // A total that fits the view without scroll bars gets none, even while
    // bars shown before still take part of the view: else a view of exactly
    // the total's size would keep them for ever.
    const QSize room = maximumViewportSize();
    const bool fits = m_totalSize.width() <= room.width() && m_totalSize.height() <= room.height();
    const QSize page = fits ? room : viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_totalSize.width() - page.width()));
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setRange(0, std::max(0, m_totalSize.height() - page.height()));
    verticalScrollBar()->setPageStep(page.height());
}

void CFarviewView::RememberScrollPosition()
{
    m_scrollPos = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CFarviewView::scrollContentsBy(int, int)
{
    RememberScrollPosition();
    OnScrolled();
    viewport()->update();
}

void CFarviewView::wheelEvent(QWheelEvent* event)
{
    QAbstractScrollArea::wheelEvent(event);
    RememberScrollPosition();
}

void CFarviewView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_mapModeSet) {
        UpdateScrollRanges();
        RememberScrollPosition();
    }
}
