#include "meshwire/NimLLinkDebugger.h"

#include "meshwire/LinkConstants.h"

platform::SingletonSlot<CNimLLinkDebugger> CNimLLinkDebugger::t_pNimLLinkDebugger;

namespace {
// Room a queued block keeps beyond the traced length.
constexpr uint32_t kBlockExtra = 10;
}  // namespace

CNimLLinkDebugger* CNimLLinkDebugger::Instance()
{
    return t_pNimLLinkDebugger.Instance([] { return new CNimLLinkDebugger; });
}

CNimLLinkDebugger* CNimLLinkDebugger::GetInstance() { return t_pNimLLinkDebugger.GetInstance(); }

void CNimLLinkDebugger::ResetForTesting()
{
    // Closed outside the slot's lock: a thread it waits for may still ask for
    // the instance.
    if (CNimLLinkDebugger* d = GetInstance())
        d->Close();
    t_pNimLLinkDebugger.ResetForTesting();
}

CNimLLinkDebugger::~CNimLLinkDebugger() { t_pNimLLinkDebugger.Forget(this); }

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
