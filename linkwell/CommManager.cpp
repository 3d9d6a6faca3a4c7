/*
 * Grants authorities by asking the registered objects one after another to hold, and remembers a
 * grant so that an object registered later is asked as well. When one refuses, objects are
 * released again before the caller gets false. The object list, the holders, the engine state and
 * the password flag share m_lock, which stays taken during Hold and Release. It is recursive, so
 * an object may call back on the same thread, but it must not register or remove objects while a
 * loop walks the list. Install error codes are turned into texts apart from this state.
 */
#include "linkwell/CommManager.h"

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/NimBDUtil.h"
#include "platform/ByteReader.h"
#include "platform/Poster.h"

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

// Codes without a text give null, which GetErrorMsg turns into an empty string. A %s stands for a
// product name that GetErrorMsg picks by code, so a new text that does not name just the runtime
// needs a branch there.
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
    // The code RegisterManageable posts when an object is registered twice.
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
    QString result;
    qsizetype from = 0;
    auto name = names.begin();
    // For "A %s B %s" with X and Y, the first pass adds "A X" and goes on at 4, the second adds "
    // B Y". The search runs over text and not result, so a %s inside a name stays as it is. Spare
    // names are ignored, and a %s left without a name is kept.
    for (qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0 && name != names.end();
         at = text.indexOf(QLatin1String("%s"), from)) {
        result += text.mid(from, at - from) + *name++;
        from = at + 2;
    }
    return result + text.mid(from);
}

}  // namespace

CCommManager* CCommManager::GetInstance()
{
    // Written inside a member function, the lambda can reach the private constructor.
    return t_pStaticInstance.Instance([] { return new CCommManager; });
}

void CCommManager::ResetForTesting() { t_pStaticInstance.ResetForTesting(); }

CCommManager::CCommManager()
{
    setObjectName(QStringLiteral("Managing Communication with PC"));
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
    platform::ByteReader in(record.constData(), size_t(record.size()));
    // The record starts with a 16-bit field, and only the value 1 there turns the password on.
    m_usePassword = in.ReadU16() == 1;
    record.fill('\0');
}

CCommManager::~CCommManager() { t_pStaticInstance.Forget(this); }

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

uint16_t CCommManager::GetEngineState() const
{
    std::lock_guard lock(m_lock);
    return m_engineState;
}

void CCommManager::SetEngineState(uint16_t value)
{
    std::lock_guard lock(m_lock);
    // From 0x0108, the value 0x02 gives 0x0102, then 0x1000 gives 0x1002, then 0 gives 0x0002.
    // When both bytes are set only the low one is taken, so changing both needs two calls. No
    // value clears the low byte.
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
    if (std::find(m_manageables.begin(), m_manageables.end(), object) != m_manageables.end()) {
        // The error code travels in the high word: 36 << 16 is 0x240000.
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, kProgressError,
                          static_cast<intptr_t>(kErrorRegisterTwice) << 16);
        return;
    }
    m_manageables.push_back(object);
    const unsigned id = object->GetApplicationID();
    // A global authority goes first, so a new object is asked for one kind of hold at most. The
    // test of id keeps an application number outside the table from indexing it.
    if (m_globalHolder != 0)
        object->Hold(kHoldGlobal, m_globalHolder, m_globalArgument);
    else if (id < kApplicationCount && m_applications[id] != 0)
        object->Hold(kHoldApplication, id, m_applications[id]);
}

// The list holds plain pointers and owns no object, so each must be removed before it is
// destroyed. The lock makes a removal wait for a grant running on another thread. An object that
// is not in the list is ignored.
void CCommManager::RemoveManageable(CManageableInterface* object)
{
    std::lock_guard lock(m_lock);
    const auto found = std::find(m_manageables.begin(), m_manageables.end(), object);
    if (found != m_manageables.end())
        m_manageables.erase(found);
}

// Needs m_lock taken. It also reaches objects that were not asked to hold, a registered requester
// among them, so their Release has to cope with that.
void CCommManager::ReleaseAllLocked()
{
    for (CManageableInterface* object : m_manageables)
        object->Release();
}

bool CCommManager::GetGlobalAuthority(CManageableInterface* requester, unsigned argument)
{
    if (!requester)
        return false;
    std::lock_guard lock(m_lock);
    const unsigned id = requester->GetApplicationID();
    for (CManageableInterface* object : m_manageables) {
        // Compared by address, so other objects of the requester's own application are still
        // asked.
        if (object == requester)
            continue;
        if (!object->Hold(kHoldGlobal, id, argument)) {
            ReleaseAllLocked();
            return false;
        }
    }
    // Recorded only once every other object has agreed; from here on RegisterManageable asks
    // newcomers to hold for this ID and argument.
    m_globalHolder = id;
    m_globalArgument = argument;
    return true;
}

void CCommManager::ReleaseGlobalAuthority()
{
    std::lock_guard lock(m_lock);
    ReleaseAllLocked();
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
    // The table keeps the argument itself and 0 means free, so a grant needs a nonzero argument to
    // count as held. With a first argument of 7 nobody is asked and 7 is stored; a second call
    // with 9 asks each object of the application to hold with 9 and stores 9 when all agree.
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

// Needs m_lock taken. Only the objects are released; the table entry is left to the caller.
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
    // Makes the application free again, so the next request for it is granted without asking its
    // objects.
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
    // The names go in the order of the text's placeholders: code 34 names the tool to download
    // from first, then the runtime whose version it has to match. The last branch also serves
    // texts without a %s, which Fill returns unchanged.
    if (code == 34)
        message = Fill(message, {tool, runtime});
    else if (code == 35)
        message = Fill(message, {tool});
    else
        message = Fill(message, {runtime});
    // Keeps at most 199 characters, leaving the last place of the buffer length for a terminating
    // zero.
    return message.left(kMessageBuffer - 1);
}
