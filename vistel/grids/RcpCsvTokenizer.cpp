/*
 * Cuts recipe text into tokens and recognises a header among the first of them. The constructor
 * fixes the end of the text once; each Next then resumes at m_at. MatchHeader keeps no state and
 * works on tokens the caller has collected.
 */
#include "vistel/grids/RcpCsvTokenizer.h"

namespace {

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool IsBlank(QChar c) { return c == QLatin1Char(' '); }

bool SameKey(const QString& token, QLatin1StringView key) { return token.compare(key, Qt::CaseInsensitive) == 0; }

}  // namespace

CRcpCsvTokenizer::CRcpCsvTokenizer(QStringView text) : m_text(text)
{
    const qsizetype end = m_text.indexOf(QChar(0));
    if (end >= 0)
        m_text.truncate(end);
    if (!m_text.isEmpty() && m_text.front() == QChar(0xFEFF))
        m_at = 1;
}

bool CRcpCsvTokenizer::Next(QString& token)
{
    const qsizetype size = m_text.size();
    while (m_at < size) {
        while (m_at < size && IsSeparator(m_text[m_at]))
            ++m_at;
        const qsizetype start = m_at;
        while (m_at < size && !IsSeparator(m_text[m_at]))
            ++m_at;
        // Quotes have no special meaning, so a comma between quotes still splits the text.
        QStringView piece = m_text.mid(start, m_at - start);
        while (!piece.isEmpty() && IsBlank(piece.front()))
            piece = piece.mid(1);
        while (!piece.isEmpty() && IsBlank(piece.back()))
            piece.chop(1);
        // A title of one blank is dropped here, which leaves a header of five tokens.
        if (piece.isEmpty())
            continue;
        token = piece.left(kMaxTokenChars).toString();
        return true;
    }
    return false;
}

bool CRcpCsvTokenizer::MatchHeader(const std::vector<QString>& tokens, uint32_t* count)
{
    const size_t n = tokens.size();
    if (n != 5 && n != 6)
        return false;
    // The count key stands second from the end: index 4 with a title, index 3 without one.
    const size_t countKey = n - 2;
    if (!SameKey(tokens[0], QLatin1StringView("DATE")) || !SameKey(tokens[2], QLatin1StringView("TITLE")) ||
        !SameKey(tokens[countKey], QLatin1StringView("ITEM COUNT")))
        return false;
    if (count) {
        bool ok = false;
        const uint32_t value = tokens[n - 1].toUInt(&ok);
        *count = ok ? value : 0;
    }
    return true;
}
