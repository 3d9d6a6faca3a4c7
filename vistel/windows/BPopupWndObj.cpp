/*
 * Turns changes of a bit into requests to open or close a popup window. MakeDrawRegion compares
 * each reading with the last one; RequestWindow places the screen and issues the ticket, and
 * PostClose asks for the close. NotifyHideWindow only writes the bit.
 */
#include "vistel/windows/BPopupWndObj.h"

#include "vistel/actions/DeviceWrite.h"

CBPopupWndObj::CBPopupWndObj(QPainter* drawDC, uint32_t depth, uint16_t objectId, platform::WindowId window,
                             uint8_t screenKind, uint32_t screenId, int x, int y, uint8_t anchor, uint8_t onState,
                             QWidget* view)
    : CPopupWndBase(drawDC, depth, window, view, screenKind, x, y, anchor), m_onState(onState ? 1 : 0),
      m_screenId(screenId)
{
    SetObjectID(objectId);
}

bool CBPopupWndObj::MakeDrawRegion(QRegion*, bool)
{
    m_changed = false;
    // The host's first refresh runs before its window shows: the bit is
    // looked at from the second one on.
    if (m_firstRefresh) {
        m_firstRefresh = false;
        return false;
    }
    uint8_t value = 0;
    if (!ReadBit(&value)) {
        m_stateSeen = false;
        m_lastState = m_onState ? 0 : 1;
        PostClose();
        return false;
    }
    // With ON state 1, the readings 0, 1, 1 request the window once, at the first 1. A failed read
    // clears m_stateSeen, so a 1 after it requests again.
    if (value == m_onState && (!m_stateSeen || value != m_lastState || m_firstEvaluation))
        RequestWindow();
    else if (value != m_onState && value != m_lastState)
        PostClose();
    m_firstEvaluation = false;
    m_lastState = value;
    m_stateSeen = true;
    return false;
}

void CBPopupWndObj::RequestWindow()
{
    const CScreenInfo* screen = FindScreen(m_screenId);
    if (!screen || HoldsTicket())
        return;
    const QPoint corner = CornerFor(*screen);
    if (HasPosition(corner))
        IssueAndOpen(m_screenId, corner);
}

void CBPopupWndObj::NotifyHideWindow()
{
    DeviceTarget target;
    if (CDeviceInfo* bit = GetDevice(0))
        target.target = *bit;
    if (CDeviceInfo* offset = GetDevice(1)) {
        target.offset = *offset;
        target.useOffset = true;
    }
    // m_lastState is left alone, so the next refresh sees the OFF value as a change and calls
    // PostClose.
    WriteBitValue(target, m_onState ? 0 : 1);
}
