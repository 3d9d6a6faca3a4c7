/*
 * Decides when an action runs: at once, after a delay, repeatedly while its trigger holds, or by
 * way of a confirmation dialog. The immediate kind calls the action directly inside Start. The
 * timed kinds wait on a worker thread and only post UM_RUN_ACTION to the screen window, so the
 * action itself is not run on the worker. Start, AbortCheck and StopWorker steer that worker
 * through one shared stop event.
 */
#include "vistel/actions/ActionActivator.h"

#include "include/UserMessages.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/actions/UserConfirmDlg.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <QWidget>

#include <algorithm>

namespace {

constexpr uint32_t kUnitMs = 100;

}  // namespace

void CActionActivator::_ActivateAction(platform::WindowId window) { platform::PostMsg(window, UM_RUN_ACTION, 0, 0); }

// ---- immediate ----------------------------------------------------------------

uint16_t CDefaultActivator::GetActivatorType() const { return ACTIVATOR_TYPE_IMMEDIATE; }

uint16_t CDefaultActivator::Start(platform::WindowId screen, QWidget* view)
{
    CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
    if (container)
        container->SetCurrentAction(m_pAction);
    if (m_pAction)
        m_pAction->DoAction(screen, view);
    if (container)
        container->SetCurrentAction(nullptr);
    return ACTIVATOR_TYPE_IMMEDIATE;
}

// ---- timed --------------------------------------------------------------------

CTimedActivator::~CTimedActivator() { StopWorker(); }

uint16_t CTimedActivator::GetActivatorType() const { return ACTIVATOR_TYPE_TIMED; }

uint16_t CTimedActivator::Start(platform::WindowId screen, QWidget*)
{
    m_screen = screen;
    // An earlier worker must be joined first: assigning to a std::thread that is still joinable
    // terminates the program.
    StopWorker();
    m_stop = std::make_unique<platform::Event>(false, false);
    m_worker = std::thread([this, stop = m_stop.get()] { Run(*stop); });
    return ACTIVATOR_TYPE_TIMED;
}

// Only signals and does not wait; the thread stays joinable until StopWorker joins it.
void CTimedActivator::AbortCheck()
{
    if (m_stop)
        m_stop->Set();
}

void CTimedActivator::StopWorker()
{
    if (m_worker.joinable()) {
        m_stop->Set();
        m_worker.join();
    }
    // The worker holds a plain reference to this event, so it is freed only after the join.
    m_stop.reset();
}

void CDelayActivator::Run(platform::Event& stop)
{
    // A timeout means the delay ran out undisturbed; a stop ends the wait early and nothing is
    // posted.
    if (stop.Wait(m_delayMs) == platform::kWaitTimeout)
        _ActivateAction(GetScreenWindow());
}

CContinuityActivator::CContinuityActivator(uint16_t value)
{
    // The low byte is the first wait and the high byte the repeat period, in units of 100 ms, with
    // zero counted as one. 0x0305 gives 500 ms, then 300 ms.
    const uint32_t first = value & 0xFF;
    const uint32_t repeat = value >> 8;
    m_firstMs = (first ? first : 1) * kUnitMs;
    m_repeatMs = (repeat ? repeat : 1) * kUnitMs;
}

void CContinuityActivator::Run(platform::Event& stop)
{
    _ActivateAction(GetScreenWindow());
    uint32_t wait = m_firstMs;
    while (stop.Wait(wait) == platform::kWaitTimeout) {
        wait = m_repeatMs;
        // Checked after each wait, so a trigger released meanwhile ends the thread without another
        // post.
        if (!m_pAction || !m_pAction->IsTriggered())
            return;
        // A run still at work skips this period rather than queueing another.
        if (m_pAction->GetStatus() != ACTION_STATUS_RUNNING)
            _ActivateAction(GetScreenWindow());
    }
}

// ---- confirmation -------------------------------------------------------------

uint16_t CDialogActivator::GetActivatorType() const { return ACTIVATOR_TYPE_CONFIRM; }

QPoint CDialogActivator::_ClampPosition(QSize dialog, QSize screen, int x, int y)
{
    const auto clamp = [](int at, int size, int room) {
        if (at < 0)
            return 0;
        // With x 900, width 300 and room 1000, the right edge would be 1200, so x becomes 700.
        return at + size > room ? room - size : at;
    };
    return QPoint(clamp(x, dialog.width(), screen.width()), clamp(y, dialog.height(), screen.height()));
}

uint16_t CDialogActivator::Start(platform::WindowId screen, QWidget* view)
{
    if (!view)
        return 0;
    auto* dialog = new CUserConfirmDlg(view);
    dialog->SetParentHWND(screen);
    if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
        container->AddUserConfirmDlg(screen, dialog);
    dialog->setCursor(Qt::ArrowCursor);
    const QPoint at = _ClampPosition(dialog->size(), view->size(), m_x, m_y);
    dialog->move(at);
    dialog->SetCloseTimer(m_closeMs);
    dialog->show();
    return ACTIVATOR_TYPE_CONFIRM;
}
