/*
 * Encrypts and decrypts whole files or byte arrays under a text key, and converts text to and from
 * single bytes. KeyBytes turns the key into bytes before any file is opened, SourceFile reads the
 * input, and Seal or Open does padding and ciphering in memory, so the file and buffer forms share
 * one format: cipher blocks followed by a one-byte trailer. WriteTarget then puts a file result in
 * place through TargetFile. The encrypting and decrypting functions answer ERROR_SUCCESS or an
 * error code.
 */
#include "kernit/security/Encryption.h"

#include "kernit/security/Blowfish.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/Win32File.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/SettingsKey.h"
#include "platform/Win32Error.h"

#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace {

// The trailer is a digit character, '0' plus the number of padding bytes, hence '0' to '7'.
constexpr char kPaddingBase = '0';
constexpr unsigned kMaxPadding = CBlowfish::kBlockBytes - 1;

uint32_t ErrnoCode()
{
    return platform::SetLastErrorFromErrno();
}

uint32_t LastErrorOr(uint32_t fallback)
{
    // Called after a failure, so an unset last error must not be passed on as ERROR_SUCCESS; the
    // caller would take it for a good result.
    const uint32_t code = platform::GetLastError();
    return code != ERROR_SUCCESS ? code : fallback;
}

// The file being encrypted or decrypted, opened through the storage layer's
// file functions (a panel path text) and read whole.
class SourceFile {
public:
    explicit SourceFile(const QString& panelPath)
        : m_handle(win32::CreateFile(panelPath, win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr,
                                     win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~SourceFile()
    {
        if (IsOpen())
            win32::CloseHandle(m_handle);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool IsOpen() const { return m_handle != win32::INVALID_HANDLE_VALUE; }

    // The whole file is taken in one buffer: a size of 4 GiB or more is not.
    bool Size(uint32_t& size) const
    {
        win32::DWORD high = 0;
        size = win32::GetFileSize(m_handle, &high);
        // INVALID_FILE_SIZE is also the valid low half of some sizes, so only the last error tells
        // a failure from such a size.
        if (size == win32::INVALID_FILE_SIZE && platform::GetLastError() != ERROR_SUCCESS)
            return false;
        if (high != 0) {
            platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        return true;
    }

    // Exactly n bytes; a file that ends early fails with ERROR_HANDLE_EOF.
    uint32_t ReadAll(uint8_t* out, uint32_t n) const
    {
        win32::DWORD got = 0;
        if (!win32::ReadFile(m_handle, out, n, &got, nullptr))
            return LastErrorOr(ERROR_READ_FAULT);
        // Reading past the end is not an error for ReadFile, it just delivers less, for example
        // when the file shrank after Size was asked.
        if (got != n) {
            platform::SetLastError(ERROR_HANDLE_EOF);
            return ERROR_HANDLE_EOF;
        }
        return ERROR_SUCCESS;
    }

private:
    win32::HANDLE m_handle;
};

// The target, written beside itself under a temporary name and renamed into
// place only when complete; dropped without commit, it leaves no trace.
class TargetFile {
public:
    ~TargetFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // The path is empty when nothing was created or Commit has renamed the file, so only an
        // abandoned temporary file is removed.
        if (!m_tempPath.isEmpty())
            ::unlink(m_tempPath.constData());
    }

    uint32_t Create(const QString& panelPath)
    {
        const QString local = CPanelPath::ToLocal(panelPath);
        if (local.isEmpty())
            return LastErrorOr(ERROR_INVALID_NAME);
        m_path = QFile::encodeName(local);
        // A read-only target refuses writing, as the panel's file system does.
        struct stat st {};
        // A rename depends on the rights of the directory and would replace a read-only file, so
        // the owner's write bit is tested here. A target that does not exist yet makes stat fail
        // and passes.
        if (::stat(m_path.constData(), &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
            platform::SetLastError(ERROR_ACCESS_DENIED);
            return ERROR_ACCESS_DENIED;
        }
        // The temporary file sits in the target's directory because rename cannot cross file
        // systems. mkostemp writes the chosen name back into pattern, which becomes m_tempPath
        // only on success, so the destructor never unlinks a file that was not created here.
        QByteArray pattern = m_path + ".XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0)
            return ErrnoCode();
        m_tempPath = pattern;
        return ERROR_SUCCESS;
    }

    uint32_t Write(const uint8_t* data, size_t n)
    {
        while (n > 0) {
            // write may take only part of the data, so the loop goes on with the rest; an
            // interrupted call is simply repeated. With n at 0 nothing is written and the target
            // becomes an empty file.
            const ssize_t put = ::write(m_fd, data, n);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return ErrnoCode();
            data += put;
            n -= size_t(put);
        }
        return ERROR_SUCCESS;
    }

    uint32_t Commit()
    {
        const int fd = m_fd;
        // Given up before closing, so the destructor does not close the same descriptor again,
        // even when close reports an error.
        m_fd = -1;
        // close can still report a failed write, so the rename happens only after it succeeds. On
        // either failure m_tempPath stays set and the destructor removes the file, leaving an
        // existing target as it was.
        if (::close(fd) != 0 || ::rename(m_tempPath.constData(), m_path.constData()) != 0)
            return ErrnoCode();
        m_tempPath.clear();
        return ERROR_SUCCESS;
    }

private:
    QByteArray m_path;
    QByteArray m_tempPath;
    int m_fd = -1;
};

// The key's bytes, or false when the cipher cannot take it.
bool KeyBytes(const QString& key, std::vector<unsigned char>& bytes)
{
    // The size counts UTF-16 units, each of which must become one byte. An empty key fails here
    // too, so decrypting with one answers ERROR_INVALID_PARAMETER, while encrypting answers
    // kEmptyKey earlier.
    if (!CBlowfish::IsValidKeyLength(size_t(key.size())))
        return false;
    bytes.resize(size_t(key.size()));
    return CEncryption::UnicodeToChar(key, bytes.data(), unsigned(bytes.size()));
}

bool Allocate(std::vector<uint8_t>& buffer, size_t size)
{
    try {
        // Filling with zeros matters to Seal: the bytes between the end of the text and the end of
        // the last block are its padding.
        buffer.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The cipher takes a 32-bit block count; a larger file goes in slices.
void CipherBlocks(const CBlowfish& cipher, uint8_t* data, size_t blocks, bool encrypt)
{
    // 2^28 blocks are 2 GiB. Slicing does not change the result, since each block is ciphered on
    // its own.
    constexpr size_t kSlice = size_t(1) << 28;
    while (blocks > 0) {
        const size_t now = std::min(blocks, kSlice);
        if (encrypt)
            cipher.Encrypt(data, unsigned(now));
        else
            cipher.Decrypt(data, unsigned(now));
        data += now * CBlowfish::kBlockBytes;
        blocks -= now;
    }
}

uint32_t WriteTarget(const QString& path, const uint8_t* data, size_t n, const char* createFailed,
                     const char* writeFailed)
{
    TargetFile target;
    uint32_t code = target.Create(path);
    if (code != ERROR_SUCCESS) {
        // Encryption passes null for both messages and so fails without a log line; decryption
        // passes texts.
        if (createFailed)
            platform::DebugLog(QLatin1String(createFailed));
        return code;
    }
    code = target.Write(data, n);
    if (code == ERROR_SUCCESS)
        code = target.Commit();
    if (code != ERROR_SUCCESS && writeFailed)
        platform::DebugLog(QLatin1String(writeFailed));
    return code;
}

void LogRefusedKey(const char* operation)
{
    platform::DebugLog(QStringLiteral("%1: key refused (it must be 4 to 56 single-byte characters)")
                           .arg(QLatin1String(operation)));
}

}  // namespace

namespace {

uint32_t DecryptFailure(const char* text, uint32_t code)
{
    platform::DebugLog(QLatin1String(text));
    // Some refusals, such as an empty source, have no system error behind them; they are reported
    // as kNoErrorCode instead of ERROR_SUCCESS.
    if (code == ERROR_SUCCESS)
        code = CEncryption::kNoErrorCode;
    platform::DebugLog(QString::asprintf("--------------DecryptFile:Error Code - %d", int(code)));
    return code;
}

// The padded cipher text of plain followed by its trailer.
uint32_t Seal(const CBlowfish& cipher, const uint8_t* plain, size_t length, std::vector<uint8_t>& buffer)
{
    // Rounds up to whole blocks in 64 bits, so that a length near 4 GiB does not wrap. For 13
    // bytes, 20 / 8 * 8 gives 16; the trailer is '3' and the buffer has 17 bytes. Empty input
    // gives no blocks, just the trailer '0'.
    const uint64_t padded = (uint64_t(length) + kMaxPadding) / CBlowfish::kBlockBytes * CBlowfish::kBlockBytes;
    if (!Allocate(buffer, size_t(padded) + 1))
        return ERROR_NOT_ENOUGH_MEMORY;
    std::copy_n(plain, length, buffer.data());
    CipherBlocks(cipher, buffer.data(), size_t(padded / CBlowfish::kBlockBytes), true);
    buffer[size_t(padded)] = uint8_t(kPaddingBase + (padded - length));
    return ERROR_SUCCESS;
}

// Deciphers sealed in place; plainLength is what is left once the padding
// goes. A buffer that is not whole blocks plus a trailer '0'..'7' (whose
// padding fits the blocks) is refused.
uint32_t Open(const CBlowfish& cipher, std::vector<uint8_t>& sealed, size_t& plainLength)
{
    if (sealed.empty())
        return DecryptFailure("DecryptFile:GetFileSize Failed", ERROR_SUCCESS);
    platform::ByteReader reader(sealed.data(), sealed.size());
    const size_t body = sealed.size() - 1;
    reader.Skip(body);
    const uint8_t trailer = reader.ReadU8();
    const unsigned padding = unsigned(trailer) - unsigned(kPaddingBase);
    // 17 bytes with trailer '3' have a body of 16 and open to 13 bytes. A lone '0' opens to
    // nothing, but a lone '3' is refused because its padding exceeds the empty body; without that
    // test plainLength would wrap.
    if (!reader.Ok() || body % CBlowfish::kBlockBytes != 0 || trailer < kPaddingBase || padding > kMaxPadding ||
        padding > body)
        return DecryptFailure("DecryptFile:Invalid file format", ERROR_INVALID_DATA);
    // Reached only after every check, so a refused buffer still holds its cipher text unchanged.
    CipherBlocks(cipher, sealed.data(), body / CBlowfish::kBlockBytes, false);
    plainLength = body - padding;
    return ERROR_SUCCESS;
}

// Clears a buffer that held clear text before it is freed.
void Wipe(std::vector<uint8_t>& buffer)
{
    // Writes through a volatile pointer must be carried out; plain stores to memory about to be
    // freed could be optimized away.
    volatile uint8_t* p = buffer.data();
    for (size_t i = 0; i < buffer.size(); ++i)
        p[i] = 0;
}

}  // namespace

uint32_t CEncryption::EncryptFileW(const QString& source, const QString& target, const QString& key)
{
    if (key.isEmpty())
        return kEmptyKey;
    std::vector<unsigned char> keyBytes;
    if (!KeyBytes(key, keyBytes)) {
        LogRefusedKey("EncryptFile");
        return ERROR_INVALID_PARAMETER;
    }
    const CBlowfish cipher(keyBytes.data(), unsigned(keyBytes.size()));

    SourceFile in(source);
    if (!in.IsOpen())
        return LastErrorOr(ERROR_FILE_NOT_FOUND);
    uint32_t length = 0;
    if (!in.Size(length))
        return LastErrorOr(ERROR_READ_FAULT);
    std::vector<uint8_t> plain;
    if (!Allocate(plain, length))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (uint32_t code = in.ReadAll(plain.data(), length); code != ERROR_SUCCESS)
        return code;
    std::vector<uint8_t> buffer;
    const uint32_t code = Seal(cipher, plain.data(), plain.size(), buffer);
    // Done before the code is looked at, so the clear text is also cleared when Seal runs out of
    // memory.
    Wipe(plain);
    if (code != ERROR_SUCCESS)
        return code;
    return WriteTarget(target, buffer.data(), buffer.size(), nullptr, nullptr);
}

uint32_t CEncryption::DecryptFileW(const QString& source, const QString& target, const QString& key)
{
    std::vector<unsigned char> keyBytes;
    if (!KeyBytes(key, keyBytes)) {
        LogRefusedKey("DecryptFile");
        return ERROR_INVALID_PARAMETER;
    }
    const CBlowfish cipher(keyBytes.data(), unsigned(keyBytes.size()));

    SourceFile in(source);
    if (!in.IsOpen())
        return DecryptFailure("DecryptFile:CreateFile source Failed", LastErrorOr(ERROR_FILE_NOT_FOUND));
    uint32_t size = 0;
    if (!in.Size(size))
        return DecryptFailure("DecryptFile:GetFileSize Failed", LastErrorOr(ERROR_READ_FAULT));
    if (size == 0)
        return DecryptFailure("DecryptFile:GetFileSize Failed", ERROR_SUCCESS);
    std::vector<uint8_t> buffer;
    if (!Allocate(buffer, size_t(size)))
        return DecryptFailure("DecryptFile:Memory Allocation Failed", ERROR_NOT_ENOUGH_MEMORY);
    if (uint32_t code = in.ReadAll(buffer.data(), size); code != ERROR_SUCCESS)
        return DecryptFailure("DecryptFile:ReadFile Failed", code);

    size_t plainLength = 0;
    // Open has already logged its refusal and deciphered nothing, so there is no clear text to
    // wipe on this path.
    if (uint32_t code = Open(cipher, buffer, plainLength); code != ERROR_SUCCESS)
        return code;
    const uint32_t code = WriteTarget(target, buffer.data(), plainLength, "DecryptFile:CreateFile target Failed",
                                      "DecryptFile:WriteFile target Failed");
    Wipe(buffer);
    // WriteTarget has logged which step failed; only the code is added here.
    if (code != ERROR_SUCCESS)
        platform::DebugLog(QString::asprintf("--------------DecryptFile:Error Code - %d", int(code)));
    return code;
}

uint32_t CEncryption::EncryptBuffer(const QByteArray& plain, const QString& key, QByteArray& sealed)
{
    // Emptied first, so that any failure leaves no old result behind. The output must therefore
    // not be the same object as the input; the same holds for DecryptBuffer.
    sealed.clear();
    if (key.isEmpty())
        return kEmptyKey;
    std::vector<unsigned char> keyBytes;
    if (!KeyBytes(key, keyBytes)) {
        LogRefusedKey("EncryptBuffer");
        return ERROR_INVALID_PARAMETER;
    }
    const CBlowfish cipher(keyBytes.data(), unsigned(keyBytes.size()));
    std::vector<uint8_t> buffer;
    const uint32_t code =
        Seal(cipher, reinterpret_cast<const uint8_t*>(plain.constData()), size_t(plain.size()), buffer);
    if (code == ERROR_SUCCESS)
        sealed = QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
    return code;
}

uint32_t CEncryption::DecryptBuffer(const QByteArray& sealed, const QString& key, QByteArray& plain)
{
    plain.clear();
    std::vector<unsigned char> keyBytes;
    if (!KeyBytes(key, keyBytes)) {
        LogRefusedKey("DecryptBuffer");
        return ERROR_INVALID_PARAMETER;
    }
    const CBlowfish cipher(keyBytes.data(), unsigned(keyBytes.size()));
    std::vector<uint8_t> buffer;
    if (!Allocate(buffer, size_t(sealed.size())))
        return DecryptFailure("DecryptFile:Memory Allocation Failed", ERROR_NOT_ENOUGH_MEMORY);
    // Open works in place, so it gets a copy and the caller's array keeps its cipher text.
    std::copy(sealed.cbegin(), sealed.cend(), buffer.begin());
    size_t plainLength = 0;
    const uint32_t code = Open(cipher, buffer, plainLength);
    if (code == ERROR_SUCCESS)
        plain = QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(plainLength));
    Wipe(buffer);
    return code;
}

bool CEncryption::UnicodeToChar(const QString& text, unsigned char* out, unsigned count)
{
    if (count == 0 || !out)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        // A text shorter than count is filled up with zero bytes, a longer one is cut: "AB" with a
        // count of 4 gives 41 42 00 00. No terminator is added when the text fills the buffer.
        const char16_t c = i < unsigned(text.size()) ? text.at(qsizetype(i)).unicode() : u'\0';
        // Characters up to U+00FF map to the byte of the same value; anything above has none.
        // Bytes written before the refusal stay in out.
        if (c > 0xFF)
            return false;
        out[i] = static_cast<unsigned char>(c);
    }
    return true;
}

bool CEncryption::CharToUnicode(const unsigned char* text, QString& out, unsigned count)
{
    out.clear();
    if (count == 0 || !text)
        return false;
    // count includes the place of a terminator, so the last byte is never taken: with a count of
    // 4, the bytes "ABCD" give "ABC". An earlier zero byte ends the text sooner.
    const unsigned char* end = std::find(text, text + (count - 1), '\0');
    out = QString::fromLatin1(reinterpret_cast<const char*>(text), end - text);
    return true;
}

QString CEncryption::RemoteUserKey()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                       QStringLiteral("Farview 2.10"));
    const QString key =
        platform::ReadSetting(settings, QStringLiteral("Security/RemoteUserKey")).toString();
    return key.isEmpty() ? QStringLiteral("QORVUMBEDKAYWFHJZTCQIN") : key;
}
