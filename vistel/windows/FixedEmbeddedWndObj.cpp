/*
 * Builds one screen at the host's open and keeps it until Close. Open has no region to fill, so it
 * stores the rectangle and the first MakeDrawRegion hands it over; later refreshes pass on the
 * embedded screen's own changes.
 */
#include "vistel/windows/FixedEmbeddedWndObj.h"

#include "kernit/project/ScreenInfo.h"

CFixedEmbeddedWndObj::CFixedEmbeddedWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint32_t screenId,
                                           int x, int y, uint8_t anchor, QWidget* view, CGraphic* host)
    : CEmbeddedWndBase(drawDC, depth, view, host, screenKind, x, y, anchor), m_screenId(screenId)
{
}

void CFixedEmbeddedWndObj::Open()
{
    const CScreenInfo* screen = FindScreen(m_screenId);
    m_shown = screen != nullptr;
    // Value valid marks the one open this object makes.
    if (!screen || m_valueValid)
        return;
    m_valueValid = true;
    if (!GetEmbeddedScreen()) {
        const QPoint corner = CornerFor(*screen);
        m_oldRect = QRect();
        m_newRect = QRect(corner, QSize(screen->GetWidth(), screen->GetHeight()));
        OpenEmbedded(m_screenId, screen->GetWidth(), screen->GetHeight(), corner, {true, false, true});
    }
    m_shown = true;
}

void CFixedEmbeddedWndObj::Close()
{
    // Leaves m_valueValid and m_shown alone: a later Open returns early, and the base class's test
    // of m_pScreen stops drawing and touches.
    CloseEmbedded();
}

bool CFixedEmbeddedWndObj::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool changed = false;
    if (m_firstRefresh) {
        m_firstRefresh = false;
        if (m_valueValid && m_shown) {
            AddChangedRects(region, addToRegion);
            changed = true;
        }
    }
    if (RefreshEmbedded(region, addToRegion))
        changed = true;
    m_changed = changed;
    return changed;
}
