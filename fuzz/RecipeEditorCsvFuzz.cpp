/*
 * Splits each input into recipe editor tokens, trapping if one breaks the token rules.
 */
#include "fuzz/RecipeEditorCsvFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rcpeditorfuzz::Tokenize(data, size);
    return 0;
}
