#pragma once

#include "vistel/windows/PopupWndBase.h"

// Opens a popup window with a screen while a bit device is in the object's
// ON state, and closes it when the bit leaves that state or cannot be read.
// When the user closes the window, the object writes the OFF state to the
// bit, and the next refresh asks to close the window for good.
class CBPopupWndObj : public CPopupWndBase {
public:
    CBPopupWndObj(QPainter* drawDC, uint32_t depth, uint16_t objectId, platform::WindowId window,
                  uint8_t screenKind, uint32_t screenId, int x, int y, uint8_t anchor, uint8_t onState,
                  QWidget* view);

    // Always false: the window shows the screen, the host draws nothing.
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void NotifyHideWindow() override;

    uint32_t GetScreenID() const { return m_screenId; }

private:
    void RequestWindow();

    uint8_t m_onState;
    uint8_t m_lastState = 0;
    uint32_t m_screenId;
    bool m_stateSeen = false;
    bool m_firstEvaluation = true;
};
