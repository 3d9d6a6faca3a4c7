#pragma once

#include "farview/session/FileInfo.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The panel's folder and file lists as its file service sends them. Both
// parsers take the whole answer or nothing: a list that ends inside an entry
// appends nothing and returns false.

// One count byte, then per folder one byte giving the text's length in bytes
// and that UTF-16 text without terminator. An empty entry appends an empty
// text, so later folders keep their positions.
bool ParsePanelFolderList(const uint8_t* data, size_t size, std::vector<QString>& folders);

// A u16 count, then per entry the u16 byte length of its name, u32
// attributes, u32 size and the UTF-16 name without terminator. Files are
// appended as `folder` followed by the name; folder entries are skipped, and
// so are names that would leave the folder (a "..", drive or empty
// component) and names longer than the panel's limit, which are counted in
// `refused` (when given).
bool ParsePanelFileList(const QString& folder, const uint8_t* data, size_t size, std::vector<CFileInfo>& files,
                        int* refused = nullptr);

// The longest file name a list may carry, in characters.
inline constexpr int kMaxPanelFileName = 259;
