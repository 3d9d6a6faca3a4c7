#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

// Flags of CUnicode::ToMultiByte, with the values of the Windows conversion.
inline constexpr int WC_DISCARDNS = 0x10;
inline constexpr int WC_DEFAULTCHAR = 0x40;
inline constexpr int WC_COMPOSITECHECK = 0x200;

// One code page of the project, loaded from its "%d.cpg" file: converts byte
// text of that page to wide text and back. The file is read whole once and its
// tables are used in place. Every table index the conversions can reach is
// checked against the file when it is loaded, so a file that is short or whose
// tables point outside themselves is refused instead of being read past.
class CUnicode {
public:
    CUnicode() = default;
    virtual ~CUnicode() = default;
    CUnicode(const CUnicode&) = delete;
    CUnicode& operator=(const CUnicode&) = delete;

    // Drops any earlier file, records the code page and loads the file. False
    // when the file cannot be read or is not a sound code-page file; the
    // converter then has no file and converts nothing.
    bool Initialize(uint32_t codePage, const QString& path);
    // The same from the file's bytes.
    bool Initialize(uint32_t codePage, const QByteArray& content);

    // Bytes of the page to wide text, up to the first U+0000. On a double-byte
    // page a lead byte that ends the input is dropped.
    QString ToUnicode(const char* bytes, uint32_t length) const;

    // Wide text to codes of the page. A length below 0 converts up to and
    // including the terminating U+0000. With a buffer size of 0 the result is
    // the number of bytes needed; otherwise the bytes written, or -1 when the
    // buffer filled up before the input ended. 0 when the page has no reverse
    // tables or an argument is unusable.
    int ToMultiByte(int flags, const char16_t* text, int length, char* buffer, int bufferSize,
                    const char* defaultChar = nullptr, int* usedDefault = nullptr) const;

    // 1 for a single-byte page; any other value is a double-byte page.
    uint32_t GetCharSize() const { return m_charSize; }
    uint32_t GetCodePage() const { return m_codePage; }

private:
    bool Load(const QByteArray& content);
    void Drop();
    bool IsDoubleByte() const { return m_charSize != 1; }
    char16_t CodeOf(char16_t c) const;
    bool IsRepresentable(char16_t c) const;

    uint32_t m_codePage = 0;
    QByteArray m_file;
    uint32_t m_charSize = 0;
    uint16_t m_defaultChar = 0;
    // Views into m_file.
    std::span<const uint8_t> m_toUnicode;   // 16-bit entries
    std::span<const uint8_t> m_leadBytes;   // 256 bytes, double-byte pages only
    std::span<const uint8_t> m_low;         // bytes (single-byte) or 16-bit codes
    std::span<const uint8_t> m_high;        // 256 16-bit indexes into m_low
    std::span<const uint8_t> m_leadRanges;  // kept, not used by the conversions
};
