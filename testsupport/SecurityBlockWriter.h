#pragma once

#include "include/DeviceInfo.h"
#include "kernit/security/SecurityBlockLayout.h"
#include "platform/ByteWriter.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace testsupport {

// Bits of the scheme byte that opens the security block of property.dat.
inline constexpr uint8_t kSecurityTimeouts = security_block::kTimeouts;
inline constexpr uint8_t kSecurityDevice = security_block::kDevice;
inline constexpr uint8_t kSecurityUserId = security_block::kUserId;
inline constexpr uint8_t kSecurityUserKeypad = security_block::kUserKeypad;

// The security section of a property.dat fixture: the security byte and the
// block after it, records written in the order given.
struct SecuritySection {
    struct Level {
        uint8_t level = 0;
        QString password;         // one password per level, user-id table
        QString userId;           // user-id table
        uint8_t deviceSize = 0;   // passwords in devices: 0 no device; kSizeInCode the size rides in the code
        CDeviceInfo device;       // its size is the code's size byte when deviceSize is kSizeInCode
        uint32_t timeout = 180000;
    };
    bool withScheme = true;
    uint8_t scheme = 0;
    std::vector<Level> levels;
    uint16_t userKeypad = 0;
};

// The security byte (bit 7 when a scheme byte follows, the record count in
// bits 0 to 6), then the scheme byte, the level records and the user keypad
// screen as the scheme's bits ask.
void WriteSecuritySection(platform::ByteWriter& out, const SecuritySection& section);

}  // namespace testsupport
