#pragma once

#include "include/PanelStatusLayout.h"
#include "meshwire/NimLApp.h"
#include "tools/panelsim/DeviceService.h"
#include "tools/panelsim/DiscoveryResponder.h"
#include "tools/panelsim/PanelReply.h"
#include "tools/panelsim/PanelFolder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CNimLLinkManager;
class CNimLCIDInfo;
class CNimLMethod;
class CNimLPayloadInfo;

namespace panelsim {

// What the simulated panel is and holds.
struct PanelConfig {
    uint32_t address = 0x7F000001;  // IPv4, host order; the link is opened on exactly this address
    uint16_t port = 9029;
    uint32_t modelId = 263;
    uint32_t linkVersion = 2100;
    uint32_t projectStamp = 1;
    uint16_t screenNo = 1;
    uint32_t timeoutBits = 0;
    bool acceptsRemote = true;      // remote programs may open sessions
    bool allowsAuthority = true;    // remote programs may take the control authority
    bool answersDiscovery = true;   // answers discovery probes (while discovery runs)
    QString name;                   // the name the panel announces; empty: none
    int maxSessions = 1;            // remote programs connected at once
    // A session whose program has not asked for the status this long (ms of
    // the clock in force) is dropped, as a panel drops a program that went
    // away; 0 keeps sessions until they are released.
    uint32_t sessionIdleMs = 10000;
    // Where the panel's own notices go (a dropped session); empty: the debug log.
    std::function<void(const QString&)> log;
    QString projectFolder;          // the panel's storages; empty: no files
    QByteArray nvram;               // the battery-backed memory
    QByteArray remoteUser;          // the remote-user record; empty: none
    // The panel's folders in the order the folder list gives them. An empty
    // recipe-file folder is answered with the recipe folder of the removable
    // storage that the project folder holds one on, if any.
    std::vector<QString> folders = DefaultFolders();
    static constexpr size_t kRecipeFileFolderIndex = 9;

    static std::vector<QString> DefaultFolders();
};

// Test equipment: plays the panel's side of the link for the requests the
// remote program makes (status, sessions, control authority, screen number,
// folder and file lists, file blocks, special files, NVRAM blocks). It
// serves a project folder and an NVRAM image, answering as a panel answers.
class PanelSimulator : public CNimLApp {
public:
    // The status record's words, laid out by include/PanelStatusLayout.h.
    using StatusRecord = std::array<uint32_t, panel_status::kWordCount>;

    explicit PanelSimulator(PanelConfig config);
    ~PanelSimulator() override;

    // Opens the link on the panel's address and port, registers the panel's
    // session, file and NVRAM services and starts answering. False when the
    // address and port cannot be bound.
    bool Start(CNimLLinkManager* manager);
    // Stops answering and gives the services and the link back; call it (or
    // destroy the simulator) before the link manager goes.
    void Stop();

    // Answers discovery probes on the panel's address at these ports (0: one
    // the system picks), with the panel's link port, link version, model and
    // name as they are at each probe. False when a port cannot be bound.
    bool StartDiscovery(const std::vector<uint16_t>& ports);
    void StopDiscovery();
    std::vector<uint16_t> DiscoveryPorts() const { return m_discovery.Ports(); }

    // What the panel itself does.
    void TakeBackAuthority();  // the operator takes the control authority back
    void EndSessions();        // the panel ends every remote session
    // Changes what the panel is (its screen, project stamp, whether it
    // accepts remote programs, ...) while it runs; the project folder stays.
    void Configure(const std::function<void(PanelConfig&)>& change);

    // The status record as it would be sent now.
    StatusRecord StatusWords() const;
    uint16_t GlobalWindowScreen(int window) const;
    // How many requests have changed the panel's base screen (a change of a
    // global window's screen is not one).
    size_t BaseScreenChanges() const;
    size_t SessionCount() const;

    // Requests answered or dropped so far, per service class and method.
    size_t RequestCount(uint16_t classId, uint16_t methodId) const;
    size_t TotalRequests() const;
    // Waits (real time, bounded) until this many requests arrived in all.
    bool WaitForRequests(size_t total, uint32_t boundMs) const;

    // Called on the serving thread with every answer before it is sent.
    using ReplyHook = std::function<void(uint16_t classId, uint16_t methodId, Reply& reply)>;
    void SetReplyHook(ReplyHook hook);
    // Called with the bytes of every request received and answer sent.
    using DatagramObserver = std::function<void(const uint8_t* data, uint32_t size)>;
    void SetDatagramObserver(DatagramObserver observer);

    // The panel's PLC devices and internal memory, as the device service serves them.
    DeviceService& Devices() { return m_devices; }

    // Reads an NVRAM image: a regular file of 1 byte to 16 MiB. False, and
    // why in plain words, when the file cannot serve as the panel's memory.
    static bool LoadNvramImage(const QString& path, QByteArray& image, QString* reason = nullptr);

private:
    // A file block whose bytes go straight from the file into the written
    // answer (its first parameter), where no hook needs to see them first.
    struct FileBlock {
        bool wanted = false;
        QString path;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    // The answer to one request and the data its parameters show.
    struct Answering {
        std::unique_ptr<CNimLPayloadInfo> response;
        std::vector<Reply> replies;
        std::vector<FileBlock> blocks;
        bool send = true;
    };

    // The answer to the last file block, kept for the next block read of the
    // same length, of this file or another: what the answer copies from its
    // request, the path as the request spells it, and the block length. The
    // next such request only changes the answer's payload ID and the bytes
    // read into it (an answer to a block read names no path).
    struct KeptBlockAnswer {
        bool valid = false;
        std::array<uint64_t, 15> from{};
        uint32_t byteLength = 0;
        std::vector<uint8_t> pathBytes;
        QString path;
        uint32_t length = 0;
    };
    static std::array<uint64_t, 15> AnsweredFrom(const CNimLPayloadInfo& request);
    // Remembers the answer just built for `request` when it is a block read
    // whose bytes were read straight into it; forgets it otherwise.
    void KeepBlockAnswer(const CNimLPayloadInfo& request, const Answering& answering);
    // Fills the kept answer for `request`: false when the request is not a
    // block read of the kept one's length from the same peer, or its block
    // cannot be read.
    bool RefillKeptAnswer(const CNimLPayloadInfo& request, Answering& answering);

    void Serve();
    // Builds the answer to every method of the request; with `direct`, a file
    // block is left to FillFileBlocks.
    void Build(const CNimLPayloadInfo& request, const ReplyHook& hook, bool direct, Answering& answering);
    // Writes the answer and reads its file blocks into it; false when one
    // cannot be read (the answer is then built again the usual way).
    bool FillFileBlocks(Answering& answering);
    // Fills the answer to one method; false when the panel stays silent. The
    // answer's parameters show the data of `reply`, which the caller keeps
    // until the answer is sent; with `later`, a file block read is left to it.
    bool Answer(uint16_t classId, const CNimLMethod& request, CNimLMethod& response, Reply& reply,
                const ReplyHook& hook, FileBlock* later);
    bool Handle(uint16_t classId, uint16_t methodId, const CNimLMethod& request, Reply& reply, FileBlock* later);
    void Count(const CNimLCIDInfo& cid);
    bool HandleSession(uint16_t methodId, const CNimLMethod& request, Reply& reply);
    bool HandleFile(uint16_t methodId, const CNimLMethod& request, Reply& reply, FileBlock* later);
    bool HandleNvram(uint16_t methodId, const CNimLMethod& request, Reply& reply);
    StatusRecord StatusLocked() const;
    void Observe(const CNimLPayloadInfo* payload);

    mutable std::mutex m_stateLock;
    PanelConfig m_config;
    PanelFolder m_folder;
    struct Session {
        uint32_t address = 0;    // the program's
        uint64_t lastAsked = 0;  // tick of its last status request (or its opening)
    };
    bool IsIdleLocked(const Session& session, uint64_t now) const;
    // Drops the sessions whose program stopped asking (logged); under the lock.
    void DropIdleSessionsLocked();

    std::map<uint16_t, Session> m_sessions;
    uint16_t m_nextSession = 1;
    uint16_t m_holderSession = 0;
    uint32_t m_holderAddress = 0;
    std::array<uint16_t, 3> m_globalScreens{};
    size_t m_baseScreenChanges = 0;
    // The counts are added to without the lock once their entry exists: the
    // serving thread keeps the entry it counted last. An entry is made (and
    // looked up by readers) under the lock, and never removed.
    std::map<std::pair<uint16_t, uint16_t>, std::atomic<size_t>> m_counts;
    std::pair<uint16_t, uint16_t> m_lastCounted{};  // the serving thread's only
    std::atomic<size_t>* m_lastCount = nullptr;     // the serving thread's only
    std::atomic<size_t> m_total{0};
    // Waits for a total; a count takes the lock to wake them only while there are any.
    mutable std::atomic<int> m_totalWaiters{0};
    mutable std::condition_variable m_counted;
    ReplyHook m_hook;
    DatagramObserver m_observer;
    // Whether a hook or an observer is set, read without the lock: a serving
    // thread that finds none spares the lock and the copy on every request.
    std::atomic<bool> m_hasHook{false};
    std::atomic<bool> m_hasObserver{false};

    CNimLLinkManager* m_pManager = nullptr;
    uint64_t m_linkKey = 0;
    std::vector<uint64_t> m_endpointKeys;
    std::unique_ptr<std::thread> m_pThread;
    KeptBlockAnswer m_kept;  // the serving thread's only
    DiscoveryResponder m_discovery;
    DeviceService m_devices;
};

}  // namespace panelsim
