#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Whole-file encryption of encrypted backup documents and the remote-user
// file: the cipher in electronic-codebook mode over the file padded to whole
// blocks, followed by one trailer byte '0' + the number of padding bytes.
// Results are 0 for done, else the system error code of the failing step.
// Source and target are panel path texts, resolved inside the mirror.
class CEncryption {
public:
    // EncryptFileW's answer for an empty key; nothing is read or written.
    static constexpr uint32_t kEmptyKey = 0xFFFF;
    // A step that failed without a system error code.
    static constexpr uint32_t kNoErrorCode = 0xFFFFFFFF;

    virtual ~CEncryption() = default;

    // A target is written through a temporary and a rename, so a failure
    // leaves any earlier target as it was. A key the cipher cannot take
    // (not 4..56 characters, or characters without a single-byte form) is
    // refused with ERROR_INVALID_PARAMETER before anything is read.
    static uint32_t EncryptFileW(const QString& source, const QString& target, const QString& key);
    // A source that is not cipher blocks plus a trailer '0'..'7' (whose
    // padding fits the blocks) is refused with ERROR_INVALID_DATA.
    static uint32_t DecryptFileW(const QString& source, const QString& target, const QString& key);

    // The same two forms in memory, for a secret that should not reach the
    // disk in clear: sealed is the file's bytes, plain its clear content.
    // Results and refusals as the file forms; the output is empty on failure.
    static uint32_t EncryptBuffer(const QByteArray& plain, const QString& key, QByteArray& sealed);
    static uint32_t DecryptBuffer(const QByteArray& sealed, const QString& key, QByteArray& plain);

    // count characters of text to single bytes, no terminator; out holds count
    // bytes (characters past the text's end give 0). False for a count of 0 or
    // a character without a single-byte form.
    static bool UnicodeToChar(const QString& text, unsigned char* out, unsigned count);
    // At most count - 1 bytes of text (up to its first 0) to characters; out is
    // cleared first. False for a count of 0 or a null text.
    static bool CharToUnicode(const unsigned char* text, QString& out, unsigned count);

    // The key text of the remote-user file "Ruserinfo.dat". It is a setting
    // (section "Security", value "RemoteUserKey") whose default is the key
    // every panel uses, so files already written stay readable. Never logged.
    static QString RemoteUserKey();
};
