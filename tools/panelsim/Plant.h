#pragma once

#include <cstdint>

namespace panelsim {

class DeviceService;

// The small plant the simulator runs when asked: a ramp, a slow wave, a
// toggling bit and an alarm bit in the panel's internal memory (see
// PlantDevices.h), each a function of the time since the simulator started,
// so the same moment always shows the same values.
class Plant {
public:
    struct Values {
        uint16_t ramp = 0;
        uint16_t wave = 0;
        bool toggle = false;
        bool alarm = false;
        bool operator==(const Values&) const = default;
    };
    static Values At(uint64_t elapsedMs);

    explicit Plant(DeviceService& devices) : m_devices(devices) {}
    // Writes the plant's devices as they are elapsedMs after the start.
    void MoveTo(uint64_t elapsedMs);

private:
    DeviceService& m_devices;
};

}  // namespace panelsim
