#pragma once

// What the project-model fuzzers do with one input. The fuzz targets call
// these, and the kernit tests replay every kept input through them.

#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace projectfuzz {

// Reads one property.dat, then the PC-runtime block and the display list it carries.
inline void ReadPropertyFile(const uint8_t* data, size_t size)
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
}

// Reads one screen file, or a script or screen monitor list (the first byte
// chooses), into a fresh screen list.
inline void ReadScreenFile(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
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
}

}  // namespace projectfuzz
