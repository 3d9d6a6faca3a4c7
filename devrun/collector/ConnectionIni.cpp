/*
 * Reads a whole INI file into a list of sections, each with parallel lists of keys and values, and
 * answers lookups from that list. Open must succeed before lookups find anything; until then they
 * give the default value or an empty list. Lines before the first header go to a section of their
 * own at index 0.
 */
#include "devrun/collector/ConnectionIni.h"

#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <QFile>

bool CConnectionIni::Open(const QString& localPath)
{
    // Cleared before the first check, so a failed Open does not leave the former file's sections
    // behind.
    m_sections.clear();
    QFile file(localPath);
    if (localPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > kMaxFileBytes) {
        platform::DebugLog(QStringLiteral("Connection file %1 is too large to be read (%2 bytes).")
                               .arg(localPath)
                               .arg(file.size()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return false;
    platform::ByteReader in(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Two bytes make one text unit, so an odd last byte is not read.
    const QString text = in.ReadUtf16(static_cast<size_t>(bytes.size()) / 2);

    // Made before the first line is read, so that m_sections.back() below has a section even
    // without a header.
    m_sections.push_back({});
    qsizetype pos = 0;
    QString current;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        // The end lies just behind the line break, or at the end of the text for a last line
        // without one, so each round moves forward.
        end = end < 0 ? text.size() : end + 1;
        const QString line = text.mid(pos, end - pos).trimmed();
        pos = end;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
            m_sections.push_back({});
            current = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        QString key;
        QString value;
        // A line without '=' becomes a key with an empty value. The ';' test applies only here, so
        // ";a=b" is kept under the key ";a".
        if (eq < 0) {
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            key = line;
        } else {
            key = line.left(eq).trimmed();
            value = line.mid(eq + 1).trimmed();
        }
        Section& section = m_sections.back();
        section.keys.append(key);
        section.values.append(value);
        // A section is named by its first line, as the panel's reader does: a
        // header without lines cannot be found.
        section.name = current;
    }
    return true;
}

// The first section with a matching name wins; -1 means none matches.
int CConnectionIni::LookupSection(const QString& name) const
{
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString CConnectionIni::GetValue(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int index = LookupSection(section);
    if (index < 0)
        return defaultValue;
    const Section& s = m_sections[static_cast<size_t>(index)];
    // Searched from the end, so the last of several equal keys gives the value.
    for (qsizetype i = s.keys.size() - 1; i >= 0; --i) {
        if (s.keys[i].compare(key, Qt::CaseInsensitive) == 0) {
            QString value = s.values[i];
            // Only the last ';' cuts: "a;b;c" gives "a;b".
            const qsizetype cut = value.lastIndexOf(QLatin1Char(';'));
            if (cut >= 0)
                value.truncate(cut);
            return value;
        }
    }
    return defaultValue;
}

QStringList CConnectionIni::GetSections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

QStringList CConnectionIni::GetKeysInSection(const QString& section) const
{
    const int index = LookupSection(section);
    return index < 0 ? QStringList() : m_sections[static_cast<size_t>(index)].keys;
}
