#pragma once

// What the boot-file fuzzer does with one input. The fuzz target calls it,
// and the farview tests replay every kept input through it.

#include "farview/runtime/BootFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace bootfuzz {

// Reads the bytes line by line as the view reads bootup.inf: each read takes
// one buffer's worth from the offset, and every line splits into command and
// argument. A line never outgrows the caller's buffer, and the offset never
// moves past the bytes that were there.
inline void ReadLines(const uint8_t* data, size_t size)
{
    size_t offset = 0;
    while (offset < size) {
        const size_t left = size - offset;
        QString line;
        const int moved = CBootFile::ParseLine(data + offset, left, line);
        if (line.size() > CBootFile::kLineChars - 1 || moved < 0 || size_t(moved) > left + 1)
            std::abort();
        CBootFile::Split(line);
        if (moved == 0)
            break;  // a NUL stops the reader where it stands
        offset += size_t(moved);
    }
}

}  // namespace bootfuzz
