/*
 * Moves commands, error texts and files between the two ends of the link over a frame channel, in
 * active and passive roles that mirror each other. The Func methods open an exchange for a queued
 * command, while the Recv methods and PassiveSendFile answer a header the peer sent. File
 * transfers agree on a file record first and then share SendBlocks and ReceiveBlocks; the passive
 * side asks the session machine through ProcessCmd for paths and replies. Received parts pass
 * through m_bufA and outgoing blocks through m_bufB, so one exchange must end before the next
 * begins. The outcome is left in the last communication error.
 */
#include "linkwell/link/HMILink.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/frames/CommEth.h"
#include "linkwell/frames/CommSerial.h"
#include "linkwell/link/LinkFileInfo.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// Sleep after each block that the passive side sends, whether the block was acknowledged or not.
constexpr uint32_t kPassiveBlockPauseMs = 50;
// A path that the session machine answers holds at most 259 characters.
constexpr qsizetype kMaxPathChars = 259;

uint16_t HeaderId(std::span<const uint8_t> header)
{
    // The id is little-endian: the bytes 34 12 give 0x1234. A header too short to hold one gives
    // 0.
    return header.size() >= 2 ? static_cast<uint16_t>(header[0] | (header[1] << 8)) : 0;
}

// The fourth header byte tells whether data parts follow. Reading parts when it is 0 would wait
// for frames the peer does not send.
bool HeaderHasData(std::span<const uint8_t> header) { return header.size() >= 4 && header[3] != 0; }

// UTF-16LE bytes, up to a terminator.
QString Utf16Text(const uint8_t* data, size_t length)
{
    std::u16string units;
    // An odd byte at the end is ignored, since a unit needs two.
    for (size_t i = 0; i + 1 < length; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

std::vector<uint8_t> Utf16Bytes(const QString& text, bool terminated)
{
    std::vector<uint8_t> bytes;
    for (const QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    if (terminated) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// A path the session machine or the command names is a panel path: it
// resolves inside the mirror, whatever separators it holds, and never
// against the process's working folder.
QString LocalPath(const QString& path)
{
    // An empty result stands for a refused path; the callers test for it before they open
    // anything.
    if (path.isEmpty() || path.size() > kMaxPathChars)
        return QString();
    return CPanelPath::ToLocal(path);
}

// The one path a path reply holds: UTF-16LE units up to the terminator that
// ends the reply, at most 259 of them and no NUL among them; empty for
// anything else (a refusal's header, an odd length, bytes behind the end).
QString TerminatedPath(const std::vector<uint8_t>& reply)
{
    // The text "ab" arrives as 61 00 62 00 00 00: 6 bytes, 3 units, 2 characters. The longest
    // reply accepted is 260 units, or 520 bytes with the terminator. A reply of the terminator
    // alone is refused as well.
    const size_t units = reply.size() / 2;
    if (reply.size() % 2 != 0 || units < 2 || units - 1 > static_cast<size_t>(kMaxPathChars) ||
        reply[reply.size() - 2] != 0 || reply.back() != 0)
        return QString();
    QString text;
    text.reserve(static_cast<qsizetype>(units - 1));
    for (size_t i = 0; i + 1 < units; ++i) {
        const auto unit = static_cast<char16_t>(reply[2 * i] | (reply[2 * i + 1] << 8));
        if (unit == 0)
            return QString();
        text.append(QChar(unit));
    }
    return text;
}

QString BaseName(const QString& path)
{
    // Both separators count, whichever comes last. Without one, lastIndexOf gives -1 for both, the
    // cut lands at 0 and the whole text is the name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// An invalid time becomes 0, as for a file system that records no birth time.
uint32_t Seconds(const QDateTime& time) { return time.isValid() ? static_cast<uint32_t>(time.toSecsSinceEpoch()) : 0; }

linkwell::LinkFileInfo FileInfoOf(const QFileInfo& status, const QString& path)
{
    linkwell::LinkFileInfo info;
    info.size = static_cast<uint32_t>(status.size());
    info.attributes = status.isWritable() ? 0 : 1;
    info.created = Seconds(status.birthTime());
    info.modified = Seconds(status.lastModified());
    info.accessed = Seconds(status.lastRead());
    // The name comes from the path as it was asked for, not from the local file that the status
    // describes.
    info.name = BaseName(path);
    return info;
}

// Opens a file to receive into, making its folder; false when it cannot be
// made.
bool OpenForReceiving(QSaveFile& file)
{
    // LocalPath gives an empty name for a path it refuses, so this check turns the refusal into a
    // failed open before any folder is made.
    if (file.fileName().isEmpty())
        return false;
    QDir().mkpath(QFileInfo(file.fileName()).absolutePath());
    return file.open(QIODevice::WriteOnly);
}

// The data frame types of a channel's zrdata, whatever it adds to them.
int PartType(int result)
{
    // Some channels add 0x100 to the data frame types. Folding that range back lets the transfers
    // compare with the plain zframe constants; results outside it, such as a timeout, pass through
    // unchanged.
    if (result >= 0x100 + zframe::ZCRCE && result <= 0x100 + zframe::ZDATA_M)
        return result - 0x100;
    return result;
}

}  // namespace

// The work buffers are handed to the channel and the block readers as bare pointers, so
// workBufferSize must cover the largest data frame zrdata delivers as well as the channel's block
// size. The subpacket size must not be 0, or SendParts would make no headway.
template <typename Channel>
CHMILinkT<Channel>::CHMILinkT(platform::WindowId host, uint32_t subpacketSize, size_t workBufferSize)
    : m_host(host), m_subpacket(subpacketSize), m_bufA(workBufferSize), m_bufB(workBufferSize)
{
    *TransferState() = {};
}

template <typename Channel>
CHMILinkT<Channel>::~CHMILinkT()
{
    StopLinkThread();
}

template <typename Channel>
void CHMILinkT<Channel>::StartLinkThread(std::function<void()> body)
{
    if (m_threadRunning)
        return;
    // A thread whose body has returned is still joinable, and assigning to a joinable std::thread
    // terminates the process, so the ended one is joined first.
    if (m_thread.joinable())
        m_thread.join();
    // The flag and the event are set up before the thread exists. Done afterwards, they could
    // overwrite what a quickly ending body has already reported.
    m_threadRunning = true;
    m_threadEnded.Reset();
    m_thread = std::thread([this, body = std::move(body)] {
        body();
        m_threadRunning = false;
        m_threadEnded.Set();
    });
}

template <typename Channel>
void CHMILinkT<Channel>::StopLinkThread()
{
    // The event is set even when the call comes from the link thread itself. That thread cannot
    // join itself, so it returns here and the join is left to a later call from another thread.
    m_stopEvent.Set();
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
        return;
    // The link thread may be sending to a window of this thread (a command
    // telling the main window): those sends are served while it ends.
    if (platform::QtPoster* poster = platform::QtPoster::Installed())
        poster->WaitServingSends(m_threadEnded, platform::kInfinite);
    m_thread.join();
}

template <typename Channel>
void CHMILinkT<Channel>::Fail(uint16_t id, int code)
{
    // The code is stored first because OnLinkError passes on GetLastCommError, not its own
    // argument. The flush comes last and drops what the peer has already sent, so anything still
    // to be read must be read before Fail.
    SetLastCommError(static_cast<uint32_t>(code));
    OnLinkError(id, static_cast<uint32_t>(code));
    this->zflush(0);
}

template <typename Channel>
uint32_t CHMILinkT<Channel>::OnLinkError(uint16_t id, uint32_t error)
{
    static_cast<void>(error);
    // Errors met while the channel is stopping are not reported to OnCmdError.
    if (ChannelStopping())
        return 0;
    return OnCmdError(id, GetLastCommError());
}

template <typename Channel>
void CHMILinkT<Channel>::ShowStdError(const QString& text)
{
    platform::DebugLog(QStringLiteral("Error text from the peer: %1").arg(text));
}

template <typename Channel>
void CHMILinkT<Channel>::PostProgress()
{
    // The notice carries a pointer to the live record, not a copy, so a window that handles it
    // late sees the newest numbers. Without a window nothing is posted.
    if (const platform::WindowId window = NotifyWindow())
        platform::PostMsg(window, kLinkNotice, kTransferProgress, reinterpret_cast<intptr_t>(TransferState()));
}

template <typename Channel>
void CHMILinkT<Channel>::ResetMachineTimer()
{
    if (const std::shared_ptr<CStatemachineNimBD> machine = Statemachine())
        machine->ResetTimer();
}

template <typename Channel>
bool CHMILinkT<Channel>::ProcessCmd(uint16_t token, const uint8_t* data, uint32_t length,
                                    std::vector<uint8_t>* reply, uint32_t& replyLength)
{
    replyLength = 0;
    if (reply)
        reply->clear();
    // The machine belongs to the notification window's thread, so it is made there. The message is
    // sent, not posted: the link thread waits, and the lookup below can then find the new machine.
    // For a token above 999 none is made, and the call fails unless one exists already.
    if (!Statemachine() && token <= kLastSessionToken)
        platform::SendMsg(NotifyWindow(), kCreateMachine, token);
    // Held for the whole command: a close on the window thread meanwhile
    // lets go of the machine without waiting for it.
    const std::shared_ptr<CStatemachineNimBD> machine = Statemachine();
    if (!machine)
        return false;
    std::vector<uint8_t> answer;
    const bool granted = machine->ReceiveData(token, data, length, answer);
    // The answer is handed over for a refused token too, so callers that need a granted one must
    // test the result and not just the reply.
    replyLength = static_cast<uint32_t>(answer.size());
    if (reply)
        *reply = std::move(answer);
    return granted;
}

template <typename Channel>
QString CHMILinkT<Channel>::AskPath(uint16_t token, const uint8_t* data, uint32_t length)
{
    std::vector<uint8_t> reply;
    uint32_t replyLength = 0;
    // A refusal and a reply that is not exactly one path both end as an empty string, which the
    // callers treat as no file.
    if (!ProcessCmd(token, data, length, &reply, replyLength))
        return QString();
    return TerminatedPath(reply);
}

template <typename Channel>
bool CHMILinkT<Channel>::SendHeaderWithData(uint8_t type, uint16_t id, bool withData)
{
    unsigned char header[4];
    MakeCommandHeader(header, id, withData);
    return this->zsbhdr(4, type, header) >= 0;
}

template <typename Channel>
bool CHMILinkT<Channel>::SendParts(const uint8_t* data, size_t length)
{
    size_t sent = 0;
    // The loop body runs once even for length 0, so the closing part is always sent. With a
    // subpacket of 1024, 2500 bytes go out as 1024 and 1024 with ZCRCG and 452 with ZCRCW; the
    // receiver collects until it sees ZCRCW.
    do {
        const size_t part = std::min<size_t>(length - sent, m_subpacket);
        const bool last = sent + part >= length;
        if (this->zsdata(data + sent, static_cast<int>(part), last ? zframe::ZCRCW : zframe::ZCRCG) < 0)
            return false;
        sent += part;
    } while (sent < length);
    return true;
}

template <typename Channel>
int CHMILinkT<Channel>::ReadPart(unsigned long& length)
{
    length = 0;
    return PartType(this->zrdata(m_bufA.data(), length));
}

template <typename Channel>
void CHMILinkT<Channel>::FuncCommand(uint16_t id, const uint8_t* data, uint32_t length)
{
    // The error is set in advance so that the bare returns below, after a failed send or a stop,
    // leave a failure behind. Only a path that reaches the end of the exchange replaces it with
    // kOk. The other transfers start the same way.
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    if (!LinkOpen()) {
        Fail(id, kNotOpen);
        return;
    }
    const bool withData = data && length != 0;
    if (!SendHeaderWithData(zframe::ZCOMMAND, id, withData) || (withData && !SendParts(data, length)))
        return;
    unsigned char header[4] = {};
    // Waits for the verdict on the command: ZCOMPL ends it without a reply, ZDATA announces reply
    // parts, and a ZNAK is answered with an empty closing part before waiting again.
    for (;;) {
        const int type = this->zgethdr(header);
        if (type == zframe::ZNAK) {
            if (this->zsdata(nullptr, 0, zframe::ZCRCW) < 0)
                return;
            continue;
        }
        if (type == zframe::ZCOMPL) {
            SetLastCommError(kOk);
            return;
        }
        if (type == zframe::kStopped)
            return;
        if (type == zframe::kTimedOut)
            return Fail(id, kNoAnswer);
        if (type == zframe::ZDATA)
            break;
        return Fail(id, kProtocol);
    }
    std::vector<uint8_t> reply;
    for (;;) {
        unsigned long got = 0;
        const int type = ReadPart(got);
        // A damaged part is asked for again; the parts collected so far stay in the reply.
        if (type == zframe::ZNAK || type == zframe::kBadFrame) {
            if (this->SendZNAK(0) < 0)
                return;
            continue;
        }
        if (type == zframe::ZCRCG || type == zframe::ZCRCW) {
            // Checked before the part is added, so the reply never grows beyond kMaxCommandData
            // whatever the peer sends.
            if (reply.size() + got > kMaxCommandData)
                return Fail(id, kProtocol);
            reply.insert(reply.end(), m_bufA.begin(), m_bufA.begin() + static_cast<std::ptrdiff_t>(got));
            if (type == zframe::ZCRCG)
                continue;
            // Only the ZCRCW part ends the reply and is acknowledged. The caller gets the reply
            // once ZCOMPL has confirmed it; if that fails to come, the collected bytes are
            // dropped.
            if (this->SendZACK(0) < 0)
                return;
            const int end = this->zgethdr(header);
            if (end == zframe::ZCOMPL) {
                SetReply(std::move(reply));
                SetLastCommError(kOk);
                return;
            }
            if (end == zframe::kStopped)
                return;
            return Fail(id, end == zframe::kTimedOut ? kNoAnswer : kProtocol);
        }
        if (type == zframe::kStopped)
            return;
        if (type == zframe::ZCAN || type == zframe::kGotCancel)
            return Fail(id, kCancelled);
        return Fail(id, type == zframe::kTimedOut ? kNoAnswer : kProtocol);
    }
}

template <typename Channel>
void CHMILinkT<Channel>::RecvCommand(std::span<const uint8_t> header)
{
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    const uint16_t id = HeaderId(header);
    std::vector<uint8_t> request;
    if (HeaderHasData(header)) {
        for (;;) {
            unsigned long got = 0;
            const int type = ReadPart(got);
            if (type == zframe::ZCRCG || type == zframe::ZCRCW) {
                // The same limit as for replies in FuncCommand, again tested before the part is
                // stored.
                if (request.size() + got > kMaxCommandData)
                    return Fail(id, kProtocol);
                request.insert(request.end(), m_bufA.begin(), m_bufA.begin() + static_cast<std::ptrdiff_t>(got));
                if (type == zframe::ZCRCW)
                    break;
                continue;
            }
            if (type == zframe::kStopped)
                return;
            return Fail(id, type == zframe::kTimedOut ? kNoAnswer : kProtocol);
        }
    }
    std::vector<uint8_t> reply;
    uint32_t replyLength = 0;
    // The result is not looked at, because a refusal also travels to the peer as reply bytes.
    ProcessCmd(id, request.empty() ? nullptr : request.data(), static_cast<uint32_t>(request.size()), &reply,
               replyLength);
    // The counterpart of the reply loop in FuncCommand: ZDATA, the parts, the peer's ZACK, then
    // ZCOMPL with the reply's length. An empty reply skips straight to ZCOMPL with 0.
    if (!reply.empty()) {
        if (this->SendZDATA(0) < 0 || !SendParts(reply.data(), reply.size()))
            return;
        unsigned char answer[4] = {};
        const int type = this->zgethdr(answer);
        if (type == zframe::kStopped)
            return;
        if (type != zframe::ZACK)
            return Fail(id, type == zframe::kTimedOut ? kNoAnswer : kProtocol);
    }
    if (this->SendZCOMPL(replyLength) < 0)
        return;
    SetLastCommError(kOk);
}

template <typename Channel>
void CHMILinkT<Channel>::FuncStdError(uint16_t id, const uint8_t* data, uint32_t length)
{
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    if (!LinkOpen())
        return Fail(id, kNotOpen);
    // The text travels as one part: a longer one is cut.
    const size_t sent = std::min<size_t>(data ? length : 0, m_subpacket);
    // The header always promises data, so a part follows even when there is no text; it is then
    // empty.
    if (!SendHeaderWithData(zframe::ZSTDERR, id, true) || this->zsdata(data, static_cast<int>(sent), zframe::ZCRCW) < 0)
        return;
    unsigned char header[4] = {};
    const int type = this->zgethdr(header);
    if (type == zframe::ZACK)
        SetLastCommError(kOk);
    else if (type != zframe::kStopped)
        Fail(id, type == zframe::kTimedOut ? kNoAnswer : kProtocol);
}

template <typename Channel>
void CHMILinkT<Channel>::RecvStdErr(std::span<const uint8_t> header)
{
    QString text;
    if (HeaderHasData(header)) {
        unsigned long got = 0;
        const int type = ReadPart(got);
        if (type == zframe::ZCRCW || type == zframe::ZCRCG)
            text = Utf16Text(m_bufA.data(), got);
    }
    // The acknowledgement is sent even if the part could not be read, since the sender waits for
    // it. No error is recorded here, unlike in the other receivers.
    if (this->SendZACK(0) < 0)
        return;
    if (!text.isEmpty())
        ShowStdError(text);
}

template <typename Channel>
void CHMILinkT<Channel>::StartTransfer(uint32_t size)
{
    _FILE_TRANSFER_STATE& transfer = *TransferState();
    // The record is shared by successive transfers, so the counters of the last one are cleared
    // before the first notice goes out.
    transfer.total = size;
    transfer.transferred = 0;
    transfer.retries = 0;
    PostProgress();
}

template <typename Channel>
void CHMILinkT<Channel>::Progress(uint32_t position, unsigned retriesLeft)
{
    _FILE_TRANSFER_STATE& transfer = *TransferState();
    transfer.transferred = position;
    // Retries used are the allowance less what is left: with 10 allowed and 8 left, 2 are shown.
    transfer.retries = this->GetRetryCnt() - retriesLeft;
    PostProgress();
}

// Sends the file block by block, waiting for an answer after each. kSendFailed means that the
// ZDATA header or a block could not be sent; kEnded covers both success and failures already
// recorded, so it does not by itself mean that the file arrived.
template <typename Channel>
int CHMILinkT<Channel>::SendBlocks(uint16_t id, uint32_t size, const BlockReader& read, bool passive)
{
    if (this->SendZDATA(0) < 0)
        return kSendFailed;
    const uint32_t block = this->GetBlockSize();
    uint32_t position = 0;
    unsigned retries = this->GetRetryCnt();
    unsigned char header[4] = {};
    for (;;) {
        // With blocks of 1024, a file of 2500 bytes goes out as 1024, 1024 and 452, the last
        // marked ZCRCW. An empty file gives one empty block that is final at once. The position
        // never exceeds the size, as a ZNAK's position is capped, so the subtraction cannot wrap.
        const uint32_t want = std::min(block, size - position);
        // The reader returns 0 or an error code, and has told the peer with ZFERR itself before it
        // returns one.
        if (const int failed = read(position, want, m_bufB.data())) {
            Fail(id, failed);
            return kEnded;
        }
        const bool final = position + want >= size;
        if (this->zsdata(m_bufB.data(), static_cast<int>(want), final ? zframe::ZCRCW : zframe::ZCRCQ) < 0)
            return kSendFailed;
        const int type = this->zgethdr(header);
        bool acknowledged = false;
        if (type == zframe::ZACK) {
            position += want;
            acknowledged = true;
        } else if (type == zframe::ZNAK || type == zframe::kBadFrame) {
            // The receiver names where it wants to go on from.
            position = std::min<uint32_t>(static_cast<uint32_t>(zframe::rclhdr(header)), size);
            // The allowance covers the whole transfer: a block that succeeds does not restore it.
            --retries;
        } else if (type == zframe::kTimedOut) {
            // The position stays where it is, so the next round reads and sends the same block
            // again.
            --retries;
        } else if (type == zframe::kStopped) {
            return kEnded;
        } else if (type == zframe::ZABORT || type == zframe::ZCAN) {
            Fail(id, kCancelled);
            return kEnded;
        } else if (type == zframe::ZFERR) {
            Fail(id, static_cast<int>(zframe::rclhdr(header)));
            return kEnded;
        } else {
            Fail(id, kProtocol);
            return kEnded;
        }
        if (passive) {
            // A long transfer brings the session machine no commands, so its timer is restarted
            // with each block.
            ResetMachineTimer();
            platform::CurrentClock().Sleep(kPassiveBlockPauseMs);
        }
        Progress(position, retries);
        if (retries == 0) {
            // Only the active side sends ZABORT when it gives up; the passive side just records
            // the failure.
            if (!passive)
                this->SendZABORT(0);
            Fail(id, kNoAnswer);
            return kEnded;
        }
        // The last block is sent again like any other until it is taken.
        if (final && acknowledged)
            break;
    }
    if (this->SendZEOF(size) < 0)
        return kEnded;
    PostProgress();
    this->zgethdr(header);
    SetLastCommError(kOk);
    return kEnded;
}

// Waits for the single part that holds a file record or request and leaves it in m_bufA, with its
// length in got. On false the cause is already recorded, so callers simply return.
template <typename Channel>
bool CHMILinkT<Channel>::ReadAnnouncement(uint16_t id, unsigned long& got, bool acceptError)
{
    unsigned retries = this->GetRetryCnt();
    for (;;) {
        const int type = ReadPart(got);
        if (type == zframe::ZCRCW)
            return true;
        if (type == zframe::kStopped)
            return false;
        if (type == zframe::ZCAN) {
            Fail(id, kCancelled);
            return false;
        }
        // FuncGetFile accepts ZFERR here because the peer may refuse its request at this point;
        // the peer's code becomes the link error. For the passive callers a ZFERR is a protocol
        // error.
        if (acceptError && type == zframe::ZFERR) {
            Fail(id, static_cast<int>(zframe::rclhdr(m_bufA.data())));
            return false;
        }
        if (type == zframe::kBadFrame || type == zframe::kTimedOut) {
            // With an allowance of 3, the first two bad frames or timeouts each send a ZNAK and
            // the third ends the wait.
            if (--retries == 0) {
                Fail(id, kNoAnswer);
                return false;
            }
            if (this->SendZNAK(0) < 0)
                return false;
            continue;
        }
        Fail(id, kProtocol);
        return false;
    }
}

// Writes the arriving blocks into the temporary file and commits it after ZEOF. Each false return
// before the commit leaves the file uncommitted, and QSaveFile then discards it when the caller's
// object goes, so an existing destination stays as it was.
template <typename Channel>
bool CHMILinkT<Channel>::ReceiveBlocks(uint16_t id, QSaveFile& file, uint32_t size, const QString& arrived)
{
    unsigned char value[4] = {};
    int type = this->zgethdr(value);
    if (type == zframe::kStopped)
        return false;
    if (type != zframe::ZDATA) {
        Fail(id, kProtocol);
        return false;
    }
    uint32_t position = 0;
    unsigned retries = this->GetRetryCnt();
    unsigned long got = 0;
    for (;;) {
        type = ReadPart(got);
        if (type == zframe::kStopped)
            return false;
        if (type == zframe::ZFERR) {
            // The sender gave up: nothing of the file is kept.
            SetLastCommError(static_cast<uint32_t>(zframe::rclhdr(m_bufA.data())));
            // The error is reported without Fail, so no flush follows.
            OnLinkError(id, GetLastCommError());
            return false;
        }
        if (type == zframe::ZCAN || type == zframe::kGotCancel) {
            Fail(id, kCancelled);
            return false;
        }
        if (type == zframe::ZNAK || type == zframe::kBadFrame || type == zframe::kTimedOut) {
            if (--retries == 0) {
                Fail(id, kNoAnswer);
                return false;
            }
            // The ZNAK carries the position reached, from which SendBlocks on the other side goes
            // on.
            if (this->SendZNAK(position) < 0)
                return false;
            continue;
        }
        if (type != zframe::ZCRCE && type != zframe::ZCRCG && type != zframe::ZCRCQ && type != zframe::ZCRCW) {
            Fail(id, kProtocol);
            return false;
        }
        // Types ZCRCQ and ZCRCW ask for an acknowledgement; after ZCRCE and ZCRCG the sender does
        // not wait for one.
        if ((type == zframe::ZCRCQ || type == zframe::ZCRCW) && this->SendZACK(0) < 0)
            return false;
        if (!file.seek(position) || file.write(reinterpret_cast<const char*>(m_bufA.data()),
                                               static_cast<qint64>(got)) != static_cast<qint64>(got)) {
            // The peer gets its own code for the failure, while this side records kWriteFailed.
            this->SendZFERR(static_cast<uint32_t>(kReceiverFileError));
            Fail(id, kWriteFailed);
            return false;
        }
        position += static_cast<uint32_t>(got);
        Progress(position, retries);
        ResetMachineTimer();
        // The size ends the loop too, so a sender that never marks its last block is still
        // followed by the wait for ZEOF.
        if (type == zframe::ZCRCE || type == zframe::ZCRCW || position >= size)
            break;
    }
    type = this->zgethdr(value);
    if (type == zframe::kStopped)
        return false;
    if (type != zframe::ZEOF) {
        Fail(id, kProtocol);
        return false;
    }
    // The commit puts the file under its final name. It comes before the acknowledgement, so that
    // a ZACK after ZEOF tells the peer the file is in place.
    if (!file.commit()) {
        this->SendZFERR(static_cast<uint32_t>(kReceiverFileError));
        Fail(id, kWriteFailed);
        return false;
    }
    if (this->SendZACK(0) < 0)
        return false;
    PostProgress();
    const std::vector<uint8_t> path = Utf16Bytes(arrived, false);
    uint32_t replyLength = 0;
    // Tells the session machine which file has arrived, under the command's own id and with the
    // path unterminated. Its answer does not change the result of the transfer.
    ProcessCmd(id, path.data(), static_cast<uint32_t>(path.size()), nullptr, replyLength);
    SetLastCommError(kOk);
    return true;
}

template <typename Channel>
void CHMILinkT<Channel>::FuncSendFile(uint16_t id, const uint8_t* data, uint32_t length)
{
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    if (!LinkOpen())
        return Fail(id, kNotOpen);
    const QString path = data ? Utf16Text(data, length) : QString();
    QFile file(LocalPath(path));
    // Null data, a refused path and a file that cannot be opened all end here, before anything is
    // sent to the peer.
    if (path.isEmpty() || file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return Fail(id, kOpenFailed);
    const linkwell::LinkFileInfo info = FileInfoOf(QFileInfo(file), path);
    const std::vector<uint8_t> record = info.Build();
    StartTransfer(info.size);

    auto sendAnnouncement = [&] {
        return SendHeaderWithData(zframe::ZFILE, id, true) &&
               this->zsdata(record.data(), static_cast<int>(record.size()), zframe::ZCRCW) >= 0;
    };
    if (!sendAnnouncement())
        return;
    unsigned retries = this->GetRetryCnt();
    unsigned char header[4] = {};
    for (;;) {
        const int type = this->zgethdr(header);
        if (type == zframe::kStopped)
            return;
        // With an allowance of 3 the announcement goes out at most three times; whatever header
        // follows the third ends the command with kNoAnswer.
        if (retries < 2)
            return Fail(id, kNoAnswer);
        // A ZNAK shows that the peer has the header and lacks the record, so only the record is
        // repeated. After a timeout neither may have arrived, and both are sent again.
        if (type == zframe::ZNAK || type == zframe::kBadFrame) {
            --retries;
            if (this->zsdata(record.data(), static_cast<int>(record.size()), zframe::ZCRCW) < 0)
                return;
            continue;
        }
        if (type == zframe::kTimedOut) {
            --retries;
            if (!sendAnnouncement())
                return;
            continue;
        }
        if (type == zframe::ZFERR)
            return Fail(id, static_cast<int>(zframe::rclhdr(header)));
        if (type == zframe::ZCAN || type == zframe::kGotCancel)
            return Fail(id, kCancelled);
        break;
    }
    SendBlocks(id, info.size,
               [&](uint32_t position, uint32_t want, uint8_t* into) {
                   // A short read counts as a failure: the size was announced beforehand, and a
                   // file that has shrunk since can no longer fill it.
                   if (file.seek(position) && file.read(reinterpret_cast<char*>(into), want) == want)
                       return 0;
                   this->SendZFERR(static_cast<uint32_t>(kSenderFileError));
                   return kReadFailed;
               },
               false);
}

template <typename Channel>
void CHMILinkT<Channel>::RecvFile(std::span<const uint8_t> header)
{
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    const uint16_t id = HeaderId(header);
    // A header without data names no file, so it is acknowledged and the exchange is complete.
    if (!HeaderHasData(header)) {
        if (this->SendZACK(0) >= 0)
            SetLastCommError(kOk);
        return;
    }
    unsigned long got = 0;
    if (!ReadAnnouncement(id, got, false))
        return;
    const std::optional<linkwell::LinkFileInfo> info =
        linkwell::LinkFileInfo::Parse(std::span<const uint8_t>(m_bufA.data(), got));
    // The record is acknowledged before it is judged. A refusal follows as a separate ZFERR, which
    // a sender like FuncSendFile meets in SendBlocks as the answer to its first block.
    if (this->SendZACK(0) < 0)
        return;
    if (!info) {
        this->SendZFERR(static_cast<uint32_t>(kNoSuchFile));
        return Fail(id, kProtocol);
    }

    // Ask the session machine where the file goes.
    std::vector<uint8_t> request;
    if (info->extension.empty()) {
        request = Utf16Bytes(info->name, true);
    } else {
        // The request is the extension bytes, the name's length in bytes as a little-endian 16-bit
        // number, then the name without a terminator. For "ab.c" the length is 8, written as 08
        // 00.
        request = info->extension;
        const std::vector<uint8_t> name = Utf16Bytes(info->name, false);
        request.push_back(static_cast<uint8_t>(name.size() & 0xFF));
        request.push_back(static_cast<uint8_t>(name.size() >> 8));
        request.insert(request.end(), name.begin(), name.end());
    }
    // Only a granted token names a file; a refusal's header is no path.
    const QString destination = AskPath(static_cast<uint16_t>(id + kPathTokenOffset), request.data(),
                                        static_cast<uint32_t>(request.size()));
    if (destination.isEmpty()) {
        // What the peer sent before the refusal is dropped first, so that
        // the command it sends once refused is kept.
        Fail(id, kOpenFailed);
        this->SendZFERR(static_cast<uint32_t>(kNoSuchFile));
        return;
    }
    // Received into a temporary beside the destination, which appears only
    // once the whole file is there.
    QSaveFile file(LocalPath(destination));
    if (!OpenForReceiving(file)) {
        // The peer's transfer ends; this link has nothing more to report.
        this->SendZFERR(static_cast<uint32_t>(kNoSuchFile));
        SetLastCommError(kOk);
        return;
    }
    StartTransfer(info->size);
    // The result is not needed, because ReceiveBlocks has recorded the outcome in every case.
    ReceiveBlocks(id, file, info->size, destination);
}

// Fetches a file from the peer: sends the request, waits until it is accepted, reads the file
// record and then receives the blocks. PassiveSendFile is the other end of this exchange.
template <typename Channel>
void CHMILinkT<Channel>::FuncGetFile(uint16_t id, const uint8_t* data, uint32_t length)
{
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    if (!LinkOpen())
        return Fail(id, kNotOpen);
    const bool withData = data && length != 0;
    auto sendRequest = [&] {
        return SendHeaderWithData(zframe::ZFILE, id, withData) && (!withData || SendParts(data, length));
    };
    if (!sendRequest())
        return;
    unsigned retries = this->GetRetryCnt();
    unsigned char header[4] = {};
    for (;;) {
        const int type = this->zgethdr(header);
        if (type == zframe::kStopped)
            return;
        if (retries <= 1)
            return Fail(id, kNoAnswer);
        if (type == zframe::ZNAK || type == zframe::kBadFrame) {
            --retries;
            // A ZNAK asks for the request data again. A request without data has nothing to repeat
            // and ends with the error set at the start.
            if (!withData || !SendParts(data, length))
                return;
            continue;
        }
        if (type == zframe::ZFERR)
            return Fail(id, static_cast<int>(zframe::rclhdr(header)));
        if (type == zframe::kTimedOut) {
            --retries;
            if (!sendRequest())
                return;
            continue;
        }
        break;
    }
    unsigned long got = 0;
    if (!ReadAnnouncement(id, got, true))
        return;
    const std::optional<linkwell::LinkFileInfo> info =
        linkwell::LinkFileInfo::Parse(std::span<const uint8_t>(m_bufA.data(), got));
    if (this->SendZACK(0) < 0)
        return;
    QString path;
    // The name is the peer's: the destination keeps its base name only.
    if (!info || !GetDownloadFileInfo(id, BaseName(info->name), info->size, path) || path.isEmpty()) {
        this->SendZFERR(static_cast<uint32_t>(kSenderFileError));
        return Fail(id, kOpenFailed);
    }
    QSaveFile file(LocalPath(path));
    if (!OpenForReceiving(file)) {
        this->SendZFERR(static_cast<uint32_t>(kSenderFileError));
        return Fail(id, kOpenFailed);
    }
    StartTransfer(info->size);
    // The path is passed in its panel form, not the local one, since ReceiveBlocks reports it to
    // the session machine.
    ReceiveBlocks(id, file, info->size, path);
}

template <typename Channel>
void CHMILinkT<Channel>::PassiveSendFile(std::span<const uint8_t> header)
{
    SetLastCommError(static_cast<uint32_t>(kProtocol));
    const uint16_t id = HeaderId(header);
    std::vector<uint8_t> request;
    if (HeaderHasData(header)) {
        unsigned long got = 0;
        if (!ReadAnnouncement(id, got, false))
            return;
        // Copied out of m_bufA, because the request is used twice: to ask for the path and again
        // when the transfer has ended.
        request.assign(m_bufA.begin(), m_bufA.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (this->SendZACK(0) < 0)
        return;
    uint32_t replyLength = 0;
    // The session machine hears of the end, after success and failure alike.
    auto finish = [&] {
        ProcessCmd(id, request.empty() ? nullptr : request.data(), static_cast<uint32_t>(request.size()), nullptr,
                   replyLength);
    };
    // The same request goes to the machine under two tokens: the id plus kPathTokenOffset asks for
    // the path, and the plain id in finish reports the end.
    const QString path = AskPath(static_cast<uint16_t>(id + kPathTokenOffset),
                                 request.empty() ? nullptr : request.data(), static_cast<uint32_t>(request.size()));
    const QFileInfo status(LocalPath(path));
    if (path.isEmpty() || status.filePath().isEmpty() || !status.isFile()) {
        // Fail comes before the ZFERR, as in RecvFile, so that its flush cannot drop what the peer
        // sends in answer to the refusal.
        Fail(id, kOpenFailed);
        this->SendZFERR(static_cast<uint32_t>(kNoSuchFile));
        return finish();
    }
    const linkwell::LinkFileInfo info = FileInfoOf(status, path);
    const std::vector<uint8_t> record = info.Build();
    unsigned char value[4] = {};
    // One try is taken off at the start because the record is sent at the top of each round. With
    // an allowance of 3 it goes out three times at most, and any header after the third gives
    // kNoAnswer.
    for (unsigned left = this->GetRetryCnt() - 1;;) {
        if (this->zsdata(record.data(), static_cast<int>(record.size()), zframe::ZCRCW) < 0)
            return finish();
        const int type = this->zgethdr(value);
        if (type == zframe::kStopped)
            return finish();
        if (left == 0) {
            Fail(id, kNoAnswer);
            return finish();
        }
        if (type == zframe::kBadFrame || type == zframe::ZNAK || type == zframe::kTimedOut) {
            --left;
            continue;
        }
        break;
    }
    StartTransfer(info.size);
    // The file is opened for each block: it may change between blocks.
    const int ended = SendBlocks(id, info.size,
                                 [&](uint32_t position, uint32_t want, uint8_t* into) {
                                     QFile file(status.filePath());
                                     if (!file.open(QIODevice::ReadOnly)) {
                                         this->SendZFERR(static_cast<uint32_t>(kNoSuchFile));
                                         return kOpenFailed;
                                     }
                                     // The size announced at the start stays in force: bytes added
                                     // to the file later are not sent, and a file that has become
                                     // shorter makes the read fail.
                                     if (file.seek(position) && file.read(reinterpret_cast<char*>(into), want) == want)
                                         return 0;
                                     this->SendZFERR(static_cast<uint32_t>(kSenderFileError));
                                     return kReadFailed;
                                 },
                                 true);
    // On kSendFailed the peer could not be reached with the ZDATA header or a block, and the
    // session machine is not told of an end.
    if (ended != kSendFailed)
        finish();
}

// The member functions are defined in this source file, so other units can link only to the
// channels instantiated here. A further channel type needs its own line.
template class CHMILinkT<CCommEth>;
template class CHMILinkT<CCommSerial>;
