/*
 * Shows one message of a growing list on a bar a twentieth of the display high, with arrows to
 * step through the list and a button to close. The list, the shown index and the shown text change
 * together under one lock. Adding, clearing and stepping change only these; UpdateControls then
 * copies the text to the label, so AddMessage and ClearMessages need that call before the bar
 * looks different. It touches a widget and so belongs on the GUI thread.
 */
#include "farview/runtime/CommStatusDlg.h"

#include "farview/runtime/ScreenManager.h"
#include "include/UserMessages.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Poster.h"

#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace {

// The bar is a twentieth of the display's height.
constexpr uint32_t kHeightDivisor = 20;
// The text's font is this much lower than the bar.
constexpr int kFontMargin = 4;

}  // namespace

CCommStatusDlg::CCommStatusDlg(CScreenManager* screen)
    : QWidget(screen ? screen->viewport() : nullptr), m_screen(screen)
{
    setObjectName(QStringLiteral("CCommStatusDlg"));
    setWindowTitle(QStringLiteral("PopupTimeout"));
    setAutoFillBackground(true);
    // The label comes before the buttons because later siblings lie on top, and Layout lets the
    // arrows overlap the label's right end.
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("text"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAutoFillBackground(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("next"));
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("previous"));
    m_down->setArrowType(Qt::DownArrow);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setText(QStringLiteral("X"));
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(m_close, &QToolButton::clicked, this, [this] { OnClose(); });

    // The display size has to be known before Relayout below works out the bar from it.
    if (CScreenList* list = CScreenList::GetInstance()) {
        if (const _tagDispDevInfo* display = list->GetDisplayByID(0)) {
            m_displayWidth = display->width;
            m_displayHeight = display->height;
        }
    }
    Relayout();
}

CCommStatusDlg::~CCommStatusDlg() = default;

void CCommStatusDlg::ClearMessages()
{
    std::lock_guard lock(m_lock);
    m_shown = -1;
    m_text.clear();
    m_messages.clear();
}

void CCommStatusDlg::AddMessage(const QString& text)
{
    std::lock_guard lock(m_lock);
    m_messages.push_back(text);
    // Only the first message becomes the shown one; later ones wait in the list, so the operator's
    // place is not lost.
    if (m_shown < 0) {
        m_shown = 0;
        m_text = m_messages.front();
    }
}

std::vector<QString> CCommStatusDlg::Messages()
{
    std::lock_guard lock(m_lock);
    return m_messages;
}

void CCommStatusDlg::UpdateControls()
{
    std::lock_guard lock(m_lock);
    m_label->setText(m_text);
}

void CCommStatusDlg::SetBuzzerState(int state)
{
    m_buzzerState = state;
    UpdateControls();
}

void CCommStatusDlg::Relayout()
{
    const CMemoryDC* buffer = m_screen ? m_screen->GetMemoryDC() : nullptr;
    const double zoom = buffer ? buffer->GetZoomFactor() : 1.0;
    // Truncated toward zero and cut to 16 bits, as the window's size fields hold them.
    const auto width = int16_t(int(m_displayWidth * zoom));
    // The division comes before the zoom: a height of 480 gives 24, and a zoom of 1.5 makes that
    // 36.
    const auto height = int16_t(int((m_displayHeight / kHeightDivisor) * zoom));
    Layout(width, height);
}

void CCommStatusDlg::Layout(int c, int d)
{
    // QRect counts its bottom-right point as inside, hence the step back by (1, 1). With c = 800
    // and d = 24 the label covers x 1 to 717, the arrows 679 to 758 and the close button 759 to
    // 798.
    m_label->setGeometry(QRect(QPoint(1, 1), QPoint(c - c / 10 - 2, d - 1) - QPoint(1, 1)));
    m_font = QFont(QStringLiteral("Tahoma"));
    // Qt needs a pixel size above 0, so a very low bar still gets 1.
    m_font.setPixelSize(std::max(d - kFontMargin, 1));
    m_label->setFont(m_font);
    // The spin's two arrows share its rectangle, the next one on top.
    const QRect spin(QPoint(c - c / 10 - c / 20 - 1, 1), QPoint(c - c / 20 - 1, d - 1) - QPoint(1, 1));
    const int half = spin.height() / 2;
    m_up->setGeometry(spin.x(), spin.y(), spin.width(), half);
    // The lower arrow takes the odd pixel: a height of 23 splits into 11 and 12.
    m_down->setGeometry(spin.x(), spin.y() + half, spin.width(), spin.height() - half);
    m_up->setEnabled(true);
    m_down->setEnabled(true);
    m_close->setGeometry(QRect(QPoint(c - c / 20 - 1, 1), QPoint(c - 1, d - 1) - QPoint(1, 1)));
    m_close->setEnabled(true);
    setGeometry(x(), y(), std::max(c, 0), std::max(d, 0));
    update();
}

void CCommStatusDlg::Step(int delta)
{
    if (!CScreenManager::HoldsControlAuthority())
        return;
    {
        std::lock_guard lock(m_lock);
        const int count = int(m_messages.size());
        // The index stops at both ends without wrapping. With an empty list it stays -1 and the
        // text is left alone.
        if (delta > 0 && m_shown + 1 < count)
            ++m_shown;
        else if (delta < 0 && m_shown > 0)
            --m_shown;
        if (m_shown >= 0 && m_shown < count)
            m_text = m_messages[size_t(m_shown)];
    }
    // The lock is released by the inner block first, because UpdateControls takes it again itself.
    UpdateControls();
}

void CCommStatusDlg::OnClose()
{
    // The bar does not hide itself here; it only posts the request to the main window.
    if (CScreenManager::HoldsControlAuthority())
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_CLOSE_COMM_STATUS, 0, 0);
}
