#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The collector's read-only reader of the connection INI files (PLCDrvs.inf,
// PLC<n>.err): UTF-16LE text of "[section]" headers and key=value lines, read
// straight from a local file. Lookups match names without regard to case; a
// value is cut at its last ';' and not trimmed afterwards.
class CConnectionIni {
public:
    // Larger files are not connection files; they are refused unread.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // True when the file was read (a missing, empty, unreadable or oversized
    // file gives false and an empty document).
    bool Open(const QString& localPath);

    QString GetValue(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // Every section name in file order, the implicit section's empty name first.
    QStringList GetSections() const;
    // The keys of the first section of that name, in file order.
    QStringList GetKeysInSection(const QString& section) const;

private:
    struct Section {
        QString name;
        QStringList keys;
        QStringList values;
    };
    int LookupSection(const QString& name) const;

    std::vector<Section> m_sections;
};
