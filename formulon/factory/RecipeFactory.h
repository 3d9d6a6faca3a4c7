#pragma once

#include "include/EngineSections.h"
#include "platform/ByteReader.h"

#include <cstdint>
#include <span>

class CInternalRecipeInfo;
class CRecipeFilter;
class CRecipeExec;
class CRecipeInfo;

// Turns the body of the recipe section (code 0xFF0A of "recipe.dat") into
// one recipe filter with its recipe definitions, devices and transfer
// objects, and attaches the recipe memory. Stateless: the host builds one
// for one section. Every field is read through the bounds-checked reader; a
// body cut short before the memory recipes' image ends gives no filter, and
// one cut short in the file recipe list or the descriptive names keeps what
// was read before (each with a debug-log line).
class CRecipeFactory {
public:
    // The largest recipe memory a section may ask for.
    static constexpr uint64_t kLargestRegion = 64ull << 20;
    // Bytes of a descriptive name that are used.
    static constexpr uint32_t kMaxDescriptiveBytes = 200;

    // Only recordCount (the number of memory recipes), type and body are
    // used; body spans the section after the engine file's 8-byte head.
    CRecipeFilter* CreateRecipeFilter(uint16_t sectionCode, uint32_t contentWord, uint16_t recordCount,
                                      E_WatcherType type, uint32_t interval, std::span<const uint8_t> body);

    // One memory recipe record at the reader; the bytes consumed, 0 when the
    // record runs past the body (out stays null).
    uint32_t _MakeRecipeInfo(uint8_t flagsBHigh, uint16_t flagsC, uint32_t memoryOffset, uint16_t index,
                             CInternalRecipeInfo** out, platform::ByteReader& record, uint64_t& share,
                             uint8_t& dataInfo);
    uint32_t _MakeFileRecipeInfo(uint16_t index, CRecipeInfo** out, platform::ByteReader& record);
    // Attaches the recipe memory (kept, head rewritten or renewed from the
    // image); returns the image's length.
    uint64_t _MakeRecipeBlockStorage(CRecipeFilter* filter, std::span<const uint8_t> image, uint32_t imageOffset,
                                     uint64_t syncId);
    uint32_t _MakeRecipeWriteExec(CRecipeExec** out, const uint8_t* cursor);
    uint32_t _MakeRecipeReadExec(CRecipeExec** out, const uint8_t* cursor);
};
