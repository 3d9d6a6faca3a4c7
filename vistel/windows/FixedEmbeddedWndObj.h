#pragma once

#include "vistel/windows/EmbeddedWndBase.h"

// Embeds one fixed screen while its host screen is open. The screen is
// built at the host's first open only: once closed, a later open of the same
// host does not show it again.
class CFixedEmbeddedWndObj : public CEmbeddedWndBase {
public:
    CFixedEmbeddedWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint32_t screenId, int x, int y,
                         uint8_t anchor, QWidget* view, CGraphic* host);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Open() override;
    void Close() override;

    uint32_t GetScreenID() const { return m_screenId; }
    bool IsShown() const { return m_shown; }

protected:
    bool IsShowing() const override { return m_shown; }

private:
    uint32_t m_screenId;
    bool m_shown = false;
};
