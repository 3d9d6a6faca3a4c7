#include "meshwire/NimLLinkManager.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkUDP.h"
#include "meshwire/NimLPayloadInfo.h"

#include <thread>
#include <utility>
#include <vector>

platform::SingletonSlot<CNimLLinkManager> CNimLLinkManager::t_pNimLLinkManager;

CNimLLinkManager* CNimLLinkManager::Instance()
{
    return t_pNimLLinkManager.Instance([] { return new CNimLLinkManager; });
}

CNimLLinkManager* CNimLLinkManager::GetInstance() { return t_pNimLLinkManager.GetInstance(); }

void CNimLLinkManager::ResetForTesting()
{
    // The server stops outside the slot's lock: a thread it waits for may
    // still ask for the instance.
    if (CNimLLinkManager* m = GetInstance())
        m->StopServer();
    t_pNimLLinkManager.ResetForTesting();
}

CNimLLinkManager::~CNimLLinkManager()
{
    // From here on a link's late delivery is deleted, not queued.
    t_pNimLLinkManager.Forget(this);
    StopServer();
    Close();
}

uint64_t CNimLLinkManager::sGenerateAppInstanceID(uint16_t cCode, uint16_t classId, uint8_t objectId,
                                                  uint8_t instanceId)
{
    return static_cast<uint64_t>(cCode) << 32 | static_cast<uint64_t>(classId) << 16 |
           static_cast<uint64_t>(objectId) << 8 | instanceId;
}

uint64_t CNimLLinkManager::sGenerateLinkKey(uint64_t address, uint16_t linkType, uint16_t port)
{
    return (address & 0xFFFFFFFFu) << 32 | static_cast<uint64_t>(linkType) << 16 | port;
}

void CNimLLinkManager::Init()
{
    std::lock_guard lock(m_queueLock);
    if (!m_pNotify)
        m_pNotify = std::make_unique<platform::Event>(true, false);
}

namespace {

// Counts every change to any manager's links, so a thread's last look-up is
// known to hold while the count stands (a manager made later at the same
// address changes it too).
std::atomic<uint64_t> g_linkChanges{0};

// The last link a thread looked up. A thread sends and reads on one link
// exchange after exchange (a client's requests, a server's answers): while
// no link changed, it finds that link again without the manager's lock,
// which the other end of the exchange takes too when it runs in this process.
struct LastLink {
    const CNimLLinkManager* manager = nullptr;
    uint64_t key = 0;
    uint64_t changes = 0;
    // Weak: a closed link goes when its last user lets it go, not when this
    // thread looks up another.
    std::weak_ptr<CNimLLink> link;
};
thread_local LastLink t_lastLink;

}  // namespace

std::shared_ptr<CNimLLink> CNimLLinkManager::FindLink(uint64_t linkKey) const
{
    LastLink& last = t_lastLink;
    // Read before the look-up: a change made meanwhile counts on, and the
    // next look-up takes the lock again.
    const uint64_t changes = g_linkChanges.load(std::memory_order_acquire);
    if (last.manager == this && last.key == linkKey && last.changes == changes) {
        if (std::shared_ptr<CNimLLink> link = last.link.lock())
            return link;
    }
    std::shared_ptr<CNimLLink> link;
    {
        std::lock_guard lock(m_linkLock);
        auto it = m_links.find(linkKey);
        if (it != m_links.end())
            link = it->second;
    }
    if (link)
        last = LastLink{this, linkKey, changes, link};
    return link;
}

void CNimLLinkManager::LinksChanged() { g_linkChanges.fetch_add(1, std::memory_order_release); }

namespace {

// The same for the endpoints: counts every registration and removal.
std::atomic<uint64_t> g_appChanges{0};

// The endpoint a thread last delivered to while reading a link for that
// endpoint's own wait (see ReadingFor).
struct LastEndpoint {
    const CNimLLinkManager* manager = nullptr;
    uint64_t key = 0;
    uint64_t changes = 0;
    FPAppCallback callback = nullptr;
    void* context = nullptr;
    LinkDelivery delivery = LinkDelivery::queued;
};
thread_local LastEndpoint t_lastEndpoint;
thread_local const void* t_readingFor = nullptr;

}  // namespace

CNimLLinkManager::ReadingFor::ReadingFor(const void* context) : m_outer(std::exchange(t_readingFor, context)) {}

CNimLLinkManager::ReadingFor::~ReadingFor() { t_readingFor = m_outer; }

bool CNimLLinkManager::DeliverToReader(CNimLPayloadInfo* payload)
{
    const LastEndpoint& last = t_lastEndpoint;
    if (!t_readingFor || last.context != t_readingFor || last.manager != this ||
        last.changes != g_appChanges.load(std::memory_order_acquire) || last.key != DestinationOf(payload) ||
        !(last.delivery == LinkDelivery::direct ||
          (payload->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_RESPONSE)))
        return false;
    payload->ReadAfterHeader();
    last.callback(last.context, payload);
    return true;
}

int CNimLLinkManager::OpenLink(uint16_t linkType, uint16_t option, uint64_t address, uint16_t port,
                               uint64_t& linkKey)
{
    uint64_t key = sGenerateLinkKey(address, linkType, port);
    std::lock_guard lock(m_linkLock);
    if (port != 0) {
        auto it = m_links.find(key);
        if (it != m_links.end()) {
            it->second->AddRefCount();
            linkKey = key;
            return 0;
        }
    }
    if (linkType != LINK_TYPE_UDP)
        return -1;
    auto link = std::make_shared<CNimLLinkUDP>();
    link->SetFPRecvByLink(&CNimLLinkManager::sCallbackRecvByLink);
    if (link->Open(option, address, port) != 0)
        return -1;
    if (port == 0)
        key = sGenerateLinkKey(address, linkType, link->GetLocalPort());
    link->AddRefCount();
    m_links[key] = link;
    LinksChanged();
    linkKey = key;
    return 0;
}

int CNimLLinkManager::CloseLink(uint64_t linkKey)
{
    std::shared_ptr<CNimLLink> last;
    {
        std::lock_guard lock(m_linkLock);
        auto it = m_links.find(linkKey);
        if (it == m_links.end())
            return -1;
        if (it->second->RemoveRefCount() > 0)
            return 0;
        last = std::move(it->second);
        m_links.erase(it);
        LinksChanged();
    }
    // Deleted outside the lock (its receive thread is joined), or by the
    // sender that still holds it, once that send is done.
    last.reset();
    return 0;
}

std::vector<std::shared_ptr<CNimLLink>> CNimLLinkManager::SnapshotLinks() const
{
    std::vector<std::shared_ptr<CNimLLink>> links;
    std::lock_guard lock(m_linkLock);
    for (const auto& [key, link] : m_links)
        links.push_back(link);
    return links;
}

long CNimLLinkManager::GetLinkRefCount(uint64_t linkKey) const
{
    auto link = FindLink(linkKey);
    return link ? link->GetRefCount() : 0;
}

size_t CNimLLinkManager::GetLinkCount() const
{
    std::lock_guard lock(m_linkLock);
    return m_links.size();
}

size_t CNimLLinkManager::GetAppCount() const
{
    std::lock_guard lock(m_appLock);
    return m_apps.size();
}

bool CNimLLinkManager::HasAppContext(const void* context) const
{
    std::lock_guard lock(m_appLock);
    for (const auto& [key, app] : m_apps) {
        if (app.context == context)
            return true;
    }
    return false;
}

int CNimLLinkManager::RegisterAppCallback(uint64_t appKey, FPAppCallback callback, void* context,
                                          LinkDelivery delivery)
{
    std::lock_guard lock(m_appLock);
    if (m_apps.count(appKey))
        return -1;
    m_apps[appKey] = Endpoint{callback, context, delivery};
    g_appChanges.fetch_add(1, std::memory_order_release);
    return 0;
}

int CNimLLinkManager::DeregisterAppCallback(uint64_t appKey)
{
    std::lock_guard lock(m_appLock);
    m_apps.erase(appKey);
    g_appChanges.fetch_add(1, std::memory_order_release);
    return -1;
}

int CNimLLinkManager::SendData(uint64_t linkKey, CNimLPayloadInfo* payload)
{
    std::shared_ptr<CNimLLink> link = FindLink(linkKey);
    if (!link)
        return -1;
    return link->SendData(payload);
}

uint32_t CNimLLinkManager::GetPayloadID() { return ++m_payloadId; }

int CNimLLinkManager::StartServer()
{
    {
        std::lock_guard lock(m_queueLock);
        if (!m_pNotify)
            m_pNotify = std::make_unique<platform::Event>(true, false);
        // Payloads kept while stopped are signalled again.
        if (m_queue.empty())
            m_pNotify->Reset();
        else
            m_pNotify->Set();
    }
    m_running = true;
    if (!m_pWorker)
        m_pWorker = std::make_unique<std::thread>([this] { WorkerWaitRecvMsg(this); });
    const std::vector<std::shared_ptr<CNimLLink>> links = SnapshotLinks();
    for (const auto& link : links)
        link->StartServer();
    return 0;
}

int CNimLLinkManager::StopServer()
{
    m_running = false;
    const std::vector<std::shared_ptr<CNimLLink>> links = SnapshotLinks();
    for (const auto& link : links)
        link->StopServer();
    if (m_pWorker) {
        {
            std::lock_guard lock(m_queueLock);
            if (m_pNotify)
                m_pNotify->Set();
        }
        if (m_pWorker->joinable())
            m_pWorker->join();
        m_pWorker.reset();
    }
    return 0;
}

void CNimLLinkManager::Close()
{
    std::map<uint64_t, std::shared_ptr<CNimLLink>> links;
    {
        std::lock_guard lock(m_linkLock);
        links.swap(m_links);
        LinksChanged();
    }
    links.clear();
    {
        std::lock_guard lock(m_appLock);
        m_apps.clear();
        g_appChanges.fetch_add(1, std::memory_order_release);
    }
    std::lock_guard lock(m_queueLock);
    for (CNimLPayloadInfo* p : m_queue)
        delete p;
    m_queue.clear();
    // A worker still running keeps the event it waits on.
    if (!m_pWorker)
        m_pNotify.reset();
}

void CNimLLinkManager::sCallbackRecvByLink(CNimLPayloadInfo* payload, uint32_t)
{
    CNimLLinkManager* m = GetInstance();
    if (!m) {
        delete payload;
        return;
    }
    m->_RegisterPayload(payload);
}

void CNimLLinkManager::_RegisterPayload(CNimLPayloadInfo* payload)
{
    if (!payload)
        return;
    // A payload off the wire has its header checked but not yet read into
    // the fields; its destination decides where it goes.
    payload->GetHeaderInfo()->ReadPayload();
    if (DeliverToReader(payload))
        return;
    // A response has a client waiting for it, and a direct endpoint a server
    // loop: the receive thread hands the payload over at once. The queue and
    // the worker are for the requests and notices of the other endpoints.
    if (payload->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_RESPONSE) {
        Deliver(payload);
        return;
    }
    {
        // One look-up finds a direct endpoint and hands the request over.
        std::lock_guard lock(m_appLock);
        auto it = m_apps.find(DestinationOf(payload));
        if (it != m_apps.end() && it->second.delivery == LinkDelivery::direct) {
            const Endpoint& e = it->second;
            payload->ReadAfterHeader();
            if (e.callback) {
                // As in Deliver: a serving loop that reads for itself finds
                // itself again without the lock.
                if (t_readingFor && e.context == t_readingFor)
                    t_lastEndpoint = LastEndpoint{this, it->first, g_appChanges.load(), e.callback, e.context, e.delivery};
                e.callback(e.context, payload);
            } else {
                delete payload;
            }
            return;
        }
    }
    std::lock_guard lock(m_queueLock);
    m_queue.push_back(payload);
    if (m_pNotify)
        m_pNotify->Set();
}

size_t CNimLLinkManager::GetQueuedCount() const
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

void CNimLLinkManager::ProcessPayload()
{
    CNimLPayloadInfo* payload = nullptr;
    {
        std::lock_guard lock(m_queueLock);
        if (m_queue.empty()) {
            if (m_pNotify)
                m_pNotify->Reset();
            return;
        }
        payload = m_queue.front();
        m_queue.pop_front();
    }
    Deliver(payload);
    std::lock_guard lock(m_queueLock);
    if (m_queue.empty() && m_pNotify)
        m_pNotify->Reset();
}

uint64_t CNimLLinkManager::DestinationOf(const CNimLPayloadInfo* payload)
{
    const CNimLHeaderInfo* h = payload->GetHeaderInfo();
    return sGenerateAppInstanceID(h->GetDestCCode(), h->GetDestClassID(), h->GetDestObjectID(),
                                  h->GetDestInstanceID());
}

void CNimLLinkManager::Dispatch(CNimLPayloadInfo* payload)
{
    payload->GetHeaderInfo()->ReadPayload();
    Deliver(payload);
}

void CNimLLinkManager::Deliver(CNimLPayloadInfo* payload)
{
    payload->ReadAfterHeader();
    const uint64_t appKey = DestinationOf(payload);
    {
        std::lock_guard lock(m_appLock);
        auto it = m_apps.find(appKey);
        if (it != m_apps.end() && it->second.callback) {
            const Endpoint& e = it->second;
            // Found for a thread that reads for this endpoint: its next
            // payloads go to it without the lock.
            if (t_readingFor && e.context == t_readingFor)
                t_lastEndpoint = LastEndpoint{this, appKey, g_appChanges.load(), e.callback, e.context, e.delivery};
            e.callback(e.context, payload);
        } else {
            delete payload;
        }
    }
}

uint32_t CNimLLinkManager::WorkerWaitRecvMsg(void* context)
{
    auto* m = static_cast<CNimLLinkManager*>(context);
    while (m->m_running) {
        platform::Event* notify = m->GetRecvNotifyEvent();
        if (!notify || notify->Wait(platform::kInfinite) != platform::kWaitObject0)
            break;
        if (!m->m_running)
            break;
        m->ProcessPayload();
    }
    return LINK_MANAGER_WORKER_EXIT;
}
