/*
 * Serves schedule requests on one thread: Run receives a request, Answer checks its sender and
 * builds the reply, and Run sends that back and frees both. m_lock guards the sender check and the
 * two counters. A receive that fails is what ends the thread, so receiving has to be disabled
 * before WaitThread is called.
 */
#include "timekeep/link/SchNimLinkServer.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLPayloadFactory.h"
#include "meshwire/NimLPayloadInfo.h"
#include "platform/DebugLog.h"
#include "timekeep/link/SchLinkService.h"

#include <QString>

#include <chrono>

CSchNimLinkServer::~CSchNimLinkServer()
{
    // Run waits in Receive without a time limit, so receiving is disabled first; the join then
    // keeps the members alive until the thread has ended.
    DisableReceivePayload();
    WaitThread();
}

void CSchNimLinkServer::SetSenderCheck(SenderCheck check)
{
    std::lock_guard lock(m_lock);
    m_senderCheck = std::move(check);
}

void CSchNimLinkServer::StartThread()
{
    if (m_thread)
        return;
    // Reset before the thread exists: done later, it could wipe the Set of a thread that ended at
    // once, and WaitThread would wait forever.
    m_exitEvent.Reset();
    m_thread = std::make_unique<std::thread>([this] { Run(); });
}

void CSchNimLinkServer::WaitThread()
{
    if (!m_thread)
        return;
    m_exitEvent.Wait();
    m_thread->join();
    m_thread.reset();
}

void CSchNimLinkServer::Run()
{
    for (;;) {
        CNimLPayloadInfo* request = nullptr;
        if (Receive(request, LINK_WAIT_FOREVER) != LINK_RESULT_OK)
            break;
        CNimLPayloadInfo* response = Answer(request);
        if (response)
            Send(m_linkKey, response, 0);
        delete response;
        delete request;
    }
    m_exitEvent.Set();
}

bool CSchNimLinkServer::IsServed(const CNimLPayloadInfo* request) const
{
    // The address the datagram really came from, not the one its header names.
    const uint64_t sender = static_cast<uint32_t>(request->GetHeaderInfo()->GetClientAddr());
    // The check runs with m_lock held, so it must not call SetSenderCheck or the count getters,
    // which lock the same non-recursive mutex.
    std::lock_guard lock(m_lock);
    return m_senderCheck && m_senderCheck(sender);
}

CNimLPayloadInfo* CSchNimLinkServer::Answer(const CNimLPayloadInfo* request)
{
    if (!request)
        return nullptr;
    if (!IsServed(request)) {
        platform::DebugLog(
            QStringLiteral(
                "remote schedule link: request from %1, which is no target node, dropped")
                .arg(static_cast<uint32_t>(request->GetHeaderInfo()->GetClientAddr()), 8, 16,
                     QLatin1Char('0')));
        Count(false);
        return nullptr;
    }
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* response = factory.CreateResponsePayload(request);
    const CNimLCIDInfo* asked = request->GetCIDInfo();
    for (int i = 0; i < asked->GetMethodCount(); ++i) {
        const CNimLMethod* method = asked->GetMethod(i);
        CNimLMethod* answer = factory.CreateMethod(method->GetMethodID(), method->GetMethodSubID());
        CSchLinkService::Serve(*method, *answer);
        response->GetCIDInfo()->AddMethod(answer);
    }
    // Counted before Run sends the reply, so WaitForHandled can return while the send is still to
    // come.
    Count(true);
    return response;
}

void CSchNimLinkServer::Count(bool answered)
{
    {
        std::lock_guard lock(m_lock);
        ++(answered ? m_answered : m_dropped);
    }
    m_handled.notify_all();
}

size_t CSchNimLinkServer::GetAnsweredCount() const
{
    std::lock_guard lock(m_lock);
    return m_answered;
}

size_t CSchNimLinkServer::GetDroppedCount() const
{
    std::lock_guard lock(m_lock);
    return m_dropped;
}

bool CSchNimLinkServer::WaitForHandled(size_t total, uint32_t boundMs) const
{
    std::unique_lock lock(m_lock);
    // Both outcomes count: 2 answered and 1 dropped satisfy a total of 3. On timeout the result
    // tells whether the total was reached by then.
    return m_handled.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [&] { return m_answered + m_dropped >= total; });
}
