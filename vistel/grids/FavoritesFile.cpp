/*
 * Converts the favourites list to and from the bytes of its file. Format joins the blocks
 * FormatBlock makes, and Parse reads the bytes back, skipping what is not a usable favourite.
 */
#include "vistel/grids/FavoritesFile.h"

#include "platform/DebugLog.h"

#include <QStringList>

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

void AppendLine(QByteArray& out, const QString& line)
{
    const QString text = line + QStringLiteral("\r\n");
    // Low byte first, whatever the machine's own order: "A" becomes 41 00.
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
}

}  // namespace

QByteArray CFavoritesFile::FormatBlock(int index, const Favorite& favorite)
{
    QByteArray block;
    // With a mark of its own, a block can be appended to an existing file as it is.
    block.append(char(kByteOrderMark & 0xFF));
    block.append(char(kByteOrderMark >> 8));
    AppendLine(block, QString::number(index));
    AppendLine(block, favorite.name);
    AppendLine(block, favorite.path);
    return block;
}

QByteArray CFavoritesFile::Format(const std::vector<Favorite>& favorites)
{
    QByteArray bytes;
    for (size_t i = 0; i < favorites.size(); ++i)
        bytes += FormatBlock(int(i), favorites[i]);
    return bytes;
}

std::vector<CFavoritesFile::Favorite> CFavoritesFile::Parse(const QByteArray& bytes, size_t maxCount)
{
    std::vector<Favorite> favorites;
    QString text;
    text.reserve(bytes.size() / 2);
    // An odd last byte is dropped. The casts to uint8_t keep a byte such as 0xFF from being
    // sign-extended over the high half.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8))));

    // The final line end leaves one empty line: two blocks give seven lines, and the loop below
    // stops before the seventh.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Every block begins with its own mark.
        while (line.startsWith(QChar(kByteOrderMark)))
            line.remove(0, 1);
    }
    // Lines in threes: index, name, path.
    for (qsizetype i = 0; i + 2 < lines.size() && favorites.size() < maxCount; i += 3) {
        Favorite favorite{lines[i + 1], lines[i + 2]};
        if (favorite.name.isEmpty() || favorite.path.isEmpty() || favorite.name.size() > kMaxChars ||
            favorite.path.size() > kMaxChars || favorite.path.contains(QChar(0))) {
            platform::DebugLog(QStringLiteral("favourite left out: block %1 is not a name and a path").arg(i / 3));
            // The step of three still applies, so the blocks after a skipped one stay aligned.
            continue;
        }
        favorites.push_back(std::move(favorite));
    }
    return favorites;
}
