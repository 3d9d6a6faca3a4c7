/*
 * Keeps a configuration document in memory as three parallel tables of section names, keys and
 * values, where one index means the same section in all three and m_top is the last in use. Open
 * fills them line by line, the lookups turn names into indexes for reading and editing, and edits
 * set m_changed. WriteFile rebuilds the whole text from the tables, but only when that flag and a
 * path are set. Open and the destructor can also start such a write, so changes may reach the disk
 * without a direct call.
 */
#include "kernit/files/IniEx.h"

#include "kernit/storage/PanelPath.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/WholeFile.h"
#include "platform/ByteReader.h"
#include "platform/LeadingNumber.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <new>

using namespace win32;

namespace {

// A backup's number: the digits that start the last three characters of its
// name, 0 when there are none.
int BackupNumber(const QString& name)
{
    // An ending of "012" gives 12 and "inf" gives 0. As no sign is taken, "-12" counts as no
    // number.
    platform::LeadingNumberForm form;
    form.blanks = platform::LeadingNumberForm::Blanks::None;
    form.sign = false;
    form.maxDigits = 3;
    return int(platform::ReadLeadingNumber(QStringView(name).right(3), 10, form).magnitude);
}

}  // namespace

// A negative step would make the capacity negative, and the cast to size_t in GrowIfNecessary
// would then ask for a huge table.
CIniEx::CIniEx(int growthStep) : m_growthStep(growthStep > 0 ? growthStep : 4) {}

CIniEx::~CIniEx()
{
    // Must run before ResetContent, which clears the path and the changed flag that WriteFile
    // depends on.
    if (m_writeWhenChange)
        WriteFile(m_backupOnWrite ? 1 : 0);
    ResetContent();
}

// The options given to Open stay as they are.
void CIniEx::ResetContent()
{
    m_sections.clear();
    m_keys.clear();
    m_values.clear();
    m_top = -1;
    m_capacity = 0;
    m_path.clear();
    m_changed = false;
}

bool CIniEx::GrowIfNecessary()
{
    // The next index must lie below m_capacity: with a step of 4, the fifth section (m_top is 3)
    // raises it from 4 to 8.
    if (m_top + 1 < m_capacity)
        return true;
    try {
        m_capacity += m_growthStep;
        m_sections.reserve(size_t(m_capacity));
        m_keys.reserve(size_t(m_capacity));
        m_values.reserve(size_t(m_capacity));
        return true;
    } catch (const std::bad_alloc&) {
        // Without room for the tables the document is dropped, not half kept.
        const QString path = m_path;
        // This also clears m_changed, so the next WriteFile does not replace the file with an
        // empty document.
        ResetContent();
        m_path = path;
        return false;
    }
}

// The three tables grow together, which keeps an index valid in all of them. A name that is
// already there is not refused.
int CIniEx::AppendSection(const QString& name)
{
    if (!GrowIfNecessary())
        return -1;
    m_sections.push_back(name);
    m_keys.emplace_back();
    m_values.emplace_back();
    return ++m_top;
}

// Without a line feed the rest of the text is the line, and pos then stands at the end, which
// stops the loop in Open. Trimming also removes the carriage return of a CRLF pair.
QString CIniEx::GetSingleLine(const QString& text, qsizetype& pos)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
    const qsizetype next = end < 0 ? text.size() : end + 1;
    const QString line = text.mid(pos, next - pos).trimmed();
    pos = next;
    return line;
}

int CIniEx::Open(const QString& path, int writeWhenChange, int, int caseInsensitive, int backupOnWrite)
{
    // An edited document is written before it is replaced, even with write-when-changed off, and
    // without a backup.
    if (!m_path.isEmpty()) {
        WriteFile(0);
        ResetContent();
    }
    m_writeWhenChange = writeWhenChange != 0;
    m_ignoreCase = caseInsensitive != 0;
    m_backupOnWrite = backupOnWrite != 0;

    // Every character read comes from the bytes there are; an odd last byte is no character.
    QByteArray bytes;
    ReadWholeFile(path, &bytes);
    platform::ByteReader reader(bytes.constData(), size_t(bytes.size()));
    const QString text = reader.ReadUtf16(reader.Size() / 2);
    if (text.isEmpty())
        return 0;

    // Content set while there was no path is dropped only here, so a failed read leaves it in
    // place.
    ResetContent();
    if (AppendSection(QString()) != 0)
        return 0;
    QString current;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QString line = GetSingleLine(text, pos);
        if (line.size() >= 2 && line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']')) {
            // The lines "[A]", "[B]", "x=1" give the names "", "" and "B". A has no line to name
            // it, so WriteFile leaves out its header.
            if (AppendSection(QString()) < 0)
                return 0;
            current = line.mid(1, line.size() - 2);
            continue;
        }
        // The first '=' divides, so "a=b=c" has the key "a" and the value "b=c". A line without
        // one becomes a key with an empty value and is written back with an '=' added.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        QString key, value;
        if (equals < 0) {
            if (line.isEmpty() || line.front() == QLatin1Char(';'))
                continue;
            key = line;
        } else {
            key = line.left(equals).trimmed();
            value = line.mid(equals + 1).trimmed();
        }
        m_keys[size_t(m_top)].append(key);
        m_values[size_t(m_top)].append(value);
        // A section gets its name from its first line: one without lines cannot be found.
        m_sections[size_t(m_top)] = current;
    }
    // Set last: until then the document has no path, and WriteFile leaves the disk alone.
    m_path = path;
    return 1;
}

bool CIniEx::CompareStrings(const QString& a, const QString& b) const
{
    return a.compare(b, m_ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// The first match wins, so a second section of the same name is not reached by name.
int CIniEx::LookupSection(const QString& section) const
{
    for (int i = 0; i <= m_top; ++i) {
        if (CompareStrings(m_sections[size_t(i)], section))
            return i;
    }
    return -1;
}

// Searches from the end, so a repeated key gives its last value. A section of -1 is accepted,
// which lets callers pass on a failed LookupSection unchecked.
int CIniEx::LookupKey(int section, const QString& key) const
{
    if (section < 0 || section > m_top)
        return -1;
    const QStringList& keys = m_keys[size_t(section)];
    for (qsizetype i = keys.size() - 1; i >= 0; --i) {
        if (CompareStrings(keys[i], key))
            return int(i);
    }
    return -1;
}

QString CIniEx::GetValue(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int s = LookupSection(section);
    const int k = LookupKey(s, key);
    if (k < 0)
        return defaultValue;
    // Only this copy is cut; the stored value keeps its comment for the write-back. "80;a;b" gives
    // "80;a".
    QString value = m_values[size_t(s)][k];
    const qsizetype comment = value.lastIndexOf(QLatin1Char(';'));
    if (comment >= 0)
        value.truncate(comment);
    return value.trimmed();
}

QString CIniEx::GetValue(const QString& key) const { return GetValue(QString(), key, QString()); }

void CIniEx::SetValue(const QString& section, const QString& key, const QString& value)
{
    // The unnamed section must exist before a named one is added: its lines are written without a
    // header and so have to come first.
    if (m_top < 0 && AppendSection(QString()) < 0)
        return;
    int s = LookupSection(section);
    if (s < 0) {
        s = AppendSection(section);
        if (s < 0)
            return;
        m_changed = true;
    }
    const int k = LookupKey(s, key);
    if (k >= 0) {
        QString& old = m_values[size_t(s)][k];
        if (!CompareStrings(old, value))
            m_changed = true;
        // The whole stored value is replaced, along with any comment behind it.
        old = value;
        return;
    }
    m_keys[size_t(s)].append(key);
    m_values[size_t(s)].append(value);
    m_changed = true;
}

void CIniEx::SetValue(const QString& key, const QString& value) { SetValue(QString(), key, value); }

int CIniEx::RemoveKey(const QString& section, const QString& key)
{
    const int s = LookupSection(section);
    const int k = LookupKey(s, key);
    if (k < 0)
        return 0;
    // Of repeated keys only the last goes, and the one before it then answers GetValue.
    m_keys[size_t(s)].removeAt(k);
    m_values[size_t(s)].removeAt(k);
    m_changed = true;
    return 1;
}

int CIniEx::RemoveKey(const QString& key) { return RemoveKey(QString(), key); }

int CIniEx::RemoveSection(const QString& section)
{
    const int s = LookupSection(section);
    if (s < 0)
        return 0;
    // Names, keys and values leave together, so the sections after it keep their lines.
    m_sections.erase(m_sections.begin() + s);
    m_keys.erase(m_keys.begin() + s);
    m_values.erase(m_values.begin() + s);
    // m_capacity stays, because erasing from a vector does not give up its reserved room.
    --m_top;
    m_changed = true;
    return 1;
}

// Adds to names without clearing it; unnamed sections appear as empty strings.
void CIniEx::GetSections(QStringList& names) const
{
    for (int i = 0; i <= m_top; ++i)
        names.append(m_sections[size_t(i)]);
}

void CIniEx::GetKeysInSection(const QString& section, QStringList& keys) const
{
    const int s = LookupSection(section);
    if (s >= 0)
        keys.append(m_keys[size_t(s)]);
}

// Writes the low byte first whatever the machine's own byte order.
void CIniEx::WriteString(QByteArray& buffer, const QString& text)
{
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        buffer.append(char(unit & 0xFF));
        buffer.append(char(unit >> 8));
    }
}

QString CIniEx::FindBackupFile()
{
    if (m_path.isEmpty())
        return QString();
    // The stem is cut in the file's own name, never in a folder's.
    qsizetype cut = m_path.size() - 1;
    while (cut >= 0 && !CPanelPath::IsSeparator(m_path.at(cut)))
        --cut;
    const QString folder = m_path.left(cut + 1);
    QString stem = m_path.mid(cut + 1);
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        stem.truncate(dot);

    // With ".001" and ".004" present the new ending is ".005": gaps are not filled. The pattern
    // also matches longer names that begin with the stem, which can only raise the number.
    int highest = 0;
    WIN32_FIND_DATA found;
    HANDLE find = CStorageManager::NimFindFirstFile(folder + stem + QStringLiteral("*.*"), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            highest = std::max(highest, BackupNumber(found.cFileName));
        } while (FindNextFile(find, &found));
        FindClose(find);
    }
    m_backupName = m_path + QString::asprintf(".%.3d", highest + 1);
    return m_backupName;
}

QString CIniEx::WriteFile(int backup)
{
    if (!m_changed || m_path.isEmpty())
        return QString();
    CStorageManager* storage = CStorageManager::Instance();
    QString backupName;
    // The copy must come before NimSaveFile, which replaces the content being kept. A backup name
    // already set is used again. When the copy fails the document is still written, and the result
    // is empty.
    if (backup) {
        if (m_backupName.isEmpty())
            FindBackupFile();
        if (storage->NimCopyFile(m_path, m_backupName, 0))
            backupName = m_backupName;
    }

    QByteArray bytes;
    for (int i = 0; i <= m_top; ++i) {
        const QString& name = m_sections[size_t(i)];
        if (!name.isEmpty())
            WriteString(bytes, QLatin1Char('[') + name + QStringLiteral("]\n"));
        const QStringList& keys = m_keys[size_t(i)];
        const QStringList& values = m_values[size_t(i)];
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const QString& key = keys[k];
            // An empty key gets no '=', so its value stands alone on the line.
            WriteString(bytes, key + (key.isEmpty() ? QString() : QStringLiteral("=")) + values[k] +
                                   QLatin1Char('\n'));
        }
    }
    if (!storage->NimSaveFile(m_path, bytes)) {
        platform::DebugLog(QStringLiteral("INI document not written: ") + m_path);
        return QString();
    }
    // Cleared only after a successful save, so a failed one can be tried again.
    m_changed = false;
    return backupName;
}
