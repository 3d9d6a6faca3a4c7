#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QSaveFile;

// The recent-project list of the Project menu (most recent first). One menu
// command per entry, from ID_FILE_MRU_FIRST on.
//
// The list is kept in a file of its own beside the settings file, read and
// written whole: instances that quit at one moment each merge their list
// with the stored one, which they must read as the file is now. The settings
// are cached per process and taken as unchanged while the file's size and
// time are, which another instance's write may leave as they were. A list
// that earlier builds kept in the settings ("Recent File List", "File1",
// "File2", ...) is taken over while the file does not exist yet.
//
// A stored list is never lost unseen. A damaged file (cut off, or not a list
// of paths) gives the paths it holds before the damage (a whole list with
// other entries among its paths: all of its paths), and is kept beside the
// list, under a name of its own, before the next write replaces it; a
// damaged list whose bytes a kept copy already holds (a file other than the
// list itself) is not kept again. In the list's place, anything but a file
// (a folder, a pipe) is not opened and never written over: the list then
// lives only in memory.
class CRecentFileList {
public:
    static constexpr const char* kSection = "Recent File List";
    static constexpr int ID_FILE_MRU_FIRST = 57616;
    static constexpr int kMaxSize = 16;
    static constexpr int kDisplayLength = 30;

    // size is clamped to 0..16.
    explicit CRecentFileList(int size);

    // The stored list's file: "Farview 2.10 recent.json" beside the settings
    // file, a JSON array of the documents' paths; its writers take turns on
    // the lock file "Farview 2.10 recent.json.lock" beside it.
    static QString FileName();
    // Where the n-th damaged list (from 1) is kept: FileName() followed by
    // ".damaged", then ".damaged-2", ".damaged-3", ...; a name already taken
    // is never written over, and the same bytes are kept under one name only.
    static QString DamagedFileName(int n);

    void ReadList();
    // Writes the list merged with the one stored now: another instance may
    // have written its own list since this one read it. The documents this
    // instance added since then come first, then the stored list, then the
    // rest of this one's, without repeats and within the size; an entry this
    // instance removed stays out. Another instance's write waits until this
    // one's is done. False when the list could not be written; a stored list
    // that cannot be read (not a file), or a damaged one that cannot be kept
    // aside, is not written over; failure then says why, in words for the
    // user.
    bool WriteList(QString* failure = nullptr) const;
    // Whether documents were added or entries removed since the list was
    // read: what a write that fails loses.
    bool Changed() const { return !m_added.isEmpty() || !m_removed.isEmpty(); }
    // A new size (clamped as the constructor does); entries beyond it go.
    void SetSize(int size);

    void Add(const QString& path);
    void Remove(int index);
    int GetSize() const { return m_size; }
    const QStringList& Entries() const { return m_entries; }
    // The menu text of entry index: "&<n> <path shortened to 30 characters>".
    QString MenuText(int index) const;

    // Runs on the new list's file, its bytes written but not yet flushed,
    // just before it replaces the stored list; an empty hook runs nothing. A
    // test cancels the write there (QSaveFile::cancelWriting) as a list that
    // cannot be replaced would, or sends the bytes to a full disk.
    using ReplaceHook = std::function<void(QSaveFile& file)>;
    static void SetBeforeReplaceHookForTesting(ReplaceHook hook);

private:
    enum class Stored {
        readable,
        // Not whole: the entries are those before the damage, and damaged
        // holds the file's bytes.
        damaged,
        // There, but not a file that can be read: no entries.
        unreadable,
    };
    // The stored entries as the file (or, before it exists, the settings)
    // holds them now, within the size.
    Stored StoredEntries(QStringList& entries, QByteArray& damaged) const;
    // Keeps the bytes of a damaged list under the first damaged name not
    // taken, unless a kept copy holds them already; false (and why) when
    // they could not be written whole.
    static bool KeepDamaged(const QByteArray& bytes, QString& failure);

    int m_size;
    QStringList m_entries;
    // Since the list was last read: the documents added and the entries removed.
    QStringList m_added;
    QStringList m_removed;
};
