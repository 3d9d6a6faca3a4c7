#pragma once

namespace kernit {

// The canonical precomposed form of a base character followed by one
// combining mark, or 0 when the pair has none.
char16_t ComposePair(char16_t base, char16_t mark);

}  // namespace kernit
