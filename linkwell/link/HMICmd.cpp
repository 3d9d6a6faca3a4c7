/*
 * Queues commands for the link, runs them one at a time and sorts them by id into plain commands,
 * file sends and file fetches. DoCommand adds to the queue, RunNextCommand takes from it, and the
 * done event joins the two: it is reset when a command is queued and set when the queue has run
 * dry. PassivFuncDisp does the same sorting for commands that come from the peer. Notices travel
 * through the CCommWnd back into ProcessMessage, and the session machine is shared by reference
 * count between the threads that use it.
 */
#include "linkwell/link/HMICmd.h"

#include "linkwell/link/CommWnd.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Win32Error.h"

#include <QThread>

#include <algorithm>

namespace {

// DoCommand gives the link thread this long before it looks at the wait flag.
constexpr uint32_t kHandOverPauseMs = 10;
constexpr uint32_t kBusyBoundMs = 100;

// Files the tool sends to the panel and files it takes from it.
constexpr uint16_t kDownloads[] = {5, 6, 7, 21, 23, 55, 101};
constexpr uint16_t kUploads[] = {9, 10, 11, 12, 13, 14, 32, 39, 40, 57};
// Commands the host may send the tool.
constexpr uint16_t kHostCommands[] = {1,  2,  3,  4,  8,  15, 16, 17, 18, 19, 20, 22,
                                      24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35, 36,
                                      37, 38, 41, 53, 54, 56, 58, 59, 99, 100};
// Driver files that only the tool sends.
constexpr uint16_t kToolOnlyDownloads[] = {42, 50, 1002};

bool In(std::span<const uint16_t> ids, uint16_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

enum class Active { kCommand, kSendFile, kGetFile, kDrop };

// An id in none of the three lists is dropped without an error, as the driver file 42 is here.
Active ActiveKind(uint16_t id)
{
    if (In(kDownloads, id))
        return Active::kSendFile;
    if (In(kUploads, id))
        return Active::kGetFile;
    if (In(kHostCommands, id))
        return Active::kCommand;
    return Active::kDrop;
}

enum class Passive { kRecvFile, kSendFile, kCommand, kIgnore };

// Reads the same lists from the other end: id 9 is fetched in ActiveKind and sent here. The file
// lists must be tested first, since the range 1 to 59 below includes their ids and would make 5 a
// plain command.
Passive PassiveKind(uint16_t id)
{
    if (In(kDownloads, id) || In(kToolOnlyDownloads, id))
        return Passive::kRecvFile;
    if (In(kUploads, id))
        return Passive::kSendFile;
    // Every other protocol command, and the tool's data exchange.
    if ((id >= 1 && id <= 59) || (id >= 99 && id <= 101) || id == 1001)
        return Passive::kCommand;
    return Passive::kIgnore;
}

}  // namespace

CHMICmd::CHMICmd() : m_wnd(std::make_unique<CCommWnd>(this)) {}

CHMICmd::~CHMICmd()
{
    m_messages.clear();
    DestroyStatemachine();
    // The window goes while the other members still exist, because its events call into this
    // object.
    m_wnd.reset();
}

platform::WindowId CHMICmd::NotifyWindow() const { return m_wnd ? m_wnd->WindowId() : 0; }

uint32_t CHMICmd::DoCommand(uint16_t id, const void* data, uint32_t length,
                            std::vector<uint8_t>* reply, bool wait)
{
    Command command;
    command.id = id;
    if (data && length != 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // A copy, so the caller's buffer may go as soon as DoCommand returns, even without
        // waiting.
        command.data.assign(bytes, bytes + length);
    }
    command.wait = wait;
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(command));
        m_transfer.queued = static_cast<uint32_t>(m_queue.size());
        // Reset under the queue lock and before the queue event is set; otherwise the wait below
        // could end on the signal left by an earlier command.
        m_doneEvent.Reset();
        m_queueEvent.Set();
    }
    platform::CurrentClock().Sleep(kHandOverPauseMs);
    if (reply)
        reply->clear();
    if (!wait)
        return 0;
    // Set when the queue is empty, not per command: if A and B are queued, the caller of A
    // normally waits for B as well. The wait has no time limit.
    m_doneEvent.Wait();
    std::lock_guard lock(m_replyLock);
    if (m_hasReply) {
        if (reply)
            *reply = std::move(m_reply);
        m_reply.clear();
        m_hasReply = false;
    }
    return m_lastError;
}

uint32_t CHMICmd::GetLastCommError() const { return m_lastError; }

uint32_t CHMICmd::GetLinkCmdCount() const
{
    std::lock_guard lock(m_queueLock);
    return static_cast<uint32_t>(m_queue.size());
}

// An idle link answers at once, while a busy one costs the caller the full 100 ms. The last
// command counts as busy while it runs, although the queue is already empty.
bool CHMICmd::IsLinkBusy() { return m_doneEvent.Wait(kBusyBoundMs) != platform::kWaitObject0; }

bool CHMICmd::RunNextCommand()
{
    Command command;
    {
        std::lock_guard lock(m_queueLock);
        if (m_queue.empty()) {
            m_queueEvent.Reset();
            m_doneEvent.Set();
            return false;
        }
        // Moved out so that the lock is free during the run and DoCommand can queue more
        // meanwhile.
        command = std::move(m_queue.front());
        m_queue.pop_front();
        m_transfer.queued = static_cast<uint32_t>(m_queue.size());
    }
    PostNotice(kCommandStarted, command.id);
    ActivFuncDisp(command.id, command.data.empty() ? nullptr : command.data.data(),
                  static_cast<uint32_t>(command.data.size()));
    PostNotice(kCommandEnded, command.id);
    {
        std::lock_guard lock(m_queueLock);
        m_transfer.transferred = 0;
        m_transfer.total = 0;
        m_transfer.retries = 0;
        // Looked at again because a command may have been queued during the run; then both events
        // stay as DoCommand left them and the next call takes it.
        if (m_queue.empty()) {
            m_queueEvent.Reset();
            m_doneEvent.Set();
        }
    }
    // Posts the address of m_transfer, not a copy, so the receiver reads the counts as they are
    // when it handles the notice.
    PostNotice(kTransferProgress, reinterpret_cast<intptr_t>(&m_transfer));
    return true;
}

void CHMICmd::DropQueuedCommands()
{
    std::lock_guard lock(m_queueLock);
    m_queue.clear();
    m_transfer.queued = 0;
    m_queueEvent.Reset();
    // Releases callers waiting in DoCommand, which then return the last error as it stands. A
    // command already taken from the queue is not stopped here.
    m_doneEvent.Set();
}

void CHMICmd::SetReply(std::vector<uint8_t> reply)
{
    std::lock_guard lock(m_replyLock);
    m_reply = std::move(reply);
    m_hasReply = true;
}

void CHMICmd::SetLastCommError(uint32_t error) { m_lastError = error; }

void CHMICmd::PostNotice(unsigned kind, intptr_t value)
{
    if (const platform::WindowId window = NotifyWindow())
        platform::PostMsg(window, kLinkNotice, kind, value);
}

void CHMICmd::CreateStatemachine(uint16_t token)
{
    if (token > kLastSessionToken)
        return;
    // A machine left in place would stay registered with the communication
    // manager and answer its holds after the link has let it go.
    DestroyStatemachine();
    auto* machine =
        new CStatemachineNimBD(NotifyWindow(), QStringLiteral("CStatemachineNimBD"),
                               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), true);
    // Its timers fire on the notification window's thread.
    if (m_wnd && machine->thread() != m_wnd->thread())
        machine->moveToThread(m_wnd->thread());
    // Whoever lets go of it last (the window thread, or the link thread
    // finishing a command) takes it down; the object itself goes on its own
    // thread.
    std::shared_ptr<CStatemachineNimBD> owned(machine, [](CStatemachineNimBD* gone) {
        // Happens at once on whichever thread lets go last; only the deletion is left to the
        // object's own thread.
        gone->DestroyWindow();
        if (gone->thread() == QThread::currentThread())
            delete gone;
        else
            gone->deleteLater();
    });
    std::lock_guard lock(m_machineLock);
    m_machine = std::move(owned);
}

void CHMICmd::DestroyStatemachine()
{
    std::shared_ptr<CStatemachineNimBD> machine;
    {
        std::lock_guard lock(m_machineLock);
        // Just the pointer is swapped under the lock. Abandon, and the deleter if this was the
        // last reference, run after it is released.
        machine.swap(m_machine);
    }
    // A command still running on it ends its pauses and lets go soon.
    if (machine)
        machine->Abandon();
}

std::shared_ptr<CStatemachineNimBD> CHMICmd::Statemachine() const
{
    std::lock_guard lock(m_machineLock);
    // The copy keeps the machine alive for the caller even if DestroyStatemachine runs in the
    // meantime.
    return m_machine;
}

void CHMICmd::StopProcessing()
{
    if (const std::shared_ptr<CStatemachineNimBD> machine = Statemachine())
        machine->StopProcessing();
}

uint32_t CHMICmd::RunCommand(uint16_t, const uint8_t*, uint32_t, std::vector<uint8_t>& reply)
{
    reply.clear();
    return 0;
}

bool CHMICmd::GetDownloadFileInfo(uint16_t id, const QString& name, uint32_t size, QString& path)
{
    static_cast<void>(size);
    // True does not promise a path: ids without a case below, such as 39 or 55, return true and
    // leave it empty.
    path.clear();
    switch (id) {
    case 5:
    case 6:
    case 7:
    case 21:
    case 23:
    case 101:
        if (!platform::IsSinglePathComponent(name))
            return false;
        path = QStringLiteral(".\\windows\\temporaryfiles\\") + name;
        return true;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 32: path = QStringLiteral("test.zip"); return true;
    default: return true;
    }
}

uint32_t CHMICmd::OnCmdError(uint16_t, uint32_t) { return 0; }

void CHMICmd::ActivFuncDisp(uint16_t id, const uint8_t* data, uint32_t length)
{
    try {
        switch (ActiveKind(id)) {
        case Active::kCommand: FuncCommand(id, data, length); break;
        case Active::kSendFile: FuncSendFile(id, data, length); break;
        case Active::kGetFile: FuncGetFile(id, data, length); break;
        case Active::kDrop: break;
        }
    } catch (int error) {
        // Handlers report failure by throwing an int. Catching it here lets RunNextCommand go on
        // to its ended notice and the done event, without which a waiting caller would hang. The
        // passive side reports the error but does not call OnCommClose.
        OnCmdError(id, static_cast<uint32_t>(error));
        OnCommClose(static_cast<int>(platform::GetLastError()));
    }
}

void CHMICmd::PassivFuncDisp(std::span<const uint8_t> header)
{
    if (header.size() < 2)
        return;
    // The id is sent low byte first: 0xE9 0x03 is 0x03E9, or 1001.
    const auto id = static_cast<uint16_t>(header[0] | (header[1] << 8));
    StartCommand(id);
    try {
        switch (PassiveKind(id)) {
        case Passive::kRecvFile: RecvFile(header); break;
        case Passive::kSendFile: PassiveSendFile(header); break;
        case Passive::kCommand: RecvCommand(header); break;
        case Passive::kIgnore: break;
        }
    } catch (int error) {
        OnCmdError(id, static_cast<uint32_t>(error));
    }
    // Reached for ignored ids and after a thrown int too, so that StartCommand is matched in those
    // cases.
    EndCommand(id);
}

void CHMICmd::MessageQueueAdd(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // No lock guards m_messages, so this and ProcessMessage belong on one thread, the one on which
    // CCommWnd handles its events.
    m_messages.push_back({message, wParam, lParam});
}

int CHMICmd::ProcessMessage()
{
    int taken = 0;
    while (!m_messages.empty()) {
        // Copied and removed before it is handled, so a handler may add notices or call
        // ProcessMessage again; what it adds is taken in the same loop.
        const Notice notice = m_messages.front();
        m_messages.pop_front();
        ++taken;
        if (notice.message == kSocketNotice)
            OnSockMsg(static_cast<unsigned>(notice.wParam), static_cast<long>(notice.lParam));
        else if (notice.message == kLinkNotice)
            OnLinkCommand(static_cast<unsigned>(notice.wParam), notice.lParam);
    }
    return taken;
}

long CHMICmd::OnSockMsg(unsigned kind, long error)
{
    // `kind` arrives as the notice's wParam and `error` as its lParam. Other kinds are passed
    // over.
    switch (kind) {
    case kSocketClosed: OnCommClose(static_cast<int>(error)); break;
    case kSocketAccept: OnCommAccept(static_cast<int>(error)); break;
    case kSocketConnected: OnCommConnect(static_cast<int>(error)); break;
    default: break;
    }
    return 0;
}
