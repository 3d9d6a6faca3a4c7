#pragma once

#include "kernit/resources/ImageLibLayout.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// One image of an imageLib.dat fixture. The flags byte is written from the
// fields; the category count bits come from the number of categories.
struct ImageRecord {
    struct Category {
        uint8_t index = 0;
        bool gradient = false;
        std::vector<uint32_t> colors;
    };
    uint32_t id = 0;
    uint8_t type = 0;
    bool directDraw = false;
    bool transparent = false;
    std::optional<uint32_t> userTransColor;
    uint32_t size = 0;
    std::vector<Category> categories;  // at most 7
};

// The bytes of imageLib.dat: a 6-byte head, the 16-bit image count and the
// image records.
QByteArray WriteImageLibFile(const std::vector<ImageRecord>& images);

// One block of image_info.dat: kind 1 holds size records; any other kind is
// written as its head alone (with the record count given).
struct ImageInfoBlock {
    struct Sizes {
        uint32_t id = 0;
        std::vector<std::pair<uint16_t, uint16_t>> sizes;  // width, height
    };
    uint8_t kind = image_info::kRaster;
    uint16_t otherCount = 0;  // the record count of a block of another kind
    std::vector<Sizes> records;
};

// The bytes of image_info.dat: the 8-byte head with the end offset (the end of
// the blocks unless given), then the blocks.
QByteArray WriteImageInfoFile(const std::vector<ImageInfoBlock>& blocks,
                              std::optional<uint32_t> endOffset = std::nullopt);

}  // namespace testsupport
