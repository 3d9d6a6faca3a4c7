#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The boot-command file "bootup.inf": UTF-16 text without a byte-order mark,
// one command per line, each line ended by a single line feed. A line is a
// command, ">" and an argument ("Auto Start>TRUE", "Project Download>\...",
// "OrsaPanel Update>\..."). Two copies exist: the first in the temporary
// folder, the second on the flash disk; a read takes the first copy, or the
// second when the first cannot be opened.
//
// The file keeps the byte offset of the next line to read. A read takes at
// most one buffer of 260 characters (its last one the terminator): a longer
// line is cut there and its rest is read as the next line.
class CBootFile {
public:
    // The caller's line buffer, with its terminator.
    static constexpr int kLineChars = 260;
    // One read takes at most this many bytes.
    static constexpr int kReadBytes = (kLineChars - 1) * 2;

    // Panel path texts of the two copies.
    CBootFile(QString firstCopy, QString secondCopy);
    // The copies in PATH_TEMP and PATH_FLASHDISK.
    static CBootFile ForProject();

    // The line at the offset (without its line feed); the offset moves past
    // it. False, with an empty line, when nothing could be read.
    bool ReadLine(QString& line);
    // Appends the text and a line feed to one copy (created when missing);
    // at most kLineChars - 1 characters are written in all. The offset moves
    // by the bytes written. False when nothing was written or not all of it.
    bool AppendLine(bool secondCopy, const QString& text);
    // Deletes the first copy, then the second; true when the second went.
    bool DeleteFiles();
    // Deletes the first copy only.
    bool DeleteFirstCopy();

    int Offset() const { return m_offset; }
    void SetOffset(int offset) { m_offset = offset; }
    const QString& FirstCopy() const { return m_first; }
    const QString& SecondCopy() const { return m_second; }

    // One read's bytes as a line: the text up to the first line feed (or up
    // to a NUL, or all of it), an odd last byte taken as a character of its
    // own. Answers the bytes the offset moves by (the line feed included
    // when one was found). Never reads past size.
    static int ParseLine(const uint8_t* data, size_t size, QString& line);

    // A boot line split at its first ">" into command and argument.
    struct Command {
        QString name;
        QString argument;
    };
    static Command Split(const QString& line);

private:
    QString m_first;
    QString m_second;
    int m_offset = 0;
};
