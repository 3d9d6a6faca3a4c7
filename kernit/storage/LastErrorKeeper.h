#pragma once

#include "platform/Win32Error.h"

#include <cstdint>

// Bookkeeping after a call must not disturb the error number the call left.
class LastErrorKeeper {
public:
    LastErrorKeeper() : m_error(platform::GetLastError()) {}
    ~LastErrorKeeper() { platform::SetLastError(m_error); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    uint32_t m_error;
};
