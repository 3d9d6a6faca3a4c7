#pragma once

#include "scriven/machine/STKMC.h"

#include <cstdint>

// A script pointer: four stack cells naming a position in an array of local
// cells or of global memory bytes. The descriptor comes from the byte code,
// so every field is checked before an element is touched.
struct ScriptPointer {
    static constexpr int32_t kSpaceLocal = 2;   // PTR_SPACE_LOCAL: cells of the stack
    static constexpr int32_t kSpaceGlobal = 9;  // PTR_SPACE_GLOBAL: bytes of the global memory
    static constexpr int32_t kTypeBool = 10;
    static constexpr int32_t kTypeSigned16 = 13;
    static constexpr int32_t kTypeFloat = 17;

    int32_t index = 0;
    int32_t info = 0;
    int32_t base = 0;
    int32_t length = 0;

    static int32_t MakeInfo(uint8_t type, uint8_t space, uint8_t kind)
    {
        return int32_t((uint32_t(type) << 16) | (uint32_t(space) << 8) | kind);
    }
    int32_t Type() const { return int32_t(uint32_t(info) >> 16); }
    int32_t Space() const { return (info >> 8) & 0xFF; }
    int32_t Kind() const { return info & 0xFF; }

    // Bytes one step of the pointer covers, and bytes of one array element;
    // 0 for a type or kind the machine does not know. Here, not out of line,
    // and by table: every check and every string function asks them.
    int PointerWidth() const
    {
        // By type: the known ones are 10 to 17, but for 16.
        static constexpr uint8_t kWidths[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 2, 4, 4, 0, 4};
        const uint32_t type = uint32_t(info) >> 16;
        return type < sizeof kWidths ? kWidths[type] : 0;
    }
    int ElementWidth() const
    {
        // By kind: the known ones are 1 to 8, but for 7.
        static constexpr uint8_t kWidths[] = {0, 4, 1, 2, 2, 4, 4, 0, 4};
        const uint32_t kind = uint32_t(info) & 0xFF;
        return kind < sizeof kWidths ? kWidths[kind] : 0;
    }
    // Whether the element's 32-bit cells take a float pointer's value as an
    // integer (a float pointer over a local array of 32-bit cells).
    bool ConvertsCells() const
    {
        return Type() == kTypeFloat && Space() == kSpaceLocal && ElementWidth() == 4;
    }

    // 0 when `at` is a position the pointer may reach, else the machine's
    // error: 20 for an unknown type or kind, 18 outside the array (or outside
    // the global memory, or below cell 0). Inline: the string functions and
    // the loop's pointer forms check on every call.
    int32_t Check(int64_t at) const
    {
        const int p = PointerWidth();
        const int e = ElementWidth();
        if (p == 0 || e == 0)
            return STKMC::ERR_MEMORY_TYPE;
        // Positions the array's byte image holds at this pointer's width (a
        // width of 1, 2 or 4: a shift where the bytes are not negative).
        const int64_t bytes = int64_t(length) * e;
        const int64_t positions = bytes >= 0 ? bytes >> (p == 4 ? 2 : p - 1) : bytes / p;
        if (at < base || at >= int64_t(base) + positions)
            return STKMC::ERR_POINTER_MEMORY;
        if (Space() == kSpaceGlobal && (at < 0 || at + p > STKMC::kGlobalDataSize))
            return STKMC::ERR_POINTER_MEMORY;
        if (Space() == kSpaceLocal && CellOf((at - base) * p) < 0)
            return STKMC::ERR_POINTER_MEMORY;
        return 0;
    }
    // The same for `count` consecutive positions from the current index.
    int32_t CheckRun(int64_t count) const
    {
        if (const int32_t error = Check(index))
            return error;
        return count <= 0 ? 0 : Check(int64_t(index) + count - 1);
    }

    // The local cell and the byte in it of image byte `offset` from base.
    // Byte arrays (one byte a cell) skip the division.
    int64_t CellOf(int64_t offset) const
    {
        const int e = ElementWidth();
        return base + (e == 1 ? offset : offset / e);
    }
    int ByteOf(int64_t offset) const
    {
        const int e = ElementWidth();
        return e == 1 ? 0 : int(offset % e);
    }
};
