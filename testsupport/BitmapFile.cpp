/*
 * Writes a bitmap file in one forward pass of file header, info header, color table and pixel
 * bytes, deriving the file size and pixel offset unless the caller overrides them.
 */
#include "testsupport/BitmapFile.h"

#include "platform/ByteWriter.h"

namespace testsupport {

QByteArray BitmapFile::Build() const
{
    const uint32_t tableBytes = uint32_t(colors.size()) * 4;
    // With a 40-byte info header and 256 colors: 14 + 40 + 1024 = 1078.
    const uint32_t offset = bitsOffset.value_or(14 + infoSize + tableBytes);
    platform::ByteWriter out;
    out.WriteU16(0x4D42);
    out.WriteU32(fileSize.value_or(offset + uint32_t(bits.size())));
    out.WriteU32(0);
    out.WriteU32(offset);
    out.WriteU32(infoSize);
    out.WriteI32(width);
    out.WriteI32(height);
    out.WriteU16(planes);
    out.WriteU16(bitCount);
    out.WriteU32(compression);
    out.WriteU32(sizeImage);
    out.WriteI32(2835);
    out.WriteI32(2835);
    out.WriteU32(clrUsed);
    out.WriteU32(0);
    // The fields from infoSize on already take 40 bytes, so a smaller infoSize changes only the
    // stored value and the computed offset.
    if (infoSize > 40)
        out.WriteZeros(infoSize - 40);
    for (uint32_t color : colors)
        out.WriteU32(color);
    out.WriteBytes(bits.constData(), size_t(bits.size()));
    return out.Data();
}

}  // namespace testsupport
