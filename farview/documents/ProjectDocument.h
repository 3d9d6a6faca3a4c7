#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

class COnlineProject;
class QIODevice;

// The bytes of a project document (extension "xrt"), without any window:
// the 16-byte signature, the container version (32 bits), then the online
// project as a document item: the item head written by the item's own
// serialisation, followed by the online project's record (CProjectRecord).
class CProjectDocument {
public:
    using Signature = std::array<uint8_t, 16>;
    static constexpr Signature kSignature = {0x7C, 0xA0, 0xB5, 0x8E, 0x3F, 0x17, 0x21, 0xEE,
                                             0xA4, 0x2C, 0xC0, 0x22, 0x66, 0xE8, 0xA5, 0xA3};
    // The newest container version this program reads.
    static constexpr uint32_t kVersion = 0x10000;

    enum Result {
        ok = 0,
        badSignature,    // not a document of this program
        newerVersion,    // container or record version above what this program reads
        tooShort,        // ends before the whole document (or the length it gives) was read
        noItem,          // the online project carries no document item
        recordFailed,    // the online project's record could not be written or read
        tooLarge,        // the project in it unpacks to more than a panel's flash disk holds,
                         // or an entry of it to more than the entry declares
        damagedEntry,    // the project's zip, or an entry of it, cannot be unpacked whole
    };

    // Writes the whole document into the open device out as it goes (the
    // mirror's zips pass through in chunks, never whole in memory). The
    // item's modified flag is left as it is. After a failure out holds a
    // part of a document: write into a temporary and discard it then.
    static Result Write(COnlineProject& project, QIODevice& out,
                        const Signature& signature = kSignature, uint32_t version = kVersion);
    // Reads a document into the online project. On success the item's
    // modified flag is cleared. On failure the item head is put back as it
    // was and the identity is untouched; an unpacked part of the mirror may
    // remain in the mirror folder. The item's post-serialisation hook runs
    // in both directions once its serialisation was called. After
    // damagedEntry and tooLarge the online project's record fault tells which
    // entry and what limit.
    static Result Read(const QByteArray& bytes, COnlineProject& project, const Signature& signature = kSignature,
                       uint32_t version = kVersion);
};
