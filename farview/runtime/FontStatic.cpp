/*
 * Paints a label itself: the back colour first, then either the project image, cut to the label
 * and placed by the static style, or the text when no image loads.
 */
#include "farview/runtime/FontStatic.h"

#include "devrun/controls/DrawTextFormat.h"
#include "farview/runtime/ImageButton.h"

#include <QPainter>

#include <algorithm>

namespace farview {

namespace {

constexpr uint32_t kPureGreen = 0x00FF00;

}  // namespace

CFontStatic::CFontStatic(QWidget* parent) : QLabel(parent) {}

CFontStatic::~CFontStatic() = default;

void CFontStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, ColorFromColorRef(m_backColor));
    // The initial number 0xFFFFFFFF is looked up too; a failed load gives a null image, and the
    // text is drawn.
    const QImage image = m_imageNumber != 0 ? CImageCache::Load(m_imageNumber) : QImage();
    if (!image.isNull()) {
        QRect r = client;
        if (image.height() < r.height())
            r.setTop((r.height() - image.height()) / 2);
        r.setHeight(std::min(image.height(), client.height()));
        const int width = std::min(image.width(), client.width());
        // Both bits set fall to the default, left. In a client 100 wide, an image 30 wide starts
        // at 35 when centred and at 70 when right-aligned.
        switch (m_staticStyle & 3) {
        case kCenter:
            r.moveLeft((client.right() + 1 - image.width()) / 2);
            break;
        case kRight:
            r.moveLeft(client.right() + 1 - width);
            break;
        default:
            break;
        }
        r.setWidth(width);
        CImageCache::Draw(painter, image, r.topLeft(), r.size(), (m_flags & kGreenIsClear) != 0, kPureGreen);
        return;
    }
    painter.setPen(ColorFromColorRef(m_textColor));
    painter.setBackgroundMode(Qt::TransparentMode);
    DrawTextInRect(painter, client, text(), m_drawTextFlags | DT_NOPREFIX | DT_WORDBREAK);
}

}  // namespace farview
