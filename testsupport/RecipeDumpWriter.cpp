/*
 * Builds the dump as a name table followed by a recipe region. The region's header and descriptors
 * are reserved as zeros and filled by seeking, while the block data grows in a second writer whose
 * size gives each recipe's offset; the pieces are joined at the end.
 */
#include "testsupport/RecipeDumpWriter.h"

#include "kernit/backup/RecipeDumpLayout.h"
#include "platform/ByteWriter.h"

namespace testsupport {

namespace {

namespace rd = recipe_dump;

void WriteNames(platform::ByteWriter& out, const std::vector<RecipeDump::Name>& names)
{
    out.WriteU16(uint16_t(names.size()));
    for (const RecipeDump::Name& name : names) {
        out.WriteU16(name.number);
        // The length is in bytes, two for each UTF-16 unit.
        out.WriteU16(uint16_t(name.text.size() * 2));
        out.WriteUtf16(name.text);
    }
}

// Bytes that no field here covers keep the zeros Build reserved. The second form has one byte each
// for entries and blocks, so only counts up to 255 fit.
void WriteDescriptor(platform::ByteWriter& region, size_t at, const RecipeDump::Recipe& recipe,
                     bool formA, uint32_t offset)
{
    if (formA) {
        region.Seek(at + rd::form_a::kNumberAt);
        region.WriteU8(uint8_t(recipe.number));
        region.Seek(at + rd::form_a::kEntriesAt);
        region.WriteU16(recipe.entries);
        region.Seek(at + rd::form_a::kBlocksAt);
        region.WriteU16(recipe.blocks);
    } else {
        region.Seek(at + rd::form_b::kNumberAt);
        region.WriteU8(uint8_t(recipe.number));
        region.Seek(at + rd::form_b::kEntriesAt);
        region.WriteU8(uint8_t(recipe.entries));
        region.Seek(at + rd::form_b::kBlocksAt);
        region.WriteU8(uint8_t(recipe.blocks));
    }
    region.Seek(at + rd::kTypeAt);
    region.WriteU8(recipe.type);
    region.Seek(at + rd::kOffsetAt);
    region.WriteU32(offset);
}

void WriteBlocks(platform::ByteWriter& data, const RecipeDump::Recipe& recipe)
{
    const bool wide = recipe.type == rd::kSigned32 || recipe.type == rd::kUnsigned32;
    for (uint16_t block = 0; block < recipe.blocks; ++block) {
        data.WriteU8(rd::kBlockPrefix);
        for (uint16_t entry = 0; entry < recipe.entries; ++entry) {
            // Values lie block by block: with 4 entries, entry 1 of block 2 is at 2 * 4 + 1 = 9.
            // Missing values are written as 0.
            const size_t at = size_t(block) * recipe.entries + entry;
            const int64_t value = at < recipe.values.size() ? recipe.values[at] : 0;
            if (wide)
                data.WriteU32(uint32_t(value));
            else
                data.WriteU16(uint16_t(value));
        }
    }
}

}  // namespace

QByteArray RecipeDump::Build() const
{
    platform::ByteWriter out;
    WriteNames(out, names);

    platform::ByteWriter region;
    region.WriteZeros(rd::kRegionHeaderBytes + rd::kDescriptorBytes * recipes.size());
    const uint16_t recipeCount = count.value_or(uint16_t(recipes.size()));
    region.Seek(rd::kCountAt);
    if (formA) {
        region.WriteU8(uint8_t(recipeCount));
        region.Seek(rd::kFormAt);
        region.WriteU8(rd::kFormA);
    } else {
        region.WriteU16(recipeCount);
    }
    region.Seek(rd::kConfigIdAt);
    region.WriteU64(configId);

    // Offsets count from the start of the region, not of the whole dump, so the name table does
    // not move them.
    const uint32_t dataStart = uint32_t(region.Size());
    platform::ByteWriter data;
    for (size_t i = 0; i < recipes.size(); ++i) {
        const Recipe& recipe = recipes[i];
        const size_t at = rd::kRegionHeaderBytes + rd::kDescriptorBytes * i;
        WriteDescriptor(region, at, recipe, formA,
                        recipe.offset.value_or(dataStart + uint32_t(data.Size())));
        // A recipe with a given offset writes no blocks, so the next computed offset is the same
        // as if it were not there.
        if (!recipe.offset)
            WriteBlocks(data, recipe);
    }
    // The descriptor writes leave the position inside the region; without this seek the block data
    // would overwrite what follows it there.
    region.Seek(region.Size());
    region.WriteBytes(data.Bytes());
    out.WriteBytes(region.Bytes());
    return out.Take();
}

}  // namespace testsupport
