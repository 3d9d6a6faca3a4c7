#pragma once

#include "timekeep/exec/ScheduleExec.h"

#include <cstdint>

// Sets (value 1) or resets (value 0) a bit device: one byte written with the
// store flag, so the new state shows before the next scan.
class CBitSchExec : public CScheduleExec {
public:
    explicit CBitSchExec(uint8_t value);

    void Execute() override;
    uint8_t GetValue() const { return m_value; }

private:
    uint8_t m_value;
};
