#pragma once

#include "kernit/system/Singleton.h"
#include "outside/boardkit/Boardkit.h"
#include "platform/Poster.h"

#include <QString>

#include <cstdint>
#include <memory>

class QLibrary;

// The one way to the panel's hardware: every other part calls the hardware
// library only through this wrapper. Each operation returns the entry point's
// result, 5 when no library is loaded and 3 when its own entry point is
// missing. The wrapper holds either a started library with every required
// entry point, or nothing (the PC without the hardware library).
class CHWWrap {
public:
    static constexpr int kNoLibrary = 5;
    static constexpr int kNoEntryPoint = 3;
    // Every part of the system sees this model code, whatever the library says.
    static constexpr uint32_t kModelCode = 0x2001;

    // Creates the wrapper on first call, which loads "Boardkit.dll".
    static CHWWrap* Instance();
    static CHWWrap* GetInstance() { return t_pHWWrap.GetInstance(); }
    static void ResetForTesting();

    virtual ~CHWWrap();
    CHWWrap(const CHWWrap&) = delete;
    CHWWrap& operator=(const CHWWrap&) = delete;

    bool HasLibrary() const { return m_library != nullptr; }

    int BUZControl(uint32_t a, uint32_t b);
    int BUZSetLevel(uint32_t a, uint32_t b);
    int RTCEnable(int enable);
    int RTCMessage(platform::WindowId window, uint32_t message);
    int RTCSetTime(const platform::LocalTime* time);
    int WTDEnable(int enable);
    int ETCWrite(ETC_PERIP peripheral, uint32_t value);
    int ETCRead(ETC_PERIP peripheral, uint32_t* value);
    int SNDConfig(int a, int b);
    int BGMOSBackground(const QString& path, uint8_t mode);
    int BGMBootBackground(const QString& path, uint8_t mode);
    int SRMAllocate(uint32_t size, uint32_t* granted);
    // Always 0 once called, whatever the library answers.
    int SRMRelease();
    int SRMRead(uint32_t offset, void* buffer, int length);
    int SRMWrite(uint32_t offset, const void* buffer, int length);
    int SRMGetPointer(uint32_t offset, void** pointer);
    int NETEnable(int enable);
    int NETIsEnabled(int* enabled);
    int NETSetNetwork(uint32_t mask, const QString& ip, const QString& subnet, const QString& gateway,
                      const QString& dns);
    // The texts the library wrote; empty when the call never reached it.
    int NETGetNetwork(QString& ip, QString& subnet, QString& gateway, QString& dns);
    int NETSetMacAddr(const uint8_t mac[BK_MAC_BYTES]);
    int NETGetMacAddr(uint8_t mac[BK_MAC_BYTES]);
    int NETEnableEx(uint32_t adapter, int enable);
    int NETIsEnabledEx(uint32_t adapter, int* enabled);
    int NETSetNetworkEx(uint32_t adapter, uint32_t mask, const QString& ip, const QString& subnet,
                        const QString& gateway, const QString& dns);
    int NETGetNetworkEx(uint32_t adapter, QString& ip, QString& subnet, QString& gateway, QString& dns);
    int NETSetMacAddrEx(uint32_t adapter, const uint8_t mac[BK_MAC_BYTES]);
    int NETGetMacAddrEx(uint32_t adapter, uint8_t mac[BK_MAC_BYTES]);
    // Sets the model code to 0x2001 after the call in every case.
    int SYSGetModelInfo(_tagMODEL_INFO* info);
    int BLTSetAutoOff(int on, uint32_t time);
    int BLTGetAutoOff(int& on, uint32_t& time);

    // Reports a non-zero hardware result. This library has no windows, so the
    // text "Error Code : %d" goes to the debug log.
    static void ShowError(int code);

    // The entry points in the order they are looked up.
    enum Entry {
        HWStartup, HWCleanup,
        BUZ_Control, BUZ_SetLevel, RTC_Enable, RTC_Message, RTC_SetTime, WTD_Enable,
        ETC_Write, ETC_Read, SND_Config, BGM_OSBackground, BGM_BootBackground,
        SRM_Allocate, SRM_Release, SRM_Read, SRM_Write, SRM_GetPointer,
        NET_Enable, NET_IsEnabled, NET_SetNetwork, NET_GetNetwork, NET_SetMacAddr, NET_GetMacAddr,
        NET_EnableEx, NET_IsEnabledEx, NET_SetNetworkEx, NET_GetNetworkEx, NET_SetMacAddrEx, NET_GetMacAddrEx,
        SYS_GetModelInfo, BLT_SetAutoOff, BLT_GetAutoOff,
        EntryCount
    };
    static const char* EntryName(Entry entry);

private:
    CHWWrap();
    void Load();
    void Release();

    template <typename Fn, typename... Args>
    int Call(Entry entry, Args... args)
    {
        if (!m_library)
            return kNoLibrary;
        if (!m_entries[entry])
            return kNoEntryPoint;
        return reinterpret_cast<Fn>(m_entries[entry])(args...);
    }

    static kernit::SingletonSlot<CHWWrap> t_pHWWrap;

    std::unique_ptr<QLibrary> m_library;
    void* m_entries[EntryCount] = {};
};
