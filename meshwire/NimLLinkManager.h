#pragma once

#include "meshwire/NimLLink.h"
#include "platform/Event.h"
#include "platform/SingletonSlot.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CNimLPayloadInfo;

// Takes a payload delivered to an endpoint; the endpoint owns it from then on.
using FPAppCallback = void (*)(void* context, CNimLPayloadInfo* payload);

// How an endpoint takes the requests and notices sent to it. Responses always
// go to their endpoint on the link's receive thread, where their client waits.
enum class LinkDelivery {
    // Through the manager's queue, on its worker thread.
    queued,
    // At once on the link's receive thread: for an endpoint whose callback
    // only keeps the payload for a thread of its own and never blocks (a
    // server loop of CNimLApp), so a request reaches it with one hand-off.
    direct,
};

// The process-wide hub of the link protocol. It owns the open links (shared by
// reference count, found by link key), keeps the endpoints (found by endpoint
// key), hands every payload a link receives to the endpoint its destination
// names (responses, and payloads for endpoints registered for direct delivery,
// at once; the rest through a queue and its own worker thread), and hands out
// payload IDs.
//
// Calling order: Instance, Init; for each endpoint OpenLink, RegisterAppCallback
// and StartServer (a link opened later needs StartServer again; running
// threads are left alone); at the end StopServer, Close and delete.
//
// Keys: link key = IPv4 address << 32 | link type << 16 | local port;
// endpoint key = CCode << 32 | class ID << 16 | object ID << 8 | instance ID.
class CNimLLinkManager {
public:
    // The singleton, made on the first call.
    static CNimLLinkManager* Instance();
    // The singleton or null.
    static CNimLLinkManager* GetInstance();
    // Stops, closes and deletes the singleton; tests call it between cases.
    static void ResetForTesting();
    ~CNimLLinkManager();

    // Readies the notify event; needed again after Close.
    void Init();

    // Opens (type LINK_TYPE_UDP only) or shares the link at (address, port)
    // and writes its key. Port 0 asks the system for a free port, and the key
    // then carries the port it gave. 0, or -1 for another type or when the
    // port cannot be bound (nothing remains of the attempt).
    int OpenLink(uint16_t linkType, uint16_t option, uint64_t address, uint16_t port, uint64_t& linkKey);
    // Drops one reference; the last one deletes the link. -1 for an unknown key.
    int CloseLink(uint64_t linkKey);
    // -1 when the key is taken already (the first callback stays).
    int RegisterAppCallback(uint64_t appKey, FPAppCallback callback, void* context,
                            LinkDelivery delivery = LinkDelivery::queued);
    // Removes the endpoint; once it returns, no callback of that endpoint runs
    // any more. Returns -1 whatever happened (callers ignore it).
    int DeregisterAppCallback(uint64_t appKey);
    // The link's SendData result (0 sent, -1 not sent), or -1 for an unknown key.
    // No lock is held during the send.
    int SendData(uint64_t linkKey, CNimLPayloadInfo* payload);
    // The next payload ID: 1 first, wrapping after 2^32 - 1. Any thread.
    uint32_t GetPayloadID();

    // Starts the worker and the receive threads of the open links. 0.
    int StartServer();
    // Ends the worker and the receive threads; queued payloads stay queued. 0.
    int StopServer();
    // Deletes every link whatever its references, forgets every endpoint and
    // deletes every queued payload.
    void Close();

    // The receive function every link gets: queues the payload (deletes it
    // when there is no manager).
    static void sCallbackRecvByLink(CNimLPayloadInfo* payload, uint32_t reserved);
    void _RegisterPayload(CNimLPayloadInfo* payload);
    // Dispatches the oldest queued payload, if any.
    void ProcessPayload();
    // Hands a payload to the endpoint its destination names (deletes it when
    // there is none).
    void Dispatch(CNimLPayloadInfo* payload);
    // The worker thread's procedure; returns its exit code.
    static uint32_t WorkerWaitRecvMsg(void* context);

    platform::Event* GetRecvNotifyEvent() const { return m_pNotify.get(); }
    bool GetRunningOK() const { return m_running; }
    void SetRunningOK(bool running) { m_running = running; }
    size_t GetQueuedCount() const;
    // References of the link, 0 for an unknown key.
    long GetLinkRefCount(uint64_t linkKey) const;
    // Open links and registered endpoints now, and whether an endpoint calls
    // back into `context` (an endpoint that is gone must not).
    size_t GetLinkCount() const;
    size_t GetAppCount() const;
    bool HasAppContext(const void* context) const;

    static uint64_t sGenerateAppInstanceID(uint16_t cCode, uint16_t classId, uint8_t objectId, uint8_t instanceId);
    static uint64_t sGenerateLinkKey(uint64_t address, uint16_t linkType, uint16_t port);

    // The open link of the key, or null; the link stays usable while it is held.
    std::shared_ptr<CNimLLink> FindLink(uint64_t linkKey) const;

    // Names, for its scope, the endpoint (its callback's context) whose own
    // wait this thread reads a link for. The payloads it reads for that
    // endpoint (responses, and requests of a direct endpoint) then reach the
    // endpoint without the endpoint look-up under the lock, once one look-up
    // found it and while no endpoint changed: the endpoint cannot go
    // meanwhile, as its own thread is here. The other end of an exchange,
    // when it runs in this process, takes that lock for every payload too.
    class ReadingFor {
    public:
        explicit ReadingFor(const void* context);
        ~ReadingFor();
        ReadingFor(const ReadingFor&) = delete;
        ReadingFor& operator=(const ReadingFor&) = delete;

    private:
        const void* m_outer;
    };

private:
    CNimLLinkManager() = default;
    // The open links, taken under the lock and used outside it.
    std::vector<std::shared_ptr<CNimLLink>> SnapshotLinks() const;
    // Counts a change to the links (under m_linkLock): threads look up again.
    static void LinksChanged();

    struct Endpoint {
        FPAppCallback callback = nullptr;
        void* context = nullptr;
        LinkDelivery delivery = LinkDelivery::queued;
    };
    static uint64_t DestinationOf(const CNimLPayloadInfo* payload);
    // Dispatch of a payload whose header _RegisterPayload has read already.
    void Deliver(CNimLPayloadInfo* payload);
    // Hands the payload to the endpoint this thread reads for when the last
    // look-up found it for this payload's destination; false otherwise.
    bool DeliverToReader(CNimLPayloadInfo* payload);

    mutable std::mutex m_linkLock;
    std::map<uint64_t, std::shared_ptr<CNimLLink>> m_links;
    // Held while a callback runs, so that deregistering waits for it.
    mutable std::recursive_mutex m_appLock;
    std::map<uint64_t, Endpoint> m_apps;
    mutable std::mutex m_queueLock;
    std::deque<CNimLPayloadInfo*> m_queue;
    std::unique_ptr<platform::Event> m_pNotify;
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_pWorker;
    std::atomic<uint32_t> m_payloadId{0};

    static platform::SingletonSlot<CNimLLinkManager> t_pNimLLinkManager;
};
