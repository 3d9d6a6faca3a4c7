/*
 * Builds the recipe text once and encodes it in two forms, each passing its own separator to the
 * shared builder.
 */
#include "testsupport/RecipeCsvWriter.h"

#include "platform/AnsiCodePage.h"
#include "platform/ByteWriter.h"

namespace testsupport {

QString RecipeCsv::Text(QChar separator) const
{
    const QString crlf = QStringLiteral("\r\n");
    // A given item count is written as it stands, so it can differ from the number of values.
    QString text = dateKey + separator + date + crlf + titleKey + separator + title + crlf + countKey + separator +
                   (itemCount.isEmpty() ? QString::number(values.size()) : itemCount) + crlf;
    for (const QString& value : values)
        text += value + crlf;
    return text;
}

QByteArray RecipeCsv::Unicode() const
{
    platform::ByteWriter out;
    out.WriteU16(0xFEFF);
    out.WriteUtf16(Text(QLatin1Char('\t')));
    if (endMark)
        out.WriteU16(0);
    return out.Data();
}

QByteArray RecipeCsv::Ansi() const
{
    QByteArray bytes = platform::WideToAnsi(Text(QLatin1Char(',')));
    // 0xFF is appended after the conversion because it is a raw byte, not a character.
    if (endMark)
        bytes.append(char(0xFF));
    return bytes;
}

}  // namespace testsupport
