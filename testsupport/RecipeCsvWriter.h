#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// A CSV recipe file: the "Date", "Title" and "Item count" head lines and one
// value per line. Unicode files are UTF-16LE with a byte-order mark, tabs and
// a final U+0000; ANSI files use commas, one byte per character and end in
// 0xFF. Set the fields to write odd or broken files.
struct RecipeCsv {
    QString date = QStringLiteral("01/02/2023 03/04/05 PM");
    QString title = QStringLiteral("Recipe");
    QString itemCount;           // the count of values when empty
    QStringList values;
    QString dateKey = QStringLiteral("Date");
    QString titleKey = QStringLiteral("Title");
    QString countKey = QStringLiteral("Item count");
    bool endMark = true;         // U+0000 (Unicode) or 0xFF (ANSI) at the end

    // The text from the head to the last value line, with sep between key and value.
    QString Text(QChar separator) const;
    QByteArray Unicode() const;
    QByteArray Ansi() const;
};

}  // namespace testsupport
