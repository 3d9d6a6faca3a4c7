/*
 * Splits text in one pass, collecting characters until a delimiter closes the piece: "a,,b;" cut
 * at ",;" gives "a" and "b".
 */
#include "farview/shell/TextSplit.h"

#include "farview/shell/ResManager.h"

QStringList SplitText(const QString& text, const QString& delimiters)
{
    QStringList pieces;
    QString piece;
    for (QChar c : text) {
        if (delimiters.contains(c)) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

QString PieceOf(const QStringList& pieces, qsizetype index)
{
    return index >= 0 && index < pieces.size() ? pieces[index] : QString();
}

QStringList SplitStringText(uint32_t id, const QString& delimiters)
{
    // LoadString is static and reads whatever bundle is current, so this scope must be open around
    // it.
    CResManager res;
    return SplitText(CResManager::LoadString(id), delimiters);
}
