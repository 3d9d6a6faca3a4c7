/*
 * Turns a connection type and its settings into a driver, without opening it, or gives null where
 * the type has none. Packed blocks for masters and slaves share CreateFromBlock, while the record
 * and the plain serial calls construct the driver directly. Slave mode is a flag set on a finished
 * serial driver.
 */
#include "wireport/CommDrvFactory.h"

#include "wireport/SerialDriver.h"
#include "wireport/USBDriver.h"

#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

bool CCommDrvFactory::IsSerialType(uint8_t type)
{
    // The serial codes are 0, 1 and 5, so a range test would also take in USB and Ethernet.
    return type == COMM_TYPE_RS232 || type == COMM_TYPE_RS485 || type == COMM_TYPE_RS422;
}

CCommDriver* CCommDrvFactory::CreateFromBlock(uint8_t type, const uint8_t* settings, uint32_t length,
                                              uint32_t& used, bool slave)
{
    const bool serial = IsSerialType(type);
    // USB has no slave driver: such a request counts as another type, with a used size of 4 and a
    // null result.
    const bool usb = type == COMM_TYPE_USB && !slave;
    // Set before any check, so the size is valid for null results too. Serial is 4 + 1 + 28 = 33
    // bytes, USB 4 + 4 * 4 = 20.
    used = serial ? kSerialBlockSize : usb ? kUSBBlockSize : kOtherBlockSize;
    if (!serial && !usb)
        return nullptr;

    platform::ByteReader in(settings, length);
    // One check for the whole block, so the reads below cannot run short.
    if (!in.Need(used)) {
        platform::DebugLog(QStringLiteral("Driver settings of connection type %1 cut short: %2 of %3 bytes.")
                               .arg(type)
                               .arg(length)
                               .arg(used));
        return nullptr;
    }
    const uint32_t timeout = in.ReadU32();
    CCommDriver* driver = nullptr;
    if (serial) {
        const uint8_t port = in.ReadU8();
        const DCB dcb = DCB::Read(in);
        driver = new CSerialDriver(port, dcb);
        if (slave)
            driver->SetSlaveMode(1);
    } else {
        // Separate statements fix the order of the reads; as constructor arguments they could run
        // in any order and swap the words.
        const uint32_t s1 = in.ReadU32();
        const uint32_t s2 = in.ReadU32();
        const uint32_t s3 = in.ReadU32();
        const uint32_t s4 = in.ReadU32();
        driver = new CUSBDriver(s1, s2, s3, s4);
    }
    driver->SetTimeout(timeout);
    return driver;
}

CCommDriver* CCommDrvFactory::CreateCommDriver(uint8_t type, const uint8_t* settings, uint32_t length,
                                               uint32_t& used)
{
    return CreateFromBlock(type, settings, length, used, false);
}

CCommDriver* CCommDrvFactory::CreateSlvDriver(uint8_t type, const uint8_t* settings, uint32_t length,
                                              uint32_t& used)
{
    return CreateFromBlock(type, settings, length, used, true);
}

CCommDriver* CCommDrvFactory::CreateCommDriver(int, const CommSetting* setting, int)
{
    // The two unnamed integers have no effect, and the driver is not put in slave mode.
    if (!setting)
        return nullptr;
    CCommDriver* driver = nullptr;
    if (IsSerialType(setting->type)) {
        driver = new CSerialDriver(setting->port, setting->dcb);
    } else if (setting->type == COMM_TYPE_USB) {
        const uint32_t* s = setting->usbSettings;
        driver = new CUSBDriver(s[0], s[1], s[2], s[3]);
    } else {
        return nullptr;
    }
    driver->SetTimeout(setting->timeout);
    return driver;
}

CCommDriver* CCommDrvFactory::CreateSerialDriver(uint8_t type, uint8_t port, const DCB& dcb)
{
    // No time-out is passed here, so the driver keeps its initial 0.
    return IsSerialType(type) ? new CSerialDriver(port, dcb) : nullptr;
}

CCommDriver* CCommDrvFactory::CreateSerialSlave(uint8_t type, uint8_t port, const DCB& dcb)
{
    CCommDriver* driver = CreateSerialDriver(type, port, dcb);
    if (driver)
        driver->SetSlaveMode(1);
    return driver;
}

CCommDriver* CCommDrvFactory::CreateEthernetDriver(uint8_t, uint32_t, uint16_t, uint16_t)
{
    return nullptr;
}

CCommDriver* CCommDrvFactory::CreateEthernetSlave(uint8_t, uint32_t, uint16_t, uint16_t)
{
    return nullptr;
}
