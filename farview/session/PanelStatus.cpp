#include "farview/session/PanelStatus.h"

#include <algorithm>
#include <array>

void _tagPANEL_STATUS::Fill(const uint8_t* bytes, uint32_t count)
{
    std::array<uint32_t*, kSize / 4> words = {&dwReserved0,    &dwModelID,  &dwLinkVersion,
                                              &dwReserved12,   &dwProjectStamp, &dwScreenNo,
                                              &dwAuthority,    &dwHolderAddress, &dwTimeoutBits};
    count = std::min(count, kSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shift = 8 * (i % 4);
        uint32_t& word = *words[i / 4];
        word = (word & ~(0xFFu << shift)) | (uint32_t(bytes[i]) << shift);
    }
}
