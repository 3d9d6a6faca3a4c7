#pragma once

#include "kadkit/ZipHelpers.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class CKadArchive;
class CKadkitItem;
class COnlineProject;
class QTemporaryDir;

// The online project's record in a project document, after the item head
// (little-endian, no padding): the record version (2100), the panel model ID
// (16 bits), the panel address (32 bits, first octet in the high byte), the
// project stamp (32 bits), the length N of the mirror's zip (64 bits) and the
// N bytes of the zip of the mirror's "FlashDisk" folder, entries relative to
// that folder.
//
// When the mirror holds folders beside "FlashDisk" (the removable storages,
// where the upload puts user images and recipe files and the session's
// engines may write, such as a recipe file saved under
// "Storage Card/Nim_Recipe"), the record goes on with the 16 bytes of
// kStorageTag, the length M of their zip (64 bits) and the M bytes of the zip
// of those folders, entries relative to the mirror's root
// ("Storage Card\Nim_Recipe\Fvr00001.CSV"). A reader that stops after the
// flash disk's zip, as earlier builds do, reads the rest of the document as
// ever; bytes after that zip which do not start with the tag are ignored.
//
// One bound holds for the storages at both ends: storing keeps the files of
// the storages whose sizes add up to no more than kStorageBytes and leaves
// the rest out, naming them; loading unpacks no more than that. The flash
// disk's zip unpacks to no more than the largest panel flash disk holds, and
// storing refuses a flash disk that holds more, naming the files past it. A
// storages' part that cannot be read costs the storages alone: the flash
// disk is whole by then, the record loads, and the outcome says which
// storages were left out and why; a damaged file among them costs only
// itself.
//
// Storing zips the mirror and streams the zips into the archive; loading
// checks each length against what the document still holds, streams the
// bytes into a zip and unpacks it with the zip helper's containment checks:
// the flash disk's into "FlashDisk", the storages' into their folders beside
// it (a "FlashDisk" among them is left out). The zips and the storages being
// unpacked stand in a working folder of the mirror's root, made afresh
// under a name nothing there has, so no storage can meet them, and removed
// again in both directions. The identity is taken only
// after the flash disk was unpacked whole.
class CProjectRecord {
public:
    static constexpr uint32_t kVersion = 2100;
    // What marks the storages' zip after the flash disk's.
    static constexpr char kStorageTag[16] = {'F', 'a', 'r', 'v', 'i', 'e', 'w', ' ',
                                             's', 't', 'o', 'r', 'a', 'g', 'e', 's'};
    // Bytes moved between the zip file and the archive at a time.
    static constexpr int64_t kChunk = 64 * 1024;
    // What a document keeps of the storages, unpacked: as much as the largest
    // panel flash disk holds, the bound earlier builds unpack the storages
    // with, so they read every document this one writes.
    static constexpr uint64_t kStorageBytes = 128ull << 20;

    enum Result {
        ok = 0,
        notRun,        // the document item never called the record
        newerVersion,  // a record version above kVersion: nothing of it read
        tooShort,      // the document ends inside the record, or N runs past its end
        noMirror,      // the online project names no mirror folder
        zipFailed,     // the mirror cannot be zipped, or the zip cannot be read or written
        badArchive,    // the stored zip cannot be unpacked whole inside the mirror
        tooLarge,      // the stored zip unpacks to more than its bound allows,
                       // or one of its entries to more than it declares
    };

    // What became of the storages beside the flash disk.
    struct Storages {
        // Stored: the files left out to keep within kStorageBytes, as the
        // zip names them ("Storage Card\Nim_UserImage\Line.bmp").
        QStringList leftOut;
        // Loaded: ok when the document's storages came back or it holds
        // none; else why they were left out (tooShort, zipFailed, badArchive
        // or tooLarge, with the fault for the last two).
        Result result = ok;
        UnZipFault fault;
        // Loaded: the storages (the folders beside the flash disk) the
        // document holds, as far as their zip can be read.
        QStringList names;
        // Loaded: the files of the storages whose entries cannot be read
        // back whole, as the zip names them; each is left out, and the rest
        // of the storages came back when result is ok.
        QStringList damaged;

        // Whether the open left anything of the document's storages out.
        bool AnyLeftOut() const { return result != ok || !damaged.isEmpty(); }
    };

    struct Outcome {
        Result result = notRun;
        // Why the flash disk's zip was not unpacked, for badArchive and tooLarge.
        UnZipFault fault;
        // Stored: the files of the flash disk that would take it past what a
        // document's flash disk may unpack to ("FlashDisk\Logging\...");
        // the record is then refused with tooLarge and nothing is written.
        QStringList flashDiskLeftOut;
        Storages storages;
    };

    static Outcome Serialize(CKadArchive& ar, COnlineProject& project);

private:
    static Result Store(CKadArchive& ar, COnlineProject& project, Outcome& outcome);
    static Result Load(CKadArchive& ar, COnlineProject& project, Outcome& outcome);
    static void LoadStorages(CKadArchive& ar, const QString& root, const QTemporaryDir& work,
                             Storages& storages);
};
