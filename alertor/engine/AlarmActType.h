#pragma once

#include <ctime>

// What an alarm action does to the record of its alarm.
enum E_AlarmActType : int {
    AAT_OCCUR = 0,
    AAT_CONFIRM = 1,
    AAT_REPAIR = 2,
};

// A record's confirmation and repair times stand this far before its
// occurrence until they happen, so "earlier than the occurrence" means "not yet".
inline constexpr std::time_t kNotYetSeconds = 86400;
