#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The condition under which an action may run, or a screen object is shown.
// Evaluated on the user-interface thread, the refresh thread and the
// continuity worker; the kinds here only read devices.
class CActionTrigger {
public:
    CActionTrigger() = default;
    virtual ~CActionTrigger() = default;
    CActionTrigger(const CActionTrigger&) = delete;
    CActionTrigger& operator=(const CActionTrigger&) = delete;

    virtual bool IsTriggered() = 0;
    // Range conditions take their case here; the kinds below have none.
    virtual void SetCase() {}
};

// Always holds.
class CDefaultTrigger : public CActionTrigger {
public:
    bool IsTriggered() override { return true; }
};

// Holds while a bit device reads valid and equals the expected level.
class CBitTrigger : public CActionTrigger {
public:
    // Takes ownership of the device (null never holds).
    CBitTrigger(uint8_t level, CDeviceInfo* device);

    bool IsTriggered() override;

private:
    uint8_t m_level;
    std::unique_ptr<CDeviceInfo> m_device;
};

// Several bit conditions: all of them (mode 1, which holds with none) or any
// of them (every other mode, which does not hold with none). A bit whose
// value is not valid fails an AND and is skipped by an OR.
class CMultiBitTrigger : public CActionTrigger {
public:
    static constexpr uint8_t kModeAnd = 1;

    explicit CMultiBitTrigger(uint8_t mode);

    // Takes ownership. A device already present is not added twice (and is
    // left to its first registration); a null device is ignored.
    void AddBit(CDeviceInfo* device, uint8_t level);
    size_t GetBitCount() const { return m_bits.size(); }

    bool IsTriggered() override;

private:
    uint8_t m_mode;
    std::vector<std::pair<std::unique_ptr<CDeviceInfo>, uint8_t>> m_bits;
};

// Reads one byte of a bit device the way triggers do: true only when the read
// reports a valid value equal to level.
bool _IsBitAtLevel(const CDeviceInfo& device, uint8_t level);
