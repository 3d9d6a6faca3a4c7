#pragma once

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <cstdint>

// The serial line settings a connection stores: the 28-byte device-control
// block of the panel's serial API, field by field. Connection files and packed
// settings carry it in this layout, so it is read and written through the
// byte reader and writer, never copied as memory.
struct DCB {
    static constexpr size_t kSize = 28;

    // Parity codes.
    static constexpr uint8_t kNoParity = 0;
    static constexpr uint8_t kOddParity = 1;
    static constexpr uint8_t kEvenParity = 2;
    static constexpr uint8_t kMarkParity = 3;
    static constexpr uint8_t kSpaceParity = 4;
    // Stop-bit codes.
    static constexpr uint8_t kOneStopBit = 0;
    static constexpr uint8_t kOne5StopBits = 1;
    static constexpr uint8_t kTwoStopBits = 2;

    // Bits of Flags.
    static constexpr uint32_t kBinary = 0x0001;
    static constexpr uint32_t kParityCheck = 0x0002;
    static constexpr uint32_t kOutxCtsFlow = 0x0004;
    static constexpr uint32_t kOutxDsrFlow = 0x0008;
    static constexpr uint32_t kDtrControlMask = 0x0030;  // 1 = DTR on
    static constexpr uint32_t kOutX = 0x0100;
    static constexpr uint32_t kInX = 0x0200;
    static constexpr uint32_t kRtsControlMask = 0x3000;  // 1 = RTS on

    uint32_t DCBlength = kSize;
    uint32_t BaudRate = 0;
    uint32_t Flags = 0;
    uint16_t wReserved = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    uint8_t XonChar = 0;
    uint8_t XoffChar = 0;
    uint8_t ErrorChar = 0;
    uint8_t EofChar = 0;
    uint8_t EvtChar = 0;
    uint16_t wReserved1 = 0;

    // Reads the 28 bytes; a short input leaves `in` failed and the fields zero.
    static DCB Read(platform::ByteReader& in);
    void Write(platform::ByteWriter& out) const;

    // The line settings the drivers impose on open: binary mode and parity
    // checking on, DTR and RTS on, no CTS/DSR output flow control and no
    // XON/XOFF, with the usual limits and XON/XOFF characters. The other flags
    // keep what `current` had.
    static uint32_t DriverFlags(uint32_t current)
    {
        return (current & ~uint32_t{0x232C}) | 0x1013;
    }
};
