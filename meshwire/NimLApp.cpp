#include "meshwire/NimLApp.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <QString>

#include <algorithm>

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
    m_waitEvents.clear();
}

void CNimLApp::_LockList() { m_lock.lock(); }
void CNimLApp::_UnlockList() { m_lock.unlock(); }

void CNimLApp::EnableReceivePayload() { m_stopEvent.Reset(); }
void CNimLApp::DisableReceivePayload() { m_stopEvent.Set(); }

size_t CNimLApp::GetReceivedCount()
{
    std::lock_guard lock(m_lock);
    return m_received.size();
}

void CNimLApp::_InsertWaitEvent(platform::Event* event)
{
    std::lock_guard lock(m_lock);
    m_waitEvents.push_back(event);
    if (!m_received.empty())
        event->Set();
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
    std::lock_guard lock(m_lock);
    if (!m_running) {
        delete payload;
        return;
    }
    const uint32_t now = platform::CurrentClock().TickCount();
    for (auto it = m_received.begin(); it != m_received.end();) {
        if (now - it->tick > LINK_RECEIVED_KEEP_MS) {
            delete it->payload;
            it = m_received.erase(it);
        } else {
            ++it;
        }
    }
    m_received.push_back({now, payload});
    for (platform::Event* e : m_waitEvents)
        e->Set();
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
    std::lock_guard lock(m_lock);
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        if (!IsResponse(it->payload)) {
            payload = it->payload;
            m_received.erase(it);
            return true;
        }
    }
    return false;
}

bool CNimLApp::_GetResponsePayload(uint32_t payloadId, const Peer& from, CNimLPayloadInfo*& payload)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        const CNimLHeaderInfo* h = it->payload->GetHeaderInfo();
        if (!IsResponse(it->payload) || h->GetPayloadID() != payloadId)
            continue;
        // The sender's real address, and the port and endpoint it answers for,
        // must be those the request went to; anything else is a forgery or a
        // stray and stays until it is purged.
        if (static_cast<uint32_t>(h->GetClientAddr()) != from.address || h->GetSourcePort() != from.port ||
            h->GetSourceCCode() != from.cCode || h->GetSourceClassID() != from.classId ||
            h->GetSourceObjectID() != from.objectId || h->GetSourceInstanceID() != from.instanceId) {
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
    response = nullptr;
    if (!m_pLinkManager || !request)
        return LINK_RESULT_ERROR;
    CNimLHeaderInfo* h = request->GetHeaderInfo();
    const bool isResponse = IsResponse(request);
    if (!isResponse && timeoutMs != 0)
        h->SetProtocolOption(h->GetProtocolOption() | LINK_OPT_RESPONSE_WANTED);
    const Peer peer = PeerOf(request);

    int result = LINK_RESULT_ERROR;
    for (int attempt = 0; attempt <= std::max(retries, 0); ++attempt) {
        if (!isResponse)
            h->SetPayloadID(m_pLinkManager->GetPayloadID());
        if (!WriteOrUpdate(request))
            break;
        if (m_pLinkManager->SendData(linkKey, request) != 0) {
            result = LINK_RESULT_ERROR;
            platform::CurrentClock().Sleep(LINK_RETRY_PAUSE_MS);
            continue;
        }
        result = _ReceiveResponsePayload(linkKey, h->GetPayloadID(), peer, timeoutMs, response);
        if (result == LINK_RESULT_OK || result == LINK_RESULT_ERROR)
            break;
        ++m_retryCounter;
    }
    return result;
}

int CNimLApp::_ReceiveResponsePayload(uint64_t, uint32_t payloadId, const Peer& from, uint32_t timeoutMs,
                                      CNimLPayloadInfo*& payload)
{
    platform::Event arrived(false, false);
    _InsertWaitEvent(&arrived);
    const uint32_t start = platform::CurrentClock().TickCount();
    int result = LINK_RESULT_TIMEOUT;
    for (;;) {
        if (!m_running) {
            result = LINK_RESULT_ERROR;
            break;
        }
        const uint32_t spent = platform::CurrentClock().TickCount() - start;
        platform::Event* events[] = {&m_stopEvent, &arrived};
        const uint32_t fired = platform::Event::WaitMultiple(events, false, Remaining(timeoutMs, spent));
        if (fired == platform::kWaitObject0) {
            result = LINK_RESULT_ERROR;
            break;
        }
        if (fired == platform::kWaitObject0 + 1) {
            if (_GetResponsePayload(payloadId, from, payload)) {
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
    _RemoveWaitEvent(&arrived);
    return result;
}

int CNimLApp::Receive(CNimLPayloadInfo*& payload, uint32_t timeoutMs)
{
    payload = nullptr;
    const uint32_t start = platform::CurrentClock().TickCount();
    while (m_running) {
        // Requests already kept are taken before any wait: several arrivals
        // set the auto-reset event only once, and a request that is dropped
        // without an answer must not leave the next one waiting for another.
        if (m_stopEvent.IsSet())
            return LINK_RESULT_ERROR;
        if (_GetRequestPayload(payload))
            return LINK_RESULT_OK;
        const uint32_t spent = platform::CurrentClock().TickCount() - start;
        platform::Event* events[] = {&m_stopEvent, &m_receiveEvent};
        const uint32_t fired = platform::Event::WaitMultiple(events, false, Remaining(timeoutMs, spent));
        if (fired == platform::kWaitObject0)
            return LINK_RESULT_ERROR;
        if (fired == platform::kWaitObject0 + 1) {
            if (timeoutMs != LINK_WAIT_FOREVER &&
                Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0)
                return LINK_RESULT_TIMEOUT;
            continue;
        }
        if (fired == platform::kWaitTimeout)
            return LINK_RESULT_TIMEOUT;
        if (timeoutMs != LINK_WAIT_FOREVER && Remaining(timeoutMs, platform::CurrentClock().TickCount() - start) == 0)
            return LINK_RESULT_TIMEOUT;
    }
    return LINK_RESULT_ERROR;
}
