#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CAbstractStatemachine;

// One state of a token-driven machine. ProcessToken answers a command token
// (builds the reply) and may name a next state; a state that hands the token
// on to its next state clears `stop`, and the machine runs the same token
// again there. Each state has a time-out timer whose identifier is its state
// ID, so IDs are 100 or more (smaller identifiers are the machine's idle
// timer).
class CAbstractState {
public:
    static constexpr uint32_t kFirstStateId = 100;

    CAbstractState(CAbstractStatemachine* machine, uint32_t timeoutMs);
    virtual ~CAbstractState();
    CAbstractState(const CAbstractState&) = default;
    CAbstractState& operator=(const CAbstractState&) = default;

    // The reply a state gives a command it does not process.
    virtual void _MakeDefaultFrame(uint16_t token, const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply) = 0;
    // status is shared by every pass of one command; false sends the reply
    // built and returns the machine to its initial state.
    virtual bool ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token, const uint8_t* data,
                              uint32_t length, std::vector<uint8_t>& reply, bool& stop) = 0;
    virtual void SetTransitionArgs(void* first, void* second)
    {
        static_cast<void>(first);
        static_cast<void>(second);
    }
    // Entry starts the state's timer, exit stops it.
    virtual void EntryAction();
    virtual void ExitAction();
    virtual uint32_t GetStateID() const { return m_stateId; }

    // Remembers the state (when not null) as next, handing it the arguments.
    void SetNextState(CAbstractState* state, void* first = nullptr, void* second = nullptr);
    // The next state named, cleared as it is taken.
    CAbstractState* GetNextState();

    void _SetTimer();
    void _KillTimer();
    void ResetTimer();

    // Whether the state's time-out has passed on the clock while its timer
    // event has not been handled yet (its thread busy, or a test's clock moved).
    bool IsTimeUp() const;

    bool IsActive() const { return m_active; }
    void StopProcessing() { m_stopProcessing = true; }
    bool IsStopProcessing() const { return m_stopProcessing; }
    uint32_t GetTimeOut() const { return m_timeoutMs; }
    QString ToString() const { return m_name; }

protected:
    CAbstractState* m_nextState = nullptr;
    bool m_active = false;
    bool m_timerEnabled = true;
    uint32_t m_timeoutMs;
    uint32_t m_stateId = 0;
    // Free for derived states.
    uint8_t m_flags[3] = {};
    QString m_name;
    CAbstractStatemachine* m_machine;
    bool m_stopProcessing = false;
    // The tick at which the running timer was started.
    uint64_t m_timerStartTick = 0;
};
