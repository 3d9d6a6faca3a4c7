// Parses the panel's folder list (first byte even) or file list (odd) from
// the bytes that follow.
#include "fuzz/PanelListsFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    listsfuzz::ParseLists(data, size);
    return 0;
}
