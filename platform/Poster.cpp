/*
 * Holds the process-wide poster and implements one that records messages instead of delivering
 * them. The pointer is never null, since a poster that does nothing takes the place of a null one.
 * It is not owned, so an installed poster must outlive its use. The recorder keeps posts and sends
 * in one list under m_mutex and wakes WaitForCount after each addition.
 */
#include "platform/Poster.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {

namespace {
class NullPoster : public Poster {
public:
    bool Post(WindowId, uint32_t, uintptr_t, intptr_t) override { return false; }
    intptr_t Send(WindowId, uint32_t, uintptr_t, intptr_t) override { return 0; }
};

NullPoster g_nullPoster;
std::atomic<Poster*> g_poster{&g_nullPoster};
}  // namespace

// Only the pointer is atomic: a caller may still be using the previous poster after SetPoster
// returns.
Poster& CurrentPoster() { return *g_poster.load(); }

void SetPoster(Poster* poster) { g_poster.store(poster ? poster : &g_nullPoster); }

bool RecordingPoster::Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back({window, message, wParam, lParam, false});
    }
    m_cv.notify_all();
    return true;
}

intptr_t RecordingPoster::Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    PostedMessage m{window, message, wParam, lParam, true};
    SendHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(m);
        // Copied under the lock but called without it, so the handler may use this recorder
        // without deadlock. The message is already in the list by then.
        handler = m_handler;
    }
    m_cv.notify_all();
    return handler ? handler(m) : 0;
}

void RecordingPoster::SetSendHandler(SendHandler handler)
{
    // A Send that has already copied the old handler still calls it.
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<PostedMessage> RecordingPoster::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<uint32_t> RecordingPoster::Numbers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<uint32_t> out;
    out.reserve(m_messages.size());
    for (const auto& m : m_messages)
        out.push_back(m.message);
    return out;
}

size_t RecordingPoster::Count(uint32_t message) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_messages.begin(), m_messages.end(),
                                             [&](const PostedMessage& m) { return m.message == message; }));
}

void RecordingPoster::Clear()
{
    // The handler stays; WaitForCount starts again from zero messages.
    std::lock_guard lock(m_mutex);
    m_messages.clear();
}

bool RecordingPoster::WaitForCount(size_t n, uint32_t realTimeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The list is checked before sleeping, so messages that came earlier count: with two recorded,
    // a wait for 2 returns at once. False means the time ran out with fewer than n.
    return m_cv.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return m_messages.size() >= n; });
}

}  // namespace platform
