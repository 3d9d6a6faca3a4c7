#pragma once

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class QIODevice;

// A document stream in one direction: a storing archive collects the bytes
// that items write (in memory, or passed on to a device as they come), a
// loading archive hands out the bytes of a document to the items that read
// them. Fields are little-endian without padding.
//
// Failures are a state, not exceptions: a read past the end, a string longer
// than what is left, or an operation against the archive's direction puts the
// archive into a failed state with its error; every later operation then does
// nothing (reads give zero or empty text). Callers check IsOk() once after
// serialising a whole object.
class CKadArchive {
public:
    enum Mode { store = 0, load = 1 };
    enum Error {
        none = 0,
        endOfFile,    // a field or string runs past the end of the bytes
        badMode,      // a write to a loading archive or a read from a storing one
        writeFailed,  // the device of a storing archive did not take the bytes
    };

    // A storing archive that keeps its bytes in memory.
    CKadArchive();
    // A storing archive that writes its bytes into an open device as they
    // come, holding back no more than a small buffer: a document many times
    // larger than its fields never stands whole in memory. Flush() writes
    // what is held back.
    explicit CKadArchive(QIODevice* device);
    // A loading archive over a copy of the document's bytes.
    explicit CKadArchive(const QByteArray& bytes);
    CKadArchive(const CKadArchive&) = delete;
    CKadArchive& operator=(const CKadArchive&) = delete;

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    bool IsOk() const { return m_error == none; }
    Error GetError() const { return m_error; }

    // The bytes written so far (storing in memory).
    const QByteArray& Data() const { return m_writer.Data(); }
    // Writes what a storing archive holds back into its device; false (and
    // the archive failed) when the device does not take it. Nothing to do
    // for an archive in memory.
    bool Flush();
    // Bytes not yet read (loading).
    size_t Remaining() const;

    void WriteU8(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteU64(uint64_t v);
    void WriteBytes(const QByteArray& bytes);
    // The framework's wide-string form: FF FE FF, the length in characters
    // (one byte below 255, else FF and 16 bits below 0xFFFE, else FF FF FF
    // and 32 bits below 0xFFFFFFFF, else FF FF FF FF FF FF FF and 64 bits),
    // then the UTF-16LE text without a terminator.
    void WriteString(const QString& text);

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    uint64_t ReadU64();
    QByteArray ReadBytes(size_t n);
    // Reads the wide form above, and also the single-byte form of older
    // writers (a length without the FF FE FF mark, text in the ANSI code
    // page). The length is checked against what is left before any text is
    // allocated.
    QString ReadString();

private:
    bool CanWrite();
    bool CanRead();
    void Fail(Error error, const char* what);
    template <typename T>
    T ReadField(T (platform::ByteReader::*read)());
    uint64_t ReadLengthAfter(uint8_t first, bool allowWideMark, bool& wide);
    // Passes the held-back bytes on to the device once they are many.
    void Drain();

    Mode m_mode;
    Error m_error = none;
    platform::ByteWriter m_writer;
    QIODevice* m_device = nullptr;
    QByteArray m_bytes;
    platform::ByteReader m_reader;
};
