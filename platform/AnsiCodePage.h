#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>

namespace platform {

// The system's ANSI code page. Linux has no per-system byte code page, and the
// C library's locale must not decide how project bytes read, so the ANSI page
// here is fixed: ISO 8859-1, one byte per character, the same on every machine.
// Characters it cannot hold become '?', as the Windows conversion writes its
// default character.

// Every byte of the input becomes one character; zero bytes are kept.
inline QString AnsiToWide(const char* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return {};
    return QString::fromLatin1(bytes, static_cast<qsizetype>(length));
}

// One byte per UTF-16 code unit.
inline QByteArray WideToAnsi(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[i] = c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace platform
