#pragma once

#include <cstdint>

// The panel's status record as the status request returns it: nine
// little-endian u32 words. The program's reader and the panel simulator
// both lay it out from here.
namespace panel_status {

enum Word : uint32_t {
    kReserved0 = 0,      // not interpreted; takes part in the change test
    kModelId = 1,        // key into the table of panel models
    kLinkVersion = 2,    // the panel's link version times 1000
    kReserved12 = 3,     // not interpreted; takes part in the change test
    kProjectStamp = 4,   // changes when another project is loaded
    kScreenNo = 5,       // the base screen the panel shows
    kAuthority = 6,      // holder's session ID and the remote-programs flag
    kHolderAddress = 7,  // IPv4 address (host order) of the holder; 0 = the panel itself
    kTimeoutBits = 8,    // bit n: connection n has timed out
};

constexpr uint32_t kWordCount = 9;
constexpr uint32_t kSize = kWordCount * 4;

// The authority word: the low half is the holder's session ID, the high half
// is non-zero while the panel accepts remote programs.
constexpr uint32_t kAuthoritySessionMask = 0xFFFF;
constexpr uint32_t kAuthorityRemoteShift = 16;
constexpr uint32_t kAuthorityAcceptsRemote = 1u << kAuthorityRemoteShift;

}  // namespace panel_status
