#include "platform/QtPoster.h"

#include "platform/Clock.h"
#include "testsupport/Eventually.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

namespace {

void EnsureCoreApplication()
{
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

struct Received {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool sent;
    bool onOwnThread;
};

// Answers wParam * 2 and keeps what arrived.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != MessageEvent::EventType())
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        received.push_back({m->Message(), m->WParam(), m->LParam(), m->IsSent(), QThread::currentThread() == thread()});
        m->SetResult(static_cast<intptr_t>(m->WParam() * 2));
        return true;
    }
    std::vector<Received> received;
};

// A Receiver that runs a step of the test as each message arrives, before it
// answers.
class StepReceiver : public Receiver {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == MessageEvent::EventType() && onMessage)
            onMessage(*static_cast<MessageEvent*>(e));
        return Receiver::event(e);
    }
    std::function<void(const MessageEvent&)> onMessage;
};

// Keeps the warnings Qt gives while it lives.
class QtWarnings {
public:
    QtWarnings() { s_previous = qInstallMessageHandler(&QtWarnings::Keep); }
    ~QtWarnings() { qInstallMessageHandler(s_previous); }
    std::vector<QString> Taken() const
    {
        std::lock_guard lock(s_mutex);
        return s_warnings;
    }

private:
    static void Keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard lock(s_mutex);
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings.push_back(text);
    }
    static inline std::mutex s_mutex;
    static inline std::vector<QString> s_warnings;
    static inline QtMessageHandler s_previous = nullptr;
};

// Sees every queued message on its way, as the program's message routing does.
class QueueWatcher : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == MessageEvent::EventType())
            seen.push_back(static_cast<MessageEvent*>(e)->IsSent());
        return false;
    }
    std::vector<bool> seen;
};

// Runs the event loop until done() or a generous real-time bound.
bool PumpUntil(const std::function<bool()>& done)
{
    return testsupport::Eventually(done, testsupport::Between::kPumpEvents);
}

// A thread with a window of its own: a StepReceiver that runs onMessage as
// each message arrives. Once the window is bound the thread runs body with the
// window's id, then ends; the window ends with it.
class WindowThread {
public:
    WindowThread(QtPoster& poster, std::function<void(const MessageEvent&)> onMessage,
                 std::function<void(WindowId own)> body)
    {
        m_thread =
            std::thread([this, &poster, onMessage = std::move(onMessage), body = std::move(body)] {
                StepReceiver window;
                window.onMessage = onMessage;
                m_id = poster.Bind(&window);
                m_bound.Set();
                body(m_id);
            });
        m_bound.Wait();
    }
    ~WindowThread() { Join(); }
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    WindowId Id() const { return m_id; }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    Event m_bound{true, false};
    std::atomic<WindowId> m_id{0};
    std::thread m_thread;
};

class QtPosterTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureCoreApplication(); }
    QtPoster poster;
    ScopedPoster scoped{poster};
};

TEST_F(QtPosterTest, PostGoesThroughTheQueueAndSendStraightToTheWindow)
{
    Receiver window;
    QueueWatcher watcher;
    QCoreApplication::instance()->installEventFilter(&watcher);
    const WindowId id = poster.Bind(&window);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(poster.Bind(&window), id);
    EXPECT_EQ(poster.IdOf(&window), id);

    EXPECT_TRUE(PostMsg(id, 0x700, 3, -4));
    EXPECT_TRUE(window.received.empty());  // queued, not yet delivered
    EXPECT_EQ(SendMsg(id, 0x7FF, 21, 0), 42);
    QCoreApplication::sendPostedEvents(&window);
    QCoreApplication::instance()->removeEventFilter(&watcher);

    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[0].message, 0x7FFu);
    EXPECT_TRUE(window.received[0].sent);
    EXPECT_EQ(window.received[1].message, 0x700u);
    EXPECT_EQ(window.received[1].wParam, 3u);
    EXPECT_EQ(window.received[1].lParam, -4);
    EXPECT_FALSE(window.received[1].sent);
    // The application's filters see both, and can tell the posted one apart.
    EXPECT_EQ(watcher.seen, (std::vector<bool>{true, false}));
}

TEST_F(QtPosterTest, AnUnboundOrDestroyedWindowTakesNothing)
{
    EXPECT_FALSE(PostMsg(99, 0x700));
    EXPECT_EQ(SendMsg(99, 0x700, 1, 0), 0);
    WindowId id = 0;
    {
        Receiver window;
        id = poster.Bind(&window);
        EXPECT_EQ(poster.Find(id), &window);
    }
    EXPECT_EQ(poster.Find(id), nullptr);
    EXPECT_FALSE(PostMsg(id, 0x700));
    EXPECT_EQ(SendMsg(id, 0x700, 1, 0), 0);

    Receiver other;
    const WindowId second = poster.Bind(&other);
    EXPECT_NE(second, id);
    poster.Unbind(second);
    EXPECT_FALSE(PostMsg(second, 0x700));
}

TEST_F(QtPosterTest, SendFromAWorkerIsAnsweredOnTheWindowsThread)
{
    Receiver window;
    const WindowId id = poster.Bind(&window);
    std::atomic<intptr_t> answer{-1};
    std::thread worker([&] { answer = SendMsg(id, 0xB408, 5, 1); });
    EXPECT_TRUE(PumpUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_EQ(answer.load(), 10);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_TRUE(window.received[0].sent);
    EXPECT_TRUE(window.received[0].onOwnThread);
}

TEST_F(QtPosterTest, AStopThatWaitsForASendingWorkerServesIt)
{
    // The user-interface thread joins a worker that is blocked sending to it,
    // without running its event loop: the wait serves the send.
    Receiver window;
    const WindowId id = poster.Bind(&window);
    Event workerEnded(true, false);
    std::atomic<intptr_t> answer{-1};
    std::thread worker([&] {
        answer = SendMsg(id, 0x602, 7, 0);
        workerEnded.Set();
    });
    EXPECT_EQ(poster.WaitServingSends(workerEnded, 10000), kWaitObject0);
    worker.join();
    EXPECT_EQ(answer.load(), 14);
    EXPECT_EQ(window.received.size(), 1u);
    // The queued delivery that follows finds the send already answered.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.received.size(), 1u);
}

TEST_F(QtPosterTest, EveryStopReleasesABlockedSender)
{
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<QtPoster>&, WindowId, std::unique_ptr<Receiver>&)> stop;
    } cases[] = {
        {"release all", [](auto& p, WindowId, auto&) { p->ReleaseSends(); }},
        {"unbind", [](auto& p, WindowId id, auto&) { p->Unbind(id); }},
        {"window destroyed", [](auto&, WindowId, auto& w) { w.reset(); }},
        // The sender leaves a poster that is no longer there.
        {"poster's end", [](auto& p, WindowId, auto&) { p.reset(); }},
    };
    for (auto& c : cases) {
        auto local = std::make_unique<QtPoster>();
        QtPoster* const sendTo = local.get();
        auto window = std::make_unique<Receiver>();
        const WindowId id = local->Bind(window.get());
        std::atomic<intptr_t> answer{-1};
        std::thread worker([&] { answer = sendTo->Send(id, 0xB408, 5, 0); });
        testsupport::Eventually([&] { return local->PendingSends() != 0; });
        ASSERT_EQ(local->PendingSends(), 1u) << c.name;
        c.stop(local, id, window);
        worker.join();
        EXPECT_EQ(answer.load(), 0) << c.name;
        if (local)
            EXPECT_EQ(local->PendingSends(), 0u) << c.name;
        if (window) {
            QCoreApplication::sendPostedEvents(window.get());
            EXPECT_TRUE(window->received.empty()) << c.name;
        }
    }
}

TEST_F(QtPosterTest, AReceiverThatSendsBackToTheSendersThreadIsAnswered)
{
    // The sender waits for its answer while the receiver sends to the
    // sender's own window: the sender serves that send as it waits.
    std::atomic<WindowId> senderWindow{0};
    std::atomic<intptr_t> back{-1};
    Event receiverEnd(true, false);
    WindowThread receiver(
        poster,
        [&](const MessageEvent& m) {
            if (m.Message() == 0x611)
                back = SendMsg(senderWindow, 0x612, 3, 0);
        },
        [&](WindowId) { poster.WaitServingSends(receiverEnd, kInfinite); });
    std::atomic<intptr_t> answer{-1};
    WindowThread sender(poster, {}, [&](WindowId own) {
        senderWindow = own;
        answer = SendMsg(receiver.Id(), 0x611, 5, 0);
    });

    const bool answered = testsupport::Eventually([&] { return answer.load() != -1; });
    // Lets a hung pair go, so that a failure ends.
    poster.ReleaseSends();
    receiverEnd.Set();
    sender.Join();
    receiver.Join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(back.load(), 6);
    EXPECT_EQ(answer.load(), 10);
    EXPECT_EQ(poster.PendingSends(), 0u);
}

TEST_F(QtPosterTest, ASendToAThirdThreadThatIsItselfSendingIsAnswered)
{
    // A cycle of three: C sends to a window of A, then A sends to a window of
    // B, whose receiver sends to a window of C while C still waits (A's
    // receiver answers C only once C has served B). Each of the three waits
    // for the next, and each serves the send that comes to it meanwhile.
    std::atomic<WindowId> cWindow{0};
    std::atomic<intptr_t> toA{-1};
    std::atomic<intptr_t> toB{-1};
    std::atomic<intptr_t> toC{-1};
    std::atomic<bool> cHadServedB{false};
    Event aGo(true, false);
    Event cGo(true, false);
    Event cServedB(true, false);
    Event bEnd(true, false);
    WindowThread b(
        poster,
        [&](const MessageEvent& m) {
            if (m.Message() == 0x621)
                toC = SendMsg(cWindow, 0x622, 2, 0);
        },
        [&](WindowId) { poster.WaitServingSends(bEnd, kInfinite); });
    WindowThread a(
        poster,
        [&](const MessageEvent& m) {
            if (m.Message() == 0x623)
                cHadServedB = cServedB.Wait(10000) == kWaitObject0;
        },
        [&](WindowId) {
            aGo.Wait();
            toB = SendMsg(b.Id(), 0x621, 1, 0);
        });
    WindowThread c(
        poster,
        [&](const MessageEvent& m) {
            if (m.Message() == 0x622)
                cServedB.Set();
        },
        [&](WindowId) {
            cGo.Wait();
            toA = SendMsg(a.Id(), 0x623, 4, 0);
        });
    cWindow = c.Id();

    cGo.Set();
    // A is not sending yet, so C's send waits.
    EXPECT_TRUE(testsupport::Eventually([&] { return poster.PendingSends() == 1; }));
    aGo.Set();
    const bool answered =
        testsupport::Eventually([&] { return toA.load() != -1 && toB.load() != -1; });
    // Lets a hung cycle go, so that a failure ends.
    poster.ReleaseSends();
    bEnd.Set();
    a.Join();
    b.Join();
    c.Join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(cHadServedB.load());
    EXPECT_EQ(toC.load(), 4);
    EXPECT_EQ(toB.load(), 2);
    EXPECT_EQ(toA.load(), 8);
    EXPECT_EQ(poster.PendingSends(), 0u);
}

TEST_F(QtPosterTest, ASendToAWindowWhoseThreadHasEndedAnswersZero)
{
    // A window ends with its thread, so nothing will ever serve a send to one
    // whose thread has ended: the send answers 0 at once instead of waiting
    // for someone to unbind the window, whether the thread ended before the
    // send came or ends while the send waits.
    for (const bool endsWhileTheSendWaits : {false, true}) {
        SCOPED_TRACE(endsWhileTheSendWaits ? "ends while the send waits" : "ended before the send");
        // Outlives its thread, as nothing destroys it there.
        std::unique_ptr<Receiver> window;
        WindowId id = 0;
        Event bound(true, false);
        Event end(true, false);
        std::thread owner([&] {
            window = std::make_unique<Receiver>();
            id = poster.Bind(window.get());
            bound.Set();
            end.Wait();
        });
        bound.Wait();
        if (!endsWhileTheSendWaits) {
            end.Set();
            owner.join();
        }
        std::atomic<intptr_t> answer{-1};
        std::thread sender([&] { answer = SendMsg(id, 0x631, 5, 0); });
        if (endsWhileTheSendWaits) {
            EXPECT_TRUE(testsupport::Eventually([&] { return poster.PendingSends() == 1; }));
            end.Set();
            owner.join();
        }
        const bool answered = testsupport::Eventually([&] { return answer.load() != -1; });
        // Lets a hung sender go, so that a failure ends.
        poster.ReleaseSends();
        sender.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(answer.load(), 0);
        EXPECT_EQ(poster.PendingSends(), 0u);
        EXPECT_TRUE(window->received.empty());

        // The window stays bound until it goes: a send from this thread
        // answers 0 at once too, and destroying it ends the binding.
        EXPECT_EQ(poster.Find(id), window.get());
        EXPECT_EQ(SendMsg(id, 0x632, 6, 0), 0);
        window.reset();
        EXPECT_EQ(poster.Find(id), nullptr);
        EXPECT_EQ(poster.PendingSends(), 0u);
    }
}

TEST_F(QtPosterTest, TwoThreadsServingSendsAtOnceLoseNoWakeUp)
{
    // The window's thread is busy serving a first send when a second send
    // to it arrives, and another thread that serves sends too looks for sends
    // before the window's thread is back: the second send must still be
    // served, not left waiting with the window's thread.
    FakeClock clock;
    ScopedClock scopedClock(clock);
    std::atomic<WindowId> id{0};
    std::atomic<bool> inFirst{false};
    std::atomic<bool> letFirstGo{false};
    Event ownerDone(true, false);
    Event otherDone(true, false);
    std::vector<Received> received;
    std::thread owner([&] {
        StepReceiver window;
        window.onMessage = [&](const MessageEvent& m) {
            if (m.Message() != 0x601)
                return;
            inFirst = true;
            testsupport::Eventually([&] { return letFirstGo.load(); });
        };
        id = poster.Bind(&window);
        poster.WaitServingSends(ownerDone, 10000);
        received = window.received;
    });
    // Both threads wait with a time-out, so the clock shows when each is
    // waiting; nothing else waits on this clock. The window's thread waits
    // before the first send comes.
    EXPECT_TRUE(clock.WaitForWaiters(1));

    std::atomic<intptr_t> first{-1};
    std::atomic<intptr_t> second{-1};
    std::thread firstSender([&] { first = SendMsg(id, 0x601, 1, 0); });
    EXPECT_TRUE(testsupport::Eventually([&] { return inFirst.load(); }));
    std::thread secondSender([&] { second = SendMsg(id, 0x602, 2, 0); });
    EXPECT_TRUE(testsupport::Eventually([&] { return poster.PendingSends() == 2; }));
    // The window's thread is serving, so the waiter now is the other thread,
    // once it has looked for sends of its own.
    std::atomic<uint32_t> otherEnded{0};
    std::thread other([&] { otherEnded = poster.WaitServingSends(otherDone, 10000); });
    EXPECT_TRUE(clock.WaitForWaiters(1));
    letFirstGo = true;

    EXPECT_TRUE(testsupport::Eventually([&] { return second.load() != -1; }));
    poster.ReleaseSends();
    ownerDone.Set();
    otherDone.Set();
    firstSender.join();
    secondSender.join();
    owner.join();
    other.join();
    EXPECT_EQ(first.load(), 2);
    EXPECT_EQ(second.load(), 4);
    EXPECT_EQ(otherEnded.load(), kWaitObject0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].onOwnThread);
}

TEST_F(QtPosterTest, ASendOrPostToAWindowBeingDestroyedOnItsThreadFailsCleanly)
{
    // A plain object's pointer turns null as its destruction begins on its
    // own thread, while its unbinding (in its destroyed signal) still waits
    // for the poster. The destruction begins just before the poster looks the
    // window up, or just after it has looked and before it uses the window.
    const std::function<intptr_t(WindowId)> send = [](WindowId id) {
        return SendMsg(id, 0x603, 3, 0);
    };
    const std::function<intptr_t(WindowId)> post = [](WindowId id) {
        return intptr_t{PostMsg(id, 0x604)};
    };
    struct Case {
        const char* name;
        bool justAfterLookup;
        std::function<intptr_t(WindowId)> call;
        intptr_t expected;
    } cases[] = {
        {"send, destroyed before the lookup", false, send, 0},
        {"send, destroyed after the lookup", true, send, 0},
        {"post, destroyed before the lookup", false, post, 0},
        // Posted while the window was still there: the message goes with it.
        {"post, destroyed after the lookup", true, post, 1},
    };
    for (auto& c : cases) {
        std::atomic<QObject*> created{nullptr};
        std::atomic<bool> destroyNow{false};
        std::atomic<bool> destroying{false};
        std::atomic<bool> letDestructionGo{false};
        std::thread owner([&] {
            auto window = std::make_unique<QObject>();
            // Connected before the poster's binding, so it runs first.
            QObject::connect(window.get(), &QObject::destroyed, [&] {
                destroying = true;
                testsupport::Eventually([&] { return letDestructionGo.load(); });
            });
            created = window.get();
            testsupport::Eventually([&] { return destroyNow.load(); });
            window.reset();
        });
        EXPECT_TRUE(testsupport::Eventually([&] { return created.load() != nullptr; })) << c.name;
        const WindowId id = poster.Bind(created);
        auto beginDestruction = [&] {
            destroyNow = true;
            EXPECT_TRUE(testsupport::Eventually([&] { return destroying.load(); })) << c.name;
        };
        poster.SetLookupHookForTesting([&](WindowId) {
            if (!c.justAfterLookup)
                return;
            beginDestruction();
            // Its unbinding now waits for the poster's lock.
            letDestructionGo = true;
        });

        QtWarnings warnings;
        if (!c.justAfterLookup)
            beginDestruction();
        const intptr_t result = c.call(id);
        letDestructionGo = true;
        destroyNow = true;
        owner.join();
        poster.SetLookupHookForTesting({});

        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(poster.PendingSends(), 0u) << c.name;
        EXPECT_EQ(poster.Find(id), nullptr) << c.name;
        // Qt is never handed a null receiver.
        EXPECT_TRUE(warnings.Taken().empty())
            << c.name << ": " << warnings.Taken().front().toStdString();
    }
}

}  // namespace
