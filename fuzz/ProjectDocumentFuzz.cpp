// Opens a project document from the bytes into an online project whose
// mirror is a folder of the run's own, emptied after each input.
#include "fuzz/DocumentFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    documentfuzz::OpenDocument(data, size);
    return 0;
}
