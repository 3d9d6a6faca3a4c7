#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A recipe dump file as the recipe backup writes it: a text file starting
// with "Conf" whose tokens (split at tab, line feed, comma and CR LF) are the
// keys and values of its head, the block number row, then per entry its value
// in every block.
struct RecipeDumpFile {
    static constexpr uint32_t kMaxValueBytes = 1u << 20;

    uint64_t syncId = 0;
    uint16_t recipeId = 0;
    uint32_t blocks = 0;
    uint32_t entries = 0;
    uint8_t dataInfo = 0;
    // Values per block, each entries x ValueSize() bytes.
    std::vector<std::vector<uint8_t>> blockValues;

    uint32_t ValueSize() const { return (dataInfo & 0x20) ? 4 : 2; }
};

// Mediator codes of a load.
inline constexpr int kDumpWrongSync = 22;
inline constexpr int kDumpMalformed = 23;
inline constexpr int kDumpOutOfMemory = 28;

// Reads the dump file's text (wide, as the storage service's whole-file
// reader gives it). 0 with every value converted; kDumpWrongSync when its id
// is not expectedSync; kDumpMalformed for a wrong key, a limit passed, a block
// row out of order, too few values or a value that does not convert.
int ParseRecipeDump(const QString& text, uint64_t expectedSync, RecipeDumpFile& dump);
