#pragma once

#include <cstdint>

// A high-resolution stopwatch over the system's monotonic counter.
class CHiResTimer {
public:
    CHiResTimer();
    virtual ~CHiResTimer() = default;

    // Clears both counts.
    void Reset();
    void Start();
    void Stop();
    // (stop - start) / frequency; 0 without a counter.
    float GetElapsedSeconds() const;

protected:
    // Tests stand in for a system whose counter cannot be read.
    explicit CHiResTimer(uint64_t frequency);

    static bool ReadCounter(uint64_t& count);

    bool m_hasCounter = false;
    uint64_t m_start = 0;
    uint64_t m_stop = 0;
    uint64_t m_frequency = 0;
};
