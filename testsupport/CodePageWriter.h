#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>

namespace testsupport {

// A code page for fixtures: the character of every single byte, and on a
// double-byte page the characters of the two-byte codes (lead byte high).
struct CodePage {
    uint32_t number = 0;
    bool doubleByte = false;
    uint16_t defaultChar = '?';
    std::array<char16_t, 256> singles{};  // 0: the byte is no character
    std::map<uint16_t, char16_t> pairs;
};

// Where the fields of a code-page file lie.
inline constexpr int kCodePageRegionSizeOffset = 76;
inline constexpr int kCodePageHeaderSize = 80;

// The bytes of a "%d.cpg" file for the page: header, to-Unicode table (with the
// lead-byte table on a double-byte page) and, unless left out, the reverse
// tables built from the same characters.
QByteArray WriteCodePageFile(const CodePage& page, bool withReverseTables = true);

// ASCII, then 0x80-0xBF the Cyrillic letters U+0410-U+044F and 0xC0-0xFF the
// Latin-1 letters U+00C0-U+00FF.
CodePage SyntheticSingleBytePage(uint32_t number);
// ASCII single bytes; lead byte 0x81 with trails 0x40-0xFE for U+4E00 onwards
// and lead byte 0x82 with trails 0x40-0x92 for the hiragana U+3041-U+3093.
CodePage SyntheticDoubleBytePage(uint32_t number);

// Writes bytes to a file through a temporary and a rename.
bool SaveBytes(const QString& path, const QByteArray& bytes);

}  // namespace testsupport
