#include "meshwire/NimLLinkDebugger.h"

#include "meshwire/LinkConstants.h"

CNimLLinkDebugger* CNimLLinkDebugger::t_pNimLLinkDebugger = nullptr;

namespace {
std::mutex g_instanceLock;
// Room a queued block keeps beyond the traced length.
constexpr uint32_t kBlockExtra = 10;
}  // namespace

CNimLLinkDebugger* CNimLLinkDebugger::Instance()
{
    std::lock_guard lock(g_instanceLock);
    if (!t_pNimLLinkDebugger)
        t_pNimLLinkDebugger = new CNimLLinkDebugger;
    return t_pNimLLinkDebugger;
}

CNimLLinkDebugger* CNimLLinkDebugger::GetInstance()
{
    std::lock_guard lock(g_instanceLock);
    return t_pNimLLinkDebugger;
}

void CNimLLinkDebugger::ResetForTesting()
{
    CNimLLinkDebugger* d = GetInstance();
    if (!d)
        return;
    d->Close();
    delete d;
}

CNimLLinkDebugger::~CNimLLinkDebugger()
{
    std::lock_guard lock(g_instanceLock);
    if (t_pNimLLinkDebugger == this)
        t_pNimLLinkDebugger = nullptr;
}

void CNimLLinkDebugger::Init()
{
    std::lock_guard lock(m_lock);
    if (!m_pStop)
        m_pStop = std::make_unique<platform::Event>(true, false);
    if (!m_pNotify)
        m_pNotify = std::make_unique<platform::Event>(false, false);
}

int CNimLLinkDebugger::Start() { return -1; }
int CNimLLinkDebugger::Stop() { return -1; }

void CNimLLinkDebugger::Queue(uint32_t length)
{
    std::lock_guard lock(m_lock);
    m_queue.emplace_back(static_cast<size_t>(length) + kBlockExtra, 0);
    if (m_pNotify)
        m_pNotify->Set();
}

void CNimLLinkDebugger::SetWritePayload(const uint8_t*, uint32_t length) { Queue(length); }
void CNimLLinkDebugger::SetReceivePayload(const uint8_t*, uint32_t length) { Queue(length); }

void CNimLLinkDebugger::SendDebugPayload()
{
    platform::Event* stop = nullptr;
    platform::Event* notify = nullptr;
    {
        std::lock_guard lock(m_lock);
        stop = m_pStop.get();
        notify = m_pNotify.get();
    }
    if (!stop || !notify)
        return;
    platform::Event* events[] = {stop, notify};
    while (platform::Event::WaitMultiple(events, false, platform::kInfinite) != platform::kWaitObject0) {
    }
}

uint32_t CNimLLinkDebugger::sSendDebugPayload(void* context)
{
    if (context)
        static_cast<CNimLLinkDebugger*>(context)->SendDebugPayload();
    return LINK_DEBUGGER_EXIT;
}

void CNimLLinkDebugger::Close()
{
    std::lock_guard lock(m_lock);
    // The events stay until the debugger is deleted, so a thread still
    // waiting in SendDebugPayload sees the stop rather than a freed event.
    if (m_pStop)
        m_pStop->Set();
    m_queue.clear();
}

size_t CNimLLinkDebugger::GetQueuedCount()
{
    std::lock_guard lock(m_lock);
    return m_queue.size();
}
