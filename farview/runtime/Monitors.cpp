/*
 * Takes a snapshot of the screens Qt lists when a CMonitors is made; lookups by index read that
 * snapshot, while FindMonitor asks Qt afresh.
 */
#include "farview/runtime/Monitors.h"

#include <QGuiApplication>
#include <QScreen>

bool CMonitor::GetMonitorRect(QRect* rect) const
{
    if (!m_screen || !rect)
        return false;
    *rect = m_screen->geometry();
    return true;
}

CMonitors::CMonitors()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    m_monitors.reserve(static_cast<size_t>(screens.size()));
    for (QScreen* screen : screens)
        m_monitors.push_back(std::make_unique<CMonitor>(screen));
}

CMonitor CMonitors::GetMonitor(int index) const
{
    if (index < 0 || index >= GetCount())
        return CMonitor();
    return *m_monitors[static_cast<size_t>(index)];
}

bool CMonitors::FindMonitor(const QScreen* sought)
{
    // Only the pointer is compared, so sought is not dereferenced and may belong to a screen since
    // removed.
    return sought && QGuiApplication::screens().contains(sought);
}
