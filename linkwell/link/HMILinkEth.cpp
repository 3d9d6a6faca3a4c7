/*
 * Serves a TCP link from one thread that waits for a stop signal, received data or a queued
 * command, so received and queued commands run one after the other. DoCommand makes sure that
 * thread runs, then leaves the rest to CHMICmd. Two events carry the state between threads:
 * DoneEvent is unset while a command runs, m_idleEvent while received frames are handled. Both
 * closing paths that end in CCommEth::Close set StoppingEvent first, so that waits in a transfer
 * give up.
 */
#include "linkwell/link/HMILinkEth.h"

#include "platform/Clock.h"
#include "platform/Win32Error.h"

namespace {

// How long a cancel sent at closing is given to reach the peer.
constexpr uint32_t kCancelGraceMs = 1000;
// Applies to each of the two waits in IsLinkBusy, so a caller is held for about 20 ms at most.
constexpr uint32_t kBusyBoundMs = 10;
constexpr size_t kWorkBufferBytes = 65536;

}  // namespace

// 0 means there is nothing to report as an error, and OnClose then skips OnCmdError; WSAETIMEDOUT,
// for example, gives -700.
int CHMILinkEth::CloseCode(int socketError)
{
    switch (socketError) {
    case WSAECONNABORTED: return kAborted;
    case WSAECONNRESET:
    case WSAETIMEDOUT: return kReset;
    case WSAESHUTDOWN: return kNotOpen;
    default: return 0;
    }
}

CHMILinkEth::CHMILinkEth(platform::WindowId host) : CHMILinkT(host, zframe::kMaxDataLength, kWorkBufferBytes)
{
    StartLinkThread([this] { LinkThreadProc(); });
}

CHMILinkEth::~CHMILinkEth()
{
    // A link thread waiting in a transfer for the peer's next frame gives up
    // now instead of at its time-out.
    StoppingEvent().Set();
    StopLinkThread();
    // The socket's event thread calls into this class: it ends first.
    CCommEth::Close();
}

uint32_t CHMILinkEth::DoCommand(uint16_t id, const void* data, uint32_t length, std::vector<uint8_t>* reply,
                                bool wait)
{
    // A stop signal left over from an earlier run would end the new thread at its first wait.
    LinkStopEvent().Reset();
    m_idleEvent.Set();
    StartLinkThread([this] { LinkThreadProc(); });
    return CHMICmd::DoCommand(id, data, length, reply, wait);
}

void CHMILinkEth::LinkThreadProc()
{
    // The positions matter: index 1 is data, index 2 a queued command, and every other result ends
    // the thread.
    platform::Event* events[] = {&LinkStopEvent(), &DataEvent(), &QueueEvent(), &StoppingEvent()};
    for (;;) {
        const uint32_t woke = platform::Event::WaitMultiple(events, false, platform::kInfinite);
        if (woke == platform::kWaitObject0 + 1) {
            while (HeaderBuffered()) {
                m_idleEvent.Reset();
                unsigned char header[4] = {};
                const int type = zgethdr(header);
                if (type == zframe::ZFILE || type == zframe::ZCOMMAND || type == zframe::ZSTDERR) {
                    // The id's low byte goes to the low word and its high byte to the high word:
                    // id 0x0234 becomes 0x00020034.
                    const intptr_t value = (static_cast<intptr_t>(header[1]) << 16) | header[0];
                    platform::PostMsg(NotifyWindow(), kLinkNotice, kCommandStarted, value);
                    PassivFuncDisp(std::span<const uint8_t>(header, 4));
                    platform::PostMsg(NotifyWindow(), kLinkNotice, kCommandEnded, value);
                } else if (type == zframe::ZCAN) {
                    OnCmdError(0, static_cast<uint32_t>(kCancelled));
                } else if (type == zframe::kStopped) {
                    // Leaves only the inner loop; the thread itself ends at the outer wait.
                    break;
                }
            }
            m_idleEvent.Set();
            continue;
        }
        if (woke == platform::kWaitObject0 + 2) {
            RunNextCommand();
            continue;
        }
        // Stopped, the socket closing, or a failed wait.
        DoneEvent().Set();
        m_idleEvent.Set();
        return;
    }
}

long CHMILinkEth::Close()
{
    *TransferState() = {};
    PostProgress();
    if (CommandRunning()) {
        // Must come before StoppingEvent is set, since sends give up after that.
        SendZCAN(0);
        platform::CurrentClock().Sleep(kCancelGraceMs);
    }
    // Every wait and send of the channel now gives up, and the link thread
    // ends.
    StoppingEvent().Set();
    DropQueuedCommands();
    if (CommandRunning())
        platform::CurrentClock().Sleep(kCancelGraceMs);
    DoneEvent().Set();
    zflush(0);
    m_idleEvent.Set();
    const long closed = CCommEth::Close();
    // Lets the loss of a later connection on this object be reported again.
    m_closeReported = false;
    return closed;
}

void CHMILinkEth::OnAccept(int error)
{
    platform::PostMsg(NotifyWindow(), kSocketNotice, kSocketAccept, error);
}

void CHMILinkEth::OnConnect(int error)
{
    platform::PostMsg(NotifyWindow(), kSocketNotice, kSocketConnected, error);
}

void CHMILinkEth::OnClose(int error)
{
    // The exchange tests and sets in one step, so only the first of several close events passes.
    if (m_closeReported.exchange(true))
        return;
    platform::PostMsg(NotifyWindow(), kSocketNotice, kSocketClosed, error);
    if (const int code = CloseCode(error))
        OnCmdError(0, static_cast<uint32_t>(code));
}

void CHMILinkEth::OnCommClose(int error)
{
    static_cast<void>(error);
    DropQueuedCommands();
    DoneEvent().Set();
    zflush(0);
    m_idleEvent.Set();
    DestroyStatemachine();
    // Comes last because the host may delete this object on receiving it.
    platform::PostMsg(HostWindow(), kLinkClosed, 0, reinterpret_cast<intptr_t>(this));
}

bool CHMILinkEth::IsLinkBusy()
{
    return DoneEvent().Wait(kBusyBoundMs) != platform::kWaitObject0 ||
           m_idleEvent.Wait(kBusyBoundMs) != platform::kWaitObject0;
}

void CListenSock::OnCommAccept(int error)
{
    platform::PostMsg(HostWindow(), kConnectionWaiting, 0, error);
}
