#pragma once

// Text search and replace, byte-text conversion and packed-decimal decoding.

#include <QByteArray>
#include <QString>

#include <cstdint>

// Non-zero when word occurs in text. Without matchCase the comparison ignores
// case; with wholeWord an occurrence counts only between delimiters (space,
// tab, line feed and the punctuation , / ? ; : { } [ ] ~ ` ^ * ( ) - + = ! $
// < > . @ # % & | ' "), the start or the end of the text. An empty word is
// never found.
int _FindText(const QString& text, const QString& word, int matchCase, int wholeWord);

// Replaces every occurrence (found as _FindText finds them, left to right) of
// word in text by replacement; a replacement is never searched again.
// Non-zero when at least one replacement was made.
int _ReplaceText(QString& text, const QString& word, const QString& replacement, int matchCase, int wholeWord);

// Byte text in the ANSI code page to wide text; null gives "".
QString _2WideCharString(const char* bytes);
QString _2WideCharString(const QByteArray& bytes);

// Converts text into buffer when it has fewer characters than size: the
// first length + 1 bytes are cleared, the text converted into them and 1
// returned. Otherwise 0, and the buffer is left untouched.
int _2MultiByteString(const QString& text, char* buffer, int size);

// Decodes count packed-decimal bytes of value (least significant byte first,
// low nibble first) into result. 1 on success; 0 for a count of 0 or less or
// a nibble above 9 (result then holds the digits added before it). A count
// above 4 is taken as 4.
int _GetBCDValue(uint32_t value, uint32_t& result, int count);
