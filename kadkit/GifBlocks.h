#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace kadkit {

// One graphic block of a GIF: a graphic control extension, plain-text
// extension or image descriptor with the extensions up to and including the
// first image descriptor or plain-text extension after its start.
struct GifGraphicBlock {
    int delay = -1;    // hundredths of a second; -1 without a control extension
    int disposal = 0;  // 0-7, from the control extension
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // The block as a GIF of its own: the file's header and global colour
    // table, the block, and the trailer.
    QByteArray standalone;
};

struct GifLayout {
    int width = 0;
    int height = 0;
    size_t headerSize = 0;  // 13 bytes and the global colour table
    std::vector<GifGraphicBlock> blocks;
};

// True when the data starts with one of the GIF signatures.
bool IsGifSignature(const QByteArray& data);

// Cuts a GIF into its graphic blocks. The walk stops at the trailer, at a
// byte that starts no known block, or at a block that would reach past the
// data; a graphic block that is not complete there is left out. False when
// the data is not a GIF or its header is cut short.
bool ParseGif(const QByteArray& data, GifLayout& layout);

}  // namespace kadkit
