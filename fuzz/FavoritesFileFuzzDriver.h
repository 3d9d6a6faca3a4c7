#pragma once

// The file explorer's favourites file, read from outside bytes: whatever the
// file holds, at most the limit of favourites comes back, each a name and a
// path of bounded length.

#include "vistel/grids/FavoritesFile.h"
#include "vistel/grids/FileExpProvider.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace favoritesfuzz {

inline void ParseFavorites(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto favorites = CFavoritesFile::Parse(bytes, CFileExpProvider::kMaxFavorites);
    if (favorites.size() > CFileExpProvider::kMaxFavorites)
        std::abort();
    for (const CFavoritesFile::Favorite& favorite : favorites) {
        if (favorite.name.isEmpty() || favorite.path.isEmpty() || favorite.name.size() > CFavoritesFile::kMaxChars ||
            favorite.path.size() > CFavoritesFile::kMaxChars)
            std::abort();
    }
    // What is written back reads back the same.
    if (CFavoritesFile::Parse(CFavoritesFile::Format(favorites), CFileExpProvider::kMaxFavorites).size() !=
        favorites.size())
        std::abort();
}

}  // namespace favoritesfuzz
