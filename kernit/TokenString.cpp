/*
 * Splits a text into tokens at any of the delimiter characters, with optional quotes, backslash
 * escapes, trimming and empty tokens. One pass of the outer loop reads one token, quoted or plain,
 * and appends it to the caller's list. The list is not cleared first, so entries already in it
 * count towards maxTokens and the result.
 */
#include "kernit/TokenString.h"

namespace kernit {

int XTokenString(const QString& text, const QString& delimiters, QStringList& tokens, int maxTokens, int trim,
                 int escape, int quotes, int keepEmpty)
{
    if (text.isEmpty() || delimiters.isEmpty())
        return 0;
    const qsizetype n = text.size();
    auto isDelimiter = [&](QChar c) { return delimiters.contains(c); };

    qsizetype i = 0;
    // A leading byte order mark is not part of the first token.
    if (text.at(0).unicode() == 0xFEFF)
        ++i;
    if (!keepEmpty) {
        while (i < n && isDelimiter(text.at(i)))
            ++i;
    }

    bool lastEndedAtDelimiter = false;
    while (i < n) {
        QString token;
        // Blanks are taken first so that a quote behind them is still recognised; they stay in the
        // token unless trim is set.
        while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
            token += text.at(i++);

        bool endedAtDelimiter = false;
        if (quotes && i < n && text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                const QChar c = text.at(i);
                if (escape && c == QLatin1Char('\\')) {
                    // A backslash at the very end of the text has nothing to escape and is
                    // dropped.
                    if (++i >= n)
                        break;
                    token += text.at(i++);
                    continue;
                }
                ++i;
                if (c == QLatin1Char('"'))
                    break;
                token += c;
            }
            // With a comma as delimiter, "a,b",c gives a,b and c. Without a delimiter right after
            // the closing quote, what follows becomes the next token.
            if (i < n && isDelimiter(text.at(i))) {
                ++i;
                endedAtDelimiter = true;
            }
        } else {
            while (i < n) {
                const QChar c = text.at(i);
                if (escape && c == QLatin1Char('\\')) {
                    if (++i >= n)
                        break;
                    token += text.at(i++);
                    continue;
                }
                if (isDelimiter(c)) {
                    ++i;
                    endedAtDelimiter = true;
                    break;
                }
                // CR LF ends the token like a delimiter, while a lone CR is dropped and the token
                // goes on.
                if (c == QLatin1Char('\r')) {
                    ++i;
                    if (i < n && text.at(i) == QLatin1Char('\n')) {
                        ++i;
                        break;
                    }
                    continue;
                }
                token += c;
                ++i;
            }
        }
        lastEndedAtDelimiter = endedAtDelimiter;

        if (trim)
            token = token.trimmed();
        if (!token.isEmpty() || keepEmpty) {
            if (maxTokens > 0 && tokens.size() >= maxTokens)
                return int(tokens.size());
            tokens.append(token);
        }
    }
    // The text "a," has an empty token after its comma that the loop never reaches. A text ending
    // in CR LF gets none.
    if (keepEmpty && lastEndedAtDelimiter)
        tokens.append(QString());
    return int(tokens.size());
}

}  // namespace kernit
