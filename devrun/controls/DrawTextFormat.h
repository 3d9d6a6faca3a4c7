#pragma once

#include "platform/GdiTypes.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <cstdint>

class QPainter;

// The Qt text flags of a DrawText format: vertical placement counts on a
// single line only, as DrawText places text; without DT_NOPREFIX an "&"
// marks the next character.
int TextFlagsFromFormat(unsigned format);
// Draws text into rect with the painter's font and pen.
void DrawTextInRect(QPainter& painter, const QRect& rect, const QString& text, unsigned format);

// A COLORREF (0x00BBGGRR) as a colour.
QColor ColorFromColorRef(uint32_t colorRef);
