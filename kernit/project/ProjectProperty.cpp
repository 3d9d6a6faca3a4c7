/*
 * Decodes property.dat into the project's settings and answers queries about them.
 * LoadPropertyFile checks the project's files and the version, reads the file whole and passes it
 * to ParsePropertyData, which takes the head and has ParseFile walk the sections. They share one
 * ByteReader and must be read in file order, as a section begins where the last one stopped.
 * Running out of bytes fails that reader, and its state decides success, not the byte counts the
 * section parsers return. After a refusal in a section, Close drops what was gathered. The script
 * data is read separately and kept until Close.
 */
#include "kernit/project/ProjectProperty.h"

#include "kernit/project/BarcodeSetting.h"
#include "kernit/project/DeviceCodeReader.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/project/EtcDevSetting.h"
#include "kernit/project/GlobalScriptInfo.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/security/SecurityBlockLayout.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/WholeFile.h"
#include "kernit/storage/Win32File.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

using namespace win32;

kernit::SingletonSlot<CProjectProperty> CProjectProperty::t_pProjectProperty;
CProjectProperty::UserLogQuery CProjectProperty::t_userLogQuery;

namespace {

constexpr uint32_t kVersionOffset = 8;
// Enough to cover the 32-bit version at offset 8 without reading the whole file.
constexpr size_t kVersionHeadBytes = 20;
constexpr uint16_t kNoBaseScreen = 0xFFFF;

// The files an upload must bring, each present and not empty.
const char* const kProjectFiles[] = {
    "defaultscreen.dat", "flowalarm.dat",     "globalscreen.dat", "header.dat",        "historyalarm.dat",
    "image_info.dat",    "imageLib.dat",      "logging.dat",      "property.dat",      "recipe.dat",
    "scheduler.dat",     "screenmonlist.dat", "scriptmonlist.dat", "subscreen.dat",    "systemalarm.dat",
    "text.dat",          "windowscreen.dat",
};

// The storage path entries of the etc block, in file order: the folder each
// sets, and whether its code names one storage (else it carries storage bits).
struct PathEntry {
    uint8_t pathType;
    bool singleStorage;
};
// Entries are numbered from 1 and index this table at entry - 1, so the order must stay that of
// the file and must agree with the three entry numbers below: 2 is PATH_BACKUPFILE, 12 PATH_RCPBIN
// and 13 PATH_ULOG.
constexpr PathEntry kPathEntries[] = {
    {PATH_IMAGE, true},    {PATH_BACKUPFILE, true}, {PATH_FONT, true},  {PATH_LOGGING, false},
    {PATH_RECIPE, false},  {PATH_ALARM, false},     {PATH_SCRIMG, false}, {PATH_MEMO, false},
    {PATH_MOVSTILL, false}, {PATH_SOUND, true},     {PATH_MOVIE, false}, {PATH_RCPBIN, true},
    {PATH_ULOG, false},
};
constexpr int kBackupEntry = 2;
constexpr int kArchiveEntry = 12;
constexpr int kUserLogEntry = 13;
constexpr uint8_t kNoStorage = 1;

// The storage bit of a code that names one storage; 0 for an invalid code.
uint8_t SingleStorageBit(uint8_t code, int entry)
{
    switch (code) {
    // Code 0 is valid for entry 12 alone; for the other entries it gives 0, and ReadPathEntry
    // ignores the entry.
    case 0: return entry == kArchiveEntry ? STORAGE_BIT_ARCHIVE : 0;
    case 1: return STORAGE_BIT_FLASH;
    case 2: return STORAGE_BIT_CF;
    case 3: return STORAGE_BIT_USB;
    case 4: return STORAGE_BIT_SD;
    default: return 0;
    }
}

// Returns false in every case, so a parser can log and fail in one return statement.
bool Refuse(const platform::ByteReader& in, const char* what)
{
    platform::DebugLog(QStringLiteral("property.dat: the %1 runs past the end of the file (%2 bytes)")
                           .arg(QLatin1String(what))
                           .arg(in.Size()));
    return false;
}

}  // namespace

CProjectProperty* CProjectProperty::Instance()
{
    return t_pProjectProperty.Instance([] { return new CProjectProperty; });
}

void CProjectProperty::ResetForTesting()
{
    t_pProjectProperty.ResetForTesting();
    t_userLogQuery = nullptr;
}

void CProjectProperty::SetUserLogQuery(UserLogQuery query)
{
    t_userLogQuery = std::move(query);
}

CProjectProperty::CProjectProperty()
{
    Init();
}

CProjectProperty::~CProjectProperty()
{
    Close();
    t_pProjectProperty.Forget(this);
}

// Puts the settings back to their defaults. Close comes first and releases what the project owns;
// the values it does not touch, such as the version, the start screen and the path codes, are set
// here.
void CProjectProperty::Init()
{
    Close();
    m_version = kNoVersion;
    m_loaded = false;
    m_scriptWatchdog = 5;
    m_screenRotate = 0;
    m_colorBit = 0;
    m_rs232c5v = 0;
    m_scaleFont = 0;
    m_showIntrDevString = 1;
    m_startScreen = 0;
    m_startLanguage = 0;
    m_buzzerOnCommError = 0;
    m_showCommError = 1;
    m_showOneTimeCommError = 0;
    m_showSystemAlarm = 0;
    m_wayPrintScreen = 1;
    m_printMode2 = m_printMode64 = m_printMode128 = 0;
    m_useBuzzer = 0;
    // The defaults depend on the numeric order of the path types: those up to PATH_BACKUPFILE get
    // 0, the next ones up to PATH_DEVBIN the archive bit, and the rest kNoStorage.
    for (int type = PATH_IMAGE; type <= PATH_ULOG; ++type) {
        uint8_t code = kNoStorage;
        if (type <= PATH_BACKUPFILE)
            code = 0;
        else if (type <= PATH_DEVBIN)
            code = STORAGE_BIT_ARCHIVE;
        m_pathCodes[type - PATH_IMAGE] = code;
    }
    m_modelType = 0;
    m_curBase.fill(kNoBaseScreen);
    m_prevBase.fill(kNoBaseScreen);
    m_global1Screen = m_global2Screen = 0;
    m_authMode = m_popUpMode = 0;
    m_graphicRecipe = m_moviePlayer = false;
    m_extProgram.clear();
    m_extArgument.clear();
}

// Frees what a load created, including the security manager and the connection modules, and can be
// called repeatedly. It leaves m_loaded, the version and the path codes alone; ParsePropertyData
// clears m_loaded itself after calling it.
void CProjectProperty::Close()
{
    DeleteEtcDevSettings();
    m_globalScripts.clear();
    for (auto& device : m_systemDevs)
        device.reset();
    DeleteSecurityManager();
    m_barcode.reset();
    m_scriptData.clear();
    m_scriptCount = 0;
    m_connIds.clear();
    m_connTypes.clear();
    m_moduleNames.clear();
    m_commCount = 0;
    UnloadConnDllModule();
    m_scrMngWnd = 0;
    m_globalStopEvent = nullptr;
    m_flowAlarmDispMode = 0;
    m_decScreen = m_hexScreen = m_asciiScreen = m_floatScreen = 0;
    m_pauseDraw = false;
}

bool CProjectProperty::CheckProjectData()
{
    const QString folder = CProductInfo::PathText(PATH_PRJSAVE);
    for (const char* name : kProjectFiles) {
        const QString path = folder + QLatin1String(name);
        if (CStorageManager::NimGetFileAttributes(path) == INVALID_FILE_ATTRIBUTES)
            return false;
        // A share mode of 0 asks for sole use, so the open fails while another handle to the file
        // is open.
        HANDLE file = CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A file that is there but cannot be opened counts as present.
        if (file == INVALID_HANDLE_VALUE)
            continue;
        DWORD high = 0;
        const DWORD size = GetFileSize(file, &high);
        CloseHandle(file);
        // Both halves of the size must be 0 for an empty file: one of exactly 4 GB has a low half
        // of 0 and a high half of 1. A failed size query counts as a missing file.
        if ((size == 0 && high == 0) || size == INVALID_FILE_SIZE)
            return false;
    }
    return true;
}

// The return value tells whether a version could be read at all; only then is the result set: 1
// for a file older than PROPERTY_FILE_VERSION, 0 for the same version, -1 for a newer one.
bool CProjectProperty::CheckFileVersion(int& result)
{
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("property.dat");
    HANDLE file = CreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint8_t head[kVersionHeadBytes] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    // A failed read gives a reader over no bytes, so a read error and a file that is too short end
    // in the same Ok test.
    platform::ByteReader in(head, read ? got : 0);
    in.Skip(kVersionOffset);
    const uint32_t version = in.ReadU32();
    if (!in.Ok())
        return false;
    result = version < PROPERTY_FILE_VERSION ? 1 : (version == PROPERTY_FILE_VERSION ? 0 : -1);
    return true;
}

bool CProjectProperty::LoadPropertyFile(const QString& path, uint32_t& version)
{
    // Needed before a reload: ParseSpecialDevConnInfo keeps the first setting of a key, so
    // settings of the earlier load would otherwise win over the new ones.
    DeleteEtcDevSettings();
    if (!CheckProjectData()) {
        m_loaded = false;
        return false;
    }
    int check = 0;
    // A version that was read must match exactly. One that could not be read does not stop here;
    // ParsePropertyData checks the bytes again.
    if (CheckFileVersion(check) && check != 0)
        return false;

    QByteArray bytes;
    if (!ReadWholeFile(path, &bytes)) {
        m_loaded = false;
        return false;
    }
    return ParsePropertyData({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}, version);
}

bool CProjectProperty::ParsePropertyData(std::span<const uint8_t> bytes, uint32_t& version)
{
    platform::ByteReader in(bytes);
    in.Skip(kVersionOffset);
    const uint32_t fileVersion = in.ReadU32();
    if (!in.Ok()) {
        m_loaded = false;
        return Refuse(in, "version");
    }
    // Stored before the sections are read, because the barcode parser chooses its layout by
    // m_version.
    m_version = version = fileVersion;
    if (fileVersion >= kVersionWithHead) {
        const uint8_t watchdog = in.ReadU8();
        const uint8_t rotate = in.ReadU8();
        const uint8_t colorBit = in.ReadU8();
        const uint8_t flags = in.ReadU8();
        if (!in.Ok()) {
            m_loaded = false;
            return Refuse(in, "head");
        }
        // Assigned only after all four bytes are known to be there, so a head that is cut short
        // changes none of these settings.
        m_scriptWatchdog = watchdog;
        m_screenRotate = rotate;
        m_colorBit = colorBit;
        m_rs232c5v = flags & 0x01;
        m_scaleFont = (flags & 0x04) ? 1 : 0;
        // This bit works the other way round: set, it turns the display off. Flags of 0x0D
        // therefore give 1 for m_rs232c5v, 1 for m_scaleFont and 0 here.
        m_showIntrDevString = (flags & 0x08) ? 0 : 1;
    } else {
        m_colorBit = 0;
    }
    // A file from before the sections yields its version and head values, but still counts as not
    // loaded.
    if (fileVersion < kVersionWithSections)
        return false;

    if (!ParseFile(in)) {
        // Nothing of a file that was refused half-way stays behind.
        Close();
        m_loaded = false;
        return false;
    }
    m_loaded = true;
    return true;
}

// The reader is tested after each section, before its values are relied on or the next section
// starts. A false return has already been logged with the section's name, and the caller does the
// cleaning up.
bool CProjectProperty::ParseFile(platform::ByteReader& in)
{
    const uint8_t first = in.ReadU8();
    const uint8_t connections = in.ReadU8();
    ParseConnectionInfo(first, connections, in);
    if (!in.Ok())
        return Refuse(in, "connection section");

    const uint16_t startScreen = in.ReadU16();
    const uint8_t startLanguage = in.ReadU8();
    if (!in.Ok())
        return Refuse(in, "start screen");
    m_startScreen = startScreen;
    // Display 0 starts on the project's start screen; ParseDisplayInfo sets the current screen of
    // the displays it finds.
    SetCurBaseScreen(0, startScreen);
    m_startLanguage = startLanguage;

    ParseSystemInfo(in.ReadU8(), in);
    if (!in.Ok())
        return Refuse(in, "system device list");

    // One byte carries both the scheme flag and the number of levels, separated by the two masks.
    const uint8_t security = in.ReadU8();
    const bool hasScheme = (security & security_block::kHasScheme) != 0;
    ParseSecurityInfo(hasScheme, security & security_block::kLevelCountMask, in);
    if (!in.Ok())
        return Refuse(in, "security block");

    if (!ParseGlobalScripts(in))
        return Refuse(in, "global script list");

    ParseEtcProperty(in);
    if (!in.Ok())
        return Refuse(in, "etc block");

    // The model type and the special devices came later; a file may end
    // before them.
    if (in.AtEnd()) {
        m_modelType = 0;
        return true;
    }
    m_modelType = in.ReadU16();
    if (!in.Ok())
        return Refuse(in, "model type");
    if (!in.AtEnd())
        ParseSpecialDevConnInfo(in);
    return in.Ok() || Refuse(in, "special-device block");
}

// A record is a kind byte and an eight-byte device code. Kind 1 goes to the screen-change slot,
// kind 8 to the screen-number slot, and kinds 2 to 7 to the slot of their own number. A later
// record of the same kind replaces the earlier device.
uint32_t CProjectProperty::ParseSystemInfo(uint8_t count, platform::ByteReader& in)
{
    constexpr size_t kRecord = 9;
    if (!in.NeedItems(count, kRecord))
        return 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t kind = in.ReadU8();
        auto device = TakeDeviceCode(in, 2, true);
        // The code has been read by now, so skipping an unused record still leaves the reader at
        // the next one.
        if (kind == 0 || !device)
            continue;
        int slot = -1;
        if (kind == 1)
            slot = SYSDEV_SCREEN_CHANGE;
        else if (kind == 8)
            slot = SYSDEV_SCREEN_NUMBER;
        else if (kind >= 2 && kind <= 7)
            slot = kind;
        if (slot >= 0)
            m_systemDevs[slot] = std::move(device);
    }
    return uint32_t(kRecord * count);
}

uint32_t CProjectProperty::ParseSecurityInfo(bool schemeFlag, uint8_t levelCount, platform::ByteReader& in)
{
    // The manager of an earlier load goes first, whoever made it.
    DeleteSecurityManager();
    // The singleton may still exist although m_security was null, if something other than this
    // class created it.
    if (CSecurityManager* previous = CSecurityManager::GetInstance()) {
        previous->Close();
        delete previous;
    }
    m_security = CSecurityManager::Instance();
    m_security->Init(levelCount);
    const int consumed = m_security->ParseSecurityInfo(schemeFlag, levelCount, in);
    // A negative count becomes 0 so that it does not turn into a huge unsigned number.
    return consumed < 0 ? 0 : uint32_t(consumed);
}

void CProjectProperty::DeleteSecurityManager()
{
    if (!m_security)
        return;
    // Close has to run while the object still exists; the pointer is then cleared, which makes
    // repeated calls harmless.
    m_security->Close();
    delete m_security;
    m_security = nullptr;
}

bool CProjectProperty::ParseGlobalScripts(platform::ByteReader& in)
{
    // Two bytes of id, one of condition, eight of device code and two of script key.
    constexpr size_t kRecord = 13;
    const uint8_t count = in.ReadU8();
    if (!in.NeedItems(count, kRecord))
        return false;
    m_globalScripts.clear();
    for (int i = 0; i < count; ++i) {
        const uint16_t id = in.ReadU16();
        const uint8_t condition = in.ReadU8();
        auto trigger = TakeDeviceCode(in, 1, false);
        const uint16_t key = in.ReadU16();
        // The script object takes over the trigger. It may be null when the code does not decode,
        // and the script stays listed without one.
        m_globalScripts.push_back(std::make_unique<CGlobalScriptInfo>(id, condition, trigger.release(), key));
    }
    return in.Ok();
}

// Reads 15 fixed bytes, the last five of them skipped, and then the storage path entries, whose
// length varies. The fixed part is assigned only once it is complete, while path entries take
// effect one by one as they are read.
uint32_t CProjectProperty::ParseEtcProperty(platform::ByteReader& in)
{
    const size_t start = in.Pos();
    const uint8_t commFlags = in.ReadU8();
    const uint16_t dec = in.ReadU16();
    const uint16_t hex = in.ReadU16();
    const uint16_t ascii = in.ReadU16();
    const uint16_t flt = in.ReadU16();
    const uint8_t options = in.ReadU8();
    in.Skip(5);
    if (!in.Ok())
        return 0;
    m_buzzerOnCommError = commFlags & 0x01;
    m_showOneTimeCommError = (commFlags & 0x02) ? 1 : 0;
    m_decScreen = dec;
    m_hexScreen = hex;
    m_asciiScreen = ascii;
    m_floatScreen = flt;
    // Bit 0 wins over bit 3: options of 0x09 give 3, 0x08 gives 2, and with neither bit set the
    // value is 1.
    m_wayPrintScreen = (options & 0x01) ? 3 : ((options & 0x08) ? 2 : 1);
    // Bits 0x02 and 0x10 switch their setting off when set, in contrast to the other option bits
    // here.
    m_printMode2 = (options & 0x02) ? 0 : 1;
    m_showSystemAlarm = (options & 0x04) ? 1 : 0;
    m_showCommError = (options & 0x10) ? 0 : 1;
    m_flowAlarmDispMode = (options & 0x20) ? 1 : 0;
    m_printMode64 = (options & 0x40) ? 1 : 0;
    m_printMode128 = (options & 0x80) ? 1 : 0;

    // Entry 13 is read only when UserLogFlag grants it; otherwise the list ends at entry 12.
    const int entries = UserLogFlag() ? kUserLogEntry : kUserLogEntry - 1;
    for (int entry = 1; entry <= entries && in.Ok(); ++entry)
        ReadPathEntry(entry, in);
    return in.Ok() ? uint32_t(in.Pos() - start) : 0;
}

// Reads one entry and, if it is valid, sets both the folder and its storage code. A refused entry
// leaves both at their earlier values and does not fail the reader, so the rest of the file is
// still parsed.
void CProjectProperty::ReadPathEntry(int entry, platform::ByteReader& in)
{
    const PathEntry& target = kPathEntries[entry - 1];
    const uint8_t code = in.ReadU8();
    uint8_t pathCode = 0;
    if (target.singleStorage) {
        pathCode = SingleStorageBit(code, entry);
    } else {
        // Bit 0: the folder keeps what it has, and the entry is this byte.
        if (code & 0x01)
            return;
        // A code without one of these three bits leaves pathCode at 0, which marks the entry as
        // ignored below.
        if (code & (STORAGE_BIT_CF | STORAGE_BIT_USB | STORAGE_BIT_SD))
            pathCode = code;
    }
    // The name is read even when the code is invalid, since the next entry starts right behind it.
    const QString name = in.ReadUtf16(in.ReadU8());
    if (!in.Ok())
        return;
    if (pathCode == 0) {
        platform::DebugLog(QStringLiteral("property.dat: storage code %1 of path entry %2 ignored").arg(code).arg(entry));
        return;
    }
    // The name becomes a folder of the mirror: it must be one plain component.
    if (!platform::IsSinglePathComponent(name)) {
        platform::DebugLog(QStringLiteral("property.dat: folder name of path entry %1 refused: %2").arg(entry).arg(name));
        return;
    }
    QString folder = name + QLatin1Char('\\');
    // The backup folder drops everything from "Sound" on before its own part is added: the name
    // "Sound" gives "Backup\", while "Data" gives "Data\Backup\".
    if (entry == kBackupEntry) {
        const qsizetype sound = folder.indexOf(QLatin1String("Sound"));
        if (sound >= 0)
            folder.truncate(sound);
        folder += QStringLiteral("Backup\\");
    }
    CProductInfo::SetPath(target.pathType, CProductInfo::PathText(PATH_PRJROOT) + QStringLiteral("\\FlashDisk\\") + folder);
    // Stored together with the path, so the code always belongs to the folder that was set last
    // from the file.
    m_pathCodes[target.pathType - PATH_IMAGE] = pathCode;
}

bool CProjectProperty::UserLogFlag() const
{
    // A query that has been set replaces the model table entirely; it is not combined with it.
    return t_userLogQuery ? t_userLogQuery(m_modelType) : ModelHasUserLog(m_modelType);
}

bool CProjectProperty::ModelHasUserLog(uint16_t modelType)
{
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec(modelType);
    // A model without a specification counts as having the user log.
    return !spec || (spec->flags & HMISPEC_USERLOG) != 0;
}

// The project keeps ownership. Null means an index out of range or a slot the file did not fill,
// so callers such as CFvrScreenMgr test for it.
CDeviceInfo* CProjectProperty::GetSystemDev(uint8_t index) const
{
    return index < kSystemDevCount ? m_systemDevs[index].get() : nullptr;
}

bool CProjectProperty::GetPrintMode(uint8_t mask) const
{
    switch (mask) {
    case 2: return m_printMode2 != 0;
    case 64: return m_printMode64 != 0;
    case 128: return m_printMode128 != 0;
    default: return false;
    }
}

uint8_t CProjectProperty::GetPathCode(uint8_t pathType) const
{
    if (pathType < PATH_IMAGE || pathType > PATH_ULOG)
        return 0;
    return m_pathCodes[pathType - PATH_IMAGE];
}

// Reduces the storage bits to one storage, the first match in the order CF, USB, SD, flash. A
// folder with both the CF and SD bits thus reports STORAGE_CF; 255 means none of the four.
uint8_t CProjectProperty::GetStorageCode(uint8_t pathType) const
{
    const uint8_t code = GetPathCode(pathType);
    if (code & STORAGE_BIT_CF)
        return STORAGE_CF;
    if (code & STORAGE_BIT_USB)
        return STORAGE_USB;
    if (code & STORAGE_BIT_SD)
        return STORAGE_SD;
    if (code & STORAGE_BIT_FLASH)
        return STORAGE_FLASH;
    return 255;
}

// The result 0 stands for a file type without a folder; GetPathCode gives 0 for a path type
// outside its range as well.
uint8_t CProjectProperty::FILETYPE_TO_PATH(uint16_t fileType)
{
    switch (fileType) {
    case 1: return PATH_LOGGING;
    case 2: return PATH_RECIPE;
    case 3: return PATH_ALARM;
    case 4: return PATH_SCRIMG;
    case 5: return PATH_MEMO;
    case 6: return PATH_MOVIE;
    case 7: return PATH_MOVSTILL;
    case 8: return PATH_SOUND;
    case 9: return PATH_RCPBIN;
    case 10: return PATH_ALRBIN;
    case 11: return PATH_LOGBIN;
    case 12: return PATH_ULOGBIN;
    case 13: return PATH_DEVBIN;
    case 22: return PATH_PRJSAVE;
    case 23: return PATH_BACKUPFILE;
    case 24: return PATH_IMAGE;
    case 25: return PATH_FONT;
    case 32: return PATH_ULOG;
    default: return 0;
    }
}

// Only types 1 to 8 and 32 have a storage of their own here. Others, such as 9 or 24, map to a
// folder in FILETYPE_TO_PATH but still give 255.
uint8_t CProjectProperty::GetStorageCodeByFile(uint16_t fileType) const
{
    if ((fileType >= 1 && fileType <= 8) || fileType == 32)
        return GetStorageCode(FILETYPE_TO_PATH(fileType));
    return 255;
}

CGlobalScriptInfo* CProjectProperty::GetGScriptInfo(uint16_t index) const
{
    return index < m_globalScripts.size() ? m_globalScripts[index].get() : nullptr;
}

// Reads the script file on the first call and answers later ones from m_scriptData, without
// looking at the path again until Close empties it. The buffer points into that member, so it must
// not be used after Close. On failure 0 is returned and both outputs stay as they were.
int CProjectProperty::ReadScriptData(const QString& path, const uint8_t*& buffer, uint16_t& scriptCount)
{
    constexpr size_t kHead = 8;
    if (m_scriptData.isEmpty()) {
        QByteArray bytes;
        if (!ReadWholeFile(path, &bytes))
            return 0;
        platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
        in.Skip(2);
        const uint32_t body = in.ReadU32();
        const uint16_t count = in.ReadU16();
        // The size comes from the file itself and is checked against the bytes left before the
        // data is kept.
        if (!in.Need(body)) {
            platform::DebugLog(QStringLiteral("script.dat: %1 bytes hold no body of %2 bytes").arg(bytes.size()).arg(body));
            return 0;
        }
        // Bytes behind the body are dropped: a body size of 100 keeps 108 bytes, the eight-byte
        // head included.
        bytes.truncate(qsizetype(kHead + body));
        m_scriptData = std::move(bytes);
        m_scriptCount = count;
    }
    buffer = reinterpret_cast<const uint8_t*>(m_scriptData.constData());
    scriptCount = m_scriptCount;
    return 1;
}

// A screen change sets the current base screen on the user-interface thread
// while the panel monitor's thread reads it: both go through atomic references.
uint32_t CProjectProperty::GetCurBaseScreen(uint8_t display) const
{
    // The atomic reference needs a non-const object, hence the cast, though the value is only
    // loaded. An unknown display gives 0.
    return display < kDisplayCount ? std::atomic_ref(const_cast<uint32_t&>(m_curBase[display])).load() : 0;
}

uint32_t CProjectProperty::GetPrevBaseScreen(uint8_t display) const
{
    return display < kDisplayCount ? m_prevBase[display] : 0;
}

void CProjectProperty::SetCurBaseScreen(uint8_t display, uint32_t screen)
{
    if (display >= kDisplayCount)
        return;
    // The old screen is saved before it is replaced. Setting the same screen twice makes both
    // equal: after 5, 9 and 9 again, the previous screen is 9, not 5.
    m_prevBase[display] = m_curBase[display];
    std::atomic_ref(m_curBase[display]).store(screen);
}

void CProjectProperty::SetExtProgramInfo(QString path, QString argument)
{
    m_extProgram = std::move(path);
    m_extArgument = std::move(argument);
}

void CProjectProperty::GetExtProgramInfo(QString& path, QString& argument) const
{
    path = m_extProgram;
    argument = m_extArgument;
}
