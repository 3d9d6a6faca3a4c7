#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The file explorer's favourites file: one block per favourite, each block
// the byte-order mark and three lines of UTF-16LE text ended by "\r\n": the
// favourite's index, its name and its folder path.
class CFavoritesFile {
public:
    struct Favorite {
        QString name;
        QString path;
    };
    // The longest name or path a favourite holds, in characters.
    static constexpr int kMaxChars = 259;

    static QByteArray FormatBlock(int index, const Favorite& favorite);
    static QByteArray Format(const std::vector<Favorite>& favorites);
    // The favourites of the file's bytes, at most maxCount of them, in file
    // order. The index lines are not trusted (they are renumbered on every
    // rewrite); a block cut short, a name or path that is empty or longer
    // than kMaxChars is left out.
    static std::vector<Favorite> Parse(const QByteArray& bytes, size_t maxCount);
};
