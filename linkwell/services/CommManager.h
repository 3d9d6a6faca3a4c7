#pragma once

#include "linkwell/services/ManageableInterface.h"
#include "platform/Poster.h"
#include "platform/SingletonSlot.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Arbitrates who may use the panel's device while the authoring tool is
// connected: every state machine registers as a manageable object, and a
// party that needs the device asks for the global authority (every other
// object must agree to hold) or for an application's authority. It also
// keeps the engine state word that every reply to the tool carries and
// whether a connection password is in use. It is the window that the end
// of a download or a module update is posted to: a QObject on the
// application's thread, whichever thread first asks for it; its handlers run
// there and only start the workers that install.
class CCommManager : public QObject {
public:
    // Its window's messages.
    static constexpr uint32_t kProjectDownloadMessage = 0x400 + 1032;
    static constexpr uint32_t kUsbProjectDownloadMessage = 0x400 + 1038;
    static constexpr uint32_t kFinishUpdateModuleMessage = 0x400 + 1039;
    // The project-download message's wParam that carries a record.
    static constexpr uintptr_t kDownloadRecord = 1;

    // Engine state: the low byte is the runtime's run state, the high byte
    // the link's activity.
    static constexpr uint16_t kRunStopped = 0x02;
    static constexpr uint16_t kRunRunning = 0x08;
    static constexpr uint16_t kProjectDownload = 0x100;
    static constexpr uint16_t kModuleUpdate = 0x1000;
    // Application IDs index a table of this size.
    static constexpr unsigned kApplicationCount = 5;
    // Hold kinds.
    static constexpr unsigned kHoldGlobal = 1;
    static constexpr unsigned kHoldApplication = 2;
    // The error a second registration of one object reports.
    static constexpr uint16_t kErrorRegisterTwice = 36;

    // The instance, made on first use.
    static CCommManager* GetInstance();
    // Waits for the workers the manager started, then deletes it: a worker
    // may still ask for the manager on its way out.
    static void ResetForTesting();
    ~CCommManager() override;

    // The id its messages are posted to (0 without the Qt poster).
    platform::WindowId GetWindow();

    // Reads the environment settings the tool's link takes (the TCP port and
    // the baud rate); opens nothing itself. Both answer true.
    bool StartServer(bool start);
    bool StopServer();

    // WM_USER+1032: wParam 1 hands over a download record (allocated with
    // new), which an install worker takes and deletes; other wParam values
    // are ignored. WM_USER+1038 and +1039 start the USB install (wParam its
    // argument block) and the update finish (lParam its record) on a worker
    // with the body their part of the link registers. Each answers 0.
    intptr_t OnProjectDownload(uintptr_t wParam, intptr_t lParam);
    intptr_t OnUSBProjectDownload(uintptr_t wParam, intptr_t lParam);
    intptr_t OnFinishUpdateModule(uintptr_t wParam, intptr_t lParam);
    // A worker's body takes over the message's argument. Without one, the
    // message starts nothing and its argument (the USB install's new[]
    // block, the update finish's record) is freed.
    using WorkerBody = std::function<void(uintptr_t wParam, intptr_t lParam)>;
    static void SetUsbInstallBody(WorkerBody body);
    static void SetUpdateFinishBody(WorkerBody body);

    bool UsePassword() const;
    void UsePassword(bool use);
    // Connection passwords guessed wrong, counted over every session (a tool
    // that reconnects keeps its count) until one is right: each wrong guess
    // is answered after a pause that doubles from the first one up to the
    // last, so guessing stays slow while a tool that mistyped is never locked
    // out.
    static constexpr uint32_t kFirstWrongPasswordPauseMs = 250;
    static constexpr uint32_t kLongestWrongPasswordPauseMs = 8000;
    // Counts a wrong guess; the pause its answer waits.
    uint32_t NoteWrongPassword();
    void NoteRightPassword();
    uint16_t GetEngineState() const;
    // A value with a low byte replaces the low byte; else one with a high
    // byte replaces the high byte; 0 clears the high byte.
    void SetEngineState(uint16_t value);

    // Appends the object and asks it to hold for an authority held now. An
    // object already registered is kept once and error 36 goes to the main
    // window as download progress step 101.
    void RegisterManageable(CManageableInterface* object);
    void RemoveManageable(CManageableInterface* object);

    // Refused while the global authority is held, whoever holds it (nobody
    // is asked or released then). Otherwise every other registered object
    // must hold; at the first refusal every object is released and nothing
    // is held. Checked and granted under the manager's lock, so at most one
    // party holds the device at any moment.
    bool GetGlobalAuthority(CManageableInterface* requester, unsigned argument);
    void ReleaseGlobalAuthority();
    // An application with no authority yet gets it without asking; otherwise
    // every object of that application must hold. IDs outside the table are
    // refused.
    bool GetApplicationAuthority(unsigned applicationId, unsigned argument);
    void ReleaseApplicationAuthority(unsigned applicationId);
    bool IsHeldApplication(unsigned applicationId) const;
    bool GetProtocolAuthority(unsigned protocol);
    void ReleaseProtocolAuthority(unsigned protocol);

    // The global holder's application ID (0: none) and argument.
    unsigned GlobalHolder() const;

    // Waits for the workers that run now (installs, update finishes); new
    // ones may start afterwards. For callers about to change what those
    // workers read, such as the mirror's paths.
    void WaitForWorkers();

    // The text of an install error code; empty for codes without one.
    static QString GetErrorMsg(uint16_t code);

protected:
    bool event(QEvent* event) override;

private:
    CCommManager();
    // Whether the stored user information holds a connection password; an
    // unreadable file leaves the flag as it is.
    void _InitAuthorInfo();
    // Runs body on a worker of its own; false once the manager is closing.
    bool StartWorker(std::function<void()> body);
    // The same for a registered body; without one, or once closing, nothing
    // starts and discard frees the message's argument.
    void StartRegistered(const WorkerBody& body, const char* what, uintptr_t wParam, intptr_t lParam,
                         const std::function<void()>& discard);
    // Refuses new workers and waits for those that run.
    void StopWorkers();
    void ReleaseAllLocked();
    void ReleaseApplicationLocked(unsigned applicationId);

    static platform::SingletonSlot<CCommManager> t_pStaticInstance;

    mutable std::recursive_mutex m_lock;
    std::vector<CManageableInterface*> m_manageables;
    uint16_t m_engineState = 0;
    // Whether the global authority is held; the holder's application ID may
    // be 0.
    bool m_globalHeld = false;
    unsigned m_globalHolder = 0;
    unsigned m_globalArgument = 0;
    std::array<unsigned, kApplicationCount> m_applications{};
    bool m_usePassword = false;
    unsigned m_wrongPasswords = 0;

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Apart from m_lock: a worker takes m_lock while the manager waits for it.
    std::mutex m_workerLock;
    std::list<Worker> m_workers;
    bool m_closing = false;
};
