/*
 * Serialises recipe descriptions for tests into two byte layouts: the engine's recipe section and
 * the memory region kept in a storage file. For the section, WriteThroughRecords emits what comes
 * before the block image, Body adds the image, file recipes and names, and File puts the head in
 * front. ImageOffset runs the same first step and takes its size, so it follows changes to those
 * fields by itself. For the region, Build takes its offsets from OffsetOf, whose arithmetic must
 * be kept equal to the bytes Build writes.
 */
#include "testsupport/RecipeSectionWriter.h"

#include "include/EngineSections.h"
#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"

namespace testsupport {

namespace {

// The high nibble picks the width: 0x11 gives 2 bytes and 0x21 gives 4. Any other nibble gives 0,
// for which WriteValue writes nothing.
uint16_t ElementSize(uint8_t dataInfo)
{
    return (dataInfo >> 4) == 1 ? 2 : (dataInfo >> 4) == 2 ? 4 : 0;
}

// Keeps the low bits only, so -1 becomes 0xFFFF or 0xFFFFFFFF.
void WriteValue(platform::ByteWriter& out, int64_t value, uint16_t size)
{
    if (size == 2)
        out.WriteU16(uint16_t(value));
    else if (size == 4)
        out.WriteU32(uint32_t(value));
}

void WriteOptional(platform::ByteWriter& out, const std::optional<CDeviceInfo>& device)
{
    if (device)
        WriteDeviceCode(out, *device, false);
}

void WriteMemoryRecipe(platform::ByteWriter& out, const RecipeSection::MemoryRecipe& r, uint8_t b, uint16_t c)
{
    out.WriteU8(r.id);
    out.WriteU16(r.entries);
    out.WriteU16(r.blocks);
    out.WriteU8(r.dataInfo);
    if (b & 0x80) {
        WriteDeviceCode(out, r.first, false);
    } else {
        out.WriteU8(r.connection);
        out.WriteU8(r.network);
        out.WriteU8(r.station);
        out.WriteU8(r.accessFlags);
        // No count is written with the list, so it must hold exactly r.entries addresses to agree
        // with the entry count above.
        for (uint32_t address : r.addresses)
            out.WriteU32(address);
    }
    // This bit counts even when B bit 7 is clear and the C word itself is not written.
    if (c & 0x01) {
        // The length counts UTF-16 code units, not bytes, and one byte holds at most 255 of them.
        out.WriteU8(uint8_t(r.name.size()));
        out.WriteUtf16(r.name);
    }
}

void WriteFileRecipe(platform::ByteWriter& out, const RecipeSection::FileRecipe& r)
{
    out.WriteU16(r.id);
    out.WriteU16(r.entries);
    out.WriteU8(r.dataInfo);
    out.WriteU16(r.options);
    out.WriteU8(uint8_t(r.name.size()));
    out.WriteUtf16(r.name);
    WriteDeviceCode(out, r.first, false);
    if (r.options & 0x01)
        out.WriteBytes(r.display, sizeof r.display);
}

// The body up to the initial block image: head, devices, memory recipe records.
void WriteThroughRecords(platform::ByteWriter& out, const RecipeSection& s)
{
    out.WriteU64(s.syncId);
    out.WriteU8(s.a);
    out.WriteU8(s.b);
    if (s.b & 0x80)
        out.WriteU16(s.c);
    out.WriteU8(uint8_t(s.storageName.size()));
    out.WriteBytes(s.storageName.constData(), size_t(s.storageName.size()));
    WriteOptional(out, s.writeTrigger);
    WriteOptional(out, s.readTrigger);
    WriteDeviceCode(out, s.recipeNumber, false);
    WriteDeviceCode(out, s.blockNumber, false);
    // The order of this list is the order in the output; an absent device takes no bytes, so the
    // next one moves up.
    for (const auto* device : {&s.confirm, &s.report, &s.backupTrigger, &s.backupConfirm, &s.recipeSource,
                               &s.state, &s.fileRecipeId, &s.fileNumber})
        WriteOptional(out, *device);
    out.WriteU32(s.reserved1);
    out.WriteU32(s.reserved2);
    for (const RecipeSection::MemoryRecipe& r : s.memoryRecipes)
        WriteMemoryRecipe(out, r, s.b, s.c);
}

}  // namespace

size_t RecipeSection::ImageOffset() const
{
    platform::ByteWriter out;
    WriteThroughRecords(out, *this);
    return out.Size();
}

QByteArray RecipeSection::Body() const
{
    platform::ByteWriter out;
    WriteThroughRecords(out, *this);
    // The image follows all the records, so this second pass must visit the recipes in the same
    // order.
    for (const MemoryRecipe& r : memoryRecipes) {
        const uint16_t size = ElementSize(r.dataInfo);
        // The cast keeps the product out of int, which 65535 x 65535 would overflow. With 3
        // entries, 2 blocks and four image values, the last two of the six written are 0.
        for (size_t i = 0; i < size_t(r.entries) * r.blocks; ++i)
            WriteValue(out, i < r.image.size() ? r.image[i] : 0, size);
    }
    // Bit 5 alone decides, so an empty list still writes its count of 0.
    if (b & 0x20) {
        out.WriteU16(uint16_t(fileRecipes.size()));
        for (const FileRecipe& r : fileRecipes)
            WriteFileRecipe(out, r);
    }
    if ((b & 0x80) && (c & 0x40)) {
        out.WriteU16(uint16_t(names.size()));
        for (const DescriptiveName& n : names) {
            out.WriteU16(n.number);
            out.WriteU16(n.flags);
            out.WriteU8(uint8_t(n.bytes.size()));
            out.WriteBytes(n.bytes.constData(), size_t(n.bytes.size()));
        }
    }
    return out.Data();
}

QByteArray RecipeSection::File(uint32_t contentWord) const
{
    platform::ByteWriter out;
    out.WriteU16(SECTION_RECIPE);
    out.WriteU32(contentWord);
    // Counts the memory recipes only; file recipes and names carry their own counts in the body.
    out.WriteU16(uint16_t(memoryRecipes.size()));
    const QByteArray body = Body();
    out.WriteBytes(body.constData(), size_t(body.size()));
    return out.Data();
}

uint32_t RecipeRegion::BlockSize(const Recipe& recipe)
{
    // The 1 is the valid byte: 3 entries of 2 bytes make a block of 7.
    return uint32_t(recipe.entries) * ElementSize(recipe.dataInfo) + 1;
}

uint32_t RecipeRegion::OffsetOf(size_t index) const
{
    // The head takes 1 + 1 + 8 bytes and each table entry 1 + 2 + 2 + 1 + 4. With two recipes the
    // first starts at 30; if it has 2 blocks of 7 bytes, the second starts at 44.
    uint32_t offset = 10 + 10 * uint32_t(recipes.size());
    for (size_t i = 0; i < index; ++i)
        offset += BlockSize(recipes[i]) * recipes[i].blocks;
    return offset;
}

QByteArray RecipeRegion::Build() const
{
    platform::ByteWriter out;
    out.WriteU8(uint8_t(recipes.size()));
    out.WriteU8(headValid);
    out.WriteU64(syncId);
    for (size_t i = 0; i < recipes.size(); ++i) {
        const Recipe& r = recipes[i];
        out.WriteU8(r.id);
        out.WriteU16(r.entries);
        out.WriteU16(r.blocks);
        out.WriteU8(r.dataInfo);
        out.WriteU32(OffsetOf(i));
    }
    for (const Recipe& r : recipes) {
        const uint16_t size = ElementSize(r.dataInfo);
        for (uint16_t block = 0; block < r.blocks; ++block) {
            out.WriteU8(block < r.valid.size() ? r.valid[block] : 1);
            for (uint16_t e = 0; e < r.entries; ++e) {
                // The flat list is indexed by block first: with 3 entries, entry 1 of block 2 is
                // value 7.
                const size_t at = size_t(block) * r.entries + e;
                WriteValue(out, at < r.values.size() ? r.values[at] : 0, size);
            }
        }
    }
    return out.Data();
}

}  // namespace testsupport
