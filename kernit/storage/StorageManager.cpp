/*
 * Wraps the Win32-style file calls so that changes on the panel's storages are counted, reported
 * to observers and reflected in device memory. A file opened by NimCreateFile gets a session keyed
 * by its handle; NimWriteFile marks the session as changed and NimCloseHandle reports it, so such
 * a file has to be closed here too. Copies, saves, deletes and moves report as soon as they
 * succeed. Reports go through NotifyKnown, which raises the change count and queues tasks that
 * observers fetch with GetObservedTask. Sessions, observers, device callbacks and the edit
 * registry have separate locks.
 */
#include "kernit/storage/StorageManager.h"

#include "include/PathType.h"
#include "kernit/resources/AnsiText.h"
#include "kernit/storage/LastErrorKeeper.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/StorageChanges.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/files/TokenString.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"

#include <QFileInfo>

#include <cstring>

using namespace win32;

kernit::SingletonSlot<CStorageManager> CStorageManager::t_pStorageMan;

namespace {

bool IsRemovable(uint8_t storage)
{
    return storage == STORAGE_USB || storage == STORAGE_CF || storage == STORAGE_SD;
}

bool IsFolder(const QString& path) { return CStorageManager::IsValidDirectory(path); }

}  // namespace

// ---- object and state ------------------------------------------------------

CStorageManager* CStorageManager::Instance()
{
    return t_pStorageMan.Instance([] { return new CStorageManager; });
}

CStorageManager* CStorageManager::GetInstance() { return t_pStorageMan.GetInstance(); }

void CStorageManager::ResetForTesting()
{
    t_pStorageMan.ResetForTesting();
}

CStorageManager::~CStorageManager()
{
    Close();
    t_pStorageMan.Forget(this);
}

void CStorageManager::Close()
{
    // Only the records go: the handles in them are not closed and pending change events are not
    // reported.
    std::lock_guard lock(m_sessionLock);
    m_sessions.clear();
}

void CStorageManager::SetReadWriteSpcDev(DeviceWriter writer, DeviceReader reader)
{
    std::lock_guard lock(m_accessorLock);
    m_writer = std::move(writer);
    m_reader = std::move(reader);
}

void CStorageManager::WriteDevice(uint32_t address, const void* data, uint32_t size, bool word)
{
    DeviceWriter writer;
    {
        // The callback is copied under the lock and called outside it, so it may itself call
        // SetReadWriteSpcDev without a deadlock, and a slow device does not hold the lock.
        std::lock_guard lock(m_accessorLock);
        writer = m_writer;
    }
    if (writer)
        writer(address, data, size, word);
}

void CStorageManager::WriteSysDevice(uint32_t address, uint8_t value)
{
    // This switch covers the WriteSysDevice calls only; RefreshStorageInfo and CountFailure write
    // through WriteDevice whatever its state.
    if (m_devAcqEnabled)
        WriteDevice(address, &value, 1, false);
}

void CStorageManager::WriteSysDevice(uint32_t address, uint16_t value)
{
    if (m_devAcqEnabled)
        WriteDevice(address, &value, 2, true);
}

void CStorageManager::WriteSysDevice(uint32_t address, uint32_t value)
{
    if (m_devAcqEnabled)
        WriteDevice(address, &value, 4, true);
}

void CStorageManager::RefreshStorageInfo(uint8_t storage, int)
{
    uint32_t base = 0;
    switch (storage) {
    case STORAGE_USB: base = HS_STORAGE_USB; break;
    case STORAGE_CF: base = HS_STORAGE_CF; break;
    case STORAGE_FLASH: base = HS_STORAGE_FLASH; break;
    case STORAGE_SD: base = HS_STORAGE_SD; break;
    default: return;
    }
    {
        std::lock_guard lock(m_accessorLock);
        if (!m_writer)
            return;
    }
    // NimWriteFile refreshes right after its write, whose error number must survive the query
    // below.
    LastErrorKeeper keep;
    const QString root = GetStoragePath(storage);
    uint64_t available = 0, total = 0, free = 0;
    // For a card the root folder is tested first, and the zeros above are written when it is
    // missing. For the other storages a failed query leaves the old figures standing.
    if ((storage == STORAGE_CF || storage == STORAGE_SD) && !IsFolder(root)) {
        // A card that is not there has no space at all.
    } else if (!GetDiskFreeSpaceEx(root, &available, &total, &free)) {
        return;
    }
    // Each 64-bit figure is split into two 32-bit halves, the high one two addresses above the low
    // one and written first. A total of 5368709120 bytes (0x140000000) puts 1 at base + 2 and
    // 0x40000000 at base; the free space takes base + 4 and base + 6.
    const uint32_t words[4][2] = {
        {base + 2, uint32_t(total >> 32)},
        {base, uint32_t(total)},
        {base + 6, uint32_t(free >> 32)},
        {base + 4, uint32_t(free)},
    };
    for (const auto& [address, value] : words)
        WriteDevice(address, &value, 4, true);
}

void CStorageManager::CountFailure(uint8_t storage)
{
    uint32_t address = 0;
    switch (storage) {
    case STORAGE_USB: address = HS_ERRCOUNT_USB; break;
    case STORAGE_CF: address = HS_ERRCOUNT_CF; break;
    case STORAGE_SD: address = HS_ERRCOUNT_SD; break;
    default: return;
    }
    DeviceReader reader;
    {
        std::lock_guard lock(m_accessorLock);
        if (!m_writer || !m_reader)
            return;
        reader = m_reader;
    }
    LastErrorKeeper keep;
    uint16_t count = 0;
    // The count lives in the device, not here: it is read, raised by one and written back. At
    // 65535 it wraps to 0.
    reader(address, &count, 2, true);
    count = uint16_t(count + 1);
    WriteDevice(address, &count, 2, true);
}

// ---- classification ----------------------------------------------------------

uint8_t CStorageManager::GetStorageCodeByPath(const QString& path)
{
    // The first entry in this order whose folder name occurs in the path decides, so a path that
    // holds both the flash and the CF name counts as flash. The name may stand anywhere in the
    // path, and letter case matters.
    static constexpr std::pair<int, uint8_t> kOrder[] = {
        {PATH_FLASHDIRNAME, STORAGE_FLASH},
        {PATH_CFDIRNAME, STORAGE_CF},
        {PATH_USBDIRNAME, STORAGE_USB},
        {PATH_SDDIRNAME, STORAGE_SD},
    };
    for (const auto& [entry, storage] : kOrder) {
        if (path.contains(CProductInfo::PathText(entry)))
            return storage;
    }
    return STORAGE_NONE;
}

QString CStorageManager::GetStoragePath(uint8_t storage)
{
    switch (storage) {
    case STORAGE_USB: return CProductInfo::PathText(PATH_USB);
    case STORAGE_CF: return CProductInfo::PathText(PATH_CFCARD);
    case STORAGE_FLASH: return CProductInfo::PathText(PATH_FLASHDISK);
    case STORAGE_SD: return CProductInfo::PathText(PATH_SDCARD);
    default: return QString();
    }
}

uint8_t CStorageManager::GetStorageCodeFromBit(uint8_t bits)
{
    // When several bits are set the first test wins: CF, USB, SD, then flash. 255 means that none
    // of the tested bits was set, as distinct from STORAGE_NONE for 0x40.
    if (bits & STORAGE_BIT_CF)
        return STORAGE_CF;
    if (bits & STORAGE_BIT_USB)
        return STORAGE_USB;
    if (bits & STORAGE_BIT_SD)
        return STORAGE_SD;
    if (bits & STORAGE_BIT_FLASH)
        return STORAGE_FLASH;
    if (bits & 0x40)
        return STORAGE_NONE;
    return 255;
}

win32::BOOL CStorageManager::CheckPath(const QString& path, int, int, uint8_t& storage, uint8_t& removable)
{
    if (storage == 0)
        storage = GetStorageCodeByPath(path);
    removable = (storage == STORAGE_USB || storage == STORAGE_CF) ? 1 : 0;
    return 1;
}

// ---- sessions ----------------------------------------------------------------

void CStorageManager::_InsertSession(HANDLE file, uint8_t storage, uint8_t event, const QString& path)
{
    std::lock_guard lock(m_sessionLock);
    // try_emplace leaves an existing record for the same handle untouched.
    m_sessions.try_emplace(file, _tagSessionInfo{storage, event, 0, path});
}

bool CStorageManager::_GetSession(HANDLE file, _tagSessionInfo* session)
{
    std::lock_guard lock(m_sessionLock);
    auto it = m_sessions.find(file);
    if (it == m_sessions.end())
        return false;
    if (session)
        *session = it->second;
    return true;
}

void CStorageManager::_DeleteSession(HANDLE file)
{
    std::lock_guard lock(m_sessionLock);
    m_sessions.erase(file);
}

namespace {
std::atomic<uint64_t> g_storageChanges{0};
}  // namespace

uint64_t kernit::StorageChangeCount()
{
    return g_storageChanges.load();
}

void CStorageManager::NotifyKnown(const QString& path, uint8_t storage, uint8_t code)
{
    // Paths on no known storage are neither counted nor reported. For the others the count goes up
    // first, so an observer woken by the notice already reads the new value.
    if (storage == STORAGE_NONE)
        return;
    g_storageChanges.fetch_add(1);
    NotifyObserver(path, code);
}

// ---- files and folders ---------------------------------------------------------

win32::HANDLE CStorageManager::NimCreateFile(const QString& path, DWORD access, DWORD share, void* security,
                                             DWORD disposition, DWORD flags, HANDLE templateFile, int, int)
{
    const uint8_t storage = GetStorageCodeByPath(path);
    HANDLE file = CreateFile(path, access, share, security, disposition, flags, templateFile);
    if (IsValid(file)) {
        LastErrorKeeper keep;
        // The session starts with event 1, which NimCloseHandle does not report: opening and
        // closing alone is no change.
        _InsertSession(file, storage, 1, path);
    }
    return file;
}

win32::BOOL CStorageManager::NimReadFile(HANDLE file, void* buffer, DWORD count, DWORD* countRead, void* overlapped)
{
    DWORD done = 0;
    BOOL ok = 1;
    // Reads in pieces of at most kReadPiece bytes. A piece that comes back short ends the loop as
    // the end of the data, and on failure countRead still gets what arrived before it.
    while (done < count) {
        const DWORD piece = std::min(count - done, kReadPiece);
        DWORD got = 0;
        if (!ReadFile(file, static_cast<char*>(buffer) + done, piece, &got, overlapped)) {
            done += got;
            _tagSessionInfo session;
            if (_GetSession(file, &session) && IsRemovable(session.storage))
                CountFailure(session.storage);
            ok = 0;
            break;
        }
        done += got;
        if (got < piece)
            break;
    }
    if (countRead)
        *countRead = done;
    return ok;
}

win32::BOOL CStorageManager::NimWriteFile(HANDLE file, const void* data, DWORD count, DWORD* countWritten,
                                          void* overlapped)
{
    if (!IsValid(file)) {
        platform::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    bool known = false;
    uint8_t storage = STORAGE_NONE;
    {
        std::lock_guard lock(m_sessionLock);
        auto it = m_sessions.find(file);
        if (it != m_sessions.end()) {
            // Marked before the write and left so if it fails, as a failed write may still have
            // changed the file. The storage code is copied out so that the lock is free during the
            // write.
            it->second.event = FSEVT_FILE_CHANGED;
            storage = it->second.storage;
            known = true;
        }
    }
    const BOOL ok = WriteFile(file, data, count, countWritten, overlapped);
    if (known) {
        if (ok)
            RefreshStorageInfo(storage);
        else if (IsRemovable(storage))
            CountFailure(storage);
    }
    return ok;
}

win32::BOOL CStorageManager::NimCloseHandle(HANDLE file)
{
    if (!IsValid(file)) {
        platform::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The session leaves the table before the handle is closed: once closed,
    // the same handle value may come back from another thread's open.
    _tagSessionInfo session;
    bool known;
    {
        std::lock_guard lock(m_sessionLock);
        known = _GetSession(file, &session);
        if (known)
            _DeleteSession(file);
    }
    const BOOL ok = CloseHandle(file);
    // Events up to 2 stay silent, such as the 1 set on opening. The record is a copy, so it can be
    // used though the table entry is gone.
    if (known && session.event > 2) {
        LastErrorKeeper keep;
        NotifyKnown(session.path, session.storage, session.event);
    }
    return ok;
}

win32::BOOL CStorageManager::NimCopyFile(const QString& source, const QString& target, BOOL failIfExists, int, int,
                                         int)
{
    bool existed;
    {
        LastErrorKeeper keep;
        // Has to be asked before the copy, since after a successful one the target exists either
        // way. The keeper hides the error that a missing target leaves.
        existed = GetFileAttributes(target) != INVALID_FILE_ATTRIBUTES;
    }
    const BOOL ok = CopyFile(source, target, failIfExists);
    if (ok) {
        LastErrorKeeper keep;
        const uint8_t storage = GetStorageCodeByPath(target);
        NotifyKnown(target, storage, existed && !failIfExists ? FSEVT_FILE_CHANGED : FSEVT_FILE_ADDED);
        RefreshStorageInfo(storage);
    }
    return ok;
}

win32::BOOL CStorageManager::NimSaveFile(const QString& path, const QByteArray& bytes)
{
    bool existed;
    {
        LastErrorKeeper keep;
        existed = GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
    }
    const BOOL ok = SaveFile(path, bytes.constData(), uint64_t(bytes.size()));
    if (ok) {
        LastErrorKeeper keep;
        const uint8_t storage = GetStorageCodeByPath(path);
        NotifyKnown(path, storage, existed ? FSEVT_FILE_CHANGED : FSEVT_FILE_ADDED);
        RefreshStorageInfo(storage);
    }
    return ok;
}

win32::BOOL CStorageManager::NimDeleteFile(const QString& path, int, int)
{
    const BOOL ok = DeleteFile(path);
    if (ok) {
        LastErrorKeeper keep;
        const uint8_t storage = GetStorageCodeByPath(path);
        NotifyKnown(path, storage, FSEVT_FILE_REMOVED);
        RefreshStorageInfo(storage);
    }
    return ok;
}

win32::BOOL CStorageManager::NimCreateDirectory(const QString& path, void* security, int, int)
{
    const BOOL ok = CreateDirectory(path, security);
    if (ok) {
        LastErrorKeeper keep;
        NotifyKnown(path, GetStorageCodeByPath(path), FSEVT_FOLDER_ADDED);
    }
    return ok;
}

win32::BOOL CStorageManager::NimRemoveDirectory(const QString& path, int, int)
{
    const BOOL ok = RemoveDirectory(path);
    if (ok) {
        LastErrorKeeper keep;
        NotifyKnown(path, GetStorageCodeByPath(path), FSEVT_FOLDER_REMOVED);
    }
    return ok;
}

win32::BOOL CStorageManager::NimMoveFile(const QString& source, const QString& target, int, int, int)
{
    uint8_t kind;
    {
        LastErrorKeeper keep;
        // Asked before the move, while the source is still there. 0x20 marks a folder event and
        // 0x10 a file event; ReportMove adds the rest.
        kind = IsFolder(source) ? 0x20 : 0x10;
    }
    const uint8_t from = GetStorageCodeByPath(source);
    const uint8_t to = GetStorageCodeByPath(target);
    const BOOL ok = MoveFile(source, target);
    if (ok)
        ReportMove(source, from, target, to, kind);
    return ok;
}

void CStorageManager::ReportMove(const QString& source, uint8_t from, const QString& target, uint8_t to, uint8_t kind)
{
    LastErrorKeeper keep;
    // The old place is reported first, then the new one: a folder gives 0x25 and 0x24, a file 0x15
    // and 0x14. Match tests 0x20 for a folder and 0x05 for the kind of change.
    NotifyKnown(source, from, kind | 5);
    NotifyKnown(target, to, kind | 4);
    RefreshStorageInfo(from);
    RefreshStorageInfo(to);
}

win32::BOOL CStorageManager::NimMoveFileEx(const QString& source, const QString& target, BOOL failIfExists, int,
                                           int, int, int retryDelete)
{
    const uint8_t kind = IsFolder(source) ? 0x20 : 0x10;
    const uint8_t from = GetStorageCodeByPath(source);
    const uint8_t to = GetStorageCodeByPath(target);
    const bool moved = from == to && NimMoveFile(source, target);
    if (!moved) {
        if (!NimCopyFile(source, target, failIfExists))
            return 0;
        if (!NimDeleteFile(source)) {
            if (retryDelete != 1)
                return 0;
            // Nothing may touch the last error between the failed delete and this call, because
            // NimDeleteFileEx acts only when it finds ERROR_ACCESS_DENIED there. If the source
            // cannot be deleted, the copy stays in place.
            const BOOL retried = NimDeleteFileEx(source, 0, 0, 1);
            if (retried != 1)
                return retried;
        }
    }
    ReportMove(source, from, target, to, kind);
    return 1;
}

win32::BOOL CStorageManager::NimDeleteFileEx(const QString& path, int, int, int clearReadOnly)
{
    // This is a second try after a failed delete, so the error of that attempt is saved before the
    // probe below can replace it.
    const uint32_t errorOnEntry = platform::GetLastError();
    HANDLE probe = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    const bool opened = IsValid(probe);
    if (opened)
        CloseHandle(probe);
    if (!opened || errorOnEntry != ERROR_ACCESS_DENIED)
        return 0;
    const DWORD attributes = GetFileAttributes(path);
    if (clearReadOnly == 1 && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    return NimDeleteFile(path);
}

win32::BOOL CStorageManager::NimRemoveDirectoryEx(const QString& path, int, int, int clearReadOnly)
{
    // The last error is read before IsFolder gets a chance to change it: this is a retry after a
    // removal refused with access denied.
    if (platform::GetLastError() != ERROR_ACCESS_DENIED || !IsFolder(path))
        return 0;
    const DWORD attributes = GetFileAttributes(path);
    if (clearReadOnly == 1 && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    return NimRemoveDirectory(path);
}

win32::DWORD CStorageManager::NimGetFileAttributes(const QString& path, int, int) { return GetFileAttributes(path); }

win32::BOOL CStorageManager::NimSetFileAttributes(const QString& path, DWORD attributes, int, int)
{
    return SetFileAttributes(path, attributes);
}

win32::BOOL CStorageManager::NimGetFileStatus(const QString& path, CFileStatus& status, int, int)
{
    const DWORD attributes = GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    // The attributes are asked for by the panel path, the rest comes from Qt by the local path, so
    // m_szFullName holds the local path and not the panel's text.
    const QFileInfo info(CPanelPath::ToLocal(path));
    status.m_ctime = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
    status.m_mtime = info.lastModified();
    status.m_atime = info.lastRead();
    status.m_size = info.isDir() ? 0 : uint64_t(info.size());
    status.m_attribute = uint8_t(attributes);
    status.m_szFullName = info.absoluteFilePath();
    return 1;
}

win32::HANDLE CStorageManager::NimFindFirstFile(const QString& path, WIN32_FIND_DATA* data, int, int)
{
    return FindFirstFile(path, data);
}

win32::BOOL CStorageManager::NimGetDiskFreeSpaceEx(const QString& path, uint64_t* availableToCaller,
                                                   uint64_t* totalBytes, uint64_t* totalFreeBytes, int, int)
{
    return GetDiskFreeSpaceEx(path, availableToCaller, totalBytes, totalFreeBytes);
}

// ---- memory-mapped and whole files ------------------------------------------------

bool CStorageManager::MemMapFileOpen(HANDLE& file, HANDLE& mapping, void*& view, const QString& path, int, int)
{
    // Opened without a session, so changes made through the view are neither counted nor reported
    // to observers.
    file = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file is no failure: the caller learns of it by the handle.
    if (file == INVALID_HANDLE_VALUE)
        return true;
    HANDLE map = nullptr;
    void* address = nullptr;
    // INVALID_FILE_SIZE can also be the true low half of a size, 4294967295 bytes for one, so the
    // last error settles which it is.
    if (GetFileSize(file, nullptr) != INVALID_FILE_SIZE || platform::GetLastError() == ERROR_SUCCESS) {
        map = CreateFileMapping(file);
        if (map)
            address = MapViewOfFile(map);
    }
    if (map && address) {
        mapping = map;
        view = address;
        return true;
    }
    // Kept aside because the closing calls below may replace it. No view needs unmapping: reaching
    // this point means that there is none.
    const uint32_t error = platform::GetLastError();
    if (map)
        CloseHandle(map);
    CloseHandle(file);
    file = nullptr;
    mapping = nullptr;
    view = nullptr;
    platform::SetLastError(error);
    return false;
}

void CStorageManager::MemMapFileClose(HANDLE& file, HANDLE& mapping, void*& view)
{
    // Undoes MemMapFileOpen from the inside out: view, mapping, file. View and mapping are set to
    // null, so a second call passes over them.
    if (view) {
        UnmapViewOfFile(view);
        view = nullptr;
    }
    if (mapping) {
        CloseHandle(mapping);
        mapping = nullptr;
    }
    if (IsValid(file)) {
        CloseHandle(file);
        file = nullptr;
    }
}

int CStorageManager::IsUnicodeFile(const uint8_t* bytes, qsizetype length, const uint8_t* signature, int& unicode)
{
    // Without a signature only the byte order mark is looked at, and the answer is 1 even for null
    // or short input.
    if (!signature) {
        unicode = (bytes && length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) ? 1 : 0;
        return 1;
    }
    if (!bytes)
        return 0;
    if (length > 5 && std::memcmp(bytes, signature, 4) == 0) {
        unicode = 0;
        return 1;
    }
    // The signature in UTF-16, low byte first: after FF FE each of its four bytes is followed by a
    // zero, so "ABCD" has to read 41 00 42 00 43 00 44 00 from offset 2 on. That ends at byte ten,
    // and twelve are asked for.
    if (length >= 12 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bool same = true;
        for (int i = 0; i < 4 && same; ++i)
            same = bytes[2 + 2 * i] == signature[i] && bytes[3 + 2 * i] == 0;
        if (same) {
            unicode = 1;
            return 1;
        }
    }
    return 0;
}

QByteArray CStorageManager::GetFileBuffer(const QString& path, const uint8_t* signature, int convert, int)
{
    // The result ends in two zero bytes, and an empty array stands for a failure. A Unicode file
    // is returned as read, mark included, while an ANSI one is converted to UTF-16, and only when
    // convert is 1.
    CStorageManager* self = GetInstance();
    HANDLE file = self ? self->NimCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr)
                       : CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsValid(file))
        return QByteArray();
    auto read = [&](void* buffer, DWORD count, DWORD* got) {
        return self ? self->NimReadFile(file, buffer, count, got, nullptr) : ReadFile(file, buffer, count, got, nullptr);
    };
    auto result = [&]() -> QByteArray {
        uint8_t head[12] = {};
        DWORD got = 0;
        int unicode = 0;
        if (!read(head, sizeof head, &got) || !IsUnicodeFile(head, got, signature, unicode))
            return QByteArray();
        // Reading the head moved the file position, so it goes back to 0 before the whole file is
        // read.
        DWORD high = 0;
        const DWORD size = GetFileSize(file, &high);
        // The whole file goes into memory: refuse what cannot be held.
        if (size == INVALID_FILE_SIZE || high != 0 || size > 0x7FFFFFF0u || SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0)
            return QByteArray();
        // The two extra bytes start as zero and become the terminator; cutting to got + 2 keeps
        // two zeros even if fewer bytes arrive than the size promised.
        QByteArray bytes(qsizetype(size) + 2, '\0');
        if (!read(bytes.data(), size, &got))
            return QByteArray();
        bytes.truncate(qsizetype(got) + 2);
        if (unicode)
            return bytes;
        QString text;
        if (convert != 1 || !AnsiBytesToText(bytes.left(got), &text))
            return QByteArray();
        QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        wide.append(2, '\0');
        return wide;
    }();
    if (self)
        self->NimCloseHandle(file);
    else
        CloseHandle(file);
    return result;
}

// ---- edit registry and text utilities --------------------------------------------------

bool CStorageManager::RegisterFileToEdit(const QString& path)
{
    std::lock_guard lock(m_editLock);
    // A path already registered in any letter case is turned down. Entries are stored in upper
    // case, which lets DeregisterFileToEdit remove them by plain comparison.
    for (const QString& entry : m_editRegistry) {
        if (entry.compare(path, Qt::CaseInsensitive) == 0)
            return false;
    }
    m_editRegistry.append(path.toUpper());
    return true;
}

void CStorageManager::DeregisterFileToEdit(const QString& path)
{
    std::lock_guard lock(m_editLock);
    m_editRegistry.removeAll(path.toUpper());
}

QString CStorageManager::GetModulePath() { return platform::ProgramDir() + QLatin1Char('/'); }

int CStorageManager::XTokenString(const QString& text, const QString& delimiters, QStringList& tokens, int maxTokens,
                                  int trim, int escape, int quotes, int keepEmpty)
{
    return kernit::XTokenString(text, delimiters, tokens, maxTokens, trim, escape, quotes, keepEmpty);
}

void CStorageManager::SubstituteChar(QChar* chars, qsizetype count, QChar from, QChar to)
{
    if (!chars)
        return;
    for (qsizetype i = 0; i < count; ++i) {
        if (chars[i] == from)
            chars[i] = to;
    }
}

// ---- observers ------------------------------------------------------------------

uint8_t CStorageManager::RegisterObserver(const QString& path, bool allEvents, bool fileMode,
                                          platform::WindowId window, uint32_t message, platform::Event* event)
{
    std::lock_guard lock(m_observerLock);
    // After id 5 the search starts at 6, after 19 at 0. Moving on from the last id keeps a freed
    // one from being issued again at once while others are free.
    const uint8_t start = (m_lastObserverId >= kObserverCount - 1) ? 0 : uint8_t(m_lastObserverId + 1);
    // From the id after the last one issued up to 19, then round from 0, so an
    // id is refused only when all of them are taken.
    for (uint8_t step = 0; step < kObserverCount; ++step) {
        const uint8_t id = uint8_t((start + step) % kObserverCount);
        // A slot holds 0 when free, 1 when taken with nothing waiting, and 2 or 3 when
        // NotifyObserver has queued something.
        if (m_slots[id].load() != 0)
            continue;
        m_slots[id].store(1);
        m_lastObserverId = id;
        _tagObserverInfo info;
        info.window = window;
        info.message = message;
        // The event is kept as a bare pointer, so it has to outlive the registration.
        info.event = event;
        info.fileMode = fileMode;
        info.path = path;
        info.allEvents = allEvents;
        m_observers[id] = std::move(info);
        return id;
    }
    return kNoObserver;
}

void CStorageManager::DeregisterObserver(uint8_t id)
{
    std::lock_guard lock(m_observerLock);
    m_observers.erase(id);
    if (id < kObserverCount)
        m_slots[id].store(0);
}

uint8_t CStorageManager::Match(_tagObserverInfo& observer, const QString& path, uint8_t code)
{
    // The result is 1 for no match, 2 for a match and 3 when only a folder's name was found in the
    // observed path; with 2 and 3 a task has been queued.
    if ((code & FSEVT_ALL_ONLY) && !observer.allEvents)
        return 1;
    const bool folderEvent = (code & 0x20) != 0;
    uint8_t result = 1;
    // File observers get the full path in their tasks, folder observers further down only the
    // name.
    if (observer.fileMode) {
        // A folder made or removed on the way to the file counts as the file's removal.
        if (folderEvent && (code & 0x05) && observer.path.toUpper().contains(path.toUpper())) {
            observer.tasks.push_back({path, FSEVT_FILE_REMOVED});
            result = 2;
        }
        if (observer.path.compare(path, Qt::CaseInsensitive) == 0) {
            observer.tasks.push_back({path, code});
            result = 2;
        }
        return result;
    }
    // For "\FlashDisk\data\old\" the last backslash goes, the parent is "\FlashDisk\data" and the
    // name "old". A folder observer matches on the parent, so its own path must be given without a
    // trailing backslash.
    QString trimmed = path;
    if (trimmed.endsWith(QLatin1Char('\\')))
        trimmed.chop(1);
    const qsizetype cut = trimmed.lastIndexOf(QLatin1Char('\\'));
    const QString parent = cut >= 0 ? trimmed.left(cut) : QString();
    const QString name = cut >= 0 ? trimmed.mid(cut + 1) : trimmed;
    if (observer.path.compare(parent, Qt::CaseInsensitive) == 0) {
        observer.tasks.push_back({name, code});
        return 2;
    }
    // Catches changes to a folder on the way to the observed one, by its bare name and with letter
    // case respected.
    if (folderEvent && observer.path.contains(name)) {
        observer.tasks.push_back({name, code});
        return 3;
    }
    return 1;
}

void CStorageManager::NotifyObserver(const QString& path, uint8_t code)
{
    if (path.isEmpty())
        return;
    std::lock_guard lock(m_observerLock);
    for (auto& [id, observer] : m_observers) {
        const uint8_t result = Match(observer, path, code);
        if (result != 2 && result != 3)
            continue;
        // Match has queued the task before the slot, the message and the event announce it. The
        // lock is held throughout, so a GetObservedTask call made in answer waits for the round to
        // end.
        m_slots[id].store(result);
        if (observer.window && observer.message)
            platform::PostMsg(observer.window, observer.message, id, code);
        if (observer.event)
            observer.event->Set();
    }
}

bool CStorageManager::GetObservedTask(uint8_t id, QString& path, uint8_t& code)
{
    std::lock_guard lock(m_observerLock);
    auto it = m_observers.find(id);
    if (it == m_observers.end())
        return false;
    auto& tasks = it->second.tasks;
    // An empty queue still returns true, and path and code then keep the caller's values; the slot
    // tells whether something is waiting. With two tasks queued the first call leaves the slot as
    // it is and the second sets it back to 1.
    if (!tasks.empty()) {
        path = tasks.front().path;
        code = tasks.front().code;
        tasks.pop_front();
    }
    if (tasks.empty())
        m_slots[id].store(1);
    return true;
}

uint8_t CStorageManager::ObserveStorage(uint8_t id) const
{
    // Reads the slot without the observer lock, so polling does not wait for a notification round.
    // An id outside the range reads as 1, nothing waiting.
    if (id >= kObserverCount)
        return 1;
    return m_slots[id].load();
}
