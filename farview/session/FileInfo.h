#pragma once

#include <QString>

#include <cstdint>
#include <utility>

// One file of a panel folder: its panel path (the folder as requested
// followed by the entry's name) and its size in bytes.
class CFileInfo {
public:
    CFileInfo() = default;
    CFileInfo(QString path, uint32_t size) : m_strPath(std::move(path)), m_dwSize(size) {}

    QString m_strPath;
    uint32_t m_dwSize = 0;
};
