#pragma once

// The layout constants of the numeric display and numeric input records of
// the screen object data, shared by the builders and their tests.

#include <cstdint>

// Flags byte of a numeric display record.
inline constexpr uint8_t NUMDISP_OFFSET_DEVICE = 0x01;
inline constexpr uint8_t NUMDISP_SCRIPT = 0x02;
inline constexpr uint8_t NUMDISP_SCALING = 0x08;
inline constexpr uint8_t NUMDISP_HIDDEN_DIGITS = 0x10;
inline constexpr uint8_t NUMDISP_DISPLAY_MASK = 0x20;
inline constexpr uint8_t NUMDISP_TRIGGER_KIND = 0x40;
inline constexpr uint8_t NUMDISP_FLAGS_WORD = 0x80;
// Flags word of a numeric display record.
inline constexpr uint16_t NUMDISP_SHOW_ZERO = 0x0001;
inline constexpr uint16_t NUMDISP_SCALE_ROUNDING = 0x0002;

// Flags byte F of a numeric input record.
inline constexpr uint8_t NUMIN_OFFSET_DEVICE = 0x01;
inline constexpr uint8_t NUMIN_SCRIPT = 0x02;
inline constexpr uint8_t NUMIN_PLATE_DISPLAY = 0x04;
inline constexpr uint8_t NUMIN_OWN_DISPLAY_DEVICES = 0x08;
inline constexpr uint8_t NUMIN_COMPLETION_DEVICE = 0x10;
inline constexpr uint8_t NUMIN_KEYPAD_POSITION = 0x40;
inline constexpr uint8_t NUMIN_FLAGS_WORD = 0x80;
// Flags word W of a numeric input record.
inline constexpr uint16_t NUMIN_SCALING = 0x0001;
inline constexpr uint16_t NUMIN_INTERLOCK_DEVICE = 0x0002;
inline constexpr uint16_t NUMIN_INTERLOCK_STATE = 0x0004;
inline constexpr uint16_t NUMIN_GROUP_MEMBER = 0x0008;
inline constexpr uint16_t NUMIN_AUTO_CURSOR_DEVICE = 0x0010;
inline constexpr uint16_t NUMIN_PREFILL = 0x0020;
inline constexpr uint16_t NUMIN_HIDDEN = 0x0040;
inline constexpr uint16_t NUMIN_COMPLETION_RESET = 0x0080;
inline constexpr uint16_t NUMIN_SCALE_ROUNDING = 0x0100;
inline constexpr uint16_t NUMIN_OPERATION_LOG = 0x0200;

// Keypad screen numbers of an input record.
inline constexpr uint16_t NUMIN_NO_KEYPAD = 0;
inline constexpr uint16_t NUMIN_PROJECT_KEYPAD = 0xFFFF;

// Data kind byte: width in the high nibble, value class in the low one.
inline constexpr uint8_t DATA_WIDTH_WORD = 0x10;
inline constexpr uint8_t DATA_WIDTH_DWORD = 0x20;
inline constexpr uint8_t DATA_WIDTH_HIGH_BYTE = 0x30;
inline constexpr uint8_t DATA_WIDTH_LOW_BYTE = 0x40;
inline constexpr uint8_t DATA_CLASS_SIGNED = 1;
inline constexpr uint8_t DATA_CLASS_UNSIGNED = 2;
inline constexpr uint8_t DATA_CLASS_BCD = 3;
inline constexpr uint8_t DATA_CLASS_FLOAT = 4;

// What a data kind byte says of the device: its size, the byte cut from a
// word, and whether it is a double word. `valid` is false for a width
// nibble no value object takes.
struct DataWidth {
    bool valid = false;
    bool doubleWord = false;
    uint16_t size = 2;
    uint32_t mask = 0;
    uint32_t shift = 0;
};

inline DataWidth DataWidthOf(uint8_t dataKind)
{
    switch (dataKind & 0xF0) {
    case DATA_WIDTH_WORD: return {true, false, 2, 0, 0};
    case DATA_WIDTH_DWORD: return {true, true, 4, 0, 0};
    case DATA_WIDTH_HIGH_BYTE: return {true, false, 2, 0xFF00, 8};
    case DATA_WIDTH_LOW_BYTE: return {true, false, 2, 0x00FF, 0};
    default: return {};
    }
}
