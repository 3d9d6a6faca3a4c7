#pragma once

#include "platform/Event.h"
#include "platform/SingletonSlot.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// A hook for tracing the bytes a link writes and receives. Nothing in the
// system creates, feeds or starts it: blocks are queued and never consumed,
// and its thread procedure only waits for the stop event.
class CNimLLinkDebugger {
public:
    // The singleton, made on the first call (no events, empty queue).
    static CNimLLinkDebugger* Instance();
    static CNimLLinkDebugger* GetInstance();
    // Closes and deletes the singleton; tests call it between cases.
    static void ResetForTesting();
    ~CNimLLinkDebugger();

    // Makes the stop and notify events.
    void Init();
    // Both do nothing: -1.
    int Start();
    int Stop();
    // Queue a block of length + 10 bytes (the bytes themselves are not kept)
    // and signal the notify event.
    void SetWritePayload(const uint8_t* data, uint32_t length);
    void SetReceivePayload(const uint8_t* data, uint32_t length);
    // Waits for the stop event, waking on the notify event without touching
    // the queue. Returns when stopped (at once before Init).
    void SendDebugPayload();
    // Thread procedure running SendDebugPayload; returns its exit code.
    static uint32_t sSendDebugPayload(void* context);
    // Sets the stop event and frees every queued block.
    void Close();

    size_t GetQueuedCount();

private:
    CNimLLinkDebugger() = default;
    void Queue(uint32_t length);
    void _Lock() {}
    void _Unlock() {}

    std::unique_ptr<platform::Event> m_pStop;
    std::unique_ptr<platform::Event> m_pNotify;
    std::mutex m_lock;
    std::deque<std::vector<uint8_t>> m_queue;

    static platform::SingletonSlot<CNimLLinkDebugger> t_pNimLLinkDebugger;
};
