/*
 * Replays the kept fuzz inputs for recipe files through the tokenizer's fuzz driver.
 */
#include "fuzz/RecipeEditorCsvFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptRecipeEditorFilesSplitCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"recipe_editor_csv", &rcpeditorfuzz::Tokenize}});
}
