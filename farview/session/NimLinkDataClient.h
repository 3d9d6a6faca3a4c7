#pragma once

#include "farview/session/FileInfo.h"
#include "farview/session/PanelStatus.h"
#include "include/LinkMethods.h"
#include "meshwire/NimLApp.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class CNimLLinkManager;
class CNimLMethod;
class CNimLPayloadFactory;
class CNimLPayloadInfo;

// The program's one client of the panel's link services: each service it
// uses is one blocking call that builds the request, sends it, waits for the
// answer and takes the result and the data out of it. The user-interface
// thread and the status monitor share one client; its lock lets one exchange
// through at a time, from the send until the answer has been parsed.
//
// Results: 0 success; 1 time-out (UM_COM_TIMEOUT has been posted to the main
// window) or a panel that answered 1; -1 closing, link error, or an answer
// that is malformed or shorter than it says; any other value is the panel's
// non-zero answer.
class CNimLinkDataClient : public CNimLApp {
public:
    // Block sizes of file reads.
    static constexpr uint32_t kFileBlock = 0x4000;
    static constexpr uint32_t kDefaultTimeoutMs = 3000;
    static constexpr int kDefaultRetryCount = 2;
    // 192.168.1.1 until SetLocalAddress.
    static constexpr uint64_t kDefaultLocalAddress = 0xC0A80101u;
    // How many ports and instance numbers Init tries.
    static constexpr int kInitAttempts = 257;

    CNimLinkDataClient();
    ~CNimLinkDataClient() override;

    // Gives back what an earlier Init registered (Exit), then opens the link
    // on the next free local port, registers the endpoint under the next free
    // instance number, starts the manager's server and makes the payload
    // factory. False when no link could be opened (the exchanges then fail in
    // the link layer).
    bool Init(CNimLLinkManager* manager);
    // Drops the factory, the endpoint and the link, and forgets the manager.
    // Once it returns the manager holds nothing of this client; a second
    // call does nothing.
    void Exit();

    void SetLocalAddress(uint64_t address) { m_localAddress = address; }
    // The panel the requests go to (IPv4, host order).
    void SetPanelAddress(uint32_t address) { m_panelAddress = address; }
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    void SetRetryCount(int count) { m_retryCount = count; }
    void SetClosing() { m_closing = 1; }
    void ClearClosing() { m_closing = 0; }
    // From any thread: closes the client and ends an exchange that waits on
    // the panel at once, with LINK_RESULT_ERROR. ClearClosing reopens it.
    void Cancel();

    uint16_t GetLocalPort() const { return m_localPort; }
    uint8_t GetInstanceNo() const { return m_instanceNo; }
    uint64_t GetLinkKey() const { return m_linkKey; }
    uint64_t GetEndpointKey() const { return m_endpointKey; }

    // What a caller does with the answer's data while the answer still holds
    // it: given the parsed result, it returns the result of the exchange.
    using DataUse = std::function<int(int result, std::span<const uint8_t> data)>;

    // The one routine every request goes through; it deletes the request.
    // `data` receives the answer's data, or stays untouched when it has none.
    int SendReceivePayload(CNimLPayloadInfo* request, std::vector<uint8_t>& data);

    int GetStatus(uint16_t session, _tagPANEL_STATUS* status);
    // Told on the asking thread of each try that went unanswered before the
    // next one goes out: the tries made so far and the tries in all.
    using MissedTry = std::function<void(int tried, int tries)>;
    // The same, telling `missed` of each unanswered try; the tries and their
    // time-outs are those of every request.
    int GetStatus(uint16_t session, _tagPANEL_STATUS* status, const MissedTry& missed);
    // Session 0 means the panel refuses another remote program.
    int OpenSession(uint32_t localAddress, uint16_t* session);
    int ReleaseSession(uint16_t session);
    // request 1 asks for the control authority, 0 gives it back. -2: the
    // panel does not allow it; -3: another program holds it.
    int SetControlAuthority(uint16_t session, uint8_t request);
    // target << 16 | screen number; target 0 base screen, 1 and 2 global windows.
    int ChangeScreen(uint32_t value);
    int GetFolderList(std::vector<QString>& folders);
    // Names the list refused (too long, or leaving the folder) are added to
    // `refused` when given.
    int GetFileList(const QString& folder, std::vector<CFileInfo>& files, int* refused = nullptr);
    // 1 with the record in `out` for kind 3 when the panel sent it.
    int PrepareSpecialFile(uint32_t kind, std::vector<uint8_t>& out);
    // How a read file reaches the disk: synced before it replaces the local
    // file (a file the user keeps), or left to one later sync of its folder
    // by the caller (the per-run mirror).
    enum class Durability { synced, deferred };
    // Reads the whole file in blocks and writes it to localPath, through a
    // temporary that replaces it once every block arrived; a length of 0
    // writes nothing and returns 0.
    int ReadFile(const QString& panelPath, uint32_t length, const QString& localPath,
                 Durability durability = Durability::synced);

    // Reads files one after another as ReadFile does, but each block is
    // written, and each whole file put in place, while the request for the
    // next block is out: the disk's work overlaps the panel's instead of
    // adding to it. So a file is in place once the next Read, or Finish,
    // returned 0. The first failure ends the sequence (every later call
    // fails at once); Failed() names the file it concerns, which is the one
    // before the file the failing Read was given when that one's last block
    // could not be written or put in place. A file whose blocks all arrived
    // before an exchange failed is still put in place; anything else not in
    // place when the sequence goes is removed.
    //
    // With deferred durability, each time `writeBackRun` more bytes have
    // been written, the disk's write-back of the files' file system is
    // started on a helper thread (unless the last start still runs), so the
    // caller's sync at the end finds little left. The sequence waits for a
    // start under way when it goes.
    class FileReads {
    public:
        static constexpr uint64_t kWriteBackRun = 24u << 20;
        FileReads(CNimLinkDataClient& client, Durability durability,
                  uint64_t writeBackRun = kWriteBackRun);
        ~FileReads();
        FileReads(const FileReads&) = delete;
        FileReads& operator=(const FileReads&) = delete;

        int Read(const QString& panelPath, uint32_t length, const QString& localPath);
        // Puts the last file read in place.
        int Finish();
        struct File {
            QString panelPath;
            QString localPath;
        };
        const File& Failed() const;
        // Whether the failure was this PC's: the temporary could not be
        // made, written or put in place.
        bool FailedOnDisk() const;

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    int ReadNVRAM(uint32_t offset, uint32_t length, uint8_t* out);

    // Blocks of a file of `length` bytes: (offset, length) in order.
    static std::vector<std::pair<uint32_t, uint32_t>> SplitBlocks(uint32_t length);

    // The process-wide port and instance counters; tests start them where
    // they need them.
    static void ResetCountersForTesting(uint16_t port = LINK_CLIENT_PORT_BASE, uint8_t instance = 1);
    // The exchange lock, for tests that prove who holds it.
    std::recursive_mutex& LockForTesting() { return m_lock; }

private:
    CNimLPayloadInfo* CreateRequestPayload(uint16_t classId);
    // A request of one method with the given parameters, ready to send.
    struct Param {
        uint8_t typeId;
        uint16_t count;
        const void* data;
    };
    CNimLPayloadInfo* CreateRequest(uint16_t classId, uint16_t methodId, std::initializer_list<Param> params);
    // Builds the request and sends it; -1 at once while closing.
    int Exchange(uint16_t classId, uint16_t methodId, std::initializer_list<Param> params, std::vector<uint8_t>& data);
    int Exchange(uint16_t classId, uint16_t methodId, std::initializer_list<Param> params,
                 const DataUse& use, const MissedTry& missed = {});
    int SendReceiveUsing(CNimLPayloadInfo* request, const DataUse& use, const MissedTry& missed = {});
    // The same for a request the caller keeps (and may send again).
    // `meanwhile` runs once the request is out, before the wait for its answer.
    // With `answer`, an answer that `use` found good is handed to the caller
    // instead of deleted, so the data `use` saw stays where it is.
    int SendReceiveKept(CNimLPayloadInfo& request, const DataUse& use,
                        const std::function<void()>& meanwhile = {},
                        std::unique_ptr<CNimLPayloadInfo>* answer = nullptr, const MissedTry& missed = {});
    // The tries of one request; with `missed`, made one at a time so that it
    // hears of each unanswered one.
    int SendReceiveTries(CNimLPayloadInfo& request, CNimLPayloadInfo*& response,
                         const std::function<void()>& meanwhile, const MissedTry& missed);
    // Takes result and data out of the answer's first method; `data` views
    // the bytes inside the answer.
    static int ParseResponse(CNimLPayloadInfo* response, std::span<const uint8_t>& data);
    // A whole block of `length` bytes goes to `take` straight from the answer;
    // -1 when it is short or `take` returns false.
    using BlockUse = std::function<bool(std::span<const uint8_t> block)>;
    // The block read request of a file, written; null while closing. One
    // request serves every block of the file: ReadBlock sets its range. The
    // request of the last file read (KeepBlockRequest) serves the next one
    // with its path changed, while it still names this client and panel.
    std::unique_ptr<CNimLPayloadInfo> BlockRequestFor(const QString& panelPath);
    void KeepBlockRequest(std::unique_ptr<CNimLPayloadInfo> request);
    // One block, `length` bytes at `offset`, of the file `request` names: on
    // success `answer` holds the answer and `block` views the block in it.
    int ReadBlock(CNimLPayloadInfo& request, const QString& panelPath, uint32_t offset,
                  uint32_t length, std::unique_ptr<CNimLPayloadInfo>& answer,
                  std::span<const uint8_t>& block, const std::function<void()>& meanwhile);

    CNimLLinkManager* m_pManager = nullptr;
    std::unique_ptr<CNimLPayloadFactory> m_pFactory;
    // Under m_lock: the request BlockRequestFor may use again.
    std::unique_ptr<CNimLPayloadInfo> m_spareBlockRequest;
    std::recursive_mutex m_lock;
    std::atomic<int> m_closing{0};
    uint8_t m_instanceNo = 0;
    uint16_t m_localPort = 0;
    // Set from the user-interface thread while the monitor's exchanges read them.
    std::atomic<int> m_timeoutMs{kDefaultTimeoutMs};
    std::atomic<int> m_retryCount{kDefaultRetryCount};
    uint64_t m_linkKey = 0;
    uint64_t m_endpointKey = 0;
    uint64_t m_localAddress = kDefaultLocalAddress;
    uint32_t m_panelAddress = 0;

    static uint16_t t_nextLocalPort;
    static uint8_t t_nextInstanceNo;
};
