#pragma once

#include "platform/Event.h"
#include "platform/Poster.h"

#include <QPoint>
#include <QSize>

#include <cstdint>
#include <memory>
#include <thread>

class CObjectAction;
class QWidget;

// Decides when an action runs: at once, after a delay, repeatedly while the
// object is held, or after the operator confirmed it. Workers never run an
// action themselves: they post UM_RUN_ACTION to the screen window, whose
// handler runs it on the user-interface thread. All waits read the
// injectable clock.
class CActionActivator {
public:
    CActionActivator() = default;
    virtual ~CActionActivator() = default;
    CActionActivator(const CActionActivator&) = delete;
    CActionActivator& operator=(const CActionActivator&) = delete;

    void SetActionObj(CObjectAction* action) { m_pAction = action; }
    CObjectAction* GetActionObj() const { return m_pAction; }

    virtual uint16_t GetActivatorType() const = 0;
    virtual uint16_t Start(platform::WindowId screen, QWidget* view) = 0;
    virtual void AbortCheck() {}
    virtual void EndCheck() {}

protected:
    // Posts UM_RUN_ACTION (0, 0) to the window.
    static void _ActivateAction(platform::WindowId window);

    CObjectAction* m_pAction = nullptr;
};

// Runs the action inside Start.
class CDefaultActivator : public CActionActivator {
public:
    uint16_t GetActivatorType() const override;
    uint16_t Start(platform::WindowId screen, QWidget* view) override;
};

// The worker of the timed activators: one thread per press, stopped by an
// auto-reset event and joined before the next press and on destruction.
class CTimedActivator : public CActionActivator {
public:
    ~CTimedActivator() override;

    uint16_t GetActivatorType() const override;
    uint16_t Start(platform::WindowId screen, QWidget* view) override;
    void AbortCheck() override;
    void EndCheck() override { AbortCheck(); }

    platform::WindowId GetScreenWindow() const { return m_screen; }

protected:
    // The worker's body; returns when stop is signalled or its work is done.
    virtual void Run(platform::Event& stop) = 0;

private:
    void StopWorker();

    platform::WindowId m_screen = 0;
    std::unique_ptr<platform::Event> m_stop;
    std::thread m_worker;
};

// Runs the action once after a delay, unless released first.
class CDelayActivator : public CTimedActivator {
public:
    explicit CDelayActivator(uint32_t delayMs) : m_delayMs(delayMs) {}
    uint32_t GetDelay() const { return m_delayMs; }

protected:
    void Run(platform::Event& stop) override;

private:
    uint32_t m_delayMs;
};

// Runs the action at once, then after a first delay and every repeat
// interval while the object is held and its trigger holds. A period that
// ends while a run is still in progress is skipped, not queued.
class CContinuityActivator : public CTimedActivator {
public:
    // The low byte in tenths of a second is the first delay (0 gives 100 ms),
    // the high byte the repeat interval (0 gives 100 ms).
    explicit CContinuityActivator(uint16_t value);
    uint32_t GetFirstDelay() const { return m_firstMs; }
    uint32_t GetRepeatInterval() const { return m_repeatMs; }

protected:
    void Run(platform::Event& stop) override;

private:
    uint32_t m_firstMs;
    uint32_t m_repeatMs;
};

// Asks the operator first in a small dialog at the switch's position.
class CDialogActivator : public CActionActivator {
public:
    CDialogActivator(int x, int y, uint32_t closeMs) : m_x(x), m_y(y), m_closeMs(closeMs) {}

    uint16_t GetActivatorType() const override;
    // Opens the dialog as a child of the view and answers 40; without a view
    // no dialog can open, the action is not run and the answer is 0.
    uint16_t Start(platform::WindowId screen, QWidget* view) override;

    // Where a dialog asked at (x, y) goes so that it stays inside the screen.
    static QPoint _ClampPosition(QSize dialog, QSize screen, int x, int y);

private:
    int m_x;
    int m_y;
    uint32_t m_closeMs;
};
