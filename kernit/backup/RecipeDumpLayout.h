#pragma once

#include <cstdint>

// The recipe engine's dump for a recipe document: the name table (u16 count,
// then per name a u16 recipe number, a u16 byte length and the UTF-16 text),
// then the recipe region. Offsets in the region count from its first byte.
// The document builder reads it; the test writer lays it out from the same
// offsets. All numbers are little-endian.
namespace recipe_dump {

// The region's header. Form A has an 8-bit count and marks itself in bit 0
// of the byte after it; the other form has a 16-bit count.
constexpr unsigned kCountAt = 0;  // u16, or u8 in form A
constexpr unsigned kFormAt = 1;   // u8, kFormA set in form A
constexpr uint8_t kFormA = 0x01;
constexpr unsigned kConfigIdAt = 2;  // u64
constexpr unsigned kRegionHeaderBytes = 10;

// One recipe descriptor; the descriptors follow the header.
constexpr unsigned kDescriptorBytes = 10;
namespace form_a {
constexpr unsigned kNumberAt = 0;   // u8
constexpr unsigned kEntriesAt = 1;  // u16
constexpr unsigned kBlocksAt = 3;   // u16
}  // namespace form_a
namespace form_b {
constexpr unsigned kNumberAt = 1;   // u8
constexpr unsigned kEntriesAt = 3;  // u8
constexpr unsigned kBlocksAt = 4;   // u8
}  // namespace form_b
constexpr unsigned kTypeAt = 5;    // u8, one of the data types below
constexpr unsigned kOffsetAt = 6;  // u32, the recipe's data in the region

// The data types of a recipe's values.
constexpr uint8_t kSigned16 = 17;
constexpr uint8_t kUnsigned16 = 18;
constexpr uint8_t kSigned32 = 33;
constexpr uint8_t kUnsigned32 = 34;

// A recipe's data: per block one prefix byte, then the block's values.
constexpr unsigned kBlockPrefixBytes = 1;
constexpr uint8_t kBlockPrefix = 0xB0;

}  // namespace recipe_dump
