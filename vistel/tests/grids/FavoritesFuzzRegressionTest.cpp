/*
 * Replays the kept favorites files through the fuzz driver's parser as a plain test.
 */
#include "fuzz/FavoritesFileFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptFavoritesFilesReadCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"favorites_file", &favoritesfuzz::ParseFavorites}});
}
