// Reads one property.dat, then the PC-runtime block and the display list it
// carries.
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> file(data, data + size);
    CProjectProperty* property = CProjectProperty::Instance();
    CScreenList::Instance();
    uint32_t version = 0;
    if (property->ParsePropertyData(file, version)) {
        property->ParseNimWinInfo(nullptr);
        property->ParseDisplayInfo();
    }
    CScreenList::ResetForTesting();
    CProjectProperty::ResetForTesting();
    return 0;
}
