/*
 * Decodes a fixed-length UTF-16 record field into the text the cell shows.
 */
#include "vistel/grids/CellTextObj.h"

#include <algorithm>
#include <cstring>

void CCellTextObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid) {
        _ShowText(QStringLiteral("#"));
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // An odd last byte is dropped: 7 bytes give 3 characters. Null data gives an empty text.
    const uint32_t available = data ? std::min(size / 2, kMaxChars) : 0;
    QString text;
    for (uint32_t i = 0; i < available; ++i) {
        char16_t c = 0;
        // Copied bytewise because the field need not be aligned for 16-bit reads.
        std::memcpy(&c, bytes + 2 * i, 2);
        if (c == 0)
            break;
        text += QChar(c);
    }
    _ShowText(text);
}
