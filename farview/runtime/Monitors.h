#pragma once

#include <QRect>

#include <memory>
#include <vector>

class QScreen;

// One display monitor of the machine; null when made empty.
class CMonitor {
public:
    CMonitor() = default;
    explicit CMonitor(QScreen* screen) : m_screen(screen) {}
    virtual ~CMonitor() = default;

    QScreen* GetHandle() const { return m_screen; }
    // The monitor's whole rectangle in desktop coordinates (not its work
    // area); false, and the rectangle left as it was, for an empty monitor.
    bool GetMonitorRect(QRect* rect) const;

private:
    QScreen* m_screen = nullptr;
};

// The machine's display monitors, in the order the desktop lists them, taken
// once when made.
class CMonitors {
public:
    CMonitors();
    virtual ~CMonitors() = default;
    CMonitors(const CMonitors&) = delete;
    CMonitors& operator=(const CMonitors&) = delete;

    int GetCount() const { return static_cast<int>(m_monitors.size()); }
    // A copy of monitor index; an empty monitor for an index out of range.
    CMonitor GetMonitor(int index) const;
    // Whether the desktop lists that monitor now.
    static bool FindMonitor(const QScreen* sought);

private:
    std::vector<std::unique_ptr<CMonitor>> m_monitors;
};
