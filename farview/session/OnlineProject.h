#pragma once

#include "farview/documents/ProjectRecord.h"
#include "farview/session/FileInfo.h"
#include "kadkit/KadkitItem.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CNimLLinkManager;

// What the main frame asks of the online project: the panel session (link,
// status monitor, control authority, screen synchronisation). The frame owns
// exactly one and replaces it with a new, empty one after each close of a
// project. Addresses are host-order IPv4 values, first octet in the top byte.
class COnlineProject {
public:
    virtual ~COnlineProject() = default;

    // What a project document carries of the online project. The item is the
    // online project itself as a document item (its head: type, state, name,
    // description); null when the project cannot be saved or opened.
    virtual CKadkitItem* GetDocumentItem() = 0;
    // The panel model ID and the project stamp of the project held in the
    // mirror; 0 when none is held.
    virtual uint16_t GetPanelModelID() const = 0;
    virtual uint32_t GetProjectStamp() const = 0;
    // The folder that stands for the root of the panel's storages; the flash
    // disk's mirror is its "FlashDisk" sub-folder.
    virtual QString GetMirrorRoot() const = 0;
    // Takes the identity that an opened document carried.
    virtual void SetDocumentIdentity(uint16_t modelID, uint32_t panelAddress, uint32_t projectStamp) = 0;
    // The online project's record after the item head, in both directions.
    // The document item's own OnSerialize must call this (one override in the
    // derived class serves both bases). The outcome is kept for the document:
    // why the mirror's zip could not be unpacked when that failed, and what
    // became of the storages beside the flash disk.
    virtual void OnSerialize(CKadArchive& ar) { m_record = CProjectRecord::Serialize(ar, *this); }
    CProjectRecord::Result GetRecordResult() const { return m_record.result; }
    const UnZipFault& GetRecordFault() const { return m_record.fault; }
    const CProjectRecord::Storages& GetRecordStorages() const { return m_record.storages; }
    const QStringList& GetRecordFlashDiskLeftOut() const { return m_record.flashDiskLeftOut; }
    void ClearRecordResult() { m_record = {}; }

    virtual bool IsConnected() const = 0;
    virtual uint32_t GetPanelAddress() const = 0;
    virtual uint32_t GetLocalAddress() const = 0;
    // Connected and holding the panel's control authority.
    virtual bool HasCtrlRight() const = 0;
    // Connected and in synchronous screen mode.
    virtual bool IsScreenSync() const = 0;
    // The connection title ("<model> [a.b.c.d]"); empty while not connected.
    virtual QString GetItemName() const = 0;
    // The text of the status bar's authority pane.
    virtual QString GetAuthorityHolderText() const = 0;
    // Asks the panel to show that base screen (only in synchronous mode with
    // the control authority).
    virtual void ChangePanelScreen(uint16_t screen) = 0;
    // A global window (1 or 2) of the PC changed to screen.
    virtual void ChangeGlobalWindowScreen(int window, int screen) = 0;
    // The panel model's NVRAM layout values; false when none is known.
    virtual bool GetNVRAMLayout(std::array<uint32_t, 8>& layout) const = 0;
    // Ends the connection; releaseSession 1 when this program ends it, 0 when
    // the panel did.
    virtual void Release(int releaseSession) = 0;
    // The program is ending: whatever waits on the panel ends at once (a
    // connection under way fails quietly, an exchange of the session stops),
    // and the release that follows gives the panel's session back with one
    // short try, so a panel that is gone cannot hold the program's end.
    virtual void StopWaiting() {}
    // The status monitor: the frame lets it run once the runtime view exists
    // and stops it before it releases the connection.
    virtual void ResumeMonitor() {}
    virtual void StopMonitor() {}

    // The session commands of the frame. An online project that cannot reach
    // a panel refuses to connect and leaves the rest undone.
    // 1 when connected (the user has been told why not otherwise).
    virtual int Connect(uint32_t /*panelAddress*/, CNimLLinkManager* /*manager*/) { return 0; }
    // Empties the project and gives it a fresh, empty mirror.
    virtual void Reset() {}
    virtual void RequestControlAuthority() {}
    virtual void ReleaseControlAuthority() {}
    virtual void SetScreenSyncMode(int /*on*/) {}
    // The base screen the panel showed in its latest status record.
    virtual uint16_t GetPanelScreen() const { return 0; }
    // While the panel leaves status requests unanswered: the try now under
    // way (2 once the first went unanswered) and the tries made before the
    // session ends; 0 while the panel answers.
    virtual int GetStatusTry() const { return 0; }
    virtual int GetStatusTries() const { return 0; }
    // What a copy of backup files into a local folder did: the files copied,
    // the empty files (nothing to copy), the names refused (a name that
    // cannot become a local path), and what ended the copy early, naming
    // the file or folder (empty when nothing did).
    struct BackupCopy {
        int copied = 0;
        int empty = 0;
        int refused = 0;
        QString failure;
        // The folder below the target of the first file copied ("FlashDisk/Logging/2").
        QString firstFolder;
    };
    // The panel's backup files, and their copy into a local folder (1 on success).
    virtual void BuildBackupFileList(std::vector<CFileInfo>& files) { files.clear(); }
    virtual int UploadBackupFiles(const std::vector<CFileInfo>& /*files*/, const QString& /*target*/,
                                  BackupCopy& /*copy*/)
    {
        return 0;
    }

    // The document item's modified flag: set by an upload, cleared by a save.
    bool IsProjectModified()
    {
        CKadkitItem* item = GetDocumentItem();
        return item && item->IsModified() != 0;
    }
    void SetProjectModified(bool modified)
    {
        if (CKadkitItem* item = GetDocumentItem())
            item->SetModifiedFlag(modified ? 1 : 0);
    }

private:
    CProjectRecord::Outcome m_record;
};

// The online project while no panel session exists in the program: never
// connected, no panel, no layout.
class CIdleOnlineProject : public COnlineProject {
public:
    bool IsConnected() const override { return false; }
    uint32_t GetPanelAddress() const override { return 0; }
    uint32_t GetLocalAddress() const override { return 0; }
    bool HasCtrlRight() const override { return false; }
    bool IsScreenSync() const override { return false; }
    QString GetItemName() const override { return {}; }
    QString GetAuthorityHolderText() const override { return {}; }
    void ChangePanelScreen(uint16_t) override {}
    void ChangeGlobalWindowScreen(int, int) override {}
    bool GetNVRAMLayout(std::array<uint32_t, 8>&) const override { return false; }
    void Release(int) override {}
    CKadkitItem* GetDocumentItem() override { return nullptr; }
    uint16_t GetPanelModelID() const override { return 0; }
    uint32_t GetProjectStamp() const override { return 0; }
    QString GetMirrorRoot() const override { return {}; }
    void SetDocumentIdentity(uint16_t, uint32_t, uint32_t) override {}
};
