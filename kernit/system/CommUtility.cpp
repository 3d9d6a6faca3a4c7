/*
 * Holds one shared object that gives ordered access to the panel's small settings files, next to
 * log writing, memory checks and a few helpers. A caller takes resources with OccupyResource,
 * works on them with ReadFileData and WriteFileData, and gives them back with ReleaseResource;
 * reading and writing refuse a resource whose owner is 0. Both load the file through _GetFileData,
 * which makes some missing files and rebuilds an outdated version file. The remote-user file is
 * kept enciphered on a path of its own. CheckMemory reacts to high memory load by sending messages
 * to the main window.
 */
#include "kernit/system/CommUtility.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/security/Encryption.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/resources/ProgramResources.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/StoredFile.h"
#include "kernit/system/SystemResource.h"
#include "kernit/files/TokenString.h"
#include "kernit/storage/WholeFile.h"
#include "platform/AnsiCodePage.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/NamedObjectName.h"
#include "platform/NamedObjectUsers.h"
#include "platform/Poster.h"
#include "platform/Win32Error.h"

#include <QFileInfo>
#include <QLibrary>

#include <fcntl.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cstdio>
#include <mutex>

kernit::SingletonSlot<CCommUtility> CCommUtility::t_pCommUtil;
// One timer shared by TimerStart and TimerStop, so timings cannot be nested: a second start
// discards the first.
CHiResTimer CCommUtility::m_HiResTimer;

namespace {

// The numbers by which callers name a resource; ResourcePath turns them into files.
constexpr uint8_t kNetConf = 16;
constexpr uint8_t kUserInfo = 32;
constexpr uint8_t kHeader = 64;
constexpr uint8_t kVersionInfo = 80;
constexpr uint8_t kWebsConfig = 96;
constexpr uint8_t kRuntimeInfo = 112;
constexpr uint8_t kRemoteUser = 128;

// The maker's company name in the panel's initial files.
const QString kCompany = QStringLiteral("Tovu");

// Version file: header (0xF0, 2100, 1000, 2100, module count), then per module
// 20 UTF-16 characters of name, major and minor version.
constexpr uint8_t kVersionMark = 0xF0;
// Written into new version files and also the limit in IsOutdatedVersionFile. It must not pass
// 2100, the version a new file carries first, or a file just made would count as outdated.
constexpr uint16_t kVersionMinimum = 1000;
// One mark byte and four 16-bit numbers: 1 + 4 * 2.
constexpr size_t kVersionHeaderBytes = 9;
constexpr size_t kModuleNameChars = 20;
// Size of the empty record, all zero bytes, from which both user files start.
constexpr size_t kUserInfoBytes = 22;
// 64 MiB. WriteFileData fills a gap before its offset with zeros, so without a limit a large
// offset alone would make a huge buffer and file.
constexpr uint32_t kMaxResourceBytes = 0x4000000;

constexpr size_t kMessageChars = 512;
constexpr int kLogAnsiBytes = 600;
// This and the limits below count bytes. In the UTF-16 files two bytes make a code unit, so 102400
// bytes hold 51200 of them.
constexpr qsizetype kLogTrimBytes = 2048;
constexpr qsizetype kMemLogTrimBytes = 102400;
constexpr qsizetype kDebugRollBytes = 512000;
constexpr qsizetype kTouchTrimBytes = 1600;
constexpr int kTouchKeptLines = 10;

// Made at first use and returned by reference, so it can be replaced. While it is empty
// CheckMemory asks the system for its figures.
CCommUtility::MemoryLoadSource& MemorySource()
{
    static CCommUtility::MemoryLoadSource source;
    return source;
}

void SystemMemoryLoad(uint32_t& physical, uint32_t& virtualLoad)
{
    physical = CSystemResource::GetPhyUsedPercentile();
    virtualLoad = CSystemResource::GetVirUsedPercentile();
}

QString FlashFile(const char* name) { return QStringLiteral("\\Flashdisk\\") + QLatin1String(name); }

// Pads to two digits, so month 3 prints as 03, and ends with a blank because the message is joined
// on directly.
QString StampCompact(const platform::LocalTime& t)
{
    return QString::asprintf("%.2d%.2d%.2d_%.2d%.2d%.2d ", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

QString StampDated(const platform::LocalTime& t)
{
    return QString::asprintf("%.2d/%.2d/%.2d_%.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Plain code units in the machine's byte order, without mark or terminator. fromless callers
// append these to files, so a mark here would turn up in the middle of the text.
QByteArray Utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A UTF-16 text file: the byte-order mark, then each line ended by CR LF.
QByteArray Utf16TextFile(const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines)
        bytes += Utf16Bytes(line + QStringLiteral("\r\n"));
    return bytes;
}

// Keeps the file's tail from `from` bytes on and appends the new bytes; the
// whole file is written again, so nothing of the dropped head stays.
bool KeepTailAndAppend(const QString& path, const QByteArray& content, qsizetype from, const QByteArray& added)
{
    // content must be the file's whole present text, since the part before from is lost with this
    // save.
    return kernit::SaveStoredFile(path, content.mid(from) + added);
}

// Keeps a failure from being reported as 0, which callers read as success, when the failing call
// left no error number.
uint32_t LastErrorOr(uint32_t fallback)
{
    const uint32_t code = platform::GetLastError();
    return code != ERROR_SUCCESS ? code : fallback;
}

bool SaveInitFile(uint32_t& error, const QString& path, const QByteArray& bytes)
{
    if (kernit::SaveStoredFile(path, bytes))
        return true;
    error = LastErrorOr(ERROR_WRITE_FAULT);
    return false;
}

// A log text of at most 512 characters; a longer one is dropped rather than
// cut, as the trace does.
bool FormatLogText(const wchar_t* format, va_list args, QString& message)
{
    if (kernit::FormatPanelText(format, args, kMessageChars + 1, message))
        return true;
    platform::DebugLog(QStringLiteral("WriteDebug buffer overrun!!!"));
    return false;
}

// Overwrites the bytes before giving the memory up. fill detaches a shared array, so this reaches
// the real bytes only while no other QByteArray shares them.
void Wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

}  // namespace

CCommUtility* CCommUtility::Instance()
{
    return t_pCommUtil.Instance([] { return new CCommUtility; });
}

// The memory source lives outside the object, so it is emptied separately; otherwise one test's
// figures would reach the next.
void CCommUtility::ResetForTesting()
{
    t_pCommUtil.ResetForTesting();
    MemorySource() = nullptr;
}

CCommUtility::CCommUtility()
{
    for (size_t i = 0; i < kResourceCount; ++i) {
        _tagHMIResource& resource = m_resources[i];
        resource.id = kResourceIds[i];
        // An auto-reset event: a finished wait takes the resource in the same
        // step, so two waiters can never both pass.
        resource.event = std::make_unique<platform::Event>(false, false);
        // A placeholder until the ReleaseResource call below sets the owner to 0 and signals the
        // event. Without that signal the first OccupyResource would wait until its time ran out.
        resource.owner = 1;
    }
    uint32_t ignored = 0;
    std::vector<_tagHMIResource*> all;
    for (_tagHMIResource& resource : m_resources)
        all.push_back(&resource);
    ReleaseResource(ignored, all);
    tCreateRuntimeInfoFile(ignored);
}

CCommUtility::~CCommUtility()
{
    // Text from DebugFileWrite mode 1 is held in memory alone, so it would be lost with the
    // object.
    if (m_hasDebugBuffer)
        FlushDebugBuffer();
    t_pCommUtil.Forget(this);
}

// Joins the file name to the folder text as it stands; the runtime file alone brings its own
// backslash. An unknown number gives an empty text, which CreateInitFile takes as a refusal.
QString CCommUtility::ResourcePath(uint8_t id)
{
    switch (id) {
    case kNetConf: return CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("TovuNetConf.dat");
    case kUserInfo: return CProductInfo::PathText(PATH_CONFIG) + QStringLiteral("userinfo.dat");
    case kHeader: return CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("header.dat");
    case kVersionInfo: return CProductInfo::PathText(PATH_ENGINEROOT) + QStringLiteral("verinfo.inf");
    case kWebsConfig: return CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("websconfig.inf");
    case kRemoteUser: return CProductInfo::PathText(PATH_CONFIG) + QStringLiteral("Ruserinfo.dat");
    case kRuntimeInfo: return CProductInfo::PathText(PATH_TEMP) + QStringLiteral("\\runtime.inf");
    default: return QString();
    }
}

// The result points into m_resources itself, so an owner set through it is seen by later calls.
_tagHMIResource* CCommUtility::Find(uint8_t id)
{
    for (_tagHMIResource& resource : m_resources) {
        if (resource.id == id)
            return &resource;
    }
    return nullptr;
}

// Takes the resources one after the other in the order of ids, waiting anew for each, so the total
// wait can reach ids.size() times the timeout. Callers that need several should name them in the
// same order, or two of them can hold what the other waits for until time runs out. An id named
// twice blocks on itself. After a failure the entries in out must not be used, although some are
// filled.
bool CCommUtility::OccupyResource(uint32_t& error, uint32_t timeout, std::span<const uint8_t> ids, uint16_t owner,
                                  std::span<_tagHMIResource*> out)
{
    if (out.size() < ids.size()) {
        platform::DebugLog(QStringLiteral("OccupyResource: %1 slots for %2 resources").arg(out.size()).arg(ids.size()));
        return false;
    }
    // Zero means the default and otherwise the low 16 bits count: 0x10005 waits 5, and 0x10000
    // waits 0, not the default.
    const uint32_t wait = timeout == 0 ? kDefaultTimeout : (timeout & 0xFFFF);
    std::vector<_tagHMIResource*> taken;
    // A failed occupation keeps nothing: what it took is free again for the
    // next caller, whose wait would otherwise run out every time.
    const auto giveBack = [&] {
        uint32_t ignored = 0;
        ReleaseResource(ignored, taken);
    };
    for (size_t i = 0; i < ids.size(); ++i) {
        _tagHMIResource* resource = Find(ids[i]);
        // An unknown number fails without touching error, so the caller's value stands.
        if (!resource) {
            giveBack();
            return false;
        }
        out[i] = resource;
        if (!resource->event)
            continue;
        const uint32_t result = resource->event->Wait(wait);
        if (result == platform::kWaitObject0) {
            resource->owner = owner;
            taken.push_back(resource);
            continue;
        }
        // On a timeout the present holder's owner number is or-ed into the code, so the caller can
        // learn who kept the resource. The code is built before giveBack, whose event calls might
        // change the last error.
        error = result == platform::kWaitTimeout ? StepCode(resource->id, kStepTimeout) | resource->owner
                                                 : LastErrorOr(ERROR_INVALID_HANDLE);
        giveBack();
        return false;
    }
    return true;
}

// Null entries are skipped, so a partly filled list may be passed. The error argument is not used
// and the result is true in all cases.
bool CCommUtility::ReleaseResource(uint32_t&, std::span<_tagHMIResource* const> resources)
{
    for (_tagHMIResource* resource : resources) {
        if (!resource)
            continue;
        // Cleared before the event is set: a waiter may run as soon as Set is called and store its
        // own owner, which a later 0 would wipe out, making its reads and writes fail.
        resource->owner = 0;
        if (resource->event)
            resource->event->Set();
    }
    return true;
}

bool CCommUtility::ReadRemoteUserFile(uint32_t& error, QByteArray& content)
{
    const QString path = ResourcePath(kRemoteUser);
    QByteArray sealed;
    // A file that reads well but holds 0 bytes is treated like a missing one. A failed read must
    // not take this branch, which is why the read result is tested as well.
    if (!kernit::StoredFileExists(path) || (ReadWholeFile(path, &sealed) && sealed.isEmpty())) {
        // No file yet: the empty record the panel starts from.
        content = QByteArray(qsizetype(kUserInfoBytes), '\0');
        return true;
    }
    // A file that exists but cannot be read or deciphered (damaged, or the key
    // setting changed) is reported, never taken for an empty record: a write
    // would then replace the users it still holds.
    uint32_t code = ERROR_SUCCESS;
    // A successful read of nothing was answered above, so an empty buffer here means that the read
    // failed.
    if (sealed.isEmpty())
        code = LastErrorOr(ERROR_READ_FAULT);
    else
        code = CEncryption::DecryptBuffer(sealed, CEncryption::RemoteUserKey(), content);
    if (code == ERROR_SUCCESS)
        return true;
    // Whatever a failed deciphering left behind is not handed on.
    content.clear();
    error = code;
    platform::DebugLog(QStringLiteral("%1 cannot be read or deciphered (error %2); it is kept as it is")
                           .arg(path)
                           .arg(code));
    return false;
}

bool CCommUtility::StoreRemoteUserFile(uint32_t& error, const QByteArray& content)
{
    QByteArray sealed;
    // Enciphered in memory first, so an error here leaves the stored file untouched.
    const uint32_t code = CEncryption::EncryptBuffer(content, CEncryption::RemoteUserKey(), sealed);
    if (code != ERROR_SUCCESS) {
        error = code;
        return false;
    }
    return SaveInitFile(error, ResourcePath(kRemoteUser), sealed);
}

namespace {

// A version file made by an older engine: its mark is not 0xF?, or its
// version is below 1000, or it is too short to hold the header.
bool IsOutdatedVersionFile(const QByteArray& content)
{
    platform::ByteReader in(content.constData(), size_t(content.size()));
    if (!in.Need(kVersionHeaderBytes))
        return true;
    const uint8_t mark = in.ReadU8();
    const uint16_t version = in.ReadU16();
    // Just the high four bits of the mark count: 0xF0 and 0xF3 pass, 0xE0 does not. A new file
    // starts with 0xF0 and 2100 and so is not rebuilt at the next read.
    return (mark & 0xF0) != 0xF0 || version < kVersionMinimum;
}

}  // namespace

// Loads a resource's whole file for both reading and writing. A missing user, version or web file
// is made on the spot; for the other plain files absence is an error.
bool CCommUtility::_GetFileData(uint32_t& error, uint8_t id, QByteArray& content)
{
    content.clear();
    if (id == kRemoteUser)
        return ReadRemoteUserFile(error, content);
    const QString path = ResourcePath(id);
    if (!kernit::StoredFileExists(path)) {
        uint32_t ignored = 0;
        bool made = false;
        if (id == kUserInfo)
            made = tCreateInitUserInfoFile(ignored);
        else if (id == kVersionInfo)
            made = tCreateInitVersionFile(ignored);
        else if (id == kWebsConfig)
            made = tCreateInitWebsConfig(ignored);
        // The makers' own error goes into ignored; the caller sees the missing-file step with the
        // resource number instead.
        if (!made || !kernit::StoredFileExists(path)) {
            error = StepCode(id, kStepMissing);
            return false;
        }
    }
    if (!ReadWholeFile(path, &content)) {
        error = LastErrorOr(ERROR_READ_FAULT);
        return false;
    }
    // An outdated file is replaced once by a new one and read again, because content still holds
    // the old bytes. The second read is not tested again, so this cannot loop.
    if (id == kVersionInfo && IsOutdatedVersionFile(content)) {
        CStorageManager::Instance()->NimDeleteFile(path);
        if (!tCreateInitVersionFile(error))
            return false;
        if (!ReadWholeFile(path, &content)) {
            error = LastErrorOr(ERROR_READ_FAULT);
            return false;
        }
    }
    return true;
}

bool CCommUtility::ReadFileData(uint32_t& error, _tagHMIResource* resource, QByteArray& buffer, uint32_t offset,
                                uint32_t count, uint32_t& read)
{
    // A nonzero owner shows that somebody holds the resource, not that it is the caller, so call
    // this only between a successful OccupyResource and ReleaseResource. A refusal here leaves
    // error unchanged.
    if (!resource || resource->owner == 0)
        return false;
    QByteArray content;
    if (!_GetFileData(error, resource->id, content))
        return false;
    platform::ByteReader in(content.constData(), size_t(content.size()));
    // Offset and count are cut to what the file holds. With 22 bytes, offset 20 and count 10 give
    // 2 bytes, and offset 30 gives none; both return true, so the caller must look at read.
    in.Skip(std::min<size_t>(offset, in.Remaining()));
    const size_t wanted = count == kWholeFile ? in.Remaining() : std::min<size_t>(count, in.Remaining());
    const std::span<const uint8_t> bytes = in.Take(wanted);
    buffer = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    read = uint32_t(bytes.size());
    // buffer has its own copy by now, so the deciphered record can be overwritten here.
    if (resource->id == kRemoteUser)
        Wipe(content);
    return true;
}

// Changes the file by loading it whole, patching the copy and saving it again. If the load fails
// nothing is written, which keeps a remote-user file that could not be deciphered.
bool CCommUtility::WriteFileData(uint32_t& error, _tagHMIResource* resource, std::span<const uint8_t> data,
                                 uint32_t offset, bool truncate)
{
    if (!resource || resource->owner == 0)
        return false;
    // Added in 64 bits, so an offset near 0xFFFFFFFF cannot wrap round to a small end and pass the
    // limit.
    const uint64_t end = uint64_t(offset) + data.size();
    if (end > kMaxResourceBytes) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    QByteArray content;
    if (!_GetFileData(error, resource->id, content))
        return false;
    // Makes room and fills a gap with zeros. With 22 bytes in the file, 4 bytes at offset 30 give
    // end 34, so 12 zero bytes are added and the last 4 are then overwritten.
    if (uint64_t(content.size()) < end)
        content.append(qsizetype(end - uint64_t(content.size())), '\0');
    std::copy(data.begin(), data.end(), content.begin() + offset);
    // Drops what lies behind the new data: 4 bytes written at offset 0 of a 22-byte file leave 4
    // bytes. Without truncate the other 18 stay.
    if (truncate)
        content.truncate(qsizetype(end));
    bool ok;
    // The remote-user record must go through the enciphering store; SaveInitFile alone would put
    // it on the disk as plain bytes.
    if (resource->id == kRemoteUser) {
        ok = StoreRemoteUserFile(error, content);
        Wipe(content);
    } else {
        ok = SaveInitFile(error, ResourcePath(resource->id), content);
    }
    return ok;
}

bool CCommUtility::CreateInitFile(uint8_t id)
{
    const QString path = ResourcePath(id);
    // Existing files are left alone, and the remote-user record is refused because
    // tCreateInitRemoteUserInfoFile makes it enciphered.
    if (path.isEmpty() || id == kRemoteUser || kernit::StoredFileExists(path))
        return false;
    uint32_t ignored = 0;
    switch (id) {
    case kUserInfo: return tCreateInitUserInfoFile(ignored);
    case kVersionInfo: return tCreateInitVersionFile(ignored);
    case kWebsConfig: return tCreateInitWebsConfig(ignored);
    case kRuntimeInfo: return tCreateRuntimeInfoFile(ignored);
    default: return false;
    }
}

bool CCommUtility::tCreateRuntimeInfoFile(uint32_t& error)
{
    const QString path = ResourcePath(kRuntimeInfo);
    // Made only where none exists, so constructing the object again keeps what has been written
    // into the file since.
    if (!kernit::StoredFileExists(path)) {
        SaveInitFile(error, path,
                     Utf16TextFile({QStringLiteral("[Version]"), QStringLiteral("Class=Application Nim-Runtime"),
                                    QStringLiteral("DriverDate=08/05/2013"), QStringLiteral("[Manufacturer]"),
                                    kCompany, QStringLiteral("[Storage]"), QStringLiteral("MainUSB=")}));
    }
    return false;
}

// Chooses the storage for the web root and writes the settings file that names it. The storage
// kept in setting 7 wins if it is present; otherwise the order is CF card, USB, SD card and then
// flash disk, and the choice is stored back.
bool CCommUtility::tCreateInitWebsConfig(uint32_t& error)
{
    struct Storage {
        uint8_t code;
        int path;
    };
    // The code kept in setting 7 and the folder that it stands for.
    constexpr Storage kStorages[] = {{1, PATH_USB}, {2, PATH_CFCARD}, {3, PATH_FLASHDISK}, {4, PATH_SDCARD}};
    const auto exists = [](int pathCode) { return kernit::StoredFileExists(CProductInfo::PathText(pathCode)); };

    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    uint8_t chosen = 0;
    settings.GetEtcSettings(7, &chosen, 1);
    QString root;
    for (const Storage& storage : kStorages) {
        if (storage.code == chosen && exists(storage.path))
            root = CProductInfo::PathText(storage.path) + QStringLiteral("Nim_WebRoot\\");
    }
    if (root.isEmpty()) {
        int pathCode;
        // If 2 was stored and its card were present, the loop above would have set root, so a
        // second look is spared. With 1 stored, no USB and a CF card present, the choice becomes
        // 2.
        if (chosen != 2 && exists(PATH_CFCARD)) {
            chosen = 2;
            pathCode = PATH_CFCARD;
        } else if (exists(PATH_USB)) {
            chosen = 1;
            // Checked in reverse: without an SD card the flash disk is taken, and it is the one
            // storage used without testing that it is there.
            pathCode = PATH_USB;
        } else if (!exists(PATH_SDCARD)) {
            chosen = 3;
            pathCode = PATH_FLASHDISK;
        } else {
            chosen = 4;
            pathCode = PATH_SDCARD;
        }
        settings.SetEtcSettings(7, &chosen, 1);
        root = CProductInfo::PathText(pathCode) + QStringLiteral("Nim_WebRoot\\");
        // A folder that already exists counts as success. For the flash disk no folder is made
        // here.
        if (chosen != 3 && !CStorageManager::Instance()->NimCreateDirectory(root, nullptr) &&
            platform::GetLastError() != ERROR_ALREADY_EXISTS) {
            error = LastErrorOr(ERROR_PATH_NOT_FOUND);
            return false;
        }
    }
    return SaveInitFile(
        error, ResourcePath(kWebsConfig),
        Utf16TextFile({QStringLiteral("[Version]"), QStringLiteral("Class = Nim-Runtime Web Server"),
                       QStringLiteral("DriverDate="), QStringLiteral("[Manufacturer]"),
                       QStringLiteral("Company=") + kCompany, QStringLiteral("[Basic Parameters]"),
                       QStringLiteral("WebRootPath=") + root, QStringLiteral("DefaultHomePage=home.html"),
                       QStringLiteral("DefaultDirIndexFile=home.html"), QStringLiteral("AccessPassword="),
                       QStringLiteral("Port=80"), QStringLiteral("ConnectionRetryCnt=5")}));
}

// Writes the fields in the order in which IsOutdatedVersionFile reads them: the mark and then the
// version it compares. A change to the layout has to be made in both.
bool CCommUtility::tCreateInitVersionFile(uint32_t& error)
{
    std::vector<_tagModuleVersion> modules;
    GetModuleList(modules);
    platform::ByteWriter out;
    out.WriteU8(kVersionMark);
    out.WriteU16(2100);
    out.WriteU16(kVersionMinimum);
    out.WriteU16(2100);
    // Taken from the list itself, so the count agrees with the records that follow.
    out.WriteU16(uint16_t(modules.size()));
    for (const _tagModuleVersion& module : modules) {
        out.WriteUtf16Field(module.name, kModuleNameChars);
        out.WriteU16(module.major);
        out.WriteU16(module.minor);
    }
    // Made whole: an older, longer file leaves nothing behind.
    if (SaveInitFile(error, ResourcePath(kVersionInfo), out.Data()))
        return true;
    std::printf("Could not write to file (error %d)\n", int(error));
    return false;
}

bool CCommUtility::tCreateInitUserInfoFile(uint32_t& error)
{
    return SaveInitFile(error, ResourcePath(kUserInfo), QByteArray(qsizetype(kUserInfoBytes), '\0'));
}

bool CCommUtility::tCreateInitRemoteUserInfoFile(uint32_t& error)
{
    // The remote-user record is only ever stored enciphered, so the empty
    // record is made as "Ruserinfo.dat" itself, and only where none exists.
    const QString path = ResourcePath(kRemoteUser);
    if (kernit::StoredFileExists(path)) {
        error = ERROR_ALREADY_EXISTS;
        return false;
    }
    // Enciphered zeros, so ReadRemoteUserFile deciphers this file to the same empty record that it
    // gives for a missing one.
    QByteArray sealed;
    const uint32_t code =
        CEncryption::EncryptBuffer(QByteArray(qsizetype(kUserInfoBytes), '\0'), CEncryption::RemoteUserKey(), sealed);
    if (code != ERROR_SUCCESS) {
        error = code;
        return false;
    }
    return SaveInitFile(error, path, sealed);
}

// Appends without clearing, so the caller passes an empty list to get just these modules.
void CCommUtility::GetModuleList(std::vector<_tagModuleVersion>& modules)
{
    // kModuleCount has to equal the number of names: a larger one would leave null pointers at the
    // end for the loop below to use.
    static const char* const kNames[kModuleCount] = {
        "Alertor.dll", "Devrun.dll",   "Wireport.dll", "Scancode.dll", "LinkwellCE.dll", "Kernit.dll",
        "Vistel.dll",  "Picmill.dll",  "Diarist.dll",  "Formulon.dll", "Tagpool.dll",    "wNim.exe",
        "Timekeep.dll", "Scriven.dll", "Plcface.dll",  "Boardkit.dll", "Startup.exe",    "Renewer.exe",
    };
    for (const char* name : kNames)
        modules.push_back({QLatin1String(name), 2100, 22});
}

// Answers 0 on both paths and leaves the four number pointers untouched, so callers must not read
// them.
int CCommUtility::GetModuleVersion(const QString& path, int*, int*, int*, int*)
{
    // Libraries on this system carry no version resource to read.
    if (path.size() >= CPanelPath::kMaxPath || !kernit::StoredFileExists(path))
        return 0;
    return 0;
}

// Writes one stamped text to the update or exit log. No line end is added, so the format has to
// bring its own.
void CCommUtility::WriteLogF(int type, const wchar_t* format, ...)
{
    if ((type != LOG_UPDATE && type != LOG_EXIT) || !format)
        return;
    // Just a notice about the format's own length; the limit on the finished text is applied in
    // FormatLogText.
    if (std::wcslen(format) > kMessageChars)
        platform::DebugLog(QStringLiteral("Reduce message length!!!"));
    va_list args;
    va_start(args, format);
    QString message;
    const bool fits = FormatLogText(format, args, message);
    va_end(args);
    if (!fits)
        return;
    const QString path = FlashFile(type == LOG_UPDATE ? "log_update.txt" : "log_exit.txt");
    const QByteArray line =
        platform::WideToAnsi(StampCompact(platform::CurrentClock().Now()) + message).left(kLogAnsiBytes);
    QByteArray content;
    // Past 2048 bytes the oldest fifth goes: a file of 2500 bytes loses its first 500 and keeps
    // 2000 before the new line. The cut goes by bytes and may fall inside a line. A file that
    // cannot be read takes the append branch.
    if (ReadWholeFile(path, &content) && content.size() > kLogTrimBytes)
        KeepTailAndAppend(path, content, content.size() / 5, line);
    else
        kernit::AppendStoredFile(path, line);
}

// Mode 1 collects text in memory, mode 2 appends to the file at once, and another value writes the
// collected text out. A later flush replaces the whole file, including what mode 2 added.
void CCommUtility::DebugFileWrite(int mode, const QString& text)
{
    const QByteArray bytes = Utf16Bytes(text);
    if (mode == 1) {
        constexpr qsizetype kHalf = qsizetype(kDebugBufferBytes / 2);
        // A text of half the buffer or more is dropped, which ensures that the text always fits
        // after the older half has been thrown away below.
        if (bytes.size() >= kHalf)
            return;
        // When the text would not fit, the first half of the buffer's capacity is dropped. Were
        // the capacity 1000, with 900 held and 200 new bytes, the last 400 would stay and the
        // buffer would grow to 600. The same branch reserves the memory at first use.
        if (!m_hasDebugBuffer || m_debugBuffer.size() + bytes.size() > qsizetype(kDebugBufferBytes)) {
            QByteArray fresh;
            fresh.reserve(qsizetype(kDebugBufferBytes));
            if (m_debugBuffer.size() > kHalf)
                fresh = m_debugBuffer.mid(kHalf);
            m_debugBuffer = std::move(fresh);
            m_hasDebugBuffer = true;
        }
        m_debugBuffer += bytes;
        return;
    }
    if (mode == 2) {
        kernit::AppendStoredFile(FlashFile("debug.txt"), bytes);
        return;
    }
    if (m_hasDebugBuffer)
        FlushDebugBuffer();
}

void CCommUtility::FlushDebugBuffer()
{
    // The buffer becomes the whole file: no tail of an older, longer file stays.
    kernit::SaveStoredFile(FlashFile("debug.txt"), m_debugBuffer);
    m_debugBuffer.clear();
    // Makes a second flush, such as the one in the destructor, do nothing; it would otherwise
    // replace the file with an empty one.
    m_hasDebugBuffer = false;
}

void CCommUtility::DebugFileWriteF(const wchar_t* format, ...)
{
    if (!format || std::wcslen(format) > kMessageChars)
        return;
    va_list args;
    va_start(args, format);
    QString message;
    const bool fits = FormatLogText(format, args, message);
    va_end(args);
    if (!fits)
        return;
    // Counts on for the whole run but begins at 0 in a new one, so the loop below steps over files
    // left by earlier runs. It is atomic because several threads may log.
    static std::atomic<int> rollOver{0};
    const QString path = FlashFile("debug.txt");
    CFileStatus status;
    // Past 512000 bytes the file is moved to the first free name, such as debug-000.txt or
    // debug-007.txt, and the append below starts a new one. If no name is free after 1000 tries or
    // the move fails, logging goes on in the old file.
    if (CStorageManager::NimGetFileStatus(path, status) && status.m_size > uint64_t(kDebugRollBytes)) {
        for (int tries = 0; tries < 1000; ++tries) {
            const QString target = QStringLiteral("\\Flashdisk\\debug-%1.txt").arg(rollOver++, 3, 10, QLatin1Char('0'));
            if (!kernit::StoredFileExists(target)) {
                CStorageManager::Instance()->NimMoveFile(path, target);
                break;
            }
        }
    }
    kernit::AppendStoredFile(path, Utf16Bytes(QStringLiteral("\r\n") + StampDated(platform::CurrentClock().Now()) +
                                              QStringLiteral("\t") + message));
}

void CCommUtility::MemUsageFileWrite(int kind, const QString& text)
{
    const QString path = FlashFile(kind == 1 ? "critic.txt" : "memlog.txt");
    const QByteArray line = Utf16Bytes(StampCompact(platform::CurrentClock().Now()) + text);
    QByteArray content;
    // Past 102400 bytes about the first fifth is dropped. Dividing by two first and doubling last
    // keeps the offset even, so no UTF-16 unit is split: 102405 gives 51202, then 10240, then
    // 20480.
    if (ReadWholeFile(path, &content) && content.size() > kMemLogTrimBytes)
        KeepTailAndAppend(path, content, (content.size() / 2) / 5 * 2, line);
    else
        kernit::AppendStoredFile(path, line);
}

// An empty function brings back the system's own figures.
void CCommUtility::SetMemoryLoadSource(MemoryLoadSource source) { MemorySource() = std::move(source); }

// Kind 3 restarts without measuring, kind 1 restarts when memory is nearly full, and kind 2
// applies the lower limits used before monitoring. It returns 0 when nothing was done, 1 after
// asking for a project reload and 2 after asking for a restart.
int CCommUtility::CheckMemory(int kind)
{
    const platform::WindowId window = CProductInfo::GetMainWindow();
    // Posted messages wait in the queue, so the restart has not happened yet when CheckMemory
    // returns. Stop has to be queued before start.
    const auto restart = [window] {
        platform::PostMsg(window, UM_STOP_RUNTIME, 0, 0);
        platform::PostMsg(window, UM_START_RUNTIME, 0, 0);
    };
    if (kind == 3) {
        MemUsageFileWrite(1, QStringLiteral("Low Memory alert\r\n"));
        restart();
        return 2;
    }
    if (kind != 1 && kind != 2)
        return 0;
    uint32_t physical = 0, virtualLoad = 0;
    if (const MemoryLoadSource& source = MemorySource())
        source(physical, virtualLoad);
    else
        SystemMemoryLoad(physical, virtualLoad);

    // The two limits differ by more than their numbers: physical load counts from 96, virtual load
    // from 99. So 95 and 98 pass, while 96 or 99 restarts. If both are full, both lines are logged
    // but one restart is asked for.
    if (kind == 1) {
        const bool physicalFull = physical >= 96;
        const bool virtualFull = virtualLoad > 98;
        if (physicalFull)
            MemUsageFileWrite(1, QStringLiteral("Physical Memory is full. Restart Monitoring\r\n"));
        if (virtualFull)
            MemUsageFileWrite(1, QStringLiteral("Virtual Memory is full. Restart Monitoring\r\n"));
        if (!physicalFull && !virtualFull)
            return 0;
        restart();
        return 2;
    }

    uint32_t modelType = 0;
    QString modelName;
    CEngineEnvSettings::GetModelNameInfo(modelType, modelName);
    // These model types may use up to 65 percent of physical memory, the others 50. A load of 60
    // passes on type 8 but not on type 2.
    const bool smallModel = modelType == 1 || modelType == 8 || modelType == 10 || modelType == 11;
    const bool physicalHigh = physical > (smallModel ? 65u : 50u);
    const bool virtualHigh = virtualLoad > 55;
    if (physicalHigh)
        MemUsageFileWrite(1, QStringLiteral("Physical Memory is over 50% before monitoring. Restart Runtime\r\n"));
    if (virtualHigh)
        MemUsageFileWrite(1, QStringLiteral("Virtual Memory is over 50% before monitoring. Restart Runtime\r\n"));
    if (!physicalHigh && !virtualHigh)
        return 0;
    // lParam: the NUL-terminated UTF-16 text, valid for the send.
    const QString command = QString::asprintf("%s>%s", "Auto Start", "TRUE");
    platform::SendMsg(window, UM_BOOTUP_INF, 0, reinterpret_cast<intptr_t>(command.utf16()));
    // These two carry no pointer, so they can be posted and handled after command is gone. Stop
    // goes first, so that it is handled before the reload.
    platform::PostMsg(window, UM_STOP_RUNTIME, 0, 0);
    platform::PostMsg(window, UM_RELOAD_PROJECT, 1, 0);
    return 1;
}

// Appends one calibration line, after first cutting a file of more than 1600 bytes down to its
// last ten lines.
void CCommUtility::WriteTouchData()
{
    const QString path = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("calibration.txt");
    QByteArray content;
    if (ReadWholeFile(path, &content) && content.size() > kTouchTrimBytes) {
        platform::ByteReader in(content.constData(), size_t(content.size()));
        QStringList lines = in.ReadUtf16(in.Remaining() / 2).split(QStringLiteral("\r\n"));
        // The text ends with CR LF, so split gives an empty last piece, which would otherwise
        // count as one of the ten lines kept.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        // Twelve lines start at index 2; with ten or fewer max gives 0 and all of them stay.
        const QStringList kept = lines.mid(std::max<qsizetype>(0, lines.size() - kTouchKeptLines));
        kernit::SaveStoredFile(path, Utf16Bytes(kept.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // The PC has no touch controller, so no calibration key to read.
    const QString data = QStringLiteral("Error %1").arg(ERROR_FILE_NOT_FOUND);
    kernit::AppendStoredFile(path, Utf16Bytes(StampDated(platform::CurrentClock().Now()) +
                                              QStringLiteral("\tCalibration Data : ") + data +
                                              QStringLiteral("\r\n")));
}

int CCommUtility::CreateBuffFromRcs(int id, QByteArray& buffer)
{
    // An empty resource counts as a failure, so a result of 1 means that buffer holds bytes.
    buffer = kernit::ProgramFileResource(id);
    return buffer.isEmpty() ? 0 : 1;
}

int CCommUtility::CreateFileFromRcs(int id, const QString& path)
{
    QByteArray bytes;
    if (!CreateBuffFromRcs(id, bytes))
        return 0;
    // An existing file is kept and counts as success. The resource is fetched first, so one
    // without bytes gives 0 even when the file is there.
    if (kernit::StoredFileExists(path))
        return 1;
    return kernit::SaveStoredFile(path, bytes) ? 1 : 0;
}

// Waits until whoever holds the named semaphore lets it go, then passes it on at once; nothing is
// done while it is held.
void CCommUtility::WaitForReclaiming()
{
    platform::UseNamedObjects();
    // Created with a count of 1 where it does not exist yet, so without another holder the wait
    // below ends immediately. If it cannot be opened, the function returns without waiting.
    sem_t* mutex =
        sem_open(platform::NamedObjectPosixName(QStringLiteral("ZUR_Named_Mutex")).constData(),
                 O_CREAT, 0600, 1);
    if (mutex == SEM_FAILED)
        return;
    // A signal can end sem_wait early without taking the semaphore, so EINTR means to wait again.
    while (sem_wait(mutex) != 0 && errno == EINTR) {
    }
    // Without this the count would stay at 0 and the next waiter would block.
    sem_post(mutex);
    sem_close(mutex);
}

// Tests bytes 1 to 5 against the ranges of month, day, hour, minute and second; byte 0 is not
// checked. The day is not matched with the month, so 31 passes in month 2. If one byte is out of
// range, all six are replaced in the caller's buffer and the result is false.
bool CCommUtility::ValidateCTime(std::span<uint8_t, 6> bytes)
{
    const bool valid = bytes[1] >= 1 && bytes[1] <= 12 && bytes[2] >= 1 && bytes[2] <= 31 && bytes[3] <= 23 &&
                       bytes[4] <= 59 && bytes[5] <= 59;
    if (!valid) {
        const uint8_t reset[6] = {0, 1, 1, 1, 1, 1};
        std::copy(std::begin(reset), std::end(reset), bytes.begin());
    }
    return valid;
}

void CCommUtility::GetIPFromString(const QString& text, uint32_t& ip)
{
    ip = 0;
    if (text.isEmpty())
        return;
    // Part n counts only when the dot that closes it is there (the fourth
    // part: when the third dot is).
    const QStringList pieces = text.split(QLatin1Char('.'));
    const qsizetype dots = pieces.size() - 1;
    const auto part = [&](qsizetype n) -> uint32_t {
        // Parts 0, 1 and 2 need one, two and three dots; the fourth has no dot of its own and also
        // needs three.
        const qsizetype closingDot = std::min<qsizetype>(n + 1, 3);
        if (dots < closingDot)
            return 0;
        const QString piece = n < 3 ? pieces.at(n) : pieces.mid(3).join(QLatin1Char('.'));
        long long value = 0;
        kernit::LeadingInteger(piece, &value);
        // Keeps the low byte, so 300 becomes 44 instead of spilling into the part beside it.
        return uint32_t(value) & 0xFF;
    };
    ip = part(0) << 24 | part(1) << 16 | part(2) << 8 | part(3);
}

void CCommUtility::TimerStart()
{
    m_HiResTimer.Reset();
    m_HiResTimer.Start();
}

float CCommUtility::TimerStop()
{
    m_HiResTimer.Stop();
    // Read after the stop and before Reset, which clears the timer for the next TimerStart.
    const float seconds = m_HiResTimer.GetElapsedSeconds();
    m_HiResTimer.Reset();
    return seconds;
}

namespace {

// The library file a registration names, when it lies in the program's folder.
// As with every other library the program loads, code from anywhere else (the
// mirror of a panel's disk above all) is never run: empty, last error 5.
QString RegistrationLibrary(const QString& path)
{
    // A text that starts with a slash is taken as a native path; others are resolved as panel
    // paths.
    const QString local = path.startsWith(QLatin1Char('/')) ? path : CPanelPath::ToLocal(path);
    // canonicalFilePath follows links and is empty for a missing file, so a link in the program's
    // folder is judged by where it leads.
    const QString file = local.isEmpty() ? QString() : QFileInfo(local).canonicalFilePath();
    const QString folder = QFileInfo(platform::ProgramDir()).canonicalFilePath();
    // The file must lie directly in the folder: for "/opt/p", "/opt/p/a.so" passes and
    // "/opt/p/sub/a.so" does not. The resolved path is returned, so the file tested is the one
    // that gets loaded.
    if (!file.isEmpty() && !folder.isEmpty() && QFileInfo(file).absolutePath() == folder)
        return file;
    platform::DebugLog(QStringLiteral("Library %1 is not in the program's folder; not loaded").arg(path));
    platform::SetLastError(5);
    return {};
}

// Loads the library at a path and calls one of its registration entry
// points; true when it answered success (0).
bool CallRegistration(const QString& path, const char* entry, const char* failed, const char* failedCall)
{
    const QString file = RegistrationLibrary(path);
    if (file.isEmpty())
        return false;
    QLibrary library(file);
    if (!library.load()) {
        platform::DebugLog(QStringLiteral("Failed to load ") + path);
        return false;
    }
    using Entry = long (*)();
    const auto call = reinterpret_cast<Entry>(library.resolve(entry));
    if (!call) {
        platform::DebugLog(QLatin1String(failed) + path);
        // After a successful load, each way out unloads the library; call must not be used after
        // that.
        library.unload();
        return false;
    }
    const bool ok = call() == 0;
    if (!ok)
        platform::DebugLog(QLatin1String(failedCall));
    library.unload();
    return ok;
}

}  // namespace

// Gives 1 only if the library was found, loaded and its entry point answered 0; the reason for a 0
// goes to the debug log.
int CCommUtility::RegSvr(const QString& path)
{
    return CallRegistration(path, "DllRegisterServer", "Failed to register ", "Failed to operate registration") ? 1
                                                                                                                : 0;
}

// The result is dropped, so a failure shows in the debug log alone.
void CCommUtility::UnRegSvr(const QString& path)
{
    CallRegistration(path, "DllUnregisterServer", "Failed to unregister ", "Failed to operate unregistration\n");
}
