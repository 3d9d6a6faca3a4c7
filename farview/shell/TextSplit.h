#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Cuts text at every one of the delimiter characters; empty pieces are
// dropped, so successive delimiters count as one.
QStringList SplitText(const QString& text, const QString& delimiters);
// The piece at index, or an empty text when the index is not below the count.
QString PieceOf(const QStringList& pieces, qsizetype index);
// Loads string id from the language texts and splits it.
QStringList SplitStringText(uint32_t id, const QString& delimiters);
