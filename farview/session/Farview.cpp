#include "farview/session/Farview.h"

#include "kernit/backup/NVRAMManager.h"

#include "farview/shell/AppProfile.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/session/NimLinkDataClient.h"
#include "farview/session/ProgressDlg.h"
#include "meshwire/LinkConstants.h"
#include "farview/modeldb/SqliteHandles.h"
#include "farview/runtime/ScreenPictures.h"
#include "farview/shell/NumberFormat.h"
#include "farview/shell/ResManager.h"
#include "farview/shell/RunFolders.h"
#include "include/PathType.h"
#include "kernit/backup/NVRAMManager.h"
#include "kadkit/KadResourceUtil.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageChanges.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/NamedLock.h"
#include "platform/SpareThreads.h"

#include <QCursor>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

CFarview* CFarview::t_pFarview = nullptr;

namespace {

const CKadRuntimeClass kFarviewClass = {"CFarview", 1, &CFarview::CreateObject, CKadkitItem::GetThisClass()};
const bool kRegistered = (CKadRuntimeClass::Register(&kFarviewClass), true);

constexpr uint32_t kNoResponse = 113;
constexpr int kModelLockRounds = 30;
constexpr uint32_t kModelLockWaitMs = 100;
// Another program may hold a write lock on the table for a moment: the read
// waits that long rather than go without the models, looking again so often.
constexpr uint64_t kModelTableBusyMs = 5000;
constexpr uint32_t kModelTableBusyPollMs = 10;
constexpr uint32_t kVersionDiffers = 110;
constexpr uint32_t kProjectChanged = 111;
constexpr uint32_t kTooManySessions = 112;
constexpr uint32_t kRemoteRefused = 120;
constexpr int kNoCtrlRightCursor = 106;
// The one try of the session's release while the program ends.
constexpr int kStoppingReleaseMs = 2000;
// About as many threads as the runtime's engines, acquisition and screen
// window start together (a few dozen for a project with every engine).
constexpr size_t kRuntimeThreads = 32;

// Installed on the user-interface thread, read by the status monitor's too.
std::mutex g_servicesLock;

CFarview::DeviceServices& Services()
{
    static CFarview::DeviceServices services;
    return services;
}

CFarview::NvramWriter& Writer()
{
    static CFarview::NvramWriter writer;
    return writer;
}

QString Dotted(uint32_t address)
{
    return QString::asprintf("%d.%d.%d.%d", int(address >> 24), int((address >> 16) & 0xFF),
                             int((address >> 8) & 0xFF), int(address & 0xFF));
}

int Tell(uint32_t stringId, QMessageBox::Icon icon = QMessageBox::Warning, const QString& text = QString())
{
    CResManager res;
    return FarviewMessageBox(nullptr, text.isEmpty() ? CResManager::LoadString(stringId) : text, icon);
}

// SQLite's own wait for a lock sleeps on the system's clock; this one waits
// on the program's. `since` holds the tick at which the wait began.
int WaitWhileBusy(void* since, int tries)
{
    auto& start = *static_cast<uint64_t*>(since);
    platform::Clock& clock = platform::CurrentClock();
    if (tries == 0)
        start = clock.TickCount64();
    if (clock.TickCount64() - start >= kModelTableBusyMs)
        return 0;
    clock.Sleep(kModelTableBusyPollMs);
    return 1;
}

// The last failed read of the model table that the user was told of: the
// same failure again (each online project reads the table) is not told twice.
QString& ToldModelTableFailure()
{
    static QString told;
    return told;
}

void TellModelTableFailure(const QString& failure)
{
    if (failure == ToldModelTableFailure())
        return;
    ToldModelTableFailure() = failure;
    FarviewMessageBox(nullptr,
                      QStringLiteral("The panel-model table %1.\n\nPanel model "
                                     "names, screen sizes and memory sizes are not known until it "
                                     "is read again at the next connection.")
                          .arg(failure),
                      QMessageBox::Warning);
}

}  // namespace

void CFarview::SetDeviceServices(DeviceServices services)
{
    std::lock_guard lock(g_servicesLock);
    Services() = std::move(services);
}

CFarview::DeviceServices CFarview::DeviceServicesInForce()
{
    std::lock_guard lock(g_servicesLock);
    return Services();
}

CFarview::NvramWriter CFarview::NvramWriterInForce()
{
    if (Writer())
        return Writer();
    // The PC's NVRAM: the battery-backed memory the archive regions use.
    return [](uint32_t offset, const uint8_t* data, uint32_t size) {
        CNVRAMManager* nvram = CNVRAMManager::GetInstance();
        return nvram && nvram->Write(offset, data, size);
    };
}

void CFarview::SetNvramWriter(NvramWriter writer)
{
    Writer() = std::move(writer);
}

std::unique_ptr<CFarview> CFarview::Create()
{
    if (t_pFarview)
        return nullptr;
    return std::unique_ptr<CFarview>(new CFarview);
}

std::unique_ptr<COnlineProject> CFarview::CreateOnlineProject()
{
    return Create();
}

void CFarview::ResetForTesting()
{
    ToldModelTableFailure().clear();
    SetDeviceServices({});
    SetNvramWriter({});
    SetPasswordPromptForTesting({});
}

const CKadRuntimeClass* CFarview::GetThisClass()
{
    return &kFarviewClass;
}

CKadkitItem* CFarview::CreateObject()
{
    // One online project at a time: a reader by class name gets one (and
    // owns it) only while none exists.
    return Create().release();
}

const CKadRuntimeClass* CFarview::GetRuntimeClass() const
{
    return &kFarviewClass;
}

CFarview::CFarview()
{
    t_pFarview = this;
    SetType(kItemType);
    QString failure;
    if (ReadModelTable(ModelDatabasePath(), m_models, &failure))
        ToldModelTableFailure().clear();
    else
        TellModelTableFailure(failure);
    Reset();
}

CFarview::~CFarview()
{
    StopMonitor();
    CleanUp();
    m_pClient.reset();
    if (t_pFarview == this)
        t_pFarview = nullptr;
}

QString CFarview::ModelDatabasePath()
{
    return platform::ProgramDir() + QLatin1Char('/') + CLanguageResources::LanguageFolderInUse() +
           QStringLiteral("/ZODOR.db");
}

bool CFarview::ReadModelTable(const QString& path, std::map<uint32_t, ModelInfo>& models,
                              QString* failure)
{
    // The table is read-only reference data beside the program; SQLite's own
    // file locking keeps a concurrent reader safe, and the named lock keeps
    // the read away from a program that installs a new table. A lock left by a
    // program that died must not stop the start, so the wait is bounded.
    platform::NamedLock lock(QString::fromLatin1(kModelTableLock));
    lock.Acquire(kModelLockRounds, kModelLockWaitMs, kModelLockWaitMs);
    const QString file = QFileInfo(path).absoluteFilePath();
    // Outlives the connection that waits with it.
    uint64_t busySince = 0;
    SqliteDatabase db;
    // The file and SQLite's own words for what went wrong.
    const auto fail = [&](int rc) {
        const QString why =
            QStringLiteral("%1 cannot be read: %2 (SQLite error %3)")
                .arg(file, QString::fromUtf8(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)))
                .arg(db ? sqlite3_extended_errcode(db.get()) : rc);
        platform::DebugLog(QStringLiteral("model table ") + why);
        if (failure)
            *failure = why;
        return false;
    };
    int rc = OpenSqlite(file.toUtf8().constData(), SQLITE_OPEN_READONLY, db);
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_busy_handler(db.get(), &WaitWhileBusy, &busySince);
    static const char kQuery[] =
        "SELECT HMI.HMIRealID, HMI.RESOLUTIONX, HMI.RESOLUTIONY, HMI.HMITYPE, HMI.nLogAreaSize FROM HMI";
    SqliteStatement stmt;
    rc = PrepareSqlite(db.get(), kQuery, stmt);
    if (rc != SQLITE_OK)
        return fail(rc);
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const auto id = static_cast<uint32_t>(sqlite3_column_int(stmt.get(), 0));
        ModelInfo& model = models[id];
        model.resolutionX = static_cast<uint32_t>(sqlite3_column_int(stmt.get(), 1));
        model.resolutionY = static_cast<uint32_t>(sqlite3_column_int(stmt.get(), 2));
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 3));
        model.name = text ? QString::fromUtf8(text) : QString();
        model.memoryCode = static_cast<uint32_t>(sqlite3_column_int(stmt.get(), 4));
    }
    return rc == SQLITE_DONE || fail(rc);
}

bool CFarview::IsScreenSync() const
{
    const CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    return screens && m_bConnected && screens->IsScreenSyncMode();
}

_tagPANEL_STATUS CFarview::GetPanelStatus() const
{
    std::lock_guard lock(m_statusLock);
    return m_status;
}

uint16_t CFarview::GetResolutionX() const
{
    auto it = m_models.find(GetPanelStatus().dwModelID);
    return it == m_models.end() ? 0 : static_cast<uint16_t>(it->second.resolutionX);
}

uint16_t CFarview::GetResolutionY() const
{
    auto it = m_models.find(GetPanelStatus().dwModelID);
    return it == m_models.end() ? 0 : static_cast<uint16_t>(it->second.resolutionY);
}

bool CFarview::SetNoCtrlRightCursor(QWidget* window)
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    const QImage image = bundle ? bundle->Cursor(kNoCtrlRightCursor) : QImage();
    if (image.isNull())
        return false;
    if (window)
        window->setCursor(QCursor(QPixmap::fromImage(image), 0, 0));
    return true;
}

QString CFarview::GetAuthorityHolderText() const
{
    const uint32_t holder = m_dwHolderAddress;
    const uint16_t holderSession = m_wHolderSessionId;
    // The panel holds it only when no session does: a program that announced
    // no address of its own still holds it through its session.
    if (holder == 0 && holderSession == 0)
        return QStringLiteral("Orsa Panel");
    if (holderSession != m_wSessionId)
        return holder != 0 ? QStringLiteral("Farview [%1]").arg(Dotted(holder)) : QStringLiteral("Farview");
    return QString();
}

void CFarview::SetProjectIdentity(uint16_t modelId, uint32_t projectStamp)
{
    m_wModelId = modelId;
    m_dwProjectStamp = projectStamp;
}

void CFarview::SetDocumentIdentity(uint16_t modelID, uint32_t panelAddress, uint32_t projectStamp)
{
    SetProjectIdentity(modelID, projectStamp);
    m_dwPanelAddress = panelAddress;
}

QString CFarview::ConnectionTitle() const
{
    auto it = m_models.find(GetPanelStatus().dwModelID);
    const QString address = QStringLiteral("[%1]").arg(Dotted(m_dwPanelAddress));
    if (it == m_models.end() || it->second.name.isEmpty())
        return address;
    return it->second.name + QLatin1Char(' ') + address;
}

int CFarview::Connect(uint32_t panelAddress, CNimLLinkManager* manager)
{
    m_bConnectCancelled = false;
    // Ready before the upload's dialog may show it.
    const CDrawingThreads::Job picture = CProgressDlg::PrepareBusyPicture();
    PrepareLink(panelAddress, manager);
    _tagPANEL_STATUS status;
    int filesWanted = 1;
    if (!ReadPanelStatus(status) || !DecideUpload(status, filesWanted) || !ProbeSession() ||
        !UploadFromPanel(status, filesWanted) || !OpenMonitoredSession()) {
        // A failed attempt keeps no link registration: the next one starts
        // from scratch, and a destroyed client is never reachable.
        AbandonLink();
        return 0;
    }
    return 1;
}

void CFarview::PrepareLink(uint32_t panelAddress, CNimLLinkManager* manager)
{
    m_pManager = manager;
    m_dwPanelAddress = panelAddress;
    if (!m_pClient)
        m_pClient = std::make_unique<CNimLinkDataClient>();
    m_pClient->Init(manager);
    m_pClient->SetPanelAddress(panelAddress);
    m_pClient->SetTimeout(CAppProfile::GetInt(profile::kMonitorTimeout));
    m_pClient->SetRetryCount(CAppProfile::GetInt(profile::kMonitorRetry));
    const int adapter = CAppProfile::GetInt(profile::kNetworkAdapter);
    m_dwLocalAddress = GetAdapterAddress(adapter);
    if (CAppProfile::GetInt(profile::kUseConnect1to1) != 0)
        AddOneToOneAddress(panelAddress, adapter);
    m_pClient->SetLocalAddress(m_dwLocalAddress);
    m_pClient->ClearClosing();
}

void CFarview::AddOneToOneAddress(uint32_t panelAddress, int adapter)
{
    QStringList descriptions;
    QStringList addresses;
    ListAdapters(descriptions, addresses);
    m_oneToOne = OneToOneParams{};
    m_oneToOne.panelAddress = panelAddress;
    m_oneToOne.adapterAddress = AdapterAddressAt(addresses, adapter);
    // Without the temporary address the adapter's own one is announced.
    if (AddTemporaryAddress(m_oneToOne) && m_oneToOne.tempAddress != 0) {
        m_dwTempAddress = m_oneToOne.tempAddress;
        m_dwLocalAddress = m_oneToOne.tempAddress;
    }
}

namespace {

struct LinkJob {
    const std::function<int()>& exchange;
    int result = LINK_RESULT_ERROR;
};

}  // namespace

bool CFarview::RunOnLink(const std::function<int()>& exchange, int& result)
{
    LinkJob job{exchange};
    CProgressDlg dlg;
    dlg.SetWorker(
        [](CProgressDlg*, void* user, intptr_t, intptr_t) {
            auto* j = static_cast<LinkJob*>(user);
            j->result = j->exchange();
            return 1;
        },
        &job);
    dlg.SetCancel([this] { CancelConnect(); });
    dlg.DoModal();
    result = job.result;
    return !m_bConnectCancelled;
}

void CFarview::CancelConnect()
{
    m_bConnectCancelled = true;
    if (m_pClient)
        m_pClient->Cancel();
}

bool CFarview::ReadPanelStatus(_tagPANEL_STATUS& status)
{
    status = GetPanelStatus();
    int result = LINK_RESULT_ERROR;
    if (!RunOnLink([&] { return m_pClient->GetStatus(m_wSessionId, &status); }, result))
        return false;
    if (result != 0) {
        Tell(kNoResponse);
        return false;
    }
    {
        std::lock_guard lock(m_statusLock);
        m_status = status;
    }
    if (!status.AcceptsRemote()) {
        Tell(kRemoteRefused);
        return false;
    }
    if (status.dwLinkVersion != kLinkVersion) {
        CResManager res;
        const QString text =
            FormatNumbers(CResManager::LoadString(kVersionDiffers),
                          {2, 10, int(status.dwLinkVersion / 1000), int(status.dwLinkVersion % 1000 / 10)});
        Tell(kVersionDiffers, QMessageBox::Warning, text);
        return false;
    }
    // The model's screen size is known from here: the runtime's screen
    // pictures are made while the project comes up, and so are the threads
    // its engines start all at once after the upload.
    CScreenPictures::Prepare(QSize(GetResolutionX(), GetResolutionY()));
    platform::ReserveSpareThreads(kRuntimeThreads);
    return true;
}

bool CFarview::DecideUpload(const _tagPANEL_STATUS& status, int& filesWanted)
{
    filesWanted = 1;
    if ((m_wModelId != 0 && m_wModelId != status.dwModelID) ||
        (m_dwProjectStamp != 0 && m_dwProjectStamp != status.dwProjectStamp)) {
        CResManager res;
        return FarviewMessageBox(nullptr, CResManager::LoadString(kProjectChanged), QMessageBox::NoIcon,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    // Only a mirror that a completed upload filled may skip the files.
    if (m_wModelId != 0 && m_dwProjectStamp != 0)
        filesWanted = 0;
    return true;
}

bool CFarview::ProbeSession()
{
    // The panel must have room for this program before anything is copied.
    uint16_t session = 0;
    int result = LINK_RESULT_ERROR;
    if (!RunOnLink([&] { return m_pClient->OpenSession(m_dwLocalAddress, &session); }, result))
        return false;
    if (result != 0) {
        Tell(kNoResponse);
        return false;
    }
    if (session == 0) {
        Tell(kTooManySessions);
        return false;
    }
    return RunOnLink([&] { return m_pClient->ReleaseSession(session); }, result) && result == 0;
}

bool CFarview::UploadFromPanel(const _tagPANEL_STATUS& status, int filesWanted)
{
    // Until the upload completes the mirror is neither the project it held
    // nor the panel's: with no identity, the next connect copies everything.
    SetProjectIdentity(0, 0);
    if (!UploadProject(filesWanted)) {
        if (m_bConnectCancelled)
            return false;
        // A panel that answered is told apart from a silent one.
        Tell(kNoResponse, QMessageBox::Warning, m_strUploadFailure);
        return false;
    }
    SetProjectIdentity(static_cast<uint16_t>(status.dwModelID), status.dwProjectStamp);
    if (filesWanted)
        SetModifiedFlag(1);
    SetName(ConnectionTitle());
    return true;
}

bool CFarview::OpenMonitoredSession()
{
    uint16_t session = 0;
    int result = LINK_RESULT_ERROR;
    if (!RunOnLink([&] { return m_pClient->OpenSession(m_dwLocalAddress, &session); }, result))
        return false;
    if (result != 0) {
        Tell(kNoResponse);
        return false;
    }
    if (session == 0) {
        Tell(kTooManySessions);
        return false;
    }
    m_wSessionId = session;
    m_bConnected = true;
    StartMonitor();
    return true;
}

void CFarview::AbandonLink()
{
    if (m_pClient) {
        m_pClient->SetClosing();
        m_pClient->Exit();
    }
    SetName(QString());
    if (m_dwTempAddress != 0) {
        DeleteTemporaryAddress(m_oneToOne);
        m_dwTempAddress = 0;
    }
}

void CFarview::StopWaiting()
{
    m_bStopping = true;
    CancelConnect();
}

void CFarview::Release(int releaseSession)
{
    const bool wasConnected = m_bConnected.exchange(false);
    if (wasConnected && m_pClient && releaseSession == 1) {
        if (m_bStopping) {
            // The stop closed the client; a panel that answers still gets its
            // session back, one that is gone costs one short wait.
            m_pClient->ClearClosing();
            m_pClient->SetRetryCount(0);
            m_pClient->SetTimeout(
                std::min(CAppProfile::GetInt(profile::kMonitorTimeout), kStoppingReleaseMs));
        }
        m_pClient->ReleaseSession(m_wSessionId);
    }
    AbandonLink();
}

void CFarview::CleanUp()
{
    Release(1);
    // Only the folder this online project made for its run: whatever the
    // path table names by now, nothing else is ever deleted.
    if (!m_strMirrorRoot.isEmpty())
        CRunFolders::Remove(m_strMirrorRoot);
    m_strMirrorRoot.clear();
    for (auto& image : m_nvram)
        std::vector<uint8_t>().swap(image);
}

void CFarview::SetModifiedFlag(int flag)
{
    if (flag == 0)
        m_savedMirrorChanges = kernit::StorageChangeCount();
    CKadkitItem::SetModifiedFlag(flag);
}

int CFarview::IsModified() const
{
    return CKadkitItem::IsModified() != 0 || kernit::StorageChangeCount() != m_savedMirrorChanges ? 1 : 0;
}

void CFarview::Reset()
{
    CleanUp();
    // A fresh, empty mirror holds nothing the engines wrote.
    m_savedMirrorChanges = kernit::StorageChangeCount();
    m_wModelId = 0;
    m_bConnected = false;
    m_bCtrlRight = false;
    m_strMirrorRoot = CRunFolders::Create(QString::fromLatin1(CFarviewApp::kProfileName));
    if (m_strMirrorRoot.isEmpty())
        platform::DebugLog(QStringLiteral("online project: no folder for the mirror"));
    else
        CProductInfo::SetPath(PATH_PRJROOT, m_strMirrorRoot);
    m_dwPanelAddress = 0;
    m_dwTempAddress = 0;
    m_dwHolderAddress = 0;
    m_dwProjectStamp = 0;
    m_wSessionId = 0;
    m_wHolderSessionId = 0;
    m_nStatusTry = 0;
    m_nStatusTries = 0;
    std::lock_guard lock(m_statusLock);
    m_status = _tagPANEL_STATUS{};
    m_status.dwModelID = kEmptyModelId;
}

extern "C" int _IsBeingTimeout(int n)
{
    const CFarview* online = CFarview::GetInstance();
    if (!online || n < 0 || n > 31)
        return 0;
    return (online->GetPanelStatus().dwTimeoutBits >> n) & 1u ? 1 : 0;
}
