/*
 * Loads a project's engine files, hands each section to the engine that claims its code, then
 * drives the engines, the system triggers, the global scripts and the screen changes from four
 * threads. LoadEngineFiles builds the windows, filters and device registrations, Start raises the
 * running flag and launches the threads, Stop joins them, and Release deletes what the load built.
 * The screen poll idles until SetScreenManagerWnd, called after the load, gives it a window. The
 * threads share the running flag, the stop event and the screen-switch event, and a lock keeps the
 * global windows from being closed while the screen poll uses them.
 */
#include "farview/engines/FilterManager.h"

#include "farview/engines/EngineRows.h"
#include "include/PathType.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/backup/PrinterManager.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/GlobalScriptInfo.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/TextManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/WholeFile.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"
#include "platform/SpareThreads.h"
#include "scriven/trigger/GlobalScriptFilter.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/windows/GlobalWndObj.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

kernit::SingletonSlot<CFilterManager> CFilterManager::t_pInstance;

namespace {

// The user-interface thread sets a display's window (a new view shows the
// display) while the polls read it.
platform::WindowId WindowOf(_tagDispDevInfo& display)
{
    // The field itself is a plain one, so each access that can race with another thread has to be
    // atomic like this load; a plain write elsewhere would still be a data race.
    return std::atomic_ref(display.window).load();
}

constexpr uint32_t kControlPeriodMs = 20;
constexpr uint32_t kScreenPeriodMs = 10;
constexpr uint32_t kCounterStepMs = 100;
// Screen list ids carry a kind in the high word and the screen number in the low word: base screen
// 5 is looked up as 0x60005.
constexpr uint32_t kBaseScreenKind = 0x60000;
// The screen polls take this value as no screen at all and pass over it.
constexpr uint16_t kNoScreen = 0xFFFF;

// Waits for an event while delivering what other threads send to this
// thread's windows: the user-interface thread waits so for a worker that may
// be inside a send to it.
uint32_t WaitServingSends(platform::Event& event)
{
    // A plain wait here would deadlock: the worker would sit in its send until this thread
    // answers, and this thread would sit in the wait until the worker goes on.
    if (platform::QtPoster* qt = platform::QtPoster::Installed())
        return qt->WaitServingSends(event, platform::kInfinite);
    return event.Wait(platform::kInfinite);
}

bool ScreenExists(uint32_t id)
{
    // Without a screen list no screen exists, so the polls then ask for no screen change.
    CScreenList* screens = CScreenList::GetInstance();
    return screens && screens->GetScreenInfoObj(id);
}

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
    // Keeps only a reference and reads the manager's members at each call, so the host may be
    // built before the stop event exists.
    explicit EngineHost(CFilterManager& manager) : m_manager(manager) {}

    platform::Event& StopEvent() override { return *m_manager.m_stopEvent; }
    std::atomic<int32_t>& RunningThreads() override { return m_manager.m_runningThreads; }
    void RegisterDevices(std::vector<CDeviceInfo>& devices) override
    {
        CSharedMemory* memory = CSharedMemory::GetInstance();
        // Without shared memory the devices are dropped, not kept for later, so shared memory has
        // to be there before the engine files load.
        if (!devices.empty() && memory)
            memory->InsertGlobalDevices(devices);
    }
    void UseRegion(ARCHIVE_TYPE region) override { CNimArchiveManager::UseRegion(region); }
    platform::WindowId MainWindow() const override { return CProductInfo::GetMainWindow(); }
    platform::Poster& Poster() override { return platform::CurrentPoster(); }
    bool IsRunning() const override { return m_manager.IsRunning(); }
    bool WaitForScreenSwitch() override { return m_manager.WaitForScreenSwitch(); }

private:
    CFilterManager& m_manager;
};

// One per thread. The thread's procedure holds a bare pointer to it, so it has to stay alive until
// the thread is joined.
struct CFilterManager::Worker {
    platform::Event gate{true, false};   // opened once every thread exists
    platform::Event ended{true, false};  // set as the thread procedure returns
    platform::Thread thread;
};

// The rows are made here but meet the host only in Prepare, so building an engine row must not
// depend on the manager.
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
    // Stop comes first because the threads walk the engine rows and the global windows that
    // Release takes apart.
    Stop();
    Release();
    t_pInstance.Forget(this);
}

void CFilterManager::SetEngineRows(std::vector<std::unique_ptr<CEngineRow>> rows)
{
    // The old rows are destroyed here with all they hold, and the threads walk this list without a
    // lock, so rows may be exchanged only before the load or after a Stop.
    m_rows = std::move(rows);
}

CEngineHost& CFilterManager::Host()
{
    return *m_host;
}

int CFilterManager::LoadEngineFiles()
{
    m_screenWnd = 0;
    // Stop leaves the event set, and engines are handed it as their sections load, so it has to be
    // clear before the first of them sees it.
    m_stopEvent->Reset();
    // Has to come before RegisterSystemDevices, which gives each global window's controller the
    // device that selects its screen.
    CreateGlobalWindows();
    ForEachEngine({EngineKind::Logging, EngineKind::Alarms},
                  [this](CEngineRow& row) { row.Prepare(*m_host); });
    RegisterSystemDevices();
    const QString folder = CProductInfo::PathText(PATH_PRJSAVE);
    for (const char* name : kEngineFiles)
        LoadEngineFile(folder + QLatin1String(name));
    // Appends to the script filters, so a further load needs a Release before it, or each script
    // would be polled twice.
    CreateGlobalScriptFilters();
    // Read as an engine file, though no engine claims its code.
    LoadEngineFile(CProductInfo::PathText(PATH_NIMLINK) + QStringLiteral("nimlink.dat"));
    m_running = false;
    ForEachEngine({EngineKind::Alarms}, [this](CEngineRow& row) { row.Loaded(*m_host); });
    m_runningThreads = 0;
    // Starting from 1 means a print trigger that already stands at 1 when the project opens prints
    // nothing: it has to leave 1 and come back. The screen values start from 0 instead, so the
    // first screen number read counts as a change.
    m_lastPrint = 1;
    m_lastBaseScreen = m_lastGlobal1 = m_lastGlobal2 = 0;
    // A request left over from an earlier run would otherwise be served by the first pass of the
    // screen poll.
    m_door.writeHSWord(HS_SCREEN_CHANGE_REQUEST, 0);
    return 0;
}

void CFilterManager::CreateGlobalWindows()
{
    CScreenList* screens = CScreenList::GetInstance();
    const _tagDispDevInfo* display = screens ? screens->GetDisplayByID(0) : nullptr;
    // An offset beyond the display: the global windows are centred.
    const int x = display ? static_cast<int>(display->width) + 1 : 1;
    // A display of 800 by 480 gives the offset (801, 481); without a display it is (1, 1).
    const int y = display ? static_cast<int>(display->height) + 1 : 1;
    m_globalWnd1 = CGlobalWndObj::Instance(1);
    m_globalWnd2 = CGlobalWndObj::Instance(2);
    for (CGlobalWndObj* controller : {m_globalWnd1, m_globalWnd2}) {
        controller->Init();
        controller->SetOffset(x, y);
    }
}

void CFilterManager::LoadEngineFile(const QString& panelPath)
{
    QByteArray bytes;
    if (!ReadWholeFile(panelPath, &bytes))
        return;  // a project without this engine has no file
    // The span points into the local byte array, which ends with this call, so an engine must copy
    // what it wants to keep of its section.
    CreateFilters({reinterpret_cast<const uint8_t*>(bytes.constData()),
                   static_cast<size_t>(bytes.size())},
                  panelPath);
}

void CFilterManager::CreateFilters(std::span<const uint8_t> file, const QString& name)
{
    platform::ByteReader in(file);
    CSectionHead head;
    // The head is 2 + 4 + 2 = 8 bytes. The three reads are checked together afterwards: a file of
    // 7 bytes fails at the count, and nothing of it is used.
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
    // The first row that claims the code takes the section and the search ends there. A code that
    // no row claims falls through without a log line.
    for (auto& row : m_rows) {
        const auto codes = row->Sections();
        if (std::find(codes.begin(), codes.end(), head.code) == codes.end())
            continue;
        // The head was read whole, so the file has at least its 8 bytes; a file of just 8 gives
        // the engine an empty body.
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

// The polls reach devices only through these four functions, so a door with other functions can
// stand in for the real device memory.
CDeviceDoor CDeviceDoor::Standard()
{
    CDeviceDoor door;
    door.read = [](const CDeviceInfo& device, void* value, uint16_t length) {
        return CActionMemWrap::GetGlobalDevData(device, value, length);
    };
    door.write = [](const CDeviceInfo& device, const void* value, uint16_t length) {
        return CActionMemWrap::SetDevData(device, value, length, 1, 0);
    };
    door.readHSWord = [](uint32_t address) {
        // Starts at 0, which the base screen poll takes as no request pending, in case the read
        // leaves the word untouched.
        uint16_t value = 0;
        CSpecialDevManager::sReadHSDevice(address, &value, sizeof value, true);
        return value;
    };
    door.writeHSWord = [](uint32_t address, uint16_t value) {
        return CSpecialDevManager::sWrite2HSDevice(address, &value, sizeof value, true);
    };
    return door;
}

void CFilterManager::ForEachEngine(std::initializer_list<EngineKind> order,
                                   const std::function<void(CEngineRow&)>& step)
{
    // Two passes: first the named kinds in the order given, then the remaining rows in their own
    // order. With rows alarms, logging, recipes, schedules and the order {Logging, Alarms}, the
    // step runs for logging, alarms, recipes, schedules. A kind must be named once at most, or its
    // step would run twice.
    for (EngineKind kind : order) {
        for (auto& row : m_rows) {
            if (row->Kind() == kind)
                step(*row);
        }
    }
    for (auto& row : m_rows) {
        if (std::find(order.begin(), order.end(), row->Kind()) == order.end())
            step(*row);
    }
}

void CFilterManager::RegisterSystemDevices()
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    if (!project)
        return;
    std::vector<CDeviceInfo> devices;
    for (uint8_t index : {SYSDEV_SCREEN_CHANGE, SYSDEV_GWIN1_SCREEN, SYSDEV_GWIN2_SCREEN, uint8_t(4),
                          uint8_t(5), uint8_t(6), SYSDEV_LANGUAGE}) {
        // A project need not set every system device; the missing ones are passed over and the
        // polls check for them again.
        CDeviceInfo* device = project->GetSystemDev(index);
        if (!device)
            continue;
        devices.push_back(*device);
        // The controller gets the project's own device, not the copy in the local list, which is
        // gone when this method returns.
        if (index == SYSDEV_GWIN1_SCREEN && m_globalWnd1)
            m_globalWnd1->SetDeviceInfo(device);
        if (index == SYSDEV_GWIN2_SCREEN && m_globalWnd2)
            m_globalWnd2->SetDeviceInfo(device);
    }
    CDeviceInfo* print = nullptr;
    CDeviceInfo* printed = nullptr;
    if (CAlarmInfo* alarms = CAlarmInfo::GetInstance(); alarms && alarms->GetPrintDevInfo(print, printed) &&
                                                         print)
        devices.push_back(*print);
    m_host->RegisterDevices(devices);
}

void CFilterManager::CreateGlobalScriptFilters()
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    const CScreenList* screens = CScreenList::GetInstance();
    if (!project)
        return;
    std::vector<CDeviceInfo> monitors;
    // The filter is given the script's position in the project, so a script that is skipped does
    // not shift the numbers of those after it.
    for (uint16_t index = 0; index < project->GetGScriptCnt(); ++index) {
        const CGlobalScriptInfo* info = project->GetGScriptInfo(index);
        if (!info)
            continue;
        uint16_t id = 0;
        uint8_t condition = 0;
        CDeviceInfo trigger;
        uint16_t key = 0;
        info->GetGlobalScriptInfo(id, condition, trigger, key);
        // Condition 0 means the script has no trigger to poll, so it gets no filter; the devices
        // it monitors are still collected below.
        if (condition != 0) {
            auto filter = std::make_unique<CGlobalScriptFilter>(index, key, trigger);
            filter->SetActiveCond(condition);
            m_globalScripts.push_back(std::move(filter));
            m_globalScriptDevices.push_back(trigger);
        }
        if (screens)
            screens->GetScriptMonitorDevs(key, monitors);
    }
    // Registered once after the loop, so shared memory takes each list as a whole and not script
    // by script.
    m_host->RegisterDevices(m_globalScriptDevices);
    m_host->RegisterDevices(monitors);
}

int CFilterManager::Start()
{
    ForEachEngine({EngineKind::Alarms, EngineKind::Schedules},
                  [this](CEngineRow& row) { row.Start(*m_host); });
    // A second Start while the threads exist repeats the engines' Start step above but starts no
    // filters and launches nothing.
    if (AreThreadsRunning())
        return 0;
    // Has to be true before the threads launch: the filter-control thread looks at it once before
    // its loop, and finding it false would leave the engines' own filter threads unstarted for the
    // whole run.
    m_running = true;
    ForEachEngine({EngineKind::Recipes, EngineKind::Alarms},
                  [this](CEngineRow& row) { row.StartFilters(*m_host); });
    m_stopEvent->Reset();
    // The threads are released from their gates and run on their own:
    // nothing that follows waits for them to have begun.
    LaunchThreads();
    return 0;
}

void CFilterManager::LaunchThreads()
{
    // Indexed by the thread constants, so the entries must stand in the order of those constants'
    // values.
    const std::array<void (CFilterManager::*)(), kThreadCount> procedures{
        &CFilterManager::RunFilterControl, &CFilterManager::RunDevicePoll,
        &CFilterManager::RunLoggingPoll, &CFilterManager::RunScreenPoll};
    // Made in this order, each held at its gate until all exist.
    for (int thread : {kFilterControl, kScreenPoll, kDevicePoll, kLoggingPoll}) {
        auto worker = std::make_unique<Worker>();
        Worker* w = worker.get();
        auto procedure = procedures[thread];
        // The worker is captured as a bare pointer; it stays valid because JoinThread destroys it
        // only after the join.
        w->thread = platform::Thread([this, w, procedure] {
            w->gate.Wait();
            (this->*procedure)();
            w->ended.Set();
        });
        m_threads[thread] = std::move(worker);
    }
    // By now every slot of m_threads is filled, so no procedure can see the array half built.
    for (int thread : {kFilterControl, kDevicePoll, kLoggingPoll, kScreenPoll})
        m_threads[thread]->gate.Set();
}

bool CFilterManager::AreThreadsRunning() const
{
    // Tells whether the threads were launched and not yet joined, not whether they still work: a
    // logging poll that ended early keeps its slot until Stop.
    return std::any_of(m_threads.begin(), m_threads.end(), [](const auto& w) { return w != nullptr; });
}

bool CFilterManager::IsThreadRunning(int thread) const
{
    // The index is checked before the slot is touched. Unlike AreThreadsRunning, this turns false
    // as soon as the procedure has returned.
    return thread >= 0 && thread < kThreadCount && m_threads[thread] &&
           !m_threads[thread]->ended.IsSet();
}

bool CFilterManager::WaitForScreenSwitch()
{
    CScreenList* screens = CScreenList::GetInstance();
    if (screens) {
        // The stop event too: a stop never leaves a thread waiting on a
        // screen change that will not end.
        std::array<platform::Event*, 2> events{screens->GetSwitchScreenEventHandle(),
                                               m_stopEvent.get()};
        // Either event ends the wait, and only the first one, the screen switch, counts as
        // permission to go on.
        if (platform::Event::WaitMultiple(events, false, platform::kInfinite) !=
            platform::kWaitObject0)
            return false;
    }
    // Stop sets both events, so the wait may report the screen switch during a stop; the flag,
    // cleared before either event was set, still gives the right answer.
    return IsRunning();
}

void CFilterManager::ResetScreenSwitch()
{
    // From here on WaitForScreenSwitch blocks until the event is set again. The polls call this
    // just before they send a screen message, which holds the other polls back during the change.
    if (CScreenList* screens = CScreenList::GetInstance())
        screens->ResetSwitchScreenEventHandle();
}

void CFilterManager::RunFilterControl()
{
    // The count is not set back here: filters started with the engines
    // (the recipe filter) already count their threads, and a count lost
    // would let the stop delete filters whose threads still run.
    if (IsRunning())
        ForEachEngine({EngineKind::Alarms, EngineKind::Logging},
                      [this](CEngineRow& row) { row.StartThreadFilters(*m_host); });
    // The wait is both the period and the way out: a timeout means another pass, the set event
    // ends the loop. Unlike the other threads, this one does not leave on the running flag alone,
    // because it still has to wait for the filters' threads.
    while (m_stopEvent->Wait(kControlPeriodMs) == platform::kWaitTimeout) {
        if (IsRunning())
            ForEachEngine({EngineKind::Logging, EngineKind::Schedules},
                          [this](CEngineRow& row) { row.FilterControlPass(*m_host); });
    }
    // The filters' own threads end on the stop event; the manager's stop
    // waits for them through this thread.
    while (m_runningThreads.load() > 0)
        platform::CurrentClock().Sleep(kCounterStepMs);
}

void CFilterManager::RunLoggingPoll()
{
    while (m_stopEvent->Wait(kControlPeriodMs) == platform::kWaitTimeout && IsRunning()) {
        // The thread is not started again before the next Stop and Start, so an engine that may
        // have something to poll later must not return false in the meantime.
        if (!PollLogging())
            return;  // no polled logging: nothing for this thread to do
    }
}

bool CFilterManager::PollLogging()
{
    bool polled = false;
    // The pass stands left of the ||, so it runs for each row; with polled first, one row that
    // polled would keep the rest from being called.
    ForEachEngine({EngineKind::Logging},
                  [&](CEngineRow& row) { polled = row.LoggingPollPass(*m_host) || polled; });
    ++m_loggingPolls;
    return polled;
}

void CFilterManager::RunDevicePoll()
{
    while (m_stopEvent->Wait(kControlPeriodMs) == platform::kWaitTimeout && IsRunning()) {
        // Asked again before each step, since a screen change may begin while the previous step
        // runs.
        if (!WaitForScreenSwitch())
            return;
        PollLanguage();
        if (!WaitForScreenSwitch())
            return;
        ForEachEngine({EngineKind::Logging},
                      [this](CEngineRow& row) { row.DevicePollPass(*m_host); });
        if (!WaitForScreenSwitch())
            return;
        PollAlarmDevices();
        if (!WaitForScreenSwitch())
            return;
        PollGlobalScripts();
    }
}

void CFilterManager::PollGlobalScripts()
{
    // Each filter decides whether its script runs and runs it here, on the
    // polling thread; a stop ends the pass at the next filter.
    for (auto& filter : m_globalScripts) {
        if (!IsRunning())
            return;
        filter->DoVerification();
    }
}

void CFilterManager::RunScreenPoll()
{
    while (m_stopEvent->Wait(kScreenPeriodMs) == platform::kWaitTimeout && IsRunning()) {
        if (!WaitForScreenSwitch())
            return;
        PollScreens();
    }
}

uint16_t CFilterManager::ReadWord(const CDeviceInfo& device, uint8_t& status)
{
    uint16_t value = 0;
    status = m_door.read(device, &value, sizeof value);
    // A failed read gives 0, which is also a valid device value, so callers that must tell the two
    // apart look at the status.
    return status == DEV_STATUS_VALID ? value : 0;
}

void CFilterManager::PollLanguage()
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    CDeviceInfo* device = project ? project->GetSystemDev(SYSDEV_LANGUAGE) : nullptr;
    CTextManager* texts = CTextManager::GetInstance();
    if (!device || !texts)
        return;
    uint32_t value = 0;
    // At most 4 bytes are read, as many as the value holds: a device of 8 bytes gives its first 4,
    // one of 2 bytes leaves the rest of the value at 0.
    const uint16_t length = std::min<uint16_t>(device->m_Device.m_nSize, sizeof value);
    // The bound keeps the cast below from wrapping: 256 would otherwise select language 0.
    if (m_door.read(*device, &value, length) != DEV_STATUS_VALID || value >= 255)
        return;
    const auto language = static_cast<uint8_t>(value);
    if (language != texts->GetCurLanguageID())
        texts->SetCurLanguageID(language);
}

// A trigger's new value, stored as the last one; false when the read failed
// or the value did not change.
bool CFilterManager::PollTrigger(const CDeviceInfo* device, uint8_t& last)
{
    uint32_t value = 0;
    const uint16_t length = std::min<uint16_t>(device->m_Device.m_nSize, sizeof value);
    if (m_door.read(*device, &value, length) != DEV_STATUS_VALID)
        return false;
    // Only the low byte counts: a device going from 0 to 256 has not changed, and 257 reads as 1.
    if (static_cast<uint8_t>(value) == last)
        return false;
    // Both directions are stored and reported, so callers also test for 1. A trigger fires once
    // per rise: 0, 1, 1, 0, 1 fires twice.
    last = static_cast<uint8_t>(value);
    return true;
}

void CFilterManager::PollAlarmDevices()
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if (!alarms)
        return;
    CDeviceInfo* first = nullptr;
    CDeviceInfo* second = nullptr;
    CScreenList* screens = CScreenList::GetInstance();
    _tagDispDevInfo* display = screens ? screens->GetDisplayByID(0) : nullptr;
    const platform::WindowId window = display ? WindowOf(*display) : 0;
    // The trigger is polled last in this condition on purpose: while display 0 has no window its
    // change is not used up, and it is still seen once the window exists.
    if (alarms->GetPrintDevInfo(first, second); window && first &&
                                                PollTrigger(first, m_lastPrint)) {
        CPrinterManager* printer = CPrinterManager::GetInstance();
        if (printer && !printer->IsPrinterInUse() && m_lastPrint == 1) {
            printer->SetPrinterInUse(true);
            platform::CurrentClock().Sleep(1);
            // {u32 0, u16 1}; the window that takes the message frees it.
            auto* request = new uint8_t[6]{0, 0, 0, 0, 1, 0};
            if (!platform::PostMsg(window, UM_PRINT_ALARM,
                                   reinterpret_cast<uintptr_t>(request), 0))
                delete[] request;
        }
    }
    // The same two pointers serve all three queries; cleared in between, a query that fills
    // nothing cannot leave the previous trigger's device in place.
    first = second = nullptr;
    alarms->GetInitAlarmDevInfo(first, second);
    // Flag 2 is the history alarms' bit; ClearStorage also writes the acknowledgement to the
    // second device.
    if (first && second && PollTrigger(first, m_lastInit) && m_lastInit == 1)
        ClearStorage(2, 0);
    first = second = nullptr;
    alarms->GetAlarmBackupDevInfo(first, second);
    if (first && second && PollTrigger(first, m_lastBackup) && m_lastBackup == 1)
        ForEachEngine({EngineKind::Alarms}, [](CEngineRow& row) { row.BackupHistory(); });
}

void CFilterManager::ChangeScreen(platform::WindowId window, uint16_t screen)
{
    // Each send returns only after the window has handled it, so the calling thread stands still
    // meanwhile. This is why the user-interface thread must keep serving sends whenever it waits
    // for the screen poll.
    platform::SendMsg(window, UM_GOTO_SCREEN, screen, 1);
    platform::SendMsg(window, UM_GOTO_SCREEN, screen, 0);
}

void CFilterManager::PollScreens()
{
    CProjectProperty* project = CProjectProperty::GetInstance();
    if (!m_screenWnd || !project)
        return;
    PollBaseScreen(*project);
    PollDisplayScreens(*project);
    // Tries the lock without waiting, so this thread is not held up by a close in progress. The
    // two polls above use no global window and need no lock.
    if (!TryLockWindows())
        return;  // the windows are being closed: next pass
    PollGlobalWindow(*project, 1);
    PollGlobalWindow(*project, 2);
    UnlockWindows();
}

void CFilterManager::PollBaseScreen(CProjectProperty& project)
{
    const CDeviceInfo* device = project.GetSystemDev(SYSDEV_SCREEN_CHANGE);
    if (project.IsPauseDrawMode() || !device)
        return;
    uint8_t status = 0;
    uint16_t v = ReadWord(*device, status);
    // A device at 0, or one that cannot be read, stands for the current screen, so the shared
    // screen state below is not overwritten with 0.
    if (v == 0)
        v = static_cast<uint16_t>(project.GetCurBaseScreen(0));
    CFvrScreenMgr* state = CFvrScreenMgr::GetInstance();
    // In sync mode the device leads and its value goes into the shared state; otherwise the state
    // leads and replaces the value read. Without a state object the device leads.
    const bool sync = !state || state->IsScreenSyncMode();
    if (state && sync)
        state->SetBaseScreenID(v);
    else if (state)
        v = state->GetBaseScreenID();
    const uint32_t current = project.GetCurBaseScreen(0);
    if (status == DEV_STATUS_VALID && v > 0 && v < kNoScreen && v != m_lastBaseScreen) {
        // Stored before the screen is looked up, so a number without a screen is handled as new
        // only once, not every 10 ms.
        m_lastBaseScreen = v;
        // With 7 in the request word, in v and on display, the change asked for is done: 7 goes to
        // the report device in sync mode, and the word is cleared so it is reported once.
        if (current == v && m_door.readHSWord(HS_SCREEN_CHANGE_REQUEST) == v) {
            // A requested change is complete: report it.
            const CDeviceInfo* report = project.GetSystemDev(SYSDEV_SCREEN_NUMBER);
            if (sync && report) {
                uint32_t number = v;
                m_door.write(*report, &number,
                             std::min<uint16_t>(report->m_Device.m_nSize, sizeof number));
            }
            m_door.writeHSWord(HS_SCREEN_CHANGE_REQUEST, 0);
        }
        if (current != v) {
            // A new value takes precedence over a pending request, which would otherwise pull the
            // screen back in the next pass.
            m_door.writeHSWord(HS_SCREEN_CHANGE_REQUEST, 0);
            if (ScreenExists(kBaseScreenKind | v) && WaitForScreenSwitch()) {
                // Closed only after the wait above has seen the previous change end, and before
                // the messages go out, so the other polls cannot slip in between.
                ResetScreenSwitch();
                ChangeScreen(m_screenWnd, v);
                platform::SendMsg(CProductInfo::GetMainWindow(), UM_GOTO_SCREEN, v, 0);
            }
        }
        return;
    }
    uint16_t request = m_door.readHSWord(HS_SCREEN_CHANGE_REQUEST);
    // Without a request the last accepted value is used, so a change that has not taken effect is
    // sent again: with 5 accepted and screen 3 still showing, the next pass asks for 5 once more.
    if (request == 0)
        request = m_lastBaseScreen;
    if (request != 0 && current != request && ScreenExists(kBaseScreenKind | request)) {
        ResetScreenSwitch();
        ChangeScreen(m_screenWnd, request);
    }
}

void CFilterManager::PollDisplayScreens(CProjectProperty& project)
{
    CScreenList* screens = CScreenList::GetInstance();
    if (!screens || project.IsPauseDrawMode())
        return;
    for (int id = screens->GetDisplayCount() - 1; id >= 0; --id) {
        _tagDispDevInfo* display = screens->GetDisplayByID(static_cast<uint8_t>(id));
        const platform::WindowId window = display ? WindowOf(*display) : 0;
        if (!display || !display->screenChangeDev || !window)
            continue;
        uint8_t status = 0;
        const uint16_t v = ReadWord(*display->screenChangeDev, status);
        // Compared with the screen the display shows, not with a stored last value, so a change
        // that did not take effect is asked for again in the next pass.
        if (status != DEV_STATUS_VALID || v == 0 || v == kNoScreen || v == display->currentScreen)
            continue;
        // Display 2 and screen 5 give the id 0x120005. The wait comes last, so it is entered only
        // for a real change, and a second display's change waits until the first one's has ended.
        if (!ScreenExists(((uint32_t(id) | 0x10) << 16) | v) || !WaitForScreenSwitch())
            continue;
        ResetScreenSwitch();
        ChangeScreen(window, v);
    }
}

void CFilterManager::PollGlobalWindow(CProjectProperty& project, int number)
{
    CGlobalWndObj* controller = number == 1 ? m_globalWnd1 : m_globalWnd2;
    if (!controller)
        return;
    const CDeviceInfo* device = project.GetSystemDev(number == 1 ? SYSDEV_GWIN1_SCREEN
                                                                 : SYSDEV_GWIN2_SCREEN);
    const uint32_t hsWord = number == 1 ? HS_GLOBAL_WINDOW1_SCREEN : HS_GLOBAL_WINDOW2_SCREEN;
    const uint32_t current =
        (number == 1 ? project.GetCurGlobal1Screen() : project.GetCurGlobal2Screen()) & 0xFFFF;
    const bool paused = project.IsPauseDrawMode();
    // Without a device the panel's special word alone chooses the window's screen, and a pause in
    // drawing closes the window.
    if (!device) {
        const uint16_t w = m_door.readHSWord(hsWord);
        if (paused)
            controller->SetWindowID(0);
        else if (current != w)
            controller->SetWindowID(w);
        return;
    }
    uint8_t status = 0;
    uint16_t v = ReadWord(*device, status);
    if (CFvrScreenMgr* state = CFvrScreenMgr::GetInstance()) {
        // The same rule as for the base screen: in sync mode the device's value goes into the
        // state, otherwise the state's value replaces it.
        if (state->IsScreenSyncMode())
            number == 1 ? state->SetGWin1ScreenID(v) : state->SetGWin2ScreenID(v);
        else
            v = number == 1 ? state->GetGWin1ScreenID() : state->GetGWin2ScreenID();
    }
    uint16_t& last = number == 1 ? m_lastGlobal1 : m_lastGlobal2;
    if (status != DEV_STATUS_VALID || v == kNoScreen || v == last)
        return;
    last = v;
    if (paused) {
        // Forgets the value just seen, so a 7 that arrives during the pause still counts as new
        // when drawing resumes and opens the window then.
        last = 0;
        controller->SetWindowID(0);
    } else if (current != v) {
        // Keeps the special word in step with the device, so both name the same screen.
        m_door.writeHSWord(hsWord, v);
        controller->SetWindowID(v);  // 0 closes the window
    }
}

bool CFilterManager::TryLockWindows()
{
    // A wait of 0 returns at once, and a successful one takes the lock: the caller then has to
    // call UnlockWindows, or CloseGlobalWindows would wait forever.
    return m_windowLock.Wait(0) == platform::kWaitObject0;
}

void CFilterManager::SetScreenManagerWnd()
{
    CScreenList* screens = CScreenList::GetInstance();
    _tagDispDevInfo* display = screens ? screens->GetDisplayByID(0) : nullptr;
    // This is a copy of display 0's window, so the method has to be called again when that window
    // changes. A 0 here switches the screen poll off.
    m_screenWnd = display ? WindowOf(*display) : 0;
    for (CGlobalWndObj* controller : {m_globalWnd1, m_globalWnd2}) {
        if (controller)
            controller->SetScrMangerHwnd(m_screenWnd);
    }
}

bool CFilterManager::ClearStorage(uint32_t flags, uint32_t id)
{
    // Flags 3 with id 4 clears logging 4 and the history alarms; each engine picks out its own
    // bit.
    ForEachEngine({EngineKind::Logging, EngineKind::Alarms},
                  [&](CEngineRow& row) { row.ClearStorage(flags, id); });
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if ((flags & 2) && alarms) {
        CDeviceInfo* request = nullptr;
        CDeviceInfo* done = nullptr;
        alarms->GetInitAlarmDevInfo(request, done);
        // The acknowledgement is written whenever the history alarms' bit is set, whether the
        // alarm trigger or another caller asked for the clear.
        if (done) {
            const uint8_t one = 1;
            m_door.write(*done, &one, 1);
        }
    }
    return false;
}

void CFilterManager::CloseGlobalWindows()
{
    // The screen poll may hold the lock while it sends to this thread.
    WaitServingSends(m_windowLock);
    // Walks the addresses of the members so that the members themselves become null; the polls
    // test them for null after taking the lock.
    for (CGlobalWndObj** controller : {&m_globalWnd1, &m_globalWnd2}) {
        if (*controller) {
            (*controller)->Close();
            delete *controller;
            *controller = nullptr;
        }
    }
    UnlockWindows();
}

void CFilterManager::ShutdownFilters()
{
    // Only asks the scans to end early; the threads keep running until Stop joins them.
    ForEachEngine({EngineKind::Recipes, EngineKind::Logging, EngineKind::Alarms},
                  [](CEngineRow& row) { row.ShutdownFilters(); });
}

int CFilterManager::Stop()
{
    // Cleared before the events are set, so a thread they wake finds the flag already false and
    // leaves.
    m_running = false;
    if (CScreenList* screens = CScreenList::GetInstance())
        screens->SetSwitchScreenEventHandle();
    // Set after the screen-switch event above, which has freed threads waiting for a screen
    // change.
    m_stopEvent->Set();
    // Filter control is joined last because it waits until the filters' own threads are gone;
    // after it no such thread can still hand work to the engine workers stopped below. A repeated
    // Stop finds the slots empty and passes over them.
    for (int thread : {kScreenPoll, kDevicePoll, kLoggingPoll, kFilterControl})
        JoinThread(thread);
    ForEachEngine({EngineKind::Alarms, EngineKind::Schedules},
                  [](CEngineRow& row) { row.Stop(); });
    return 0;
}

void CFilterManager::JoinThread(int thread)
{
    std::unique_ptr<Worker>& worker = m_threads[thread];
    if (!worker)
        return;
    // A bare join could deadlock with a screen poll that is inside a send to this thread. Once the
    // event is set the procedure has returned, and the join has only the thread's exit to wait
    // for.
    WaitServingSends(worker->ended);
    worker->thread.join();
    worker.reset();
}

void CFilterManager::Release()
{
    m_screenWnd = 0;
    CloseGlobalWindows();
    // Needs a Stop before it, since the engines delete filters and storages that running threads
    // would still use. The rows themselves stay, so the next load can fill them again.
    ForEachEngine({EngineKind::Alarms, EngineKind::Schedules, EngineKind::Logging,
                   EngineKind::Recipes},
                  [](CEngineRow& row) { row.Release(); });
    m_globalScripts.clear();
    m_globalScriptDevices.clear();
}
