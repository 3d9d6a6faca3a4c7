#pragma once

#include <cstddef>

namespace testsupport {

// The largest single block (malloc, new, an image's pixels) that any thread
// of the process asked for while a watch lived: how a test shows that a
// hostile size costs no more memory than it must. It counts through the
// allocator hooks of AddressSanitizer, which the test build always has;
// without it Counts() is false and Bytes() stays 0.
class LargestAllocation {
public:
    LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    static bool Counts();
    size_t Bytes() const;
};

}  // namespace testsupport
