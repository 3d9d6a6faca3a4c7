#pragma once

#include "platform/Event.h"
#include "platform/Poster.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class CCommWnd;
class CStatemachineNimBD;

// The progress of the command that runs; a pointer to it travels with the
// transfer notices.
struct _FILE_TRANSFER_STATE {
    uint32_t queued = 0;       // commands waiting in the queue
    uint32_t transferred = 0;  // bytes moved so far
    uint32_t total = 0;        // bytes in all
    uint32_t retries = 0;      // retries used
};

// A record the library hands to a panel-side host; its fields are the host's.
struct _HMI_UPLOADFILE_INFO {
    uint8_t bytes[1040] = {};
};

// The transport-independent half of the authoring-tool link: a queue of
// outgoing commands whose replies go to a waiting caller, the dispatch of
// commands to the link's transfer operations, the notification window that
// brings socket and link notices onto its owner's thread, and the session
// machine that answers the tool's commands. The link classes derive from it
// and implement the transfers over their frame channels.
class CHMICmd {
public:
    // Messages of the notification window.
    static constexpr uint32_t kSocketNotice = 0x400 + 1;
    static constexpr uint32_t kLinkNotice = 0x400 + 2;
    static constexpr uint32_t kCreateMachine = 0x400 + 5;
    static constexpr uint32_t kDestroyMachine = 0x400 + 6;
    // Socket notices (wParam of kSocketNotice).
    static constexpr unsigned kSocketClosed = 1;
    static constexpr unsigned kSocketAccept = 2;
    static constexpr unsigned kSocketConnected = 3;
    // Link notices (wParam of kLinkNotice).
    static constexpr unsigned kCommandStarted = 1;
    static constexpr unsigned kCommandEnded = 2;
    static constexpr unsigned kTransferProgress = 4;
    // Tokens above this one never make a session machine.
    static constexpr uint16_t kLastSessionToken = 999;

    // Makes the notification window on the calling thread; that thread then
    // handles the notices and owns the session machine.
    CHMICmd();
    virtual ~CHMICmd();
    CHMICmd(const CHMICmd&) = delete;
    CHMICmd& operator=(const CHMICmd&) = delete;

    // Socket notices; nothing here.
    virtual void OnCommAccept(int error) { static_cast<void>(error); }
    virtual void OnCommConnect(int error) { static_cast<void>(error); }
    virtual void OnCommClose(int error) { static_cast<void>(error); }
    // Link notices; nothing here.
    virtual void OnLinkCommand(unsigned kind, intptr_t value)
    {
        static_cast<void>(kind);
        static_cast<void>(value);
    }

    // Queues a command for the link thread. Without wait: returns 0 at once
    // with an empty reply. With wait: blocks until the queue has run empty
    // (so also for the commands queued before), hands over the reply of the
    // last command that gave one, and returns the last communication error.
    virtual uint32_t DoCommand(uint16_t id, const void* data, uint32_t length,
                               std::vector<uint8_t>* reply, bool wait);
    virtual uint32_t GetLastCommError() const;
    virtual void SetCommThreadPriority(int priority) = 0;
    virtual uint32_t GetLinkCmdCount() const;
    // True while a command waits or runs (asked with a 100 ms bound).
    virtual bool IsLinkBusy();

    // Makes the session machine for a token up to 999 (none above); one that
    // exists is destroyed first.
    virtual void CreateStatemachine(uint16_t token);
    virtual void DestroyStatemachine();

    // The transfers of the link classes. A handler may throw an int error;
    // the dispatches catch it.
    virtual void FuncStdError(uint16_t id, const uint8_t* data, uint32_t length) = 0;
    virtual void RecvStdErr(std::span<const uint8_t> header) = 0;
    virtual void FuncSendFile(uint16_t id, const uint8_t* data, uint32_t length) = 0;
    virtual void RecvFile(std::span<const uint8_t> header) = 0;
    virtual void FuncGetFile(uint16_t id, const uint8_t* data, uint32_t length) = 0;
    virtual void PassiveSendFile(std::span<const uint8_t> header) = 0;
    virtual void FuncCommand(uint16_t id, const uint8_t* data, uint32_t length) = 0;
    virtual void RecvCommand(std::span<const uint8_t> header) = 0;

    // Nothing is run locally: an empty reply and 0.
    virtual uint32_t RunCommand(uint16_t id, const uint8_t* data, uint32_t length,
                                std::vector<uint8_t>& reply);
    // The local path of a file that FuncGetFile fetches: a download file
    // under ".\windows\temporaryfiles\", "test.zip" for the uploads, empty
    // for other ids. A name that is not one plain component gives false and
    // an empty path.
    virtual bool GetDownloadFileInfo(uint16_t id, const QString& name, uint32_t size,
                                     QString& path);
    // Errors reach the caller through GetLastCommError and DoCommand: 0.
    virtual uint32_t OnCmdError(uint16_t id, uint32_t error);
    virtual void StartCommand(uint16_t id) { static_cast<void>(id); }
    virtual void EndCommand(uint16_t id) { static_cast<void>(id); }
    // The active side: a queued command to its transfer; other ids are dropped.
    virtual void ActivFuncDisp(uint16_t id, const uint8_t* data, uint32_t length);
    // The passive side: a received ZFILE, ZCOMMAND or ZSTDERR header (the
    // command id in its first two bytes) to its handler.
    virtual void PassivFuncDisp(std::span<const uint8_t> header);

    // The notice list of the notification window's thread.
    void MessageQueueAdd(uint32_t message, uintptr_t wParam, intptr_t lParam);
    int ProcessMessage();
    long OnSockMsg(unsigned kind, long error);

    void StopProcessing();

    platform::WindowId NotifyWindow() const;
    CCommWnd* NotifyWnd() const { return m_wnd.get(); }
    // The session machine, kept alive for the caller while it uses it: a
    // machine that the link lets go (a close on the window thread) goes only
    // once the link thread has finished with it.
    std::shared_ptr<CStatemachineNimBD> Statemachine() const;
    _FILE_TRANSFER_STATE* TransferState() { return &m_transfer; }

protected:
    // The link thread's turn: takes the first queued command and runs it
    // through the active dispatch, with the start, end and progress notices;
    // the done event is signalled once the queue has run empty. false when
    // no command waited.
    bool RunNextCommand();
    // Closing the link: every queued command is dropped and waiting callers
    // are released.
    void DropQueuedCommands();
    // What the transfer of the running command leaves for DoCommand.
    void SetReply(std::vector<uint8_t> reply);
    void SetLastCommError(uint32_t error);

    platform::Event& QueueEvent() { return m_queueEvent; }
    platform::Event& DoneEvent() { return m_doneEvent; }

private:
    struct Command {
        uint16_t id = 0;
        std::vector<uint8_t> data;
        bool wait = false;
    };
    struct Notice {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };

    void PostNotice(unsigned kind, intptr_t value);

    std::deque<Notice> m_messages;
    std::deque<Command> m_queue;
    platform::Event m_queueEvent{true, false};
    mutable std::recursive_mutex m_queueLock;
    _FILE_TRANSFER_STATE m_transfer;
    platform::Event m_doneEvent{true, true};
    mutable std::mutex m_replyLock;
    std::vector<uint8_t> m_reply;
    bool m_hasReply = false;
    std::atomic<uint32_t> m_lastError{0};
    std::unique_ptr<CCommWnd> m_wnd;
    mutable std::mutex m_machineLock;
    std::shared_ptr<CStatemachineNimBD> m_machine;
};
