#pragma once

#include "kernit/system/Singleton.h"
#include "include/DeviceInfo.h"

#include <atomic>
#include <cstdint>

// The PC's own copy of the three screen numbers the panel selects through the
// project's screen devices (base screen, global windows 1 and 2). In
// asynchronous mode, or without the control right, a write to one of those
// devices stays here instead of reaching the panel, and reads of them are
// answered from here.
class CFvrScreenMgr {
public:
    static CFvrScreenMgr* Instance();
    static CFvrScreenMgr* GetInstance() { return t_pInstance.GetInstance(); }
    static void ResetForTesting();

    ~CFvrScreenMgr();
    CFvrScreenMgr(const CFvrScreenMgr&) = delete;
    CFvrScreenMgr& operator=(const CFvrScreenMgr&) = delete;

    void SetScreenSyncMode(int sync) { m_syncMode = sync; }
    int IsScreenSyncMode() const { return m_syncMode.load(); }
    void SetHasCtrlRight(int has) { m_hasCtrlRight = has; }
    int HasCtrlRight() const { return m_hasCtrlRight.load(); }
    uint16_t GetBaseScreenID() const { return m_baseScreen; }
    void SetBaseScreenID(uint16_t screen) { m_baseScreen = screen; }
    uint16_t GetGWin1ScreenID() const { return m_gwin1Screen; }
    void SetGWin1ScreenID(uint16_t screen) { m_gwin1Screen = screen; }
    uint16_t GetGWin2ScreenID() const { return m_gwin2Screen; }
    void SetGWin2ScreenID(uint16_t screen) { m_gwin2Screen = screen; }

    bool IsScreenDevice(CDeviceInfo device, uint16_t offset) const;
    bool GetScreenDeviceValue(CDeviceInfo device, uint16_t offset, uint16_t& value) const;
    bool SetScreenDeviceValue(CDeviceInfo device, uint16_t offset, uint16_t value);

    // Whether the device, moved by the offset (a bit device taken as the word
    // that holds its bit), is the screen device.
    static bool IsSameDevice(const CDeviceInfo& device, uint16_t offset, const CDeviceInfo& screenDevice);
    static uint16_t GetValue(const CDeviceInfo& device, uint16_t offset, uint16_t stored);
    static void SetValue(const CDeviceInfo& device, uint16_t offset, uint16_t value, uint16_t& stored);

private:
    CFvrScreenMgr() = default;

    static kernit::SingletonSlot<CFvrScreenMgr> t_pInstance;

    // Both set by the user-interface thread as the user switches the mode and
    // the control right comes and goes, read meanwhile by the threads that
    // read and write the panel's devices.
    std::atomic<int32_t> m_syncMode{1};
    std::atomic<int32_t> m_hasCtrlRight{0};
    uint16_t m_baseScreen = 0;
    uint16_t m_gwin1Screen = 0;
    uint16_t m_gwin2Screen = 0;
};
