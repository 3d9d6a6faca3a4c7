#pragma once

// The bytes kadkit takes from other programs: GIF pictures, and item blocks
// dropped or pasted from another process.
#include "kadkit/DropPayload.h"
#include "kadkit/GifBlocks.h"
#include "kadkit/KadkitItem.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kadkitfuzz {

// Cuts the bytes into GIF graphic blocks, as the picture control does before
// it decodes any frame.
inline void ParseGifBlocks(const uint8_t* data, size_t size)
{
    kadkit::GifLayout layout;
    kadkit::ParseGif(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), layout);
}

// Reads the bytes as a dropped or pasted item block, accepting the item type
// the block names, so that the reader goes on to the items.
inline void ReadDropBlock(const uint8_t* data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    uint32_t type = 0;
    kadkit::ReadDropPayloadType(block, type);
    std::vector<CKadkitItem*> items;
    kadkit::ReadDropPayload(block, {type}, items);
    for (CKadkitItem* item : items)
        delete item;
}

}  // namespace kadkitfuzz
