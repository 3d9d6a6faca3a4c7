/*
 * Checks which driver class the factory makes for each connection type, and how many bytes of a
 * settings block it reports as used. Helpers build serial and USB blocks byte by byte, and the
 * tests feed them whole, cut short or replaced by a filled CommSetting record. The factory hands
 * out raw pointers, which the tests put into unique_ptr so that each driver is deleted at the end
 * of its round. Line settings are compared through their serialised form.
 */
#include "wireport/CommDrvFactory.h"
#include "wireport/SerialDriver.h"
#include "wireport/USBDriver.h"

#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

enum class Kind { None, Serial, USB };

// Tells the class by dynamic_cast. Null counts as None, while a driver of neither class adds a
// failure, so it cannot pass unnoticed as None.
Kind KindOf(const CCommDriver* driver)
{
    if (!driver)
        return Kind::None;
    if (dynamic_cast<const CSerialDriver*>(driver))
        return Kind::Serial;
    if (dynamic_cast<const CUSBDriver*>(driver))
        return Kind::USB;
    ADD_FAILURE() << "unknown driver class";
    return Kind::None;
}

// Gives the fields different values, so that one that is lost or swapped on the way through the
// factory shows up when the serialised bytes are compared.
DCB SampleDCB()
{
    DCB dcb;
    dcb.BaudRate = 38400;
    dcb.Flags = 0x4001;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 7;
    dcb.Parity = DCB::kOddParity;
    dcb.StopBits = DCB::kTwoStopBits;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.wReserved1 = 0xBEEF;
    return dcb;
}

// The serial block: time-out, port, line settings.
QByteArray SerialBlock(uint32_t timeout, uint8_t port, const DCB& dcb)
{
    // Four bytes of time-out, one of port and 28 of line settings make the 33 bytes that the tests
    // count on.
    platform::ByteWriter out;
    out.WriteU32(timeout);
    out.WriteU8(port);
    dcb.Write(out);
    return out.Take();
}

// The USB block: time-out and four settings. Padded to the serial size, as
// the rest of a connection's settings follow it.
QByteArray USBBlock(uint32_t timeout)
{
    platform::ByteWriter out;
    out.WriteU32(timeout);
    for (uint32_t s : {11u, 22u, 33u, 44u})
        out.WriteU32(s);
    // The content takes 4 + 4 * 4 = 20 bytes; 13 zeros bring it to 33.
    out.WriteZeros(13);
    return out.Take();
}

const uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Comparing what Write puts out covers the serialised fields in one step, and the hex text makes a
// mismatch readable.
void ExpectSameDCB(const DCB& a, const DCB& b)
{
    platform::ByteWriter wa, wb;
    a.Write(wa);
    b.Write(wb);
    EXPECT_EQ(wa.Data().toHex(), wb.Data().toHex());
}

TEST(CommDrvFactory, MakesTheDriverOfEachConnectionType)
{
    const QByteArray serial = SerialBlock(1500, 4, SampleDCB());
    ASSERT_EQ(serial.size(), 33);
    const QByteArray usb = USBBlock(700);
    // The used columns hold the bytes the factory reports as consumed: 33 for a serial block, 20
    // for a USB block, and 4 where no driver is made. Type 2 has no slave driver, so its slave
    // form stops at 4 as well.
    struct Case {
        uint8_t type;
        Kind kind;
        uint32_t used;
        Kind slaveKind;
        uint32_t slaveUsed;
    } cases[] = {
        {0, Kind::Serial, 33, Kind::Serial, 33}, {1, Kind::Serial, 33, Kind::Serial, 33},
        {2, Kind::USB, 20, Kind::None, 4},       {3, Kind::None, 4, Kind::None, 4},
        {4, Kind::None, 4, Kind::None, 4},       {5, Kind::Serial, 33, Kind::Serial, 33},
        {6, Kind::None, 4, Kind::None, 4},       {7, Kind::None, 4, Kind::None, 4},
        {255, Kind::None, 4, Kind::None, 4},
    };
    for (const Case& c : cases) {
        // Types without a driver get the serial block too, which shows that they report 4 bytes
        // used even when more are there.
        const QByteArray& block = c.type == 2 ? usb : serial;
        uint32_t used = 0;
        std::unique_ptr<CCommDriver> driver(
            CCommDrvFactory::CreateCommDriver(c.type, Bytes(block), uint32_t(block.size()), used));
        EXPECT_EQ(KindOf(driver.get()), c.kind) << "type " << int(c.type);
        EXPECT_EQ(used, c.used) << "type " << int(c.type);
        // Both casts give null for a missing driver, so the class-specific checks are skipped for
        // types that make none.
        if (auto* s = dynamic_cast<CSerialDriver*>(driver.get())) {
            EXPECT_EQ(s->GetTimeout(), 1500u);
            EXPECT_EQ(s->GetPort(), 4);
            ExpectSameDCB(s->GetDCB(), SampleDCB());
            EXPECT_EQ(s->GetBaudRate(), 38400u);
            EXPECT_EQ(s->GetSlaveMode(), 0);
            EXPECT_EQ(s->IsOpened(), 0);
        }
        if (auto* u = dynamic_cast<CUSBDriver*>(driver.get())) {
            EXPECT_EQ(u->GetTimeout(), 700u);
            EXPECT_EQ(u->GetSetting(0), 11u);
            EXPECT_EQ(u->GetSetting(3), 44u);
        }

        uint32_t slaveUsed = 0;
        std::unique_ptr<CCommDriver> slave(
            CCommDrvFactory::CreateSlvDriver(c.type, Bytes(block), uint32_t(block.size()), slaveUsed));
        EXPECT_EQ(KindOf(slave.get()), c.slaveKind) << "slave type " << int(c.type);
        EXPECT_EQ(slaveUsed, c.slaveUsed) << "slave type " << int(c.type);
        if (slave) {
            EXPECT_EQ(slave->GetSlaveMode(), 1);
            // The table expects slaves for serial types alone, so the time-out is the serial
            // block's 1500 and never the USB block's 700.
            EXPECT_EQ(slave->GetTimeout(), 1500u);
        }

        // The direct forms take the port and line settings and set no time-out.
        std::unique_ptr<CCommDriver> direct(CCommDrvFactory::CreateSerialDriver(c.type, 4, SampleDCB()));
        std::unique_ptr<CCommDriver> directSlave(CCommDrvFactory::CreateSerialSlave(c.type, 4, SampleDCB()));
        const Kind serialOnly = CCommDrvFactory::IsSerialType(c.type) ? Kind::Serial : Kind::None;
        EXPECT_EQ(KindOf(direct.get()), serialOnly) << "type " << int(c.type);
        EXPECT_EQ(KindOf(directSlave.get()), serialOnly) << "type " << int(c.type);
        if (direct) {
            EXPECT_EQ(direct->GetTimeout(), 0u);
            EXPECT_EQ(direct->GetSlaveMode(), 0);
            EXPECT_EQ(directSlave->GetSlaveMode(), 1);
        }
        // Each type in the table gets null here, the serial and USB ones included.
        EXPECT_EQ(CCommDrvFactory::CreateEthernetDriver(c.type, 0x0100007F, 502, 15000), nullptr);
        EXPECT_EQ(CCommDrvFactory::CreateEthernetSlave(c.type, 0x0100007F, 502, 15000), nullptr);
    }
}

TEST(CommDrvFactory, ABlockCutShortMakesNoDriver)
{
    QStringList lines;
    // The sink captures a local list, so the old one has to be put back before the test ends. That
    // happens ahead of the ASSERT below, which could leave the function early.
    const platform::DebugSink old = platform::SetDebugSink([&](const QString& l) { lines << l; });
    const QByteArray serial = SerialBlock(1500, 4, SampleDCB());
    const QByteArray usb = USBBlock(700);
    // Here used is the size a whole block would need, not what was supplied: 32 bytes for type 5
    // still give 33, and 19 for type 2 give 20.
    struct Case {
        uint8_t type;
        const QByteArray* block;
        uint32_t length;
        uint32_t used;
    } cases[] = {
        {5, &serial, 32, 33}, {0, &serial, 4, 33}, {2, &usb, 19, 20}, {1, nullptr, 0, 33},
    };
    for (const Case& c : cases) {
        uint32_t used = 0;
        // The last case pairs a null pointer with length 0, so the length has to be judged before
        // anything is read through the pointer.
        const uint8_t* bytes = c.block ? Bytes(*c.block) : nullptr;
        EXPECT_EQ(CCommDrvFactory::CreateCommDriver(c.type, bytes, c.length, used), nullptr) << int(c.type);
        EXPECT_EQ(used, c.used);
        used = 0;
        // The count is not compared for slaves: type 2 makes no slave at any length, and with a
        // whole block it reports 4, not the 20 of this table.
        EXPECT_EQ(CCommDrvFactory::CreateSlvDriver(c.type, bytes, c.length, used), nullptr) << int(c.type);
    }
    platform::SetDebugSink(old);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "Driver settings of connection type 5 cut short: 32 of 33 bytes.");
}

TEST(CommDrvFactory, MakesDriversFromASettingRecord)
{
    // One record serves all the cases and just its type changes, so the settings of the other kind
    // are present each time and must not affect the result.
    CommSetting setting;
    setting.timeout = 900;
    setting.port = 6;
    setting.dcb = SampleDCB();
    setting.usbSettings[1] = 77;
    struct Case {
        uint8_t type;
        Kind kind;
    } cases[] = {{0, Kind::Serial}, {1, Kind::Serial}, {5, Kind::Serial}, {2, Kind::USB}, {3, Kind::None}, {6, Kind::None}};
    for (const Case& c : cases) {
        setting.type = c.type;
        std::unique_ptr<CCommDriver> driver(CCommDrvFactory::CreateCommDriver(0, &setting, 0));
        EXPECT_EQ(KindOf(driver.get()), c.kind) << int(c.type);
        if (driver) {
            EXPECT_EQ(driver->GetTimeout(), 900u);
        }
        if (auto* s = dynamic_cast<CSerialDriver*>(driver.get())) {
            EXPECT_EQ(s->GetPort(), 6);
            ExpectSameDCB(s->GetDCB(), SampleDCB());
        }
        if (auto* u = dynamic_cast<CUSBDriver*>(driver.get())) {
            EXPECT_EQ(u->GetSetting(1), 77u);
        }
    }
    // Without a record the factory returns null instead of falling back to some default driver.
    EXPECT_EQ(CCommDrvFactory::CreateCommDriver(0, nullptr, 0), nullptr);
}

}  // namespace
