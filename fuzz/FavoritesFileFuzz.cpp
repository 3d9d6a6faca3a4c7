// Reads a favourites file of the file explorer.
#include "fuzz/FavoritesFileFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    favoritesfuzz::ParseFavorites(data, size);
    return 0;
}
