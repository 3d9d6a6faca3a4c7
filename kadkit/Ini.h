#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Reads and writes one INI file of "[section]" headers and "key=value" lines
// with typed values on top of strings.
//
// File rules: section and key names compare without regard to case; the
// first section of a name holds its keys; names and values are read with
// surrounding blanks removed, and a value enclosed in one pair of matching
// quotes loses them; lines beginning with ";" are comments. Every operation
// reads the file afresh; every change rewrites it through a temporary file
// and a rename, keeping its line breaks and text encoding (UTF-16 or UTF-8
// with a byte-order mark, plain UTF-8, or ANSI bytes; a new file is UTF-8).
//
// A null section or key makes a write return 0 and a read give its default;
// so does an object without a path. A missing file reads as empty. Writes
// return non-zero on success; a write whose section, key or value would break
// the line structure (a line break, "=" in a key or a key that would read as
// a comment or a header, "]" in a section) is
// refused with 0.
class CIni {
public:
    CIni() = default;
    explicit CIni(const QString& pathName) : m_path(pathName) {}
    CIni(const CIni&) = default;
    CIni& operator=(const CIni&) = default;
    virtual ~CIni();

    // A null path empties the object's path.
    void SetPathName(const QString& pathName) { m_path = pathName; }
    QString GetPathName() const { return m_path; }

    // The fixed-buffer forms below never write beyond size characters. Text
    // that fits is copied with a closing zero and its length is returned; text
    // that does not fit is cut (still closed by a zero) and the result is the
    // size it needs, which is above size, so a caller can tell and retry.
    int GetPathName(QChar* buffer, int size) const;
    int GetString(const QString& section, const QString& key, QChar* buffer, int size,
                  const QString& defaultValue = QString()) const;

    int WriteString(const QString& section, const QString& key, const QString& value) const;
    QString GetString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // Adds text to the end of the current value; null text returns 0.
    int AppendString(const QString& section, const QString& key, const QString& text) const;

    // Bases 2, 8 and 16 write the value taken as unsigned ("101", "%o",
    // "%X"); any other base is 10. Reads accept a sign and digits of the base.
    int WriteInt(const QString& section, const QString& key, int value, int base = 10) const;
    int GetInt(const QString& section, const QString& key, int defaultValue, int base = 10) const;
    int WriteUInt(const QString& section, const QString& key, unsigned value, int base = 10) const;
    unsigned GetUInt(const QString& section, const QString& key, unsigned defaultValue, int base = 10) const;
    int IncreaseInt(const QString& section, const QString& key, int delta = 1, int base = 10) const;
    int IncreaseUInt(const QString& section, const QString& key, unsigned delta = 1, int base = 10) const;

    // "1" or "0"; reads "true" or "yes" in any case, else a number not 0.
    int WriteBool(const QString& section, const QString& key, bool value) const;
    bool GetBool(const QString& section, const QString& key, bool defaultValue) const;
    int InvertBool(const QString& section, const QString& key) const;

    // "%.<precision>f" for a precision above 0, else "%f"; a text longer than
    // 64 characters is not written (0).
    int WriteDouble(const QString& section, const QString& key, double value, int precision = -1) const;
    double GetDouble(const QString& section, const QString& key, double defaultValue) const;
    int IncreaseDouble(const QString& section, const QString& key, double delta, int precision = -1) const;

    int WriteChar(const QString& section, const QString& key, QChar value) const;
    QChar GetChar(const QString& section, const QString& key, QChar defaultValue) const;

    // Two upper-case hexadecimal digits per byte.
    int WriteDataBlock(const QString& section, const QString& key, const void* data, int size) const;
    int AppendDataBlock(const QString& section, const QString& key, const void* data, int size) const;
    // Decodes up to size bytes from byte offset into buffer and returns
    // their number; with a null buffer returns the bytes available after the
    // offset. 0 when the offset is not below the stored bytes or the value
    // holds a character that is not a hexadecimal digit.
    int GetDataBlock(const QString& section, const QString& key, void* buffer, int size, int offset = 0) const;

    // x and y, each 32-bit little-endian, as a data block.
    int WritePoint(const QString& section, const QString& key, const QPoint& point) const;
    QPoint GetPoint(const QString& section, const QString& key, const QPoint& defaultValue) const;
    // left, top, right and bottom as a data block, right and bottom exclusive
    // (left + width, top + height).
    int WriteRect(const QString& section, const QString& key, const QRect& rect) const;
    QRect GetRect(const QString& section, const QString& key, const QRect& defaultValue) const;

    // The first count strings (all of them when count is below 0 or not
    // below the list's size) joined by delimiter ("," when null or empty).
    int WriteArray(const QString& section, const QString& key, const QStringList& strings, int count = -1,
                   const QString& delimiter = QString()) const;
    // Empties strings, then adds the pieces of the value cut at each
    // delimiter ("," when null), trimmed of blanks and line breaks, without
    // empty pieces; an empty delimiter takes the whole value. Returns the
    // number of strings.
    int GetArray(const QString& section, const QString& key, QStringList& strings,
                 const QString& delimiter = QString()) const;

    // The buffer form of GetArray: the pieces as a list of zero-terminated
    // strings closed by one more zero, trimmed only with trim. Lists follow
    // the buffer rules above: a list that fits returns its characters, the
    // closing zeros included; one that does not keeps the whole strings that
    // fit and returns the size it needs. A null buffer asks for that size.
    int GetArray(const QString& section, const QString& key, QChar* buffer, int size,
                 const QString& delimiter = QString(), bool trim = true) const;

    // Each list is emptied first.
    int GetSectionNames(QStringList& names) const;
    // The key=value lines of a section.
    int GetKeyLines(const QString& section, QStringList& lines) const;
    // The keys of a section: the text before the first "=" of each line (the
    // whole line without one); a line beginning with "=" has none.
    int GetKeyNames(const QString& section, QStringList& names) const;
    // The same three lists into a buffer, as GetArray's buffer form places them.
    int GetSectionNames(QChar* buffer, int size) const;
    int GetKeyLines(const QString& section, QChar* buffer, int size) const;
    int GetKeyNames(const QString& section, QChar* buffer, int size) const;
    int IsSectionExist(const QString& section) const;
    int IsKeyExist(const QString& section, const QString& key) const;
    int DeleteSection(const QString& section) const;
    int DeleteKey(const QString& section, const QString& key) const;
    // Replaces the destination section by the lines of the source. 0 without
    // change for a null name, names equal without regard to case, a missing
    // source, or an existing destination with failIfExist.
    int CopySection(const QString& source, const QString& destination, int failIfExist) const;
    int MoveSection(const QString& source, const QString& destination, int failIfExist) const;
    // Writes the source value under the destination key. 0 without change
    // for a null name, the same section and key, a missing source key, or an
    // existing destination key with failIfExist.
    int CopyKey(const QString& sourceSection, const QString& sourceKey, const QString& destSection,
                const QString& destKey, int failIfExist) const;
    int MoveKey(const QString& sourceSection, const QString& sourceKey, const QString& destSection,
                const QString& destKey, int failIfExist) const;

    // true for "true" or "yes" in any case, else for a number not 0; the
    // default for empty text.
    static bool StringToBool(const QString& text, bool defaultValue);

    // Called with each string of a list and the caller's value; returning 0
    // stops the walk.
    using SubStringProc = int (*)(const QChar* string, void* userData);
    // Walks a list of zero-terminated strings closed by one more zero, reading
    // no further than size characters. 1 after the last string; 0 when the
    // callback stopped it, for a null list or callback, and for a list that
    // is not closed within size (its cut string is not passed on).
    static int ParseDNTString(const QChar* list, int size, SubStringProc callback, void* userData);

private:
    static QStringList SplitArray(const QString& value, const QString& delimiter, bool trim);
    bool Readable(const QString& section, const QString& key) const;
    // The raw value, or a null string when the key is missing.
    QString Value(const QString& section, const QString& key) const;
    // 32-bit little-endian numbers as one data block.
    int WriteInts(const QString& section, const QString& key, std::initializer_list<int> values) const;
    bool GetInts(const QString& section, const QString& key, int* values, int count) const;

    QString m_path;
};
