/*
 * Answers the tool's commands for a session that has not yet proved a password. ProcessToken hands
 * each command to Serve with no authority; Serve turns away the tokens NeedsAuthority names, then
 * does the work through CNimBDUtil and the managers, builds a fixed-size record or a path reply,
 * and usually sets the initial state as next. A matching password leads to the authorised state
 * or, for a download command, to the download state. File transfers share one storage reservation,
 * kept in m_storage and m_occupied until the end command or the state's exit. Work that may block
 * on the main window, and the pause after a wrong password, is queued to run after the machine's
 * lock is released.
 */
#include "linkwell/session/StateNimBDUnauthorized.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/HWWrap.h"
#include "linkwell/session/AbstractStatemachine.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDAuthorized.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StateNimBDPrjDownload.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Poster.h"

#include <algorithm>

namespace {

// Reply sizes, header included.
constexpr size_t kStateReply = 8;
// Eight 16-bit clock fields take 16 bytes; with the 4 header bytes that makes 20.
constexpr size_t kTimeReply = 20;
// The body written for this reply is 5 bytes, so after the 4 header bytes the last 8 stay zero.
constexpr size_t kPasswordExistsReply = 17;
constexpr size_t kTransitionReply = 8;
// 4 header bytes, a marker byte, a 2-byte length and the 561 bytes that length announces: 4 + 1 +
// 2 + 561 = 568. Change both figures together.
constexpr size_t kGeneralInfoReply = 568;
constexpr uint16_t kGeneralInfoBytes = 561;
// The second figure of the password-existence reply, as the tool expects it.
constexpr uint16_t kPasswordExistsFigure = 5120;
constexpr size_t kBackupFlagsReply = 6;
constexpr size_t kProjectIdReply = 8;
constexpr size_t kPasswordReply = 5;
constexpr size_t kDeviceInfoReply = 364;
constexpr size_t kMassProductionReply = 11;
constexpr qsizetype kMassProductionBytes = 7;
constexpr size_t kModuleReply = 130;
// While a project download and a module update both hold the link, the
// device is not asked.
constexpr uint16_t kBusyLink = CCommManager::kProjectDownload | CCommManager::kModuleUpdate;

// Run states of the engine state's low byte.
constexpr uint8_t kRunStopped = 0x02;
constexpr uint8_t kRunRunning = 0x08;
// Option bit of a state transition: also turn off the automatic start.
constexpr uint32_t kNoAutoStart = 0x1;

// A reply record of size bytes: the header's two words, then the body.
std::vector<uint8_t> Record(size_t size, const platform::ByteWriter* body = nullptr)
{
    // The record starts as zeros, so a body shorter than its place leaves a zero tail and a longer
    // one is cut; the reply's length never depends on the body.
    std::vector<uint8_t> record(size, 0);
    // The size test keeps the subtraction below from wrapping round when a record has no room
    // beyond its header.
    if (body && size > CStateNimBDGeneric::kHeaderBytes) {
        const auto bytes = body->Bytes();
        std::copy_n(bytes.begin(), std::min(bytes.size(), size - CStateNimBDGeneric::kHeaderBytes),
                    record.begin() + CStateNimBDGeneric::kHeaderBytes);
    }
    return record;
}

std::vector<uint8_t> Record(size_t size, const QByteArray& body)
{
    platform::ByteWriter writer;
    writer.WriteBytes(body.constData(), static_cast<size_t>(body.size()));
    return Record(size, &writer);
}

QByteArray Request(std::span<const uint8_t> data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

// Takes the bytes by value, so the resize to the reply's fixed length does not touch the caller's
// array.
std::vector<uint8_t> Sized(QByteArray bytes, size_t size)
{
    bytes.resize(static_cast<qsizetype>(size));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A password field of the tool: UTF-16 up to its terminator, never past the
// bytes given.
QString PasswordText(std::span<const uint8_t> bytes)
{
    QString text;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        // Low byte first. An odd last byte counts as a unit with a high byte of 0: 41 00 42 gives
        // "AB".
        const auto unit =
            static_cast<char16_t>(bytes[at] | (at + 1 < bytes.size() ? bytes[at + 1] << 8 : 0));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Deletes a list file the tool reads through a file token; a missing file is
// no failure.
void DeleteListFile(const char* name)
{
    const QString path =
        CPanelPath::Join(CProductInfo::PathText(PATH_DOWNLOADTEMP), QString::fromLatin1(name));
    // An empty path means the folder or name could not be joined; nothing is deleted then, and
    // callers are not told.
    if (CStorageManager* storage = CStorageManager::Instance(); storage && !path.isEmpty())
        storage->NimDeleteFile(path);
}

}  // namespace

// Id, name and timeout are parameters because states derived from this one bring their own;
// Instance supplies this state's values, with the timer disabled.
CStateNimBDUnauthorized::CStateNimBDUnauthorized(CAbstractStatemachine* machine, uint32_t stateId,
                                                 const QString& name, uint32_t timeoutMs,
                                                 bool timerEnabled)
    : CStateNimBDGeneric(machine, stateId, name, timeoutMs, timerEnabled)
{
}

CStateNimBDUnauthorized* CStateNimBDUnauthorized::Instance(CAbstractStatemachine* machine)
{
    return InstanceOf<CStateNimBDUnauthorized>(machine, kId, [machine] {
        return new CStateNimBDUnauthorized(machine, kId, QStringLiteral("StateNimBDUnauthorized"),
                                           kTimeoutMs, false);
    });
}

// Tokens not listed count as open to everyone, so a new command that needs a password must be
// added here. Commands 17, 29 and 30 are absent because they carry the password and check it
// themselves.
bool CStateNimBDUnauthorized::NeedsAuthority(uint16_t token)
{
    switch (token) {
    case 15:   // file information of any path
    case 26:   // set, change or delete the password
    case 51:   // stop or start the runtime
    case 55:   // a downloaded file has arrived
    case 509:  // the whole project, as a backup archive
    case 540:  // the local path of a file the tool reads
    case 555:  // the local path of a file the tool writes
    case 557:  // whether any path exists
        return true;
    default: return false;
    }
}

// Ends a transfer's reservation on every way out of the state, including when the tool never sent
// its end command.
void CStateNimBDUnauthorized::ExitAction()
{
    CStateNimBDGeneric::ExitAction();
    LeaveStorage();
}

// Reserves the storage that holds the path, one at a time per state. On failure nothing is held
// and callers leave the reply empty, so the tool gets no path to a storage that could be detached
// under it.
bool CStateNimBDUnauthorized::OccupyStorageOf(const QString& path)
{
    // A reservation still held from an earlier file would otherwise never end.
    LeaveStorage();
    const uint8_t storage = CStorageManager::GetStorageCodeByPath(path);
    CDetachSwitchManager* detach = CDetachSwitchManager::Instance();
    if (!detach->Occupy(storage, kTransferOwner))
        return false;
    // Recorded only after Occupy succeeded: LeaveStorage must release exactly the storage that was
    // reserved, and must do nothing if none was.
    m_storage = storage;
    m_occupied = true;
    return true;
}

void CStateNimBDUnauthorized::LeaveStorage()
{
    // Makes a repeated call harmless: the end command, the next reservation and the state's exit
    // may all come here for the same file.
    if (!m_occupied)
        return;
    CDetachSwitchManager::Instance()->Leave(m_storage, kTransferOwner);
    m_occupied = false;
}

// Answers with a bare header and the not-handled status, and returns false so that a caller can
// return its result directly.
bool CStateNimBDUnauthorized::NotHandled(uint32_t& status, CAbstractStatemachine* machine,
                                         std::vector<uint8_t>& reply)
{
    status = StatusOf(kCodeNotHandled);
    _DoPostProcess(reply, status, Record(kHeaderBytes), CStateNimBDInitial::Instance(machine));
    return false;
}

// Token 53 deletes and any other token renames, so the caller must pass only the two intended
// ones. The status is a copy: the reply carries it, but the caller's own value does not change.
void CStateNimBDUnauthorized::DeleteOrRename(uint32_t status, uint16_t token, std::span<const uint8_t> data,
                                             std::vector<uint8_t>& reply, CAbstractState* next)
{
    QByteArray record(CNimBDUtil::kFileReplyBytes, '\0');
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    if (token == 53)
        CNimBDUtil().DeleteFiles(bytes, record);
    else
        CNimBDUtil().RenameFile(bytes, record);
    record.resize(CNimBDUtil::kFileReplyBytes);
    _DoPostProcess(reply, status, std::vector<uint8_t>(record.begin(), record.end()), next);
}

bool CStateNimBDUnauthorized::ProcessToken(uint32_t& status, CAbstractStatemachine* machine,
                                           uint16_t token, const uint8_t* data, uint32_t length,
                                           std::vector<uint8_t>& reply, bool& stop)
{
    // A null pointer becomes an empty span whatever the length says, so the handlers need only
    // check the size.
    return Serve(status, machine, token,
                 data ? std::span<const uint8_t>(data, length) : std::span<const uint8_t>(), reply,
                 stop, false);
}

// The one switch for all commands of the state; the authorised argument alone decides whether the
// restricted tokens get past the first test. Cases that call neither _DoPostProcess nor
// SetNextState, such as 509, 540, 555 and 557, choose no next state.
bool CStateNimBDUnauthorized::Serve(uint32_t& status, CAbstractStatemachine* machine,
                                    uint16_t token, std::span<const uint8_t> data,
                                    std::vector<uint8_t>& reply, bool& stop, bool authorised)
{
    static_cast<void>(stop);
    // Stands before the switch so that a refused command has no side effect, not even the release
    // of a storage.
    if (NeedsAuthority(token) && !authorised)
        return NotHandled(status, machine, reply);
    CAbstractState* const initial = CStateNimBDInitial::Instance(machine);
    switch (token) {
    case 9:
    case 40:
        // An upload has ended: its storage may go.
        LeaveStorage();
        reply.clear();
        SetNextState(initial);
        return true;
    case 509: {
        reply.clear();
        const QString path = CPanelPath::Join(CProductInfo::PathText(PATH_BACKUPFILE),
                                              QStringLiteral("project.zip"));
        // No next state is set here: leaving the state would release the reservation while the
        // tool still reads the archive. Tokens 9 and 40 end it.
        if (!path.isEmpty() && OccupyStorageOf(path))
            reply = PathReply(path);
        return true;
    }
    case 1: {
        uint16_t flags = 0;
        CNimBDUtil().GetBackupFlags(status, flags);
        platform::ByteWriter body;
        body.WriteU16(flags);
        _DoPostProcess(reply, status, Record(kBackupFlagsReply, &body), initial);
        return true;
    }
    case 540: {
        QString path;
        QByteArray answer;
        // The answer is prepared first but handed out only once the storage is reserved; otherwise
        // the reply stays empty.
        CNimBDUtil().GetUploadPath(path, Request(data), static_cast<uint32_t>(data.size()), answer);
        reply.clear();
        if (!path.isEmpty() && OccupyStorageOf(path))
            reply.assign(answer.begin(), answer.end());
        return true;
    }
    case 15: {
        QByteArray record(CNimBDUtil::kFileReplyBytes, '\0');
        CNimBDUtil().GetFileInfo(Request(data), record);
        _DoPostProcess(reply, status, Sized(record, CNimBDUtil::kFileReplyBytes), initial);
        return true;
    }
    case 539: {
        QString path;
        reply.clear();
        // Unlike 509 and 540, this path goes out without a reservation, and the state moves on at
        // once.
        if (CNimBDUtil().WriteMonitorDataFiles(path) && !path.isEmpty())
            reply = PathReply(path);
        SetNextState(initial);
        return true;
    }
    case 555:
    case 557: {
        QByteArray answer;
        if (token == 555)
            CNimBDUtil().GetDownloadPath(Request(data), static_cast<uint32_t>(data.size()), answer);
        else
            CNimBDUtil().WriteFileLists(Request(data), answer);
        reply.assign(answer.begin(), answer.end());
        return true;
    }
    case 56: {
        QByteArray answer;
        CNimBDUtil().GetDirectory(Request(data), static_cast<uint32_t>(data.size()), answer);
        reply.assign(answer.begin(), answer.end());
        SetNextState(initial);
        return true;
    }
    case 16: {
        QByteArray record(kProjectIdReply, '\0');
        status = CNimBDUtil().GetProjectId(record);
        record.resize(kProjectIdReply);
        _DoPostProcess(reply, status, std::vector<uint8_t>(record.begin(), record.end()), initial);
        return true;
    }
    case 17: return CheckPassword(status, machine, token, data, reply);
    case 25: {
        // The first word is the engine state before the device is asked.
        const uint16_t engineState = CCommManager::GetInstance()->GetEngineState();
        QByteArray info(CNimBDUtil::kDeviceInfoBytes, '\0');
        bool result = true;
        // Only both bits together skip the query; with just one of them set the device is still
        // asked. When skipped, the information stays all zero and the command still counts as
        // successful.
        if ((engineState & kBusyLink) != kBusyLink)
            result = CNimBDUtil().GetDeviceInfo(status, OwnerCode(token), info);
        info.resize(CNimBDUtil::kDeviceInfoBytes);
        platform::ByteWriter body;
        body.WriteU16(static_cast<uint16_t>(CNimBDUtil::kDeviceInfoBytes));
        body.WriteBytes(info.constData(), CNimBDUtil::kDeviceInfoBytes);
        auto record = Record(kDeviceInfoReply, &body);
        // The engine state replaces the header's first word, low byte first: 0x0108 goes out as 08
        // 01. It must be written after Record, which leaves the header zero.
        record[0] = static_cast<uint8_t>(engineState);
        record[1] = static_cast<uint8_t>(engineState >> 8);
        _DoPostProcess(reply, status, record, initial, true);
        return result;
    }
    case 26: {
        // Sent back as the reply's body byte, so it stays 1 unless ChangePassword changes it.
        uint8_t match = 1;
        const bool result =
            CNimBDUtil().ChangePassword(status, OwnerCode(token),
                                        QByteArray(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<qsizetype>(data.size())),
                                        match);
        platform::ByteWriter body;
        body.WriteU8(match);
        _DoPostProcess(reply, status, Record(kPasswordReply, &body), initial);
        return result;
    }
    case 29:
    case 30: return ConfirmDownload(status, machine, token, data, reply, stop);
    case 41: {
        QByteArray body(kMassProductionBytes, '\0');
        const bool result =
            CNimBDUtil().HandleMassProduction(status,
                                              QByteArray(reinterpret_cast<const char*>(data.data()),
                                                         static_cast<qsizetype>(data.size())),
                                              static_cast<uint32_t>(data.size()), body);
        body.resize(kMassProductionBytes);
        _DoPostProcess(reply, status, Record(kMassProductionReply, body), initial);
        return result;
    }
    case 44: {
        auto record = Record(kModuleReply);
        // The versions are written straight into the record behind the header, leaving 130 - 4 =
        // 126 bytes for them.
        CNimBDUtil().CollectModuleVersions(status,
                                           std::span<uint8_t>(record).subspan(kHeaderBytes));
        _DoPostProcess(reply, status, record, initial);
        return true;
    }
    case 27: {
        const platform::LocalTime now = platform::CurrentClock().Now();
        platform::ByteWriter time;
        // The order is the reply's layout, with the day of the week between month and day as in
        // the Windows SYSTEMTIME structure; reordering the list would shift the tool's fields.
        for (uint16_t field : {now.year, now.month, now.dayOfWeek, now.day, now.hour, now.minute,
                               now.second, now.milliseconds})
            time.WriteU16(field);
        _DoPostProcess(reply, status, Record(kTimeReply, &time), initial);
        return true;
    }
    case 31: {
        _tagMODEL_INFO model;
        if (CHWWrap* hardware = CHWWrap::GetInstance())
            hardware->SYSGetModelInfo(&model);
        platform::ByteWriter body;
        body.WriteU8(CCommManager::GetInstance()->UsePassword() ? 1 : 0);
        // Only the low 16 bits of the model code fit the reply.
        body.WriteU16(static_cast<uint16_t>(model.dwModelCode));
        body.WriteU16(kPasswordExistsFigure);
        _DoPostProcess(reply, status, Record(kPasswordExistsReply, &body), initial);
        return true;
    }
    case 37: _DoPostProcess(reply, status, Record(kStateReply), initial); return true;
    case 39:
        DeleteListFile("MonitorDataFiles.dat");
        reply.clear();
        return true;
    case 51: {
        platform::ByteWriter flags;
        // The figure says whether the request was accepted, 1 or 0, not that the runtime has
        // already changed: the messages go out only after the lock is released.
        flags.WriteU32(TransitState(data));
        _DoPostProcess(reply, status, Record(kTransitionReply, &flags), initial);
        return true;
    }
    case 55:
        // A single downloaded file has arrived where 555 said.
        reply.clear();
        SetNextState(initial);
        return true;
    case 57:
        DeleteListFile("FileLists.dat");
        reply.clear();
        SetNextState(initial);
        return true;
    case 99: {
        // The emptiness test must come first, since the next one reads the first byte. Any other
        // first byte is answered as an unknown command.
        if (data.empty() || data[0] != 1)
            return NotHandled(status, machine, reply);
        platform::ByteWriter body;
        body.WriteU8(1);
        // Announces the 561 bytes that follow, which Record leaves zero.
        body.WriteU16(kGeneralInfoBytes);
        _DoPostProcess(reply, status, Record(kGeneralInfoReply, &body), initial);
        return true;
    }
    default: return NotHandled(status, machine, reply);
    }
}

// Returns whether the stored record could be read, not whether the password matched: a wrong guess
// returns true and carries 0 in the body byte.
bool CStateNimBDUnauthorized::CheckPassword(uint32_t& status, CAbstractStatemachine* machine,
                                            uint16_t token, std::span<const uint8_t> data,
                                            std::vector<uint8_t>& reply)
{
    CAbstractState* const initial = CStateNimBDInitial::Instance(machine);
    // A field of impossible length is refused before the stored record is read, and so never
    // reaches NoteGuess: it brings no pause.
    if (data.empty() || data.size() > kPasswordBytes) {
        status = StatusOf(kCodeBadPasswordLength);
        _DoPostProcess(reply, status, Record(kPasswordReply), initial);
        return false;
    }
    QByteArray stored;
    const bool read = CNimBDUtil().ReadUserInfo(status, OwnerCode(token), stored);
    // Only a record that was read can authorise: an unread one holds no
    // password, which an empty guess would match.
    const bool match = read && CNimBDUtil::PasswordMatches(stored, PasswordText(data));
    // Overwrites the stored record once the comparison is done; anything that needs it must come
    // before this line.
    stored.fill('\0');
    NoteGuess(machine, read, match);
    platform::ByteWriter body;
    body.WriteU8(match ? 1 : 0);
    _DoPostProcess(
        reply, status, Record(kPasswordReply, &body),
        match ? static_cast<CAbstractState*>(CStateNimBDAuthorized::Instance(machine)) : initial);
    return read;
}

// A match and a mismatch are both reported to the manager, but an unread record is neither: a
// failed read must not cost the tool a pause.
void CStateNimBDUnauthorized::NoteGuess(CAbstractStatemachine* machine, bool read, bool match)
{
    CCommManager* manager = CCommManager::GetInstance();
    if (match) {
        manager->NoteRightPassword();
    } else if (read) {
        // The answer waits outside the machine's lock, so nothing else of
        // the session stalls behind the pause.
        const uint32_t pause = manager->NoteWrongPassword();
        // The pause is captured by value because the call runs after this function has returned.
        machine->AfterUnlock([machine, pause] { machine->Pause(pause); });
    }
}

// Checks the password at the front of a download command. On a match the reply is left unwritten,
// as the download state is to answer; otherwise the reply carries a zero body byte and the session
// goes back to the initial state.
bool CStateNimBDUnauthorized::ConfirmDownload(uint32_t& status, CAbstractStatemachine* machine,
                                              uint16_t token, std::span<const uint8_t> data,
                                              std::vector<uint8_t>& reply, bool& stop)
{
    QByteArray stored;
    const bool read = CNimBDUtil().ReadUserInfo(status, OwnerCode(token), stored);
    // The data may be longer than a password field, so only its first kPasswordBytes count;
    // CheckPassword rejects such a length instead. The minimum also keeps first() within the data.
    const bool match =
        read &&
        CNimBDUtil::PasswordMatches(
            stored, PasswordText(data.first(std::min<size_t>(data.size(), kPasswordBytes))));
    stored.fill('\0');
    NoteGuess(machine, read, match);
    if (match) {
        // The download state takes the same command.
        SetNextState(CStateNimBDPrjDownload::Instance(machine));
        stop = false;
        return true;
    }
    _DoPostProcess(reply, status, Record(kPasswordReply), CStateNimBDInitial::Instance(machine));
    return read;
}

// Decides from the run state read at entry and queues the messages; returns 1 if a run, stop or
// update was accepted, else 0.
uint32_t CStateNimBDUnauthorized::TransitState(std::span<const uint8_t> data) const
{
    // Missing bytes of the request count as 0.
    std::array<uint8_t, 5> request{};
    // One mode byte and four option bytes. A request of the single byte 02 reads as mode 2 with no
    // options.
    std::copy_n(data.begin(), std::min(data.size(), request.size()), request.begin());
    platform::ByteReader reader(request.data(), request.size());
    const uint8_t mode = reader.ReadU8();
    const uint32_t options = reader.ReadU32();
    // The cast drops the link flags in the high byte: 0x0108 becomes 0x08, running.
    const uint8_t runState = static_cast<uint8_t>(CCommManager::GetInstance()->GetEngineState());
    const platform::WindowId main = CProductInfo::GetMainWindow();
    const QString line =
        QStringLiteral("%1>%2").arg(QStringLiteral("Auto Start"), QStringLiteral("FALSE"));
    // The main window's thread may be waiting for the machine's lock (a
    // close, a timer): what goes to that window leaves the lock first, and
    // the posts after a send keep their place behind it.
    auto bootLine = [&] {
        // The line is captured by value so that the text behind the pointer lives until the send
        // returns.
        m_machine->AfterUnlock([main, line] {
            platform::SendMsg(main, UM_BOOTUP_INF, 0, reinterpret_cast<intptr_t>(line.utf16()));
        });
    };
    auto post = [&](uint32_t message) {
        m_machine->AfterUnlock([main, message] { platform::PostMsg(main, message, 0, 0); });
    };
    auto stopRuntime = [&] {
        // Send and post share one queued call, so nothing queued later can come between them.
        m_machine->AfterUnlock([main] {
            platform::SendMsg(main, UM_STOP_RUNTIME, 0, 1);
            platform::PostMsg(main, UM_STOP_RUNTIME, 0, 0);
        });
    };
    uint32_t accepted = 0;
    switch (mode) {
    case 1:
        // Tested before the run state, so the automatic start is turned off even when the update
        // itself is not accepted.
        if (options & kNoAutoStart)
            bootLine();
        if (runState == kRunStopped) {
            accepted = 1;
            post(UM_RUN_MODULE_UPDATE);
        } else if (runState == kRunRunning) {
            accepted = 1;
            // Must be queued before the update message: the runtime has to be told to stop first.
            // In state 0x08 this mode gives stop, then update, and returns 1.
            stopRuntime();
            post(UM_RUN_MODULE_UPDATE);
        }
        break;
    case 2:
        if (runState == kRunStopped) {
            accepted = 1;
            post(UM_START_RUNTIME);
        }
        break;
    case 3:
        if (runState == kRunRunning) {
            accepted = 1;
            stopRuntime();
        }
        break;
    case 4:
        // Only changes the automatic start. It returns 0 even when the line is sent, so the tool
        // cannot tell from the reply whether it took effect.
        if ((runState == kRunStopped || runState == kRunRunning) && (options & kNoAutoStart))
            bootLine();
        break;
    default: break;
    }
    return accepted;
}
