#pragma once

#include "include/PanelStatusLayout.h"

#include <cstdint>

// The panel's status record as the status request returns it
// (include/PanelStatusLayout.h), kept as received.
struct _tagPANEL_STATUS {
    uint32_t dwReserved0 = 0;      // not interpreted; takes part in the change test
    uint32_t dwModelID = 0;        // key into the table of panel models
    uint32_t dwLinkVersion = 0;    // the panel's link version times 1000
    uint32_t dwReserved12 = 0;     // not interpreted; takes part in the change test
    uint32_t dwProjectStamp = 0;   // changes when another project is loaded
    uint32_t dwScreenNo = 0;       // the base screen the panel shows
    uint32_t dwAuthority = 0;      // low half: holder's session ID; high half: remote programs accepted
    uint32_t dwHolderAddress = 0;  // IPv4 address (host order) of the holder; 0 = the panel itself
    uint32_t dwTimeoutBits = 0;    // bit n: connection n has timed out

    static constexpr uint32_t kSize = panel_status::kSize;

    uint16_t HolderSession() const { return static_cast<uint16_t>(dwAuthority & panel_status::kAuthoritySessionMask); }
    bool AcceptsRemote() const { return (dwAuthority >> panel_status::kAuthorityRemoteShift) != 0; }
    bool operator==(const _tagPANEL_STATUS&) const = default;

    // Overwrites the first bytes of the record (at most kSize) with the
    // little-endian bytes given; the rest stays as it was.
    void Fill(const uint8_t* bytes, uint32_t count);
};
