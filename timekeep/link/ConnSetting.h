#pragma once

#include <cstdint>

// One station of the remote schedule link: how it is reached.
struct _tagCONN_SETTING {
    uint8_t nodeType = 1;  // 1: UDP
    uint64_t address = 0;  // IPv4 in the low 32 bits, first octet most significant
    uint16_t port = 0;
};
