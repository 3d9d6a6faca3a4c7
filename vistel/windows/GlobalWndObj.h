#pragma once

#include "include/DeviceInfo.h"
#include "platform/Poster.h"

#include <cstdint>

class CWindowTicket;

// The controller of global window 1 or 2: it shows the window screen that the
// project's global-window device names, through a global ticket sent to the
// screen manager's window, and writes 0 back when the user closes it.
class CGlobalWndObj {
public:
    explicit CGlobalWndObj(uint32_t windowNumber) : m_windowNumber(windowNumber) {}
    virtual ~CGlobalWndObj();
    CGlobalWndObj(const CGlobalWndObj&) = delete;
    CGlobalWndObj& operator=(const CGlobalWndObj&) = delete;

    // The controller of window n (1 or 2), made on first call; null otherwise.
    static CGlobalWndObj* Instance(uint32_t windowNumber);
    static CGlobalWndObj* GetInstance(uint32_t windowNumber);
    // Deletes both controllers.
    static void ResetForTesting();

    void Init();
    void Close();

    void SetScrMangerHwnd(platform::WindowId window) { m_screenManager = window; }
    void SetOffset(int x, int y);
    // Not owned: the project keeps its system devices.
    void SetDeviceInfo(CDeviceInfo* device) { m_device = device; }
    void SetWndNum(uint32_t windowNumber) { m_windowNumber = windowNumber; }

    // Shows window screen `number`; 0 or a screen that does not exist closes
    // the window.
    void SetWindowID(uint32_t number);
    // The user closed the window: the current screen and the device become 0.
    void ResetDeviceValue();

    uint32_t GetCurScreenID() const { return m_screenId; }
    CWindowTicket* GetTicket() const { return m_ticket; }

private:
    void OpenOrUpdate(uint32_t id);
    void CloseWindow();
    int PlaceOnAxis(int offset, uint32_t displaySize, uint16_t screenSize) const;

    CDeviceInfo* m_device = nullptr;
    CWindowTicket* m_ticket = nullptr;
    uint32_t m_screenId = 0;
    int m_offsetX = 0;
    int m_offsetY = 0;
    uint32_t m_windowNumber;
    platform::WindowId m_screenManager = 0;
};
