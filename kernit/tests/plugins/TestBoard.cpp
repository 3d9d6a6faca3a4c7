// A hardware library for the tests: every entry point records its name and
// arguments and answers kTestBoardResult; outputs get fixed values.

#include "kernit/tests/plugins/TestBoard.h"
#include "outside/boardkit/Boardkit.h"

#ifndef TESTBOARD_STARTUP_RESULT
// A build can define this to another value to get a board whose HWStartup gives a different
// answer.
#define TESTBOARD_STARTUP_RESULT 0
#endif

namespace {

// One record serves the whole library. Nothing below clears it, so counts and texts carry over
// from call to call.
TestBoardState g_state;

// Entry names are literals kept by pointer, so they can be read only while the library is loaded.
// Arguments that are not passed are stored as 0, so nothing remains from the call before.
int Record(const char* entry, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0)
{
    g_state.lastEntry = entry;
    // The log is a ring: call 256 goes to slot 0 and replaces call 0, while callCount goes on
    // counting.
    const int slot = g_state.callCount % TestBoardState::kCallLogSize;
    g_state.calls[slot] = entry;
    g_state.callArgs[slot] = a;
    ++g_state.callCount;
    g_state.args[0] = a;
    g_state.args[1] = b;
    g_state.args[2] = c;
    return kTestBoardResult;
}

// A null text is stored as an empty one. At most 31 characters are kept so that the terminator
// fits the row of 32: a text of 40 characters keeps its first 31.
void CopyText(int slot, const char16_t* text)
{
    int i = 0;
    for (; text && text[i] && i < 31; ++i)
        g_state.texts[slot][i] = text[i];
    g_state.texts[slot][i] = u'\0';
}

// The plain and the Ex network calls share these four slots, and the BGM paths use slot 0 as well,
// so a test must read them before the next such call.
int SetTexts(const char16_t* ip, const char16_t* subnet, const char16_t* gateway, const char16_t* dns)
{
    CopyText(0, ip);
    CopyText(1, subnet);
    CopyText(2, gateway);
    CopyText(3, dns);
    return kTestBoardResult;
}

void Fill(char16_t* out, const char16_t* text)
{
    while ((*out++ = *text++)) {
    }
}

int GetTexts(char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns)
{
    Fill(ip, u"10.1.2.3");
    Fill(subnet, u"255.255.0.0");
    Fill(gateway, u"10.1.0.1");
    Fill(dns, u"10.1.0.53");
    return kTestBoardResult;
}

int GetMac(uint8_t* mac)
{
    // Each byte gets its own value, byte 3 for instance 0xA3, so a shifted or swapped copy shows
    // up in a test.
    for (int i = 0; i < BK_MAC_BYTES; ++i)
        mac[i] = uint8_t(0xA0 + i);
    return kTestBoardResult;
}

// Turns a pointer into a number that fits args, so a test can tell which buffer was passed on.
// What it points to is not read.
uint64_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

extern "C" {

TestBoardState* TestBoard_State() { return &g_state; }

int HWStartup()
{
    // Startup and cleanup do not go through Record, so they show in their own counters and not in
    // the call log.
    ++g_state.startups;
    return TESTBOARD_STARTUP_RESULT;
}
int HWCleanup()
{
    ++g_state.cleanups;
    return 0;
}

int BUZ_Control(uint32_t a, uint32_t b) { return Record("BUZ_Control", a, b); }
int BUZ_SetLevel(uint32_t a, uint32_t b) { return Record("BUZ_SetLevel", a, b); }
int RTC_Enable(int on) { return Record("RTC_Enable", uint64_t(on)); }
int RTC_Message(uint64_t window, uint32_t message) { return Record("RTC_Message", window, message); }
int RTC_SetTime(const platform::LocalTime* time) { return Record("RTC_SetTime", Address(time)); }
int WTD_Enable(int on) { return Record("WTD_Enable", uint64_t(on)); }
int ETC_Write(ETC_PERIP peripheral, uint32_t value) { return Record("ETC_Write", uint64_t(peripheral), value); }
int ETC_Read(ETC_PERIP peripheral, uint32_t* value)
{
    *value = kTestBoardPeripheralValue;
    return Record("ETC_Read", uint64_t(peripheral));
}
int SND_Config(int a, int b) { return Record("SND_Config", uint64_t(a), uint64_t(b)); }
int BGM_OSBackground(const char16_t* path, uint8_t mode)
{
    CopyText(0, path);
    return Record("BGM_OSBackground", mode);
}
int BGM_BootBackground(const char16_t* path, uint8_t mode)
{
    CopyText(0, path);
    return Record("BGM_BootBackground", mode);
}
int SRM_Allocate(uint32_t size, uint32_t* granted)
{
    *granted = size;
    return Record("SRM_Allocate", size);
}
int SRM_Release() { return Record("SRM_Release"); }
int SRM_Read(uint32_t offset, void* buffer, int length)
{
    // The buffer itself is left untouched; only its address and length are recorded.
    return Record("SRM_Read", offset, Address(buffer), uint64_t(length));
}
int SRM_Write(uint32_t offset, const void* buffer, int length)
{
    return Record("SRM_Write", offset, Address(buffer), uint64_t(length));
}
int SRM_GetPointer(uint32_t offset, void** pointer)
{
    *pointer = &g_state;
    // The pointer handed out is the address of g_state, which a test can compare with what
    // TestBoard_State returns.
    return Record("SRM_GetPointer", offset);
}
int NET_Enable(int on) { return Record("NET_Enable", uint64_t(on)); }
int NET_IsEnabled(int* on)
{
    *on = 1;
    return Record("NET_IsEnabled");
}
int NET_SetNetwork(uint32_t mask, const char16_t* ip, const char16_t* subnet, const char16_t* gateway,
                   const char16_t* dns)
{
    SetTexts(ip, subnet, gateway, dns);
    return Record("NET_SetNetwork", mask);
}
int NET_GetNetwork(char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns)
{
    GetTexts(ip, subnet, gateway, dns);
    return Record("NET_GetNetwork");
}
// Reads bytes 0 and 5, so the caller must pass at least six bytes.
int NET_SetMacAddr(const uint8_t* mac) { return Record("NET_SetMacAddr", mac[0], mac[5]); }
int NET_GetMacAddr(uint8_t* mac)
{
    GetMac(mac);
    return Record("NET_GetMacAddr");
}
int NET_EnableEx(uint32_t adapter, int on) { return Record("NET_EnableEx", adapter, uint64_t(on)); }
int NET_IsEnabledEx(uint32_t adapter, int* on)
{
    *on = 1;
    return Record("NET_IsEnabledEx", adapter);
}
int NET_SetNetworkEx(uint32_t adapter, uint32_t mask, const char16_t* ip, const char16_t* subnet,
                     const char16_t* gateway, const char16_t* dns)
{
    SetTexts(ip, subnet, gateway, dns);
    return Record("NET_SetNetworkEx", adapter, mask);
}
int NET_GetNetworkEx(uint32_t adapter, char16_t* ip, char16_t* subnet, char16_t* gateway, char16_t* dns)
{
    GetTexts(ip, subnet, gateway, dns);
    return Record("NET_GetNetworkEx", adapter);
}
// The adapter takes the first argument place here, so only the first address byte is recorded
// after it.
int NET_SetMacAddrEx(uint32_t adapter, const uint8_t* mac) { return Record("NET_SetMacAddrEx", adapter, mac[0]); }
#ifndef TESTBOARD_WITHOUT_GETMACADDREX
// A build that defines the macro above has no such export, so looking the name up in that library
// fails.
int NET_GetMacAddrEx(uint32_t adapter, uint8_t* mac)
{
    GetMac(mac);
    return Record("NET_GetMacAddrEx", adapter);
}
#endif
int SYS_GetModelInfo(_tagMODEL_INFO* info)
{
    info->dwModelCode = kTestBoardModelCode;
    info->dwHardwareRevision = kTestBoardRevision;
    return Record("SYS_GetModelInfo");
}
int BLT_SetAutoOff(int on, uint32_t time) { return Record("BLT_SetAutoOff", uint64_t(on), time); }
#ifndef TESTBOARD_WITHOUT_GETAUTOOFF
// Depends on a macro of its own, so a build can lack this entry and still export BLT_SetAutoOff.
int BLT_GetAutoOff(int* on, uint32_t* time)
{
    *on = 1;
    *time = 30;
    return Record("BLT_GetAutoOff");
}
#endif

}  // extern "C"
