#pragma once

#include <cstdint>

// The project's image libraries. The image manager reads them; the test
// writers lay them out from the same names. All numbers are little-endian.

// imageLib.dat: a head with the u16 image count at kCountAt, then per image:
// u32 id, u8 type, u8 flags, u32 size, the u32 user transparent colour when
// the flags say so, then the categories the flags count, each u8 index,
// u8 category flags, u8 colour count and that many u32 colours.
namespace image_lib {

constexpr unsigned kCountAt = 6;  // u16; the records follow it

// The image's flags.
constexpr uint8_t kCategoryMask = 0x07;  // the number of categories
constexpr uint8_t kDirectDraw = 0x08;
constexpr uint8_t kTransparent = 0x10;
constexpr uint8_t kUserTrans = 0x20;  // a user transparent colour follows the size

// A category's flags.
constexpr uint8_t kGradient = 0x01;

}  // namespace image_lib

// image_info.dat: a head with the u32 offset just past the last block at
// kEndAt, then blocks: u8 kind, one pad byte, u16 count. A raster block holds
// `count` records of u32 image id, u16 size count, two pad bytes and that many
// size entries (u16 width, u16 height, two pad bytes); other blocks hold
// nothing that is read.
namespace image_info {

constexpr unsigned kEndAt = 2;  // u32
constexpr unsigned kFirstBlockAt = 8;
constexpr unsigned kMaxBlocks = 2;

constexpr uint8_t kRaster = 1;  // the block kind of raster sizes

constexpr unsigned kBlockPadBytes = 1;   // after the block's kind
constexpr unsigned kRecordPadBytes = 2;  // after the record's size count
constexpr unsigned kSizeEntryBytes = 6;
constexpr unsigned kSizePadBytes = 2;  // after a size's height

}  // namespace image_info
