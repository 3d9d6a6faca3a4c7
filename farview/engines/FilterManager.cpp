#include "farview/engines/FilterManager.h"

#include "farview/engines/EngineRows.h"
#include "include/PathType.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/project/GlobalScriptInfo.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/WholeFile.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "scriven/trigger/GlobalScriptFilter.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/windows/GlobalWndObj.h"

#include <QByteArray>

kernit::SingletonSlot<CFilterManager> CFilterManager::t_pInstance;

namespace {

// The engine files in the order they load: the order of the filters in each
// engine follows it.
const char* const kEngineFiles[] = {
    "recipe.dat",       "logging.dat",   "systemalarm.dat", "flowalarm.dat",
    "historyalarm.dat", "scheduler.dat", "soundalarm.dat",
};

}  // namespace

// The manager's side of the engines' contract.
class CFilterManager::EngineHost : public CEngineHost {
public:
    explicit EngineHost(CFilterManager& manager) : m_manager(manager) {}

    platform::Event& StopEvent() override { return *m_manager.m_stopEvent; }
    std::atomic<int32_t>& RunningThreads() override { return m_manager.m_runningThreads; }
    void RegisterDevices(std::vector<CDeviceInfo>& devices) override
    {
        CSharedMemory* memory = CSharedMemory::GetInstance();
        if (!devices.empty() && memory)
            memory->InsertGlobalDevices(devices);
    }
    void UseRegion(ARCHIVE_TYPE region) override { CNimArchiveManager::UseRegion(region); }
    platform::WindowId MainWindow() const override { return CProductInfo::GetMainWindow(); }
    platform::Poster& Poster() override { return platform::CurrentPoster(); }
    bool IsRunning() const override { return m_manager.IsRunning(); }
    bool WaitForScreenSwitch() override { return m_manager.IsRunning(); }

private:
    CFilterManager& m_manager;
};

struct CFilterManager::Worker {
    std::thread thread;
};

CFilterManager::CFilterManager()
    : m_rows(MakeEngineRows()),
      m_host(std::make_unique<EngineHost>(*this)),
      m_stopEvent(std::make_unique<platform::Event>(true, false))
{
}

CFilterManager* CFilterManager::Instance()
{
    return t_pInstance.Instance([] { return new CFilterManager; });
}

void CFilterManager::ResetForTesting()
{
    t_pInstance.ResetForTesting();
}

CFilterManager::~CFilterManager()
{
    Stop();
    Release();
    t_pInstance.Forget(this);
}

void CFilterManager::SetEngineRows(std::vector<std::unique_ptr<CEngineRow>> rows)
{
    m_rows = std::move(rows);
}

CEngineHost& CFilterManager::Host()
{
    return *m_host;
}

int CFilterManager::LoadEngineFiles()
{
    for (auto& row : m_rows)
        row->Prepare(*m_host);
    RegisterSystemDevices();
    const QString folder = CProductInfo::PathText(PATH_PRJSAVE);
    for (const char* name : kEngineFiles)
        LoadEngineFile(folder + QLatin1String(name));
    CreateGlobalScriptFilters();
    LoadEngineFile(CProductInfo::PathText(PATH_NIMLINK) + QStringLiteral("nimlink.dat"));
    for (auto& row : m_rows)
        row->Loaded(*m_host);
    return 0;
}

void CFilterManager::LoadEngineFile(const QString& panelPath)
{
    QByteArray bytes;
    if (!ReadWholeFile(panelPath, &bytes))
        return;  // a project without this engine has no file
    CreateFilters({reinterpret_cast<const uint8_t*>(bytes.constData()),
                   static_cast<size_t>(bytes.size())},
                  panelPath);
}

void CFilterManager::CreateFilters(std::span<const uint8_t> file, const QString& name)
{
    platform::ByteReader in(file);
    CSectionHead head;
    head.code = in.ReadU16();
    head.content = in.ReadU32();
    head.count = in.ReadU16();
    if (in.Failed()) {
        platform::DebugLog(QStringLiteral("engine file %1: %2 bytes, shorter than its head")
                               .arg(name)
                               .arg(file.size()));
        return;
    }
    if (head.content == 0)
        return;
    for (auto& row : m_rows) {
        const auto codes = row->Sections();
        if (std::find(codes.begin(), codes.end(), head.code) == codes.end())
            continue;
        platform::ByteReader body(file.subspan(kSectionHeadSize));
        row->LoadSection(head, body, *m_host);
        if (body.Failed())
            platform::DebugLog(QStringLiteral("engine file %1: section 0x%2 runs past the end of "
                                              "the file; the records before it are kept")
                                   .arg(name)
                                   .arg(head.code, 4, 16, QLatin1Char('0')));
        return;
    }
}

void CFilterManager::RegisterSystemDevices() {}

void CFilterManager::CreateGlobalScriptFilters() {}

int CFilterManager::Start()
{
    return 0;
}

void CFilterManager::SetScreenManagerWnd() {}

bool CFilterManager::ClearStorage(uint32_t flags, uint32_t id)
{
    for (auto& row : m_rows)
        row->ClearStorage(flags, id);
    return false;
}

void CFilterManager::CloseGlobalWindows() {}

void CFilterManager::ShutdownFilters()
{
    for (auto& row : m_rows)
        row->ShutdownFilters();
}

int CFilterManager::Stop()
{
    return 0;
}

void CFilterManager::Release()
{
    for (auto& row : m_rows)
        row->Release();
}

void CFilterManager::PollLanguage() {}

void CFilterManager::PollAlarmDevices() {}

void CFilterManager::PollScreens() {}

bool CFilterManager::PollLogging()
{
    return false;
}

bool CFilterManager::AreThreadsRunning() const
{
    return false;
}

bool CFilterManager::IsThreadRunning(int) const
{
    return false;
}
