#include "testsupport/ImageLibWriter.h"

#include "platform/ByteWriter.h"

namespace testsupport {

QByteArray WriteImageLibFile(const std::vector<ImageRecord>& images)
{
    platform::ByteWriter out;
    out.WriteZeros(6);
    out.WriteU16(uint16_t(images.size()));
    for (const ImageRecord& image : images) {
        out.WriteU32(image.id);
        out.WriteU8(image.type);
        out.WriteU8(uint8_t((image.categories.size() & 7) | (image.directDraw ? 0x08 : 0) |
                            (image.transparent ? 0x10 : 0) | (image.userTransColor ? 0x20 : 0)));
        out.WriteU32(image.size);
        if (image.userTransColor)
            out.WriteU32(*image.userTransColor);
        for (const ImageRecord::Category& c : image.categories) {
            out.WriteU8(c.index);
            out.WriteU8(c.gradient ? 1 : 0);
            out.WriteU8(uint8_t(c.colors.size()));
            for (uint32_t color : c.colors)
                out.WriteU32(color);
        }
    }
    return out.Take();
}

QByteArray WriteImageInfoFile(const std::vector<ImageInfoBlock>& blocks, std::optional<uint32_t> endOffset)
{
    platform::ByteWriter out;
    out.WriteZeros(8);
    for (const ImageInfoBlock& block : blocks) {
        out.WriteU8(block.kind);
        out.WriteU8(0);
        out.WriteU16(block.kind == 1 ? uint16_t(block.records.size()) : block.otherCount);
        if (block.kind != 1)
            continue;
        for (const ImageInfoBlock::Sizes& r : block.records) {
            out.WriteU32(r.id);
            out.WriteU16(uint16_t(r.sizes.size()));
            out.WriteU16(0);
            for (auto [width, height] : r.sizes) {
                out.WriteU16(width);
                out.WriteU16(height);
                out.WriteU16(0);
            }
        }
    }
    const uint32_t end = endOffset.value_or(uint32_t(out.Size()));
    out.Seek(2);
    out.WriteU32(end);
    return out.Take();
}

}  // namespace testsupport
