#pragma once

#include "linkwell/session/AbstractState.h"
#include "linkwell/services/ManageableInterface.h"
#include "platform/Poster.h"

#include <QObject>
#include <QString>

#include <atomic>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class QTimerEvent;

// A protocol machine driven by command tokens from a link; it registers
// with the communication manager for its life and answers its holds. It owns a
// registry of states, one of which is current; ReceiveData runs each command
// through the current state. It lives as a QObject on its owner's thread:
// its timers (the machine's idle timer and each state's time-out) fire there,
// and a transition posted from another thread (message WM_USER+1031, wParam
// the target state) arrives there, all serialised with commands by the
// machine's lock.
//
// A state time-out (timer identifier 100 or more) returns the machine to its
// initial state; the idle timer (identifier = the application ID) tells the
// owner window with WM_USER+1, wParam 1, when it is enabled. While held, a
// command changes no state and is answered by _MakeDefaultFrame.
class CAbstractStatemachine : public QObject, public CManageableInterface {
public:
    static constexpr uint32_t kTransitionMessage = 0x400 + 1031;
    static constexpr uint32_t kIdleNotice = 0x400 + 1;
    // A token is run through at most this many states in one command.
    static constexpr int kMaxPasses = 12;

    CAbstractStatemachine(platform::WindowId owner, unsigned applicationId, const QString& name,
                          unsigned long instance, bool idleTimerEnabled, unsigned idleTimeoutMs);
    ~CAbstractStatemachine() override;

    virtual void _SetInitialState() = 0;
    virtual void _MakeDefaultFrame(uint16_t token, const uint8_t* data, uint32_t length,
                                   std::vector<uint8_t>& reply) = 0;
    // The one entry for commands; false when the command was not processed
    // (held, or a state refused it). The reply is sent either way.
    virtual bool ReceiveData(uint16_t token, const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply);
    // Leaves the current state, deletes every state and stops the timers.
    virtual bool DestroyWindow();

    // Work that must not run under the machine's lock (a blocking message to
    // another thread's window, a pause): asked for while this thread holds
    // the lock (a command, a timer, a transition, a close), it runs once the
    // outermost holder has let go, before that call returns; otherwise it
    // runs at once. A window thread that takes the lock (a timer, a close) is
    // then never waiting for a thread that waits for that window.
    void AfterUnlock(std::function<void()> work);
    // Waits up to ms of the clock, ending early once the machine is
    // abandoned; false when it was.
    bool Pause(uint32_t ms);
    // The link has let the machine go: pauses end at once.
    void Abandon() { m_abandoned = true; }

    // Adopts the state unless one with the same ID is registered (false: the
    // caller keeps it).
    bool RegisterState(CAbstractState* state);
    CAbstractState* FindState(uint32_t stateId) const;
    // Exit action of the current state, entry action of the new one; false
    // for a state not registered or with no state current.
    bool _Transition(CAbstractState* state);
    long OnStateTransition(CAbstractState* state);
    void OnTimer(unsigned timerId);

    // The manager calls these under its own lock, which a command of this
    // machine may be waiting for: they take no lock of the machine. A command
    // under way ends as it began, and the next one finds the hold; one that
    // goes on to ask for the device is refused, since the manager grants it
    // to one party at a time.
    bool Hold(unsigned kind, unsigned applicationId, unsigned argument) override;
    void Release() override;
    bool IsOnRunning() override { return true; }
    unsigned GetApplicationID() override { return m_applicationId; }
    unsigned GetCurrentProtocol() override { return _GetProtocolID(); }
    unsigned _GetProtocolID() const { return m_currentToken; }

    void StopProcessing();
    void _SetTimer();
    void _KillTimer();
    // Restarts the idle timer and the current state's timer: the link calls
    // it for every file block, so neither fires during a long transfer.
    void ResetTimer();

    // Starts (or restarts) and stops a timer on the machine's thread.
    void StartTimer(unsigned timerId, unsigned periodMs);
    void StopTimer(unsigned timerId);
    bool IsTimerRunning(unsigned timerId) const;

    QString ToString() const { return m_name; }
    unsigned GetCurrentToken() const { return m_currentToken; }
    CAbstractState* GetCurrentState() const { return m_currentState; }
    // The machine's lock, taken as every holder takes it: work left for
    // after the lock runs when the outermost holder lets go.
    void _Lock() { EnterLock(); }
    void _Unlock() { LeaveLock(); }

    // The protocol status word; Hold grants only while it is 0 or 0x2000.
    void SetProtocolStatus(uint32_t status) { m_protocolStatus = status; }

protected:
    // For _SetInitialState: the current state's exit action (no entry action
    // for the initial state), then the initial state is current.
    void SetInitialStateTo(CAbstractState* initial);

    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Holds the machine's lock for a scope, as EnterLock and LeaveLock.
    class Locked;
    void EnterLock();
    // Runs the work left for after the lock once the outermost holder has
    // let go of it.
    void LeaveLock();
    void RunOnOwnThread(std::function<void()> work);
    void DeleteStates();

    platform::WindowId m_owner;
    unsigned m_applicationId;
    unsigned m_idleTimeoutMs;
    bool m_idleTimerEnabled;
    QString m_name;
    std::recursive_mutex m_lock;
    // How deep the lock is held (by one thread: it is recursive), and the
    // work left for when it is let go; both under m_lock.
    int m_lockDepth = 0;
    std::vector<std::function<void()>> m_afterUnlock;
    std::atomic<bool> m_abandoned{false};
    unsigned m_currentToken = 0;
    std::atomic<bool> m_held{false};
    std::atomic<uint32_t> m_protocolStatus{0};
    std::vector<CAbstractState*> m_states;
    CAbstractState* m_currentState = nullptr;

    // Our timer identifiers and the QObject timers that stand for them.
    mutable std::mutex m_timerLock;
    std::map<unsigned, int> m_timers;
};
