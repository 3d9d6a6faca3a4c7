/*
 * Searches and replaces text, converts between byte and wide text, and decodes packed decimals.
 * Find and replace share one scanner and, when case is ignored, run it over upper-cased copies
 * whose positions match the original. The functions keep no state between calls.
 */
#include "kadkit/TextHelpers.h"

#include "platform/AnsiCodePage.h"

#include <cstring>

namespace {

bool IsDelimiter(QChar c)
{
    static const QString kDelimiters = QStringLiteral(" \t\n,/?;:{}[]~`^*()-+=!$<>.@#%&|'\"");
    return kDelimiters.contains(c);
}

// Upper case one code unit at a time, so positions in the copy are positions
// in the original (a full case mapping may change the length).
QString UpperSameLength(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char32_t up = QChar::toUpper(static_cast<char32_t>(c.unicode()));
        if (up <= 0xFFFF)
            c = QChar(static_cast<char16_t>(up));
    }
    return out;
}

// The next counted occurrence of word in text at or after from, or -1.
qsizetype NextOccurrence(const QString& text, const QString& word, qsizetype from, bool wholeWord)
{
    for (;;) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0 || !wholeWord)
            return at;
        const qsizetype end = at + word.size();
        const bool startOk = at == 0 || IsDelimiter(text[at - 1]);
        const bool endOk = end == text.size() || IsDelimiter(text[end]);
        if (startOk && endOk)
            return at;
        // Resumes one unit on, not past the word, since a rejected match may overlap a good one:
        // "a-a" in "xa-a-a" fails at 1 but counts at 3.
        from = at + 1;
    }
}

}  // namespace

int _FindText(const QString& text, const QString& word, int matchCase, int wholeWord)
{
    if (word.isEmpty())
        return 0;
    const QString hay = matchCase ? text : UpperSameLength(text);
    const QString needle = matchCase ? word : UpperSameLength(word);
    return NextOccurrence(hay, needle, 0, wholeWord != 0) >= 0 ? 1 : 0;
}

int _ReplaceText(QString& text, const QString& word, const QString& replacement, int matchCase, int wholeWord)
{
    if (word.isEmpty())
        return 0;
    const QString hay = matchCase ? text : UpperSameLength(text);
    const QString needle = matchCase ? word : UpperSameLength(word);
    // The search runs over the unmodified copy, and shift maps its positions into the changing
    // text. Replacing "a" by "xyz" in "a b a" matches at 0 and 4; shift is 2 after the first, so
    // the second lands at 6.
    qsizetype shift = 0;
    int replaced = 0;
    for (qsizetype at = NextOccurrence(hay, needle, 0, wholeWord != 0); at >= 0;
         at = NextOccurrence(hay, needle, at + needle.size(), wholeWord != 0)) {
        text.replace(at + shift, needle.size(), replacement);
        shift += replacement.size() - needle.size();
        ++replaced;
    }
    return replaced > 0 ? 1 : 0;
}

QString _2WideCharString(const char* bytes)
{
    if (!bytes)
        return {};
    return platform::AnsiToWide(bytes, std::strlen(bytes));
}

QString _2WideCharString(const QByteArray& bytes)
{
    return platform::AnsiToWide(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int _2MultiByteString(const QString& text, char* buffer, int size)
{
    // Equality is refused too, as the terminating zero needs a byte.
    if (!buffer || text.size() >= size)
        return 0;
    const QByteArray bytes = platform::WideToAnsi(text);  // one byte per character
    std::memset(buffer, 0, static_cast<size_t>(text.size()) + 1);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    return 1;
}

int _GetBCDValue(uint32_t value, uint32_t& result, int count)
{
    result = 0;
    if (count <= 0)
        return 0;
    // Four bytes fill the 32-bit value, and their eight digits, at most 99999999, fit the result.
    if (count > 4)
        count = 4;
    // Each nibble is worth ten times the one before: 0x1234 with count 2 adds 4, 30, 200 and 1000,
    // giving 1234.
    uint32_t scale = 1;
    for (int i = 0; i < count; ++i) {
        const uint32_t byte = (value >> (8 * i)) & 0xFF;
        const uint32_t low = byte & 0x0F;
        const uint32_t high = byte >> 4;
        if (low > 9)
            return 0;
        result += low * scale;
        scale *= 10;
        if (high > 9)
            return 0;
        result += high * scale;
        scale *= 10;
    }
    return 1;
}
