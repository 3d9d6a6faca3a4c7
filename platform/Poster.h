#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// An opaque id of a window that receives numbered messages. Only the Qt layers
// know which object stands behind it; 0 is no window.
using WindowId = uint64_t;

struct PostedMessage {
    WindowId window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    bool sent = false;  // true for Send, false for Post
};

// How libraries without windows hand a numbered message (the UM_* numbers) to
// a window: Post queues it and returns at once, Send waits for the window's
// answer. The application binds the real implementation; tests record.
class Poster {
public:
    virtual ~Poster() = default;
    virtual bool Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// The poster in force for the process; until one is installed, messages go nowhere.
Poster& CurrentPoster();
void SetPoster(Poster* poster);

inline bool PostMsg(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
{
    return CurrentPoster().Post(window, message, wParam, lParam);
}

inline intptr_t SendMsg(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
{
    return CurrentPoster().Send(window, message, wParam, lParam);
}

// Records every message; answers Send through an optional handler (0 otherwise).
class RecordingPoster : public Poster {
public:
    using SendHandler = std::function<intptr_t(const PostedMessage&)>;

    bool Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void SetSendHandler(SendHandler handler);
    std::vector<PostedMessage> Messages() const;
    // The message numbers in the order they arrived.
    std::vector<uint32_t> Numbers() const;
    size_t Count(uint32_t message) const;
    void Clear();
    // Blocks (real time, bounded) until at least n messages have arrived.
    bool WaitForCount(size_t n, uint32_t realTimeoutMs = 10000) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<PostedMessage> m_messages;
    SendHandler m_handler;
};

// Installs a poster for the lifetime of the guard.
class ScopedPoster {
public:
    explicit ScopedPoster(Poster& poster) { SetPoster(&poster); }
    ~ScopedPoster() { SetPoster(nullptr); }
    ScopedPoster(const ScopedPoster&) = delete;
    ScopedPoster& operator=(const ScopedPoster&) = delete;
};

}  // namespace platform
