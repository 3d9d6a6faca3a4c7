// One recipe dump file's text, checked and converted as a load does.
#include "fuzz/RecipeFuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    recipefuzz::ReadRecipeDump(data, size);
    return 0;
}
