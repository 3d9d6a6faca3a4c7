/*
 * Exercises the command layer without a real connection: FakeLink takes the place of the
 * transfers, records what reaches them and answers from values the test sets beforehand. A command
 * given to DoCommand passes through the queue to the fake's link thread and ends in a recording
 * handler, while the dispatch functions are called directly on the test's thread. Both threads
 * share the recorded lists, which are read as locked copies. A test that needs an unfinished
 * command names its id in holdId, waits for holding, and opens the gate once it has looked.
 */
#include "linkwell/link/HMICmd.h"

#include "linkwell/link/CommWnd.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/QtPoster.h"
#include "platform/Win32Error.h"
#include "testsupport/Eventually.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testsupport::Between;
using testsupport::Eventually;

// A link whose transfers record what they were asked and answer from a
// script, with a link thread that runs the queue as the real links do.
class FakeLink : public CHMICmd {
public:
    // One value for each overridden transfer, so a recorded call shows which route the dispatch
    // chose and not only that something ran.
    enum Handler {
        kStdError,
        kRecvStdErr,
        kSendFile,
        kRecvFile,
        kGetFile,
        kPassiveSend,
        kCommand,
        kRecvCommand
    };
    // For the active transfers data is the command's payload; for the passive ones it is the whole
    // header, id bytes included. The defaulted comparison lets a test compare complete call lists,
    // order included.
    struct Call {
        Handler handler;
        uint16_t id;
        std::vector<uint8_t> data;
        bool operator==(const Call&) const = default;
    };

    // The thread starts in the constructor's body, when the lock, the lists and the events it
    // touches have already been built.
    FakeLink()
    {
        // Like the real link thread: a stop event of its own beside the
        // queue event, which the queue's turns reset.
        m_thread = std::thread([this] {
            // The stop event has index 0 and the queue event index 1. Only a result for index 1
            // keeps the loop going, so a stop or a failed wait ends the thread.
            platform::Event* events[] = {&m_stopEvent, &QueueEvent()};
            while (platform::Event::WaitMultiple(events, false, platform::kInfinite) ==
                   platform::kWaitObject0 + 1) {
                // Runs commands until none is left, because one wake-up may stand for several
                // queued commands.
                while (RunNextCommand()) {
                }
            }
        });
    }
    // The thread calls overrides of this class, so it has to be joined before the members and the
    // base go.
    ~FakeLink() override
    {
        // The stop is set before the gate opens: a command still held there finishes, the queue
        // runs dry, and the next wait sees the stop. Without opening the gate the join would never
        // return for a held command.
        m_stopEvent.Set();
        gate.Set();
        m_thread.join();
    }

    void SetCommThreadPriority(int) override {}
    void FuncStdError(uint16_t id, const uint8_t* data, uint32_t length) override
    {
        Active(kStdError, id, data, length);
    }
    void RecvStdErr(std::span<const uint8_t> header) override { Passive(kRecvStdErr, header); }
    void FuncSendFile(uint16_t id, const uint8_t* data, uint32_t length) override
    {
        Active(kSendFile, id, data, length);
    }
    void RecvFile(std::span<const uint8_t> header) override { Passive(kRecvFile, header); }
    void FuncGetFile(uint16_t id, const uint8_t* data, uint32_t length) override
    {
        Active(kGetFile, id, data, length);
    }
    void PassiveSendFile(std::span<const uint8_t> header) override
    {
        Passive(kPassiveSend, header);
    }
    void FuncCommand(uint16_t id, const uint8_t* data, uint32_t length) override
    {
        Active(kCommand, id, data, length);
    }
    void RecvCommand(std::span<const uint8_t> header) override { Passive(kRecvCommand, header); }

    void StartCommand(uint16_t id) override { Note(QStringLiteral("start %1").arg(id)); }
    void EndCommand(uint16_t id) override { Note(QStringLiteral("end %1").arg(id)); }
    // The error arrives unsigned and is noted as a signed number, so 4294966996 reads as -300 in
    // the expected texts.
    uint32_t OnCmdError(uint16_t id, uint32_t error) override
    {
        Note(QStringLiteral("error %1 %2").arg(id).arg(static_cast<int>(error)));
        return 0;
    }
    void OnCommClose(int error) override { Note(QStringLiteral("close %1").arg(error)); }

    // Returns a copy made under the lock, since the link thread may append while the test is still
    // comparing.
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<QString> Notes() const
    {
        std::lock_guard lock(m_lock);
        return m_notes;
    }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
        m_notes.clear();
    }

    // The command with this id waits for the gate before it answers.
    std::atomic<int> holdId{-1};
    platform::Event gate{true, false};
    // Set just before the handler waits at the gate. A test that sees it knows the command has
    // left the queue and has not answered yet. It is not set back, so it marks only the first hold
    // of a link.
    std::atomic<bool> holding{false};
    // A handler that throws this value for this id.
    std::atomic<int> throwId{-1};
    // What each command leaves: its error; a reply of its id and data.
    std::atomic<uint32_t> errorToLeave{0};

    using CHMICmd::DoneEvent;

private:
    // Records first, then holds, then throws, so a held or failing command still shows up in
    // Calls. Null data is recorded as an empty payload.
    void Active(Handler handler, uint16_t id, const uint8_t* data, uint32_t length)
    {
        std::vector<uint8_t> bytes =
            data ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
        {
            // The lock is confined to this block: held across the wait at the gate, it would block
            // a test that calls Calls or Notes before opening it.
            std::lock_guard lock(m_lock);
            m_calls.push_back({handler, id, bytes});
        }
        if (id == holdId) {
            holding = true;
            gate.Wait();
        }
        if (id == throwId)
            throw -300;
        // The reply is the low byte of the id followed by the data, so id 16 with data {5} leaves
        // {16, 5}. A reply can therefore be traced to its command.
        bytes.insert(bytes.begin(), static_cast<uint8_t>(id));
        SetReply(bytes);
        SetLastCommError(errorToLeave);
    }
    // Takes no payload and leaves no reply. It reads two bytes for the id, low byte first, so the
    // header must have at least two: E9 03 is 1001.
    void Passive(Handler handler, std::span<const uint8_t> header)
    {
        const auto id = static_cast<uint16_t>(header[0] | (header[1] << 8));
        {
            std::lock_guard lock(m_lock);
            m_calls.push_back({handler, id, {header.begin(), header.end()}});
        }
        if (id == throwId)
            throw 7;
    }
    void Note(const QString& text)
    {
        std::lock_guard lock(m_lock);
        m_notes.push_back(text);
    }

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::vector<QString> m_notes;
    platform::Event m_stopEvent{true, false};
    std::thread m_thread;
};

// The link is declared last and so destroyed first: its thread has ended before the singletons and
// the poster go.
class CommandLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    platform::QtPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    linktest::FreshSingletons fresh;
    FakeLink link;
};

// The call returns 0 although the command later ends with -1000, which shows that the returned
// value is not the command's outcome. The caller's old reply {9, 9} is emptied even without
// waiting.
TEST_F(CommandLayer, ACommandWithoutWaitReturnsAtOnceAndItsOutcomeComesLater)
{
    link.holdId = 3;
    link.errorToLeave = static_cast<uint32_t>(-1000);
    std::vector<uint8_t> reply{9, 9};
    const uint8_t data[] = {1, 2};
    EXPECT_EQ(link.DoCommand(3, data, sizeof data, &reply, false), 0u);
    EXPECT_TRUE(reply.empty());
    // Busy is checked only once the handler is known to be at the gate; checked earlier, it would
    // not show that a running command counts.
    ASSERT_TRUE(Eventually([&] { return link.holding.load(); }));
    EXPECT_TRUE(link.IsLinkBusy());
    link.gate.Set();
    ASSERT_EQ(link.DoneEvent().Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(link.GetLastCommError(), static_cast<uint32_t>(-1000));
    EXPECT_FALSE(link.IsLinkBusy());
    EXPECT_EQ(link.Calls(), (std::vector<FakeLink::Call>{{FakeLink::kCommand, 3, {1, 2}}}));
}

TEST_F(CommandLayer, QueuedCommandsRunInOrderAndAWaitingCallerWaitsForAll)
{
    // Command 1 occupies the link thread, so that command 16 has to stay in the queue until the
    // gate opens.
    link.holdId = 1;
    EXPECT_EQ(link.DoCommand(1, nullptr, 0, nullptr, false), 0u);
    ASSERT_TRUE(Eventually([&] { return link.holding.load(); }));
    std::atomic<bool> returned{false};
    std::vector<uint8_t> reply;
    uint32_t result = 1;
    // The waiting call needs a thread of its own, because the test's thread is the one that must
    // open the gate.
    std::thread caller([&] {
        const uint8_t data[] = {5};
        result = link.DoCommand(16, data, sizeof data, &reply, true);
        returned = true;
    });
    // The count is 1 and not 2: command 1 has already been taken from the queue and only 16 is
    // left in it.
    ASSERT_TRUE(Eventually([&] { return link.GetLinkCmdCount() == 1; }));
    EXPECT_FALSE(returned);
    EXPECT_EQ(link.TransferState()->queued, 1u);
    link.gate.Set();
    caller.join();
    EXPECT_EQ(result, 0u);
    // The reply of the last command, handed over once.
    EXPECT_EQ(reply, (std::vector<uint8_t>{16, 5}));
    EXPECT_EQ(link.Calls(), (std::vector<FakeLink::Call>{{FakeLink::kCommand, 1, {}},
                                                         {FakeLink::kCommand, 16, {5}}}));

    // A command without a reply leaves none for the next waiting caller.
    link.Clear();
    // Starts with one byte, so that an empty result proves the vector was cleared. Id 60 reaches
    // no transfer, and the {16, 5} of the command before must not turn up here.
    std::vector<uint8_t> none{1};
    EXPECT_EQ(link.DoCommand(60, nullptr, 0, &none, true), 0u);
    EXPECT_TRUE(none.empty());
}

TEST_F(CommandLayer, TheActiveDispatchSendsEachIdToItsTransferAndDropsTheRest)
{
    // Puts a known 7 into the last error, then sets the script back to 0. The 7 seen for id 60 can
    // then only be the value that was kept.
    link.errorToLeave = 7;
    ASSERT_EQ(link.DoCommand(2, nullptr, 0, nullptr, true), 7u);
    link.errorToLeave = 0;
    link.Clear();
    // An id outside the protocol's commands sends nothing and leaves the
    // last error as it was.
    EXPECT_EQ(link.DoCommand(60, nullptr, 0, nullptr, true), 7u);
    EXPECT_TRUE(link.Calls().empty());

    struct Case {
        uint16_t id;
        FakeLink::Handler handler;
    };
    const Case sent[] = {
        {1, FakeLink::kCommand},   {4, FakeLink::kCommand},   {8, FakeLink::kCommand},
        {15, FakeLink::kCommand},  {20, FakeLink::kCommand},  {22, FakeLink::kCommand},
        {24, FakeLink::kCommand},  {31, FakeLink::kCommand},  {33, FakeLink::kCommand},
        {38, FakeLink::kCommand},  {41, FakeLink::kCommand},  {53, FakeLink::kCommand},
        {54, FakeLink::kCommand},  {56, FakeLink::kCommand},  {58, FakeLink::kCommand},
        {59, FakeLink::kCommand},  {99, FakeLink::kCommand},  {100, FakeLink::kCommand},
        {5, FakeLink::kSendFile},  {7, FakeLink::kSendFile},  {21, FakeLink::kSendFile},
        {23, FakeLink::kSendFile}, {55, FakeLink::kSendFile}, {101, FakeLink::kSendFile},
        {9, FakeLink::kGetFile},   {14, FakeLink::kGetFile},  {32, FakeLink::kGetFile},
        {39, FakeLink::kGetFile},  {40, FakeLink::kGetFile},  {57, FakeLink::kGetFile}};
    for (const Case& c : sent) {
        link.Clear();
        link.ActivFuncDisp(c.id, nullptr, 0);
        EXPECT_EQ(link.Calls(), (std::vector<FakeLink::Call>{{c.handler, c.id, {}}})) << c.id;
    }
    // These are neighbours of accepted ids and the extremes 0 and 65535. Ids 42, 50, 1001 and 1002
    // are dropped here but do have a handler in the passive dispatch, so the two tables must not
    // be merged.
    for (uint16_t dropped : {0, 42, 50, 60, 98, 102, 1001, 1002, 65535}) {
        link.Clear();
        link.ActivFuncDisp(dropped, nullptr, 0);
        EXPECT_TRUE(link.Calls().empty()) << dropped;
    }

    // A thrown error is reported and closes the link.
    link.Clear();
    link.throwId = 24;
    // The two codes have different sources: the thrown -300 goes to OnCmdError, while OnCommClose
    // gets the platform's last error, set here in advance on the thread that runs the dispatch.
    platform::SetLastError(10054);
    link.ActivFuncDisp(24, nullptr, 0);
    EXPECT_EQ(link.Notes(), (std::vector<QString>{QStringLiteral("error 24 -300"),
                                                  QStringLiteral("close 10054")}));
}

TEST_F(CommandLayer, ThePassiveDispatchSendsEachHeaderToItsHandler)
{
    struct Case {
        uint16_t id;
        int handler;  // -1: ignored
    };
    const Case cases[] = {{5, FakeLink::kRecvFile},
                          {42, FakeLink::kRecvFile},
                          {50, FakeLink::kRecvFile},
                          {101, FakeLink::kRecvFile},
                          {1002, FakeLink::kRecvFile},
                          {9, FakeLink::kPassiveSend},
                          {14, FakeLink::kPassiveSend},
                          {32, FakeLink::kPassiveSend},
                          {57, FakeLink::kPassiveSend},
                          {1, FakeLink::kRecvCommand},
                          {17, FakeLink::kRecvCommand},
                          {59, FakeLink::kRecvCommand},
                          {99, FakeLink::kRecvCommand},
                          {100, FakeLink::kRecvCommand},
                          {1001, FakeLink::kRecvCommand},
                          {0, -1},
                          {60, -1},
                          {98, -1},
                          {102, -1},
                          {1000, -1},
                          {1003, -1}};
    for (const Case& c : cases) {
        link.Clear();
        // The id is written low byte first: 1002 becomes EA 03, followed by 0 and 1. The handler
        // must get all four bytes.
        const uint8_t header[] = {static_cast<uint8_t>(c.id), static_cast<uint8_t>(c.id >> 8), 0,
                                  1};
        link.PassivFuncDisp(header);
        const std::vector<FakeLink::Call> expected =
            c.handler < 0
                ? std::vector<FakeLink::Call>{}
                : std::vector<FakeLink::Call>{
                      {static_cast<FakeLink::Handler>(c.handler), c.id, {header, header + 4}}};
        EXPECT_EQ(link.Calls(), expected) << c.id;
        // The start and end notes come for ignored ids as well, so the bracket does not depend on
        // a handler being found.
        EXPECT_EQ(link.Notes(), (std::vector<QString>{QStringLiteral("start %1").arg(c.id),
                                                      QStringLiteral("end %1").arg(c.id)}))
            << c.id;
    }
    // A thrown error goes to OnCmdError only; a header too short for an id
    // is nothing.
    link.Clear();
    // Unlike the active dispatch, a throw here adds no close note, and the end note still follows
    // the error.
    link.throwId = 17;
    const uint8_t header[] = {17, 0, 0, 0};
    link.PassivFuncDisp(header);
    EXPECT_EQ(link.Notes(),
              (std::vector<QString>{QStringLiteral("start 17"), QStringLiteral("error 17 7"),
                                    QStringLiteral("end 17")}));
    link.Clear();
    link.PassivFuncDisp(std::span<const uint8_t>(header, 1));
    EXPECT_TRUE(link.Notes().empty());
}

TEST_F(CommandLayer, TheNotificationWindowMakesAndEndsTheSessionMachine)
{
    const platform::WindowId window = link.NotifyWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(link.NotifyWnd()->objectName(), QStringLiteral("Linkwell Notification Sink"));

    // 65541 has 5 in its lower 16 bits, so a token cut to 16 bits before the check would pass as a
    // good one. 1000 is the first refused value and 999, sent below, is accepted.
    for (uintptr_t token : {1001u, 1000u, 65536u + 5u}) {
        platform::SendMsg(window, CHMICmd::kCreateMachine, token, 0);
        EXPECT_EQ(link.Statemachine(), nullptr) << token;
    }
    platform::SendMsg(window, CHMICmd::kCreateMachine, 999, 0);
    // A QPointer turns null when its object is destroyed, so the test can see the end of a machine
    // without keeping it alive.
    QPointer<CStatemachineNimBD> first = link.Statemachine().get();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ToString().startsWith(QStringLiteral("CStatemachineNimBD - ")));
    EXPECT_EQ(first->GetCurrentState(), CStateNimBDInitial::Instance(first));

    // A machine made again replaces the one before, which is gone.
    link.CreateStatemachine(17);
    EXPECT_TRUE(first.isNull());
    QPointer<CStatemachineNimBD> second = link.Statemachine().get();
    ASSERT_TRUE(second);

    // Its idle timer closes the connection through the notification window.
    second->OnTimer(CStatemachineNimBD::kApplicationId);
    EXPECT_TRUE(Eventually([&] { return !link.Notes().empty(); }, Between::kPumpEvents));
    EXPECT_EQ(link.Notes(), std::vector<QString>{QStringLiteral("close 0")});

    platform::SendMsg(window, CHMICmd::kDestroyMachine, 0, 0);
    EXPECT_EQ(link.Statemachine(), nullptr);
    EXPECT_TRUE(second.isNull());
}

TEST_F(CommandLayer, NoticesReachTheirHandlersInOrder)
{
    const platform::WindowId window = link.NotifyWindow();
    platform::PostMsg(window, CHMICmd::kSocketNotice, CHMICmd::kSocketClosed, 10053);
    // A notice with another code lies between the two closes and must leave no note, so exactly
    // two are awaited.
    platform::PostMsg(window, CHMICmd::kSocketNotice, 9, 1);
    platform::PostMsg(window, CHMICmd::kSocketNotice, CHMICmd::kSocketClosed, 0);
    EXPECT_TRUE(Eventually([&] { return link.Notes().size() == 2; }, Between::kPumpEvents));
    EXPECT_EQ(link.Notes(),
              (std::vector<QString>{QStringLiteral("close 10053"), QStringLiteral("close 0")}));
}

TEST_F(CommandLayer, DownloadFilesGetTheirLocalPaths)
{
    struct Case {
        uint16_t id;
        QString name;
        bool accepted;
        QString path;
    };
    // Ids 9 and 32 give the same fixed file whatever the name, even an empty one, and id 40 is
    // accepted with an empty path. The name is checked for the ids that build the path from it.
    const Case cases[] = {
        {5, QStringLiteral("prj.zip"), true, QStringLiteral(".\\windows\\temporaryfiles\\prj.zip")},
        {101, QStringLiteral("user.bin"), true,
         QStringLiteral(".\\windows\\temporaryfiles\\user.bin")},
        {9, QStringLiteral("any"), true, QStringLiteral("test.zip")},
        {32, QString(), true, QStringLiteral("test.zip")},
        {40, QStringLiteral("x"), true, QString()},
        // Names that would leave the folder are refused.
        {6, QStringLiteral("..\\..\\x.dll"), false, QString()},
        {7, QStringLiteral("C:x"), false, QString()},
        {21, QStringLiteral("a/b"), false, QString()},
        {23, QString(), false, QString()},
    };
    for (const Case& c : cases) {
        // A leftover text in the path shows that it is overwritten in each case, also when the
        // name is refused.
        QString path = QStringLiteral("stale");
        EXPECT_EQ(link.GetDownloadFileInfo(c.id, c.name, 10, path), c.accepted) << c.id;
        EXPECT_EQ(path, c.path) << c.id;
    }
    std::vector<uint8_t> reply{1};
    EXPECT_EQ(link.RunCommand(3, nullptr, 0, reply), 0u);
    EXPECT_TRUE(reply.empty());
}

}  // namespace
