#pragma once

#include "vistel/windows/EmbeddedWndBase.h"

// Embeds a screen while a bit device is in the object's ON state (0 or 1).
// The screen is built when the ON state is read and deleted when the bit
// leaves it or cannot be read.
class CBEmbeddedWndObj : public CEmbeddedWndBase {
public:
    CBEmbeddedWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint32_t screenId, uint8_t onState, int x,
                     int y, uint8_t anchor, QWidget* view, CGraphic* host);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;

    uint32_t GetScreenID() const { return m_screenId; }

protected:
    bool IsShowing() const override { return m_initialized && m_lastState == m_onState; }

private:
    // The bit read now shows or hides the screen; true when that changed.
    bool FollowBit(uint8_t value, const CScreenInfo& screen);
    // The bit could not be read: the screen goes.
    void LoseBit();

    uint8_t m_onState;
    uint8_t m_lastState = 0;
    uint32_t m_screenId;
    bool m_initialized = false;
};
