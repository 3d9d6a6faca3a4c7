#pragma once

#include "wireport/CommDriver.h"

#include <cstdint>

// The USB link driver. The PC has no USB device link of the panel's kind, so
// this driver opens no device: it reports itself open and moves no bytes. Its
// four settings are kept as the connection gave them.
class CUSBDriver : public CCommDriver {
public:
    CUSBDriver(uint32_t setting1, uint32_t setting2, uint32_t setting3, uint32_t setting4);
    ~CUSBDriver() override;

    int Open() override;
    int Close() override;
    int Receive(uint8_t* buffer, uint32_t size) override;
    int Send(uint8_t* data, uint32_t length) override;

    uint32_t GetSetting(int index) const;

private:
    uint32_t m_nSettings[4] = {};
    // Held from the first Open until Close; there is no device behind it.
    bool m_bHandle = false;
};
