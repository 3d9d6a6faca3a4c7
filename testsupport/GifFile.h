#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

// One frame of a hand-assembled GIF89a: a graphic control extension (unless
// left out) and an image descriptor with its pixel indexes.
struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::vector<uint8_t> pixels;  // colour indexes 0-3, row by row
    bool control = true;          // write a graphic control extension
    int delay = 0;                // hundredths of a second
    int disposal = 0;
};

// A GIF89a with a four-colour global table, built byte by byte (Qt writes no
// GIF). The pixels are coded with a clear code before each one, so every
// code stays 3 bits wide: a valid stream without a compressor.
struct GifFile {
    int width = 1;
    int height = 1;
    std::array<uint32_t, 4> colours{0x000000, 0xFF0000, 0x00FF00, 0x0000FF};  // 0xRRGGBB
    std::vector<GifFrame> frames;
    bool applicationExtension = false;  // an application extension before the frames
    bool comment = false;               // a comment between the frames

    QByteArray Build() const;
};

}  // namespace testsupport
