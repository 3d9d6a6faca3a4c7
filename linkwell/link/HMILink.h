#pragma once

#include "linkwell/link/HMICmd.h"
#include "linkwell/frames/ZFrames.h"
#include "platform/Event.h"
#include "platform/Poster.h"

#include <QString>

class QSaveFile;

#include <atomic>
#include <functional>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

// The command and file link over one of the frame channels (CCommEth or
// CCommSerial): the transfers of the command layer written once, frame by
// frame, for both. A link thread of the concrete link runs the queued
// commands (the active side) and answers what the peer starts (the passive
// side), handing every received command to the session machine.
//
// Every transfer ends with a link code in the last communication error, and
// failures also go to OnLinkError.
template <typename Channel>
class CHMILinkT : public Channel, public CHMICmd {
public:
    // Link codes.
    static constexpr int kOk = 0;
    static constexpr int kNoAnswer = -1;
    static constexpr int kNotOpen = -100;
    static constexpr int kCancelled = -300;
    static constexpr int kReadFailed = -500;
    static constexpr int kWriteFailed = -501;
    static constexpr int kOpenFailed = -502;
    static constexpr int kReset = -700;
    static constexpr int kAborted = -701;
    static constexpr int kProtocol = -1000;
    // Codes carried by ZFERR.
    static constexpr int kSenderFileError = -510;
    static constexpr int kReceiverFileError = -511;
    static constexpr int kNoSuchFile = -512;
    // Passive tokens that ask the session machine for a file's path are the
    // command id plus this.
    static constexpr uint16_t kPathTokenOffset = 500;
    // A received command's data is refused beyond this (the peer could send
    // parts without end).
    static constexpr size_t kMaxCommandData = 16u << 20;

    // The host window is told about closes and waiting connections.
    CHMILinkT(platform::WindowId host, uint32_t subpacketSize, size_t workBufferSize);
    ~CHMILinkT() override;

    platform::WindowId HostWindow() const { return m_host; }
    uint32_t SubpacketSize() const { return m_subpacket; }

    // Hands a received token to the session machine, which is made first
    // (for tokens up to 999) when none exists; the machine's reply and its
    // length. With no machine the reply stays empty and the length 0. true
    // only when the machine took the command (a refusal still has a reply:
    // its header).
    virtual bool ProcessCmd(uint16_t token, const uint8_t* data, uint32_t length, std::vector<uint8_t>* reply,
                            uint32_t& replyLength);
    // Reports a failure to OnCmdError while the channel is not being stopped.
    virtual uint32_t OnLinkError(uint16_t id, uint32_t error);
    // A received error text; a host with a window shows it. The debug log
    // holds it here.
    virtual void ShowStdError(const QString& text);

    void FuncCommand(uint16_t id, const uint8_t* data, uint32_t length) override;
    void RecvCommand(std::span<const uint8_t> header) override;
    void FuncStdError(uint16_t id, const uint8_t* data, uint32_t length) override;
    void RecvStdErr(std::span<const uint8_t> header) override;
    void FuncSendFile(uint16_t id, const uint8_t* data, uint32_t length) override;
    void FuncGetFile(uint16_t id, const uint8_t* data, uint32_t length) override;
    void RecvFile(std::span<const uint8_t> header) override;
    void PassiveSendFile(std::span<const uint8_t> header) override;

protected:
    // Whether the channel is there to send on.
    virtual bool LinkOpen() = 0;
    // Signalled while the channel is being closed.
    virtual bool ChannelStopping() = 0;
    // Starts the link thread on `body` unless one runs; the concrete link
    // calls it from its constructor and passes its own thread body, which the
    // thread calls directly: a class derived from the concrete link is still
    // being built then, so nothing on the thread may go through the virtual
    // table before a command or a frame arrives. StopLinkThread waits for it.
    void StartLinkThread(std::function<void()> body);
    void StopLinkThread();
    platform::Event& LinkStopEvent() { return m_stopEvent; }

    // Sends the bytes as data parts of at most the subpacket size: all but
    // the last as ZCRCG, the last as ZCRCW; an empty block as one empty
    // ZCRCW. false when a send failed.
    bool SendParts(const uint8_t* data, size_t length);
    // The next data part into work buffer A, its end code as a frame type.
    int ReadPart(unsigned long& length);
    void PostProgress();

private:
    // Reads `want` bytes at the position into the buffer: 0, or the link
    // code of a failure (after sending the peer its ZFERR).
    using BlockReader = std::function<int(uint32_t position, uint32_t want, uint8_t* into)>;
    enum { kEnded, kSendFailed };
    // The blocks of a file from ZDATA to the end, each acknowledged; resumes
    // where a refusal names. kSendFailed when a send failed, else kEnded
    // with the outcome in the last error.
    int SendBlocks(uint16_t id, uint32_t size, const BlockReader& read, bool passive);
    // The file information (or request) part; false when the transfer
    // ended. A ZFERR in its place ends it with its code when accepted.
    bool ReadAnnouncement(uint16_t id, unsigned long& got, bool acceptError);
    // ZDATA, the blocks into the file, ZEOF; the file appears only then and
    // the session machine hears where. false when the transfer failed.
    bool ReceiveBlocks(uint16_t id, QSaveFile& file, uint32_t size, const QString& arrived);
    void StartTransfer(uint32_t size);
    void Progress(uint32_t position, unsigned retriesLeft);
    // Last error `code`, OnLinkError, and the received bytes dropped.
    void Fail(uint16_t id, int code);
    void ResetMachineTimer();
    bool SendHeaderWithData(uint8_t type, uint16_t id, bool withData);
    // Asks the session machine for the path of a file token: the answered
    // panel path, or empty when the machine refused the token or answered
    // anything but one terminated path.
    QString AskPath(uint16_t token, const uint8_t* data, uint32_t length);

    platform::WindowId m_host;
    uint32_t m_subpacket;
    std::vector<uint8_t> m_bufA;
    std::vector<uint8_t> m_bufB;
    platform::Event m_stopEvent{false, false};
    // Set when the link thread's body has returned.
    platform::Event m_threadEnded{true, true};
    std::thread m_thread;
    std::atomic<bool> m_threadRunning{false};
};

// The command header of ZFILE, ZCOMMAND and ZSTDERR: the id, 0, and 1 when a
// data part follows.
inline void MakeCommandHeader(unsigned char* header, uint16_t id, bool withData)
{
    header[0] = static_cast<unsigned char>(id & 0xFF);
    header[1] = static_cast<unsigned char>(id >> 8);
    header[2] = 0;
    header[3] = withData ? 1 : 0;
}
