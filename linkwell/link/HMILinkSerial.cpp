/*
 * Runs a command and file link over a serial port on one link thread. The thread sleeps on four
 * events: received data are read header by header and dispatched, a queued command is run, and
 * either stop event ends the loop. An unset DoneEvent counts as a running command, so the thread's
 * end, Close and OnCommClose all set it.
 */
#include "linkwell/link/HMILinkSerial.h"

#include "platform/Clock.h"
#include "platform/DebugLog.h"

namespace {

constexpr uint32_t kSerialPart = 1024;
// Room for a block whose every byte arrives escaped.
constexpr size_t kWorkBufferBytes = 2 * kSerialPart;
constexpr uint32_t kCancelGraceMs = 100;
// A received file is given this long before the next header is looked for.
constexpr uint32_t kAfterFileMs = 100;

}  // namespace

CHMILinkSerial::CHMILinkSerial(platform::WindowId host) : CHMILinkT(host, kSerialPart, kWorkBufferBytes)
{
    StartLinkThread([this] { LinkThreadProc(); });
}

CHMILinkSerial::~CHMILinkSerial()
{
    // The link thread runs on this object's members, so it ends before they go.
    StopLinkThread();
    // The listener calls into this class: it ends first.
    CSerialWnd::Close();
}

uint32_t CHMILinkSerial::DoCommand(uint16_t id, const void* data, uint32_t length, std::vector<uint8_t>* reply,
                                   bool wait)
{
    // The stop event is cleared before the start; left set, it would end the new thread at its
    // first wait.
    LinkStopEvent().Reset();
    StartLinkThread([this] { LinkThreadProc(); });
    return CHMICmd::DoCommand(id, data, length, reply, wait);
}

void CHMILinkSerial::LinkThreadProc()
{
    // The wait result counts places in this array: +1 is received data, +2 a queued command. Both
    // stop events, like a failed wait, reach the end of the loop.
    platform::Event* events[] = {&LinkStopEvent(), &DataEvent(), &QueueEvent(), &StopEvent()};
    for (;;) {
        const uint32_t woke = platform::Event::WaitMultiple(events, false, platform::kInfinite);
        if (woke == platform::kWaitObject0 + 1) {
            while (UnreadBytes() > 0) {
                unsigned char header[4] = {};
                const int type = zgethdr(header);
                if (type == zframe::ZFILE || type == zframe::ZCOMMAND || type == zframe::ZSTDERR) {
                    // Header bytes 5 and 2 give 0x00020005. Both notices carry the same value, so
                    // the window can pair them.
                    const intptr_t value = (static_cast<intptr_t>(header[1]) << 16) | header[0];
                    platform::PostMsg(NotifyWindow(), kLinkNotice, kCommandStarted, value);
                    PassivFuncDisp(std::span<const uint8_t>(header, 4));
                    if (type == zframe::ZFILE)
                        platform::CurrentClock().Sleep(kAfterFileMs);
                    platform::PostMsg(NotifyWindow(), kLinkNotice, kCommandEnded, value);
                } else if (type == zframe::ZCAN) {
                    OnCommClose(0);
                } else if (type == zframe::kStopped) {
                    break;
                }
            }
            continue;
        }
        if (woke == platform::kWaitObject0 + 2) {
            RunNextCommand();
            continue;
        }
        DoneEvent().Set();
        return;
    }
}

void CHMILinkSerial::SendCancel()
{
    static const uint8_t kCancel[5] = {0x18, 0x18, 0x18, 0x18, 0x18};
    platform::DebugLog(QStringLiteral("Serial link: sending the cancel sequence while a transfer runs"));
    zsdata(kCancel, sizeof kCancel, zframe::ZCRCW);
}

long CHMILinkSerial::Close()
{
    *TransferState() = {};
    PostProgress();
    // The first cancel goes out before StopEvent is set, because ChannelStopping reports true from
    // then on.
    if (CommandRunning())
        SendCancel();
    platform::CurrentClock().Sleep(kCancelGraceMs);
    // Every channel operation now gives up, and the link thread ends.
    StopEvent().Set();
    DropQueuedCommands();
    if (CommandRunning())
        SendCancel();
    platform::CurrentClock().Sleep(kCancelGraceMs);
    DoneEvent().Set();
    DropReceived();
    return CSerialWnd::Close();
}

void CHMILinkSerial::OnCommClose(int error)
{
    static_cast<void>(error);
    // No stop event is set here, so the link thread goes on waiting afterwards.
    DropQueuedCommands();
    DoneEvent().Set();
    DropReceived();
    platform::SendMsg(NotifyWindow(), kDestroyMachine);
}
