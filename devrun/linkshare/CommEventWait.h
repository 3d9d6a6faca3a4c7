#pragma once

#include "wireport/CommDriver.h"

#include <atomic>
#include <cstdint>

// Port events a serial answer loop waits for.
inline constexpr uint32_t EV_RXCHAR = 0x0001;
inline constexpr uint32_t EV_BREAK = 0x0040;
inline constexpr uint32_t EV_ERR = 0x0080;

// Waiting for events on an open port: a wait ends when bytes can be read or
// the line reports an error, or when another thread sets the mask to 0 (which
// is how a waiting loop is told to end).
class CCommEventWait {
public:
    CCommEventWait();
    ~CCommEventWait();
    CCommEventWait(const CCommEventWait&) = delete;
    CCommEventWait& operator=(const CCommEventWait&) = delete;

    // The events to wait for; 0 ends a pending wait. False for a closed port.
    bool SetCommMask(CommHandle port, uint32_t mask);
    // Blocks until an event in the mask; false when the wait was ended or the
    // port cannot be waited on.
    bool WaitCommEvent(CommHandle port, uint32_t* events);

private:
    std::atomic<uint32_t> m_nMask{0};
    int m_nCancel = -1;
};
