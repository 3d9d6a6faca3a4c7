/*
 * Reads and changes INI-style profile files by section and key. A CIni call loads the file afresh
 * into a ProfileFile, which holds it as lines and remembers its encoding and line breaks; a change
 * edits those lines and writes the whole text back. The typed getters and setters convert to and
 * from text around Value and WriteString. A null string means "not there" and an empty one "there
 * without text", and callers throughout rely on that difference. The buffer forms build the string
 * or list first and then copy it with PlaceText or PlaceList.
 */
#include "kadkit/Ini.h"

#include "platform/AnsiCodePage.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/LeadingNumber.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Number readers look at no more than this many characters, and WriteDouble refuses longer text so
// that a number is not cut when read back.
constexpr qsizetype kMaxNumberText = 64;

// Copies text with a closing zero into a buffer of size characters; see the
// buffer rules in the header.
int PlaceText(const QString& text, QChar* buffer, int size)
{
    // The limit leaves room for the + 1 below, which would otherwise overflow int.
    const int length = static_cast<int>(std::min<qsizetype>(text.size(), std::numeric_limits<int>::max() - 1));
    if (!buffer || size <= 0)
        return length + 1;
    const int copied = std::min(length, size - 1);
    std::copy_n(text.constData(), copied, buffer);
    buffer[copied] = QChar(0);
    // A result of at least size means the text was cut: "abc" in 4 characters returns 3, but in 3
    // characters it stores "ab" and returns 4.
    return copied == length ? length : length + 1;
}

// Places strings as a list of zero-terminated strings closed by one more
// zero; see the buffer rules in the header.
int PlaceList(const QStringList& strings, QChar* buffer, int size)
{
    // Each string takes its length and a zero, and the list one more: "a" and "bc" need 1 + 2 + 3
    // = 6.
    qsizetype needed = 1;
    for (const QString& s : strings)
        needed += s.size() + 1;
    needed = std::min<qsizetype>(needed, std::numeric_limits<int>::max());
    if (!buffer || size <= 0)
        return static_cast<int>(needed);
    qsizetype used = 0;
    for (const QString& s : strings) {
        // The 2 stands for this string's zero and the closing one. With size 5, "a" fits (used
        // becomes 2), but "bc" would need 6, so the list ends after "a" and the result is still 6.
        if (used + s.size() + 2 > size)
            break;  // only whole strings, and room for the closing zero
        std::copy_n(s.constData(), s.size(), buffer + used);
        used += s.size();
        buffer[used++] = QChar(0);
    }
    // The check above keeps used below size, so this zero has room even when no string was copied.
    buffer[used] = QChar(0);
    return static_cast<int>(needed);
}

QString TrimBlanks(QString text)
{
    while (!text.isEmpty() && QStringLiteral(" \t\r\n").contains(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && QStringLiteral(" \t\r\n").contains(text.back()))
        text.chop(1);
    return text;
}

bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool IsComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';'));
}

// The name of a "[section]" line, or a null string for any other line.
QString SectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return {};
    // Text after the "]" is ignored, and a header without one takes the rest of the line: "[a]b"
    // gives "a" and "[abc" gives "abc".
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    QString name = (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
    // "[]" is a header with an empty name. It must not stay null, or SectionEnd would run past it
    // as an ordinary line.
    if (name.isNull())
        name = QLatin1String("");
    return name;
}

// The key and value of a "key=value" line; false for other lines.
bool SplitKeyLine(const QString& line, QString& key, QString& value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || IsComment(trimmed))
        return false;
    // Only the first "=" splits, so "a=b=c" has the key "a" and the value "b=c".
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = trimmed.left(eq).trimmed();
    value = trimmed.mid(eq + 1).trimmed();
    return true;
}

QString Unquoted(const QString& value)
{
    // Removes one matching pair of quotes. A single quote character alone is too short, and unlike
    // quotes at the two ends are kept.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The text of one profile file as lines, with the way it was stored.
class ProfileFile {
public:
    // Load records the form it found and Save writes the same one. A new file is UTF-8 without a
    // mark.
    enum class Encoding { Utf8, Utf8Bom, Utf16Bom, Ansi };

    bool Load(const QString& path)
    {
        QFile file(path);
        // A missing file counts as an empty one, which lets the first write create it.
        if (!file.exists())
            return true;
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        QString text;
        if (bytes.startsWith("\xFF\xFE")) {
            m_encoding = Encoding::Utf16Bom;
            platform::ByteReader reader(bytes.constData() + 2, static_cast<size_t>(bytes.size() - 2));
            // The length is in 16-bit units, so an odd byte at the end is left out.
            text = reader.ReadUtf16(reader.Size() / 2);
        } else if (bytes.startsWith("\xEF\xBB\xBF")) {
            m_encoding = Encoding::Utf8Bom;
            text = QString::fromUtf8(bytes.mid(3));
        } else {
            // Without a mark, UTF-8 is tried first and the code page is used only when the bytes
            // are not valid UTF-8. Plain ASCII therefore stays UTF-8. Stateless makes a sequence
            // cut off at the end an error as well.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = utf8.decode(bytes);
            if (utf8.hasError()) {
                m_encoding = Encoding::Ansi;
                text = platform::AnsiToWide(bytes.constData(), static_cast<size_t>(bytes.size()));
            }
        }
        // One "\r\n" anywhere keeps the default, so a file with mixed breaks is saved with "\r\n"
        // throughout.
        if (text.contains(QLatin1Char('\n')) && !text.contains(QLatin1String("\r\n")))
            m_eol = QStringLiteral("\n");
        m_lines = text.split(QLatin1Char('\n'));
        for (QString& line : m_lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        // Splitting an empty text also gives one empty line, so an empty file ends up with no
        // lines here.
        if (!m_lines.isEmpty() && m_lines.back().isEmpty())
            m_lines.removeLast();  // the break after the last line
        return true;
    }

    bool Save(const QString& path) const
    {
        QString text;
        // Each line gets a break, so a file whose last line had none gains one when saved.
        for (const QString& line : m_lines)
            text += line + m_eol;
        QByteArray bytes;
        switch (m_encoding) {
        case Encoding::Utf16Bom: {
            platform::ByteWriter writer;
            writer.WriteU16(0xFEFF);
            writer.WriteUtf16(text);
            bytes = writer.Data();
            break;
        }
        case Encoding::Utf8Bom:
            bytes = "\xEF\xBB\xBF" + text.toUtf8();
            break;
        case Encoding::Ansi:
            // Text that the code page cannot hold turns the file into UTF-8
            // (marked) rather than losing characters.
            bytes = platform::WideToAnsi(text);
            // Unmappable characters come out of WideToAnsi as "?", so converting back and
            // comparing shows whether something was lost.
            if (platform::AnsiToWide(bytes.constData(), static_cast<size_t>(bytes.size())) != text)
                bytes = "\xEF\xBB\xBF" + text.toUtf8();
            break;
        case Encoding::Utf8:
            bytes = text.toUtf8();
            break;
        }
        // QSaveFile writes beside the target and replaces it only on commit, so a failed write
        // leaves the old file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            platform::DebugLog(QStringLiteral("ini: cannot write %1").arg(path));
            return false;
        }
        return true;
    }

    // The header line of the first section of that name, or -1.
    qsizetype FindSection(const QString& section) const
    {
        // The first match wins; a later section of the same name is not reached by key lookups or
        // changes.
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const QString name = SectionName(m_lines[i]);
            if (!name.isNull() && SameName(name, section))
                return i;
        }
        return -1;
    }

    // The line after the last line of the section whose header is at header.
    qsizetype SectionEnd(qsizetype header) const
    {
        // A section ends at the next header, even one of the same name, or at the end of the file.
        qsizetype i = header + 1;
        while (i < m_lines.size() && SectionName(m_lines[i]).isNull())
            ++i;
        return i;
    }

    qsizetype FindKey(qsizetype header, const QString& key, QString* value = nullptr) const
    {
        // Accepts the -1 of FindSection directly, so callers can nest the two calls without a
        // check between them. On failure value is not touched.
        if (header < 0)
            return -1;
        const qsizetype end = SectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            QString k, v;
            if (SplitKeyLine(m_lines[i], k, v) && SameName(k, key)) {
                if (value)
                    *value = v;
                return i;
            }
        }
        return -1;
    }

    QStringList SectionNames() const
    {
        QStringList names;
        for (const QString& line : m_lines) {
            const QString name = SectionName(line);
            if (!name.isNull())
                names.append(name);
        }
        return names;
    }

    // The non-empty, non-comment lines of a section, trimmed.
    QStringList SectionLines(const QString& section) const
    {
        QStringList lines;
        const qsizetype header = FindSection(section);
        if (header < 0)
            return lines;
        const qsizetype end = SectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i) {
            const QString trimmed = m_lines[i].trimmed();
            // Lines without "=" are kept too, so this gives more than key lines.
            if (!trimmed.isEmpty() && !IsComment(trimmed))
                lines.append(trimmed);
        }
        return lines;
    }

    void SetValue(const QString& section, const QString& key, const QString& value)
    {
        const QString line = key + QLatin1Char('=') + value;
        qsizetype header = FindSection(section);
        // A missing section is added at the end of the file with the key as its only line.
        if (header < 0) {
            m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            m_lines.append(line);
            return;
        }
        const qsizetype at = FindKey(header, key);
        if (at >= 0) {
            // The whole line is replaced, so the key takes the caller's spelling and quotes around
            // the old value disappear.
            m_lines[at] = line;
            return;
        }
        // Steps back over blank lines at the end of the section, so the gap before the next header
        // stays. With the header at 0, a key at 1, a blank at 2 and the next header at 3, insert
        // goes from 3 to 2.
        qsizetype insert = SectionEnd(header);
        while (insert > header + 1 && m_lines[insert - 1].trimmed().isEmpty())
            --insert;
        m_lines.insert(insert, line);
    }

    bool RemoveKey(const QString& section, const QString& key)
    {
        const qsizetype at = FindKey(FindSection(section), key);
        if (at < 0)
            return false;
        m_lines.removeAt(at);
        return true;
    }

    bool RemoveSection(const QString& section)
    {
        const qsizetype header = FindSection(section);
        if (header < 0)
            return false;
        // The header goes along with its lines, comments included, up to the next header.
        m_lines.remove(header, SectionEnd(header) - header);
        return true;
    }

    void ReplaceSection(const QString& section, const QStringList& lines)
    {
        // The result of the removal does not matter: a section that was missing is simply created.
        // The new one stands at the end of the file, wherever the old one was.
        RemoveSection(section);
        m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        m_lines.append(lines);
    }

private:
    QStringList m_lines;
    Encoding m_encoding = Encoding::Utf8;
    QString m_eol = QStringLiteral("\r\n");
};

bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Changes the file through edit; false when it cannot be read or written.
template <typename Edit>
bool Change(const QString& path, Edit edit)
{
    ProfileFile file;
    if (path.isEmpty() || !file.Load(path))
        return false;
    // An edit that returns false leaves the file unwritten but still counts as success, so
    // deleting a key that is not there returns 1.
    if (!edit(file))
        return true;  // nothing to change
    return file.Save(path);
}

ProfileFile Read(const QString& path)
{
    // A failed load leaves the object without lines, so an unreadable file looks like an empty one
    // to the getters.
    ProfileFile file;
    if (!path.isEmpty())
        file.Load(path);
    return file;
}

// strtoul over at most the first 64 characters: blanks, an optional sign,
// an optional "0x" in base 16, digits of the base; saturates at the 32-bit
// maximum like the C library's 32-bit unsigned long.
uint32_t ParseUnsigned(const QString& value, int base)
{
    // Other bases fall back to 10 here, as in FormatUnsigned, so writing and reading agree.
    if (base != 2 && base != 8 && base != 16)
        base = 10;
    const platform::LeadingNumber number = platform::ReadLeadingNumber(QStringView(value).left(kMaxNumberText), base);
    if (number.overflow)
        return std::numeric_limits<uint32_t>::max();
    // A minus sign wraps as in C: "-1" becomes 0xFFFFFFFF, which turns back into -1 when cast to
    // int.
    return number.negative ? 0u - number.magnitude : number.magnitude;
}

// atoi: blanks, an optional sign, decimal digits.
int ParseDecimal(const QString& value)
{
    return static_cast<int>(ParseUnsigned(value, 10));
}

double ParseDouble(const QString& value)
{
    QByteArray text = value.left(kMaxNumberText).trimmed().toLatin1();
    // from_chars accepts no leading "+", so it is removed first. The function ignores the locale,
    // stops at the first unfitting character ("1.5mm" gives 1.5) and leaves 0.0 when no number is
    // found.
    if (text.startsWith('+'))
        text.remove(0, 1);
    double result = 0.0;
    std::from_chars(text.constData(), text.constData() + text.size(), result);
    return result;
}

QString FormatUnsigned(uint32_t value, int base)
{
    // No prefix is written, so the reader has to pass the same base: 255 in base 16 is stored as
    // "FF", which base 10 would read as 0.
    switch (base) {
    case 2:
        return QString::number(value, 2);
    case 8:
        return QString::asprintf("%o", value);
    case 16:
        return QString::asprintf("%X", value);
    default:
        return QString::asprintf("%u", value);
    }
}

QString FormatDouble(double value, int precision)
{
    // A precision of 0 or less selects the six decimals of "%f", not a number without decimals.
    return precision > 0 ? QString::asprintf("%.*f", precision, value) : QString::asprintf("%f", value);
}

QString Hex(const void* data, int size)
{
    if (!data || size <= 0)
        return QString();
    return QString::fromLatin1(QByteArray(static_cast<const char*>(data), size).toHex().toUpper());
}

bool IsHex(const QString& text)
{
    // QByteArray::fromHex skips characters that are not hex digits, which would shift the bytes
    // after them, so GetDataBlock tests the text with this first.
    for (QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

}  // namespace

CIni::~CIni() = default;

bool CIni::Readable(const QString& section, const QString& key) const
{
    // Null names are refused, while an empty section name is allowed and matches a "[]" header.
    return !m_path.isEmpty() && !section.isNull() && !key.isNull();
}

QString CIni::Value(const QString& section, const QString& key) const
{
    if (!Readable(section, key))
        return {};
    const ProfileFile file = Read(m_path);
    QString value;
    // The null result here is what IsKeyExist and the default values depend on.
    if (file.FindKey(file.FindSection(section), key, &value) < 0)
        return {};
    value = Unquoted(value);
    // "key=" must come back empty but not null, or the key would look missing.
    if (value.isNull())
        value = QLatin1String("");
    return value;
}

int CIni::WriteString(const QString& section, const QString& key, const QString& value) const
{
    if (!Readable(section, key))
        return 0;
    // These texts would not read back as written: a line break splits the line, "]" ends the
    // section name early, "=" moves the split between key and value, and a key starting with ";"
    // or "[" turns the line into a comment or a header.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || section.contains(QLatin1Char(']')) ||
        key.contains(QLatin1Char('=')) || key.trimmed().isEmpty() || key.trimmed().startsWith(QLatin1Char(';')) ||
        key.trimmed().startsWith(QLatin1Char('['))) {
        platform::DebugLog(QStringLiteral("ini: refused to write key \"%1\" of [%2]").arg(key, section));
        return 0;
    }
    return Change(m_path, [&](ProfileFile& file) {
        file.SetValue(section, key, value);
        return true;
    }) ? 1 : 0;
}

QString CIni::GetString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QString value = Value(section, key);
    // The default stands in only for a missing key; a key without text returns the empty text.
    return value.isNull() ? defaultValue : value;
}

int CIni::GetPathName(QChar* buffer, int size) const
{
    return PlaceText(m_path, buffer, size);
}

int CIni::GetString(const QString& section, const QString& key, QChar* buffer, int size,
                    const QString& defaultValue) const
{
    return PlaceText(GetString(section, key, defaultValue), buffer, size);
}

int CIni::AppendString(const QString& section, const QString& key, const QString& text) const
{
    if (text.isNull())
        return 0;
    // A missing key starts from nothing and is created. The old value arrives without its quotes,
    // so "ab" stored in quotes plus c becomes a plain abc.
    return WriteString(section, key, GetString(section, key, QString()) + text);
}

int CIni::WriteInt(const QString& section, const QString& key, int value, int base) const
{
    // These bases store the 32-bit pattern: -1 in base 16 becomes "FFFFFFFF", which GetInt in base
    // 16 turns back into -1. Decimal keeps the minus sign.
    if (base == 2 || base == 8 || base == 16)
        return WriteString(section, key, FormatUnsigned(static_cast<uint32_t>(value), base));
    return WriteString(section, key, QString::number(value));
}

int CIni::GetInt(const QString& section, const QString& key, int defaultValue, int base) const
{
    const QString value = Value(section, key);
    // Unlike GetString, an empty value gives the default as well.
    return value.isEmpty() ? defaultValue : static_cast<int>(ParseUnsigned(value, base));
}

int CIni::WriteUInt(const QString& section, const QString& key, unsigned value, int base) const
{
    return WriteString(section, key, FormatUnsigned(value, base));
}

unsigned CIni::GetUInt(const QString& section, const QString& key, unsigned defaultValue, int base) const
{
    const QString value = Value(section, key);
    return value.isEmpty() ? defaultValue : ParseUnsigned(value, base);
}

int CIni::IncreaseInt(const QString& section, const QString& key, int delta, int base) const
{
    // Adding as unsigned makes an overflow wrap instead of being undefined: 2147483647 plus 1
    // gives -2147483648. A missing key counts as 0.
    const auto sum = static_cast<uint32_t>(GetInt(section, key, 0, base)) + static_cast<uint32_t>(delta);
    return WriteInt(section, key, static_cast<int>(sum), base);
}

int CIni::IncreaseUInt(const QString& section, const QString& key, unsigned delta, int base) const
{
    return WriteUInt(section, key, GetUInt(section, key, 0, base) + delta, base);
}

int CIni::WriteBool(const QString& section, const QString& key, bool value) const
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool CIni::GetBool(const QString& section, const QString& key, bool defaultValue) const
{
    return StringToBool(Value(section, key), defaultValue);
}

int CIni::InvertBool(const QString& section, const QString& key) const
{
    // A missing key counts as false, so the first call stores 1.
    return WriteBool(section, key, !GetBool(section, key, false));
}

bool CIni::StringToBool(const QString& text, bool defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    if (SameName(text, QStringLiteral("true")) || SameName(text, QStringLiteral("yes")))
        return true;
    // Other words parse as 0 and are therefore false, among them "no" and "false"; a non-zero
    // number such as "2" is true.
    return ParseDecimal(text) != 0;
}

int CIni::WriteDouble(const QString& section, const QString& key, double value, int precision) const
{
    const QString text = FormatDouble(value, precision);
    // Large values can exceed the limit, since "%f" writes out all digits before the point: 1e100
    // takes 101 of them. The stored value then stays as it is.
    if (text.size() > kMaxNumberText)
        return 0;
    return WriteString(section, key, text);
}

double CIni::GetDouble(const QString& section, const QString& key, double defaultValue) const
{
    const QString value = Value(section, key);
    return value.isEmpty() ? defaultValue : ParseDouble(value);
}

int CIni::IncreaseDouble(const QString& section, const QString& key, double delta, int precision) const
{
    return WriteDouble(section, key, GetDouble(section, key, 0.0) + delta, precision);
}

int CIni::WriteChar(const QString& section, const QString& key, QChar value) const
{
    return WriteString(section, key, QString(value));
}

QChar CIni::GetChar(const QString& section, const QString& key, QChar defaultValue) const
{
    const QString value = Value(section, key);
    return value.isEmpty() ? defaultValue : value.front();
}

int CIni::WriteDataBlock(const QString& section, const QString& key, const void* data, int size) const
{
    return WriteString(section, key, Hex(data, size));
}

int CIni::AppendDataBlock(const QString& section, const QString& key, const void* data, int size) const
{
    // Hex text can be joined directly because each byte takes exactly two digits.
    return WriteString(section, key, GetString(section, key, QString()) + Hex(data, size));
}

int CIni::GetDataBlock(const QString& section, const QString& key, void* buffer, int size, int offset) const
{
    const QString value = Value(section, key);
    // Two digits make a byte, so an odd last digit is not counted.
    const qsizetype stored = value.size() / 2;
    if (offset < 0 || offset >= stored || !IsHex(value))
        return 0;
    const qsizetype available = stored - offset;
    // Without a buffer the call only reports how many bytes lie after offset, which a caller can
    // use to size one.
    if (!buffer)
        return static_cast<int>(available);
    const qsizetype count = std::min<qsizetype>(available, std::max(size, 0));
    // For "0A0B0C" with offset 1 and size 1 this takes the two digits at position 2, "0B", and
    // copies one byte.
    const QByteArray bytes = QByteArray::fromHex(value.mid(2 * offset, 2 * count).toLatin1());
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(buffer));
    return static_cast<int>(bytes.size());
}

int CIni::WriteInts(const QString& section, const QString& key, std::initializer_list<int> values) const
{
    platform::ByteWriter w;
    for (int v : values)
        w.WriteI32(v);
    return WriteDataBlock(section, key, w.Data().constData(), static_cast<int>(w.Size()));
}

bool CIni::GetInts(const QString& section, const QString& key, int* values, int count) const
{
    QByteArray bytes(4 * count, Qt::Uninitialized);
    // A block with fewer than 4 * count bytes fails and leaves values untouched, so GetPoint and
    // GetRect fall back to their defaults. Of a longer block the first bytes are used.
    if (GetDataBlock(section, key, bytes.data(), static_cast<int>(bytes.size())) != bytes.size())
        return false;
    platform::ByteReader r(bytes.constData(), static_cast<size_t>(bytes.size()));
    for (int i = 0; i < count; ++i)
        values[i] = r.ReadI32();
    return true;
}

int CIni::WritePoint(const QString& section, const QString& key, const QPoint& point) const
{
    return WriteInts(section, key, {point.x(), point.y()});
}

QPoint CIni::GetPoint(const QString& section, const QString& key, const QPoint& defaultValue) const
{
    int v[2];
    return GetInts(section, key, v, 2) ? QPoint(v[0], v[1]) : defaultValue;
}

int CIni::WriteRect(const QString& section, const QString& key, const QRect& rect) const
{
    // The right and bottom edges are stored exclusive, one more than QRect::right() and bottom()
    // return. A rectangle at 10, 20 of 30 by 40 is stored as 10, 20, 40, 60, and GetRect recovers
    // the width as 40 - 10.
    return WriteInts(section, key, {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
}

QRect CIni::GetRect(const QString& section, const QString& key, const QRect& defaultValue) const
{
    int v[4];  // left, top, right, bottom
    return GetInts(section, key, v, 4) ? QRect(QPoint(v[0], v[1]), QSize(v[2] - v[0], v[3] - v[1])) : defaultValue;
}

int CIni::WriteArray(const QString& section, const QString& key, const QStringList& strings, int count,
                     const QString& delimiter) const
{
    // A negative count or one beyond the list writes all strings; 0 writes an empty value.
    const QStringList used = count < 0 || count >= strings.size() ? strings : strings.first(count);
    return WriteString(section, key, used.join(delimiter.isEmpty() ? QStringLiteral(",") : delimiter));
}

int CIni::GetArray(const QString& section, const QString& key, QStringList& strings, const QString& delimiter) const
{
    strings.clear();
    const QString value = Value(section, key);
    if (value.isEmpty())
        return 0;
    // A null delimiter means the comma, but an empty one means no splitting: the value is returned
    // as one string.
    if (!delimiter.isNull() && delimiter.isEmpty()) {
        strings.append(value);
        return 1;
    }
    strings = SplitArray(value, delimiter, true);
    return static_cast<int>(strings.size());
}

QStringList CIni::SplitArray(const QString& value, const QString& delimiter, bool trim)
{
    const QString cut = delimiter.isNull() ? QStringLiteral(",") : delimiter;
    QStringList pieces;
    for (const QString& piece : value.split(cut)) {
        QString kept = trim ? TrimBlanks(piece) : piece;
        // Empty pieces are dropped after trimming, so "a, ,b" gives two pieces with trim and three
        // without it.
        if (!kept.isEmpty())
            pieces.append(kept);
    }
    return pieces;
}

int CIni::GetArray(const QString& section, const QString& key, QChar* buffer, int size, const QString& delimiter,
                   bool trim) const
{
    const QString value = Value(section, key);
    // Returns before touching the buffer, so the caller must not read it after a result of 0.
    if (value.isEmpty())
        return 0;
    // The unsplit value is placed as a plain string with a single closing zero, and the result
    // follows the rules of PlaceText, not those of PlaceList.
    if (!delimiter.isNull() && delimiter.isEmpty())
        return PlaceText(value, buffer, size);
    return PlaceList(SplitArray(value, delimiter, trim), buffer, size);
}

int CIni::GetSectionNames(QStringList& names) const
{
    // Names come in file order, and a section that occurs twice is listed twice.
    names = Read(m_path).SectionNames();
    return static_cast<int>(names.size());
}

int CIni::GetKeyLines(const QString& section, QStringList& lines) const
{
    lines = section.isNull() ? QStringList() : Read(m_path).SectionLines(section);
    return static_cast<int>(lines.size());
}

int CIni::GetKeyNames(const QString& section, QStringList& names) const
{
    names.clear();
    QStringList lines;
    GetKeyLines(section, lines);
    for (const QString& line : lines) {
        // A line starting with "=" has no name to report. One without "=" is reported whole,
        // although key lookups do not find it.
        if (line.startsWith(QLatin1Char('=')))
            continue;
        names.append(line.section(QLatin1Char('='), 0, 0).trimmed());
    }
    return static_cast<int>(names.size());
}

int CIni::GetSectionNames(QChar* buffer, int size) const
{
    QStringList names;
    GetSectionNames(names);
    return PlaceList(names, buffer, size);
}

int CIni::GetKeyLines(const QString& section, QChar* buffer, int size) const
{
    QStringList lines;
    GetKeyLines(section, lines);
    return PlaceList(lines, buffer, size);
}

int CIni::GetKeyNames(const QString& section, QChar* buffer, int size) const
{
    QStringList names;
    GetKeyNames(section, names);
    return PlaceList(names, buffer, size);
}

int CIni::ParseDNTString(const QChar* list, int size, SubStringProc callback, void* userData)
{
    if (!list || !callback)
        return 0;
    int pos = 0;
    // Walks from string to string until an empty one closes the list. For "a", 0, "b", 0, 0 with
    // size 5, pos goes 0, 2, 4 and the result is 1. A list that starts with a zero gives 1 without
    // a callback.
    while (pos < size && !list[pos].isNull()) {
        int end = pos;
        while (end < size && !list[end].isNull())
            ++end;
        // Checked before the callback, which gets no length and has to rely on the closing zero.
        if (end == size) {
            platform::DebugLog(QStringLiteral("CIni::ParseDNTString: a string runs past the %1 characters given")
                                   .arg(size));
            return 0;
        }
        // The callback can end the walk by returning 0, and the caller then sees the same 0 as for
        // a malformed list.
        if (callback(list + pos, userData) == 0)
            return 0;
        pos = end + 1;
    }
    // Reached when the last string ends exactly at the limit: the list above with size 4 leaves
    // pos at 4 without a closing zero.
    if (pos >= size) {
        platform::DebugLog(QStringLiteral("CIni::ParseDNTString: the list is not closed within %1 characters")
                               .arg(size));
        return 0;
    }
    return 1;
}

int CIni::IsSectionExist(const QString& section) const
{
    if (section.isNull())
        return 0;
    for (const QString& name : Read(m_path).SectionNames()) {
        if (SameName(name, section))
            return 1;
    }
    return 0;
}

int CIni::IsKeyExist(const QString& section, const QString& key) const
{
    // A key without text exists, because Value returns an empty string for it and not a null one.
    return Value(section, key).isNull() ? 0 : 1;
}

int CIni::DeleteSection(const QString& section) const
{
    if (section.isNull())
        return 0;
    // Also gives 1 when there is no such section, since Change treats "nothing to change" as
    // success.
    return Change(m_path, [&](ProfileFile& file) { return file.RemoveSection(section); }) ? 1 : 0;
}

int CIni::DeleteKey(const QString& section, const QString& key) const
{
    if (!Readable(section, key))
        return 0;
    return Change(m_path, [&](ProfileFile& file) { return file.RemoveKey(section, key); }) ? 1 : 0;
}

int CIni::CopySection(const QString& source, const QString& destination, int failIfExist) const
{
    // Source and destination must differ, because MoveSection deletes the source afterwards and
    // would remove the only copy.
    if (m_path.isEmpty() || source.isNull() || destination.isNull() || SameName(source, destination) ||
        !IsSectionExist(source) || (failIfExist && IsSectionExist(destination)))
        return 0;
    if (HasLineBreak(destination) || destination.contains(QLatin1Char(']')))
        return 0;
    return Change(m_path, [&](ProfileFile& file) {
        // The source lines are collected before ReplaceSection changes the list. They are trimmed
        // and without comments or blank lines, and they replace the destination instead of merging
        // with it.
        file.ReplaceSection(destination, file.SectionLines(source));
        return true;
    }) ? 1 : 0;
}

int CIni::MoveSection(const QString& source, const QString& destination, int failIfExist) const
{
    // The source is deleted only after the copy has been saved, so a failed copy loses nothing.
    return CopySection(source, destination, failIfExist) && DeleteSection(source) ? 1 : 0;
}

int CIni::CopyKey(const QString& sourceSection, const QString& sourceKey, const QString& destSection,
                  const QString& destKey, int failIfExist) const
{
    // Copying within one section is allowed as long as the key name differs in more than case.
    if (!Readable(sourceSection, sourceKey) || destSection.isNull() || destKey.isNull() ||
        (SameName(sourceSection, destSection) && SameName(sourceKey, destKey)) ||
        !IsKeyExist(sourceSection, sourceKey) || (failIfExist && IsKeyExist(destSection, destKey)))
        return 0;
    // The value passes through GetString, so the copy is stored without surrounding quotes, and
    // WriteString still checks the destination names.
    return WriteString(destSection, destKey, GetString(sourceSection, sourceKey));
}

int CIni::MoveKey(const QString& sourceSection, const QString& sourceKey, const QString& destSection,
                  const QString& destKey, int failIfExist) const
{
    // As with sections, the source key goes only after the copy succeeded. If the deletion then
    // fails, both keys remain and the result is 0.
    return CopyKey(sourceSection, sourceKey, destSection, destKey, failIfExist) &&
                   DeleteKey(sourceSection, sourceKey)
               ? 1
               : 0;
}
