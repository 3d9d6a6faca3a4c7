#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A configuration document of sections and key=value lines, held in memory.
// Files are UTF-16LE text without a byte-order mark, as the panel's own tools
// write them. Lines before the first header form the implicit section (index
// 0, empty name). Comment lines are not kept, so a write-back drops them.
//
// Paths are panel path texts; every disk access goes through the storage
// service.
class CIniEx {
public:
    explicit CIniEx(int growthStep = 4);
    // Writes a changed document back when write-when-changed is set.
    virtual ~CIniEx();
    CIniEx(const CIniEx&) = delete;
    CIniEx& operator=(const CIniEx&) = delete;

    // 1 when the file was read, 0 otherwise (the options are kept either way).
    int Open(const QString& path, int writeWhenChange = 1, int ignored = 1, int caseInsensitive = 1,
             int backupOnWrite = 0);

    // The value of the last matching key of the first matching section, cut
    // before its last ';' and trimmed; the default when there is none.
    QString GetValue(const QString& section, const QString& key, const QString& defaultValue) const;
    QString GetValue(const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);
    void SetValue(const QString& key, const QString& value);
    int RemoveKey(const QString& section, const QString& key);
    int RemoveKey(const QString& key);
    int RemoveSection(const QString& section);
    void GetSections(QStringList& names) const;
    void GetKeysInSection(const QString& section, QStringList& keys) const;

    // Writes a changed document back (a whole new file, put in place by a
    // rename); returns the backup file's name, empty when nothing was written
    // or no backup was made.
    QString WriteFile(int backup);
    void ResetContent();

    bool GetWriteWhenChange() const { return m_writeWhenChange; }
    void SetWriteWhenChange(bool on) { m_writeWhenChange = on; }
    void SetBackupFileName(const QString& name) { m_backupName = name; }
    // The next free numbered name beside the document ("PLCDrvs.inf.001", ...);
    // also remembered as the backup name.
    QString FindBackupFile();

    QString GetPath() const { return m_path; }
    bool IsChanged() const { return m_changed; }

private:
    int LookupSection(const QString& section) const;
    int LookupKey(int section, const QString& key) const;
    bool CompareStrings(const QString& a, const QString& b) const;
    bool GrowIfNecessary();
    // The next line of text from pos (up to and including a line feed), trimmed.
    static QString GetSingleLine(const QString& text, qsizetype& pos);
    static void WriteString(QByteArray& buffer, const QString& text);
    // A new section index named name; -1 when the tables cannot grow.
    int AppendSection(const QString& name);

    QString m_path;
    std::vector<QString> m_sections;
    std::vector<QStringList> m_keys;
    std::vector<QStringList> m_values;
    int m_top = -1;        // the highest section index in use
    int m_capacity = 0;
    int m_growthStep;
    bool m_changed = false;
    bool m_ignoreCase = true;
    bool m_writeWhenChange = false;
    bool m_backupOnWrite = false;
    QString m_backupName;
};
