#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The recent-project list of the Project menu, kept in the settings section
// "Recent File List" as "File1", "File2", ... (most recent first). One menu
// command per entry, from ID_FILE_MRU_FIRST on.
class CRecentFileList {
public:
    static constexpr const char* kSection = "Recent File List";
    static constexpr int ID_FILE_MRU_FIRST = 57616;
    static constexpr int kMaxSize = 16;
    static constexpr int kDisplayLength = 30;

    // size is clamped to 0..16.
    explicit CRecentFileList(int size);

    void ReadList();
    // Writes the list merged with what the settings hold now: another
    // instance may have written its own list since this one read it. The
    // documents this instance added since then come first, then the stored
    // list, then the rest of this one's, without repeats and within the
    // size; an entry this instance removed stays out. Another instance's
    // write waits until this one's is done. False when the settings could
    // not be written.
    bool WriteList() const;

    void Add(const QString& path);
    void Remove(int index);
    int GetSize() const { return m_size; }
    const QStringList& Entries() const { return m_entries; }
    // The menu text of entry index: "&<n> <path shortened to 30 characters>".
    QString MenuText(int index) const;

private:
    // The stored entries, each read by its name ("File1", ...) through value.
    QStringList StoredEntries(const std::function<QString(const char* entry)>& value) const;

    int m_size;
    QStringList m_entries;
    // Since the list was last read: the documents added and the entries removed.
    QStringList m_added;
    QStringList m_removed;
};
