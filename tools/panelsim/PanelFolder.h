#pragma once

#include <QByteArray>
#include <QString>

#include <QFile>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace panelsim {

// The panel's storages as a folder on this machine: "\FlashDisk\data\x.dat"
// is <root>/FlashDisk/data/x.dat. Like the panel's file system it ignores
// case. Nothing outside the root is ever reached: every component of a panel
// path must be one plain name, symbolic links are not followed, and the
// resolved path must lie inside the root.
class PanelFolder {
public:
    struct Entry {
        QString name;  // relative to the listed folder, sub-folders joined by '\'
        uint32_t attributes = 0;
        uint32_t size = 0;
    };

    PanelFolder() = default;
    explicit PanelFolder(const QString& root);

    bool IsValid() const { return !m_root.isEmpty(); }
    // The local path of an existing file or folder, or empty.
    QString Resolve(const QString& panelPath) const;
    // Every file below the folder, walked depth first in case-insensitive
    // order; empty when the folder does not exist.
    std::vector<Entry> List(const QString& panelFolder) const;
    // length bytes at offset of a file that is not empty and holds them. The
    // file stays open for the next block of the same path, and its folder for
    // the next file of the same folder, so a path is resolved once per
    // folder: a file is then opened inside the folder's handle, never
    // through a symbolic link.
    bool ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length, QByteArray& out) const;
    // The same into `out`, which holds length bytes.
    bool ReadBlock(const QString& panelPath, uint64_t offset, uint32_t length, uint8_t* out) const;
    // A whole file that is not empty.
    bool ReadWhole(const QString& panelPath, QByteArray& out) const;
    // The recipe-file folder ("\Storage Card\Nim_Recipe\") of the first
    // removable storage, in the order card, USB, SD, that holds one; empty
    // when none does.
    QString RecipeFileFolder() const;

private:
    void Walk(const QString& dir, const QString& prefix, std::vector<Entry>& entries) const;

    // The file the last block came from and its folder; a copy of the
    // folder starts without.
    struct OpenFile {
        OpenFile() = default;
        OpenFile(const OpenFile&) {}
        OpenFile& operator=(const OpenFile&)
        {
            std::lock_guard lock(mutex);
            Close();
            return *this;
        }
        ~OpenFile() { Close(); }
        void CloseFile();
        void Close();
        std::mutex mutex;
        QString folderPanelPath;
        QString folderLocal;
        int folder = -1;
        QString panelPath;
        int file = -1;
        uint64_t size = 0;
    };
    // Makes the file of panelPath the open one; false when it cannot be read.
    bool OpenForBlocks(const QString& panelPath) const;

    QString m_root;  // canonical
    mutable OpenFile m_open;
};

}  // namespace panelsim
