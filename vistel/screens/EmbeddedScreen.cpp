/*
 * Shows a screen inside another screen's picture: the background and then the children go into the
 * host's painter, which ChangeEmbeddedDC replaces here and in the children when the host has a new
 * one. A touch is offered to the children first; if none takes it, the cached background or the
 * fill decides whether it belongs here or falls through to the screen below.
 */
#include "vistel/screens/EmbeddedScreen.h"

#include <QPainter>

CEmbeddedScreen::CEmbeddedScreen(QPainter* hostDC, uint32_t screenId, int width, int height, QWidget* view)
    : CScreen(hostDC, screenId, width, height, view)
{
    m_memoryDCGiven = true;
    m_sharesHostDC = true;
    m_embedded = true;
}

CEmbeddedScreen::~CEmbeddedScreen()
{
    m_enabled = false;
    // The guard lets go at the end of this body, before the mutex member itself is destroyed.
    std::lock_guard wait(m_ownLock);
}

void CEmbeddedScreen::Open()
{
    m_fullDrawPending = false;
    m_directMode = false;
    for (auto& [depth, child] : m_children)
        child->Open();
}

void CEmbeddedScreen::Draw(const QRegion* region)
{
    LockElement();
    PaintBackground();
    UnlockElement();
    DrawChildren(region, false, true);
    m_fullDrawPending = false;
}

void CEmbeddedScreen::ChangeEmbeddedDC(QPainter* dc)
{
    CGraphic::ChangeDrawDC(dc);
    // Outside a full draw PaintBackground writes to the memory painter, so that has to follow the
    // host's painter too.
    m_pMemoryDC = dc;
    ForEachWhileEnabled([&](CGraphic* child) { child->ChangeDrawDC(dc); });
}

bool CEmbeddedScreen::ClaimsPoint(int px, int py) const
{
    if (!m_backgroundCache.isNull() && m_backgroundCache.valid(px, py)) {
        const COLORREF color = ColorRefFromRgb(m_backgroundCache.pixel(px, py)) & 0xFFFFFF;
        return color != kTransparentKey && color != kTransparentFace;
    }
    return false;
}

uint32_t CEmbeddedScreen::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                     std::recursive_mutex** lock, bool** flag)
{
    if (m_fullDrawPending || *hit)
        return 0;
    bool asked = false;
    const uint32_t status = AskChildrenTopmostFirst(point, hit, actions, lock, flag, &asked);
    if (*hit)
        return status | kStopSearch;
    const int px = point.x() - m_x;
    const int py = point.y() - m_y;
    if (px > 0 && px < m_width && py > 0 && py < m_height) {
        // A cached background decides by its pixel; without a cache a background colour claims the
        // area, and with neither the touch passes through.
        if (!m_backgroundCache.isNull()) {
            if (ClaimsPoint(px, py))
                *hit = true;
        } else if (m_useBackgroundColor) {
            *hit = true;
            return status | kStopSearch;
        }
    }
    return *hit ? status | kStopSearch : status;
}
