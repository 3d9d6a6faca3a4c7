#pragma once

#include "kadkit/ZipHelpers.h"

#include <QString>

#include <cstdint>

class CKadArchive;
class CKadkitItem;
class COnlineProject;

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
// Storing zips the mirror beside it and streams the zips into the archive;
// loading checks each length against what the document still holds, streams
// the bytes into a zip beside the mirror and unpacks it with the zip helper's
// containment checks, writing no more than the largest panel flash disk holds
// for each: the flash disk's into "FlashDisk", the storages' into their
// folders beside it (a "FlashDisk" among them is left out). The identity is
// taken only after the mirror was unpacked whole. The temporary zips are
// deleted in both directions.
class CProjectRecord {
public:
    static constexpr uint32_t kVersion = 2100;
    // What marks the storages' zip after the flash disk's.
    static constexpr char kStorageTag[16] = {'F', 'a', 'r', 'v', 'i', 'e', 'w', ' ',
                                             's', 't', 'o', 'r', 'a', 'g', 'e', 's'};
    // Bytes moved between the zip file and the archive at a time.
    static constexpr int64_t kChunk = 64 * 1024;

    enum Result {
        ok = 0,
        notRun,        // the document item never called the record
        newerVersion,  // a record version above kVersion: nothing of it read
        tooShort,      // the document ends inside the record, or N runs past its end
        noMirror,      // the online project names no mirror folder
        zipFailed,     // the mirror cannot be zipped, or the zip cannot be read or written
        badArchive,    // the stored zip cannot be unpacked whole inside the mirror
        tooLarge,      // the stored zip unpacks to more than a panel's flash disk holds,
                       // or one of its entries to more than it declares
    };

    // fault (when given) tells why the stored zip was not unpacked, for
    // badArchive and tooLarge.
    static Result Serialize(CKadArchive& ar, COnlineProject& project, UnZipFault* fault = nullptr);

private:
    static Result Store(CKadArchive& ar, COnlineProject& project);
    static Result Load(CKadArchive& ar, COnlineProject& project, UnZipFault& fault);
    static Result LoadStorages(CKadArchive& ar, const QString& root, UnZipFault& fault);
};
