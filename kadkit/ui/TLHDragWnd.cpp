/*
 * Answers what the platform allows for top-level windows and, by those answers, shows the feedback
 * for dragging a header column: the column's caption and a pair of arrows. MakeFeedback gives both
 * windows the same passive, possibly translucent setup, and their Place methods do nothing where
 * windows can't be positioned. The compositor test calls X client functions found at run time, on
 * the connection Qt already holds.
 */
#include "kadkit/ui/TLHDragWnd.h"

#include "kadkit/ui/TreeListCtrl.h"
#include "kadkit/ui/TreeListHeaderCtrl.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPainter>
#include <QStyleOptionHeader>

#include <cstdlib>
#include <dlfcn.h>

namespace {
// The few X protocol records asked for; the functions come from the X
// client library the platform plugin has already loaded, looked up by name,
// so nothing here links it.
struct XcbCookie {
    unsigned int sequence;
};
struct XcbAtomReply {
    uint8_t responseType;
    uint8_t pad;
    uint16_t sequence;
    uint32_t length;
    uint32_t atom;
};
struct XcbOwnerReply {
    uint8_t responseType;
    uint8_t pad;
    uint16_t sequence;
    uint32_t length;
    uint32_t owner;
};

// Tests whether the compositor selection of screen 0 has an owner; by X convention a running
// compositor holds it. A missing connection, function or reply counts as no compositor.
bool X11CompositorRuns()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    using InternAtom = XcbCookie (*)(void*, uint8_t, uint16_t, const char*);
    using AtomReply = XcbAtomReply* (*)(void*, XcbCookie, void**);
    using GetOwner = XcbCookie (*)(void*, uint32_t);
    using OwnerReply = XcbOwnerReply* (*)(void*, XcbCookie, void**);
    auto intern = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "xcb_intern_atom"));
    auto atomReply = reinterpret_cast<AtomReply>(dlsym(RTLD_DEFAULT, "xcb_intern_atom_reply"));
    auto getOwner = reinterpret_cast<GetOwner>(dlsym(RTLD_DEFAULT, "xcb_get_selection_owner"));
    auto ownerReply = reinterpret_cast<OwnerReply>(dlsym(RTLD_DEFAULT, "xcb_get_selection_owner_reply"));
    if (!intern || !atomReply || !getOwner || !ownerReply)
        return false;
    const char name[] = "_NET_WM_CM_S0";
    // The length leaves out the terminating zero, so it is 13. The 0 before it lets the server
    // create the atom if it doesn't exist yet, and each reply call waits for its answer.
    XcbAtomReply* atom = atomReply(x11->connection(), intern(x11->connection(), 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    XcbOwnerReply* owner = ownerReply(x11->connection(), getOwner(x11->connection(), atom->atom), nullptr);
    const bool runs = owner && owner->owner != 0;
    // The replies are allocated by the X library and belong to the caller; free accepts the null
    // owner of a failed request.
    std::free(atom);
    std::free(owner);
    return runs;
}
}  // namespace

namespace kadkit {
bool CanPlaceTopLevelWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool CanUseTranslucentWindows()
{
    // Worked out once, on the first call, so a compositor started or stopped later makes no
    // difference and the server isn't asked again for each window.
    static const bool translucent = QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
                                    (QGuiApplication::platformName() == QLatin1String("xcb") && X11CompositorRuns());
    return translucent;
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
    if (kadkit::CanUseTranslucentWindows())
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
    style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
    // The list isn't owned here and must outlive this window, since each paint goes through its
    // header control.
    m_list->GetHeaderCtrl()->DrawCaptionContent(painter, m_column, rect(), false);
}

CTLHDropWnd::CTLHDropWnd(int headerHeight) : QWidget(nullptr, kFeedbackFlags)
{
    MakeFeedback(this);
    resize(80, 80);
    const QPolygon down = Arrow({{8, 0}, {8, 4}, {11, 4}, {6, 9}, {1, 4}, {4, 4}, {4, 0}}, 0);
    // With a header height of 20 this arrow is moved down by 41, which puts its tip at y = 31
    // while the other's is at y = 9. The gap between the tips is the header height plus 2.
    const QPolygon up = Arrow({{8, 0}, {8, -4}, {12, -4}, {6, -10}, {0, -4}, {4, -4}, {4, 0}}, 21 + headerHeight);
    // The mask cuts the window down to the two arrows, so paintEvent can simply fill the whole
    // rectangle.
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
