#pragma once

#include "farview/session/FileInfo.h"
#include "farview/discovery/NetworkAdapters.h"
#include "farview/session/OnlineProject.h"
#include "farview/session/PanelStatus.h"
#include "kadkit/KadkitItem.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CNimLinkDataClient;
class CNimLLinkManager;
class CProgressDlg;
struct CDeviceInfo;
class QWidget;

// The online project: the panel this program is connected to and the copy of
// that panel's project on this PC (the flash-disk mirror, the NVRAM images,
// the panel's identity). It owns the link client and the status monitor, and
// requests and gives back the panel's control authority.
//
// Construction, connect, release and reset run on the user-interface thread;
// the status monitor runs on a thread of its own and sends and posts its
// notices to the application's main window.
class CFarview : public CKadkitItem, public COnlineProject {
public:
    static constexpr KAD_ITEM_TYPE kItemType = 3;
    // The model the status record names while no panel is held.
    static constexpr uint32_t kEmptyModelId = 263;
    static constexpr uint32_t kLinkVersion = 2100;
    static constexpr uint32_t kMonitorIntervalMs = 200;
    static constexpr uint32_t kFileBlock = 0x4000;
    static constexpr uint32_t kNvramBlock = 0x2000;
    // Where the images land in the PC's own NVRAM, whatever the panel's layout.
    static constexpr uint32_t kLocalRegionStart[3] = {0x900, 0x80900, 0xC0900};
    // System devices of the panel's internal memory.
    static constexpr uint32_t HS_BIT_CONTROL_AUTHORITY = 0x20004B0;
    static constexpr uint32_t HS_GLOBAL_WINDOW1_SCREEN = 0x200000B;
    static constexpr uint32_t HS_GLOBAL_WINDOW2_SCREEN = 0x200000C;

    // The NVRAM layout: base, second offset, then start and size of the
    // three regions (logging, alarm history, recipes).
    using NvramLayout = std::array<uint32_t, 8>;

    // What the online project needs of the engines' device memory, installed
    // by whoever brings those engines up; an empty function stands for a
    // service that does not exist (yet), and the step that needs it is left out.
    struct DeviceServices {
        // Writes one system bit (HS_BIT_CONTROL_AUTHORITY).
        std::function<void(uint32_t device, bool on)> writeSystemBit;
        // Reads one system word (the global windows' screens); false when unread.
        std::function<bool(uint32_t device, uint16_t& value)> readSystemWord;
        // Drops the internal memory's screen devices of the global windows.
        std::function<void()> deleteGlobalScreenDevices;
        // Writes a screen number into the project's base-screen device.
        std::function<void(const CDeviceInfo& device, uint16_t screen)> writeDevice;
        // Hands the panel's time-out word to the widget library.
        std::function<void(uint32_t bits)> setBeingTimeout;
    };
    static void SetDeviceServices(DeviceServices services);
    static DeviceServices DeviceServicesInForce();

    // Writes an NVRAM image into the PC's NVRAM (offset, bytes): the NVRAM
    // manager's battery-backed memory unless a test installs its own writer.
    using NvramWriter = std::function<bool(uint32_t offset, const uint8_t* data, uint32_t size)>;
    static void SetNvramWriter(NvramWriter writer);

    // Asks for the control-authority password; false when the user cancelled.
    // Installed for tests; the default shows the password dialog.
    using PasswordPrompt = std::function<bool(QString& entered)>;
    static void SetPasswordPromptForTesting(PasswordPrompt prompt);

    // A new online project, owned by the caller, or null while one exists.
    static std::unique_ptr<CFarview> Create();
    // The online project that exists now (owned elsewhere), or null.
    static CFarview* GetInstance() { return t_pFarview; }
    // For the main frame's factory: Create, as the frame's interface.
    static std::unique_ptr<COnlineProject> CreateOnlineProject();

    ~CFarview() override;

    static const CKadRuntimeClass* GetThisClass();
    static CKadkitItem* CreateObject();
    const CKadRuntimeClass* GetRuntimeClass() const override;

    // COnlineProject
    bool IsConnected() const override { return m_bConnected; }
    uint32_t GetPanelAddress() const override { return m_dwPanelAddress; }
    uint32_t GetLocalAddress() const override { return m_dwLocalAddress; }
    bool HasCtrlRight() const override { return m_bConnected && m_bCtrlRight; }
    bool IsScreenSync() const override;
    QString GetItemName() const override { return GetName(); }
    QString GetAuthorityHolderText() const override;
    void ChangePanelScreen(uint16_t screen) override;
    void ChangeGlobalWindowScreen(int window, int screen) override;
    bool GetNVRAMLayout(NvramLayout& layout) const override;
    void Release(int releaseSession) override;
    void StopWaiting() override;
    void StopMonitor() override;
    void ResumeMonitor() override;

    // A copy of the latest status record.
    _tagPANEL_STATUS GetPanelStatus() const;
    uint16_t GetPanelScreen() const override { return static_cast<uint16_t>(GetPanelStatus().dwScreenNo); }
    int GetStatusTry() const override { return m_nStatusTry; }
    int GetStatusTries() const override { return m_nStatusTries; }
    uint16_t GetResolutionX() const;
    uint16_t GetResolutionY() const;
    // Makes the "no control authority" cursor current; false when it is missing.
    static bool SetNoCtrlRightCursor(QWidget* window);

    // The identity of the project held in the mirror (the project document
    // restores it); 0 when none is held.
    uint16_t GetModelId() const { return m_wModelId; }
    uint32_t GetProjectStamp() const override { return m_dwProjectStamp; }
    void SetProjectIdentity(uint16_t modelId, uint32_t projectStamp);
    QString GetMirrorRoot() const override { return m_strMirrorRoot; }

    // The project document: the item is this object; the record holds the
    // panel's model, address and project stamp beside the zipped mirror.
    CKadkitItem* GetDocumentItem() override { return this; }
    uint16_t GetPanelModelID() const override { return m_wModelId; }
    void SetDocumentIdentity(uint16_t modelID, uint32_t panelAddress, uint32_t projectStamp) override;
    // One override serves both bases: the item's serialisation writes the record.
    void OnSerialize(CKadArchive& ar) override { COnlineProject::OnSerialize(ar); }
    // The mirror is part of the document: a file the engines write into it
    // (a logging backup, a saved recipe) changes the project as an upload
    // does, and clearing the flag (a save, an open) takes the mirror as it is.
    void SetModifiedFlag(int flag) override;
    int IsModified() const override;
    uint16_t GetSessionId() const { return m_wSessionId; }

    // 1 when connected (the monitor waits suspended for ResumeMonitor), 0
    // otherwise; the user has been told why. The mirror's identity (which
    // lets a later connect skip the files) is recorded only once an upload
    // completed; a failed one leaves none, and a failed connect leaves no
    // link registration behind.
    int Connect(uint32_t panelAddress, CNimLLinkManager* manager) override;
    // Empties the online project and gives it a fresh, empty mirror.
    void Reset() override;

    // The upload (runs in the progress dialog).
    int BuildUploadList(int filesWanted, std::vector<CFileInfo>& files, std::vector<QString>& folders);
    int UploadProject(int filesWanted);
    int ReadNVRAMRegion(CProgressDlg* dlg, uint32_t block, uint32_t start, uint32_t size, uint8_t* buffer,
                        const QString& stepText);
    void WriteNVRAMImages();
    void BuildBackupFileList(std::vector<CFileInfo>& files) override;
    int UploadBackupFiles(const std::vector<CFileInfo>& files, const QString& targetFolder,
                          BackupCopy& copy) override;
    // The held NVRAM image of region 0-2; empty when none.
    const std::vector<uint8_t>& NvramImage(int region) const { return m_nvram[static_cast<size_t>(region)]; }

    // The status monitor and the control authority.
    void StartMonitor();
    bool IsMonitorRunning() const { return m_bMonitorRunning; }
    // Set when the monitor thread has ended.
    platform::Event& MonitorEndedEvent() { return m_monitorEnded; }
    void UpdateStatus(const _tagPANEL_STATUS& status);
    // The same for a record asked for when `grants` authority grants had
    // been made: a record asked for before the latest grant cannot tell
    // that the authority was lost.
    void UpdateStatus(const _tagPANEL_STATUS& status, uint32_t grants);
    void RequestControlAuthority() override;
    void ReleaseControlAuthority() override;
    void SetScreenSyncMode(int on) override;

    // The model table as read at construction.
    struct ModelInfo {
        uint32_t resolutionX = 0;
        uint32_t resolutionY = 0;
        QString name;
        uint32_t memoryCode = 0;
    };
    const std::map<uint32_t, ModelInfo>& Models() const { return m_models; }
    // The model database: <program folder>/<language folder>/ZODOR.db.
    static QString ModelDatabasePath();
    // The lock that programs reading the model database take, so that none
    // reads it while another replaces it.
    static constexpr char kModelTableLock[] = "{3E9B40F3-9308-4212-91BD-77F29C7D1052}";
    // Reads table HMI into models, holding the model-table lock (waited for
    // about six seconds at most, then the read goes on without it) and
    // waiting up to 5 s of the clock for a write lock another program holds
    // on the table; false on a database error, and failure then names the
    // file and SQLite's reason.
    static bool ReadModelTable(const QString& path, std::map<uint32_t, ModelInfo>& models,
                               QString* failure = nullptr);

    // Test hooks: forgets the installed services, writer and prompt.
    static void ResetForTesting();
    CNimLinkDataClient* ClientForTesting() const { return m_pClient.get(); }

private:
    CFarview();

    void CleanUp();
    QString ConnectionTitle() const;
    // The steps of Connect; each false one has told the user why.
    void PrepareLink(uint32_t panelAddress, CNimLLinkManager* manager);
    void AddOneToOneAddress(uint32_t panelAddress, int adapter);
    bool ReadPanelStatus(_tagPANEL_STATUS& status);
    bool DecideUpload(const _tagPANEL_STATUS& status, int& filesWanted);
    bool ProbeSession();
    bool UploadFromPanel(const _tagPANEL_STATUS& status, int filesWanted);
    bool OpenMonitoredSession();
    // Runs one exchange with the panel on a worker thread under the progress
    // dialog, so the window keeps painting while a silent panel is waited
    // for; the dialog's Cancel ends the wait at once. False when the user
    // cancelled (then nothing more is said); else `result` is the exchange's.
    bool RunOnLink(const std::function<int()>& exchange, int& result);
    // From the progress dialog's Cancel: ends the connection attempt.
    void CancelConnect();
    // Gives the link client's registration and the temporary address back.
    void AbandonLink();
    // The upload routines on the progress dialog's worker thread.
    int RunUpload(CProgressDlg* dlg, int filesWanted, const QString& filesText, const QString& nvramText);
    int RunBackupUpload(CProgressDlg* dlg, const std::vector<CFileInfo>& files, const QString& target,
                        BackupCopy& copy);
    int ListFolder(const QString& folder, std::vector<CFileInfo>& files);
    QString MirrorPathOf(const QString& panelPath) const;
    // What went wrong copying a file the panel answered for (`onDisk`: this
    // PC could not write it); empty for a silent panel.
    static QString ReadFailure(const QString& panelPath, const QString& local, int result,
                               bool onDisk);
    // Writes the mirror's files to disk; false (logged) when that failed.
    bool SyncMirror() const;
    void MonitorLoop();
    // The monitor's status request went unanswered, or is answered again:
    // the frame hears of both at once.
    void StatusTryMissed(int tried, int tries);
    void StatusAnswered();
    void SendGlobalWindowScreens();
    static NvramWriter NvramWriterInForce();

    // The one that exists now, not owned: set by the constructor, cleared by
    // the destructor.
    static CFarview* t_pFarview;

    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bCtrlRight{false};
    // Counts the authority grants. A grant, and the monitor's look at a
    // record and what it changes of the authority, hold m_authorityLock.
    std::atomic<uint32_t> m_authorityGrants{0};
    std::mutex m_authorityLock;
    std::atomic<bool> m_bMonitorRunning{false};
    std::atomic<int> m_nStatusTry{0};
    std::atomic<int> m_nStatusTries{0};
    std::atomic<uint16_t> m_wSessionId{0};
    std::atomic<uint16_t> m_wHolderSessionId{0};
    uint16_t m_wModelId = 0;
    // The storages' change count when the modified flag was last cleared.
    uint64_t m_savedMirrorChanges = 0;
    std::atomic<uint32_t> m_dwPanelAddress{0};
    uint32_t m_dwLocalAddress = 0;
    uint32_t m_dwTempAddress = 0;
    std::atomic<uint32_t> m_dwHolderAddress{0};
    uint32_t m_dwProjectStamp = 0;
    OneToOneParams m_oneToOne;
    QString m_strMirrorRoot;
    std::unique_ptr<CNimLinkDataClient> m_pClient;
    CNimLLinkManager* m_pManager = nullptr;

    platform::Thread m_monitor;
    bool m_bMonitorMade = false;
    platform::Event m_monitorEnded{true, false};
    platform::Event m_monitorWake{true, false};
    platform::Event m_monitorResume{true, false};

    std::array<std::vector<uint8_t>, 3> m_nvram;
    // The upload's outcome, for the user: what failed, and how many panel
    // names were refused because they would leave the mirror.
    QString m_strUploadFailure;
    int m_nRefusedNames = 0;
    // Set when the user cancelled the connection attempt.
    bool m_bConnectCancelled = false;
    // Set once the program ends: nothing waits on the panel from then on.
    bool m_bStopping = false;
    mutable std::mutex m_statusLock;
    _tagPANEL_STATUS m_status;
    std::map<uint32_t, ModelInfo> m_models;
};

// 1 when connection n (0-31) of the latest panel status has timed out.
extern "C" int _IsBeingTimeout(int n);
