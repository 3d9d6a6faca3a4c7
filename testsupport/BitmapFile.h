#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A .bmp file built field by field, so that tests can write good and broken
// bitmap files alike. Header values left unset are computed from the parts.
struct BitmapFile {
    uint32_t infoSize = 40;  // a larger size is padded with zeros
    int32_t width = 4;
    int32_t height = 2;
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> colors;  // table entries as 0x00RRGGBB (or masks)
    QByteArray bits;               // the pixel area as stored
    std::optional<uint32_t> fileSize;
    std::optional<uint32_t> bitsOffset;

    QByteArray Build() const;
};

}  // namespace testsupport
