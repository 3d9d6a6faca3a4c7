#pragma once

#include "include/DeviceInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// The recipe section of "recipe.dat" (code 0xFF0A) laid out field by field as
// the recipe factory reads it. Flags A, B and C are written as given; a device
// is written only when its flag says so, so a test sets both.
struct RecipeSection {
    struct MemoryRecipe {
        uint8_t id = 0;
        uint16_t entries = 0;
        uint16_t blocks = 0;
        uint8_t dataInfo = 0x11;
        CDeviceInfo first;                  // B bit 7: the one contiguous device
        uint8_t connection = 0, network = 0, station = 1, accessFlags = DEV_TYPE_WORD;  // B bit 7 clear
        std::vector<uint32_t> addresses;    // B bit 7 clear: one per entry
        QString name;                       // C bit 0
        std::vector<int64_t> image;         // entries x blocks initial values, block by block
    };
    struct FileRecipe {
        uint16_t id = 0;
        uint16_t entries = 0;
        uint8_t dataInfo = 0x11;
        uint16_t options = 0;
        QString name;
        CDeviceInfo first;
        uint8_t display[5] = {0, 0, 0, 0, 0};  // options bit 0
    };
    struct DescriptiveName {
        uint16_t number = 0;
        uint16_t flags = 1;
        QByteArray bytes;  // UTF-16LE, written as given (its length byte too)
    };

    uint64_t syncId = 0;
    uint8_t a = 0;
    uint8_t b = 0;
    uint16_t c = 0;  // written only with B bit 7
    QByteArray storageName;  // field 6, its length byte from its size
    std::optional<CDeviceInfo> writeTrigger, readTrigger, confirm, report, backupTrigger, backupConfirm,
        recipeSource, state, fileRecipeId, fileNumber;
    CDeviceInfo recipeNumber;
    CDeviceInfo blockNumber;
    uint32_t reserved1 = 0, reserved2 = 0;
    std::vector<MemoryRecipe> memoryRecipes;
    std::vector<FileRecipe> fileRecipes;     // B bit 5
    std::vector<DescriptiveName> names;      // C bit 6

    // The body (after the 8-byte head).
    QByteArray Body() const;
    // The whole engine file: code 0xFF0A, the content word, the record count, the body.
    QByteArray File(uint32_t contentWord = 1) const;
    // Where the initial block image starts in the body.
    size_t ImageOffset() const;
};

// A recipe memory region as the storage file holds it: the head, one entry
// per recipe, then each recipe's blocks (a valid byte, then the values) from
// the first memory offset on.
struct RecipeRegion {
    struct Recipe {
        uint8_t id = 0;
        uint16_t entries = 0;
        uint16_t blocks = 0;
        uint8_t dataInfo = 0x11;
        std::vector<uint8_t> valid;     // per block; 1 when unset
        std::vector<int64_t> values;    // entries x blocks, block by block; 0 when unset
    };
    uint8_t headValid = 1;
    uint64_t syncId = 0;
    std::vector<Recipe> recipes;

    QByteArray Build() const;
    // The memory offset of recipe i and the size of one of its blocks.
    uint32_t OffsetOf(size_t i) const;
    static uint32_t BlockSize(const Recipe& recipe);
};

}  // namespace testsupport
