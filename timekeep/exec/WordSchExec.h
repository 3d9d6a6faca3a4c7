#pragma once

#include "timekeep/exec/ScheduleExec.h"

#include <cstdint>
#include <type_traits>

// Writes a 16-bit or 32-bit value to a word device with the store flag. The
// signed and unsigned instances write the same bytes; the record's sign flag
// only picks the instance. `unsigned long` is wider than 32 bits here, so the
// width written follows the project's device (2 or 4 bytes), not the type.
void WriteScheduleWord(const CDeviceInfo& device, uint32_t value, uint16_t size);

template <typename T>
class CWordSchExec : public CScheduleExec {
    static_assert(std::is_integral_v<T>, "a word action writes an integer");

public:
    static constexpr uint16_t kSize = sizeof(T) == 2 ? 2 : 4;

    explicit CWordSchExec(T value) : m_value(value) { SetEnable(true); }

    void Execute() override
    {
        if (const CDeviceInfo* device = GetDevInfo())
            WriteScheduleWord(*device, static_cast<uint32_t>(m_value), kSize);
    }
    T GetValue() const { return m_value; }

private:
    T m_value;
};
