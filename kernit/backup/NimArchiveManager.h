#pragma once

#include "include/ArchiveType.h"
#include "kernit/backup/NimArchive.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Decides for each archive region, from the path code of its folder, whether
// it lives in the battery-backed memory (code 0x20), in a disk file (any other
// code) or nowhere (code 1); creates it on first demand, counts its users and
// releases it. Static members only; used on the user-interface thread.
class CNimArchiveManager {
public:
    // The project's path code of a PATH_TYPE folder: the loaded project
    // properties' unless a test installs its own source; with no project every
    // region is "none" (code 1).
    using PathCodeSource = std::function<uint8_t(int pathType)>;
    static void SetPathCodeSource(PathCodeSource source);

    CNimArchiveManager() = delete;

    static void Initialize();
    static CNimArchive* GetInstance(ARCHIVE_TYPE type, int create);
    static void ReleaseInstance(ARCHIVE_TYPE type, int force);
    static void UseRegion(ARCHIVE_TYPE type);
    static bool IsRegionUsed(ARCHIVE_TYPE type);
    static bool InitRegion(ARCHIVE_TYPE type, int create);
    static void InitUnusedRegion();
    static void Close();
    // Close, start values back and no path-code source.
    static void ResetForTesting();

    // Battery-backed offset and size of a region's table row.
    static uint32_t RegionOffset(ARCHIVE_TYPE type);
    static uint32_t RegionSize(ARCHIVE_TYPE type);

protected:
    static CNimArchive* _Instance(ARCHIVE_TYPE type);
    static QString _ToString(ARCHIVE_TYPE type);

private:
    static bool ClearHeader(CNimArchive* region, ARCHIVE_TYPE type);
    static bool Valid(ARCHIVE_TYPE type) { return type >= 0 && type < ARCHIVE_TYPE_COUNT; }

    static std::array<CNimArchive*, ARCHIVE_TYPE_COUNT> t_vecArchive;
    static std::array<int, ARCHIVE_TYPE_COUNT> t_vecRefCount;
    static bool m_bUseDevRgn;
    static bool m_bUseLogRgn;
    static bool m_bUseRcpRgn;
    static bool m_bUseAlrRgn;
    static bool m_bUseULogRgn;
};
