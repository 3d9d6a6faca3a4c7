#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <cstdint>

class QPainter;

// DrawText format bits, as the controls' callers give them.
enum : unsigned {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOPREFIX = 0x800,
};

// The Qt text flags of a DrawText format: vertical placement counts on a
// single line only, as DrawText places text; without DT_NOPREFIX an "&"
// marks the next character.
int TextFlagsFromFormat(unsigned format);
// Draws text into rect with the painter's font and pen.
void DrawTextInRect(QPainter& painter, const QRect& rect, const QString& text, unsigned format);

// A COLORREF (0x00BBGGRR) as a colour.
QColor ColorFromColorRef(uint32_t colorRef);
