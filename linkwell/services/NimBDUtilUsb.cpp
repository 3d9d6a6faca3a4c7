/*
 * Installs a project, or starts a runtime update, from a package on a storage, and reports the
 * outcome to the main window. Options and path travel in one heap block, which the thread function
 * decodes and frees before it runs a UsbInstall. That object reserves the shared files and the
 * storage, reads the manifest, decides between project and runtime, and checks files and space
 * before it clears the previous project. Its steps share a failure flag and a status word: after a
 * failure the remaining install steps do nothing, while cleaning up and reporting still take
 * place.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/Win32File.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/UsbManifest.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "platform/Win32Error.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// The owner code of the shared files and the reservation of the storages.
constexpr uint16_t kResourceOwner = 200;
// The length of this list also sets the size of m_resources.
constexpr uint8_t kSharedFiles[] = {32, 80};
// Occupy and Leave must be given the same owner, so both take it from here.
constexpr uint32_t kStorageOwner = 0xB0000;
// A manifest with another format is out of step with this runtime, whether older or newer.
constexpr uint16_t kSupportedFormat = 2100;
// A packed runtime of a later build than this needs the runtime updated.
constexpr int kNewestRuntimeBuild = 22;
// Room kept on the image storage beyond the image package.
constexpr uint64_t kImageReserve = 307200;
// UM_DOWNLOAD_PROGRESS steps of its own: the runtime question and the
// final error text (a 400-byte block the receiver frees).
constexpr uintptr_t kProgressAsk = 106;
constexpr uintptr_t kProgressText = 104;
// This is the least size and not a limit: NewText makes a larger block for a longer text.
constexpr qsizetype kTextChars = 200;
// Any other reply to the runtime question counts as a no.
constexpr intptr_t kAnswerYes = 6;
// "_temp" and six digits and a backslash end an unpacked package folder.
constexpr qsizetype kTempSuffix = 12;

const char* const kManifest = "project_inf.inf";
// Ends in a backslash so that a file name can be appended directly.
const char* const kRuntimeFolder = "Nim-Runtime\\";
const char* const kBuildVersion = "buildversion.txt";

std::mutex& QueryLock()
{
    static std::mutex lock;
    return lock;
}

CNimBDUtil::StorageSpaceQuery& Query()
{
    static CNimBDUtil::StorageSpaceQuery query;
    return query;
}

// The 64-bit free bytes of a storage root; one that cannot be asked has
// none.
uint64_t StorageFreeBytes(int pathType)
{
    CNimBDUtil::StorageSpaceQuery query;
    {
        // The query is copied under the lock and called outside it, so it may take its time or
        // replace itself without blocking on this lock.
        std::lock_guard lock(QueryLock());
        query = Query();
    }
    uint64_t freeBytes = 0;
    const bool ok = query ? query(pathType, freeBytes)
                          : CStorageManager::NimGetDiskFreeSpaceEx(CProductInfo::PathText(pathType), nullptr,
                                                                   nullptr, &freeBytes) != 0;
    // Zero for a failed query makes CheckSpace refuse a storage that has something to take, while
    // a storage with no need is not asked at all.
    return ok ? freeBytes : 0;
}

// Maps the codes given to Fail to their texts. Code 90 alone holds a %s, which UsbErrorText fills
// in; a null result sends that method to the manager's messages.
const char* UsbText(uint16_t code)
{
    switch (code) {
    case 81: return "Cannot find project data in selected path.";
    case 82: return "Project information file is not in selected path.";
    case 83: return "Failed to read project information file.";
    case 84: return "Device type is not matched.";
    case 90: return "Download data format version is not matched.\r\nPlease update %s.";
    case 91: return "Data file path is invalid.";
    case 92: return "Download file name length is invalid.";
    case 93: return "Cannot find download file.";
    case 94: return "Download file size is invalid.";
    case 95: return "Cannot find project backup file.";
    case 96: return "Project backup file size is invalid.";
    case 97: return "Font file name length is invalid.";
    case 98: return "Font file is not downloaded.";
    case 99: return "Font file size is invalid.";
    case 100: return "Cannot unmarshall download file.";
    case 102: return "Cannot move new font files.";
    case 104: return "Cannot move project backup file.";
    case 105: return "Project data configured to be saved in Flash memory is too big.";
    case 106: return "Project data configured to be saved in CFCard is too big.";
    case 107: return "Project data configured to be saved in USB Storage is too big.";
    case 108: return "Failed to Get image package file.";
    case 109: return "Communication driver file name length is invalid.";
    case 110: return "Communication driver file is not downloaded.";
    case 111: return "Communication driver file size is invalid.";
    case 112: return "Cannot move new Communication driver files.";
    case 113: return "Runtime for current project doesn't exist";
    case 114: return "Failed to read Runtime's version information.";
    case 115:
        return "Runtime should be updated for the project.\r\nRuntime in storage device is not compatible with the "
               "project.";
    case 116: return "Project data configured to be saved in SD Storage is too big.";
    case 117: return "Sound file name length is invalid.";
    case 118: return "Sound file is not downloaded.";
    case 119: return "Sound file size is invalid.";
    case 120: return "Cannot move new sound files.";
    case 121: return "Failed to extract project files.";
    default: return nullptr;
    }
}

// Steps the install waits for and steps it only reports.
void SendStep(intptr_t step)
{
    platform::SendMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, CNimBDUtil::kProgressStep, step);
}

void PostStep(intptr_t step)
{
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, CNimBDUtil::kProgressStep, step);
}

// A new[] copy of a text with its terminator, in a block of at least
// minimum units, for a receiver that frees it.
char16_t* NewText(const QString& text, qsizetype minimum)
{
    // The block is zeroed, so the text is terminated however long it is. "OK" takes 200 units with
    // a minimum of 200 and three units with a minimum of 0. The receiver has to free it with
    // delete[].
    const qsizetype units = std::max(minimum, text.size() + 1);
    auto* block = new char16_t[static_cast<size_t>(units)]{};
    std::copy_n(text.utf16(), std::min(text.size(), units - 1), block);
    return block;
}

// Whether a panel path names an existing file.
bool IsFile(const QString& path)
{
    const QString local = CPanelPath::ToLocal(path);
    return !local.isEmpty() && QFileInfo(local).isFile();
}

// Closes a handle without losing the last error of what went before.
void CloseKeepingError(win32::HANDLE file)
{
    const uint32_t error = platform::GetLastError();
    win32::CloseHandle(file);
    platform::SetLastError(error);
}

// Opens a file for reading and takes its size; an invalid handle, with the
// last error set, when either fails.
win32::HANDLE OpenSized(const QString& path, uint64_t& size)
{
    const win32::HANDLE file = win32::CreateFile(path, win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr,
                                                 win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE)
        return file;
    // INVALID_FILE_SIZE is also a valid low half, for instance of a file of 4294967295 bytes.
    // Clearing the last error first is what lets the test below tell such a file from a failure.
    platform::SetLastError(ERROR_SUCCESS);
    win32::DWORD high = 0;
    const win32::DWORD low = win32::GetFileSize(file, &high);
    if (low == win32::INVALID_FILE_SIZE && platform::GetLastError() != ERROR_SUCCESS) {
        CloseKeepingError(file);
        return win32::INVALID_HANDLE_VALUE;
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // A high half of 1 and a low half of 0 give 4 GiB.
    size = uint64_t(high) << 32 | low;
    return file;
}

// The size of a file opened for reading; false with the last error set.
bool ReadableSize(const QString& path, uint64_t& size)
{
    // The file is really opened, so one that exists but cannot be read fails here and not in the
    // middle of the install.
    const win32::HANDLE file = OpenSized(path, size);
    if (file == win32::INVALID_HANDLE_VALUE)
        return false;
    CloseKeepingError(file);
    return true;
}

// The bytes of a whole file; false with the last error set when it cannot
// be opened or sized (opened false) or read.
bool ReadWhole(const QString& path, QByteArray& bytes, bool& opened)
{
    uint64_t size = 0;
    const win32::HANDLE file = OpenSized(path, size);
    // Lets ReadManifest and CheckRuntime tell a file that cannot be opened from one that fails
    // while being read.
    opened = file != win32::INVALID_HANDLE_VALUE;
    if (!opened)
        return false;
    // A manifest or image package larger than memory takes is no package.
    bool ok = size <= static_cast<uint64_t>(std::numeric_limits<int>::max());
    if (!ok) {
        platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        bytes.resize(static_cast<qsizetype>(size));
        win32::DWORD read = 0;
        // A short read counts as a failure. The limit above also ensures that the size fits the
        // 32-bit count passed here.
        ok = win32::ReadFile(file, bytes.data(), static_cast<win32::DWORD>(size), &read, nullptr) && read == size;
    }
    CloseKeepingError(file);
    return ok;
}

// One install from a package: the steps in order, each skipped once one
// failed.
class UsbInstall {
public:
    UsbInstall(uint32_t options, QString path) : m_options(options), m_path(std::move(path)) {}
    void Run();

private:
    // Project is the starting value. Nothing covers a declined runtime question as well as a
    // packed runtime of the wrong version.
    enum class Outcome { Project, Runtime, Nothing };

    bool Failed() const { return m_failed; }
    // Puts the code in the high word and, on request, the last error in the low one: code 83 with
    // error 5 gives 0x00530005. Ask for the error only straight after the failing call. A second
    // call would overwrite the first code, which is why the steps test Failed() first.
    void Fail(uint32_t code, bool withError = false)
    {
        m_status = code << 16 | (withError ? (platform::GetLastError() & 0xFFFF) : 0);
        m_failed = true;
    }
    bool Occupy(uint8_t storage)
    {
        return CDetachSwitchManager::Instance()->Occupy(storage, kStorageOwner);
    }
    // A name of the manifest as a file of the package folder: its text
    // after the last backslash, which must be one plain name.
    QString PackageFile(const QString& manifestPath) const
    {
        // The folder part of a manifest path is dropped: D:\x\a.ttf is looked for as a.ttf in
        // m_folder.
        QString name = manifestPath;
        ExtractFileName(manifestPath, name);
        return CPanelPath::Join(m_folder, name);
    }
    // Checks a named file and adds its size; the codes for an empty name,
    // a missing file and an unreadable size.
    void CheckFile(const QString& manifestPath, uint32_t emptyCode, uint32_t missingCode, uint32_t sizeCode,
                   uint64_t& need, bool sizeWithError = true)
    {
        // Lets CheckFiles run through its loops without tests of its own while the first failure
        // is kept.
        if (Failed())
            return;
        if (manifestPath.isEmpty()) {
            Fail(emptyCode);
            return;
        }
        const QString path = PackageFile(manifestPath);
        if (!IsFile(path)) {
            platform::DebugLog(QStringLiteral("USB download: \"%1\" is not in the package").arg(manifestPath));
            Fail(missingCode);
            return;
        }
        uint64_t size = 0;
        if (!ReadableSize(path, size)) {
            Fail(sizeCode, sizeWithError);
            return;
        }
        // Added only once the file proved readable; several kinds of files may share one counter.
        need += size;
    }
    void OpenPackage();
    void ReadManifest();
    void CheckRuntime();
    void BuildRecord();
    void CheckFiles();
    void CheckSpace();
    void InstallFonts();
    void InstallProject();
    void CopyFiles(const QStringList& names, const QString& folder, uint32_t code, bool clear, bool verify);
    void CleanUp();
    void Report();

    uint32_t m_options;
    QString m_path;
    // The package folder (panel text ending in a backslash).
    QString m_folder;
    // Marks the folder as temporary, which allows CleanUp to delete it.
    bool m_unpacked = false;
    // Code in the high word, system error in the low word; Report shows a text only when the high
    // word is not zero.
    uint32_t m_status = 0;
    // Kept apart from the status because a storage that cannot be occupied stops the install
    // without giving a code.
    bool m_failed = false;
    Outcome m_outcome = Outcome::Project;
    CUsbManifest m_manifest;
    // Filled by the manifest's parser, completed by BuildRecord and then used for the target
    // folders and storages.
    _tagDOWNLOADINFO m_info;
    // Learned while parsing but judged in BuildRecord, so bad data paths do not stop a package
    // that only updates the runtime.
    bool m_pathsValid = false;
    uint8_t m_packageStorage = STORAGE_NONE;
    bool m_packageOccupied = false;
    // These flags record what BuildRecord itself reserved, so that CleanUp gives back no storage
    // that was not taken.
    bool m_cfOccupied = false;
    bool m_sdOccupied = false;
    std::array<_tagHMIResource*, std::size(kSharedFiles)> m_resources{};
    bool m_resourcesHeld = false;
    // The bytes the package's files need: the flash disk's own files, then
    // the kinds that go where the record's storage codes say.
    uint64_t m_flashNeed = 0;
    uint64_t m_fontNeed = 0;
    uint64_t m_imageNeed = 0;
    uint64_t m_backupNeed = 0;
    uint64_t m_soundNeed = 0;
};

// Runs the whole install in the calling thread. Reservations come first, then the checks, then the
// changes, and the shared files are given back last, after the report.
void UsbInstall::Run()
{
    const CNimBDUtil util;
    util.EnsureProjectProperty();
    CCommManager* manager = CCommManager::GetInstance();
    manager->SetEngineState(CCommManager::kProjectDownload);

    uint32_t error = 0;
    if (CCommUtility::Instance()->OccupyResource(error, 0, kSharedFiles, kResourceOwner, m_resources)) {
        m_resourcesHeld = true;
    } else {
        m_status = error;
        m_failed = true;
    }
    if (!Failed()) {
        // The storage of the package is reserved before the package is touched and stays so until
        // CleanUp.
        m_packageStorage = CStorageManager::GetStorageCodeByPath(m_path);
        m_packageOccupied = Occupy(m_packageStorage);
        if (!m_packageOccupied)
            m_failed = true;
    }
    // These calls need no test between them, since each returns at once after a failure.
    OpenPackage();
    ReadManifest();
    CheckRuntime();
    // A failure before the runtime check leaves the outcome at Project; the block is then entered,
    // but its steps skip themselves.
    if (m_outcome == Outcome::Project) {
        BuildRecord();
        CheckFiles();
        CheckSpace();
        if (!Failed()) {
            SendStep(1);
            if (!util.PrepareDataFolders(m_status, m_info))
                m_failed = true;
        }
        // From here on the previous project is being removed, so whatever can be checked in
        // advance has to be checked above.
        if (!Failed()) {
            SendStep(2);
            if (!util.ClearPreviousProject(m_status, m_info))
                m_failed = true;
        }
        InstallFonts();
        InstallProject();
    }
    // Both run after a failure too: the first returns the storages and the second tells the
    // window.
    CleanUp();
    Report();

    // The engine state set at the start must be reset on every path, which is why the steps return
    // to here instead of ending the run themselves.
    manager->SetEngineState(0);
    if (m_resourcesHeld)
        CCommUtility::Instance()->ReleaseResource(error, m_resources);
}

void UsbInstall::OpenPackage()
{
    if (Failed())
        return;
    SendStep(8);
    platform::CurrentClock().Sleep(50);
    const QString local = CPanelPath::ToLocal(m_path);
    // A folder is used as it stands and only a file is unpacked.
    if (!local.isEmpty() && QFileInfo(local).isDir()) {
        m_folder = m_path;
        if (!m_folder.endsWith(QLatin1Char('\\')))
            m_folder += QLatin1Char('\\');
        m_unpacked = m_path.size() >= kTempSuffix &&
                     m_path.mid(m_path.size() - kTempSuffix, 5) == QLatin1String("_temp");
        return;
    }
    const qsizetype dot = m_path.lastIndexOf(QLatin1Char('.'));
    // The dot test guards the cut at dot below; the ending may be in either case.
    if (dot < 0 || m_path.mid(dot + 1).compare(QLatin1String("nimdz"), Qt::CaseInsensitive) != 0) {
        platform::DebugLog(QStringLiteral("USB download: \"%1\" is no project package").arg(m_path));
        Fail(81, true);
        return;
    }
    SendStep(14);
    platform::CurrentClock().Sleep(50);
    const platform::LocalTime now = platform::CurrentClock().Now();
    const QString folder = m_path.left(dot) +
                           QString::asprintf("_temp%.2d%.2d%.2d", int(now.hour), int(now.minute), int(now.second)) +
                           QLatin1Char('\\');
    const QString target = CPanelPath::ToLocal(folder);
    if (target.isEmpty() || CCommUtility::Unzip(CPanelPath::ToLocal(m_path), target) == 0) {
        platform::DebugLog(QStringLiteral("USB download: \"%1\" could not be unpacked").arg(m_path));
        Fail(121);
        return;
    }
    // Set only after unpacking succeeded; with m_folder empty CleanUp removes nothing.
    m_folder = folder;
    m_unpacked = true;
}

void UsbInstall::ReadManifest()
{
    if (Failed())
        return;
    QByteArray bytes;
    bool opened = false;
    if (!ReadWhole(m_folder + QLatin1String(kManifest), bytes, opened)) {
        // 83 means the file was opened but could not be read, 82 that it could not be opened.
        Fail(opened ? 83 : 82, true);
        return;
    }
    if (!m_manifest.Parse(bytes, m_info, m_status, m_pathsValid)) {
        platform::DebugLog(QStringLiteral("USB download: the manifest of \"%1\" is cut short").arg(m_path));
        Fail(83);
        return;
    }
    // The parser was handed the status, so it is zeroed again: Report would turn a leftover code
    // into a message even for a declined runtime update.
    m_status = 0;
    _tagMODEL_INFO model;
    model.dwModelCode = 4;
    CHWWrap::Instance()->SYSGetModelInfo(&model);
    // The manifest holds the model in 16 bits, so the panel's code is narrowed before the
    // comparison.
    if (m_manifest.modelCode != static_cast<uint16_t>(model.dwModelCode))
        Fail(84);
}

// Decides what the package installs. A project goes ahead only when format and runtime fit;
// otherwise a packed runtime has to come first, and without one the install fails with code 90.
void UsbInstall::CheckRuntime()
{
    if (Failed())
        return;
    const bool included = m_manifest.flags & CUsbManifest::kHasRuntime;
    int version = 0;
    int build = 0;
    if (included) {
        const QString file = m_folder + QLatin1String(kRuntimeFolder) + QLatin1String(kBuildVersion);
        if (!IsFile(file)) {
            Fail(113);
            return;
        }
        QByteArray text;
        bool opened = false;
        if (!ReadWhole(file, text, opened)) {
            Fail(114, true);
            return;
        }
        if (!ParseBuildVersion(text, version, build)) {
            Fail(114);
            return;
        }
    }
    const int format = m_manifest.formatVersion;
    // Format 2100 with a packed build 22 is in step; build 23, or format 2101, is not.
    const bool outOfStep = format != kSupportedFormat || (included && build > kNewestRuntimeBuild);
    // The skip option cancels only the manifest's own wish. A package that is out of step still
    // takes the runtime branch below.
    const bool installRuntime =
        (m_manifest.flags & CUsbManifest::kInstallRuntime) && !(m_options & CNimBDUtil::kSkipRuntime);
    if (included && (installRuntime || outOfStep)) {
        // Set before the checks so that neither a failure nor a no goes on to install the project.
        m_outcome = Outcome::Nothing;
        // The packed runtime must have exactly the version of the project's format, or updating to
        // it would not help.
        if (version != format) {
            Fail(115);
            return;
        }
        m_outcome = Outcome::Runtime;
        // The user is asked only when the packed runtime is older than the supported format.
        // SendMsg is used because the answer is needed here.
        if (version < kSupportedFormat &&
            platform::SendMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kProgressAsk, 0) != kAnswerYes) {
            PostStep(9);
            m_outcome = Outcome::Nothing;
        }
    } else if (!included && outOfStep) {
        // The package brings no runtime that could close the gap.
        Fail(90);
    }
}

// Completes the download record and reserves the cards the data will go to.
void UsbInstall::BuildRecord()
{
    if (Failed())
        return;
    m_info.downloadKind = CNimBDUtil::kWholeDownload;
    m_info.initNvram = (m_manifest.flags & CUsbManifest::kInitNvram) ? 1 : 0;
    if (!m_pathsValid) {
        Fail(91);
        return;
    }
    bool needCf = false;
    bool needSd = false;
    for (const int slot : {_tagDOWNLOADINFO::kImage, _tagDOWNLOADINFO::kBackup, _tagDOWNLOADINFO::kFont,
                           _tagDOWNLOADINFO::kSound, _tagDOWNLOADINFO::kRecipeBinary}) {
        needCf |= m_info.storageCodes[slot] == CNimBDUtil::kCfCard;
        needSd |= m_info.storageCodes[slot] == CNimBDUtil::kSdCard;
    }
    // The package's own storage was already reserved in Run, so it is not taken a second time. The
    // result serves only to tell CleanUp what to return.
    if (needCf && m_packageStorage != STORAGE_CF)
        m_cfOccupied = Occupy(STORAGE_CF);
    if (needSd && m_packageStorage != STORAGE_SD)
        m_sdOccupied = Occupy(STORAGE_SD);
}

// Checks each file the manifest names before anything is changed, and sums the sizes by kind. The
// project file is required, while backup and image package are checked only when named.
void UsbInstall::CheckFiles()
{
    CheckFile(m_manifest.projectFile, 92, 93, 94, m_flashNeed);
    if (!m_manifest.backupFile.isEmpty())
        CheckFile(m_manifest.backupFile, 95, 95, 96, m_backupNeed);
    for (const QString& font : m_manifest.fontFiles)
        CheckFile(font, 97, 98, 99, m_fontNeed);
    if (!m_manifest.imagePackage.isEmpty())
        CheckFile(m_manifest.imagePackage, 108, 108, 108, m_imageNeed, false);
    // Drivers go to the flash disk, so they add to the same counter as the project file.
    for (const QString& name : m_manifest.driverFiles)
        CheckFile(name, 109, 110, 111, m_flashNeed);
    for (const QString& sound : m_manifest.soundFiles)
        CheckFile(sound, 117, 118, 119, m_soundNeed);
    for (const QStringList* names : {&m_manifest.printerDrivers, &m_manifest.languageFiles})
        for (const QString& name : *names)
            CheckFile(name, 109, 110, 111, m_flashNeed);
}

void UsbInstall::CheckSpace()
{
    if (Failed())
        return;
    // Summed in 64 bits: needs near 4 GiB must not wrap round into room.
    struct Need {
        uint8_t bit;
        uint64_t bytes = 0;
    };
    // The order matters: flash is entry 0, and kCards below lists the cards in the order of
    // entries 1 to 3.
    std::array<Need, 4> needs{{{CNimBDUtil::kFlash}, {CNimBDUtil::kCfCard}, {CNimBDUtil::kUsb}, {CNimBDUtil::kSdCard}}};
    needs[0].bytes = m_flashNeed;
    auto add = [&](int slot, uint64_t bytes) {
        const uint8_t code = m_info.storageCodes[slot];
        for (Need& need : needs) {
            // The first matching bit, in the order flash, CF, USB, SD, takes all the bytes. A code
            // without a known bit adds nothing.
            if (code & need.bit) {
                need.bytes += bytes;
                return;
            }
        }
    };
    add(_tagDOWNLOADINFO::kFont, m_fontNeed);
    // The reserve is counted even without an image package. Fonts of 500000 bytes and images of
    // 1000000 bytes on the same card need 500000 + 1000000 + 307200 = 1807200 bytes.
    add(_tagDOWNLOADINFO::kImage, m_imageNeed + kImageReserve);
    add(_tagDOWNLOADINFO::kBackup, m_backupNeed);
    add(_tagDOWNLOADINFO::kSound, m_soundNeed);
    // This size is the manifest's own figure and not that of a file checked before.
    add(_tagDOWNLOADINFO::kRecipeBinary, m_manifest.recipeBinarySize);
    if (needs[0].bytes > CStorageManager::GetFlashAvailableAsByteForProject()) {
        Fail(105);
        return;
    }
    static constexpr std::pair<int, uint32_t> kCards[] = {{PATH_CFCARD, 106}, {PATH_USB, 107}, {PATH_SDCARD, 116}};
    for (size_t card = 0; card < std::size(kCards); ++card) {
        const uint64_t need = needs[card + 1].bytes;
        // A card with no need is not queried, so it may be absent; a need equal to the free space
        // passes.
        if (need > 0 && need > StorageFreeBytes(kCards[card].first)) {
            Fail(kCards[card].second);
            return;
        }
    }
}

void UsbInstall::InstallFonts()
{
    if (Failed())
        return;
    SendStep(3);
    CStorageManager* storage = CStorageManager::Instance();
    const QString folder = m_info.folders[_tagDOWNLOADINFO::kFont];
    storage->NimCreateNestedDirectory(folder, nullptr);
    const QString installed = CProductInfo::PathText(PATH_FONT);
    win32::DWORD freed = 0;
    // The installed fonts go before the copying starts, so new files are not caught by the
    // deletion. This happens even when the package brings no fonts.
    if (!installed.isEmpty())
        storage->NimDeleteFiles(installed, QStringLiteral("*.*"), freed, true);
    QStringList copied;
    for (const QString& font : m_manifest.fontFiles) {
        QString name = font;
        ExtractFileName(font, name);
        const QString source = PackageFile(font);
        // Unlike in CopyFiles, the target name passes through FontFileName, so it may differ from
        // the name in the package.
        const QString target = CPanelPath::Join(folder, CNimBDUtil::FontFileName(name));
        if (source.isEmpty() || target.isEmpty() || !IsFile(source) || !storage->NimCopyFile(source, target, 0)) {
            Fail(102);
            return;
        }
        copied.append(target);
    }
    // Looks at the targets again once the copying is over; one missing file fails the step.
    if (!std::all_of(copied.begin(), copied.end(), IsFile))
        Fail(102);
}

// Copies one kind of file into its folder and fails with the given code. An empty list leaves the
// folder untouched, even when clear is set.
void UsbInstall::CopyFiles(const QStringList& names, const QString& folder, uint32_t code, bool clear, bool verify)
{
    if (Failed() || names.isEmpty())
        return;
    CStorageManager* storage = CStorageManager::Instance();
    if (folder.isEmpty()) {
        Fail(code);
        return;
    }
    storage->NimCreateNestedDirectory(folder, nullptr);
    if (clear) {
        win32::DWORD freed = 0;
        storage->NimDeleteFiles(folder, QStringLiteral("*.*"), freed, false);
        // The bytes freed by clearing are credited to the record's counter.
        m_info.byteCounter += freed;
    }
    QStringList copied;
    for (const QString& file : names) {
        QString name = file;
        ExtractFileName(file, name);
        const QString source = PackageFile(file);
        const QString target = CPanelPath::Join(folder, name);
        if (source.isEmpty() || target.isEmpty() || !IsFile(source) || !storage->NimCopyFile(source, target, 0)) {
            Fail(code);
            return;
        }
        copied.append(target);
    }
    if (verify && !std::all_of(copied.begin(), copied.end(), IsFile))
        Fail(code);
}

// The project itself comes first, then backup, images, drivers, sounds and language files; a
// failure stops the rest but does not undo what was already copied.
void UsbInstall::InstallProject()
{
    if (Failed())
        return;
    const CNimBDUtil util;
    CStorageManager* storage = CStorageManager::Instance();
    SendStep(4);
    const QString project = CProductInfo::PathText(PATH_PRJSAVE);
    storage->NimCreateNestedDirectory(project, nullptr);
    QByteArray received;
    if (!util.UnpackPackage(CPanelPath::ToLocal(PackageFile(m_manifest.projectFile)), project, received,
                            m_info.folders[_tagDOWNLOADINFO::kImage], false)) {
        Fail(100);
        return;
    }
    if (!m_manifest.backupFile.isEmpty()) {
        PostStep(6);
        const QString folder = m_info.folders[_tagDOWNLOADINFO::kBackup];
        storage->NimCreateNestedDirectory(folder, nullptr);
        const QString target = CPanelPath::Join(folder, QStringLiteral("project.zip"));
        // The copy is looked up again afterwards, so success needs the file to be there and not
        // just a good return value.
        if (target.isEmpty() || !storage->NimCopyFile(PackageFile(m_manifest.backupFile), target, 0) ||
            !IsFile(target)) {
            Fail(104);
            return;
        }
    }
    if (!m_manifest.imagePackage.isEmpty()) {
        SendStep(5);
        QByteArray images;
        bool opened = false;
        if (!ReadWhole(PackageFile(m_manifest.imagePackage), images, opened)) {
            Fail(108);
            return;
        }
        // The whole image package is handed over in one piece, so it is numbered as part 1.
        m_info.imagePartCounter = 1;
        util.WriteImagePart(images, m_info);
    }
    CopyFiles(m_manifest.driverFiles, CProductInfo::PathText(PATH_PLCDRVS), 112, true, true);
    // The step is announced only when the next call has something to copy.
    if (!Failed() && !m_manifest.printerDrivers.isEmpty())
        PostStep(12);
    CopyFiles(m_manifest.printerDrivers, CProductInfo::PathText(PATH_PRINTERDRV), 112, true, false);
    // The sound folder is the one the record names and is not cleared, unlike the other three
    // folders filled here.
    CopyFiles(m_manifest.soundFiles, m_info.folders[_tagDOWNLOADINFO::kSound], 120, false, true);
    CopyFiles(m_manifest.languageFiles, CProductInfo::PathText(PATH_RESLOCTMP), 112, true, false);
}

void UsbInstall::CleanUp()
{
    CDetachSwitchManager* detach = CDetachSwitchManager::Instance();
    if (m_cfOccupied)
        detach->Leave(STORAGE_CF, kStorageOwner);
    if (m_sdOccupied)
        detach->Leave(STORAGE_SD, kStorageOwner);
    if (m_packageOccupied)
        detach->Leave(m_packageStorage, kStorageOwner);
    // After a successful decision for the runtime the folder must stay, because Report passes a
    // path inside it to the module update. In the other cases an unpacked folder is removed.
    if (m_unpacked && !m_folder.isEmpty() && !(m_outcome == Outcome::Runtime && !Failed())) {
        PostStep(13);
        platform::CurrentClock().Sleep(10);
        const QString local = CPanelPath::ToLocal(m_folder);
        // An empty path must not reach QDir, which would take it for the current directory and
        // delete that.
        if (!local.isEmpty())
            QDir(local).removeRecursively();
    }
}

// Ends in one of four ways: project reload, start of the module update, an error text, or silence
// when there is no code.
void UsbInstall::Report()
{
    const platform::WindowId main = CProductInfo::GetMainWindow();
    if (!Failed() && m_outcome == Outcome::Project) {
        // The empty marker file is written only here, after all steps succeeded and before the
        // reload is posted.
        CStorageManager::Instance()->NimSaveFile(
            CPanelPath::Join(CProductInfo::PathText(PATH_PRJSAVE), QStringLiteral("Completed")), QByteArray());
        CNimBDUtil::MarkProjectInstalled();
        platform::PostMsg(main, UM_RELOAD_PROJECT, 0, 1);
        return;
    }
    if (!Failed() && m_outcome == Outcome::Runtime) {
        const QString line = QStringLiteral("Project Download>%1\n").arg(m_folder);
        // The line belongs to this scope, so it has to be sent and not posted: the receiver is
        // done with the pointer before the text is destroyed.
        platform::SendMsg(main, UM_BOOTUP_INF, 0, reinterpret_cast<intptr_t>(line.utf16()));
        // A posted message is handled later, so it carries a heap copy that the receiver must
        // free.
        platform::PostMsg(main, UM_RUN_MODULE_UPDATE,
                          reinterpret_cast<uintptr_t>(NewText(m_folder + QLatin1String(kRuntimeFolder), 0)), 0);
        return;
    }
    const uint16_t code = static_cast<uint16_t>(m_status >> 16);
    // Reached with no code when the user declined the update or the storage could not be reserved.
    if (code == 0)
        return;
    const QString text = CNimBDUtil::UsbErrorText(code, m_manifest.formatVersion);
    platform::PostMsg(main, UM_DOWNLOAD_PROGRESS, kProgressText, reinterpret_cast<intptr_t>(NewText(text, kTextChars)));
}

}  // namespace

// Packs options and path into one block that UsbProjectDownloadThread decodes and frees. Four
// option bytes come first, then the path as UTF-16, both low byte first. A path of four characters
// takes 4 + 5 * 2 = 14 bytes.
uint8_t* CNimBDUtil::MakeUsbDownloadArgument(uint32_t options, const QString& packagePath)
{
    const size_t bytes = 4 + (static_cast<size_t>(packagePath.size()) + 1) * 2;
    // Zeroing the block supplies the path's terminator.
    auto* block = new uint8_t[bytes]{};
    for (int i = 0; i < 4; ++i)
        block[i] = static_cast<uint8_t>(options >> (8 * i));
    for (qsizetype i = 0; i < packagePath.size(); ++i) {
        const char16_t unit = packagePath[i].unicode();
        block[4 + 2 * i] = static_cast<uint8_t>(unit);
        block[5 + 2 * i] = static_cast<uint8_t>(unit >> 8);
    }
    return block;
}

// Takes ownership of the argument, which must come from new[] in the layout of
// MakeUsbDownloadArgument. A null argument ends the thread with the same exit code.
int CNimBDUtil::UsbProjectDownloadThread(uint8_t* argument)
{
    if (!argument)
        return kInstallThreadExit;
    uint32_t options = 0;
    for (int i = 0; i < 4; ++i)
        options |= uint32_t(argument[i]) << (8 * i);
    QString path;
    // Reads until a unit with both bytes zero, so the terminator must be there; a unit such as
    // 0x0100 with one zero byte does not end the path.
    for (const uint8_t* unit = argument + 4; unit[0] != 0 || unit[1] != 0; unit += 2)
        path.append(QChar(char16_t(unit[0] | unit[1] << 8)));
    // The path has been copied by now, so the block can go before the long install starts.
    delete[] argument;
    UsbInstall(options, path).Run();
    return kInstallThreadExit;
}

// Replaces the space query for later checks; an empty one brings back the disk query.
void CNimBDUtil::SetStorageSpaceQuery(StorageSpaceQuery query)
{
    std::lock_guard lock(QueryLock());
    Query() = std::move(query);
}

// Codes without a text of their own get the manager's message. The format version matters for code
// 90 alone: 2100 asks for product 2 and 2101 for product 1.
QString CNimBDUtil::UsbErrorText(uint16_t code, uint16_t formatVersion)
{
    const char* text = UsbText(code);
    if (!text)
        return CCommManager::GetErrorMsg(code);
    QString message = QString::fromLatin1(text);
    if (code == 90) {
        // The tool's product when the package is older than the runtime
        // reads, else the runtime's.
        const QString product = CProductInfo::ProductName(formatVersion < 2101 ? 2 : 1);
        message.replace(QLatin1String("%s"), product);
    }
    return message;
}
