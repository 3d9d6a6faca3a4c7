#pragma once

#include "include/DeviceInfo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

// A zeroed buffer for one read of a device: the device's size and at least a
// whole word. Screens read every object's device on every cycle, and nearly
// every device fits the inline bytes; only a larger one takes the heap.
class DeviceReadBuffer {
public:
    explicit DeviceReadBuffer(const CDeviceInfo& device)
        : DeviceReadBuffer(std::max<size_t>(device.m_Device.m_nSize, 4))
    {
    }
    // Exactly `bytes` (a device's words read as one block).
    explicit DeviceReadBuffer(size_t bytes) : m_size(bytes)
    {
        if (m_size > m_inline.size())
            m_heap = std::make_unique<uint8_t[]>(m_size);
    }
    DeviceReadBuffer(const DeviceReadBuffer&) = delete;
    DeviceReadBuffer& operator=(const DeviceReadBuffer&) = delete;

    uint8_t* data() { return m_heap ? m_heap.get() : m_inline.data(); }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    std::array<uint8_t, 64> m_inline{};
    std::unique_ptr<uint8_t[]> m_heap;
};
