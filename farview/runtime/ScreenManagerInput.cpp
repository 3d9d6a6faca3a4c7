#include "farview/runtime/ScreenManager.h"

#include "include/UserMessages.h"

#include <QMouseEvent>

QPoint CScreenManager::ScreenPoint(QPoint client) const
{
    QPoint point = client + GetScrollPosition();
    if (const CMemoryDC* buffer = GetMemoryDC())
        buffer->ScalePoint(point, true);
    return point;
}

void CScreenManager::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint(), false);
}

void CScreenManager::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
}

void CScreenManager::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
}

void CScreenManager::OnLButtonDown(QPoint, bool) {}
void CScreenManager::OnLButtonUp(QPoint) {}
void CScreenManager::OnMouseMove(QPoint, bool) {}
void CScreenManager::InitBroker() {}
void CScreenManager::ReleaseBrokerActions() {}
void CScreenManager::UpdateCursor() {}
intptr_t CScreenManager::OnRunAction(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnCancelAction(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnReleaseActions(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnTicketMouseEvent(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnRestartSecurityTimer(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnVKeypadDone(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnHardwareButtonDown(uintptr_t, intptr_t) { return 0; }
intptr_t CScreenManager::OnHardwareButtonUp(uintptr_t, intptr_t) { return 0; }
