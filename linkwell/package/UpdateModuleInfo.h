#pragma once

#include <cstdint>

// What a module update hands to its finish, packed as it travels.
#pragma pack(push, 1)
struct _tagUpdateModuleExt {
    // Flag bits.
    static constexpr uint32_t kRestartRuntime = 0x1;
    static constexpr uint32_t kRemoveFirst = 0x2;
    static constexpr uint32_t kFileSet = 0x4;

    uint8_t module = 0;          // the module's number
    uint8_t storage = 0;         // storage code of its destination (3 flash disk)
    uint32_t flags = 0;
    uint8_t finished = 0;        // 1 when the tool ended the update
    uint8_t spare = 0;
    uint16_t protocolState = 0;  // 3 once the worker step has finished
    uint32_t ownerCode = 0;      // token plus state ID of the closing command
    uint32_t progress = 0;       // folder sizes the steps added up
};
#pragma pack(pop)
static_assert(sizeof(_tagUpdateModuleExt) == 18);
