#pragma once

#include <QString>
#include <QStringList>

namespace kernit {

// The system's tokenizer: splits text at any character of delimiters and
// appends the tokens to tokens. maxTokens above 0 caps the output; trim
// removes white space around each token; escape takes the character after a
// backslash literally; quotes reads a double-quoted token up to its closing
// quote; keepEmpty keeps empty tokens (and one after a final delimiter).
// Returns the number of tokens in the output, those there on entry included,
// or 0 when text or delimiters is empty.
int XTokenString(const QString& text, const QString& delimiters, QStringList& tokens, int maxTokens, int trim,
                 int escape, int quotes, int keepEmpty);

// The leading decimal number of a text, as the panel's integer reading takes
// it: white space, then an optional sign and digits; anything else ends it.
// False (value 0) when no digit comes.
bool LeadingInteger(const QString& text, long long* value);

}  // namespace kernit
