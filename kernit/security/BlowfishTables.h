#pragma once

#include <cstdint>

// The initial state every cipher object starts from before its key schedule.
namespace blowfish_tables {

inline constexpr int kPWords = 18;
inline constexpr int kSBoxes = 4;
inline constexpr int kSBoxWords = 256;

extern const uint32_t kInitialP[kPWords];
extern const uint32_t kInitialS[kSBoxes][kSBoxWords];

}  // namespace blowfish_tables
