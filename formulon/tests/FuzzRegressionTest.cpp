#include "formulon/tests/RecipeFixture.h"
#include "fuzz/RecipeFuzzDrivers.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

// Every recipe section, CSV file and dump file a fuzzer once broke the engine
// with (and a few hostile ones written by hand) must now be taken calmly.
class RecipeFuzzRegressions : public RecipeTest {};

TEST_F(RecipeFuzzRegressions, KeptInputsAreTakenCalmly)
{
    MakeFolder(QStringLiteral("/Storage Card/Nim_Recipe"));
    static QString csvPath;
    csvPath = CProductInfo::PathText(PATH_CFCARD) + QStringLiteral("Nim_Recipe\\Fvr00001.CSV");
    fuzzreplay::ReplayKeptInputs(
        FARVIEW_SOURCE_DIR,
        {{"recipe_section", &recipefuzz::ReadRecipeSection},
         {"recipe_csv", [](const uint8_t* data, size_t size) { recipefuzz::ReadRecipeCsv(csvPath, data, size); }},
         {"recipe_dump", &recipefuzz::ReadRecipeDump}});
}
