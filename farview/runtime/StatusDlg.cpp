/*
 * Sizes and shows the status window and hands out its bar. The constructor computes a template in
 * dialog units from the screen and font; Create turns it into pixels, places and shows the window,
 * then adds a CStatusControl and keeps a reference to it. InitRange needs that control, so it has
 * an effect only after Create. Ranges and other holders share the control, which can therefore
 * outlast the dialog.
 */
#include "farview/runtime/StatusDlg.h"

#include "farview/runtime/StatusRange.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/ResManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kApplicationIcon = 128;

}  // namespace

CStatusDlg::CStatusDlg(int mode, uint32_t extraStyle) : m_nMode(mode)
{
    const QSize units = DialogBaseUnits();
    m_template = MakeTemplate(mode, extraStyle, ScreenSize(), units.width(), units.height());
}

CStatusDlg::~CStatusDlg()
{
    // The control may outlive the window: holders elsewhere keep it.
    if (CStatusControl* control = m_control.Get())
        control->DestroyWindow();
    // Comes after DestroyWindow, so the control is still held while it detaches; if this was the
    // last reference, it goes now.
    m_control.Release();
}

int CStatusDlg::DoModal() { return -1; }

int CStatusDlg::exec() { return DoModal(); }

QSize CStatusDlg::ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(800, 600);
}

QSize CStatusDlg::DialogBaseUnits()
{
    const QFontMetrics metrics(QApplication::font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters' width divided by 26 is twice the average, so adding 1 before halving rounds
    // it: a width of 390 gives 15, then 16 / 2 = 8.
    const int averageWidth = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    // At least 1, because the template calculations divide by both units.
    return {std::max(averageWidth, 1), std::max(metrics.height(), 1)};
}

QRect CStatusDlg::MapDialogRect(const QRect& units, int bx, int by)
{
    const int left = units.left() * bx / 4;
    const int top = units.top() * by / 8;
    // QRect's right() is the last column inside, so 1 is added to get the outer edge. Left 10 and
    // width 20 with bx 8 give edges 20 and 60, hence a width of 40 pixels.
    const int right = (units.right() + 1) * bx / 4;
    const int bottom = (units.bottom() + 1) * by / 8;
    return {left, top, right - left, bottom - top};
}

CStatusDlg::Template CStatusDlg::MakeTemplate(int mode, uint32_t extraStyle, QSize screen, int bx,
                                              int by)
{
    const int w = screen.width();
    const int h = screen.height();
    Template t;
    if (mode == kEmbedded) {
        t.style = extraStyle | kStyleChild;
        t.y = ((h / 2 - h / 20) - 4) * 17 / by;
        t.cx = int(((w - 2 * w / 20) + 8) * 4.4 / bx);
        t.cy = ((h / 10) * 4 + 32) / by;
    } else {
        // For an 800x600 screen with units 8 and 16, y is 133, cx 364 and cy 34. MapDialogRect
        // makes that 728x68 pixels: nine tenths of the width and a tenth of the height, each plus
        // 8.
        t.style = extraStyle | kStylePopupCaptionCentred;
        t.y = ((h / 2 - h / 20) * 8 - 32) / by;
        t.cx = ((w - 2 * w / 20) * 4 + 32) / bx;
        t.cy = ((h / 10) * 8 + 64) / by;
    }
    return t;
}

QRect CStatusDlg::ControlUnits(int mode, QSize screen, int bx, int by)
{
    const int w = screen.width();
    const int h = screen.height();
    if (mode == kEmbedded)
        return QRect(QPoint(1, 1),
                     QPoint(int((w - 2 * w / 20) * 4.4 / bx + 1) - 1, (h / 10) * 4 / by + 1 - 1));
    // The second point is inclusive, hence the -1. On the same 800x600 screen this gives (2, 2) to
    // (361, 31), or 720x60 pixels at (4, 4), leaving a 4-pixel margin in the window.
    return QRect(QPoint(16 / bx, 32 / by),
                 QPoint((w - 2 * w / 20) * 4 / bx + 16 / bx - 1, (h / 10) * 8 / by + 32 / by - 1));
}

bool CStatusDlg::Create(QWidget* parent, const QString& caption, uint32_t flags, int segments,
                        const QString& text)
{
    const QSize units = DialogBaseUnits();
    const int bx = units.width();
    const int by = units.height();
    const QRect window =
        MapDialogRect(QRect(m_template.x, m_template.y, m_template.cx, m_template.cy), bx, by);
    if (m_nMode == kEmbedded) {
        setParent(parent, Qt::Widget);
        setGeometry(window);
    } else {
        setParent(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        setFixedSize(window.size());
        // Centred on the screen's work area, whatever the template's place.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // Shows the window, so it follows setParent, which hides a widget.
    OnInitDialog();
    setWindowTitle(caption);
    auto* control = new CStatusControl;
    control->Create(this, MapDialogRect(ControlUnits(m_nMode, ScreenSize(), bx, by), bx, by));
    m_control = CStatusControlRef(control);
    control->SetFlags(flags);
    control->SetSegmentCount(segments);
    control->SetText(text);
    return true;
}

bool CStatusDlg::OnInitDialog()
{
    const CLanguageBundle* bundle = CResManager::Current();
    // Without a language bundle the application's own icon is used.
    setWindowIcon(bundle ? bundle->Icon(kApplicationIcon) : QApplication::windowIcon());
    show();
    return true;
}

void CStatusDlg::InitRange(int32_t steps, CStatusRange& range) const
{
    if (!m_control)
        return;
    range.m_dPos = 0;
    range.m_dBarPos = 0;
    range.m_dEnd = double(CStatusControl::kBarEnd);
    range.m_nSteps = steps;
    // Divided as double to keep the remainder: 4 steps give 536870911.75 each, which add up to
    // kBarEnd exactly.
    range.m_dStep = double(CStatusControl::kBarEnd) / steps;
    range.m_control = m_control;
}
