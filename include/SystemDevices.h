#pragma once

// The panel's system devices: the 1024 words of the HS area that the panel
// runtime, this program and the project's screens and scripts share.
//
// A number is 0x2000000 plus an index. A word device's index is its word
// number; a bit device's index is word * 16 + bit. One number is therefore a
// bit or a word depending on the access type of the device that carries it:
// 0x2000460 is bit 70.0 as a bit and word 1120 (outside the area) as a word.
// Words are 16-bit little-endian; a 32-bit value spans two words, low first.
//
// Devices marked "panel" belong to the panel: they are polled from it, and
// writes from this program leave them as the panel set them.

#include "include/DeviceInfo.h"

#include <cstdint>

inline constexpr uint32_t HS_AREA_BASE = uint32_t(DEV_AREA_HS) << 24;
inline constexpr uint32_t HS_WORD_COUNT = 1024;

constexpr uint32_t HSWord(uint32_t word)
{
    return HS_AREA_BASE + word;
}
constexpr uint32_t HSBit(uint32_t word, uint32_t bit)
{
    return HS_AREA_BASE + word * 16 + bit;
}
// The index of a number, read as a word (the word number) or as a bit
// (word * 16 + bit).
constexpr uint32_t HSIndex(uint32_t number)
{
    return number - HS_AREA_BASE;
}
constexpr uint32_t HSWordOfBit(uint32_t number)
{
    return HSIndex(number) / 16;
}
constexpr uint32_t HSBitOfBit(uint32_t number)
{
    return HSIndex(number) % 16;
}

// ---- Bit devices ----
inline constexpr uint32_t HS_BIT_ALWAYS_ON = HSBit(0, 0x0);
inline constexpr uint32_t HS_BIT_ALWAYS_OFF = HSBit(0, 0x1);
inline constexpr uint32_t HS_BIT_KEYPAD_CAPS = HSBit(0, 0x2);
inline constexpr uint32_t HS_BIT_BACKLIGHT_ON = HSBit(0, 0x3);  // panel
inline constexpr uint32_t HS_BIT_PULSE_25MS = HSBit(0, 0x4);
inline constexpr uint32_t HS_BIT_PULSE_50MS = HSBit(0, 0x5);
inline constexpr uint32_t HS_BIT_PULSE_100MS = HSBit(0, 0x6);
inline constexpr uint32_t HS_BIT_PULSE_500MS = HSBit(0, 0x7);
inline constexpr uint32_t HS_BIT_PULSE_1S = HSBit(0, 0x8);
inline constexpr uint32_t HS_BIT_PULSE_2500MS = HSBit(0, 0x9);
inline constexpr uint32_t HS_BIT_PULSE_5S = HSBit(0, 0xA);
inline constexpr uint32_t HS_BIT_PULSE_15S = HSBit(0, 0xB);
inline constexpr uint32_t HS_BIT_PULSE_30S = HSBit(0, 0xC);
// 1 from 1000 ms to 2500 ms after the special-device worker started.
inline constexpr uint32_t HS_BIT_START_PULSE = HSBit(0, 0xD);
inline constexpr uint32_t HS_BIT_N1_TOKEN_HELD = HSBit(70, 0x0);  // panel
inline constexpr uint32_t HS_BIT_CONTROL_AUTHORITY = HSBit(75, 0x0);
// Set when a one-shot timer of the runtime view expires.
inline constexpr uint32_t HS_BIT_ONESHOT_TIMER = HSBit(92, 0x0);
inline constexpr uint32_t HS_BIT_IMAGE_CACHE_FULL = HSBit(92, 0x1);
inline constexpr uint32_t HS_BIT_HISTORY_ALARM_FULL = HSBit(92, 0x2);
// Panel: the N:1 manager releases and takes the token again while it is 0.
inline constexpr uint32_t HS_BIT_N1_TOKEN_KEEP = HSBit(501, 0x0);
inline constexpr uint32_t HS_BIT_SCRIPT_TIMING = HSBit(501, 0x1);
inline constexpr uint32_t HS_BIT_VNC_INTERLOCK = HSBit(503, 0x0);  // panel
inline constexpr uint32_t HS_BIT_GPIO_WARNING = HSBit(950, 0x0);   // panel
inline constexpr uint32_t HS_BIT_BACKLIGHT_MESSAGE = HSBit(950, 0x5);  // panel
// Inverses of hardware inputs 5 to 8 (panel): HS_BIT_GPIO_INPUT5 + n - 5.
inline constexpr uint32_t HS_BIT_GPIO_INPUT5 = HSBit(950, 0x8);
inline constexpr uint32_t HS_BIT_SLOT_RELEASED = HSBit(951, 0xB);
// + n: connection n (0-15) in time-out, or with an active NAK (panel).
inline constexpr uint32_t HS_BIT_COMM_TIMEOUT_BASE = HSBit(952, 0x0);
inline constexpr uint32_t HS_BIT_COMM_NAK_BASE = HSBit(953, 0x0);

// ---- Word devices ----
inline constexpr uint32_t HS_VERSION_MAJOR = HSWord(1);  // panel
inline constexpr uint32_t HS_VERSION_MINOR = HSWord(2);  // panel
inline constexpr uint32_t HS_CLOCK_DAY_OF_WEEK = HSWord(3);  // panel, 0 = Sunday
inline constexpr uint32_t HS_CLOCK_YEAR = HSWord(4);         // panel
inline constexpr uint32_t HS_CLOCK_MONTH = HSWord(5);        // panel
inline constexpr uint32_t HS_CLOCK_DAY = HSWord(6);          // panel
inline constexpr uint32_t HS_CLOCK_HOUR = HSWord(7);         // panel
inline constexpr uint32_t HS_CLOCK_MINUTE = HSWord(8);       // panel
inline constexpr uint32_t HS_CLOCK_SECOND = HSWord(9);       // panel
inline constexpr uint32_t HS_BASE_SCREEN = HSWord(10);
inline constexpr uint32_t HS_GLOBAL_WINDOW1_SCREEN = HSWord(11);
inline constexpr uint32_t HS_GLOBAL_WINDOW2_SCREEN = HSWord(12);
inline constexpr uint32_t HS_SECURITY_LEVEL = HSWord(13);
inline constexpr uint32_t HS_CLEARED_AT_START = HSWord(14);
inline constexpr uint32_t HS_COUNTER_500MS = HSWord(15);
inline constexpr uint32_t HS_COUNTER_1S = HSWord(16);
inline constexpr uint32_t HS_COUNTER_2S = HSWord(17);
inline constexpr uint32_t HS_COUNTER_5S = HSWord(18);
inline constexpr uint32_t HS_COUNTER_10S = HSWord(19);
inline constexpr uint32_t HS_PREV_BASE_SCREEN = HSWord(20);
// The local time in BCD: year's last two digits, month, day, hour, minute, second.
inline constexpr uint32_t HS_CLOCK_BCD_YEAR = HSWord(21);
inline constexpr uint32_t HS_CLOCK_BCD_MONTH = HSWord(22);
inline constexpr uint32_t HS_CLOCK_BCD_DAY = HSWord(23);
inline constexpr uint32_t HS_CLOCK_BCD_HOUR = HSWord(24);
inline constexpr uint32_t HS_CLOCK_BCD_MINUTE = HSWord(25);
inline constexpr uint32_t HS_CLOCK_BCD_SECOND = HSWord(26);
// Storages: total bytes low, high, free bytes low, high (4 x 32 bits).
inline constexpr uint32_t HS_STORAGE_FLASH = HSWord(27);
inline constexpr uint32_t HS_STORAGE_USB = HSWord(35);  // panel
inline constexpr uint32_t HS_STORAGE_CF = HSWord(43);   // panel
inline constexpr uint32_t HS_BACKUP_ERROR = HSWord(52);  // 32 bits, panel
inline constexpr uint32_t HS_RECIPE_ID = HSWord(54);
inline constexpr uint32_t HS_RECIPE_BLOCK_ID = HSWord(55);
inline constexpr uint32_t HS_RECIPE_SOURCE = HSWord(56);
inline constexpr uint32_t HS_RECIPE_COMMAND = HSWord(57);
inline constexpr uint32_t HS_STORAGE_SD = HSWord(58);
inline constexpr uint32_t HS_N1_HOLDER_STATION = HSWord(71);  // panel
inline constexpr uint32_t HS_N1_TOKEN_COUNT = HSWord(72);     // panel
inline constexpr uint32_t HS_N1_STATION = HSWord(73);         // panel
// Serial port 2: send error count, last send error, receive error count, last
// receive error; the next four words the same for any other port.
inline constexpr uint32_t HS_SERIAL_PORT2_ERRORS = HSWord(120);
// + i: longest run time in ms of global script i while HS_BIT_SCRIPT_TIMING is 1.
inline constexpr uint32_t HS_SCRIPT_TIME_BASE = HSWord(131);
inline constexpr uint32_t HS_PANEL_IP = HSWord(140);  // 32 bits
// Base screen requested by the project; 0 once handled.
inline constexpr uint32_t HS_SCREEN_CHANGE_REQUEST = HSWord(500);
inline constexpr uint32_t HS_IDLE_TIME = HSWord(502);
// Bit n: connection n disabled; read at every acquisition restart.
inline constexpr uint32_t HS_COMM_DISABLE_MASK = HSWord(504);
// + n: last scan time of connection n in ms; + 16 + n and + 32 + n its minimum
// and maximum, + 48 + n and + 64 + n the same since the collector's last start.
inline constexpr uint32_t HS_SCAN_TIME = HSWord(800);
// + n: time-out count of connection n; + 16 + n largest retry count, + 32 + n
// retries of the last transaction, + 48 + n longest run of time-outs.
inline constexpr uint32_t HS_COMM_STATS_V2 = HSWord(880);
inline constexpr uint32_t HS_ETHERNET_DEST_IP = HSWord(944);  // 32 bits
inline constexpr uint32_t HS_COMM_TIMEOUT_WORD = HSWord(952);  // panel
// + 0 .. + 6: ms since a screen change started, at the steps of its build.
inline constexpr uint32_t HS_SCREEN_CHANGE_TIMES = HSWord(975);
// The screen window's drawing timings in ms: the last cycle that drew but did
// not show, the region step and the whole last cycle.
inline constexpr uint32_t HS_REFRESH_UNSHOWN_TIME = HSWord(960);
inline constexpr uint32_t HS_DRAW_REGION_TIME = HSWord(961);
inline constexpr uint32_t HS_REFRESH_CYCLE_TIME = HSWord(962);
// + 0 .. + 5: ms since the last screen change started, at the steps of a
// drawing cycle (+ 1 .. + 5 only while the first scan after the change runs).
inline constexpr uint32_t HS_REFRESH_STEP_TIMES = HSWord(982);

// The user area: the only HS words that the project may write.
inline constexpr uint32_t HS_USER_FIRST_WORD = 500;
inline constexpr uint32_t HS_USER_LAST_WORD = 799;
