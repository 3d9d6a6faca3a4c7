#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kadkit {

// Byte text of documents and profile files is in the ANSI code page of the
// system that wrote it: Windows-1252 for the Western systems the panel's
// tools run on. The conversion is a fixed table, never the C library's locale,
// so a file reads the same on every machine.
QString AnsiToWide(QByteArrayView bytes);

// Characters without a place in the code page become '?'; a surrogate pair
// counts as one character.
QByteArray WideToAnsi(const QString& text);

}  // namespace kadkit
