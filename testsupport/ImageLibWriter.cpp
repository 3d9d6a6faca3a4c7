/*
 * Builds the bytes of two image fixture files in memory, each in one forward pass over the
 * caller's structs. Counts and flag bits are derived from the vectors and optionals, so they
 * follow the data given. The two functions share no state. The image info writer alone goes back,
 * to fill in an end offset known only after the blocks are written.
 */
#include "testsupport/ImageLibWriter.h"

#include "kernit/resources/ImageLibLayout.h"
#include "platform/ByteWriter.h"

namespace testsupport {

namespace il = image_lib;
namespace ii = image_info;

QByteArray WriteImageLibFile(const std::vector<ImageRecord>& images)
{
    platform::ByteWriter out;
    out.WriteZeros(il::kCountAt);
    out.WriteU16(uint16_t(images.size()));
    for (const ImageRecord& image : images) {
        out.WriteU32(image.id);
        out.WriteU8(image.type);
        // The count shares this byte with the flags, so a list longer than the mask can hold would
        // announce fewer categories than the loop below writes.
        out.WriteU8(uint8_t((image.categories.size() & il::kCategoryMask) |
                            (image.directDraw ? il::kDirectDraw : 0) |
                            (image.transparent ? il::kTransparent : 0) |
                            (image.userTransColor ? il::kUserTrans : 0)));
        out.WriteU32(image.size);
        // Presence decides, not value: a colour of 0 still sets the flag and takes four bytes.
        if (image.userTransColor)
            out.WriteU32(*image.userTransColor);
        for (const ImageRecord::Category& c : image.categories) {
            out.WriteU8(c.index);
            out.WriteU8(c.gradient ? il::kGradient : 0);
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
    out.WriteZeros(ii::kFirstBlockAt);
    for (const ImageInfoBlock& block : blocks) {
        const bool raster = block.kind == ii::kRaster;
        out.WriteU8(block.kind);
        out.WriteZeros(ii::kBlockPadBytes);
        out.WriteU16(raster ? uint16_t(block.records.size()) : block.otherCount);
        // A non-raster block ends at its count, and any records it holds are ignored.
        if (!raster)
            continue;
        for (const ImageInfoBlock::Sizes& r : block.records) {
            out.WriteU32(r.id);
            out.WriteU16(uint16_t(r.sizes.size()));
            out.WriteZeros(ii::kRecordPadBytes);
            for (auto [width, height] : r.sizes) {
                out.WriteU16(width);
                out.WriteU16(height);
                out.WriteZeros(ii::kSizePadBytes);
            }
        }
    }
    // A given offset is written unchecked, so it may disagree with the real size.
    const uint32_t end = endOffset.value_or(uint32_t(out.Size()));
    out.Seek(ii::kEndAt);
    out.WriteU32(end);
    return out.Take();
}

}  // namespace testsupport
