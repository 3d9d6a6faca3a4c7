#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// Splits the text of a recipe CSV file the way the recipe editor reads it:
// tokens end at a tab, a comma, a carriage return or a line feed; blanks
// around a token are dropped and empty tokens are not tokens at all; a token
// longer than an item buffer holds is cut. The text ends at its first U+0000
// or at its end, whichever comes first, so a buffer that the file reader ended
// with zeros, or a file of any bytes at all, is read safely.
class CRcpCsvTokenizer {
public:
    // The characters an item keeps; its buffer holds one more for the zero.
    static constexpr int kMaxTokenChars = 29;

    // A leading byte-order mark is skipped. The text must outlive the tokenizer.
    explicit CRcpCsvTokenizer(QStringView text);

    // The next token; false at the end of the text.
    bool Next(QString& token);

    // Whether the first tokens of a file form its header: "DATE", date,
    // "TITLE", title, "ITEM COUNT", count (six tokens), or the same without
    // the title (five tokens, written by the engine for an empty title). Keys
    // compare without regard to case. The count is the number in the last
    // token; a count that is not a number is 0.
    static bool MatchHeader(const std::vector<QString>& tokens, uint32_t* count);

private:
    QStringView m_text;
    qsizetype m_at = 0;
};
