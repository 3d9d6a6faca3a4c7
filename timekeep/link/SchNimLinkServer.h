#pragma once

#include "meshwire/NimLApp.h"
#include "platform/Event.h"
#include "timekeep/link/ConnSetting.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CNimLPayloadInfo;

// The server endpoint of the remote schedule link: its thread takes one
// request at a time, answers every method of it (CSchLinkService) and sends
// the answer back over the link the request came in on. Requests from a
// station the sender check refuses are dropped unanswered, so that only the
// stations the host listed may read or write this station's devices.
//
// Calling order: SetMyNode, SetLinkKey, SetSenderCheck, register
// sCallbackNotify under the server's endpoint key, StartThread; at the end
// DisableReceivePayload (the thread ends and sets its exit event), WaitThread,
// deregister.
class CSchNimLinkServer : public CNimLApp {
public:
    // Whether requests from this sender address (IPv4 in the low 32 bits) are served.
    using SenderCheck = std::function<bool(uint64_t address)>;

    CSchNimLinkServer() = default;
    ~CSchNimLinkServer() override;

    void SetMyNode(const _tagCONN_SETTING& node) { m_node = node; }
    const _tagCONN_SETTING& GetMyNode() const { return m_node; }
    void SetLinkKey(uint64_t key) { m_linkKey = key; }
    uint64_t GetLinkKey() const { return m_linkKey; }
    // Without a check no request is served.
    void SetSenderCheck(SenderCheck check);

    // Starts the serving thread once; it runs until receiving is disabled.
    void StartThread();
    bool HasThread() const { return m_thread != nullptr; }
    // Waits for the thread's end and joins it; at once without a thread.
    void WaitThread();
    // Set by the thread as it ends.
    platform::Event& GetExitEvent() { return m_exitEvent; }

    // The answer to one request (the caller deletes it), or null when its
    // sender is not served.
    CNimLPayloadInfo* Answer(const CNimLPayloadInfo* request);

    // Requests answered and dropped so far, and a wait (real time, bounded)
    // until this many were handled in all.
    size_t GetAnsweredCount() const;
    size_t GetDroppedCount() const;
    bool WaitForHandled(size_t total, uint32_t boundMs) const;

private:
    void Run();
    bool IsServed(const CNimLPayloadInfo* request) const;
    void Count(bool answered);

    _tagCONN_SETTING m_node;
    uint64_t m_linkKey = 0;
    std::unique_ptr<std::thread> m_thread;
    platform::Event m_exitEvent{true, false};

    mutable std::mutex m_lock;
    mutable std::condition_variable m_handled;
    SenderCheck m_senderCheck;
    size_t m_answered = 0;
    size_t m_dropped = 0;
};
