// One CSV recipe file, read with a 16-bit and a 32-bit recipe's formatter.
#include "fuzz/RecipeFuzzDrivers.h"
#include "fuzz/RecipeFuzzMirror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    recipefuzz::EnsureMirror();
    recipefuzz::ReadRecipeCsv(CProductInfo::PathText(PATH_CFCARD) + QStringLiteral("Nim_Recipe\\Fvr00001.CSV"),
                              data, size);
    return 0;
}
