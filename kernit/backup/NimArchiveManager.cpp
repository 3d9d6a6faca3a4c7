/*
 * Maps each archive type to one shared region object and counts its users. GetInstance creates the
 * region on demand through _Instance, which picks battery-backed memory, a disk file or nothing
 * from the folder's path code; each successful GetInstance needs a matching ReleaseInstance. The
 * last release, or a forced one, drops the region. Separate usage flags tell InitUnusedRegion
 * which existing regions may have their headers cleared.
 */
#include "kernit/backup/NimArchiveManager.h"

#include "include/PathType.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveDisk.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/StorageManager.h"

#include <mutex>

// Disk regions in this table are owned by it and deleted on release; the battery-backed manager is
// only borrowed and may fill several entries.
std::array<CNimArchive*, ARCHIVE_TYPE_COUNT> CNimArchiveManager::t_vecArchive{};
std::array<int, ARCHIVE_TYPE_COUNT> CNimArchiveManager::t_vecRefCount{};
bool CNimArchiveManager::m_bUseDevRgn = true;
bool CNimArchiveManager::m_bUseLogRgn = false;
bool CNimArchiveManager::m_bUseRcpRgn = false;
bool CNimArchiveManager::m_bUseAlrRgn = false;
bool CNimArchiveManager::m_bUseULogRgn = false;

namespace {

constexpr uint8_t kPathCodeNone = 1;

struct RegionRow {
    int folder;  // PATH_TYPE whose path code decides; 0 for none
    const char* file;
    uint32_t offset;
    uint32_t size;
    const char* name;
};

// Rows are indexed by ARCHIVE_TYPE, so their order must match it. The regions adjoin without
// overlapping: Logging ends at 0x900 + 0x80000 = 0x80900, where Alarm starts, and the last one
// ends at 0xFD900, inside the 1 MiB memory.
constexpr RegionRow kRegions[ARCHIVE_TYPE_COUNT] = {
    {PATH_DEVBIN, "IDevice.bin", 0xE0900, 0x4000, "HKDevice"},
    {PATH_LOGBIN, "Logging.bin", 0x900, 0x80000, "Logging"},
    {0, nullptr, 0xC0900, 0xE0900 - 0xC0900, "Recipe"},
    {PATH_ALRBIN, "HAlarm.bin", 0x80900, 0x40000, "Alarm"},
    {PATH_ULOGBIN, "OpLog.bin", 0xE4900, 0x19000, "UserLog"},
};

std::mutex g_sourceLock;
CNimArchiveManager::PathCodeSource& Source()
{
    static CNimArchiveManager::PathCodeSource source;
    return source;
}

uint8_t PathCode(int pathType)
{
    // The source is copied under the lock and called outside it, so it may itself call
    // SetPathCodeSource.
    CNimArchiveManager::PathCodeSource source;
    {
        std::lock_guard lock(g_sourceLock);
        source = Source();
    }
    if (source)
        return source(pathType);
    const CProjectProperty* project = CProjectProperty::GetInstance();
    return project ? project->GetPathCode(static_cast<uint8_t>(pathType)) : kPathCodeNone;
}

}  // namespace

void CNimArchiveManager::SetPathCodeSource(PathCodeSource source)
{
    std::lock_guard lock(g_sourceLock);
    Source() = std::move(source);
}

// This only forgets the pointers and deletes nothing, so open regions must be closed first, as
// ResetForTesting does.
void CNimArchiveManager::Initialize()
{
    t_vecArchive.fill(nullptr);
    t_vecRefCount.fill(0);
}

uint32_t CNimArchiveManager::RegionOffset(ARCHIVE_TYPE type) { return Valid(type) ? kRegions[type].offset : 0; }
uint32_t CNimArchiveManager::RegionSize(ARCHIVE_TYPE type) { return Valid(type) ? kRegions[type].size : 0; }

QString CNimArchiveManager::_ToString(ARCHIVE_TYPE type)
{
    return Valid(type) ? QString::fromLatin1(kRegions[type].name) : QString();
}

// Returns null for a type without a folder, which includes Recipe, so no object is ever created
// for that row.
CNimArchive* CNimArchiveManager::_Instance(ARCHIVE_TYPE type)
{
    if (!Valid(type) || kRegions[type].folder == 0)
        return nullptr;
    const RegionRow& row = kRegions[type];
    const uint8_t code = PathCode(row.folder);
    CNimArchive* region = nullptr;
    if (code == kPathCodeNone)
        return nullptr;
    if (code == STORAGE_BIT_ARCHIVE) {
        region = CNVRAMManager::GetInstance();
    } else {
        const QString folder = CProductInfo::PathText(row.folder);
        if (folder.isEmpty())
            return nullptr;
        CStorageManager::Instance()->NimCreateNestedDirectory(folder, nullptr);
        auto* disk = new CNimArchiveDisk();
        // The negated offset makes the region's first byte file offset 0: for Logging, 0x902 -
        // 0x900 = 2. The result is not checked, so an unmapped region is still registered, and it
        // refuses reads and writes until its file is mapped.
        disk->InitDisk(folder + QLatin1String(row.file), -int64_t(row.offset), row.size);
        region = disk;
    }
    t_vecArchive[type] = region;
    if (region)
        region->SetStorage(code);
    return region;
}

// Only a create value of exactly 1 makes a missing region. A null result is not counted and needs
// no release.
CNimArchive* CNimArchiveManager::GetInstance(ARCHIVE_TYPE type, int create)
{
    if (!Valid(type))
        return nullptr;
    CNimArchive* region = t_vecArchive[type];
    if (!region && create == 1)
        region = _Instance(type);
    if (region)
        ++t_vecRefCount[type];
    return region;
}

// After two GetInstance calls, one release leaves the count at 1 and the region open. With force 1
// it is dropped at once, and pointers still held by other users of a disk region become invalid.
void CNimArchiveManager::ReleaseInstance(ARCHIVE_TYPE type, int force)
{
    if (!Valid(type))
        return;
    if (t_vecRefCount[type] > 0)
        --t_vecRefCount[type];
    if (t_vecRefCount[type] != 0 && force != 1)
        return;
    CNimArchive* region = t_vecArchive[type];
    t_vecArchive[type] = nullptr;
    t_vecRefCount[type] = 0;
    // The battery-backed manager is shared by every region that lives in it.
    if (region && region->GetStorage() != STORAGE_BIT_ARCHIVE)
        delete region;
}

void CNimArchiveManager::UseRegion(ARCHIVE_TYPE type)
{
    switch (type) {
    case ARCHIVE_DEV: m_bUseDevRgn = true; break;
    case ARCHIVE_LOG: m_bUseLogRgn = true; break;
    case ARCHIVE_RCP: m_bUseRcpRgn = true; break;
    case ARCHIVE_ALR: m_bUseAlrRgn = true; break;
    case ARCHIVE_ULOG: m_bUseULogRgn = true; break;
    }
}

bool CNimArchiveManager::IsRegionUsed(ARCHIVE_TYPE type)
{
    switch (type) {
    case ARCHIVE_DEV: return m_bUseDevRgn;
    case ARCHIVE_LOG: return m_bUseLogRgn;
    case ARCHIVE_RCP: return m_bUseRcpRgn;
    case ARCHIVE_ALR: return m_bUseAlrRgn;
    case ARCHIVE_ULOG: return m_bUseULogRgn;
    }
    return false;
}

// Logging's header starts two bytes into its region, so the bytes at 0x900 and 0x901 are kept.
// Device and user-log regions have no header to clear here and give false.
bool CNimArchiveManager::ClearHeader(CNimArchive* region, ARCHIVE_TYPE type)
{
    const uint8_t zeros[10] = {};
    switch (type) {
    case ARCHIVE_LOG: return region->Write(0x902, zeros, 8);
    case ARCHIVE_RCP: return region->Write(0xC0900, zeros, 10);
    case ARCHIVE_ALR: return region->Write(0x80900, zeros, 8);
    default: return false;
    }
}

// A missing region counts as success. If this call created the region, the release below destroys
// the object again, but the zeros stay in its file.
bool CNimArchiveManager::InitRegion(ARCHIVE_TYPE type, int create)
{
    CNimArchive* region = GetInstance(type, create);
    if (!region)
        return true;
    const bool done = ClearHeader(region, type);
    ReleaseInstance(type, 0);
    return done;
}

// Regions that are not open are left alone, since create is 0 throughout. UseRegion must therefore
// be called before this for each region whose header has to survive.
void CNimArchiveManager::InitUnusedRegion()
{
    if (!m_bUseDevRgn && t_vecArchive[ARCHIVE_DEV]) {
        GetInstance(ARCHIVE_DEV, 0);
        ReleaseInstance(ARCHIVE_DEV, 0);
    }
    for (const ARCHIVE_TYPE type : {ARCHIVE_LOG, ARCHIVE_RCP, ARCHIVE_ALR}) {
        if (!IsRegionUsed(type) && t_vecArchive[type])
            InitRegion(type, 0);
    }
}

void CNimArchiveManager::Close()
{
    for (int type = 0; type < ARCHIVE_TYPE_COUNT; ++type) {
        if (t_vecArchive[type])
            ReleaseInstance(ARCHIVE_TYPE(type), 1);
    }
}

void CNimArchiveManager::ResetForTesting()
{
    Close();
    Initialize();
    m_bUseDevRgn = true;
    m_bUseLogRgn = m_bUseRcpRgn = m_bUseAlrRgn = m_bUseULogRgn = false;
    SetPathCodeSource({});
}
