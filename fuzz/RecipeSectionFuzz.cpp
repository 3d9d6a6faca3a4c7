// One recipe section body: the factory builds the filter, its recipes and the
// recipe memory from it, then everything is closed again.
#include "fuzz/RecipeFuzzDrivers.h"
#include "fuzz/RecipeFuzzMirror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    recipefuzz::EnsureMirror();
    recipefuzz::ReadRecipeSection(data, size);
    return 0;
}
