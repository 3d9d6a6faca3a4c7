/*
 * Carries a module update from the tool's first command to the installed files. Entering the state
 * takes the global authority; token 49 then fills m_record and starts a worker that stops the
 * runtime, and tokens 542 and 550 tell the tool where to put each file. Token 47, or ExitAction if
 * that never came, hands a heap copy of the record to the communication manager.
 * FinishUpdateThread works on that copy alone, so it does not depend on the state still being
 * active, and it gives the authority back. The worker reports through two atomics, which token 37
 * reads.
 */
#include "linkwell/session/StateNimBDModUpdate.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/files/IniEx.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/session/AbstractStatemachine.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Event.h"
#include "platform/Poster.h"

#include <QDir>

#include <algorithm>

namespace {

// Reply sizes count the 4 header bytes: 6 leaves two result bytes, 8 leaves one u32.
constexpr size_t kRemoveReply = 6;
constexpr size_t kProgressReply = 8;
constexpr size_t kCheckReply = 8;
constexpr unsigned kGlobalArgument = 0x1000;
// The storage code of the flash disk, whose destinations count towards the
// progress.
constexpr uint8_t kFlashStorage = 3;
// The module whose storage is the program monitor's setting, the one whose
// update the main window hears of, and the backlight's.
constexpr uint8_t kMonitorModule = 3;
constexpr uint8_t kNoticeModule = 2;
constexpr uint8_t kBacklightModule = 10;
constexpr uint32_t kMonitorStorageItem = 4;
constexpr intptr_t kBacklightOnMs = 2000;
constexpr intptr_t kModuleNoticeArgument = 6;
// The runtime stops within 61 waits of 500 ms or the update goes on anyway.
constexpr int kStopPolls = 61;
// 61 polls of 500 ms make 30.5 seconds at the longest.
constexpr uint32_t kStopPollMs = 500;

QString DownloadFolder() { return CProductInfo::PathText(PATH_DOWNLOADTEMP); }

// The names of the files in the download folder.
QStringList DownloadedFiles()
{
    // QDir leaves hidden and system files out unless asked. Without these flags such a file would
    // count as not downloaded and would survive the deletion. Subfolders are not listed.
    return QDir(CPanelPath::ToLocal(DownloadFolder())).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void DeleteDownloadedFiles()
{
    // Removes the files but keeps the folder itself. The listing needs the local path, while the
    // storage manager is given the panel path.
    CStorageManager* storage = CStorageManager::Instance();
    for (const QString& name : DownloadedFiles())
        storage->NimDeleteFile(CPanelPath::Join(DownloadFolder(), name));
}

bool PanelFileExists(const QString& path)
{
    // A folder of that name does not count, and an empty path, which is what an unresolved INF
    // leaves, counts as no file.
    return !path.isEmpty() && QFileInfo(CPanelPath::ToLocal(path)).isFile();
}

// Installs the file set the tool sent, as the downloaded INF places it.
bool InstallFileSet(_tagUpdateModuleExt& record)
{
    const CNimBDUtil util;
    uint32_t status = 0;
    QString installedInf;
    util.GetModuleInfPath(installedInf, status, record.module, CNimBDUtil::kDefaultStorage);
    // The downloaded INF must have the same file name as the installed one. For "A\B\m.inf" the
    // last backslash is at 3, so the name is taken from 4: "m.inf". Without a backslash the index
    // is -1 and the whole text is kept.
    const QString infName = installedInf.mid(installedInf.lastIndexOf(QLatin1Char('\\')) + 1);
    if (infName.isEmpty())
        return false;
    const std::unique_ptr<CIniEx> inf = util.OpenInf(status, CPanelPath::Join(DownloadFolder(), infName));
    if (!inf)
        return false;
    // Every file the INF places must have come before anything changes.
    const QStringList files = DownloadedFiles();
    QStringList keys;
    inf->GetKeysInSection(QStringLiteral("DestinationDirs"), keys);
    for (const QString& key : keys) {
        // The comparison is case-sensitive, so a key must be spelt exactly like the file that
        // came.
        if (!files.contains(key)) {
            platform::DebugLog(QStringLiteral("Module update: \"%1\" was not downloaded").arg(key));
            return false;
        }
    }
    // The old module goes only after the check above has passed, and before the copying, since
    // uninstalling afterwards could take the new files with it. Nothing is uninstalled when no INF
    // is in place.
    if (PanelFileExists(installedInf) && !util.UninstallModule(status, record.module, CNimBDUtil::kDefaultStorage))
        return false;
    const uint8_t entry[] = {record.module, record.storage};
    CStorageManager* storage = CStorageManager::Instance();
    bool copied = true;
    for (const QString& name : files) {
        QString target;
        // A file the INF does not place (the INF itself) stays behind.
        if (util.ResolveModuleFilePath(target, *inf, entry, name).isEmpty())
            continue;
        // The size has to be taken before the copy replaces the file. It adds up only for targets
        // that already exist on the flash disk.
        if (record.storage == kFlashStorage && PanelFileExists(target))
            record.progress += CStorageManager::GetDirSize(target);
        // One failed copy does not end the loop: the other files are still placed, and the
        // function returns false at the end.
        if (!storage->NimCopyFile(CPanelPath::Join(DownloadFolder(), name), target, 0))
            copied = false;
    }
    // The folder is emptied whether or not the copies succeeded, so a failed install has to be
    // downloaded again.
    DeleteDownloadedFiles();
    return copied;
}

bool FinishUpdate(_tagUpdateModuleExt& record)
{
    // Without a file set there is nothing to install, because token 542 has already sent the files
    // to their final places; the remaining steps then run as after a successful install.
    bool success = true;
    if (record.flags & _tagUpdateModuleExt::kFileSet)
        success = InstallFileSet(record);
    // This depends on the install's success, so that a failed move does not also cost the copy on
    // the flash disk. Removing that copy can itself fail and then makes the whole update a
    // failure.
    if (success && record.storage != kFlashStorage) {
        // The module moved off the flash disk: the copy there goes.
        const CNimBDUtil util;
        uint32_t status = 0;
        QString flashInf;
        util.GetModuleInfPath(flashInf, status, record.module, kFlashStorage);
        if (PanelFileExists(flashInf))
            success = util.UninstallModule(status, record.module, kFlashStorage);
    }
    const platform::WindowId main = CProductInfo::GetMainWindow();
    if (success && record.module == kMonitorModule) {
        uint32_t status = 0;
        CNimBDUtil().SetEnvSetting(status, 0, kMonitorStorageItem,
                                   QByteArray(1, static_cast<char>(record.storage)));
    }
    if (success && record.module == kNoticeModule)
        platform::SendMsg(main, UM_MODULE_UPDATE_NOTICE, 1, kModuleNoticeArgument);
    // Unlike the two steps above, this one does not ask for success: the message goes out after a
    // failed update as well.
    if (record.module == kBacklightModule)
        platform::SendMsg(main, UM_BACKLIGHT, 1, kBacklightOnMs);
    return success;
}

}  // namespace

CStateNimBDModUpdate::CStateNimBDModUpdate(CAbstractStatemachine* machine)
    : CStateNimBDUnauthorized(machine, kId, QStringLiteral("StateNimBDModUpdate"), kTimeoutMs, true)
{
}

CStateNimBDModUpdate::~CStateNimBDModUpdate()
{
    // Destroying a std::thread that is still joinable ends the program, so the worker has to be
    // joined here.
    if (m_worker.joinable())
        m_worker.join();
}

CStateNimBDModUpdate* CStateNimBDModUpdate::Instance(CAbstractStatemachine* machine)
{
    return InstanceOf<CStateNimBDModUpdate>(machine, kId,
                                            [machine] { return new CStateNimBDModUpdate(machine); });
}

_tagUpdateModuleExt CStateNimBDModUpdate::GetModuleInfo() const
{
    // The protocol state lives in an atomic of its own because the worker writes it. It is put
    // into the copy here, and m_record's own field is not kept up to date.
    _tagUpdateModuleExt record = m_record;
    record.protocolState = m_protocolState.load();
    return record;
}

void CStateNimBDModUpdate::SetErrorOnDownload(uint32_t error)
{
    // An error reported while the state is not active is dropped, so it cannot show up in the
    // progress answers of a later update.
    if (m_active)
        m_errorStatus = error;
}

void CStateNimBDModUpdate::EntryAction()
{
    m_authorityObtained = true;
    m_updateEnded = false;
    m_errorStatus = 0;
    CStateNimBDUnauthorized::EntryAction();
    m_record = {};
    m_protocolState = 0;
    m_moduleList.reset();
    // Both steps must succeed: the message box closed first, then the global authority taken. If
    // either fails, the flag stays false, each token gets the held answer, and ExitAction sends no
    // record.
    m_authorityObtained =
        CEngineEnvSettings::tCloseMessagebox(CProductInfo::ProductName(1), 1);
    m_storageOccupied = false;
    if (m_authorityObtained) {
        CCommManager* manager = CCommManager::GetInstance();
        m_authorityObtained = manager->GetGlobalAuthority(m_machine, kGlobalArgument);
        if (m_authorityObtained) {
            manager->SetEngineState(CCommManager::kModuleUpdate);
            // Emptied only once the device is this update's: until then the
            // folder may be another session's download under way.
            uint32_t status = 0;
            CNimBDUtil().PrepareDownloadFolder(status);
        }
    }
}

void CStateNimBDModUpdate::ExitAction()
{
    // The worker looks whether the state is still active when it reports an
    // error: it ends before the state leaves.
    if (m_worker.joinable())
        m_worker.join();
    CStateNimBDUnauthorized::ExitAction();
    m_moduleList.reset();
    // m_updateEnded means that token 47 has already sent the record; a second one would run the
    // finish twice. Any other way out sends it with finished at 0, and that record is what brings
    // the finish that releases the authority.
    if (!m_updateEnded && m_authorityObtained) {
        m_record.finished = 0;
        SendRecord();
    }
    if (m_storageOccupied) {
        CDetachSwitchManager::Instance()->Leave(m_record.storage, kStorageOwner);
        m_storageOccupied = false;
    }
    // Cleared last: SendRecord copies the record, and Leave above needs its storage.
    m_record = {};
    m_protocolState = 0;
}

void CStateNimBDModUpdate::SendRecord()
{
    // The copy is taken now and not in the deferred call, because ExitAction clears m_record right
    // after this returns. FinishUpdateThread takes ownership of it and deletes it.
    auto* copy = new _tagUpdateModuleExt(GetModuleInfo());
    // Handed over once the machine's lock is left: the manager's window
    // shares its thread with windows that wait for that lock.
    m_machine->AfterUnlock([copy] {
        CCommManager* manager = CCommManager::GetInstance();
        const platform::WindowId window = manager->GetWindow();
        // Without the manager's window the finish starts here, so the record
        // still reaches the thread that frees it.
        if (window == 0)
            manager->OnFinishUpdateModule(0, reinterpret_cast<intptr_t>(copy));
        else
            platform::SendMsg(window, CCommManager::kFinishUpdateModuleMessage, 0, reinterpret_cast<intptr_t>(copy));
    });
}

bool CStateNimBDModUpdate::ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                                        const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                                        bool& stop)
{
    static_cast<void>(stop);
    // A state that did not get the device answers with the held frame and touches neither its
    // timer nor the record.
    if (!m_authorityObtained) {
        _MakeDefaultFrame(token, data, length, reply);
        return false;
    }
    const std::span<const uint8_t> request =
        data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
    CAbstractState* const initial = CStateNimBDInitial::Instance(machine);
    // The timeout stands still while a command runs, since an uninstall or a join can take long.
    // It starts again after the switch.
    _KillTimer();
    bool result = true;
    switch (token) {
    // Removes a module and answers with its number and 1 or 0: for module 7 removed, the bytes
    // after the header are 7 and 1. An empty request means module 0. Initial comes next without
    // m_updateEnded being set, so leaving still sends an unfinished record and the authority is
    // released.
    case 48: {
        const uint8_t module = request.empty() ? 0 : request[0];
        const bool removed = CNimBDUtil().UninstallModule(status, module, CNimBDUtil::kDefaultStorage);
        m_record.progress = 0;
        m_record.ownerCode = OwnerCode(token);
        platform::ByteWriter body;
        body.WriteU8(module);
        body.WriteU8(removed ? 1 : 0);
        std::vector<uint8_t> record(kRemoveReply, 0);
        std::copy_n(body.Bytes().begin(), 2, record.begin() + kHeaderBytes);
        _DoPostProcess(reply, status, record, initial);
        break;
    }
    case 49: result = StartUpdate(status, machine, request, reply); break;
    case 50:
        reply.clear();
        if (!(m_record.flags & _tagUpdateModuleExt::kFileSet)) {
            // A failed open is not reported, as the status is cleared. The list is then null, and
            // token 542 answers with an empty reply.
            m_moduleList = CNimBDUtil().OpenInf(status, WideText(request));
            status = 0;
        }
        break;
    case 550:
    case 542: {
        reply.clear();
        const QString name = WideText(request);
        QString path;
        // Token 550 always names the download folder, and token 542 does so for a file set.
        // Otherwise the INF opened by token 50 decides, and the tool writes straight to the final
        // place.
        if (token == 550 || (m_record.flags & _tagUpdateModuleExt::kFileSet)) {
            CStorageManager::Instance()->NimCreateNestedDirectory(DownloadFolder(), nullptr);
            path = CPanelPath::Join(DownloadFolder(), name);
        } else if (m_moduleList) {
            const uint8_t entry[] = {m_record.module, m_record.storage};
            CNimBDUtil().ResolveModuleFilePath(path, *m_moduleList, entry, name);
            if (m_record.storage == kFlashStorage && PanelFileExists(path))
                m_record.progress += CStorageManager::GetDirSize(path);
        }
        if (!path.isEmpty())
            reply = PathReply(path);
        break;
    }
    case 40:
    case 42:
    case 55: reply.clear(); break;
    case 37: {
        platform::ByteWriter body;
        body.WriteU32(m_protocolState.load());
        std::vector<uint8_t> record(kProgressReply, 0);
        std::copy_n(body.Bytes().begin(), 4, record.begin() + kHeaderBytes);
        // The worker's last error takes the place of the command's own status, so a failed removal
        // reaches the tool with its next progress query.
        status = m_errorStatus.load();
        _DoPostProcess(reply, status, record, nullptr);
        break;
    }
    case 47: {
        // The worker's step belongs to the record the finish gets.
        if (m_worker.joinable())
            m_worker.join();
        platform::ByteReader in(request.data(), request.size());
        // The runtime is restarted only if both token 49 and this confirmation ask for it. A
        // request shorter than four bytes counts as 0 and drops the flag.
        const uint32_t confirm = request.size() >= 4 ? in.ReadU32() : 0;
        if (!(confirm & _tagUpdateModuleExt::kRestartRuntime))
            m_record.flags &= ~_tagUpdateModuleExt::kRestartRuntime;
        // These fields are set before SendRecord, which copies them. The owner code is 47 + 114 =
        // 161.
        m_updateEnded = true;
        m_record.finished = 1;
        m_record.ownerCode = OwnerCode(token);
        reply.clear();
        SendRecord();
        SetNextState(initial);
        break;
    }
    case 540: {
        QString path;
        QByteArray answer;
        CNimBDUtil().GetUploadPath(path, QByteArray(reinterpret_cast<const char*>(request.data()),
                                                    static_cast<qsizetype>(request.size())),
                                   length, answer);
        reply.assign(answer.begin(), answer.end());
        SetNextState(initial);
        break;
    }
    case 555: {
        QByteArray answer;
        CNimBDUtil().GetDownloadPath(QByteArray(reinterpret_cast<const char*>(request.data()),
                                                static_cast<qsizetype>(request.size())),
                                     length, answer);
        reply.assign(answer.begin(), answer.end());
        break;
    }
    default: result = NotHandled(status, machine, reply); break;
    }
    _SetTimer();
    return result;
}

bool CStateNimBDModUpdate::StartUpdate(uint32_t& status, CAbstractStatemachine* machine,
                                       std::span<const uint8_t> data, std::vector<uint8_t>& reply)
{
    // The request is one byte of module, one of storage and four of flags, 6 in all. A shorter one
    // is filled up with zeros, so the reads below stay within the array.
    std::array<uint8_t, 6> head{};
    std::copy_n(data.begin(), std::min(data.size(), head.size()), head.begin());
    platform::ByteReader in(head.data(), head.size());
    m_record.module = in.ReadU8();
    m_record.storage = in.ReadU8();
    m_record.flags = in.ReadU32();
    const bool present = CNimBDUtil().CheckStorage(status, head);
    platform::ByteWriter body;
    body.WriteU32(present ? 1 : 0);
    std::vector<uint8_t> record(kCheckReply, 0);
    std::copy_n(body.Bytes().begin(), 4, record.begin() + kHeaderBytes);
    if (present) {
        // A refused reservation ends the update: Initial is named next and no worker starts.
        // m_storageOccupied is not set, so ExitAction does not release what this call failed to
        // take.
        if (!CDetachSwitchManager::Instance()->Occupy(m_record.storage, kStorageOwner)) {
            _DoPostProcess(reply, status, record, CStateNimBDInitial::Instance(machine));
            return false;
        }
        m_storageOccupied = true;
        // Assigning to a thread that is still joinable would end the program, so a worker from an
        // earlier token 49 is waited for.
        if (m_worker.joinable())
            m_worker.join();
        m_worker = std::thread([this] { RunWorker(); });
    }
    _DoPostProcess(reply, status, record, nullptr);
    return true;
}

void CStateNimBDModUpdate::RunWorker()
{
    // Reads the record's flags and module without a lock: they are filled before the thread
    // starts, and token 47 joins the worker before it changes the flags.
    CCommManager* manager = CCommManager::GetInstance();
    const platform::WindowId main = CProductInfo::GetMainWindow();
    if (manager->GetEngineState() & CCommManager::kRunRunning) {
        if (CScreenList* screens = CScreenList::GetInstance())
            screens->GetSwitchScreenEventHandle()->Wait();
        platform::PostMsg(main, UM_STOP_RUNTIME, 0, 1);
        platform::PostMsg(main, UM_STOP_RUNTIME, 1, 0);
        // The low byte of the engine state is compared. A runtime that has already stopped ends
        // the loop without a wait.
        for (int poll = 0; poll < kStopPolls && (manager->GetEngineState() & 0xFF) != CCommManager::kRunStopped;
             ++poll)
            platform::CurrentClock().Sleep(kStopPollMs);
    }
    platform::PostMsg(main, UM_DOWNLOAD_PROGRESS, kProgressUpdate, 1);
    if (m_record.flags & _tagUpdateModuleExt::kRemoveFirst) {
        uint32_t status = 0;
        // On failure the protocol state does not reach kWorkerDone; the tool sees the stored error
        // instead.
        if (CNimBDUtil().UninstallModule(status, m_record.module, CNimBDUtil::kDefaultStorage))
            m_protocolState = kWorkerDone;
        else
            SetErrorOnDownload(status);
    } else {
        m_protocolState = kWorkerDone;
    }
}

void CStateNimBDModUpdate::FinishUpdateThread(_tagUpdateModuleExt* record)
{
    const std::unique_ptr<_tagUpdateModuleExt> owned(record);
    if (!owned)
        return;
    bool success = false;
    if (owned->finished == 1) {
        success = FinishUpdate(*owned);
    } else {
        // Files may already be at their final places when no file set was used, so besides the
        // downloads the module itself is removed rather than left half written.
        DeleteDownloadedFiles();
        uint32_t status = 0;
        CNimBDUtil().UninstallModule(status, owned->module, CNimBDUtil::kDefaultStorage);
    }
    CCommManager* manager = CCommManager::GetInstance();
    // The update's activity ends with it (the run state stays), before the
    // device is given back: a session that takes it next sets its own.
    manager->SetEngineState(0);
    manager->ReleaseGlobalAuthority();
    const platform::WindowId main = CProductInfo::GetMainWindow();
    platform::SendMsg(main, UM_DOWNLOAD_PROGRESS, kProgressUpdate, 2);
    // Needs a successful install, the flag kept by token 47, and a runtime that is really stopped.
    // The state can still be read here because SetEngineState(0) leaves the run state alone.
    if (success && (owned->flags & _tagUpdateModuleExt::kRestartRuntime) &&
        (manager->GetEngineState() & CCommManager::kRunStopped))
        platform::PostMsg(main, UM_START_RUNTIME, 1, 0);
}
