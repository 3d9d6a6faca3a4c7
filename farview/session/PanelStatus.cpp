/*
 * Merges received status bytes into the record through a table that ties each word index of the
 * layout to its field.
 */
#include "farview/session/PanelStatus.h"

#include <algorithm>
#include <array>

void _tagPANEL_STATUS::Fill(const uint8_t* bytes, uint32_t count)
{
    std::array<uint32_t*, panel_status::kWordCount> words{};
    words[panel_status::kReserved0] = &dwReserved0;
    words[panel_status::kModelId] = &dwModelID;
    words[panel_status::kLinkVersion] = &dwLinkVersion;
    words[panel_status::kReserved12] = &dwReserved12;
    words[panel_status::kProjectStamp] = &dwProjectStamp;
    words[panel_status::kScreenNo] = &dwScreenNo;
    words[panel_status::kAuthority] = &dwAuthority;
    words[panel_status::kHolderAddress] = &dwHolderAddress;
    words[panel_status::kTimeoutBits] = &dwTimeoutBits;
    count = std::min(count, kSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t shift = 8 * (i % 4);
        uint32_t& word = *words[i / 4];
        // Clears one byte of the word, then sets it, leaving its neighbours alone: byte 5 goes to
        // word 1 with shift 8, bits 8 to 15.
        word = (word & ~(0xFFu << shift)) | (uint32_t(bytes[i]) << shift);
    }
}
