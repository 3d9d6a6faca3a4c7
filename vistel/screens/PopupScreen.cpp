/*
 * Paints a popup's screen in two phases. After Open, the first draw goes in full to the target and
 * is then copied into the memory picture. Once SetScreenDrawMode leaves direct mode, later draws
 * go into the memory picture alone and may be clipped to the region.
 */
#include "vistel/screens/PopupScreen.h"

#include <QPainter>

CPopupScreen::CPopupScreen(QPainter* targetDC, uint32_t screenId, int width, int height, QWidget* view)
    : CScreen(targetDC, screenId, width, height, view)
{
    m_directBackground = true;
    m_popup = true;
}

void CPopupScreen::Open()
{
    if (!m_pMemoryDC) {
        SetMemoryDC(false, nullptr);
        m_memoryImage.fill(Qt::black);
    }
    CScreen::Open();
}

void CPopupScreen::Draw(const QRegion* region)
{
    // A touch draws its object into the same painter under the element lock.
    LockElement();
    // A first or full draw must reach every pixel, so only later ones are clipped; save and
    // restore keep the clip from outlasting this draw.
    const bool clip = m_drawCount > 0 && region && !m_fullDrawPending && m_pMemoryDC;
    if (clip) {
        m_pMemoryDC->save();
        m_pMemoryDC->setClipRegion(*region);
    }
    PaintBackground();
    DrawChildren(region, m_directMode, true);
    if (Enabled() && m_fullDrawPending)
        CopyImage(GetDrawDC(), m_pMemoryDC, m_x, m_y, m_width, m_height);
    if (clip)
        m_pMemoryDC->restore();
    m_fullDrawPending = false;
    UnlockElement();
}

void CPopupScreen::SetScreenDrawMode(bool direct, int count)
{
    if (direct == m_directMode)
        return;
    if (!direct && count > 0)
        CopyImage(GetDrawDC(), m_pMemoryDC, 0, 0, m_width, m_height);
    else
        ForEachWhileEnabled([&](CGraphic* child) { child->SetScreenDrawMode(direct, count); });
    m_directMode = m_fullDrawPending = direct;
    m_drawCount = count;
    if (!direct)
        ChangeDrawDC(m_pMemoryDC);
}
