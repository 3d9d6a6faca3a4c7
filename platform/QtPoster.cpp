#include "platform/QtPoster.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

QEvent::Type MessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool sent)
    : QEvent(EventType()), m_window(window), m_message(message), m_wParam(wParam), m_lParam(lParam), m_sent(sent)
{
}

namespace {
struct PendingSend {
    enum class State { Waiting, Taken, Done };
    WindowId window = 0;
    QPointer<QObject> target;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    State state = State::Waiting;
    intptr_t result = 0;
    // Set once the send is Done, after its result is stored: the sender waits
    // for it while it serves the sends to its own windows.
    Event answered{true, false};
};

struct Binding {
    QPointer<QObject> object;
    QMetaObject::Connection destroyed;
};
}  // namespace

struct QtPoster::Shared {
    mutable std::mutex mutex;
    std::map<WindowId, Binding> windows;
    std::vector<std::shared_ptr<PendingSend>> pending;
    WindowId next = 1;
    // The wake-up of each thread now in WaitServingSends. A send sets every
    // one of them and each thread looks for the sends to its own windows, so
    // no thread can take the wake-up that another one needed. (A window may
    // change threads before its send is served: the send does not pick one.)
    std::vector<Event*> servers;
    std::function<void(WindowId)> lookupHook;

    // With mutex held: after Send or Post has read the object of window.
    void LookedUpLocked(WindowId window) const
    {
        if (lookupHook)
            lookupHook(window);
    }

    // With mutex held: the send is over and its sender may go.
    static void AnswerLocked(PendingSend& p, intptr_t result)
    {
        p.state = PendingSend::State::Done;
        p.result = result;
        p.answered.Set();
    }

    // With mutex held: answers the waiting sends that match with 0.
    template <typename Match>
    void ReleaseLocked(Match match)
    {
        for (auto& p : pending) {
            if (p->state == PendingSend::State::Waiting && match(*p))
                AnswerLocked(*p, 0);
        }
        std::erase_if(pending, [](const auto& p) { return p->state == PendingSend::State::Done; });
    }

    void UnbindLocked(WindowId window)
    {
        auto it = windows.find(window);
        if (it == windows.end())
            return;
        QObject::disconnect(it->second.destroyed);
        windows.erase(it);
        ReleaseLocked([window](const PendingSend& p) { return p.window == window; });
    }

    // On the target's thread: delivers one waiting send and answers its sender.
    static void Serve(const std::shared_ptr<Shared>& shared, const std::shared_ptr<PendingSend>& p)
    {
        // The target lives on this thread: nothing else can destroy it before
        // it is served.
        QObject* target = nullptr;
        {
            std::lock_guard lock(shared->mutex);
            if (p->state != PendingSend::State::Waiting)
                return;
            p->state = PendingSend::State::Taken;
            target = p->target.data();
        }
        intptr_t result = 0;
        if (target) {
            MessageEvent event(p->window, p->message, p->wParam, p->lParam, true);
            QCoreApplication::sendEvent(target, &event);
            result = event.Result();
        }
        std::lock_guard lock(shared->mutex);
        AnswerLocked(*p, result);
        std::erase(shared->pending, p);
    }

    // On the calling thread: delivers every waiting send to its windows.
    static int ServeSends(const std::shared_ptr<Shared>& shared)
    {
        std::vector<std::shared_ptr<PendingSend>> mine;
        {
            std::lock_guard lock(shared->mutex);
            for (const auto& p : shared->pending) {
                // Read once, as in Post. A waiting send's window is still
                // bound, so its object's memory stays while the lock is held.
                const QObject* target = p->target.data();
                if (p->state == PendingSend::State::Waiting && target &&
                    target->thread() == QThread::currentThread())
                    mine.push_back(p);
            }
        }
        for (const auto& p : mine)
            Serve(shared, p);
        return static_cast<int>(mine.size());
    }

    // Waits for done, serving the sends to the calling thread's windows
    // meanwhile. It reaches the poster only through shared, so a wait that
    // the poster's end releases still leaves cleanly.
    static uint32_t WaitServing(const std::shared_ptr<Shared>& shared, Event& done,
                                uint32_t timeoutMs)
    {
        // Only a wait with a time-out reads the clock.
        const uint64_t start = timeoutMs == kInfinite ? 0 : CurrentClock().TickCount64();
        // Enlisted before the first look for sends: a send queued after that
        // look sets this thread's own wake-up.
        Event woken(false, false);
        {
            std::lock_guard lock(shared->mutex);
            shared->servers.push_back(&woken);
        }
        const auto leave = qScopeGuard([&] {
            std::lock_guard lock(shared->mutex);
            std::erase(shared->servers, &woken);
        });
        std::array<Event*, 2> events{&done, &woken};
        for (;;) {
            ServeSends(shared);
            uint32_t remaining = kInfinite;
            if (timeoutMs != kInfinite) {
                const uint64_t spent = CurrentClock().TickCount64() - start;
                remaining = spent >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - spent);
            }
            const uint32_t r = Event::WaitMultiple(events, false, remaining);
            if (r == kWaitObject0)
                return kWaitObject0;
            if (r != kWaitObject0 + 1)
                return kWaitTimeout;
        }
    }
};

QtPoster::QtPoster() : m_shared(std::make_shared<Shared>()) {}

QtPoster::~QtPoster()
{
    if (&CurrentPoster() == this)
        SetPoster(nullptr);
    std::lock_guard lock(m_shared->mutex);
    while (!m_shared->windows.empty())
        m_shared->UnbindLocked(m_shared->windows.begin()->first);
    m_shared->ReleaseLocked([](const PendingSend&) { return true; });
}

QtPoster* QtPoster::Installed()
{
    return dynamic_cast<QtPoster*>(&CurrentPoster());
}

WindowId QtPoster::Bind(QObject* window)
{
    if (!window)
        return 0;
    std::lock_guard lock(m_shared->mutex);
    for (const auto& [id, binding] : m_shared->windows) {
        if (binding.object == window)
            return id;
    }
    const WindowId id = m_shared->next++;
    std::weak_ptr<Shared> weak = m_shared;
    // Runs on the object's own thread as it is destroyed, before its memory goes.
    auto connection = QObject::connect(window, &QObject::destroyed, [weak, id] {
        if (auto shared = weak.lock()) {
            std::lock_guard inner(shared->mutex);
            shared->UnbindLocked(id);
        }
    });
    m_shared->windows[id] = Binding{window, connection};
    return id;
}

void QtPoster::Unbind(WindowId window)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->UnbindLocked(window);
}

QObject* QtPoster::Find(WindowId window) const
{
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->windows.find(window);
    return it == m_shared->windows.end() ? nullptr : it->second.object.data();
}

WindowId QtPoster::IdOf(const QObject* window) const
{
    std::lock_guard lock(m_shared->mutex);
    for (const auto& [id, binding] : m_shared->windows) {
        if (binding.object == window)
            return id;
    }
    return 0;
}

void QtPoster::SetLookupHookForTesting(std::function<void(WindowId)> hook)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->lookupHook = std::move(hook);
}

bool QtPoster::Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The lock is held through postEvent: the object's destruction waits for
    // it (its unbinding takes the same lock), so the target cannot go midway.
    // Its QPointer, though, turns null as soon as the destruction begins on
    // the object's own thread, so it is read once: a pointer read non-null
    // stays valid memory until the lock is let go, and an event posted to it
    // meanwhile goes with the object.
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->windows.find(window);
    if (it == m_shared->windows.end())
        return false;
    QObject* const target = it->second.object.data();
    m_shared->LookedUpLocked(window);
    if (!target)
        return false;
    QCoreApplication::postEvent(target, new MessageEvent(window, message, wParam, lParam, false));
    return true;
}

intptr_t QtPoster::Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Held to the end: a sender that the poster's end releases leaves through
    // the shared state, not the poster.
    const std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock lock(shared->mutex);
    auto it = shared->windows.find(window);
    if (it == shared->windows.end())
        return 0;
    // Read once, as in Post: the object may be going on its own thread.
    QObject* const target = it->second.object.data();
    shared->LookedUpLocked(window);
    if (!target)
        return 0;
    QThread* const owner = target->thread();
    if (owner == QThread::currentThread()) {
        // The object lives on this thread, so nothing can destroy it meanwhile.
        lock.unlock();
        MessageEvent event(window, message, wParam, lParam, true);
        QCoreApplication::sendEvent(target, &event);
        return event.Result();
    }

    // A window ends with its thread: once the thread ends, nothing will serve
    // this send. Its end is watched before it is looked at, and QThread counts
    // a thread as finished from the moment it begins to end, so a thread that
    // begins after the look answers the send when it tells its end (it waits
    // for this lock, and the send is queued by then). The watch's receiver is
    // the window, not the thread: a connection holds its receiver's thread
    // state, and a disconnect that let go of an ended thread's last hold would
    // delete that thread's object while Qt still holds its lock (a hang).
    std::weak_ptr<Shared> weak = shared;
    QMetaObject::Connection ended;
    if (owner) {
        ended = QObject::connect(
            owner, &QThread::finished, target,
            [weak, owner] {
                if (auto s = weak.lock()) {
                    std::lock_guard inner(s->mutex);
                    s->ReleaseLocked([owner](const PendingSend& p) {
                        const QObject* t = p.target.data();
                        return t && t->thread() == owner;
                    });
                }
            },
            Qt::DirectConnection);
    }
    if (!owner || owner->isFinished()) {
        QObject::disconnect(ended);
        return 0;
    }

    auto p = std::make_shared<PendingSend>();
    p->window = window;
    p->target = it->second.object;
    p->message = message;
    p->wParam = wParam;
    p->lParam = lParam;
    shared->pending.push_back(p);
    QMetaObject::invokeMethod(
        target,
        [weak, p] {
            if (auto s = weak.lock())
                Shared::Serve(s, p);
        },
        Qt::QueuedConnection);
    for (Event* server : shared->servers)
        server->Set();
    lock.unlock();
    // As the blocking send it stands in for, the sender goes on serving the
    // sends to its own windows: a receiver that sends back to this thread, or
    // to a thread that is itself sending here, is answered.
    Shared::WaitServing(shared, p->answered, kInfinite);
    QObject::disconnect(ended);
    return p->result;
}

int QtPoster::ServeSends() { return Shared::ServeSends(m_shared); }

uint32_t QtPoster::WaitServingSends(Event& done, uint32_t timeoutMs)
{
    return Shared::WaitServing(m_shared, done, timeoutMs);
}

void QtPoster::ReleaseSends()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->ReleaseLocked([](const PendingSend&) { return true; });
}

size_t QtPoster::PendingSends() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->pending.size();
}

}  // namespace platform
