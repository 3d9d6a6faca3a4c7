#include "vistel/screens/BaseScreen.h"

#include "tagpool/acquisition/DeviceAcq.h"

#include <QPainter>

CBaseScreen::CBaseScreen(QPainter* targetDC, uint32_t screenId, int width, int height, QWidget* view)
    : CScreen(targetDC, screenId, width, height, view)
{
    m_directBackground = true;
    m_directMode = true;
}

void CBaseScreen::Draw(const QRegion* region)
{
    // A touch draws its object into the same painter on the user-interface
    // thread under the element lock: the clip set here and restored below,
    // and the copy, are not to meet it halfway.
    LockElement();
    QPainter* clipped = nullptr;
    if (m_drawCount > 0 && region) {
        clipped = m_directMode ? GetDrawDC() : m_pMemoryDC;
        // The clip lives in a saved state of its own: once the objects' texts
        // have clipped and restored on the painter, a clip merely switched
        // off and set again is no longer obeyed, and the background would
        // cover every unchanged object.
        if (clipped) {
            clipped->save();
            clipped->setClipRegion(*region);
        }
    }
    if (!m_directMode || m_fullDrawPending)
        PaintBackground();
    DrawChildren(region, m_directMode, m_regionDrawMode);
    if (Enabled() && m_directMode && m_fullDrawPending)
        CopyImage(GetDrawDC(), m_pMemoryDC, m_x, m_y, m_width, m_height);
    if (clipped)
        clipped->restore();
    m_fullDrawPending = false;
    UnlockElement();
}

void CBaseScreen::RegisterWhileHeld(bool insert)
{
    // The host pauses the acquisition first; while it runs, nothing changes.
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance()) {
        const int status = acq->GetAcqStatus();
        if (status == ACQ_STARTED || status == ACQ_RESTARTED)
            return;
    }
    if (RegisterScreenDevices(insert))
        CallChildrenDevices(insert);
}

void CBaseScreen::InsertDevsToAcqList()
{
    RegisterWhileHeld(true);
}

void CBaseScreen::RemoveDevsFromAcqList()
{
    RegisterWhileHeld(false);
}
