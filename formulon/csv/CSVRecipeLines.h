#pragma once

#include "kernit/storage/Win32File.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The lines of a CSV recipe file, read one at a time, so that reading a few
// values of a large file costs a buffer and the line at hand rather than the
// whole file. A file starting with the "Date" head in UTF-16LE (after its
// byte-order mark) reads as UTF-16, one starting with "Date" in bytes reads
// in the ANSI code page. The text ends at the end of the file or at its first
// zero character; the byte-order mark is not part of the first line, and an
// ANSI file's final 0xFF is not part of its last.
class CCSVRecipeLines {
public:
    // Bytes read from the file at a time.
    static constexpr qsizetype kReadBytes = 4096;

    CCSVRecipeLines() = default;
    ~CCSVRecipeLines();
    CCSVRecipeLines(const CCSVRecipeLines&) = delete;
    CCSVRecipeLines& operator=(const CCSVRecipeLines&) = delete;

    // Opens path (a panel path text); false when it cannot be read or does
    // not start with the "Date" head in either encoding.
    bool Open(const QString& path);
    void Close();
    bool IsUnicode() const { return m_unicode; }

    // The next line without its line feed (a carriage return before it
    // stays); ended tells whether a line feed ended it. False at the end of
    // the text.
    bool Next(QString& line, bool& ended);

    // The file's three head lines with their line ends, without the
    // byte-order mark; empty when the file cannot be read or has fewer than
    // three lines.
    static QString HeadOf(const QString& path);

private:
    // Refills the buffer; false at the end of the file or on a read error.
    bool Fill();

    win32::HANDLE m_file = nullptr;
    bool m_unicode = false;
    bool m_textEnded = false;  // the end of the file or a zero character was met
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qsizetype m_end = 0;
    int m_pendingByte = -1;  // the first byte of a UTF-16 unit split between two reads
};
