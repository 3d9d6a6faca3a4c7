// Parses the panel's folder list (first byte even) or file list (odd) from
// the bytes that follow.
#include "farview/session/PanelLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0) {
        std::vector<QString> folders;
        ParsePanelFolderList(data + 1, size - 1, folders);
    } else {
        std::vector<CFileInfo> files;
        ParsePanelFileList(QStringLiteral("\\FlashDisk\\"), data + 1, size - 1, files);
    }
    return 0;
}
