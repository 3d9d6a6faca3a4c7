#pragma once

#include "include/DeviceInfo.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Device descriptors in numbered slots, owned: the devices of a graphic
// object or of an action. Empty slots are allowed. Nearly every owner has
// two or three slots, held inline so that building a screen of objects
// allocates no slot list for each; more go to the heap.
class CDeviceSlots {
public:
    void Add(size_t count)
    {
        m_count += count;
        if (m_count > kInline)
            m_more.resize(m_count - kInline);
    }
    size_t Count() const { return m_count; }
    CDeviceInfo* Get(size_t index) const { return index < m_count ? Slot(index).get() : nullptr; }

    // Takes ownership, deleting what the slot held unless keepOld, in which
    // case the old descriptor is left to whoever holds it. Past the slots the
    // device is deleted and the answer is false.
    bool Set(size_t index, CDeviceInfo* device, bool keepOld = false)
    {
        std::unique_ptr<CDeviceInfo> owned(device);
        if (index >= m_count)
            return false;
        std::unique_ptr<CDeviceInfo>& slot = Slot(index);
        if (keepOld)
            (void)slot.release();
        slot = std::move(owned);
        return true;
    }

    // Inserts each device under keyBase + its slot (an existing key keeps its
    // entry); returns how many were inserted.
    uint32_t InsertInto(std::map<uint32_t, CDeviceInfo*>& devices, uint32_t keyBase) const
    {
        uint32_t count = 0;
        for (size_t i = 0; i < m_count; ++i) {
            if (CDeviceInfo* device = Slot(i).get(); device && devices.emplace(keyBase + uint32_t(i), device).second)
                ++count;
        }
        return count;
    }

    bool AnyExternal() const
    {
        for (size_t i = 0; i < m_count; ++i) {
            if (const CDeviceInfo* device = Slot(i).get(); device && !device->m_bInternal)
                return true;
        }
        return false;
    }

    void Clear()
    {
        for (auto& slot : m_inline)
            slot.reset();
        m_more.clear();
        m_count = 0;
    }

private:
    static constexpr size_t kInline = 3;

    std::unique_ptr<CDeviceInfo>& Slot(size_t index)
    {
        return index < kInline ? m_inline[index] : m_more[index - kInline];
    }
    const std::unique_ptr<CDeviceInfo>& Slot(size_t index) const
    {
        return index < kInline ? m_inline[index] : m_more[index - kInline];
    }

    std::array<std::unique_ptr<CDeviceInfo>, kInline> m_inline;
    std::vector<std::unique_ptr<CDeviceInfo>> m_more;
    size_t m_count = 0;
};
