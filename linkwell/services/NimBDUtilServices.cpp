// The session services of the install utility: the connection password,
// the device and project records the authoring tool asks for, and the
// settings it may change.
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/package/RecordBytes.h"
#include "linkwell/services/SharedFiles.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/SettingsKey.h"
#include "platform/Win32Error.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <array>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>

namespace {

using linkwell::PutBytes;
using linkwell::PutU16;
using linkwell::PutU32;

// These codes pick the files that SharedFiles occupies, reads and writes. GetDeviceInfo occupies
// the version file along with the others, although it reads only the first two itself.
constexpr uint8_t kUserInfoFile = 32;
constexpr uint8_t kHeaderFile = 64;
constexpr uint8_t kVersionFile = 80;
constexpr uint32_t kHeaderBytes = 1024;
constexpr uint16_t kPasswordSet = 1;

// The registry root the program's own settings stand for.
constexpr uint32_t kCurrentUserRoot = 0x80000001;
// SetRegistryValue compares the leading parts of a key path with these without regard to case,
// then strips them, so what remains is the path inside the settings.
const char* const kOwnKey[] = {"Software", "Tovu", "Farview 2.10"};
// Registry value types.
constexpr uint16_t kTypeText = 1;
// Stored just as plain text is; variables in it are not expanded here.
constexpr uint16_t kTypeExpandText = 2;
constexpr uint16_t kTypeU32 = 4;
// Texts that follow one another, parted by zero units.
constexpr uint16_t kTypeTextList = 7;
constexpr uint16_t kTypeU64 = 11;

// The identity and version of header.dat: behind a counted field at byte 8.
struct HeaderValues {
    // GetDeviceInfo tests this before it uses the version.
    bool ok = false;
    uint32_t identity = 0;
    uint16_t version = 0;
};

// The count at byte 8 moves what follows. With a count of 4 the field fills bytes 9 to 12, the
// identity bytes 13 to 16 and the version bytes 17 and 18, so such a header needs at least 19
// bytes.
HeaderValues ReadHeaderValues(const QByteArray& header)
{
    platform::ByteReader in(header.constData(), size_t(header.size()));
    in.Skip(8);
    in.Skip(in.ReadU8());
    HeaderValues values;
    values.identity = in.ReadU32();
    values.version = in.ReadU16();
    values.ok = !in.Failed();
    if (!values.ok)
        platform::DebugLog(QStringLiteral("header.dat is too short for the project identity (%1 bytes)")
                               .arg(header.size()));
    return values;
}

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialization.
std::mutex& SetterLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to shared state: hold SetterLock while reading or replacing it.
CNimBDUtil::LocalTimeSetter& Setter()
{
    static CNimBDUtil::LocalTimeSetter setter;
    return setter;
}

// The kernel's clock; needs the privilege to set the time.
bool SetKernelLocalTime(const platform::LocalTime& time)
{
    // A time that has no time_t value comes back as -1. The last error is set by hand because
    // SetSystemTime puts it into its status.
    const std::time_t seconds = platform::FromLocalTime(time);
    if (seconds == std::time_t(-1)) {
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Milliseconds become nanoseconds: 999 gives 999000000, within the limit of one thousand
    // million that timespec requires. IsValidTime has already refused 1000 and above.
    const timespec value{seconds, long(time.milliseconds) * 1000000L};
    if (clock_settime(CLOCK_REALTIME, &value) != 0) {
        platform::SetLastErrorFromErrno();
        return false;
    }
    return true;
}

bool SetLocalTime(const platform::LocalTime& time)
{
    CNimBDUtil::LocalTimeSetter setter;
    {
        // The setter is copied under the lock and called after it is let go, so a setter that
        // itself calls SetLocalTimeSetter does not deadlock.
        std::lock_guard lock(SetterLock());
        setter = Setter();
    }
    return setter ? setter(time) : SetKernelLocalTime(time);
}

// The date check knows leap years, so 29 February passes in 2024 and fails in 2023. Second 60 is
// refused as well.
bool IsValidTime(const platform::LocalTime& time)
{
    return QDate::isValid(time.year, time.month, time.day) && QTime::isValid(time.hour, time.minute, time.second) &&
           time.milliseconds < 1000;
}

// The UTF-16 text of a registry value's bytes, up to its terminator.
QString TextOf(const QByteArray& bytes)
{
    // Halving the byte count drops an odd last byte: seven bytes are read as three units. Text
    // without a terminator is taken whole.
    platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
    const QString text = in.ReadUtf16(in.Size() / 2);
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

}  // namespace

// The record has its full size, zero-filled, even when the call fails, and whatever was read is
// laid over it from byte 0. True needs both the read and the release to succeed.
bool CNimBDUtil::ReadUserInfo(uint32_t& status, uint16_t owner, QByteArray& record) const
{
    record = QByteArray(qsizetype(kUserInfoBytes), '\0');
    linkwell::SharedFiles files(status, owner, {kUserInfoFile});
    if (!files.Occupied())
        return false;
    QByteArray bytes;
    const bool read = files.Read(status, kUserInfoFile, uint32_t(kUserInfoBytes), bytes);
    PutBytes(record, 0, bytes);
    // Wipes the password from the local buffer before it is freed; the caller's record still holds
    // it and is the caller's to clear.
    std::fill(bytes.begin(), bytes.end(), '\0');
    // The release gets a status of its own so that it cannot overwrite the error of a failed read.
    uint32_t releaseStatus = 0;
    const bool released = files.Release(releaseStatus);
    return read && released;
}

// Compares units only and ignores the flag in bytes 0 and 1, so an empty password matches a record
// of zeros. ChangePassword therefore tests the flag and the empty old password before it calls
// this.
bool CNimBDUtil::PasswordMatches(const QByteArray& userInfo, const QString& password)
{
    // Both sides become ten units, zero from their terminator on; every unit
    // is compared, so the time does not tell where a guess went wrong.
    const qsizetype end = password.indexOf(QChar(0));
    const QStringView given = end < 0 ? QStringView(password) : QStringView(password).left(end);
    // An overlong password starts out as different; otherwise eleven characters could match
    // through their first ten.
    unsigned difference = given.size() > qsizetype(kPasswordChars) ? 1u : 0u;
    bool storedEnded = false;
    bool givenEnded = false;
    for (size_t i = 0; i < kPasswordChars; ++i) {
        // Unit i lies at bytes 2 + 2i and 3 + 2i, low byte first, so the tenth one is at 20 and
        // 21. Bytes beyond a short record count as zero.
        const qsizetype at = qsizetype(2 + 2 * i);
        const unsigned low = at < userInfo.size() ? uint8_t(userInfo[at]) : 0u;
        const unsigned high = at + 1 < userInfo.size() ? uint8_t(userInfo[at + 1]) : 0u;
        unsigned stored = low | (high << 8);
        // Once a zero unit is met, what lies behind it is treated as zero too, so leftovers after
        // the terminator cannot spoil a match.
        storedEnded = storedEnded || stored == 0;
        stored = storedEnded ? 0u : stored;
        givenEnded = givenEnded || qsizetype(i) >= given.size();
        const unsigned unit = givenEnded ? 0u : given[qsizetype(i)].unicode();
        // The exclusive or is zero only for equal units, and the or keeps any earlier difference:
        // 0x41 against 0x43 leaves 2 for good.
        difference |= stored ^ unit;
    }
    return difference == 0;
}

// Three requests are carried out: old and new password change it, old with an empty new one
// removes it, and an empty old with a new one sets the first. Other combinations are refused with
// kPasswordRefused in the status's high word.
bool CNimBDUtil::ChangePassword(uint32_t& status, uint16_t owner, const QByteArray& request, uint8_t& match) const
{
    // Stays 1 on refusals and file errors as well; only a wrong old password makes it 0, so the
    // caller must look at the result too.
    match = 1;
    platform::ByteReader in(request.constData(), size_t(request.size()));
    const uint8_t oldLength = in.ReadU8();
    const QString oldPassword = in.ReadUtf16(oldLength);
    const uint8_t newLength = in.ReadU8();
    const QString newPassword = in.ReadUtf16(newLength);
    // The record holds ten characters: a longer password could never be
    // checked again, and a request cut short is no request.
    if (in.Failed() || oldLength > kPasswordChars || newLength > kPasswordChars) {
        platform::DebugLog(QStringLiteral("Connection password request refused: malformed"));
        status = kPasswordRefused << 16;
        return false;
    }

    linkwell::SharedFiles files(status, owner, {kUserInfoFile});
    if (!files.Occupied())
        return false;
    QByteArray record;
    if (!files.Read(status, kUserInfoFile, uint32_t(kUserInfoBytes), record)) {
        // The release status is thrown away here so that the caller sees why the read failed.
        uint32_t ignored = 0;
        files.Release(ignored);
        return false;
    }
    platform::ByteReader recordIn(record.constData(), size_t(record.size()));
    const uint16_t flag = recordIn.ReadU16();

    // Writes the layout PasswordMatches reads: the flag in two bytes, then the units from byte 2
    // on.
    auto store = [&](const QString& password) {
        platform::ByteWriter out;
        out.WriteU16(kPasswordSet);
        out.WriteUtf16Field(password, kPasswordChars);
        return files.Write(status, kUserInfoFile, out.Bytes());
    };
    bool result = false;
    bool use = false;
    bool changed = false;
    if (flag != 0) {
        if (flag != kPasswordSet || oldPassword.isEmpty()) {
            status = kPasswordRefused << 16;
        } else if (!PasswordMatches(record, oldPassword)) {
            match = 0;
            // A wrong password is an answer and not an error: the call succeeds, match carries the
            // news, and nothing is written.
            result = true;
        } else if (!newPassword.isEmpty()) {
            result = changed = store(newPassword);
            use = true;
        } else {
            // Removal writes the file with no bytes at all instead of a record with a cleared
            // flag.
            result = changed = files.Write(status, kUserInfoFile, {});
            use = false;
        }
    } else if (!oldPassword.isEmpty() || newPassword.isEmpty()) {
        status = kPasswordRefused << 16;
    } else {
        result = changed = store(newPassword);
        use = true;
    }
    std::fill(record.begin(), record.end(), '\0');
    // The manager is told only after the write succeeded, so its use of a password follows what
    // the file holds.
    if (changed)
        CCommManager::GetInstance()->UsePassword(use);
    uint32_t releaseStatus = 0;
    const bool released = files.Release(releaseStatus);
    return result && released;
}

// Fills a record of fixed offsets that starts as zeros. When the user info cannot be read, the
// connection, hardware and card fields are still filled in, but the call returns false.
bool CNimBDUtil::GetDeviceInfo(uint32_t& status, uint16_t owner, QByteArray& record) const
{
    record = QByteArray(qsizetype(kDeviceInfoBytes), '\0');
    linkwell::SharedFiles files(status, owner, {kUserInfoFile, kHeaderFile, kVersionFile});
    if (!files.Occupied())
        return false;
    QByteArray userInfo;
    const bool userRead = files.Read(status, kUserInfoFile, uint32_t(kUserInfoBytes), userInfo);
    bool result = false;
    if (userRead) {
        // Only the low byte of the password flag goes into the record; the buffer with the
        // password itself is wiped right after.
        record[0] = userInfo.isEmpty() ? '\0' : userInfo[0];
        std::fill(userInfo.begin(), userInfo.end(), '\0');
        // A panel without a project still describes itself.
        uint32_t headerStatus = 0;
        QByteArray header;
        if (files.Read(headerStatus, kHeaderFile, kHeaderBytes, header)) {
            const HeaderValues values = ReadHeaderValues(header);
            // Versions below 1000 are scaled to the longer form: 210 is reported as 2100, while
            // 2100 stays as it is. The largest scaled value, 9990, fits the 16-bit field.
            if (values.ok)
                PutU16(record, 1, values.version < 1000 ? uint16_t(values.version * 10) : values.version);
        }
        PutU16(record, 3, kLinkVersion);
        PutU16(record, 5, kLinkVersion);
        QByteArray memory;
        result = GetMemoryInfo(status, memory);
        PutBytes(record, 13, memory);
        // The span covers bytes 144 to 273 and ends right before the word written at 274, so
        // neither its start nor its length can grow alone.
        if (result)
            CollectModuleVersions(status, std::span<uint8_t>(reinterpret_cast<uint8_t*>(record.data()) + 144, 130));
    }
    PutU16(record, 274, 22);
    std::array<uint32_t, 16> connections{};
    CEngineEnvSettings::tGetPLDDrvIDs(connections);
    // The sixteen connections are split: ten fill bytes 276 to 315 and the other six bytes 332 to
    // 355, because the model and the SD card figures occupy 316 to 331.
    for (size_t i = 0; i < 10; ++i)
        PutU32(record, 276 + 4 * i, connections[i]);
    for (size_t i = 10; i < 16; ++i)
        PutU32(record, 332 + 4 * (i - 10), connections[i]);
    if (CHWWrap* hardware = CHWWrap::GetInstance()) {
        _tagMODEL_INFO model;
        model.dwModelCode = 4;
        if (hardware->SYSGetModelInfo(&model) == 0) {
            PutU32(record, 316, model.dwModelCode);
            PutU32(record, 320, model.dwHardwareRevision);
        }
        // Starts at zero so that the field has a defined value if the read stores nothing; only
        // the low 16 bits are passed on.
        uint32_t peripheral = 0;
        hardware->ETCRead(107, &peripheral);
        PutU16(record, 356, uint16_t(peripheral & 0xFFFF));
    }
    uint64_t total = 0;
    uint64_t free = 0;
    if (CStorageManager::NimGetDiskFreeSpaceEx(CProductInfo::PathText(PATH_SDCARD), nullptr, &total, &free)) {
        // Sizes go out in KiB, which lets 32 bits reach just under 4 TiB. A 10 GiB card with 4 GiB
        // free gives 10485760 in total and 10485760 - 4194304 = 6291456 used.
        PutU32(record, 324, uint32_t(total >> 10));
        PutU32(record, 328, uint32_t((total >> 10) - (free >> 10)));
    }
    if (!userRead)
        result = false;
    uint32_t releaseStatus = 0;
    const bool released = files.Release(releaseStatus);
    // The release decides the status only when all before it went well; otherwise the earlier
    // error is kept.
    if (result) {
        result = released;
        status = releaseStatus;
    }
    return result;
}

// Builds 28 bytes: nine each for flash, CF and USB, then a closing zero. The SD card is left out,
// and GetDeviceInfo adds it elsewhere in its own record. The bytes are written even when the query
// fails.
bool CNimBDUtil::GetMemoryInfo(uint32_t& status, QByteArray& record) const
{
    _tagHMIMemInfo info;
    const bool result = CStorageManager::GetMemInfo(status, info);
    platform::ByteWriter out;
    for (const auto& [total, used] : {std::pair{info.flashTotal, info.flashUsed}, std::pair{info.cfTotal, info.cfUsed},
                                      std::pair{info.usbTotal, info.usbUsed}}) {
        // A storage whose total is zero is marked as not present.
        out.WriteU8(total != 0 ? 1 : 0);
        out.WriteU32(total);
        out.WriteU32(used);
    }
    out.WriteU8(0);
    record = out.Data();
    return result;
}

// An empty folder name counts as having files, while a name that has no local path counts as
// having none, so the first test must stay ahead of the translation.
bool CNimBDUtil::FolderHasFiles(const QString& folder, const QString& pattern)
{
    if (folder.isEmpty())
        return true;
    const QString local = CPanelPath::ToLocal(folder);
    if (local.isEmpty())
        return false;
    return !CPanelPath::ListFolder(local, pattern.isEmpty() ? QStringLiteral("*.*") : pattern).isEmpty();
}

// Accepts a folder when PeerPathToLocal finds a local path for it; the 64-bit argument plays no
// part.
bool CNimBDUtil::ValidateFolder(const QString& folder, uint64_t)
{
    return !PeerPathToLocal(folder).isEmpty();
}

// Works out a bit mask and returns true in every case, so callers need not test the result.
bool CNimBDUtil::GetBackupFlags(uint32_t&, uint16_t& flags) const
{
    flags = 0;
    const QString backup = CPanelPath::ToLocal(CProductInfo::PathText(PATH_BACKUPFILE) + QStringLiteral("project.zip"));
    if (!backup.isEmpty() && QFileInfo::exists(backup))
        flags |= 0x0001;
    // Each data folder on each removable storage, with the bits it sets.
    // Bits 12 and 14 each serve two folders.
    struct Folder {
        int name;
        // The low byte mostly tells the kind of data and the high byte the storage: recipes on USB
        // give 0x0804, on CF 0x0404.
        uint16_t cf, usb, sd;
    };
    static constexpr Folder kFolders[] = {
        {PATH_ALARMDIRNAME, 0x0002, 0x0002, 0x0002},   {PATH_RECIPEDIRNAME, 0x0404, 0x0804, 0x1004},
        {PATH_LOGGINGDIRNAME, 0x1008, 0x2008, 0x4008}, {PATH_SCRIMGDIRNAME, 0x4010, 0x8010, 0x0010},
        {PATH_MEMODIRNAME, 0x0020, 0x0020, 0x0020},    {PATH_MOVSTILLDIRNAME, 0x0040, 0x0040, 0x0040},
        {PATH_MOVIEDIRNAME, 0x0080, 0x0080, 0x0080},
    };
    for (const Folder& folder : kFolders) {
        const QString name = CProductInfo::PathText(folder.name);
        for (const auto& [root, bits] : {std::pair{PATH_CFCARD, folder.cf}, std::pair{PATH_USB, folder.usb},
                                         std::pair{PATH_SDCARD, folder.sd}}) {
            // Bits are only ever added. Recipes and logging on CF give 0x0404 | 0x1008 = 0x140C,
            // and recipes on SD as well (0x1004) leave that unchanged, so a reader cannot tell the
            // two cases apart by bit 12.
            if (FolderHasFiles(CProductInfo::PathText(root) + name, QString()))
                flags |= bits;
        }
        // A project backup raises the alarm bit even when no alarm folder has files. The backup
        // bit must therefore be set before the loop.
        if (folder.name == PATH_ALARMDIRNAME && (flags & 0x0001))
            flags |= 0x0002;
    }
    return true;
}

// GetProjectState copies bytes 5 and 6 and bytes 7 to 38 of this record into its own, so a changed
// offset here has to be followed there.
bool CNimBDUtil::GetBackupState(uint32_t& status, uint16_t, QByteArray& record) const
{
    record = QByteArray(qsizetype(kBackupStateBytes), '\0');
    PutU16(record, 1, kLinkVersion);
    PutU16(record, 3, kLinkVersion);
    uint16_t flags = 0;
    GetBackupFlags(status, flags);
    PutU16(record, 5, flags);
    _tagHMIMemInfo info;
    const bool result = CStorageManager::GetMemInfo(status, info);
    const uint32_t sizes[] = {info.flashTotal, info.flashUsed, info.cfTotal, info.cfUsed,
                              info.usbTotal,   info.usbUsed,   info.sdTotal, info.sdUsed};
    // Eight values of four bytes fill bytes 7 to 38; the last, the used SD space, starts at 35.
    for (size_t i = 0; i < std::size(sizes); ++i)
        PutU32(record, 7 + 4 * i, sizes[i]);
    return result;
}

// Wraps the backup state with the project identity at byte 5. The flags move from byte 5 to 9 and
// the sizes from 7 to 11, so the used SD space ends up at byte 39.
bool CNimBDUtil::GetProjectState(uint32_t& status, uint16_t owner, QByteArray& record) const
{
    record = QByteArray(qsizetype(kProjectStateBytes), '\0');
    linkwell::SharedFiles files(status, owner, {kHeaderFile});
    if (!files.Occupied())
        return false;
    QByteArray state;
    bool result = GetBackupState(status, owner, state);
    if (result) {
        PutU16(record, 1, kLinkVersion);
        PutU16(record, 3, kLinkVersion);
        PutBytes(record, 9, state.mid(5, 2));
        PutBytes(record, 11, state.mid(7, 32));
        QByteArray header;
        result = files.Read(status, kHeaderFile, kHeaderBytes, header);
        if (result)
            PutU32(record, 5, ReadHeaderValues(header).identity);
    }
    uint32_t releaseStatus = 0;
    const bool released = files.Release(releaseStatus);
    // An error found earlier outlives the release; only a good result takes over the release's
    // status.
    if (result) {
        result = released;
        status = releaseStatus;
    }
    return result;
}

// Returns the status itself and not a success flag. The first four bytes of the record stay as the
// caller left them, and a short record is padded with zeros to eight; the release's own status is
// dropped.
uint32_t CNimBDUtil::GetProjectId(QByteArray& record) const
{
    if (record.size() < 8)
        record.append(8 - record.size(), '\0');
    uint32_t status = 0;
    linkwell::SharedFiles files(status, 1, {kHeaderFile});
    if (!files.Occupied())
        return status;
    QByteArray header;
    if (files.Read(status, kHeaderFile, kHeaderBytes, header))
        PutU32(record, 4, ReadHeaderValues(header).identity);
    uint32_t releaseStatus = 0;
    files.Release(releaseStatus);
    return status;
}

uint16_t CNimBDUtil::ContrastWord(float percent)
{
    // A peer's value outside 0-100 % (or no number at all) must not turn
    // into an undefined conversion.
    if (!(percent >= 0.0f))
        percent = 0.0f;
    // Positive infinity ends here too, so the conversion below sees 0 to 100 only.
    if (percent > 100.0f)
        percent = 100.0f;
    // The range maps to a straight line: 0 % gives 33023, 50 % gives 6144 + 33023 = 39167 and 100
    // % gives 45311, all within 16 bits.
    return static_cast<uint16_t>(percent / 100.0f * 12288.0f + 33023.0f);
}

// The stored settings are loaded first so that saving one changed item keeps the others. An
// unknown item, or a value with too few bytes, changes no field, yet the settings are saved and
// the call returns true.
bool CNimBDUtil::SetEnvSetting(uint32_t& status, uint32_t, uint32_t item, const QByteArray& value) const
{
    CEngineEnvSettings settings;
    if (!settings.ReadDataFromFile()) {
        status = kEnvNotRead << 16;
        return false;
    }
    platform::ByteReader in(value.constData(), size_t(value.size()));
    switch (item) {
    case 1: {
        const float percent = in.ReadF32();
        if (!in.Failed())
            settings.SetContrast(ContrastWord(percent));
        break;
    }
    case 2: {
        const uint32_t keepAlive = in.ReadU32();
        if (!in.Failed())
            settings.SetKeepAlive(keepAlive);
        break;
    }
    case 3: {
        const QString alias = in.ReadUtf16Field(CEngineEnvSettings::kAliasChars);
        if (!in.Failed())
            settings.SetHMIAlias(alias);
        break;
    }
    case 4: {
        const uint8_t storage = in.ReadU8();
        if (!in.Failed())
            settings.SetPgmMonPath(storage);
        break;
    }
    default: break;
    }
    if (in.Failed())
        platform::DebugLog(QStringLiteral("Environment setting %1: %2 bytes are too few").arg(item).arg(value.size()));
    // Success is exactly 1 here; another value counts as not saved.
    if (settings.SaveToFile() != 1) {
        status = kEnvNotSaved << 16;
        return false;
    }
    return true;
}

// Replaces the setter for the whole process; an empty one brings back the kernel's clock.
void CNimBDUtil::SetLocalTimeSetter(LocalTimeSetter setter)
{
    std::lock_guard lock(SetterLock());
    Setter() = std::move(setter);
}

bool CNimBDUtil::SetSystemTime(uint32_t& status, const platform::LocalTime& time) const
{
    if (!IsValidTime(time)) {
        status = (kClockNotSet << 16) + ERROR_INVALID_PARAMETER;
        return false;
    }
    // The hardware clock is written first when there is one, and its outcome does not enter the
    // result.
    if (CHWWrap* hardware = CHWWrap::GetInstance())
        hardware->RTCSetTime(&time);
    const bool set = SetLocalTime(time);
    // The error is fetched at once, because the sleep and the second setting below may replace it.
    const uint32_t error = set ? 0 : platform::GetLastError();
    // The zone's rules may move the hour on the first setting (a daylight
    // change); one more setting puts it right.
    platform::CurrentClock().Sleep(10);
    // Only the hour is compared, and the outcome of this second setting does not change the result
    // of the first.
    if (platform::CurrentClock().Now().hour != time.hour)
        SetLocalTime(time);
    if (!set)
        status = (kClockNotSet << 16) + error;
    return set;
}

// Maps a registry write onto the program's INI settings and returns a Win32 error code. Only the
// first length bytes of data count, and a length beyond the data is refused.
uint32_t CNimBDUtil::SetRegistryValue(uint32_t rootKey, const QString& keyPath, const QString& valueName,
                                      uint16_t type, uint32_t length, const QByteArray& data) const
{
    // The peer may change the program's own settings, and nothing else of
    // the user's or the machine's.
    QStringList components = keyPath.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    // The size test comes first so that the loop below cannot index past the end of a short key
    // path.
    bool own = rootKey == kCurrentUserRoot && components.size() >= qsizetype(std::size(kOwnKey));
    for (size_t i = 0; own && i < std::size(kOwnKey); ++i)
        own = components[qsizetype(i)].compare(QLatin1String(kOwnKey[i]), Qt::CaseInsensitive) == 0;
    if (!own) {
        platform::DebugLog(QStringLiteral("Registry write outside the program's settings refused: root %1, key %2")
                               .arg(rootKey, 0, 16)
                               .arg(keyPath));
        return ERROR_ACCESS_DENIED;
    }
    components.remove(0, qsizetype(std::size(kOwnKey)));
    // The name is joined with slashes below, so a separator inside it would place the value in
    // another group.
    if (valueName.isEmpty() || valueName.contains(QLatin1Char('\\')) || valueName.contains(QLatin1Char('/')) ||
        length > uint32_t(data.size()))
        return ERROR_INVALID_PARAMETER;
    const QByteArray bytes = data.left(qsizetype(length));
    platform::ByteReader in(bytes.constData(), size_t(bytes.size()));
    QVariant value;
    switch (type) {
    case kTypeText:
    case kTypeExpandText: value = TextOf(bytes); break;
    // Dropping empty parts removes the closing terminators: the units a, 0, b, 0, 0 give the list
    // a, b.
    case kTypeTextList: value = in.ReadUtf16(in.Size() / 2).split(QChar(0), Qt::SkipEmptyParts); break;
    case kTypeU32:
        value = in.ReadU32();
        break;
    case kTypeU64:
        // The cast names a type QVariant has a constructor for; where uint64_t is unsigned long
        // the call would be ambiguous.
        value = qulonglong(in.ReadU64());
        break;
    default: value = bytes; break;
    }
    // Catches number types with too few bytes, such as a 32-bit value of three bytes, before
    // anything is stored.
    if (in.Failed())
        return ERROR_INVALID_PARAMETER;
    // The name becomes the last part of the settings path: subkeys Com and Port1 with the name
    // Rate give Com/Port1/Rate.
    components.append(valueName);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                       QStringLiteral("Farview 2.10"));
    // The registry matches names without case: a write over a stored name in
    // another case changes the value the program reads.
    platform::WriteSetting(settings, components.join(QLatin1Char('/')), value);
    // Writes the change out now, so that the status read next covers the file access as well.
    settings.sync();
    return settings.status() == QSettings::NoError ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// Accepts any request without acting on it; status and reply stay as the caller set them.
bool CNimBDUtil::HandleMassProduction(uint32_t&, const QByteArray&, uint32_t, QByteArray&) const { return true; }

void CNimBDUtil::SetWebConfig(const QByteArray&, QByteArray&) const {}

void CNimBDUtil::GetGeneralInfo(QByteArray&) const {}

// The highest byte is printed first, so the address has to be in host byte order.
QString CNimBDUtil::FormatIPAddress(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// Reports failure for every factor; nothing is stored.
bool CNimBDUtil::SetMultiTouchFactor(uint32_t) const { return false; }
