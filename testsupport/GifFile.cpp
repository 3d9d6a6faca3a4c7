/*
 * Assembles a small GIF89a in memory: header, colour table, optional extensions, frames and
 * trailer. Build drives the order and hands each frame to WriteFrame, which packs the pixels into
 * LZW codes and splits them into sub-blocks.
 */
#include "testsupport/GifFile.h"

#include "platform/ByteWriter.h"

namespace testsupport {
namespace {
// Two bits cover the indexes 0-3, so the clear code is 4, the end code 5, and codes start one bit
// wider, at 3 bits.
constexpr int kMinCodeSize = 2;
constexpr uint32_t kClear = 4;
constexpr uint32_t kEnd = 5;

QByteArray PixelCodes(const std::vector<uint8_t>& pixels)
{
    QByteArray bytes;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t code) {
        // Codes fill each byte from its low end. A single pixel of index 1 sends 4, 1, 5: the
        // accumulator reaches 0x14C with nine bits, giving the bytes 4C and 01.
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            bytes += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (uint8_t p : pixels) {
        put(kClear);
        put(p & 3u);
    }
    put(kEnd);
    // The last one to seven bits would be lost without this; the unused high bits stay zero.
    if (bits > 0)
        bytes += static_cast<char>(acc & 0xFF);
    return bytes;
}

void WriteSubBlocks(platform::ByteWriter& w, const QByteArray& data)
{
    // A sub-block's length is one byte, so 300 bytes become blocks of 255 and 45, then the zero
    // terminator. Empty data writes the terminator alone.
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
        const QByteArray part = data.mid(pos, 255);
        w.WriteU8(static_cast<uint8_t>(part.size()));
        w.WriteBytes(part.constData(), static_cast<size_t>(part.size()));
    }
    w.WriteU8(0);
}

void WriteFrame(platform::ByteWriter& w, const GifFrame& f)
{
    if (f.control) {
        w.WriteBytes("\x21\xF9\x04", 3);
        // Disposal sits in bits 2-4, so 2 gives 0x08. Bit 0 stays clear, which makes a decoder
        // ignore the transparent index.
        w.WriteU8(static_cast<uint8_t>((f.disposal & 7) << 2));
        w.WriteU16(static_cast<uint16_t>(f.delay));
        w.WriteU8(0);  // transparent index
        w.WriteU8(0);
    }
    w.WriteU8(',');
    w.WriteU16(static_cast<uint16_t>(f.left));
    w.WriteU16(static_cast<uint16_t>(f.top));
    w.WriteU16(static_cast<uint16_t>(f.width));
    w.WriteU16(static_cast<uint16_t>(f.height));
    w.WriteU8(0);  // no local colour table
    w.WriteU8(kMinCodeSize);
    std::vector<uint8_t> pixels = f.pixels;
    // Short pixel lists are padded with index 0 and long ones cut, so the stream matches the
    // announced frame size.
    pixels.resize(static_cast<size_t>(f.width * f.height), 0);
    WriteSubBlocks(w, PixelCodes(pixels));
}
}  // namespace

QByteArray GifFile::Build() const
{
    platform::ByteWriter w;
    w.WriteBytes("GIF89a", 6);
    w.WriteU16(static_cast<uint16_t>(width));
    w.WriteU16(static_cast<uint16_t>(height));
    w.WriteU8(0x81);  // a global table of 2^(1 + 1) = 4 colours
    w.WriteU8(0);
    w.WriteU8(0);
    for (uint32_t c : colours) {
        w.WriteU8(static_cast<uint8_t>(c >> 16));
        w.WriteU8(static_cast<uint8_t>(c >> 8));
        w.WriteU8(static_cast<uint8_t>(c));
    }
    if (applicationExtension) {
        // The literal is split because the F after \x0B would otherwise be read as another hex
        // digit.
        w.WriteBytes("\x21\xFF\x0B" "FARVIEWA1.0", 14);
        // The explicit length keeps the zero bytes, at which a plain C string would end.
        WriteSubBlocks(w, QByteArray("\x01\x00\x00", 3));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // The comment goes before the second frame, so a file with fewer than two frames gets
        // none.
        if (comment && i == 1) {
            w.WriteBytes("\x21\xFE", 2);
            WriteSubBlocks(w, "made by hand");
        }
        WriteFrame(w, frames[i]);
    }
    w.WriteU8(';');
    return w.Data();
}

}  // namespace testsupport
