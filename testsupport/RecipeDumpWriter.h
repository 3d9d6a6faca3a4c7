#pragma once

#include "kernit/backup/RecipeDumpLayout.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// The recipe engine's dump for a recipe document: the name table, then the
// recipe region with its descriptors and block data laid out one after the
// other. Fields left unset are computed; set them to write broken dumps.
struct RecipeDump {
    struct Name {
        uint16_t number = 0;
        QString text;  // an empty text is written with length 0
    };
    struct Recipe {
        uint16_t number = 0;
        uint8_t type = recipe_dump::kSigned16;
        uint16_t entries = 0;
        uint16_t blocks = 0;
        std::vector<int64_t> values;           // block by block, entries per block
        std::optional<uint32_t> offset;        // data offset, computed when unset
    };

    std::vector<Name> names;
    std::vector<Recipe> recipes;
    bool formA = false;                        // 8-bit count and wide entry/block fields
    uint64_t configId = 0;
    std::optional<uint16_t> count;             // the recipe count, computed when unset

    QByteArray Build() const;
};

}  // namespace testsupport
