#pragma once

#include <cstdint>

// The engine files of the project data folder. Each holds one section: an
// 8-byte head (code, content word, record count) and a body that the engine
// owning the code parses. The code alone selects the engine, not the name.
inline constexpr uint16_t SECTION_SYSTEM_ALARM = 0xFF05;
inline constexpr uint16_t SECTION_FLOW_ALARM = 0xFF06;
inline constexpr uint16_t SECTION_HISTORY_ALARM = 0xFF07;
inline constexpr uint16_t SECTION_LOGGING = 0xFF09;
inline constexpr uint16_t SECTION_RECIPE = 0xFF0A;
inline constexpr uint16_t SECTION_SCHEDULE = 0xFF0B;
inline constexpr uint16_t SECTION_SOUND_ALARM = 0xFF13;

inline constexpr int kSectionHeadSize = 8;

// Who drives a filter: the host's engine threads poll it, or it runs its own
// watch thread once started.
enum E_WatcherType : int {
    WT_POLLED = 0,
    WT_THREAD = 1,
};

enum E_AlarmType : int {
    AT_SYSTEM = 0,
    AT_HISTORY = 1,
    AT_FLOW = 2,
    AT_SOUND = 3,
};
