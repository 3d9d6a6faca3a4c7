/*
 * Cuts text into tokens with one index that only moves forward, and separately reads a leading
 * number. Each outer turn of the tokenizer builds one token; the inner loop finds its end at a
 * delimiter, a closing quote, a CR LF pair or the end of the text. Tokens already in the caller's
 * list count towards the cap.
 */
#include "kernit/files/TokenString.h"

namespace kernit {

int XTokenString(const QString& text, const QString& delimiters, QStringList& tokens, int maxTokens, int trim,
                 int escape, int quotes, int keepEmpty)
{
    if (text.isEmpty() || delimiters.isEmpty())
        return 0;
    const qsizetype n = text.size();
    auto isDelimiter = [&](QChar c) { return delimiters.contains(c); };

    qsizetype i = 0;
    if (text.at(0).unicode() == 0xFEFF)
        ++i;
    if (!keepEmpty) {
        while (i < n && isDelimiter(text.at(i)))
            ++i;
    }

    bool lastEndedAtDelimiter = false;
    while (i < n) {
        QString token;
        // Blanks before a token are gathered ahead of the quote test, so a quote after them still
        // opens a quoted token. They stay in the token unless trim is set.
        while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
            token += text.at(i++);

        bool endedAtDelimiter = false;
        // A quoted token ends only at its closing quote.
        const bool quoted = quotes && i < n && text.at(i) == QLatin1Char('"');
        if (quoted)
            ++i;
        while (i < n) {
            const QChar c = text.at(i);
            if (escape && c == QLatin1Char('\\')) {
                if (++i >= n)
                    break;
                token += text.at(i++);
                continue;
            }
            ++i;
            if (quoted) {
                if (c == QLatin1Char('"'))
                    break;
            } else if (isDelimiter(c)) {
                endedAtDelimiter = true;
                break;
            } else if (c == QLatin1Char('\r')) {
                // CR LF ends the token without counting as a delimiter; a lone CR is dropped and
                // the token goes on.
                if (i < n && text.at(i) == QLatin1Char('\n')) {
                    ++i;
                    break;
                }
                continue;
            }
            token += c;
        }
        // Takes the delimiter right after a closing quote as part of this token's end. Left in
        // place, it would produce an extra empty token under keepEmpty.
        if (quoted && i < n && isDelimiter(text.at(i))) {
            ++i;
            endedAtDelimiter = true;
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
    if (keepEmpty && lastEndedAtDelimiter)
        tokens.append(QString());
    return int(tokens.size());
}

}  // namespace kernit

bool kernit::LeadingInteger(const QString& text, long long* value)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        any = true;
        // Stops growing once ten significant digits are in, so v cannot overflow: 12345678901
        // gives 1234567890. Later digits are still passed over.
        if (v < 1000000000)
            v = v * 10 + (text.at(i).unicode() - '0');
    }
    *value = negative ? -v : v;
    return any;
}
