#pragma once

// The five archive regions of the battery-backed memory (or their disk files).
enum ARCHIVE_TYPE : int {
    ARCHIVE_DEV = 0,   // internal-device keep area (HK)
    ARCHIVE_LOG = 1,   // logging
    ARCHIVE_RCP = 2,   // recipes
    ARCHIVE_ALR = 3,   // history alarms
    ARCHIVE_ULOG = 4,  // operation (user) log
};

inline constexpr int ARCHIVE_TYPE_COUNT = 5;
