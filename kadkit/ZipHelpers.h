#pragma once

// Packing a folder tree (the flash-disk mirror) into one zip file and back.
//
// Entry names are paths relative to the zipped folder with "\\" between the
// components (a file b.txt in the sub-folder sub is "sub\\b.txt"; the folder
// entry itself is "sub\\"), in UTF-8 with the zip's UTF-8 flag when they are
// not plain ASCII. Both "\\" and "/" are accepted as separators on extraction,
// so archives written elsewhere read as well.
//
// A project document keeps its flash-disk mirror as one zip: saving zips
// root + "/FlashDisk" with _ZipFolder and stores the bytes of the zip;
// opening writes the stored bytes to a zip file, unpacks it into
// root + "/FlashDisk" with _UnZipTo and deletes the zip. The mirror's other
// folders (the removable storages) go into a second zip made with
// _ZipFolders and are unpacked the same way.

#include <QString>
#include <QStringList>

#include <cstdint>

// Zips the whole folder (named without a trailing separator) into
// folder + ".zip": in each folder first its files, then for each sub-folder a
// folder entry followed by its contents, both in case-insensitive name order.
// Symbolic links are left out. Returns the archive's path, or "" when the
// folder does not exist or the archive cannot be written. The archive is
// written beside the old one and renamed over it, so a failure leaves an older
// archive of the same name as it was.
QString _Zip(const QString& folder);

// As _Zip, into the archive zipPath, which may lie anywhere outside the folder;
// with a cap as _ZipFolders takes it.
QString _ZipFolder(const QString& folder, const QString& zipPath, uint64_t cap = 0,
                   QStringList* leftOut = nullptr);

// Zips the listed files (absolute, or relative to the zip's folder; each must
// lie inside the zip's folder) into zipPath, stopping at the first file that
// cannot be added. Returns the zip's file name when the first file was added,
// else "" (an empty archive is then left at zipPath). An empty list writes
// nothing and returns "".
QString _Zip(const QString& zipPath, const QStringList& files);

// Zips the named sub-folders of base (each one plain name) into zipPath: for
// each, its folder entry ("name\\") and then its contents as _Zip adds a
// folder's, so the entries are relative to base. Returns zipPath, or "" when
// a folder cannot be read or the archive cannot be written.
//
// With a cap (bytes; 0: none) the files' sizes in the archive add up to no
// more than the cap: the files are taken in the archive's order, each at the
// size it has when it is taken, and a file that would take the total past
// the cap is left out, its entry name appended to leftOut (when given), so
// that _UnZip with the same cap unpacks what was written. Folder entries are
// always kept.
QString _ZipFolders(const QString& zipPath, const QString& base, const QStringList& folders,
                    uint64_t cap = 0, QStringList* leftOut = nullptr);

// Why an extraction failed, so that a message can name the fault.
struct UnZipFault {
    enum Kind {
        none = 0,
        unreadable,    // the archive itself cannot be read (not a zip, cut, damaged directory)
        damagedEntry,  // an entry's data cannot be read back whole (a data or check-sum error)
        refusedEntry,  // an entry would be written outside the target folder, or is a link
        writeFailed,   // an entry's file or folder cannot be made on disk
        tooLarge,      // the entries declare more than the room allowed (limit: that room)
        entryTooLarge, // an entry unpacks to more than its headers declare (limit: what they declare)
    };
    Kind kind = none;
    QString entry;       // the entry's name as the archive holds it, for the entry kinds
    uint64_t limit = 0;  // bytes, for the two size kinds
};

// Extracts zipPath. With newFolder set the target folder is the zip path
// without its extension (made when missing), else the zip's own folder. Each
// entry's full target path is appended to names, in archive order.
//
// Entries are written only inside the target folder: a name that is absolute,
// has a drive or a ":" in it, contains a ".." component, or would resolve
// (through links already on disk) outside the target is refused and logged,
// and so is every symbolic-link entry. Files are written through a temporary
// and renamed into place; an existing file of the same name is replaced.
//
// Returns the number of names in the list, which is unchanged when no file
// exists at zipPath. Returns -1 when the archive cannot be read (damaged,
// truncated, a data error) or when any entry was refused or could not be
// written; the entries extracted before stay and are listed. fault (when
// given) tells the first reason.
//
// The unpacked size may not pass cap (0: no cap of the caller's) nor the
// free space of the target's file system less a margin. The sizes the
// entries declare are added up first, and an archive whose total passes the
// room writes nothing. As the declared sizes may lie, each entry is stopped
// as soon as it unpacks past what it declares, so no more than the declared
// total is ever written. An archive stopped for its size has everything this
// call unpacked removed again and left out of names.
int _UnZip(const QString& zipPath, QStringList& names, int newFolder, uint64_t cap = 0, UnZipFault* fault = nullptr);

// As _UnZip, into the folder target (made when missing), wherever the zip lies.
//
// With damaged given, an entry whose data cannot be read back whole (a data
// or check-sum error) costs only itself: nothing of it is written (a file of
// its name stays as it was), its name as the archive holds it is appended to
// damaged, and the other entries unpack as ever. Refused entries, the bound
// and the room hold as without it.
int _UnZipTo(const QString& zipPath, const QString& target, QStringList& names, uint64_t cap = 0,
             UnZipFault* fault = nullptr, QStringList* damaged = nullptr);

// The names of an archive's entries in archive order; false when the
// archive cannot be read.
bool _ZipEntryNames(const QString& zipPath, QStringList& names);

namespace kadkit {
// Tests give the free space an extraction finds on the target's file system
// (bytes), as a small disk would have it; a negative figure restores the
// real one.
void SetFreeSpaceForTesting(int64_t bytes);
}  // namespace kadkit
