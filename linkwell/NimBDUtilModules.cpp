// The install utility's side of the panel's add-on modules: which are
// installed, where their INF files and files lie, and their removal.
#include "linkwell/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/EngineEnvSettings.h"
#include "platform/ByteWriter.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// The drivers whose presence marks a module as installed.
struct Driver {
    // Compared with the folder's file names without regard to case.
    const char* file;
    uint8_t module;
};
constexpr Driver kDrivers[] = {
    {"Eyecast.dll", 1}, {"Quickwire.dll", 2}, {"NimVNCServer.exe", 7}, {"NimWebServer.exe", 8}};

// The flags word of each listed module except 3, which carries its storage code instead.
constexpr uint32_t kFoundOnFlash = 3;

bool PanelFileExists(const QString& panelPath)
{
    const QString local = CPanelPath::ToLocal(panelPath);
    return !local.isEmpty() && QFileInfo::exists(local);
}

// Appends entries to a caller's buffer while they fit.
class ModuleList {
public:
    explicit ModuleList(std::span<uint8_t> out) : m_out(out) {}
    void Add(uint8_t id, const uint16_t (&version)[4], uint32_t flags)
    {
        // An entry is dropped whole when it does not fit. It is built as 1 + 4 x 2 + 4 = 13 bytes,
        // so kInstalledModuleBytes must match that: the test and the advance use the constant, the
        // copy uses the real length.
        if (m_used + CNimBDUtil::kInstalledModuleBytes > m_out.size())
            return;
        platform::ByteWriter entry;
        entry.WriteU8(id);
        for (const uint16_t number : version)
            entry.WriteU16(number);
        entry.WriteU32(flags);
        std::copy(entry.Bytes().begin(), entry.Bytes().end(), m_out.begin() + ptrdiff_t(m_used));
        m_used += CNimBDUtil::kInstalledModuleBytes;
    }

private:
    std::span<uint8_t> m_out;
    size_t m_used = 0;
};

}  // namespace

// The four outputs are written only when 1 is returned, so callers preset them. Each part is cut
// to 16 bits: 70000 would come back as 4464.
int CNimBDUtil::GetFileVersion(const QString& path, uint16_t& major, uint16_t& minor, uint16_t& build,
                               uint16_t& revision) const
{
    int numbers[4] = {};
    const int found = CCommUtility::GetModuleVersion(path.left(CPanelPath::kMaxPath - 1), &numbers[0], &numbers[1],
                                                     &numbers[2], &numbers[3]);
    if (found != 1)
        return 0;
    major = uint16_t(numbers[0]);
    minor = uint16_t(numbers[1]);
    build = uint16_t(numbers[2]);
    revision = uint16_t(numbers[3]);
    return 1;
}

// Entries are added in the order drivers, 6, 3, 4, so a short buffer loses the last ones first. No
// count is returned and the bytes behind the last entry stay untouched: the caller has to preset
// the buffer to recognise the end.
void CNimBDUtil::CollectModuleVersions(uint32_t& status, std::span<uint8_t> out) const
{
    ModuleList list(out);
    const QString drivers = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("drivers\\");
    const QString localDrivers = CPanelPath::ToLocal(drivers);
    if (!localDrivers.isEmpty()) {
        for (const QString& name : CPanelPath::ListFolder(localDrivers, QStringLiteral("*"))) {
            // A driver added to kDrivers with another extension would be skipped here before the
            // table is searched.
            if (!name.endsWith(QLatin1String(".EXE"), Qt::CaseInsensitive) &&
                !name.endsWith(QLatin1String(".DLL"), Qt::CaseInsensitive))
                continue;
            for (const Driver& driver : kDrivers) {
                if (name.compare(QLatin1String(driver.file), Qt::CaseInsensitive) != 0)
                    continue;
                uint16_t version[4] = {};
                // The result is ignored on purpose of the listing: a driver whose version cannot
                // be read is still listed, with version 0.0.0.0.
                GetFileVersion(drivers + name, version[0], version[1], version[2], version[3]);
                list.Add(driver.module, version, kFoundOnFlash);
            }
        }
    }
    if (PanelFileExists(CProductInfo::PathText(PATH_NIMLINK) + QStringLiteral("nimlink.dat")))
        list.Add(6, {}, kFoundOnFlash);
    CEngineEnvSettings settings;
    // Unreadable settings set the status and leave out module 3 only; the entries already added
    // stay and module 4 is still looked for.
    if (!settings.ReadDataFromFile()) {
        status = kEnvNotRead << 16;
    } else {
        // Only the low four bits reach the flags word: 0x12 would be listed as 2. Unlike the
        // drivers, this module is listed only if its version can be read.
        const uint8_t storage = settings.GetPgmMonPath();
        uint16_t version[4] = {};
        if (GetFileVersion(CStorageManager::GetStoragePath(storage) + QStringLiteral("monitor\\monitor.exe"),
                           version[0], version[1], version[2], version[3]) == 1)
            list.Add(3, version, storage & 0x0F);
    }
    const QString resources = CPanelPath::ToLocal(CProductInfo::PathText(PATH_RESLOC));
    if (!resources.isEmpty() && QFileInfo::exists(resources) &&
        PanelFileExists(CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("resources\\LOC\\Menupack.inf")))
        list.Add(4, {}, kFoundOnFlash);
}
