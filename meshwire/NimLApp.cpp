#include "meshwire/NimLApp.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLink.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace {

bool IsResponse(const CNimLPayloadInfo* p) { return (p->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_RESPONSE) != 0; }

// What is left of a time-out after `spent` ms; LINK_WAIT_FOREVER stays so.
uint32_t Remaining(uint32_t timeoutMs, uint32_t spent)
{
    if (timeoutMs == LINK_WAIT_FOREVER)
        return platform::kInfinite;
    return spent >= timeoutMs ? 0 : timeoutMs - spent;
}

}  // namespace

thread_local CNimLApp::Awaited* CNimLApp::t_awaited = nullptr;

CNimLApp::CNimLApp() : m_pLinkManager(CNimLLinkManager::GetInstance())
{
    m_waitEvents.push_back(&m_receiveEvent);
}

CNimLApp::~CNimLApp()
{
    std::lock_guard lock(m_lock);
    m_running = false;
    m_stopEvent.Set();
    for (Received& r : m_received)
        delete r.payload;
    m_received.clear();
    m_keptRequests = 0;
    m_waitEvents.clear();
}

void CNimLApp::_LockList() { m_lock.lock(); }
void CNimLApp::_UnlockList() { m_lock.unlock(); }

void CNimLApp::EnableReceivePayload() { m_stopEvent.Reset(); }
void CNimLApp::DisableReceivePayload()
{
    m_stopEvent.Set();
    // A wait that reads the link sits in the socket's poll, not on the event.
    _WakeReaders(false);
}

void CNimLApp::_ForgetReadingLocked(CNimLLink* link)
{
    const std::thread::id self = std::this_thread::get_id();
    std::erase_if(m_reading, [&](const Reading& r) { return r.thread == self && r.link == link; });
}

void CNimLApp::_WakeReaders(bool othersOnly)
{
    std::lock_guard lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    for (const Reading& r : m_reading) {
        if (!othersOnly || r.thread != self)
            r.link->WakeReading();
    }
}

size_t CNimLApp::GetReceivedCount()
{
    std::lock_guard lock(m_lock);
    return m_received.size();
}

void CNimLApp::_RemoveWaitEvent(platform::Event* event)
{
    std::lock_guard lock(m_lock);
    m_waitEvents.erase(std::remove(m_waitEvents.begin(), m_waitEvents.end(), event), m_waitEvents.end());
}

void CNimLApp::sCallbackNotify(void* context, CNimLPayloadInfo* payload)
{
    if (context && payload)
        static_cast<CNimLApp*>(context)->CallbackNotify(payload);
}

void CNimLApp::CallbackNotify(CNimLPayloadInfo* payload)
{
    // This thread reads the link for a wait of this endpoint, and this is
    // the answer it waits for, or the next request of its serving loop.
    if (Awaited* a = t_awaited; a && a->app == this && !a->taken) {
        const bool taken = a->request ? !IsResponse(payload) && m_keptRequests.load() == 0
                                      : IsResponse(payload) && Answers(payload, a->payloadId, *a->from);
        if (taken) {
            a->taken = payload;
            return;
        }
    }
    std::lock_guard lock(m_lock);
    if (!m_running) {
        delete payload;
        return;
    }
    const uint32_t now = platform::CurrentClock().TickCount();
    for (auto it = m_received.begin(); it != m_received.end();) {
        if (now - it->tick > LINK_RECEIVED_KEEP_MS) {
            if (!IsResponse(it->payload))
                --m_keptRequests;
            delete it->payload;
            it = m_received.erase(it);
        } else {
            ++it;
        }
    }
    // A request is for Receive's event, a response for the waits of
    // SendReceive: neither takes the other kind, so only its own waits wake.
    const bool response = IsResponse(payload);
    m_received.push_back({now, payload});
    if (!response)
        ++m_keptRequests;
    for (platform::Event* e : m_waitEvents) {
        if ((e != &m_receiveEvent) == response)
            e->Set();
    }
    // A thread that reads a link for this endpoint does not see the events;
    // the one that delivers this payload itself looks again anyway.
    _WakeReaders(true);
}

CNimLApp::Peer CNimLApp::PeerOf(const CNimLPayloadInfo* request)
{
    const CNimLHeaderInfo* h = request->GetHeaderInfo();
    const uint32_t client = static_cast<uint32_t>(h->GetClientAddr());
    Peer p;
    p.address = client ? client : static_cast<uint32_t>(h->GetDestAddr());
    p.port = h->GetDestPort();
    p.cCode = h->GetDestCCode();
    p.classId = h->GetDestClassID();
    p.objectId = h->GetDestObjectID();
    p.instanceId = h->GetDestInstanceID();
    return p;
}

bool CNimLApp::_GetRequestPayload(CNimLPayloadInfo*& payload)
{
    // No request kept: nothing to look for under the lock. One delivered
    // meanwhile is counted before Receive's event is set, so the wait that
    // follows sees it and the next look finds it.
    if (m_keptRequests.load() == 0)
        return false;
    std::lock_guard lock(m_lock);
    return _TakeRequestLocked(payload);
}

bool CNimLApp::_TakeRequestLocked(CNimLPayloadInfo*& payload)
{
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        if (!IsResponse(it->payload)) {
            payload = it->payload;
            m_received.erase(it);
            --m_keptRequests;
            return true;
        }
    }
    return false;
}

bool CNimLApp::_GetResponsePayload(uint32_t payloadId, const Peer& from, CNimLPayloadInfo*& payload,
                                   platform::Event* enlist, platform::Event* delist)
{
    std::lock_guard lock(m_lock);
    const bool taken = _TakeResponseLocked(payloadId, from, payload);
    // Under the same lock as the look: a wait that finds nothing is enlisted
    // before a later delivery can set its events, and one that took its
    // answer leaves the list at once.
    if (!taken && enlist) {
        m_waitEvents.push_back(enlist);
        if (!m_received.empty())
            enlist->Set();
    }
    if (taken && delist)
        std::erase(m_waitEvents, delist);
    return taken;
}

bool CNimLApp::Answers(const CNimLPayloadInfo* response, uint32_t payloadId, const Peer& from)
{
    // The sender's real address, and the port and endpoint it answers for,
    // must be those the request went to.
    const CNimLHeaderInfo* h = response->GetHeaderInfo();
    return h->GetPayloadID() == payloadId && static_cast<uint32_t>(h->GetClientAddr()) == from.address &&
           h->GetSourcePort() == from.port && h->GetSourceCCode() == from.cCode &&
           h->GetSourceClassID() == from.classId && h->GetSourceObjectID() == from.objectId &&
           h->GetSourceInstanceID() == from.instanceId;
}

bool CNimLApp::_TakeResponseLocked(uint32_t payloadId, const Peer& from, CNimLPayloadInfo*& payload)
{
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        const CNimLHeaderInfo* h = it->payload->GetHeaderInfo();
        if (!IsResponse(it->payload) || h->GetPayloadID() != payloadId)
            continue;
        // Anything from another node is a forgery or a stray and stays until
        // it is purged.
        if (!Answers(it->payload, payloadId, from)) {
            platform::DebugLog(QStringLiteral("link: response %1 from another node ignored").arg(payloadId));
            continue;
        }
        payload = it->payload;
        m_received.erase(it);
        return true;
    }
    return false;
}

bool CNimLApp::WriteOrUpdate(CNimLPayloadInfo* payload)
{
    if (payload->GetBlock())
        return payload->GetHeaderInfo()->UpdatePayloadToBuffer() != 0;
    return payload->WritePayload() != 0;
}

int CNimLApp::Send(uint64_t linkKey, CNimLPayloadInfo* payload, uint32_t responseWanted, int)
{
    if (!m_pLinkManager || !payload)
        return LINK_RESULT_ERROR;
    CNimLHeaderInfo* h = payload->GetHeaderInfo();
    if (!IsResponse(payload)) {
        h->SetPayloadID(m_pLinkManager->GetPayloadID());
        if (responseWanted)
            h->SetProtocolOption(h->GetProtocolOption() | LINK_OPT_RESPONSE_WANTED);
    }
    if (!WriteOrUpdate(payload))
        return LINK_RESULT_ERROR;
    const int result = m_pLinkManager->SendData(linkKey, payload) == 0 ? LINK_RESULT_OK : LINK_RESULT_ERROR;
    return result;
}

int CNimLApp::SendReceive(uint64_t linkKey, CNimLPayloadInfo* request, uint32_t timeoutMs, int retries,
                          CNimLPayloadInfo*& response)
{
    return SendReceive(linkKey, request, timeoutMs, retries, response, {});
}

int CNimLApp::SendReceive(uint64_t linkKey, CNimLPayloadInfo* request, uint32_t timeoutMs, int retries,
                          CNimLPayloadInfo*& response, const std::function<void()>& meanwhile)
{
    response = nullptr;
    if (!m_pLinkManager || !request)
        return LINK_RESULT_ERROR;
    CNimLHeaderInfo* h = request->GetHeaderInfo();
    const bool isResponse = IsResponse(request);
    if (!isResponse && timeoutMs != 0)
        h->SetProtocolOption(h->GetProtocolOption() | LINK_OPT_RESPONSE_WANTED);
    const Peer peer = PeerOf(request);

    int result = LINK_RESULT_ERROR;
    bool ranMeanwhile = false;
    for (int attempt = 0; attempt <= std::max(retries, 0); ++attempt) {
        if (!isResponse)
            h->SetPayloadID(m_pLinkManager->GetPayloadID());
        if (!WriteOrUpdate(request))
            break;
        // One look-up of the link per attempt: the answer is read on the link
        // the request went out on.
        const std::shared_ptr<CNimLLink> link = m_pLinkManager->FindLink(linkKey);
        if (!link || link->SendData(request) != 0) {
            result = LINK_RESULT_ERROR;
            platform::CurrentClock().Sleep(LINK_RETRY_PAUSE_MS);
            continue;
        }
        if (meanwhile && !ranMeanwhile) {
            ranMeanwhile = true;
            meanwhile();
        }
        result = _ReceiveResponsePayload(_ReadableLink(link), h->GetPayloadID(), peer, timeoutMs, response);
        if (result == LINK_RESULT_OK || result == LINK_RESULT_ERROR)
            break;
        ++m_retryCounter;
    }
    return result;
}

std::shared_ptr<CNimLLink> CNimLApp::_ReadableLink(uint64_t linkKey) const
{
    if (!linkKey || !m_pLinkManager)
        return nullptr;
    return _ReadableLink(m_pLinkManager->FindLink(linkKey));
}

std::shared_ptr<CNimLLink> CNimLApp::_ReadableLink(std::shared_ptr<CNimLLink> link)
{
    return platform::CurrentClock().RunsInRealTime() ? std::move(link) : nullptr;
}

bool CNimLApp::_TakeAwaitedLocked(const Awaited& awaited, CNimLPayloadInfo*& payload)
{
    return awaited.request ? _TakeRequestLocked(payload)
                           : _TakeResponseLocked(awaited.payloadId, *awaited.from, payload);
}

bool CNimLApp::_ReadOnceFor(CNimLLink* link, Awaited& awaited, uint32_t timeoutMs, CNimLPayloadInfo*& payload,
                            int& read)
{
    read = 0;
    // One lock: what the wait wants may be kept already; if not, the read is
    // noted before the lock is let go, so a delivery by another thread from
    // then on wakes it and one before was seen in the look.
    bool kept = false;
    {
        std::lock_guard lock(m_lock);
        kept = _TakeAwaitedLocked(awaited, payload);
        if (!kept)
            m_reading.push_back({std::this_thread::get_id(), link});
    }
    if (kept) {
        link->GiveUpReading();
        return true;
    }
    if (!m_stopEvent.IsSet()) {
        Awaited* const outer = std::exchange(t_awaited, &awaited);
        {
            const CNimLLinkManager::ReadingFor reading(this);
            read = link->ReadOnce(timeoutMs);
        }
        t_awaited = outer;
    }
    bool taken = awaited.taken != nullptr;
    {
        std::lock_guard lock(m_lock);
        _ForgetReadingLocked(link);
        if (taken)
            payload = awaited.taken;
        else if (!m_stopEvent.IsSet())
            taken = _TakeAwaitedLocked(awaited, payload);
    }
    link->GiveUpReading();
    return taken;
}

int CNimLApp::_ReceiveResponsePayload(const std::shared_ptr<CNimLLink>& readable, uint32_t payloadId,
                                      const Peer& from, uint32_t timeoutMs, CNimLPayloadInfo*& payload)
{
    platform::Event arrived(false, false);
    const uint32_t start = platform::CurrentClock().TickCount();
    int result = LINK_RESULT_TIMEOUT;
    // Whether `arrived` is on the wait list, and whether the link may hold it
    // for the reader's turn.
    bool enlisted = false;
    bool wanting = false;
    CNimLLink* link = readable.get();
    for (;;) {
        if (!m_running) {
            result = LINK_RESULT_ERROR;
            break;
        }
        // With the link's reading turn, this thread reads the answer itself
        // and needs no event: the read is woken instead.
        if (link && link->TryTakeReading(&arrived)) {
            Awaited awaited{this, payloadId, &from, nullptr};
            int read = 0;
            const bool taken = _ReadOnceFor(
                link, awaited, Remaining(timeoutMs, platform::CurrentClock().TickCount() - start), payload, read);
            if (taken) {
                result = LINK_RESULT_OK;
                break;
            }
            if (m_stopEvent.IsSet()) {
                result = LINK_RESULT_ERROR;
                break;
            }
            if (Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0)
                break;
            // A closed socket leaves the wait to the events.
            if (read < 0)
                link = nullptr;
            continue;
        }
        // The link may hold `arrived` until StopWanting.
        wanting = wanting || link;
        // The answer may be there already, delivered by another reader. The
        // first look enlists the wait's event when it finds nothing; a look
        // that takes the answer delists it.
        if (_GetResponsePayload(payloadId, from, payload, enlisted ? nullptr : &arrived,
                                enlisted ? &arrived : nullptr)) {
            enlisted = false;
            result = LINK_RESULT_OK;
            break;
        }
        enlisted = true;
        const uint32_t spent = platform::CurrentClock().TickCount() - start;
        platform::Event* events[] = {&m_stopEvent, &arrived};
        const uint32_t fired = platform::Event::WaitMultiple(events, false, Remaining(timeoutMs, spent));
        if (fired == platform::kWaitObject0) {
            result = LINK_RESULT_ERROR;
            break;
        }
        if (fired == platform::kWaitObject0 + 1) {
            if (_GetResponsePayload(payloadId, from, payload, nullptr, &arrived)) {
                enlisted = false;
                result = LINK_RESULT_OK;
                break;
            }
            if (Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0)
                break;
            continue;
        }
        if (fired == platform::kWaitTimeout)
            break;
        if (Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0)
            break;
    }
    if (readable && wanting)
        readable->StopWanting(&arrived);
    if (enlisted)
        _RemoveWaitEvent(&arrived);
    return result;
}

int CNimLApp::Receive(CNimLPayloadInfo*& payload, uint32_t timeoutMs, uint64_t linkKey)
{
    payload = nullptr;
    const std::shared_ptr<CNimLLink> readable = _ReadableLink(linkKey);
    CNimLLink* link = readable.get();
    const uint32_t start = platform::CurrentClock().TickCount();
    int result = LINK_RESULT_ERROR;
    bool wanting = false;
    while (m_running) {
        // Requests already kept are taken before any wait: several arrivals
        // set the auto-reset event only once, and a request that is dropped
        // without an answer must not leave the next one waiting for another.
        if (m_stopEvent.IsSet())
            break;
        const uint32_t left = Remaining(timeoutMs, platform::CurrentClock().TickCount() - start);
        if (link && link->TryTakeReading(&m_receiveEvent)) {
            Awaited awaited{this, 0, nullptr, nullptr, true};
            int read = 0;
            const bool taken = _ReadOnceFor(link, awaited, left, payload, read);
            if (m_stopEvent.IsSet() && awaited.taken) {
                // Stopped: a request read meanwhile goes unanswered, as one
                // kept when the stop came does.
                delete awaited.taken;
                payload = nullptr;
                break;
            }
            if (taken) {
                result = LINK_RESULT_OK;
                break;
            }
            if (m_stopEvent.IsSet())
                break;
            if (Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0) {
                result = LINK_RESULT_TIMEOUT;
                break;
            }
            // A closed socket leaves the wait to the events.
            if (read < 0)
                link = nullptr;
            continue;
        }
        // The link may hold the event until StopWanting.
        wanting = wanting || link;
        if (_GetRequestPayload(payload)) {
            result = LINK_RESULT_OK;
            break;
        }
        platform::Event* events[] = {&m_stopEvent, &m_receiveEvent};
        const uint32_t fired = platform::Event::WaitMultiple(events, false, left);
        if (fired == platform::kWaitObject0)
            break;
        if (fired == platform::kWaitTimeout ||
            (timeoutMs != LINK_WAIT_FOREVER &&
             Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0)) {
            // A request delivered meanwhile still counts.
            result = _GetRequestPayload(payload) ? LINK_RESULT_OK : LINK_RESULT_TIMEOUT;
            break;
        }
    }
    if (readable && wanting)
        readable->StopWanting(&m_receiveEvent);
    return result;
}
