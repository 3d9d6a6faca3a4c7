/*
 * Cuts a GIF into separate pictures without decoding any pixels. ParseGif measures the header and
 * global colour table, then ReadBlocks walks the data by asking NextBlock for the kind and length
 * at each position. ReadGraphicBlock gathers one picture, including the extensions before it, and
 * the bytes it covers are wrapped as a small GIF. Positions move forward only by lengths that
 * NextBlock has checked against the data.
 */
#include "kadkit/GifBlocks.h"

#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

namespace kadkit {
namespace {
constexpr size_t kHeaderBytes = 13;

enum class Block { none, plainText, control, comment, application, image, trailer };

struct BlockAt {
    Block kind = Block::none;
    size_t length = 0;
};

size_t ColourTableBytes(uint8_t packed)
{
    // The low three bits n stand for 2 << n colours of three bytes: 0x80 gives 2 colours or 6
    // bytes, 0x87 gives 256 colours or 768 bytes.
    return (packed & 0x80) ? 3u * (2u << (packed & 7)) : 0;
}

// Bytes of the sub-blocks starting at the reader: each its size + 1, and 1
// for the terminator; 0 (with the reader failed) when they run past the end.
size_t SubBlocksLength(platform::ByteReader& r)
{
    size_t total = 0;
    for (;;) {
        // Sizes 3 and 0 make a total of 4 + 1 = 5, the terminator included.
        const uint8_t size = r.ReadU8();
        if (!r.Ok() || !r.Skip(size))
            return 0;
        total += size + 1u;
        if (size == 0)
            return total;
    }
}

BlockAt Extension(platform::ByteReader& r)
{
    const uint8_t label = r.ReadU8();
    switch (label) {
    // The lengths count from the "!", so the introducer and label add 2 to what is skipped: 2 + 13
    // = 15 here, 2 + 6 = 8 for a control and 2 + 12 = 14 for an application block.
    case 0x01: return {Block::plainText, r.Skip(13) ? 15 + SubBlocksLength(r) : 0};
    case 0xF9: return {Block::control, r.Skip(6) ? 8u : 0u};
    case 0xFE: return {Block::comment, 2 + SubBlocksLength(r)};
    case 0xFF: return {Block::application, r.Skip(12) ? 14 + SubBlocksLength(r) : 0};
    default: return {};
    }
}

BlockAt Image(platform::ByteReader& r)
{
    r.Skip(8);
    const size_t table = ColourTableBytes(r.ReadU8());
    r.Skip(1 + table);  // the code size and the local colour table
    const size_t sub = SubBlocksLength(r);
    // The fixed 11 bytes are the comma, 8 of position and size, the packed byte and the code size.
    // A failed read makes this sum meaningless, but NextBlock then discards it.
    return {Block::image, 11 + table + sub};
}

// The block at pos; none when it is unknown or reaches past the data.
BlockAt NextBlock(const QByteArray& data, size_t pos)
{
    platform::ByteReader r(data.constData(), static_cast<size_t>(data.size()));
    r.Seek(pos);
    BlockAt at;
    switch (r.ReadU8()) {
    case '!': at = Extension(r); break;
    case ',': at = Image(r); break;
    case ';': at = {Block::trailer, 1}; break;
    default: return {};
    }
    return r.Ok() ? at : BlockAt{};
}

uint16_t U16At(const QByteArray& data, size_t pos)
{
    platform::ByteReader r(data.constData(), static_cast<size_t>(data.size()));
    r.Seek(pos);
    return r.ReadU16();
}

// Reads the graphic block from pos; false when it is not complete.
bool ReadGraphicBlock(const QByteArray& data, size_t& pos, GifGraphicBlock& block)
{
    for (;;) {
        const BlockAt at = NextBlock(data, pos);
        if (at.kind == Block::none || at.kind == Block::trailer)
            return false;
        if (at.kind == Block::control) {
            // Counted from the "!", byte 3 is the packed field and bytes 4 and 5 the delay. The
            // disposal sits in bits 2 to 4, so 0x09 gives 2.
            block.delay = U16At(data, pos + 4);
            block.disposal = (static_cast<uint8_t>(data[static_cast<qsizetype>(pos + 3)]) >> 2) & 7;
        } else if (at.kind == Block::image) {
            block.left = U16At(data, pos + 1);
            block.top = U16At(data, pos + 3);
            block.width = U16At(data, pos + 5);
            block.height = U16At(data, pos + 7);
        }
        pos += at.length;
        // Plain text also completes a block, with its position and size left at 0.
        if (at.kind == Block::image || at.kind == Block::plainText)
            return true;
    }
}

void ReadBlocks(const QByteArray& data, GifLayout& layout)
{
    size_t pos = layout.headerSize;
    for (;;) {
        const BlockAt at = NextBlock(data, pos);
        // Comment and application blocks are dropped only between pictures; after a control
        // extension they are part of the copied range.
        if (at.kind == Block::comment || at.kind == Block::application) {
            pos += at.length;
            continue;
        }
        if (at.kind == Block::none || at.kind == Block::trailer)
            return;
        const size_t start = pos;
        GifGraphicBlock block;
        if (!ReadGraphicBlock(data, pos, block))
            return;
        block.standalone = data.left(static_cast<qsizetype>(layout.headerSize));
        block.standalone += data.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(pos - start));
        block.standalone += ';';
        layout.blocks.push_back(std::move(block));
    }
}
}  // namespace

bool IsGifSignature(const QByteArray& data)
{
    return data.startsWith("GIF87a") || data.startsWith("GIF89a");
}

bool ParseGif(const QByteArray& data, GifLayout& layout)
{
    layout = GifLayout{};
    if (!IsGifSignature(data))
        return false;
    platform::ByteReader r(data.constData(), static_cast<size_t>(data.size()));
    r.Skip(6);
    layout.width = r.ReadU16();
    layout.height = r.ReadU16();
    const uint8_t packed = r.ReadU8();
    layout.headerSize = kHeaderBytes + ColourTableBytes(packed);
    // Seeking to the end of the colour table proves that the whole table is present before its
    // bytes are copied into each block.
    if (!r.Ok() || !r.Seek(layout.headerSize)) {
        platform::DebugLog(QStringLiteral("GIF: the header of %1 bytes is cut short").arg(data.size()));
        layout = GifLayout{};
        return false;
    }
    ReadBlocks(data, layout);
    return true;
}

}  // namespace kadkit
