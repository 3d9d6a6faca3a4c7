#pragma once

// The entry points of the panel's hardware library, looked up by name by the
// hardware wrapper. Every entry point answers 0 for done; other codes are the
// library's own.

#include "platform/Clock.h"

#include <cstdint>

// The peripheral a value is written to or read from; the codes' meaning lies
// with the hardware.
using ETC_PERIP = int32_t;

// The model record. Callers preset the model code to 4 before asking.
struct _tagMODEL_INFO {
    uint32_t dwModelCode = 4;
    uint32_t dwHardwareRevision = 0;
    uint32_t dwReserved[6] = {};
};

// The units (terminator included) of each text buffer that NET_GetNetwork and
// NET_GetNetworkEx fill; the caller supplies buffers of at least this size.
inline constexpr int BK_NET_TEXT_UNITS = 64;
inline constexpr int BK_MAC_BYTES = 6;

// Wide texts are NUL-terminated UTF-16; window ids are the platform's.
extern "C" {
using PFN_HWStartup = int (*)();
using PFN_HWCleanup = int (*)();
using PFN_BUZ_Control = int (*)(uint32_t, uint32_t);
using PFN_BUZ_SetLevel = int (*)(uint32_t, uint32_t);
using PFN_RTC_Enable = int (*)(int);
using PFN_RTC_Message = int (*)(uint64_t window, uint32_t message);
using PFN_RTC_SetTime = int (*)(const platform::LocalTime*);
using PFN_WTD_Enable = int (*)(int);
using PFN_ETC_Write = int (*)(ETC_PERIP, uint32_t);
using PFN_ETC_Read = int (*)(ETC_PERIP, uint32_t*);
using PFN_SND_Config = int (*)(int, int);
using PFN_BGM_Background = int (*)(const char16_t* path, uint8_t);
using PFN_SRM_Allocate = int (*)(uint32_t size, uint32_t* granted);
using PFN_SRM_Release = int (*)();
using PFN_SRM_Read = int (*)(uint32_t offset, void* buffer, int length);
using PFN_SRM_Write = int (*)(uint32_t offset, const void* buffer, int length);
using PFN_SRM_GetPointer = int (*)(uint32_t offset, void** pointer);
using PFN_NET_Enable = int (*)(int);
using PFN_NET_IsEnabled = int (*)(int*);
using PFN_NET_SetNetwork = int (*)(uint32_t mask, const char16_t* ip, const char16_t* subnet,
                                   const char16_t* gateway, const char16_t* dns);
using PFN_NET_GetNetwork = int (*)(char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns);
using PFN_NET_SetMacAddr = int (*)(const uint8_t* mac);
using PFN_NET_GetMacAddr = int (*)(uint8_t* mac);
using PFN_NET_EnableEx = int (*)(uint32_t adapter, int);
using PFN_NET_IsEnabledEx = int (*)(uint32_t adapter, int*);
using PFN_NET_SetNetworkEx = int (*)(uint32_t adapter, uint32_t mask, const char16_t* ip, const char16_t* subnet,
                                     const char16_t* gateway, const char16_t* dns);
using PFN_NET_GetNetworkEx = int (*)(uint32_t adapter, char16_t* ip, char16_t* subnet, char16_t* gateway,
                                     char16_t* dns);
using PFN_NET_SetMacAddrEx = int (*)(uint32_t adapter, const uint8_t* mac);
using PFN_NET_GetMacAddrEx = int (*)(uint32_t adapter, uint8_t* mac);
using PFN_SYS_GetModelInfo = int (*)(_tagMODEL_INFO*);
using PFN_BLT_SetAutoOff = int (*)(int, uint32_t);
using PFN_BLT_GetAutoOff = int (*)(int*, uint32_t*);
}
