/*
 * Serialises the use of the device between sessions and turns posted window messages into worker
 * threads that install a download or finish an update. A message reaches event(), which picks the
 * handler; the handler passes the message's raw argument to a worker, which owns it from then on.
 * Authorities, the engine state and the password count are kept under m_lock, while the worker
 * list and the closing flag have m_workerLock. The registered worker bodies live outside the
 * instance under a third lock, so they can be set before the manager exists and they outlast a
 * reset.
 */
#include "linkwell/services/CommManager.h"

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/package/DownloadInfo.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/package/UpdateModuleInfo.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

platform::SingletonSlot<CCommManager> CCommManager::t_pStaticInstance;

namespace {

// The download progress step that reports an error in its high word.
constexpr uintptr_t kProgressError = 101;
// The product table's rows: the panel runtime and the authoring tool.
constexpr uint32_t kRuntimeRow = 1;
constexpr uint32_t kToolRow = 2;
// The texts are formatted into a buffer of this many wide characters.
constexpr qsizetype kMessageBuffer = 200;

// Null marks a code without a text. The install steps report the same codes in the high word of
// their status: ClearPreviousProject's 17, for example, gives the text about the previous project
// archive. GetErrorMsg fills in the %s places.
const char* ErrorText(uint16_t code)
{
    switch (code) {
    case 0: return "Abnormal Send-Payload.\r\nPlease download project again.";
    case 12: return "Failed to Delete Font File.\r\nPlease reboot device.";
    case 13: return "Failed to Delete Image File.\r\nPlease reboot device.";
    case 14: return "Failed to Delete Backup File.\r\nPlease reboot device.";
    case 15: return "There's no downloaded project.\r\nIt needs to download whole project";
    case 16: return "Backup path is invalid.\r\nPlease check the path that project is downloaded.";
    case 17: return "Failed to delete previous project archive.\r\nPlease download project again.";
    case 18: return "Failed to delete past project data files.\r\nPlease download project again.";
    case 19: return "Failed to delete sound file.\r\nPlease download project again.";
    case 20: return "Failed to delete recipe binary file.\r\nPlease download project again.";
    case 21: return "Failed to Initialize LOGGING area in NV-RAM.\r\nPlease download project again.";
    case 22: return "Failed to Initialize RECIPE area in NV-RAM.\r\nPlease download project again.";
    case 23: return "Failed to Initialize ALARM area in NV-RAM.\r\nPlease download project again.";
    case 24: return "Failed to install font files.\r\nPlease download project again.";
    case 25: return "Failed to unmarshall download file.\r\nPlease download project again.";
    case 26: return "Failed to install new project data files.\r\nPlease download project again.";
    case 27: return "Failed to Merge Data Files.\r\nPlease download project again";
    case 28: return "Failed to save new project archive.\r\nPlease download project again.";
    case 29: return "Failed to execute startup program.\r\nPlease update %s.";
    case 30: return "Project data is not downloaded.\r\nPlease download project again.";
    case 31: return "Failed to read Version information file.\r\nPlease download project again.";
    case 32: return "Downloaded files' size is more than 10MB.\r\nPlease edit project again and download.";
    case 33:
        return "Project property data is not valid.\r\nPlease download project again.\r\nIf you failed to download "
               "again,\r\nyou have to check %s's version.";
    case 34:
        return "Current project's version is not supported.\r\nPlease download project from %s it's version is "
               "same as %s.";
    case 35:
        return "Current project's version is not supported any more.\r\nPlease download project from %s ver.1.20 or "
               "higher.";
    case 36: return "Failed to register manageable object.";
    case 37: return "Failed to stop communicating with PC.";
    case 38: return "Failed to start communicating with PC.";
    case 39: return "Failed to install sound files.\r\nPlease download project again.";
    case 40: return "Failed to create recipe binary file.\r\nPlease check storage device";
    case 41: return "Failed to load image files. \r\nPlease check storage or download project again.";
    default: return nullptr;
    }
}

// Fills each %s in turn with the next name; the names are plain text, never
// read as a format.
QString Fill(const QString& text, std::initializer_list<QString> names)
{
    // The search runs over the template and resumes behind the place just filled, so a %s inside a
    // name is copied as it is. If the names run out first, the remaining %s stay in the result.
    QString result;
    qsizetype from = 0;
    auto name = names.begin();
    for (qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0 && name != names.end();
         at = text.indexOf(QLatin1String("%s"), from)) {
        result += text.mid(from, at - from) + *name++;
        from = at + 2;
    }
    return result + text.mid(from);
}

// Guards the two bodies below: the setters are static and may run on another thread than the one
// that handles the messages.
std::mutex g_bodyLock;
CCommManager::WorkerBody g_usbInstallBody;
CCommManager::WorkerBody g_updateFinishBody;

// Returns a copy, so the body is tested and run without the lock. A registration that comes in
// between changes later messages, not the one being handled.
CCommManager::WorkerBody Body(const CCommManager::WorkerBody& body)
{
    std::lock_guard lock(g_bodyLock);
    return body;
}

}  // namespace

CCommManager* CCommManager::GetInstance()
{
    return t_pStaticInstance.Instance([] { return new CCommManager; });
}

void CCommManager::ResetForTesting()
{
    // The workers are waited for before the slot's lock is taken: one that
    // asks for the manager while it ends would otherwise wait for that lock
    // while the reset waits for it.
    if (CCommManager* manager = t_pStaticInstance.GetInstance())
        manager->StopWorkers();
    // StopWorkers has left the closing flag set, so no new worker can start between that wait and
    // the deletion here.
    t_pStaticInstance.ResetForTesting();
}

CCommManager::CCommManager()
{
    setObjectName(QStringLiteral("Managing Communication with PC"));
    // Its messages are handled where the windows live, not on a worker that
    // happened to ask first and may end.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    _InitAuthorInfo();
}

void CCommManager::_InitAuthorInfo()
{
    // The owner code under which the manager reads the user file.
    constexpr uint16_t kOwner = 202;
    uint32_t status = 0;
    QByteArray record;
    if (!CNimBDUtil().ReadUserInfo(status, kOwner, record))
        return;
    // Only the leading 16-bit field counts: 1 means that a password is in use, any other value
    // that none is.
    platform::ByteReader in(record.constData(), size_t(record.size()));
    m_usePassword = in.ReadU16() == 1;
    // The user record is overwritten with zeros before its buffer is released.
    record.fill('\0');
}

CCommManager::~CCommManager()
{
    // Workers must be joined before the members go: they may still use the manager, and destroying
    // a std::thread that is still joinable ends the program.
    StopWorkers();
    t_pStaticInstance.Forget(this);
}

platform::WindowId CCommManager::GetWindow()
{
    platform::QtPoster* poster = platform::QtPoster::Installed();
    return poster ? poster->Bind(this) : 0;
}

bool CCommManager::StartServer(bool start)
{
    static_cast<void>(start);
    // The link's sockets take these; reading also creates the settings file
    // with its defaults when it is missing.
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    static_cast<void>(settings.GetTCPIPPort());
    static_cast<void>(settings.GetBaudrate());
    return true;
}

bool CCommManager::StopServer() { return true; }

bool CCommManager::event(QEvent* event)
{
    // Other event types go to QObject, which handles timers, deferred deletion and the like.
    // Message numbers without a case below end there too.
    if (event->type() != platform::MessageEvent::EventType())
        return QObject::event(event);
    auto* message = static_cast<platform::MessageEvent*>(event);
    switch (message->Message()) {
    case kProjectDownloadMessage:
        message->SetResult(OnProjectDownload(message->WParam(), message->LParam()));
        return true;
    case kUsbProjectDownloadMessage:
        message->SetResult(OnUSBProjectDownload(message->WParam(), message->LParam()));
        return true;
    case kFinishUpdateModuleMessage:
        message->SetResult(OnFinishUpdateModule(message->WParam(), message->LParam()));
        return true;
    default:
        return QObject::event(event);
    }
}

intptr_t CCommManager::OnProjectDownload(uintptr_t wParam, intptr_t lParam)
{
    // With wParam 1, lParam is a raw pointer to a record made with new. Once the worker has
    // started, ProjectInstallThread deletes it, so it must not be touched here after that.
    if (wParam != kDownloadRecord)
        return 0;
    auto* record = reinterpret_cast<_tagDOWNLOADINFO*>(lParam);
    if (!record)
        return 0;
    // The worker owns the record; one that never starts must not leak it.
    if (!StartWorker([record] { CNimBDUtil::ProjectInstallThread(record); }))
        delete record;
    return 0;
}

intptr_t CCommManager::OnUSBProjectDownload(uintptr_t wParam, intptr_t lParam)
{
    // The argument block is the sender's new[] bytes; one that no worker
    // takes is freed here.
    StartRegistered(Body(g_usbInstallBody), "USB install", wParam, lParam,
                    [wParam] { delete[] reinterpret_cast<uint8_t*>(wParam); });
    return 0;
}

intptr_t CCommManager::OnFinishUpdateModule(uintptr_t wParam, intptr_t lParam)
{
    // Here the argument to free is lParam, not wParam. It is deleted as a single object of this
    // type, so the sender must have made it with plain new.
    StartRegistered(Body(g_updateFinishBody), "module-update finish", wParam, lParam,
                    [lParam] { delete reinterpret_cast<_tagUpdateModuleExt*>(lParam); });
    return 0;
}

void CCommManager::StartRegistered(const WorkerBody& body, const char* what, uintptr_t wParam, intptr_t lParam,
                                   const std::function<void()>& discard)
{
    // Discard runs in just the two cases where no worker took the argument. Once a worker has
    // started, its body owns the argument, and running discard as well would free it twice.
    if (!body) {
        platform::DebugLog(QStringLiteral("CCommManager: no %1 to start").arg(QLatin1String(what)));
        discard();
        return;
    }
    // The worker gets its own copy of the body, which stays valid if another one is registered
    // while it runs.
    if (!StartWorker([body, wParam, lParam] { body(wParam, lParam); }))
        discard();
}

void CCommManager::SetUsbInstallBody(WorkerBody body)
{
    std::lock_guard lock(g_bodyLock);
    // Replaces the body for messages handled from now on. An empty function takes the registration
    // back, after which the argument block of each such message is freed unread.
    g_usbInstallBody = std::move(body);
}

void CCommManager::SetUpdateFinishBody(WorkerBody body)
{
    std::lock_guard lock(g_bodyLock);
    g_updateFinishBody = std::move(body);
}

bool CCommManager::StartWorker(std::function<void()> body)
{
    std::lock_guard lock(m_workerLock);
    // Tested under the same lock that covers the insertion below. StopWorkers therefore either
    // finds the new worker in the list and waits for it, or has set the flag first and the worker
    // is refused.
    if (m_closing)
        return false;
    // Workers that ended are joined here, as each new one starts.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // The flag is set after the body has returned, so this join waits only for the thread's
        // last moments and does not hold up the calling thread for a whole install.
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    // The thread and its list entry share the flag. The thread may run before its entry is in the
    // list, so it cannot refer to the entry itself.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({std::thread([body = std::move(body), done] {
                             // An exception that leaves the body would end the program, as for any
                             // std::thread, so bodies have to handle their own.
                             body();
                             done->store(true);
                         }),
                         done});
    return true;
}

void CCommManager::WaitForWorkers()
{
    // The list is emptied under the lock but joined outside it, so that StartWorker does not block
    // meanwhile. A worker must not call this, since it could end up waiting for itself.
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workerLock);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers)
        worker.thread.join();
}

void CCommManager::StopWorkers()
{
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workerLock);
        // The flag is never cleared, so a stopped manager stays stopped. A second call finds an
        // empty list and returns at once, which happens when the destructor runs after
        // ResetForTesting.
        m_closing = true;
        workers.swap(m_workers);
    }
    for (Worker& worker : workers)
        worker.thread.join();
}

bool CCommManager::UsePassword() const
{
    std::lock_guard lock(m_lock);
    return m_usePassword;
}

void CCommManager::UsePassword(bool use)
{
    std::lock_guard lock(m_lock);
    m_usePassword = use;
}

uint32_t CCommManager::NoteWrongPassword()
{
    std::lock_guard lock(m_lock);
    // Starts at 250 ms and doubles once for each wrong guess before this one: 250, 500, 1000,
    // 2000, 4000, then 8000 from the sixth guess on. The loop stops at the limit, so a large count
    // neither overflows the pause nor costs time. The wait itself is left to the caller, outside
    // the lock.
    uint32_t pause = kFirstWrongPasswordPauseMs;
    for (unsigned i = 0; i < m_wrongPasswords && pause < kLongestWrongPasswordPauseMs; ++i)
        pause *= 2;
    ++m_wrongPasswords;
    return std::min(pause, kLongestWrongPasswordPauseMs);
}

void CCommManager::NoteRightPassword()
{
    std::lock_guard lock(m_lock);
    // The next wrong guess starts again at the shortest pause.
    m_wrongPasswords = 0;
}

uint16_t CCommManager::GetEngineState() const
{
    std::lock_guard lock(m_lock);
    return m_engineState;
}

void CCommManager::SetEngineState(uint16_t value)
{
    std::lock_guard lock(m_lock);
    // From 0x0108, the value 0x0002 gives 0x0102, 0x1000 gives 0x1008 and 0 gives 0x0008. When
    // both bytes are set, only the low one is taken over, so changing both needs two calls. The
    // low byte cannot be set to zero this way.
    if (value & 0x00FF)
        m_engineState = static_cast<uint16_t>((m_engineState & 0xFF00) | (value & 0x00FF));
    else if (value & 0xFF00)
        m_engineState = static_cast<uint16_t>((m_engineState & 0x00FF) | (value & 0xFF00));
    else
        m_engineState &= 0x00FF;
}

void CCommManager::RegisterManageable(CManageableInterface* object)
{
    if (!object)
        return;
    std::lock_guard lock(m_lock);
    // The list holds plain pointers and does not own the objects. An object has to be removed with
    // RemoveManageable before it is destroyed.
    if (std::find(m_manageables.begin(), m_manageables.end(), object) != m_manageables.end()) {
        // The progress step carries its error code in the high word, so 36 is posted as 0x240000.
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kProgressError,
                          static_cast<intptr_t>(kErrorRegisterTwice) << 16);
        return;
    }
    m_manageables.push_back(object);
    const unsigned id = object->GetApplicationID();
    // An object that joins late is told of the authority in force; its answer is not looked at,
    // and it stays registered either way. The global authority goes before an application's.
    if (m_globalHeld)
        object->Hold(kHoldGlobal, m_globalHolder, m_globalArgument);
    else if (id < kApplicationCount && m_applications[id] != 0)
        object->Hold(kHoldApplication, id, m_applications[id]);
}

void CCommManager::RemoveManageable(CManageableInterface* object)
{
    // Waits until a round of Hold or Release on another thread is over. Hold and Release must not
    // call this themselves: the recursive lock would let them in, and the erase would upset the
    // loop that is calling them.
    std::lock_guard lock(m_lock);
    const auto found = std::find(m_manageables.begin(), m_manageables.end(), object);
    if (found != m_manageables.end())
        m_manageables.erase(found);
}

void CCommManager::ReleaseAllLocked()
{
    // The caller holds m_lock. Release also reaches objects that were never asked to hold, so it
    // has to be harmless for them.
    for (CManageableInterface* object : m_manageables)
        object->Release();
}

bool CCommManager::GetGlobalAuthority(CManageableInterface* requester, unsigned argument)
{
    if (!requester)
        return false;
    std::lock_guard lock(m_lock);
    // One party at a time: a session whose command was under way when
    // another took the device was held after it looked, and is refused here
    // without releasing what the holder holds.
    if (m_globalHeld)
        return false;
    const unsigned id = requester->GetApplicationID();
    for (CManageableInterface* object : m_manageables) {
        // The requester is not asked to hold, since it is the one that will use the device.
        if (object == requester)
            continue;
        if (!object->Hold(kHoldGlobal, id, argument)) {
            // The refusal may come halfway through the list. Everything is released, including the
            // objects behind the one that refused, so that no object stays held for an authority
            // nobody got.
            ReleaseAllLocked();
            return false;
        }
    }
    m_globalHeld = true;
    m_globalHolder = id;
    m_globalArgument = argument;
    return true;
}

void CCommManager::ReleaseGlobalAuthority()
{
    std::lock_guard lock(m_lock);
    // There is no check of who calls, and calling without a held authority is allowed: the objects
    // are then just released once more.
    ReleaseAllLocked();
    m_globalHeld = false;
    m_globalHolder = 0;
    m_globalArgument = 0;
}

unsigned CCommManager::GlobalHolder() const
{
    std::lock_guard lock(m_lock);
    return m_globalHolder;
}

bool CCommManager::GetApplicationAuthority(unsigned applicationId, unsigned argument)
{
    if (applicationId >= kApplicationCount)
        return false;
    std::lock_guard lock(m_lock);
    // The stored argument doubles as the marker of a held application, so an argument of 0 leaves
    // the application counting as not held.
    if (m_applications[applicationId] != 0) {
        for (CManageableInterface* object : m_manageables) {
            if (object->GetApplicationID() != applicationId)
                continue;
            if (!object->Hold(kHoldApplication, applicationId, argument)) {
                ReleaseApplicationLocked(applicationId);
                return false;
            }
        }
    }
    m_applications[applicationId] = argument;
    return true;
}

void CCommManager::ReleaseApplicationLocked(unsigned applicationId)
{
    for (CManageableInterface* object : m_manageables) {
        if (object->GetApplicationID() == applicationId)
            object->Release();
    }
}

void CCommManager::ReleaseApplicationAuthority(unsigned applicationId)
{
    if (applicationId >= kApplicationCount)
        return;
    std::lock_guard lock(m_lock);
    ReleaseApplicationLocked(applicationId);
    m_applications[applicationId] = 0;
}

bool CCommManager::IsHeldApplication(unsigned applicationId) const
{
    if (applicationId >= kApplicationCount)
        return false;
    std::lock_guard lock(m_lock);
    return m_applications[applicationId] != 0;
}

bool CCommManager::GetProtocolAuthority(unsigned protocol)
{
    static_cast<void>(protocol);
    std::lock_guard lock(m_lock);
    return true;
}

void CCommManager::ReleaseProtocolAuthority(unsigned protocol)
{
    static_cast<void>(protocol);
    std::lock_guard lock(m_lock);
}

QString CCommManager::GetErrorMsg(uint16_t code)
{
    const char* text = ErrorText(code);
    if (!text)
        return QString();
    const QString runtime = CProductInfo::ProductName(kRuntimeRow);
    const QString tool = CProductInfo::ProductName(kToolRow);
    QString message = QString::fromLatin1(text);
    // Code 34 names the tool first and the runtime second, in the order of its placeholders. All
    // other codes get the runtime's name, which changes nothing in texts without a %s.
    if (code == 34)
        message = Fill(message, {tool, runtime});
    else if (code == 35)
        message = Fill(message, {tool});
    else
        message = Fill(message, {runtime});
    // At most 199 characters, which leaves room for the terminator in a buffer of 200.
    return message.left(kMessageBuffer - 1);
}
