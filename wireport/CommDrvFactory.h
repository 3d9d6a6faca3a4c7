#pragma once

#include "wireport/CommDriver.h"
#include "wireport/DCB.h"

#include <cstddef>
#include <cstdint>

// Connection types.
inline constexpr uint8_t COMM_TYPE_RS232 = 0;
inline constexpr uint8_t COMM_TYPE_RS485 = 1;
inline constexpr uint8_t COMM_TYPE_USB = 2;
inline constexpr uint8_t COMM_TYPE_ETHERNET = 3;
inline constexpr uint8_t COMM_TYPE_ETHERNET_UDP = 4;
inline constexpr uint8_t COMM_TYPE_RS422 = 5;
inline constexpr uint8_t COMM_TYPE_ETHERNET_OTHER = 6;

// A connection's driver choice as one record in memory.
struct CommSetting {
    uint8_t type = 0;
    uint32_t reserved = 0;
    uint32_t timeout = 0;
    uint8_t port = 0;
    DCB dcb;
    uint32_t usbSettings[4] = {};
};
static_assert(offsetof(CommSetting, timeout) == 8 && offsetof(CommSetting, port) == 12 &&
              offsetof(CommSetting, dcb) == 16 && offsetof(CommSetting, usbSettings) == 44);

// Makes the driver of a connection from its type and settings. The caller owns
// what it gets.
class CCommDrvFactory {
public:
    // Sizes of the settings block by connection type.
    static constexpr uint32_t kSerialBlockSize = 33;
    static constexpr uint32_t kUSBBlockSize = 20;
    static constexpr uint32_t kOtherBlockSize = 4;

    static bool IsSerialType(uint8_t type);

    // A driver from the packed settings block of the type (time-out, then the
    // port and line settings or the USB settings); `used` receives the block's
    // size. Types without a driver give null, and so does a block that the
    // `length` bytes at `settings` cannot hold.
    static CCommDriver* CreateCommDriver(uint8_t type, const uint8_t* settings, uint32_t length, uint32_t& used);
    // The same choice read from a record.
    static CCommDriver* CreateCommDriver(int, const CommSetting* setting, int);
    // A serial driver in slave mode from the serial block; null for other types.
    static CCommDriver* CreateSlvDriver(uint8_t type, const uint8_t* settings, uint32_t length, uint32_t& used);
    static CCommDriver* CreateSerialDriver(uint8_t type, uint8_t port, const DCB& dcb);
    static CCommDriver* CreateSerialSlave(uint8_t type, uint8_t port, const DCB& dcb);
    // This build has no Ethernet driver.
    static CCommDriver* CreateEthernetDriver(uint8_t type, uint32_t dstIP, uint16_t dstPort, uint16_t srcPort);
    static CCommDriver* CreateEthernetSlave(uint8_t type, uint32_t dstIP, uint16_t dstPort, uint16_t srcPort);

private:
    static CCommDriver* CreateFromBlock(uint8_t type, const uint8_t* settings, uint32_t length, uint32_t& used,
                                        bool slave);
};
