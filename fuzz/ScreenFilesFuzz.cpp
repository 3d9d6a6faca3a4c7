// Reads one screen file, or a script or screen monitor list (the first byte
// chooses), into a fresh screen list.
#include "kernit/project/ScreenList.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> file(data + 1, data + size);
    CScreenList* list = CScreenList::Instance();
    switch (data[0] % 3) {
    case 0:
        list->ParseScreenInfo(file);
        break;
    case 1:
        list->ParseScriptMonitorFile(file, QStringLiteral("scriptmonlist.dat"));
        break;
    default:
        list->ParseScreenMonitorFile(file, QStringLiteral("screenmonlist.dat"));
        break;
    }
    CScreenList::ResetForTesting();
    return 0;
}
