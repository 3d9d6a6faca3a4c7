/*
 * Follows a bit from refresh to refresh and opens or closes the embedded screen when the bit
 * changes. MakeDrawRegion reads the bit, FollowBit or LoseBit moves the rectangles and the screen,
 * and FinishRefresh passes the result to the host's region. m_initialized and m_lastState carry
 * the state to the next refresh.
 */
#include "vistel/windows/BEmbeddedWndObj.h"

#include "kernit/project/ScreenInfo.h"

CBEmbeddedWndObj::CBEmbeddedWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint32_t screenId,
                                   uint8_t onState, int x, int y, uint8_t anchor, QWidget* view, CGraphic* host)
    : CEmbeddedWndBase(drawDC, depth, view, host, screenKind, x, y, anchor), m_onState(onState ? 1 : 0),
      m_screenId(screenId)
{
}

bool CBEmbeddedWndObj::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    m_firstRefresh = false;
    const CScreenInfo* screen = FindScreen(m_screenId);
    if (!screen)
        return false;
    bool changed = false;
    uint8_t value = 0;
    if (ReadBit(&value)) {
        changed = FollowBit(value, *screen);
        // Both fields are set before FinishRefresh, because IsShowing reads them and decides
        // whether a screen just opened joins this refresh.
        m_initialized = true;
        m_lastState = value;
    } else {
        LoseBit();
        changed = true;
    }
    return FinishRefresh(changed, region, addToRegion);
}

bool CBEmbeddedWndObj::FollowBit(uint8_t value, const CScreenInfo& screen)
{
    if (value == m_onState) {
        if (m_initialized && value == m_lastState)
            return false;
        const QPoint corner = CornerFor(screen);
        m_oldRect = QRect();
        m_newRect = QRect(corner, QSize(screen.GetWidth(), screen.GetHeight()));
        if (!GetEmbeddedScreen())
            OpenEmbedded(m_screenId, screen.GetWidth(), screen.GetHeight(), corner, {});
        return true;
    }
    if (value == m_lastState)
        return false;
    m_oldRect = m_newRect;
    m_newRect = QRect();
    CloseEmbedded();
    return true;
}

void CBEmbeddedWndObj::LoseBit()
{
    if (IsShowing())
        CloseEmbedded();
    m_oldRect = m_newRect;
    m_newRect = QRect();
    // The stored OFF value makes a following OFF read count as no change, while the cleared
    // m_initialized lets an ON read open the screen again.
    m_lastState = m_onState ? 0 : 1;
    m_initialized = false;
}
