#include "kadkit/ui/TLHDragWnd.h"

#include "kadkit/ui/TreeListCtrl.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleOptionHeader>

namespace kadkit {
bool CanPlaceTopLevelWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
}  // namespace kadkit

namespace {
constexpr Qt::WindowFlags kFeedbackFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput;
constexpr double kOpacity = 160.0 / 255.0;

void MakeFeedback(QWidget* window)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setWindowOpacity(kOpacity);
    window->setEnabled(false);
}

QPolygon Arrow(std::initializer_list<QPoint> points, int dy)
{
    QPolygon polygon(points);
    polygon.translate(0, dy);
    return polygon;
}
}  // namespace

CTLHDragWnd::CTLHDragWnd(CTreeListCtrl* list, int column)
    : QWidget(nullptr, kFeedbackFlags), m_list(list), m_column(column)
{
    MakeFeedback(this);
    setFont(list->font());
}

void CTLHDragWnd::Place(const QRect& screenRect)
{
    if (!kadkit::CanPlaceTopLevelWindows())
        return;
    setGeometry(screenRect);
    show();
}

void CTLHDragWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = rect();
    if (m_list->GetColumnFormat(m_column, TLCOL_SHOW_CAPTION))
        option.text = m_list->GetColumnText(m_column);
    option.textAlignment = Qt::AlignCenter;
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}

CTLHDropWnd::CTLHDropWnd(int headerHeight) : QWidget(nullptr, kFeedbackFlags)
{
    MakeFeedback(this);
    resize(80, 80);
    const QPolygon down = Arrow({{8, 0}, {8, 4}, {11, 4}, {6, 9}, {1, 4}, {4, 4}, {4, 0}}, 0);
    const QPolygon up = Arrow({{8, 0}, {8, -4}, {12, -4}, {6, -10}, {0, -4}, {4, -4}, {4, 0}}, 21 + headerHeight);
    setMask(QRegion(down, Qt::OddEvenFill) + QRegion(up, Qt::OddEvenFill));
}

void CTLHDropWnd::Place(QPoint screenTopLeft)
{
    if (!kadkit::CanPlaceTopLevelWindows())
        return;
    move(screenTopLeft);
    show();
}

void CTLHDropWnd::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::red);
}
