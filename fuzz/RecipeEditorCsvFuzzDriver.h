#pragma once

// Splits arbitrary bytes, read as the UTF-16 text of a recipe file, into the
// recipe editor's tokens, and matches every possible header among them.
#include "vistel/grids/RcpCsvTokenizer.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rcpeditorfuzz {

inline void Tokenize(const uint8_t* data, size_t size)
{
    std::u16string chars(size / 2, u'\0');
    if (!chars.empty())
        std::memcpy(chars.data(), data, chars.size() * 2);
    CRcpCsvTokenizer tokens(QStringView(chars.data(), qsizetype(chars.size())));
    std::vector<QString> head;
    QString token;
    while (tokens.Next(token)) {
        // A token is never empty, never longer than an item holds and never
        // holds a separator or a zero.
        if (token.isEmpty() || token.size() > CRcpCsvTokenizer::kMaxTokenChars)
            __builtin_trap();
        for (QChar c : token) {
            if (c == u'\t' || c == u',' || c == u'\r' || c == u'\n' || c == QChar(0))
                __builtin_trap();
        }
        if (head.size() < 6) {
            head.push_back(token);
            uint32_t count = 0;
            CRcpCsvTokenizer::MatchHeader(head, &count);
        }
    }
}

}  // namespace rcpeditorfuzz
