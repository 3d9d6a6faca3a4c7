/*
 * Carries one document build from its folder to the finished file. BuildDoc occupies the storage,
 * runs the steps in order and stops at the first non-zero code; clean-up and the completion notice
 * follow in either case. Documents are written at m_workingPath, which is the target itself when
 * plain, and a decrypted copy in the temporary folder when encrypted, sealed again over the target
 * at the end. Result codes usually name the failing step in the upper 16 bits, often with a system
 * error added below. Rotation moves older documents aside and deletes the oldest when space is
 * short.
 */
#include "kernit/backup/AbstractDocumentBuilder.h"

#include "include/PathType.h"
#include "kernit/backup/BackupQuestion.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/security/Encryption.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StoredHandle.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/files/WriteDebug.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"
#include "platform/Win32Error.h"

#include <QFileInfo>

#include <mutex>
#include <vector>

using namespace win32;

namespace {

constexpr QChar kBackslash = QLatin1Char('\\');
// The header is counted in UTF-16 units of two bytes each.
constexpr DWORD kHeaderBytes = CAbstractDocumentBuilder::kHeaderUnits * 2;
constexpr int kMaxNumbered = 999;
// The largest number that the five digits of a BAK name can hold.
constexpr uint32_t kHighestNumber = 99999;
// A free-space query that fails right after a deletion is asked again this often.
constexpr int kFreeSpaceRetries = 3;

std::mutex g_sourceLock;
// Callers hold g_sourceLock while they use the returned reference.
CAbstractDocumentBuilder::PathCodeSource& Source()
{
    static CAbstractDocumentBuilder::PathCodeSource source;
    return source;
}

CStorageManager& Storage() { return *CStorageManager::Instance(); }

uint32_t LastError() { return platform::GetLastError(); }

bool Exists(const QString& panelPath) { return CStorageManager::NimGetFileAttributes(panelPath) != INVALID_FILE_ATTRIBUTES; }

// Keeps the trailing backslash; a path without any backslash gives an empty folder.
QString FolderOf(const QString& path) { return path.left(path.lastIndexOf(kBackslash) + 1); }

// Reads the number of a rotated file: BAK00012.CSV gives 12. One to five digits must follow the
// prefix, whose case does not matter, and the rest of the name is not checked.
bool NumberedName(const QString& name, uint32_t& number)
{
    if (name.size() < 4 || !name.startsWith(QLatin1String("BAK"), Qt::CaseInsensitive))
        return false;
    int digits = 0;
    while (digits < 5 && 3 + digits < name.size() && name[3 + digits].isDigit())
        ++digits;
    bool ok = false;
    number = name.mid(3, digits).toUInt(&ok);
    return digits > 0 && ok;
}

}  // namespace

// ---- project and construction --------------------------------------------------

std::time_t CAbstractDocumentBuilder::SixByteTime(const uint8_t* bytes)
{
    platform::LocalTime t;
    // The year byte counts from 2000, so 24, 3, 5 is 5 March 2024; the other bytes are taken as
    // they are, in local time.
    t.year = uint16_t(2000 + bytes[0]);
    t.month = bytes[1];
    t.day = bytes[2];
    t.hour = bytes[3];
    t.minute = bytes[4];
    t.second = bytes[5];
    return platform::EpochFromLocalTime(t);
}

void CAbstractDocumentBuilder::SetPathCodeSource(PathCodeSource source)
{
    std::lock_guard lock(g_sourceLock);
    Source() = std::move(source);
}

uint8_t CAbstractDocumentBuilder::PathCode(int pathType)
{
    // The source is copied under the lock and called outside it, so it may take its time or call
    // SetPathCodeSource itself without a deadlock.
    PathCodeSource source;
    {
        std::lock_guard lock(g_sourceLock);
        source = Source();
    }
    if (source)
        return source(pathType);
    const CProjectProperty* project = CProjectProperty::GetInstance();
    return project ? project->GetPathCode(static_cast<uint8_t>(pathType)) : 0;
}

int CAbstractDocumentBuilder::FILETYPE_TO_PATH(uint8_t type)
{
    switch (type) {
    case FILETYPE_LOGGING: return PATH_LOGGING;
    case FILETYPE_RECIPE: return PATH_RECIPE;
    case FILETYPE_ALARM: return PATH_ALARM;
    case FILETYPE_SCREENCAPTURE: return PATH_SCRIMG;
    case FILETYPE_MEMO: return PATH_MEMO;
    default: return 0;
    }
}

CAbstractDocumentBuilder::CAbstractDocumentBuilder() = default;

CAbstractDocumentBuilder::~CAbstractDocumentBuilder() { delete[] m_data; }

// Takes ownership of data, which must come from new[] and must not be the block already held,
// since that one is deleted first. Null data or a zero length keeps the old block. The result is
// false in either case, so it does not tell whether the block was taken.
bool CAbstractDocumentBuilder::SetDataDump(unsigned char*, unsigned, unsigned char* data, unsigned length)
{
    if (data && length) {
        delete[] m_data;
        m_data = data;
        m_dataLength = length;
    }
    return false;
}

// The block stays owned by the builder and is valid until SetDataDump replaces it or the builder
// is destroyed. With no data the outputs are left untouched.
bool CAbstractDocumentBuilder::GetDataDump(unsigned char** data, unsigned& length) const
{
    if (m_dataLength == 0)
        return false;
    if (data)
        *data = m_data;
    length = m_dataLength;
    return true;
}

// Switching on with an empty key keeps the key set before; a longer key is cut to kKeyLength, and
// switching off forgets it.
void CAbstractDocumentBuilder::SetEncryption(bool on, const QString& key)
{
    m_encrypted = on;
    if (!on)
        m_key.clear();
    else if (!key.isEmpty())
        m_key = key.left(kKeyLength);
}

void CAbstractDocumentBuilder::SetCompleteCallback(CompleteCallback callback, void* user)
{
    m_completeCallback = callback;
    m_completeUser = user;
}

void CAbstractDocumentBuilder::SetTimeStamp(const platform::LocalTime* stamp)
{
    if (stamp)
        m_timeStamp = *stamp;
}

uint8_t CAbstractDocumentBuilder::StorageCodeOfType() const
{
    return CStorageManager::GetStorageCodeFromBit(PathCode(FILETYPE_TO_PATH(m_type)));
}

unsigned long CAbstractDocumentBuilder::_DataFolderInfo(int pathType, QString& folder, bool& deleteOldest) const
{
    folder = CProductInfo::PathText(pathType);
    // The top bit of the path code says whether old files may be deleted to make room.
    deleteOldest = (PathCode(pathType) & 0x80) != 0;
    return folder.isEmpty() ? 0x100000 : 0;
}

// ---- the build ---------------------------------------------------------------------

unsigned long CAbstractDocumentBuilder::BuildDoc()
{
    const uint8_t storage = StorageCodeOfType();
    CDetachSwitchManager* detach = CDetachSwitchManager::Instance();
    // The storage stays occupied through all steps and the completion callback; Leave is called
    // only if this succeeded.
    const bool occupied = detach->Occupy(storage, m_type | 0x40000);
    QString path;
    unsigned long result = 0;
    if (!occupied) {
        result = 0x2B1B0000;
    } else {
        result = _CheckResource(path);
        if (result)
            WriteDebug(0, L"------------------Error Step 1[%.8x]\t\n", uint32_t(result));
        // A fixed folder skips the free-space step, so nothing is ever deleted there to make room.
        if (!result && m_fixedFolder.isEmpty()) {
            result = _MakeFreeSpace(path);
            if (result)
                WriteDebug(0, L"------------------Error Step 2[%.8x]\t", uint32_t(result));
        }
        if (!result)
            result = _MakePath(path);
        if (!result)
            result = _BuildDoc(path);
    }
    // Runs before the completion notice, so a waiter that is woken finds the working copy already
    // dealt with.
    DiscardWorkingCopy();
    _CompleteAction(result, path);
    if (result && m_writer) {
        const uint32_t code = uint32_t(result);
        m_writer(HS_BACKUP_ERROR, &code, 4, true);
    }
    if (occupied)
        detach->Leave(storage, 0x40001);
    // Reached on each outcome, even when the storage could not be occupied and no step ran.
    _CloseDoc();
    return result;
}

// _Close and _BuildWholeFile clear both paths, so this has work only when a build stopped in
// between. For a plain document the two paths are equal and the file is kept.
void CAbstractDocumentBuilder::DiscardWorkingCopy()
{
    // A decrypted working copy that was never put back is dropped; the
    // encrypted document it came from was only copied, so it is whole.
    if (m_encrypted && !m_workingPath.isEmpty() && m_workingPath != m_targetPath && Exists(m_workingPath))
        Storage().NimDeleteFile(m_workingPath);
    m_workingPath.clear();
    m_targetPath.clear();
}

unsigned long CAbstractDocumentBuilder::_CheckResource(QString& folder)
{
    QString chosen;
    unsigned long result = 0;
    if (!IsValidDoc())
        result = 1;
    else if (!m_fixedFolder.isEmpty())
        chosen = m_fixedFolder;
    else
        result = GetProjectInfo(chosen, m_deleteOldest);
    // A folder that already exists is as good as a new one; only other errors count.
    if (result == 0 && !Storage().NimCreateDirectory(chosen, nullptr) && LastError() != ERROR_ALREADY_EXISTS) {
        uint32_t bits = 7;
        switch (StorageCodeOfType()) {
        case STORAGE_USB: bits = 0x20; break;
        case STORAGE_CF: bits = 0x10; break;
        case STORAGE_SD: bits = 0x40; break;
        default: break;
        }
        // The storage kind and the document type share the upper half: type 3 on USB gives (0x20 +
        // 3) * 0x10000 = 0x230000.
        result = (bits + m_type) * 0x10000;
    }
    if (result)
        return result;
    if (m_group != 0) {
        // Only the low byte names the subfolder, in decimal, so group 258 uses "2\".
        chosen += QStringLiteral("%1\\").arg(m_group & 0xFF);
        if (!Storage().NimCreateDirectory(chosen, nullptr) && LastError() != ERROR_ALREADY_EXISTS)
            return 0x30000 + LastError();
    }
    // Written only on success, so the caller's path stays as it was when a step above fails.
    folder = chosen;
    return 0;
}

unsigned long CAbstractDocumentBuilder::_MakeFreeSpace(const QString& folder)
{
    uint8_t storage = 0, removable = 0;
    if (!CStorageManager::CheckPath(folder, 0, 0, storage, removable))
        return 0x50000 + LastError();
    bool afterDeletion = false;
    int retries = 0;
    // Each pass asks for the free space again and deletes more only if it is still short, so the
    // loop ends by success, by an error or when nothing more can be deleted.
    for (;;) {
        uint64_t freeBytes = 0;
        if (!CStorageManager::NimGetDiskFreeSpaceEx(folder, nullptr, nullptr, &freeBytes)) {
            if (afterDeletion && retries++ < kFreeSpaceRetries)
                continue;
            return 0x50000 + LastError();
        }
        // The retry limit applies to consecutive failures, so a query that works starts the count
        // afresh.
        retries = 0;
        // The first comparison keeps the unsigned subtraction from wrapping. With a reserve of
        // 1000 and 300 bytes of data, 1300 free bytes are enough and 1299 are not.
        if (freeBytes > m_reserveSize && freeBytes - m_reserveSize >= m_dataLength)
            return 0;
        if (!m_deleteOldest)
            return (m_type + 11) * 0x10000;
        uint32_t error = 0;
        bool deleted = false;
        if (m_dateTimeDir) {
            deleted = _DeleteOldestFile(folder, kLevelRoot, error);
        } else {
            // What is missing: the reserve and the data beyond what is free.
            const uint64_t needed = m_reserveSize + m_dataLength;
            // With 1000 in reserve, 300 bytes of data and 1200 free, the amount to gain is 100.
            deleted = _DeleteOldestFile(folder, needed > freeBytes ? needed - freeBytes : 0, error);
        }
        if (!deleted)
            return error ? error : 0x70000;
        afterDeletion = true;
    }
}

unsigned long CAbstractDocumentBuilder::_MakePath(QString& path)
{
    uint8_t storage = 0, removable = 0;
    if (!CStorageManager::CheckPath(path, 0, 0, storage, removable))
        return 0x50000 + LastError();
    QString placed = path;
    // Three ways to a name: a given file name, the one cumulative file, or a name that
    // _GetFilePath finds.
    if (m_fileName.isEmpty()) {
        if (m_cumulative) {
            placed += m_encrypted ? m_cumulativeNameEncrypted : m_cumulativeNamePlain;
        } else {
            uint32_t error = 0;
            bool full = false;
            if (!_GetFilePath(placed, kLevelRoot, error, full))
                return error ? error : 0x30000;
        }
    } else {
        QString name = m_fileName;
        if (name.startsWith(kBackslash))
            name.remove(0, 1);
        // A name that is only a folder leaves path as it came in and still counts as success.
        if (name.endsWith(kBackslash))
            return 0;
        const qsizetype cut = name.lastIndexOf(kBackslash);
        // For "a\b\c.csv" this creates "a\b\" below the folder. A failure is not reported here; it
        // shows when the file itself is created.
        if (cut > 0)
            Storage().NimCreateNestedDirectory(placed + name.left(cut + 1), nullptr);
        placed += name;
    }
    // Encrypted documents are told apart by their extension, .CSVE in place of .CSV; other
    // extensions stay as they are.
    if (m_encrypted && placed.endsWith(QLatin1String(".CSV"), Qt::CaseInsensitive))
        placed += QLatin1Char('E');
    path = placed;
    return 0;
}

unsigned long CAbstractDocumentBuilder::_CompleteAction(unsigned long result, const QString&)
{
    // Only a successful build has the storage information refreshed.
    if (result == 0) {
        if (CStorageManager* storage = CStorageManager::GetInstance())
            storage->RefreshStorageInfo(StorageCodeOfType(), 1);
    }
    if (m_completeCallback) {
        m_modeFlags |= unsigned(m_syncMode);
        m_completeCallback(result, m_completeUser, m_modeFlags);
    }
    // The flag is set before the event, and both after the callback, so a thread woken by the
    // event finds the callback finished.
    m_completed = 1;
    if (m_completeEvent)
        m_completeEvent->Set();
    return 0;
}

// ---- the working file ----------------------------------------------------------------

unsigned long CAbstractDocumentBuilder::_BuildWholeFile(const QString& path, bool encrypted,
                                                        const std::function<unsigned long(const QString&)>& write)
{
    m_targetPath = path;
    unsigned long result = encrypted ? _GetAndDecryptFile() : _GetFile();
    if (result == 0) {
        result = write(m_workingPath);
        // A failed write removes the working file, which for a plain document is the target
        // itself.
        if (result != 0) {
            if (!m_workingPath.isEmpty() && Exists(m_workingPath))
                Storage().NimDeleteFile(m_workingPath);
        } else {
            result = encrypted ? _EncryptAndPutFile() : _PutFile();
        }
    }
    m_workingPath.clear();
    m_targetPath.clear();
    return result;
}

// A plain document is written in place, so the working path is simply the target.
unsigned long CAbstractDocumentBuilder::_GetFile()
{
    if (m_targetPath.isEmpty())
        return 0x440000;
    m_workingPath = m_targetPath;
    return 0;
}

unsigned long CAbstractDocumentBuilder::_GetAndDecryptFile()
{
    if (m_targetPath.isEmpty())
        return 0x440000;
    const QString temp = CProductInfo::PathText(PATH_DOWNLOADTEMP);
    Storage().NimCreateNestedDirectory(temp, nullptr);
    // The tick count keeps the names of successive working copies of the same type apart.
    const QString plain =
        temp + QString::asprintf("%d-%.8x.CSV", int(m_type), unsigned(platform::CurrentClock().TickCount()));
    // With no document yet there is nothing to decrypt; only the name is set, and the writer
    // creates the file.
    if (!Exists(m_targetPath)) {
        m_workingPath = plain;
        return 0;
    }
    // A copy, never a move: the encrypted document stays where it is until
    // the rebuilt one replaces it whole.
    const QString sealed = temp + QString::asprintf("%dtemp.CSVE", int(m_type));
    if (!Storage().NimCopyFile(m_targetPath, sealed, 0)) {
        // The error is read before the clean-up, because the deletion may overwrite it.
        const uint32_t error = LastError();
        Storage().NimDeleteFile(sealed);
        return 0x450000 + error;
    }
    const uint32_t code = CEncryption::DecryptFileW(sealed, plain, m_key);
    // The sealed copy has served its purpose whether or not decryption worked; a partly written
    // plain file is removed below.
    Storage().NimDeleteFile(sealed);
    if (code != 0) {
        Storage().NimDeleteFile(plain);
        return 0x460000 + code;
    }
    m_workingPath = plain;
    return 0;
}

unsigned long CAbstractDocumentBuilder::_EncryptAndPutFile()
{
    if (m_workingPath.isEmpty() || !Exists(m_workingPath))
        return 0x410000;
    const QString sealed = CProductInfo::PathText(PATH_DOWNLOADTEMP) + QString::asprintf("%d-temp.csve", int(m_type));
    unsigned long result = 0;
    const uint32_t code = CEncryption::EncryptFileW(m_workingPath, sealed, m_key);
    if (code != 0)
        result = 0x420000 + code;
    else if (!Storage().NimMoveFileEx(sealed, m_targetPath, 0, 0, 0, 0, 1))
        result = 0x430000 + LastError();
    // After a successful move the sealed file is gone, so it is found here only when encryption or
    // the move failed.
    if (Exists(sealed))
        Storage().NimDeleteFile(sealed);
    // The plain working copy is deleted whatever the result, so a failed encryption cannot be
    // repeated from it.
    Storage().NimDeleteFile(m_workingPath);
    return result;
}

// ---- documents with a header -----------------------------------------------------------

unsigned long CAbstractDocumentBuilder::_Create(const QString& path, bool createNew, HANDLE& file, bool& isNew,
                                                _tagCSVHeader* header)
{
    file = INVALID_HANDLE_VALUE;
    // _GetFile and _GetAndDecryptFile take the target from this member, so it must be set before
    // either is called.
    m_targetPath = path;
    unsigned long result = m_encrypted ? _GetAndDecryptFile() : _GetFile();
    if (result)
        return result;
    // With createNew the existing file is not looked at, and the path must be free, because
    // CREATE_NEW below fails on a file that exists.
    if (!createNew) {
        kernit::StoredHandle existing(Storage().NimCreateFile(m_workingPath, GENERIC_READ | GENERIC_WRITE, 0,
                                                              nullptr, OPEN_EXISTING, 0, nullptr));
        if (!existing.IsOpen()) {
            // A missing file is the normal first run and goes on to the creation below.
            if (LastError() != ERROR_FILE_NOT_FOUND)
                return 0x270000 + LastError();
        } else {
            uint8_t bytes[kHeaderBytes] = {};
            DWORD got = 0;
            Storage().NimReadFile(existing.Get(), bytes, kHeaderBytes, &got, nullptr);
            if (got == kHeaderBytes) {
                platform::ByteReader reader(bytes, got);
                const int parsed = _ConvertStringToHeader(reader.ReadUtf16(kHeaderUnits), header);
                const uint64_t id = uint64_t(header->idHigh) << 32 | header->idLow;
                // The same document goes on: the open handle passes to the caller, who must end
                // with _Close.
                if (parsed == 0 && id == m_documentId) {
                    file = existing.Release();
                    isNew = false;
                    return 0;
                }
                if (parsed == 0) {
                    // Another document: put it back whole and move it aside.
                    if ((result = _Close(false, existing.Release(), header)) != 0)
                        return result;
                    // The move needs the file closed and, if encrypted, sealed again, which the
                    // _Close above has done.
                    if ((result = _Backup(path)) != 0)
                        return result;
                    // _Close cleared both paths, so they are set up anew. The old document has
                    // been moved away, so an encrypted one now only gets a fresh working name.
                    m_targetPath = path;
                    if ((result = m_encrypted ? _GetAndDecryptFile() : _GetFile()) != 0)
                        return result;
                } else if (parsed == 1 &&
                           CBackupQuestion::Ask(CProductInfo::ProductName(1),
                                                QStringLiteral("Backup file is corrupted.\nDelete and continue to backup.")) ==
                               CBackupQuestion::kYes) {
                    // The file was opened without sharing, so the handle is closed before the
                    // deletion.
                    existing.Close();
                    Storage().NimDeleteFile(m_workingPath);
                } else {
                    // Either the header was refused for another reason, or the user did not agree
                    // to delete the file.
                    return 0x1C0000;
                }
            } else {
                const uint32_t error = LastError();
                existing.Close();
                // A file with only part of a header is an error and is kept, while an empty one is
                // deleted and started again.
                if (got != 0)
                    return 0x3D0000 + error;
                Storage().NimDeleteFile(m_workingPath);
            }
        }
    }
    kernit::StoredHandle created(
        Storage().NimCreateFile(m_workingPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!created.IsOpen())
        return 0x270000 + LastError();
    *header = _tagCSVHeader{};
    // The 64-bit id is stored in two halves: 0x100000002 gives 2 in idLow and 1 in idHigh.
    header->idLow = uint32_t(m_documentId);
    header->idHigh = uint32_t(m_documentId >> 32);
    header->headerWord = m_headerWord;
    QString text;
    _ConvertHeaderToString(header, text);
    _AppendTitleString(text);
    DWORD written = 0;
    const DWORD size = DWORD(text.size() * 2);
    // A short write counts as a failure even if the call itself succeeds.
    if (!Storage().NimWriteFile(created.Get(), text.utf16(), size, &written, nullptr) || written != size)
        return 0x2D0000 + LastError();
    file = created.Release();
    isNew = true;
    return 0;
}

// Takes over the handle, and a null or invalid one ends the call with 0 before anything is put
// back. The caller's header comes back emptied except for the closing time.
unsigned long CAbstractDocumentBuilder::_Close(bool writeHeader, HANDLE file, _tagCSVHeader* header)
{
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        return 0;
    if (writeHeader) {
        QString text;
        _ConvertHeaderToString(header, text);
        DWORD written = 0;
        // The header is rewritten in place at the start, so its text must not be longer than the
        // one there, or it would run into the data behind it.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        Storage().NimWriteFile(file, text.utf16(), DWORD(text.size() * 2), &written, nullptr);
    }
    // The file must be closed before the step below, because it is opened again for encryption and
    // was not opened for sharing.
    Storage().NimCloseHandle(file);
    *header = _tagCSVHeader{};
    const uint64_t now = uint64_t(platform::CurrentClock().LocalSeconds());
    header->timeLow = uint32_t(now);
    header->timeHigh = uint32_t(now >> 32);
    const unsigned long result = m_encrypted ? _EncryptAndPutFile() : _PutFile();
    m_workingPath.clear();
    m_targetPath.clear();
    return result;
}

// ---- rotation ---------------------------------------------------------------------------

int CAbstractDocumentBuilder::ScanNumbered(const QString& folder, uint32_t& lowest, uint32_t& highest)
{
    // The count tells an empty folder from one holding just BAK00000, since both give 0 as lowest
    // and highest. Files 3 and 7 give a count of 2 with 3 and 7, so gaps are possible.
    int count = 0;
    lowest = highest = 0;
    for (const QString& name : dated::Entries(folder)) {
        uint32_t number = 0;
        if (!NumberedName(name, number))
            continue;
        if (count == 0 || number < lowest)
            lowest = number;
        if (count == 0 || number > highest)
            highest = number;
        ++count;
    }
    return count;
}

unsigned long CAbstractDocumentBuilder::_Backup(const QString& path)
{
    const QString folder = FolderOf(path);
    // With dated folders the old document gets a dated place of its own and no BAK number.
    if (m_dateTimeDir) {
        QString placed = folder;
        uint32_t error = 0;
        bool full = false;
        if (!_GetFilePath(placed, kLevelRoot, error, full))
            return error ? error : 0x3E0000;
        if (m_encrypted && placed.endsWith(QLatin1String(".CSV"), Qt::CaseInsensitive))
            placed += QLatin1Char('E');
        if (!Storage().NimMoveFile(path, placed))
            return 0x3E0000 + LastError();
        return 0;
    }
    const char* extension = m_encrypted ? "CSVE" : "CSV";
    const QString backup = folder + CProductInfo::PathText(PATH_PRJBAKDIRNAME);
    uint32_t number = 0;
    if (CStorageManager::IsValidDirectory(backup)) {
        uint32_t lowest = 0, highest = 0;
        const int count = ScanNumbered(backup, lowest, highest);
        // At 999 files the lowest number, taken as the oldest, goes first, so the new one does not
        // raise the count.
        if (count >= kMaxNumbered &&
            !Storage().NimDeleteFile(backup + QString::asprintf("BAK%.5u.%s", lowest, extension)))
            return 0x70000 + LastError();
        // Numbers go up from the highest and gaps are not filled, so a lower number stays the
        // older file: after 3 and 7 comes 8. The first file is 0.
        number = count ? highest + 1 : 0;
        if (number > kHighestNumber)
            return 27;
    } else if (!Storage().NimCreateDirectory(backup, nullptr)) {
        return 0x3E0000 + LastError();
    }
    if (!Storage().NimMoveFile(path, backup + QString::asprintf("BAK%.5u.%s", number, extension)))
        return 0x3E0000 + LastError();
    return 0;
}

// Deletes numbered files from the lowest up until more than amount bytes are freed. With 200 bytes
// in file 3, 500 in file 7 and an amount of 300, both go. Without numbered files it returns false
// and leaves error unchanged.
bool CAbstractDocumentBuilder::_DeleteOldestFile(const QString& folder, uint64_t amount, uint32_t& error)
{
    const QString backup = folder + CProductInfo::PathText(PATH_PRJBAKDIRNAME);
    uint32_t lowest = 0, highest = 0;
    if (ScanNumbered(backup, lowest, highest) == 0)
        return false;
    const char* extension = m_encrypted ? "CSVE" : "csv";
    uint64_t freed = 0;
    for (uint32_t n = lowest; n <= highest; ++n) {
        // The translator finds the name whatever its case on the disk.
        const QString name = backup + QString::asprintf("BAK%.5u.%s", n, extension);
        CFileStatus status;
        // Numbers missing in the range, or present only with the other extension, are passed over.
        if (!CStorageManager::NimGetFileStatus(name, status))
            continue;
        if (!Storage().NimDeleteFile(name)) {
            error = 0x70000 + LastError();
            // A file that cannot be deleted does not end the search; its error is kept for the
            // caller in case the rest is not enough.
            continue;
        }
        freed += status.m_size;
        if (freed > amount)
            return true;
    }
    return false;
}
