// The PC stand-in for the panel's hardware library. The battery-backed memory
// is an image in memory, the clock is the system clock, the model code is the
// PC's; every other function answers as a PC without that hardware.

#include "outside/boardkit/Boardkit.h"

#include "platform/ZeroedBytes.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kDone = 0;
// Nothing on a PC answers for this hardware.
constexpr int kNoHardware = 50;
constexpr int kBadArgument = 87;
constexpr int kNoMemory = 8;
constexpr int kNotAllocated = 1;

constexpr uint32_t kPcModelCode = 0x2001;
constexpr uint32_t kSramBytes = 0x100000;
// A write of no data at this offset clears the whole memory.
constexpr uint32_t kClearAll = 0xFFFFFFFF;

struct Sram {
    std::mutex mutex;
    // Untouched pages cost nothing: a project uses a small part of it.
    platform::ZeroedBytes image{kSramBytes};
    uint32_t granted = 0;

    bool InRange(uint32_t offset, int length) const
    {
        return length >= 0 && offset <= granted && uint64_t(offset) + uint32_t(length) <= granted;
    }
};

Sram& TheSram()
{
    static Sram sram;
    return sram;
}

void ClearText(char16_t* text)
{
    if (text)
        text[0] = u'\0';
}

int NoNetwork(char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns)
{
    ClearText(ip);
    ClearText(subnet);
    ClearText(gateway);
    ClearText(dns);
    return kNoHardware;
}

}  // namespace

extern "C" {

int HWStartup() { return kDone; }
int HWCleanup() { return kDone; }

int BUZ_Control(uint32_t, uint32_t) { return kNoHardware; }
int BUZ_SetLevel(uint32_t, uint32_t) { return kNoHardware; }

// The clock is the system clock: it always runs, and the system's own time
// setting is what changes it.
int RTC_Enable(int) { return kDone; }
int RTC_Message(uint64_t, uint32_t) { return kNoHardware; }
int RTC_SetTime(const platform::LocalTime* time) { return time ? kDone : kBadArgument; }

int WTD_Enable(int) { return kNoHardware; }

int ETC_Write(ETC_PERIP, uint32_t) { return kNoHardware; }
int ETC_Read(ETC_PERIP, uint32_t*) { return kNoHardware; }

int SND_Config(int, int) { return kNoHardware; }
int BGM_OSBackground(const char16_t*, uint8_t) { return kNoHardware; }
int BGM_BootBackground(const char16_t*, uint8_t) { return kNoHardware; }

int SRM_Allocate(uint32_t size, uint32_t* granted)
{
    if (!granted)
        return kBadArgument;
    Sram& sram = TheSram();
    std::lock_guard lock(sram.mutex);
    if (size == 0 || size > kSramBytes) {
        *granted = 0;
        return kNoMemory;
    }
    sram.granted = size;
    *granted = size;
    return kDone;
}

// The memory keeps its contents: it is battery-backed.
int SRM_Release()
{
    Sram& sram = TheSram();
    std::lock_guard lock(sram.mutex);
    sram.granted = 0;
    return kDone;
}

int SRM_Read(uint32_t offset, void* buffer, int length)
{
    Sram& sram = TheSram();
    std::lock_guard lock(sram.mutex);
    if (sram.granted == 0)
        return kNotAllocated;
    if ((!buffer && length > 0) || !sram.InRange(offset, length))
        return kBadArgument;
    if (length > 0)
        std::memcpy(buffer, sram.image.get() + offset, size_t(length));
    return kDone;
}

int SRM_Write(uint32_t offset, const void* buffer, int length)
{
    Sram& sram = TheSram();
    std::lock_guard lock(sram.mutex);
    if (sram.granted == 0)
        return kNotAllocated;
    if (offset == kClearAll && length == 0) {
        sram.image.Zero();
        return kDone;
    }
    if ((!buffer && length > 0) || !sram.InRange(offset, length))
        return kBadArgument;
    if (length > 0)
        std::memcpy(sram.image.get() + offset, buffer, size_t(length));
    return kDone;
}

int SRM_GetPointer(uint32_t offset, void** pointer)
{
    if (!pointer)
        return kBadArgument;
    Sram& sram = TheSram();
    std::lock_guard lock(sram.mutex);
    *pointer = nullptr;
    if (sram.granted == 0)
        return kNotAllocated;
    if (offset >= sram.granted)
        return kBadArgument;
    *pointer = sram.image.get() + offset;
    return kDone;
}

int NET_Enable(int) { return kNoHardware; }
int NET_IsEnabled(int*) { return kNoHardware; }
int NET_SetNetwork(uint32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*) { return kNoHardware; }
int NET_GetNetwork(char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns)
{
    return NoNetwork(ip, subnet, gateway, dns);
}
int NET_SetMacAddr(const uint8_t*) { return kNoHardware; }
int NET_GetMacAddr(uint8_t*) { return kNoHardware; }

int NET_EnableEx(uint32_t, int) { return kNoHardware; }
int NET_IsEnabledEx(uint32_t, int*) { return kNoHardware; }
int NET_SetNetworkEx(uint32_t, uint32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*)
{
    return kNoHardware;
}
int NET_GetNetworkEx(uint32_t, char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns)
{
    return NoNetwork(ip, subnet, gateway, dns);
}
int NET_SetMacAddrEx(uint32_t, const uint8_t*) { return kNoHardware; }
int NET_GetMacAddrEx(uint32_t, uint8_t*) { return kNoHardware; }

int SYS_GetModelInfo(_tagMODEL_INFO* info)
{
    if (!info)
        return kBadArgument;
    *info = _tagMODEL_INFO{};
    info->dwModelCode = kPcModelCode;
    return kDone;
}

int BLT_SetAutoOff(int, uint32_t) { return kNoHardware; }
int BLT_GetAutoOff(int*, uint32_t*) { return kNoHardware; }

}  // extern "C"
