#pragma once

// What the panel-lists fuzzer does with one input. The fuzz target calls it,
// and the farview tests replay every kept input through it.

#include "farview/session/PanelLists.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace listsfuzz {

// The panel's folder list (first byte even) or file list (odd) from the bytes that follow.
inline void ParseLists(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    if (data[0] % 2 == 0) {
        std::vector<QString> folders;
        ParsePanelFolderList(data + 1, size - 1, folders);
    } else {
        std::vector<CFileInfo> files;
        ParsePanelFileList(QStringLiteral("\\FlashDisk\\"), data + 1, size - 1, files);
    }
}

}  // namespace listsfuzz
