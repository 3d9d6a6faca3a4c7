#pragma once

#include <QString>

#include <cstdint>

// Pre-rendered bitmaps of texts by language. A text's bitmap is copied once
// from the language's resource folder (PATH_RESLOC followed by the language)
// into a cache under PATH_TEMP ("__tempLOC" followed by the language) and
// shown from there. The language names a folder, so it must be one plain path
// component; an empty language means the folders themselves.
class CTextBitmapCache {
public:
    CTextBitmapCache() = delete;

    // "%04X.bmp": the file name of a text's bitmap.
    static QString FileName(uint32_t textId);

    // Makes sure the cached bitmap of textId in language exists and gives its
    // local path; false when there is none to be had, or the language is
    // refused.
    static bool Find(const QString& language, uint32_t textId, QString* cachedFile);
};
