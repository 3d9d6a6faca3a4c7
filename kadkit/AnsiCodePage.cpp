/*
 * Converts between Windows-1252 bytes and UTF-16 by a fixed table for 0x80-0x9F, with the other
 * byte values equal to their Unicode numbers. Both directions share that table, so each byte
 * survives a trip to text and back.
 */
#include "kadkit/AnsiCodePage.h"

#include <array>

namespace kadkit {

namespace {
// 0x80-0x9F of Windows-1252; 0 marks the five unassigned bytes, which map
// to the C1 control of the same number as the system's converter does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t ByteToUnit(uint8_t b)
{
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
        return kHigh[b - 0x80];
    return b;
}

char UnitToByte(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    // A zero unit has already returned above, so the 0 entries cannot match here. The index gives
    // the byte: 0x20AC stands at 0 and becomes 0x80.
    for (size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == u)
            return static_cast<char>(0x80 + i);
    }
    if (u >= 0x80 && u <= 0x9F && kHigh[u - 0x80] == 0)
        return static_cast<char>(u);
    return '?';
}
}  // namespace

QString AnsiToWide(QByteArrayView bytes)
{
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(ByteToUnit(static_cast<uint8_t>(bytes[i])));
    return out;
}

QByteArray WideToAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The pair is consumed whole and yields one "?"; a lone surrogate goes through UnitToByte
        // and yields one too.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append('?');
            ++i;
            continue;
        }
        out.append(UnitToByte(c.unicode()));
    }
    return out;
}

}  // namespace kadkit
