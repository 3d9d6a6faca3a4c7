#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// Device descriptors in numbered slots, owned: the devices of a graphic
// object or of an action. Empty slots are allowed.
class CDeviceSlots {
public:
    void Add(size_t count) { m_slots.resize(m_slots.size() + count); }
    size_t Count() const { return m_slots.size(); }
    CDeviceInfo* Get(size_t index) const { return index < m_slots.size() ? m_slots[index].get() : nullptr; }

    // Takes ownership, deleting what the slot held unless keepOld, in which
    // case the old descriptor is left to whoever holds it. Past the slots the
    // device is deleted and the answer is false.
    bool Set(size_t index, CDeviceInfo* device, bool keepOld = false)
    {
        std::unique_ptr<CDeviceInfo> owned(device);
        if (index >= m_slots.size())
            return false;
        if (keepOld)
            (void)m_slots[index].release();
        m_slots[index] = std::move(owned);
        return true;
    }

    // Inserts each device under keyBase + its slot (an existing key keeps its
    // entry); returns how many were inserted.
    uint32_t InsertInto(std::map<uint32_t, CDeviceInfo*>& devices, uint32_t keyBase) const
    {
        uint32_t count = 0;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i] && devices.emplace(keyBase + uint32_t(i), m_slots[i].get()).second)
                ++count;
        }
        return count;
    }

    bool AnyExternal() const
    {
        for (const auto& slot : m_slots) {
            if (slot && !slot->m_bInternal)
                return true;
        }
        return false;
    }

    void Clear() { m_slots.clear(); }

private:
    std::vector<std::unique_ptr<CDeviceInfo>> m_slots;
};
