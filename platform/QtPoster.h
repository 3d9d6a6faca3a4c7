#pragma once

#include "platform/Event.h"
#include "platform/Poster.h"

#include <QEvent>

#include <functional>
#include <memory>

class QObject;

namespace platform {

// A numbered message on its way to a QObject. Posted messages arrive through
// the event queue (so application-wide event filters see them); sent messages
// arrive through a direct delivery and carry IsSent() so a filter that looks
// only at the queue can tell them apart. The receiver stores its answer with
// SetResult.
class MessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    MessageEvent(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool sent);

    WindowId Window() const { return m_window; }
    uint32_t Message() const { return m_message; }
    uintptr_t WParam() const { return m_wParam; }
    intptr_t LParam() const { return m_lParam; }
    bool IsSent() const { return m_sent; }
    intptr_t Result() const { return m_result; }
    void SetResult(intptr_t result) { m_result = result; }

private:
    WindowId m_window;
    uint32_t m_message;
    uintptr_t m_wParam;
    intptr_t m_lParam;
    bool m_sent;
    intptr_t m_result = 0;
};

// The poster of the Qt layers: a window id stands for a QObject bound to it.
// Post queues a MessageEvent with QCoreApplication::postEvent. Send on the
// object's own thread delivers at once; from another thread it is a blocking
// queued call that returns the receiver's answer, and while it waits the
// sender serves the sends to its own windows, as WaitServingSends does, so a
// receiver may send back to it. A window ends with its thread: a send to a
// window whose thread has ended answers 0. A blocked sender is never left
// waiting by a stop: unbinding its target, ReleaseSends or the poster's end
// answer it with 0, and a thread that waits for a sender to finish can serve
// the sends meanwhile (WaitServingSends).
class QtPoster : public Poster {
public:
    QtPoster();
    ~QtPoster() override;
    QtPoster(const QtPoster&) = delete;
    QtPoster& operator=(const QtPoster&) = delete;

    // The poster in force when it is a QtPoster; null otherwise.
    static QtPoster* Installed();

    // A new id for window (never 0); the binding ends when the object is
    // destroyed or unbound. Binding the same object again returns its id.
    WindowId Bind(QObject* window);
    // Ends the binding; sends waiting for that window answer 0.
    void Unbind(WindowId window);
    QObject* Find(WindowId window) const;
    WindowId IdOf(const QObject* window) const;

    // false when no object is bound to window.
    bool Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // 0 when no object is bound to window, the window's thread has ended or
    // the send was released.
    intptr_t Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Delivers every send from other threads that waits for a window of the
    // calling thread; returns how many were delivered.
    int ServeSends();
    // Waits for done while serving sends to the calling thread's windows, so
    // a thread that is sending to this one can finish. Several threads may
    // wait so at once: each is woken for the sends to its own windows.
    // kWaitObject0 when done was signalled, kWaitTimeout when the time-out
    // passed.
    uint32_t WaitServingSends(Event& done, uint32_t timeoutMs);
    // Answers every send that is still waiting with 0.
    void ReleaseSends();
    // How many senders are waiting for an answer.
    size_t PendingSends() const;

    // Called by Send and Post with the poster's lock held, once they have
    // read the object bound to the window and before they use it; it must
    // not call the poster. Empty removes it.
    void SetLookupHookForTesting(std::function<void(WindowId)> hook);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace platform
