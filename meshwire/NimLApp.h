#pragma once

#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CNimLLink;
class CNimLLinkManager;
class CNimLPayloadInfo;

// The base of every link endpoint. It keeps the payloads the link manager
// delivers to it, lets a client send a request and wait for the matching
// response with retries (SendReceive), and lets a server wait for requests
// (Receive) and answer them (Send).
//
// A derived class opens its link and registers sCallbackNotify, with itself as
// context, under its endpoint key (CNimLLinkManager::RegisterAppCallback); it
// deregisters that key before it is destroyed.
//
// A client: EnableReceivePayload, then SendReceive; on LINK_RESULT_OK it owns
// the response and deletes it with the request. A server loop: Receive without
// time limit; on LINK_RESULT_OK build a response with
// CNimLPayloadFactory::CreateResponsePayload, Send it (response wanted 0),
// delete both and loop; DisableReceivePayload from another thread ends it.
//
// A server answers from the link its requests came in on. A response is only
// taken from the address the request was sent to, so a server (or a panel
// stand-in on a loopback address) opens its link on that address: a link
// opened on address 0 answers from whatever address the system picks.
//
// Results: LINK_RESULT_OK (0), LINK_RESULT_TIMEOUT (1), LINK_RESULT_ERROR (-1:
// stopped, no link manager, nothing could be written or the send failed).
// Times are in ms of platform::CurrentClock().
class CNimLApp {
public:
    // Binds the link manager that exists now (none: every send fails).
    CNimLApp();
    virtual ~CNimLApp();
    CNimLApp(const CNimLApp&) = delete;
    CNimLApp& operator=(const CNimLApp&) = delete;

    // Sends a payload over the link; the caller keeps it. A request gets a new
    // payload ID, and the response-wanted bit when responseWanted is not 0.
    int Send(uint64_t linkKey, CNimLPayloadInfo* payload, uint32_t responseWanted, int reserved = 0);
    // Sends a request and waits for its response, retries + 1 attempts each
    // with a new payload ID and the full time-out. A response counts only when
    // it answers this attempt's ID and comes from the node the request went to
    // (its sender's address, and the port and endpoint in its header). On
    // LINK_RESULT_OK the caller owns `response`.
    int SendReceive(uint64_t linkKey, CNimLPayloadInfo* request, uint32_t timeoutMs, int retries,
                    CNimLPayloadInfo*& response);
    // The same, running `meanwhile` once, on this thread, as soon as the
    // request is first out and before the wait for its answer: the caller's
    // own work (a file to open) overlaps the peer's.
    int SendReceive(uint64_t linkKey, CNimLPayloadInfo* request, uint32_t timeoutMs, int retries,
                    CNimLPayloadInfo*& response, const std::function<void()>& meanwhile);
    // Waits for the oldest request (LINK_WAIT_FOREVER: no limit); on
    // LINK_RESULT_OK the caller owns it. Responses stay for SendReceive. With
    // a link key the waiting thread reads that link itself when it can (a
    // server loop whose requests come in on it).
    int Receive(CNimLPayloadInfo*& payload, uint32_t timeoutMs, uint64_t linkKey = 0);

    // Takes a payload the link manager delivers (on its worker thread).
    void CallbackNotify(CNimLPayloadInfo* payload);
    // The callback derived classes register: CallbackNotify on the context.
    static void sCallbackNotify(void* context, CNimLPayloadInfo* payload);

    // Waits end at once with LINK_RESULT_ERROR while disabled; payloads that
    // arrive are still kept. Disabling also ends a read of the link on the
    // waiting thread.
    void EnableReceivePayload();
    void DisableReceivePayload();
    // Attempts of SendReceive that timed out since construction.
    uint16_t GetRetryCounter() const { return m_retryCounter; }
    // Payloads kept now.
    size_t GetReceivedCount();

protected:
    CNimLLinkManager* m_pLinkManager;

private:
    // Where a request went: its response must come from there.
    struct Peer {
        uint32_t address = 0;
        uint16_t port = 0;
        uint16_t cCode = 0;
        uint16_t classId = 0;
        uint8_t objectId = 0;
        uint8_t instanceId = 0;
    };
    struct Received {
        uint32_t tick;
        CNimLPayloadInfo* payload;
    };
    // What a thread waits for while it reads the link itself: the response
    // to its request, or (`request`) the next request of a serving loop. What
    // it reads and delivers goes straight to the wait, not through the kept
    // payloads, their lock and the wait's event.
    struct Awaited {
        const CNimLApp* app;
        uint32_t payloadId;
        const Peer* from;
        CNimLPayloadInfo* taken;
        bool request = false;
    };
    static thread_local Awaited* t_awaited;

    void _LockList();
    void _UnlockList();
    void _RemoveWaitEvent(platform::Event* event);
    bool _GetRequestPayload(CNimLPayloadInfo*& payload);
    bool _TakeRequestLocked(CNimLPayloadInfo*& payload);
    // Takes the response; when there is none it enlists `enlist` (set at once
    // if anything is kept), and when there is one it delists `delist`.
    bool _GetResponsePayload(uint32_t payloadId, const Peer& from, CNimLPayloadInfo*& payload,
                             platform::Event* enlist, platform::Event* delist);
    bool _TakeResponseLocked(uint32_t payloadId, const Peer& from, CNimLPayloadInfo*& payload);
    // Whether the response answers the request of that ID sent to `from`.
    static bool Answers(const CNimLPayloadInfo* response, uint32_t payloadId, const Peer& from);
    // `link`: the link this wait may read (null: none).
    int _ReceiveResponsePayload(const std::shared_ptr<CNimLLink>& link, uint32_t payloadId, const Peer& from,
                                uint32_t timeoutMs, CNimLPayloadInfo*& payload);
    // With the link's reading turn taken: takes what the wait wants when it
    // is kept, else reads the link once for it (`read`: the link's ReadOnce
    // result, 0 when it did not read), then gives the turn back; true when
    // taken. After a stop only what the read delivered is taken.
    bool _ReadOnceFor(CNimLLink* link, Awaited& awaited, uint32_t timeoutMs, CNimLPayloadInfo*& payload,
                      int& read);
    bool _TakeAwaitedLocked(const Awaited& awaited, CNimLPayloadInfo*& payload);
    // The link a wait may read: the key's link while the clock runs in real
    // time (a socket's poll cannot wait on a fake clock), else null.
    std::shared_ptr<CNimLLink> _ReadableLink(uint64_t linkKey) const;
    // The same for a link already looked up.
    static std::shared_ptr<CNimLLink> _ReadableLink(std::shared_ptr<CNimLLink> link);
    // Writes the payload, or rewrites only its ID once written; false when it cannot be written.
    static bool WriteOrUpdate(CNimLPayloadInfo* payload);
    static Peer PeerOf(const CNimLPayloadInfo* request);

    std::recursive_mutex m_lock;
    // In arrival order. A vector: it holds a payload or two at a time, and a
    // client that takes an answer per exchange then allocates nothing for it.
    std::vector<Received> m_received;
    // The requests among them: a request read by a serving loop goes to it
    // directly only while none is kept from before, so requests keep their order.
    std::atomic<uint32_t> m_keptRequests{0};
    std::vector<platform::Event*> m_waitEvents;
    platform::Event m_stopEvent{true, false};
    platform::Event m_receiveEvent{false, false};
    bool m_running = true;
    uint16_t m_retryCounter = 0;
    // The links this endpoint's threads read now: DisableReceivePayload, and
    // a payload another thread delivers, end such a read.
    struct Reading {
        std::thread::id thread;
        CNimLLink* link;
    };
    // Noted under m_lock, with the look for what the read waits for.
    void _ForgetReadingLocked(CNimLLink* link);
    void _WakeReaders(bool othersOnly);
    std::vector<Reading> m_reading;
};
