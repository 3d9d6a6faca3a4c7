#pragma once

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
    // 0 for a type or kind the machine does not know. Here, not out of line:
    // a string function asks them for every character.
    int PointerWidth() const
    {
        switch (Type()) {
        case 11: return 1;
        case 12: case 13: return 2;
        case 10: case 14: case 15: case 17: return 4;
        default: return 0;
        }
    }
    int ElementWidth() const
    {
        switch (Kind()) {
        case 2: return 1;
        case 3: case 4: return 2;
        case 1: case 5: case 6: case 8: return 4;
        default: return 0;
        }
    }
    // Whether the element's 32-bit cells take a float pointer's value as an
    // integer (a float pointer over a local array of 32-bit cells).
    bool ConvertsCells() const
    {
        return Type() == kTypeFloat && Space() == kSpaceLocal && ElementWidth() == 4;
    }

    // 0 when `at` is a position the pointer may reach, else the machine's
    // error: 20 for an unknown type or kind, 18 outside the array (or outside
    // the global memory, or below cell 0).
    int32_t Check(int64_t at) const;
    // The same for `count` consecutive positions from the current index.
    int32_t CheckRun(int64_t count) const;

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
