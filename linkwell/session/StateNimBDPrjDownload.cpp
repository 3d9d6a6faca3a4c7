/*
 * Receives a project from the tool and readies the panel for it. Tokens 29 and 30 fill the record
 * with storage paths and folders, tokens 2 to 4 reserve the cards and start the preparation, and
 * each file is then given a destination and moved on once it has come. Two workers run beside the
 * machine's thread, one stopping the runtime and clearing the old project, the other unpacking
 * images. They share m_record under m_recordLock and stop when m_goOn is cleared. Token 8, or
 * ExitAction without it, joins both and hands a copy of the record to the communication manager.
 */
#include "linkwell/session/StateNimBDPrjDownload.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/WholeFile.h"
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
#include "platform/Win32Error.h"

#include <algorithm>

namespace {

// Each size counts the 4 header bytes: 8 carries one u32, 43 has room for a backup record of 39
// bytes, and 47 for a project record of 43.
constexpr size_t kProgressReply = 8;
constexpr size_t kBackupReply = 43;
constexpr size_t kProjectReply = 47;
constexpr unsigned kGlobalArgument = 256;
// The confirmation's password field, before its storage-path entries.
constexpr size_t kPasswordField = 20;
// The runtime stops within 61 waits of 500 ms or the preparation is skipped.
constexpr int kStopPolls = 60;
constexpr uint32_t kStopPollMs = 500;
// The longest folder and name of a token 555, in characters.
constexpr uint16_t kNameChars = 259;
constexpr uint8_t kCfCardStorage = 2;
constexpr uint8_t kSdCardStorage = 4;

// The order matters: entry n becomes folders[n] of the record, which is read back by the indices
// kBackup, kFont and kSound. A path inserted or moved here has to agree with them.
constexpr int kFolderPaths[] = {PATH_IMAGE, PATH_BACKUPFILE, PATH_FONT, PATH_SOUND, PATH_RCPBIN, PATH_LOGGING,
                                PATH_RECIPE, PATH_ALARM, PATH_SCRIMG, PATH_MEMO, PATH_MOVSTILL, PATH_MOVIE};

// The text after the last separator: a peer's name keeps its base name only.
QString BaseName(const QString& name)
{
    // Both kinds of separator count and the later one wins: in "a\b/c.fnt" they are at 1 and 3, so
    // the name starts at 4. Without a separator the index is -1 and the whole name is kept; a name
    // ending in one gives an empty text.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    return name.mid(slash + 1);
}

QString DownloadFolder() { return CProductInfo::PathText(PATH_DOWNLOADTEMP); }

QByteArray Bytes(std::span<const uint8_t> data)
{
    // This constructor copies the bytes, so the result does not depend on the request's buffer.
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

}  // namespace

CStateNimBDPrjDownload::CStateNimBDPrjDownload(CAbstractStatemachine* machine)
    : CStateNimBDUnauthorized(machine, kId, QStringLiteral("StateNimBDPrjDownload"), kTimeoutMs, true)
{
}

CStateNimBDPrjDownload::~CStateNimBDPrjDownload()
{
    // Clearing the flag first lets the workers leave at their next check. The join is needed
    // because destroying a joinable std::thread ends the program.
    m_goOn = false;
    JoinWorkers();
}

CStateNimBDPrjDownload* CStateNimBDPrjDownload::Instance(CAbstractStatemachine* machine)
{
    return InstanceOf<CStateNimBDPrjDownload>(machine, kId,
                                              [machine] { return new CStateNimBDPrjDownload(machine); });
}

_tagDOWNLOADINFO CStateNimBDPrjDownload::GetDownloadInfo() const
{
    // Hands out a copy, so callers can read it at leisure while a worker goes on counting. Callers
    // release the lock before they come here, as ExitAction does by closing its block before
    // SendRecord.
    std::lock_guard lock(m_recordLock);
    return m_record;
}

void CStateNimBDPrjDownload::SetProtocolState(uint32_t state)
{
    // A report that comes while the state is not active is dropped and leaves the record alone.
    if (!m_active)
        return;
    std::lock_guard lock(m_recordLock);
    m_record.transferStatus = state;
}

void CStateNimBDPrjDownload::SetErrorOnDownload(uint32_t error)
{
    if (m_active)
        m_errorStatus = error;
}

void CStateNimBDPrjDownload::JoinWorkers()
{
    // Only waits and does not ask the workers to stop: a caller that wants them to end early
    // clears m_goOn first. It must not be called with m_recordLock held, since both workers take
    // that lock before they end.
    if (m_prepare.joinable())
        m_prepare.join();
    if (m_images.joinable())
        m_images.join();
}

void CStateNimBDPrjDownload::EntryAction()
{
    m_authorityObtained = true;
    m_downloadEnded = false;
    m_stopPreparing = false;
    CStateNimBDUnauthorized::EntryAction();
    m_errorStatus = 0;
    m_goOn = true;
    {
        std::lock_guard lock(m_recordLock);
        m_record = {};
    }
    m_fileFolder.clear();
    m_fileName.clear();
    m_fileKind = 0;
    // Stays false unless the message box closes and the authority is granted. Each token then gets
    // the held answer, and ExitAction sends no record because there is no authority to give back.
    m_authorityObtained = false;
    if (CEngineEnvSettings::tCloseMessagebox(CProductInfo::ProductName(1), 1)) {
        CCommManager* manager = CCommManager::GetInstance();
        m_authorityObtained = manager->GetGlobalAuthority(m_machine, kGlobalArgument);
        if (m_authorityObtained)
            manager->SetEngineState(CCommManager::kProjectDownload);
    }
}

void CStateNimBDPrjDownload::ExitAction()
{
    m_goOn = false;
    // Joined before the record is copied, so that the copy holds the final counts and folders of
    // both workers.
    JoinWorkers();
    // A download the tool did not end still goes to the install, which
    // removes what it left and ends the download's activity and authority.
    if (!m_downloadEnded && m_authorityObtained) {
        {
            std::lock_guard lock(m_recordLock);
            m_record.aborted = 1;
        }
        SendRecord();
    }
    CStateNimBDUnauthorized::ExitAction();
}

void CStateNimBDPrjDownload::SendRecord()
{
    // The copy belongs to whoever receives it, and the state keeps its own. The message is posted,
    // so this thread does not wait for the install.
    auto* copy = new _tagDOWNLOADINFO(GetDownloadInfo());
    CCommManager* manager = CCommManager::GetInstance();
    const platform::WindowId window = manager->GetWindow();
    // Without the manager's window the install starts here, so the record
    // still reaches the worker that frees it.
    if (window == 0)
        manager->OnProjectDownload(CCommManager::kDownloadRecord, reinterpret_cast<intptr_t>(copy));
    else
        platform::PostMsg(window, CCommManager::kProjectDownloadMessage, CCommManager::kDownloadRecord,
                          reinterpret_cast<intptr_t>(copy));
}

bool CStateNimBDPrjDownload::ProcessToken(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                                          const uint8_t* data, uint32_t length, std::vector<uint8_t>& reply,
                                          bool& stop)
{
    if (!m_authorityObtained) {
        _MakeDefaultFrame(token, data, length, reply);
        return false;
    }
    const std::span<const uint8_t> request =
        data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>();
    CAbstractState* const initial = CStateNimBDInitial::Instance(machine);
    // The timeout stands still while a command runs, as several of them join a worker or sleep. It
    // starts again after the switch.
    _KillTimer();
    bool result = true;
    switch (token) {
    case 29: {
        QByteArray record(CNimBDUtil::kBackupStateBytes, '\0');
        const CNimBDUtil util;
        // The parser starts behind the 20 bytes of the password field and writes the storage
        // entries into m_record, hence the lock around it.
        size_t cursor = kPasswordField;
        bool parsed = false;
        {
            std::lock_guard lock(m_recordLock);
            parsed = util.ParseStoragePaths(status, Bytes(request), cursor, m_record);
        }
        // When the entries cannot be parsed, the backup state is not asked for and the zeroed
        // record goes out with the status as it stands.
        if (parsed)
            util.GetBackupState(status, OwnerCode(token), record);
        // The size is fixed again because GetBackupState is handed the array itself; a longer one
        // would run past the end of the reply body in the copy below.
        record.resize(CNimBDUtil::kBackupStateBytes);
        std::vector<uint8_t> body(kBackupReply, 0);
        std::copy(record.begin(), record.end(), body.begin() + kHeaderBytes);
        _DoPostProcess(reply, status, body, nullptr);
        break;
    }
    case 30: {
        QByteArray record(CNimBDUtil::kProjectStateBytes, '\0');
        const CNimBDUtil util;
        util.GetProjectState(status, OwnerCode(token), record);
        util.EnsureProjectProperty();
        {
            std::lock_guard lock(m_recordLock);
            // Token 505 and FileReceived take their folders from here. While the backup folder is
            // empty, token 505 is refused with an empty reply.
            for (size_t slot = 0; slot < std::size(kFolderPaths); ++slot)
                m_record.folders[slot] = CProductInfo::PathText(kFolderPaths[slot]);
        }
        record.resize(CNimBDUtil::kProjectStateBytes);
        std::vector<uint8_t> body(kProjectReply, 0);
        std::copy(record.begin(), record.end(), body.begin() + kHeaderBytes);
        _DoPostProcess(reply, status, body, nullptr);
        break;
    }
    case 2:
    case 3:
    case 4: result = StartDownload(status, machine, token, request, reply); break;
    case 505:
    case 506:
    case 507:
    case 523:
    case 555: FileDestination(token, request, reply); break;
    // These tokens tell that the file last given a destination has come. The answer is empty, and
    // the file moves on to its folder.
    case 5:
    case 7:
    case 55:
        reply.clear();
        FileReceived();
        break;
    case 6:
    case 40: reply.clear(); break;
    case 23: {
        reply.clear();
        // Set before the new thread starts; set afterwards, it could overwrite the kPrepared of a
        // worker that finished quickly.
        SetProtocolState(kUnpackingImages);
        {
            std::lock_guard lock(m_recordLock);
            ++m_record.imagePartCounter;
        }
        // The earlier part has to be done first: both threads would use the same cabinet file, and
        // assigning to a joinable thread ends the program.
        if (m_images.joinable())
            m_images.join();
        m_images = std::thread([this] { UnpackImages(); });
        platform::CurrentClock().Sleep(500);
        break;
    }
    case 8:
        reply.clear();
        // m_downloadEnded keeps ExitAction from sending a second record. kEnded is set after the
        // join, because a worker's last report could replace it, and before SendRecord, which
        // copies it.
        m_downloadEnded = true;
        m_goOn = false;
        JoinWorkers();
        SetProtocolState(kEnded);
        SendRecord();
        SetNextState(initial);
        break;
    case 37: {
        platform::ByteWriter body;
        body.WriteU32(GetDownloadInfo().transferStatus);
        std::vector<uint8_t> record(kProgressReply, 0);
        std::copy_n(body.Bytes().begin(), 4, record.begin() + kHeaderBytes);
        // An error left by either worker replaces the command's own status and so reaches the tool
        // with the progress answer.
        status = m_errorStatus.load();
        _DoPostProcess(reply, status, record, nullptr);
        break;
    }
    case 53:
    case 54: DeleteOrRename(status, token, request, reply, nullptr); break;
    case 15:
    case 56:
    case 57:
    case 540:
    case 557:
        // As the session serves them, but the download goes on here.
        result = Serve(status, machine, token, request, reply, stop, true);
        m_nextState = nullptr;
        break;
    default: result = NotHandled(status, machine, reply); break;
    }
    _SetTimer();
    return result;
}

bool CStateNimBDPrjDownload::StartDownload(uint32_t& status, CAbstractStatemachine* machine, uint16_t token,
                                           std::span<const uint8_t> data, std::vector<uint8_t>& reply)
{
    CStorageManager* storage = CStorageManager::Instance();
    // The file goes before the storages are checked, so it is gone even when the start is refused
    // below.
    storage->NimDeleteFile(CPanelPath::Join(CProductInfo::PathText(PATH_PRJSAVE), QStringLiteral("Completed")));
    bool needCf = false;
    bool needSd = false;
    {
        std::lock_guard lock(m_recordLock);
        // One matching slot is enough, and each card is reserved once however many slots name it:
        // with CF, CF and SD in the slots there are two reservations.
        for (size_t slot = 0; slot < 5; ++slot) {
            needCf |= m_record.storageCodes[slot] == CNimBDUtil::kCfCard;
            needSd |= m_record.storageCodes[slot] == CNimBDUtil::kSdCard;
        }
    }
    CDetachSwitchManager* detach = CDetachSwitchManager::Instance();
    bool started = true;
    if (needCf) {
        started = detach->Occupy(kCfCardStorage, kStorageOwner);
        std::lock_guard lock(m_recordLock);
        m_record.cfOccupied = started ? 1 : 0;
    }
    if (started && needSd) {
        started = detach->Occupy(kSdCardStorage, kStorageOwner);
        std::lock_guard lock(m_recordLock);
        m_record.sdOccupied = started ? 1 : 0;
        // Both cards or none: when the SD card is refused, the CF card taken a moment ago is given
        // back and its flag cleared, so the record does not claim a reservation that is gone.
        if (!started && m_record.cfOccupied) {
            detach->Leave(kCfCardStorage, kStorageOwner);
            m_record.cfOccupied = 0;
        }
    }
    if (!started) {
        status = StatusOf(3);
        _DoPostProcess(reply, status, std::vector<uint8_t>(kHeaderBytes, 0), CStateNimBDInitial::Instance(machine));
        return false;
    }
    {
        std::lock_guard lock(m_recordLock);
        // Only bit 1 of the first byte is looked at, so 0x06 sets the flag and 0x04 does not. An
        // empty request leaves it as it was.
        if (!data.empty() && (data[0] & 0x02))
            m_record.initNvram = 1;
        // The token itself is kept as the kind of download; UnpackImages compares it later to
        // choose the folder for the image index.
        m_record.downloadKind = static_cast<uint8_t>(token);
    }
    // Called after the lock's block has ended, as a worker waiting for m_recordLock would
    // otherwise never finish. m_goOn stays set, so an earlier preparation runs to its end.
    JoinWorkers();
    m_prepare = std::thread([this] { PrepareDownload(); });
    platform::CurrentClock().Sleep(100);
    CNimBDUtil().PrepareDownloadFolder(status);
    _DoPostProcess(reply, status, std::vector<uint8_t>(kHeaderBytes, 0), nullptr);
    return true;
}

void CStateNimBDPrjDownload::FileDestination(uint16_t token, std::span<const uint8_t> data,
                                             std::vector<uint8_t>& reply)
{
    // The reply stays empty on each way out before the last line, and an empty reply is how a
    // refused destination is told.
    reply.clear();
    CStorageManager* storage = CStorageManager::Instance();
    storage->NimCreateNestedDirectory(DownloadFolder(), nullptr);
    QString folder = DownloadFolder();
    QString name;
    uint32_t kind = 0;
    switch (token) {
    case 505:
        folder = GetDownloadInfo().folders[_tagDOWNLOADINFO::kBackup];
        name = QStringLiteral("project.zip");
        kind = kKindArchive;
        break;
    case 506:
        name = BaseName(WideText(data));
        kind = kKindHmi;
        break;
    case 507:
        name = BaseName(WideText(data));
        kind = kKindFont;
        break;
    case 523:
        name = QStringLiteral("NimImage.img");
        kind = kKindImages;
        break;
    case 555: {
        // The request is a kind byte, the folder's length in bytes, the folder, the name's length
        // in bytes, and the name.
        platform::ByteReader in(data.data(), data.size());
        const uint8_t fileKind = in.ReadU8();
        const uint16_t folderBytes = in.ReadU16();
        const QString peerFolder = in.ReadUtf16(std::min<uint16_t>(folderBytes / 2, kNameChars));
        // Skips what the capped read left, so that the name's length is read from the right place.
        // A folder of 600 bytes is read up to 259 characters or 518 bytes, and 82 are skipped; one
        // of 7 bytes gives 3 characters and 1 skipped byte.
        in.Skip(folderBytes > kNameChars * 2 ? folderBytes - kNameChars * 2 : folderBytes % 2);
        const uint16_t nameBytes = in.ReadU16();
        name = BaseName(in.ReadUtf16(std::min<uint16_t>(nameBytes / 2, kNameChars)));
        if (in.Failed())
            return;
        // A folder the peer names must lie in the mirror.
        folder = CNimBDUtil::PeerPathToLocal(peerFolder).isEmpty() ? QString() : peerFolder;
        switch (fileKind) {
        case 0: kind = 0; break;
        case 1: kind = 26; break;
        case 2: {
            kind = 28;
            std::lock_guard lock(m_recordLock);
            m_record.options |= 0x1;
            break;
        }
        case 3:
            // The folder named by the peer is not used for a sound: it is received in the download
            // folder, and FileReceived moves it to the sound folder.
            folder = DownloadFolder();
            kind = kKindSound;
            break;
        case 4: kind = kKindPlain; break;
        default: kind = 0; break;
        }
        break;
    }
    default: return;
    }
    const QString path = folder.isEmpty() ? QString() : CPanelPath::Join(folder, name);
    if (path.isEmpty()) {
        platform::DebugLog(QStringLiteral("Download destination refused: \"%1\" in \"%2\"").arg(name, folder));
        return;
    }
    storage->NimCreateNestedDirectory(folder, nullptr);
    CNimBDUtil::ValidateFolder(folder, 0);
    if (token == 506) {
        std::lock_guard lock(m_recordLock);
        m_record.hmiFileReceived = 1;
    }
    // Remembered for FileReceived, which learns nothing about the file from its own token.
    m_fileFolder = folder;
    m_fileName = name;
    m_fileKind = kind;
    // The receiver frees the text.
    auto* text = new char16_t[260]{};
    // At most 259 characters go into the 260 zeroed ones, so the text stays terminated. A longer
    // path is cut in this notice only, while the reply carries it whole.
    std::copy_n(path.utf16(), std::min<qsizetype>(path.size(), 259), text);
    // Sent once the machine's lock is left: the main window's thread may be
    // waiting for it.
    m_machine->AfterUnlock([main = CProductInfo::GetMainWindow(), text] {
        platform::SendMsg(main, UM_DOWNLOAD_PROGRESS, 102, reinterpret_cast<intptr_t>(text));
    });
    reply = PathReply(path);
}

void CStateNimBDPrjDownload::FileReceived()
{
    // Nothing is pending when no destination was given or the file has already been dealt with, so
    // a repeated token does no harm to the folders.
    if (m_fileName.isEmpty())
        return;
    const QString source = CPanelPath::Join(m_fileFolder, m_fileName);
    const _tagDOWNLOADINFO record = GetDownloadInfo();
    QString target;
    // Only sounds and fonts have a second place to go to. For the other kinds the target stays
    // empty and the file remains where it was received.
    if (m_fileKind == kKindSound)
        target = record.folders[_tagDOWNLOADINFO::kSound];
    else if (m_fileKind == kKindFont)
        target = record.folders[_tagDOWNLOADINFO::kFont];
    if (!target.isEmpty() && m_fileKind != kKindPlain) {
        const QString name = m_fileKind == kKindFont ? CNimBDUtil::FontFileName(m_fileName) : m_fileName;
        CStorageManager* storage = CStorageManager::Instance();
        storage->NimCreateNestedDirectory(target, nullptr);
        const QString destination = CPanelPath::Join(target, name);
        // The source is deleted only after a successful copy; otherwise the received file stays in
        // its folder.
        if (!destination.isEmpty() && storage->NimCopyFile(source, destination, 0))
            storage->NimDeleteFile(source);
    }
    m_fileFolder.clear();
    m_fileName.clear();
    m_fileKind = 0;
}

void CStateNimBDPrjDownload::UnpackImages()
{
    const QString cabinet = CPanelPath::Join(DownloadFolder(), QStringLiteral("NimImage.img"));
    // Works on a copy, so the lock is not held during the long write and progress queries are
    // still answered.
    _tagDOWNLOADINFO record = GetDownloadInfo();
    uint32_t status = 0;
    QByteArray part;
    // A missing cabinet is a read that failed: no header is taken from nothing.
    if (!ReadWholeFile(cabinet, &part)) {
        // The system's last error is added to a base code, so that an error 2 arrives as
        // kCabinetNotRead + 2 and the tool gets both the step and the cause.
        status = kCabinetNotRead + platform::GetLastError();
    } else {
        // A whole download's index is the project's; a partial one's waits in
        // the download folder for the install to merge it with the installed one.
        const QString indexFolder = CProductInfo::PathText(
            record.downloadKind == CNimBDUtil::kWholeDownload ? PATH_PRJSAVE : PATH_DOWNLOADTEMP);
        CStorageManager::Instance()->NimCreateNestedDirectory(indexFolder, nullptr);
        const uint32_t before = record.byteCounter;
        if (CNimBDUtil().WriteImagePart(part, record, indexFolder, &m_goOn) < 0)
            status = kImagesNotWritten + platform::GetLastError();
        std::lock_guard lock(m_recordLock);
        // Only the difference is added, because the preparation may have counted meanwhile. If the
        // copy goes from 1000 to 1300 while m_record has reached 1200, the result is 1500; storing
        // the copy's value would lose 200.
        m_record.byteCounter += record.byteCounter - before;
    }
    // Deleted after a failure too, since the next part arrives under the same name.
    CStorageManager::Instance()->NimDeleteFile(cabinet);
    if (status == 0)
        SetProtocolState(kPrepared);
    else
        SetErrorOnDownload(status);
}

void CStateNimBDPrjDownload::PrepareDownload()
{
    // Two flags end the preparation: m_goOn stops both workers, while m_stopPreparing stops this
    // one alone and lets images still be unpacked.
    auto going = [this] { return m_goOn.load() && !m_stopPreparing.load(); };
    CCommManager* manager = CCommManager::GetInstance();
    const platform::WindowId main = CProductInfo::GetMainWindow();
    if (going()) {
        if (CScreenList* screens = CScreenList::GetInstance())
            screens->GetSwitchScreenEventHandle()->Wait();
    }
    if (going() && (manager->GetEngineState() & 0xFF) != CCommManager::kRunStopped) {
        platform::PostMsg(main, UM_STOP_RUNTIME, 0, 1);
        platform::PostMsg(main, UM_STOP_RUNTIME, 1, 0);
        int poll = 0;
        for (; poll < kStopPolls && going(); ++poll) {
            platform::CurrentClock().Sleep(kStopPollMs);
            if ((manager->GetEngineState() & 0xFF) == CCommManager::kRunStopped)
                break;
        }
        // After 60 polls without a stop, one more wait makes 61, or 30.5 seconds. Setting the flag
        // then skips all the steps below, so that no project is cleared while the runtime still
        // uses it.
        if (poll == kStopPolls) {
            platform::CurrentClock().Sleep(kStopPollMs);
            m_stopPreparing = true;
        }
    }
    uint32_t failed = 0;
    if (going()) {
        // Posted: nothing waits for its answer, and the machine's thread may
        // join this worker while the main window's thread waits for the
        // machine.
        platform::PostMsg(main, UM_PREPARE_DOWNLOAD, 0, 0);
        platform::PostMsg(main, UM_DOWNLOAD_PROGRESS, CNimBDUtil::kProgressStep, 8);
        platform::PostMsg(main, UM_DOWNLOAD_PROGRESS, CNimBDUtil::kProgressStep, 1);
    }
    const CNimBDUtil util;
    // Runs one step on a copy of the record without holding the lock, then merges the result: the
    // folders are replaced whole, the byte count by its difference as in UnpackImages.
    auto step = [&](auto run) {
        if (!going())
            return;
        uint32_t status = 0;
        _tagDOWNLOADINFO record = GetDownloadInfo();
        const uint32_t before = record.byteCounter;
        const bool ok = run(status, record);
        {
            // The image thread counts into the same record meanwhile.
            std::lock_guard lock(m_recordLock);
            m_record.folders = record.folders;
            m_record.byteCounter += record.byteCounter - before;
        }
        if (!ok) {
            // With m_goOn cleared the next step returns at once, so the old project is not cleared
            // after its folders could not be prepared. An image worker gets the same signal.
            m_goOn = false;
            failed = status;
            platform::PostMsg(main, UM_DOWNLOAD_PROGRESS, CNimBDUtil::kProgressError, status);
        }
    };
    step([&](uint32_t& status, _tagDOWNLOADINFO& record) { return util.PrepareDataFolders(status, record); });
    if (going())
        platform::PostMsg(main, UM_DOWNLOAD_PROGRESS, CNimBDUtil::kProgressStep, 2);
    // Comes second because its copy of the record has to contain the folders that the first step
    // merged.
    step([&](uint32_t& status, _tagDOWNLOADINFO& record) { return util.ClearPreviousProject(status, record); });
    if (m_goOn)
        SetProtocolState(kPrepared);
    else
        SetErrorOnDownload(failed != 0 ? failed : (m_stopPreparing ? kRuntimeNotStopped : 0));
}
