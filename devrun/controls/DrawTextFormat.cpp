#include "devrun/controls/DrawTextFormat.h"

#include <QPainter>

int TextFlagsFromFormat(unsigned format)
{
    int flags = 0;
    switch (format & (DT_CENTER | DT_RIGHT)) {
    case DT_CENTER:
        flags |= Qt::AlignHCenter;
        break;
    case DT_RIGHT:
        flags |= Qt::AlignRight;
        break;
    default:
        flags |= Qt::AlignLeft;
        break;
    }
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
    }
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

void DrawTextInRect(QPainter& painter, const QRect& rect, const QString& text, unsigned format)
{
    painter.drawText(rect, TextFlagsFromFormat(format), text);
}

QColor ColorFromColorRef(uint32_t colorRef)
{
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}
