#pragma once

#include <QString>
#include <QStringList>

// Cuts text at every one of the delimiter characters; empty pieces are
// dropped, so successive delimiters count as one.
QStringList SplitText(const QString& text, const QString& delimiters);
// The piece at index, or an empty text when the index is not below the count.
QString PieceOf(const QStringList& pieces, qsizetype index);
