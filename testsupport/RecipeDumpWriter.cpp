#include "testsupport/RecipeDumpWriter.h"

#include "platform/ByteWriter.h"

namespace testsupport {

QByteArray RecipeDump::Build() const
{
    platform::ByteWriter out;
    out.WriteU16(uint16_t(names.size()));
    for (const Name& name : names) {
        out.WriteU16(name.number);
        out.WriteU16(uint16_t(name.text.size() * 2));
        out.WriteUtf16(name.text);
    }

    platform::ByteWriter region;
    const uint16_t recipeCount = count.value_or(uint16_t(recipes.size()));
    if (formA) {
        region.WriteU8(uint8_t(recipeCount));
        region.WriteU8(1);
    } else {
        region.WriteU16(recipeCount);
    }
    region.WriteU64(configId);
    uint32_t next = uint32_t(10 + 10 * recipes.size());
    platform::ByteWriter data;
    for (const Recipe& recipe : recipes) {
        const uint32_t size = recipe.type == 33 || recipe.type == 34 ? 4 : 2;
        if (formA) {
            region.WriteU8(uint8_t(recipe.number));
            region.WriteU16(recipe.entries);
            region.WriteU16(recipe.blocks);
        } else {
            region.WriteU8(0);
            region.WriteU8(uint8_t(recipe.number));
            region.WriteU8(0);
            region.WriteU8(uint8_t(recipe.entries));
            region.WriteU8(uint8_t(recipe.blocks));
        }
        region.WriteU8(recipe.type);
        region.WriteU32(recipe.offset.value_or(next + uint32_t(data.Size())));
        for (uint16_t block = 0; block < recipe.blocks && !recipe.offset; ++block) {
            data.WriteU8(0xB0);  // the block's prefix byte
            for (uint16_t entry = 0; entry < recipe.entries; ++entry) {
                const size_t at = size_t(block) * recipe.entries + entry;
                const int64_t value = at < recipe.values.size() ? recipe.values[at] : 0;
                if (size == 2)
                    data.WriteU16(uint16_t(value));
                else
                    data.WriteU32(uint32_t(value));
            }
        }
    }
    region.WriteBytes(data.Bytes());
    out.WriteBytes(region.Bytes());
    return out.Take();
}

}  // namespace testsupport
