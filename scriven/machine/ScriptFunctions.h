#pragma once

#include "scriven/machine/ScriptPointer.h"
#include "scriven/machine/ScriptRun.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Standard functions a script calls with FNC by number.
inline constexpr int SF_LAST_ERROR = 7;
inline constexpr int SF_SLEEP = 8;
inline constexpr int SF_COPY_DEVICES = 10;
inline constexpr int SF_GOTO_SCREEN = 11;
inline constexpr int SF_CLEAR_ALARM_HISTORY = 13;
inline constexpr int SF_CLEAR_LOGGING = 14;
inline constexpr int SF_COPY_OFFSET_DEVICES = 15;
inline constexpr int SF_CRC16 = 18;
inline constexpr int SF_SUM = 19;
inline constexpr int SF_XOR = 20;
inline constexpr int SF_SUM_NEG = 21;
inline constexpr int SF_SUM_NOT = 22;
inline constexpr int SF_FILL = 23;
inline constexpr int SF_COPY = 24;
inline constexpr int SF_LOW_BYTE = 25;
inline constexpr int SF_HIGH_BYTE = 26;
inline constexpr int SF_SWAP_BYTES = 27;
inline constexpr int SF_SWAP_WORDS = 28;
inline constexpr int SF_HEX_TO_NUM = 29;
inline constexpr int SF_NUM_TO_HEX = 30;
inline constexpr int SF_COMPARE = 31;
inline constexpr int SF_MAKE_WORD = 32;
inline constexpr int SF_WRITE_DEVICE_AT = 33;
inline constexpr int SF_READ_DEVICE_AT = 34;
inline constexpr int SF_DEC_TO_NUM = 35;
inline constexpr int SF_NUM_TO_DEC = 36;
inline constexpr int SF_BACKLIGHT_PULSE = 37;
inline constexpr int SF_STRLEN = 38;
inline constexpr int SF_STRCPY = 39;
inline constexpr int SF_STRCMP = 40;
inline constexpr int SF_STRCAT = 41;
inline constexpr int SF_WRITE_STRING = 42;
inline constexpr int SF_READ_STRING = 43;
inline constexpr int SF_TICK_COUNT = 44;
inline constexpr int SF_SHOW_SCREEN = 45;

// One call of a standard function over its parameter words (push order).
// Checks inside a function give its failure result and never stop the run;
// only the machine's own limits (the stack's ceiling) do.
class CScriptFunctions {
public:
    CScriptFunctions(CScriptRun& run, std::span<const int32_t> params) : r(run), p(params) {}

    // The function's result, none for a function that leaves nothing.
    std::optional<int32_t> Call(int number);
    // Whether a call may have waited (a sleep, a device, a message answered
    // by a window, a screen change), so that the machine looks at its
    // watchdog's clock at once after it. The others only work over the
    // script's own memory and count as any instruction.
    static bool MayWait(int number);

private:
    ScriptPointer PointerAt(size_t first) const;
    // Whether `count` positions from the pointer's index may be touched.
    static bool Usable(const ScriptPointer& pointer, int64_t count);
    // Positions from the pointer's index to the array's end.
    static int64_t Room(const ScriptPointer& pointer);
    bool Get(const ScriptPointer& pointer, int64_t k, uint32_t& value);
    bool Put(const ScriptPointer& pointer, int64_t k, uint32_t value);
    // The cells of `count` positions from the index of a byte pointer over a
    // local array of one byte a cell, when all of them are on the stack: each
    // position is its own cell, and its character the cell's low byte. Null
    // for any other pointer, which the general element access serves. The
    // caller has checked the positions.
    int32_t* ByteCells(const ScriptPointer& pointer, int64_t count) const;
    // The positions a text at the pointer may take, all checked: from its
    // index to its array's end; 0 when they are not usable.
    static int64_t TextRoom(const ScriptPointer& pointer);
    // The text at the pointer (element low bytes up to the first 0) into
    // `text`; false when the array from the index is not usable.
    bool Text(const ScriptPointer& pointer, std::string& text);
    // The text's length, -1 where Text fails.
    int64_t TextLength(const ScriptPointer& pointer);
    bool PutText(const ScriptPointer& pointer, int64_t from, const std::string& text);

    int32_t Checksum(int number);
    int32_t Fill();
    int32_t Copy();
    int32_t Compare();
    int32_t TextToNumber(int base, int maxDigits);
    int32_t NumberToText(int base, int maxDigits);
    int32_t StrCopy(bool append);
    int32_t StrCompare();
    void GotoScreen(uint32_t screen);
    void ShowScreen(uint32_t screen, int32_t display);
    void Sleep();

    // Device blocks and texts. A device is three parameter words as DAD
    // pushes them; none for a kind the machine does not know. An offset
    // counts device units and must fit the wrappers' 16 bits.
    std::optional<CScriptRun::Device> DeviceAt(size_t first);
    static std::optional<uint16_t> Offset(int32_t word);
    int32_t CopyBlock(size_t source, int32_t sourceOffset, size_t target, int32_t targetOffset,
                      int32_t count);
    int32_t WriteDeviceAt();
    int32_t ReadDeviceAt();
    int32_t WriteString();
    int32_t ReadString();

    CScriptRun& r;
    std::span<const int32_t> p;
};
