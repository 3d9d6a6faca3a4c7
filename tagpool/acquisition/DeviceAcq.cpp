/*
 * Owns one collector per connection and drives its life: Init makes them, Start hands over the
 * device tables and launches the monitor thread, Pause and Restart bracket a change of screen, and
 * Stop ends it all. Tables are gathered from shared memory, joined with the monitor's own indexed
 * devices and given to the collectors. A finished scan signals a done event, on which the thread
 * copies the buffer to the clone and wakes the displays. Immediate reads go straight to a
 * collector, outside that cycle.
 */
#include "tagpool/acquisition/DeviceAcq.h"

#include "devrun/collector/DataCollector.h"
#include "include/PathType.h"
#include "include/SystemDevices.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/ExplicitDllInfo.h"
#include "kernit/system/ExplicitDllLoader.h"
#include "platform/DebugLog.h"
#include "tagpool/acquisition/InternalMemoryCollector.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"

#include <algorithm>
#include <cstring>

// Set by Instance and cleared by the destructor. The static callbacks that need the object test it
// first, so a collector's call outside its lifetime does nothing.
CDeviceAcq* CDeviceAcq::t_pDeviceAcq = nullptr;

namespace {

using CreateInfFn = void* (*)(int connection, unsigned int version, const char16_t* folder, int, int);
using DeleteInfFn = void (*)(void* collector);

// The connection-file folder handed to a module holds at most this many characters.
constexpr int kFolderChars = 259;

// Guards the two hooks below, which take the place of the connection modules when set.
std::mutex g_sourceLock;
CDeviceAcq::CollectorMaker g_make;
CDeviceAcq::CollectorDeleter g_delete;

CExplicitDllInfo* ModuleOf(int connection)
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    CExplicitDllLoader* loader = CExplicitDllLoader::GetInstance();
    if (!project || !loader)
        return nullptr;
    return loader->GetExplicitDllInfo(project->GetConnModuleName(uint8_t(connection)));
}

// The collectors write and read system devices through the system-device
// manager, as every other service does; without a manager nothing happens.
void WriteSystemDevice(uint32_t address, void* data, uint32_t bytes, bool word)
{
    // A word access passes the byte count on, a bit access a count of one: 4 bytes give 4 with
    // word set and 1 without.
    CSpecialDevManager::sWrite2HSDevice(address, data, int(word ? bytes : 1), word);
}

void ReadSystemDevice(uint32_t address, void* data, uint32_t bytes, bool word)
{
    CSpecialDevManager::sReadHSDevice(address, data, int(word ? bytes : 1), word);
}

// Holds the store's lock while the collectors' tables change.
class StoreLock {
public:
    explicit StoreLock(CSharedMemory* store) : m_store(store)
    {
        // Works without a store too: a null pointer makes the guard do nothing, so callers need no
        // branch of their own.
        if (m_store)
            m_store->Lock();
    }
    ~StoreLock()
    {
        if (m_store)
            m_store->UnLock();
    }
    // A copied guard would unlock the store a second time.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    CSharedMemory* m_store;
};

}  // namespace

// ---- Life ----

CDeviceAcq* CDeviceAcq::Instance()
{
    if (!t_pDeviceAcq)
        t_pDeviceAcq = new CDeviceAcq;
    return t_pDeviceAcq;
}

void CDeviceAcq::ResetForTesting()
{
    // The object goes before the hooks, since its destructor still needs the remover to delete
    // collectors that the maker made. The destructor also clears the instance pointer.
    delete t_pDeviceAcq;
    SetCollectorSourceForTesting({}, {});
}

void CDeviceAcq::SetCollectorSourceForTesting(CollectorMaker make, CollectorDeleter remove)
{
    std::lock_guard lock(g_sourceLock);
    g_make = std::move(make);
    g_delete = std::move(remove);
}

CDeviceAcq::CDeviceAcq()
{
    // The events are made once, here, because collectors keep plain pointers to them; Init only
    // resets them and does not replace them.
    for (int i = 0; i < kEventPairs; ++i) {
        m_requestEvents[i] = std::make_unique<platform::Event>(false, false);
        m_doneEvents[i] = std::make_unique<platform::Event>(false, false);
    }
}

CDeviceAcq::~CDeviceAcq()
{
    // In any other state collectors and the monitor thread may still be running, so they are
    // stopped before anything is deleted.
    if (m_status != ACQ_IDLE && m_status != ACQ_STOPPED)
        Stop();
    // Handled apart from Stop, because an object that went through Init but not Start is still
    // idle and skips the call above.
    if (m_pInternalCollector) {
        m_pInternalCollector->Exit();
        delete m_pInternalCollector;
        m_pInternalCollector = nullptr;
    }
    // The index is passed along because it is the connection number, by which the module that
    // frees the collector is found.
    for (size_t i = 0; i < m_vecCollectors.size(); ++i)
        DeleteCollector(int(i), m_vecCollectors[i]);
    m_vecCollectors.clear();
    m_status = ACQ_IDLE;
    if (t_pDeviceAcq == this)
        t_pDeviceAcq = nullptr;
}

CDataCollector* CDeviceAcq::MakeCollector(int connection)
{
    {
        // The hook runs under this non-recursive lock, so it must not set the collector source
        // itself.
        std::lock_guard lock(g_sourceLock);
        if (g_make)
            return g_make(connection);
    }
    CExplicitDllInfo* module = ModuleOf(connection);
    auto create = module ? reinterpret_cast<CreateInfFn>(module->ResolveEntryPoint(DllEntryPoint::CreateInf))
                         : nullptr;
    // Null is an accepted outcome: the connection keeps an empty slot, and the loops over the
    // collectors skip it.
    if (!create) {
        platform::DebugLog(QStringLiteral("Device acquisition: connection %1 has no module that makes collectors")
                               .arg(connection));
        return nullptr;
    }
    // Not null here, since ModuleOf gives a module only when there is a project.
    const CProjectProperty* project = CProjectProperty::GetInstance();
    std::u16string folder = CProductInfo::PathText(PATH_PLCDRVS).left(kFolderChars).toStdU16String();
    return static_cast<CDataCollector*>(
        create(connection, unsigned(project->GetProjectVersion()), folder.c_str(), 0, 0));
}

void CDeviceAcq::DeleteCollector(int connection, CDataCollector* collector)
{
    if (!collector)
        return;
    {
        // A collector goes back to the source that made it, the hook or its module, so the source
        // must not be switched while collectors exist.
        std::lock_guard lock(g_sourceLock);
        if (g_delete) {
            g_delete(connection, collector);
            return;
        }
    }
    CExplicitDllInfo* module = ModuleOf(connection);
    auto remove = module ? reinterpret_cast<DeleteInfFn>(module->ResolveEntryPoint(DllEntryPoint::DeleteInf))
                         : nullptr;
    if (remove)
        remove(collector);
}

void CDeviceAcq::InstallCallbacks(CDataCollector* collector, int connection)
{
    // In this order; number 9 is never installed.
    const std::pair<int, void*> callbacks[] = {
        {DCFN_SHAREDMEM_LOCK, reinterpret_cast<void*>(&CSharedMemory::sSharedMemLock)},
        {DCFN_SHAREDMEM_UNLOCK, reinterpret_cast<void*>(&CSharedMemory::sSharedMemUnLock)},
        {DCFN_INS_TO_SHAREDMEM, reinterpret_cast<void*>(&CSharedMemory::sIns2SharedMem)},
        {DCFN_SET_COMM_ALL_ERROR, reinterpret_cast<void*>(&CSharedMemory::sSetCommAllError)},
        {DCFN_WRITE_HS_DEVICE, reinterpret_cast<void*>(&WriteSystemDevice)},
        {DCFN_READ_HS_DEVICE, reinterpret_cast<void*>(&ReadSystemDevice)},
        {DCFN_GET_OFFSET_DEV_DATA, reinterpret_cast<void*>(&CSharedMemory::sGetOffsetDevData)},
        {DCFN_SET_OFFSET_OBJ_DATA, reinterpret_cast<void*>(&CSharedMemory::sSetOffsetObjData)},
        {DCFN_UPDATE_COMM_STATUS, reinterpret_cast<void*>(&CDeviceAcq::sUpdateCommStatus)},
        {DCFN_SET_DEV_DATA, reinterpret_cast<void*>(&CDeviceAcq::sSetDevData)},
        {DCFN_GET_DEV_DATA, reinterpret_cast<void*>(&CDeviceAcq::sGetDevData)},
        {DCFN_NOTIFY_RCV_EVENT, reinterpret_cast<void*>(&CDeviceAcq::sNotifyRcvEventToSlave)},
    };
    // Each function travels as a plain pointer, so the compiler cannot check its signature.
    // Changing the parameters of one of these functions means changing the collectors' side as
    // well.
    for (const auto& [number, function] : callbacks)
        collector->SetFunctionPointer(number, function);
    // The collector only borrows the two events. They outlive it, as the destructor deletes the
    // collectors before the members go.
    collector->SetControlEventHandle(m_requestEvents[connection].get(), m_doneEvents[connection].get());
}

int CDeviceAcq::Init()
{
    // A signal left from an earlier run would wake the monitor thread or a collector without
    // cause.
    for (int i = 0; i < kEventPairs; ++i) {
        m_requestEvents[i]->Reset();
        m_doneEvents[i]->Reset();
    }
    m_nCommDisableMask = 0;
    {
        std::lock_guard lock(m_commStatusLock);
        m_commStatus = 0;
    }
    m_pInternalCollector = CInternalMemoryCollector::Instance();
    m_pInternalCollector->Init();

    const CProjectProperty* project = CProjectProperty::GetInstance();
    // The per-connection tables are fixed arrays, so connections past the limit are left out: with
    // a limit of 16, a project with 20 gets the first 16. Without a project there are none.
    const int count = project ? std::min<int>(project->GetCommCount(), DEV_MAX_CONNECTIONS) : 0;
    // Atomics can be neither copied nor moved, so these vectors cannot grow by push_back; they are
    // built at full size and swapped in whole.
    m_vecChangeList = std::vector<std::atomic<int>>(size_t(count));
    m_vecStarted = std::vector<std::atomic<int>>(size_t(count));
    for (int i = 0; i < count; ++i) {
        CDataCollector* collector = MakeCollector(i);
        if (collector)
            InstallCallbacks(collector, i);
        // A null collector is stored too, so that the index in this vector stays the connection
        // number.
        m_vecCollectors.push_back(collector);
        // Counts as changed until the tables have been handed over, which Start or Restart then
        // records by clearing the flag.
        m_vecChangeList[size_t(i)] = 1;
    }
    for (int i = 0; i < DEV_MAX_CONNECTIONS; ++i) {
        m_globalDevices[i].clear();
        m_globalLocations[i].clear();
        m_screenDevices[i].clear();
        m_screenLocations[i].clear();
        m_offsetDevices[i].clear();
        m_offsetDestinations[i].clear();
        m_monitorOffsetDevices[i].clear();
        m_monitorOffsetDestinations[i].clear();
    }
    m_bulkCount.fill(0);

    m_pSharedMemory = CSharedMemory::GetInstance();
    if (m_pSharedMemory)
        m_pSharedMemory->ClearDevBufMemory();
    m_status = ACQ_IDLE;
    m_monitorStop = 0;
    m_monitorStopEvent = std::make_unique<platform::Event>(false, false);
    return 0;
}

// ---- Tables ----

void CDeviceAcq::_RegAcqGlobalDevices()
{
    for (int i = 0; i < DEV_MAX_CONNECTIONS; ++i) {
        m_globalDevices[i].clear();
        m_globalLocations[i].clear();
    }
    // Start calls this and Restart does not, so a global device registered between the two waits
    // for the next Start.
    if (m_pSharedMemory)
        m_pSharedMemory->GetGlobalDevices(m_globalDevices.data(), m_globalLocations.data());
}

void CDeviceAcq::_RegAcqScreenDevices()
{
    // Does not clear the tables itself as the global form does; _MakeAcqScreenDevTable empties
    // them just before.
    if (m_pSharedMemory)
        m_pSharedMemory->GetScreenDevices(m_screenDevices.data(), m_screenLocations.data());
}

void CDeviceAcq::_RegAcqOffsetDevices()
{
    if (m_pSharedMemory)
        m_pSharedMemory->GetOffsetObjDevices(m_offsetDevices.data(), m_offsetDestinations.data());
}

void CDeviceAcq::_MakeAcqScreenDevTable()
{
    for (int i = 0; i < DEV_MAX_CONNECTIONS; ++i) {
        m_screenDevices[i].clear();
        m_screenLocations[i].clear();
        m_offsetDevices[i].clear();
        m_offsetDestinations[i].clear();
    }
    _RegAcqScreenDevices();
    _RegAcqOffsetDevices();
}

// The screen's indexed devices and the monitor's own, as one table.
void CDeviceAcq::GiveOffsetTable(int connection)
{
    // The monitor's rows are added to the member tables themselves, so this runs once after each
    // _MakeAcqScreenDevTable; a second run would double them. Row i of the devices belongs to row
    // i of the destinations: 3 screen rows and 2 of the monitor give 5, the monitor's at 3 and 4.
    // The collector must not be null.
    auto& devices = m_offsetDevices[connection];
    auto& destinations = m_offsetDestinations[connection];
    devices.insert(devices.end(), m_monitorOffsetDevices[connection].begin(),
                   m_monitorOffsetDevices[connection].end());
    destinations.insert(destinations.end(), m_monitorOffsetDestinations[connection].begin(),
                        m_monitorOffsetDestinations[connection].end());
    if (!devices.empty())
        m_vecCollectors[connection]->AddOffsetDeviceTable(devices, destinations);
}

bool CDeviceAcq::HasDevices(int connection) const
{
    // The monitor's own tables are checked separately because they reach m_offsetDevices only
    // through GiveOffsetTable, which Restart skips when nothing has changed.
    return !m_globalDevices[connection].empty() || !m_screenDevices[connection].empty() ||
           m_bulkCount[connection] > 0 || !m_offsetDevices[connection].empty() ||
           !m_monitorOffsetDevices[connection].empty();
}

// ---- Start, pause, restart, stop ----

int CDeviceAcq::Start()
{
    // All tables are gathered before the first collector is touched, since the loop below only
    // passes on what they hold.
    _RegAcqGlobalDevices();
    _MakeAcqScreenDevTable();
    for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
        CDataCollector* collector = m_vecCollectors[i];
        if (!collector)
            continue;
        // Table 0 holds the current screen's devices, table 1 the global ones. Start empties and
        // refills both, while Restart touches only table 0.
        collector->DeleteAllMonitorDevice(0);
        collector->DeleteAllMonitorDevice(1);
        collector->AddMonitorDeviceTable(1, m_globalDevices[i], m_globalLocations[i]);
        collector->AddMonitorDeviceTable(0, m_screenDevices[i], m_screenLocations[i]);
        collector->DeleteAllOffsetDevice();
        GiveOffsetTable(int(i));
    }
    for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
        CDataCollector* collector = m_vecCollectors[i];
        if (!collector)
            continue;
        // Any one of the three reasons is enough here. An N:1 connection starts even with no
        // devices of its own.
        if (collector->IsAvailableStart() || HasDevices(int(i)) || collector->IsN1Mode()) {
            collector->Start();
            m_vecStarted[i] = 1;
        } else {
            m_vecStarted[i] = 0;
        }
        collector->DoCommunication(1);
        m_vecChangeList[i] = 0;
    }
    m_status = ACQ_STARTED;
    m_monitorStop = 0;
    // Launched once the tables are handed over. A thread not yet joined is kept, so Start after
    // Pause does not make a second one.
    if (!m_monitor.joinable())
        m_monitor = platform::Thread([this] { MonitorThread(); });
    return 0;
}

int CDeviceAcq::Pause()
{
    if (m_status == ACQ_PAUSED)
        return 0;
    for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
        if (m_vecCollectors[i] && m_vecStarted[i]) {
            // Only started collectors are stopped, and the cleared flag lets Restart start them
            // again. The monitor thread keeps running, so displays are still woken during a pause.
            m_vecCollectors[i]->Stop(0);
            m_vecStarted[i] = 0;
        }
    }
    m_status = ACQ_PAUSED;
    return 0;
}

uint16_t CDeviceAcq::ReadCommDisableMask() const
{
    // Stays 0 if the read delivers nothing, which leaves every connection enabled.
    uint16_t mask = 0;
    CSpecialDevManager::sReadHSDevice(HS_COMM_DISABLE_MASK, &mask, sizeof mask, true);
    return mask;
}

int CDeviceAcq::Restart()
{
    // A second Restart in a row does nothing and returns 0; Pause, Start or Stop must come between
    // for it to act again and return 1.
    if (m_status == ACQ_RESTARTED)
        return 0;
    {
        // Held from taking the old tables away to handing over the new ones, so that the store's
        // devices do not shift in between. It is released before any collector starts.
        StoreLock lock(m_pSharedMemory);
        const bool changed = std::any_of(m_vecChangeList.begin(), m_vecChangeList.end(),
                                         [](const std::atomic<int>& flag) { return flag.load() != 0; });
        // One changed connection is enough to stop and refill all collectors; with none changed,
        // those still running go on with the tables they have.
        if (changed) {
            for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
                CDataCollector* collector = m_vecCollectors[i];
                if (!collector)
                    continue;
                // A collector is stopped before its tables are emptied, so it does not scan a
                // half-removed table. The cleared flag makes the loop further down start it again.
                if (m_vecStarted[i]) {
                    collector->Stop(0);
                    m_vecStarted[i] = 0;
                }
                collector->DeleteAllMonitorDevice(0);
                collector->DeleteAllOffsetDevice();
            }
        }
        // Rebuilt even when nothing changed, because HasDevices below judges by these tables.
        _MakeAcqScreenDevTable();
        if (changed) {
            for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
                if (!m_vecCollectors[i])
                    continue;
                m_vecCollectors[i]->AddMonitorDeviceTable(0, m_screenDevices[i], m_screenLocations[i]);
                GiveOffsetTable(int(i));
                m_vecChangeList[i] = 0;
            }
        }
    }
    // Read afresh here, so a change to the system word takes effect at the next Restart and not
    // during a scan.
    m_nCommDisableMask = ReadCommDisableMask();
    for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
        CDataCollector* collector = m_vecCollectors[i];
        if (!collector)
            continue;
        if (IsCommDisabled(int(i))) {
            // A disabled connection scans nothing; its values show the error.
            if (m_pSharedMemory)
                m_pSharedMemory->SetCommAllError(int(i));
            continue;
        }
        const bool n1 = collector->IsN1Mode() != 0;
        // Stricter than Start: a connection that is not N:1 needs both devices and a collector
        // ready to start. With devices but no readiness it stays stopped.
        if (!m_vecStarted[i] && (HasDevices(int(i)) || n1) && (collector->IsAvailableStart() || n1)) {
            collector->Start();
            m_vecStarted[i] = 1;
        }
        collector->DoCommunication(1);
        m_vecChangeList[i] = 0;
    }
    m_status = ACQ_RESTARTED;
    return 1;
}

int CDeviceAcq::Stop()
{
    if (m_pInternalCollector)
        m_pInternalCollector->Exit();
    // The flag and the event work together: the event ends a wait in progress without sitting out
    // its timeout, and the flag stops a thread that is between two waits.
    m_monitorStop = 1;
    if (m_monitorStopEvent)
        m_monitorStopEvent->Set();
    if (m_monitor.joinable())
        m_monitor.join();
    // The monitor thread has been joined by now, so no copy to the clone runs while the collectors
    // shut down. They stay in the vector until the destructor deletes them.
    for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
        CDataCollector* collector = m_vecCollectors[i];
        if (!collector)
            continue;
        collector->DoCommunication(0);
        collector->Stop(1);
        collector->End();
        m_vecStarted[i] = 0;
    }
    m_status = ACQ_STOPPED;
    return 0;
}

// ---- Monitoring thread and displays ----

void CDeviceAcq::MonitorThread()
{
    // Without connections no scan can finish, so the thread ends at once; Stop still joins it.
    if (m_vecCollectors.empty())
        return;
    std::array<platform::Event*, kEventPairs + 1> waitSet{};
    // Slot 0 is the stop event, which makes kWaitObject0 mean stop. Connection i sits at slot i +
    // 1, so connection 3 is at slot 4.
    waitSet[0] = m_monitorStopEvent.get();
    for (int i = 0; i < kEventPairs; ++i)
        waitSet[i + 1] = m_doneEvents[i].get();
    while (!m_monitorStop) {
        const uint32_t fired = platform::Event::WaitMultiple(waitSet, false, kMonitorWaitMs);
        if (m_monitorStop || fired == platform::kWaitObject0 || fired == platform::kWaitFailed)
            break;
        // The clone is refreshed before the displays are woken, so a woken display reads the new
        // snapshot. This happens after a timeout too, when no scan has reported.
        if (m_pSharedMemory)
            m_pSharedMemory->CopyDevBufMemoryToClone(true);
        if (fired == platform::kWaitTimeout) {
            // No scan finished, so the displays are woken but their masks stay as they were.
            NotifyDisplay(false, true);
            continue;
        }
        NotifyDisplay(true, true);
        // The done events reset themselves as the wait takes them.
    }
}

void CDeviceAcq::InsertDisplay(uint8_t display, platform::Event* event)
{
    std::lock_guard lock(m_displayLock);
    // Missing slots are filled up to the number asked for: display 3 in an empty list makes slots
    // 0 to 3. Slots without an event are passed over by NotifyDisplay.
    while (m_displays.size() <= display)
        m_displays.push_back(std::make_unique<_tagDISPLAY_EVENT>());
    m_displays[display]->event = event;
}

uint32_t CDeviceAcq::InqureDisplayBuffer(uint8_t display)
{
    uint32_t mask = 0;
    {
        std::lock_guard lock(m_displayLock);
        if (display >= m_displays.size())
            return 0;
        // Taking the mask also clears it, so each set of bits is handed out once per display. The
        // same bits then leave the shared status: a mask of 0x5 turns a status of 0x7 into 0x2.
        mask = m_displays[display]->mask.exchange(0);
    }
    std::lock_guard lock(m_commStatusLock);
    if (m_commStatus)
        m_commStatus &= ~mask;
    return mask;
}

void CDeviceAcq::NotifyDisplay(bool updateMasks, bool signal)
{
    // Fetched before the display lock is taken, so the two locks are not held together;
    // InqureDisplayBuffer likewise drops one before taking the other.
    const uint32_t status = GetCommStatus();
    std::lock_guard lock(m_displayLock);
    for (auto& display : m_displays) {
        if (updateMasks)
            display->mask = status;
        if (signal && display->event)
            display->event->Set();
    }
}

void CDeviceAcq::SetDoMonitorEvent(uint16_t connection)
{
    if (connection < kEventPairs)
        m_requestEvents[connection]->Set();
}

void CDeviceAcq::ReSetDoneMonitorEvent(uint16_t connection)
{
    if (connection < kEventPairs)
        m_doneEvents[connection]->Reset();
}

void CDeviceAcq::GetDoneMonitorEventHandle(platform::Event** handles)
{
    if (!handles)
        return;
    // Fills slots 1 to kEventPairs and leaves slot 0 to the caller, for instance for a stop event.
    // The array must therefore hold kEventPairs + 1 pointers.
    for (int i = 0; i < kEventPairs; ++i)
        handles[i + 1] = m_doneEvents[i].get();
}

platform::Event* CDeviceAcq::GetRequestMonitorEvent(uint16_t connection)
{
    return connection < kEventPairs ? m_requestEvents[connection].get() : nullptr;
}

// ---- Comm status ----

void CDeviceAcq::UpdateCommStatus(uint32_t mask, int set)
{
    std::lock_guard lock(m_commStatusLock);
    // Only the bits in the mask change: status 0x1 with mask 0x4 becomes 0x5 when set and 0x1
    // again when cleared.
    m_commStatus = set ? (m_commStatus | mask) : (m_commStatus & ~mask);
}

void CDeviceAcq::sUpdateCommStatus(uint32_t mask, int32_t set)
{
    if (t_pDeviceAcq)
        t_pDeviceAcq->UpdateCommStatus(mask, set);
}

uint32_t CDeviceAcq::GetCommStatus()
{
    std::lock_guard lock(m_commStatusLock);
    return m_commStatus;
}

int CDeviceAcq::IsCommDisabled(int connection) const
{
    if (connection < 0 || connection >= DEV_MAX_CONNECTIONS)
        return 0;
    // Bit n stands for connection n: a mask of 0x0004 disables connection 2 alone. Numbers out of
    // range count as enabled.
    return (m_nCommDisableMask.load() >> connection) & 1;
}

void CDeviceAcq::SetCommChangedList(uint8_t connection, int value)
{
    // The flag only takes effect at the next Restart, which then rebuilds the tables.
    if (connection < m_vecChangeList.size())
        m_vecChangeList[connection] = value;
}

int CDeviceAcq::GetActiveCommCount() const
{
    return int(std::count(m_vecStarted.begin(), m_vecStarted.end(), 1));
}

bool CDeviceAcq::IsCompleteFirstMonitoring() const
{
    // A screen pauses the acquisition while it registers its devices and
    // restarts it when done: until then no collector has scanned them, and
    // the collectors it stopped are no longer counted below.
    if (m_status == ACQ_PAUSED)
        return false;
    // Connections that were not started hold nothing back, so outside a pause a project with no
    // running collector counts as complete.
    for (size_t i = 0; i < m_vecCollectors.size(); ++i) {
        if (m_vecStarted[i] && m_vecCollectors[i] && !m_vecCollectors[i]->IsMonitorRefreshed())
            return false;
    }
    return true;
}

int CDeviceAcq::IsStarted(uint8_t connection) const
{
    return connection < m_vecStarted.size() ? m_vecStarted[connection].load() : 0;
}

// ---- Collectors ----

CDataCollector* CDeviceAcq::GetDataCollectorObj(uint8_t connection) const
{
    return connection < m_vecCollectors.size() ? m_vecCollectors[connection] : nullptr;
}

CDataCollector* const* CDeviceAcq::GetAllDataCollectorObj() const
{
    // The array is indexed by connection and may contain null entries. Its length is not passed
    // along, and the pointer holds only while the vector is unchanged.
    return m_vecCollectors.empty() ? nullptr : m_vecCollectors.data();
}

// ---- Immediate access ----

int CDeviceAcq::GetDataUrgently(CDevice device, uint16_t offset, void* destination, uint8_t* status)
{
    CDataCollector* collector = GetDataCollectorObj(device.m_nConnection);
    if (!collector || IsCommDisabled(device.m_nConnection))
        return 0;
    // The status byte carries the outcome, as the return value is 0 either way; a missing or
    // disabled connection leaves it untouched, so callers preset it. A value read at an offset is
    // not stored, because the record still names the unmoved address.
    collector->ReceiveDeviceDataDirectly(&device, offset, 1, destination, status, 0);
    // A plain read also refreshes what the screens show.
    if (offset == 0 && status && *status == DEV_STATUS_VALID && m_pSharedMemory)
        m_pSharedMemory->StoreDeviceData(device, 1, destination, device.m_nSize);
    return 0;
}

int CDeviceAcq::GetBulkDataUrgently(CDevice device, uint16_t count, void* destination, uint8_t* status, int option)
{
    // Unlike the single read, a block does not refresh the shared memory; the data goes only to
    // the caller's buffer.
    CDataCollector* collector = GetDataCollectorObj(device.m_nConnection);
    if (collector && !IsCommDisabled(device.m_nConnection))
        collector->ReceiveDeviceDataDirectly(&device, 0, count, destination, status, option);
    return 0;
}

int CDeviceAcq::GetOffsetBulkDataUrgently(CDevice device, uint16_t offset, uint16_t count, void* destination,
                                          uint8_t* status)
{
    CDataCollector* collector = GetDataCollectorObj(device.m_nConnection);
    if (collector && !IsCommDisabled(device.m_nConnection))
        collector->ReceiveDeviceDataDirectly(&device, offset, count, destination, status, 0);
    return 0;
}

int CDeviceAcq::GetDatasUrgently(uint8_t connection, std::vector<CDevice>& devices, std::vector<uint8_t*>& values)
{
    CDataCollector* collector = GetDataCollectorObj(connection);
    return collector ? collector->MultipleDeviceRead(devices, values) : 0;
}

bool CDeviceAcq::GetTimeInfo(uint8_t connection, uint8_t* buffer, int& length)
{
    // Cleared first, so a missing collector leaves a length of 0 and not the caller's old value.
    length = 0;
    CDataCollector* collector = GetDataCollectorObj(connection);
    return collector && collector->GetPLCTime(buffer, length) != 0;
}

int CDeviceAcq::GetDeviceString(CDeviceInfo device, char16_t* text, unsigned int length)
{
    if (device.m_bInternal) {
        // An internal device belongs to no PLC connection, so the collector of connection 0 writes
        // its text; without that collector the result is 0.
        CDataCollector* first = GetDataCollectorObj(0);
        return first ? first->GetInternalDeviceString(&device.m_Device, text, length) : 0;
    }
    CDataCollector* collector = GetDataCollectorObj(device.m_Device.m_nConnection);
    return collector ? collector->GetDeviceString(&device.m_Device, text, length) : 0;
}

// ---- Block and indexed devices ----

bool CDeviceAcq::AcceptsBlocks(uint8_t connection) const
{
    // Blocks may change only while the collectors are stopped, so callers pause the acquisition
    // first. The idle state after Init is refused too. A true result also promises a collector
    // that is not null, which the callers use unchecked.
    const int status = m_status.load();
    return (status == ACQ_PAUSED || status == ACQ_STOPPED) && GetDataCollectorObj(connection);
}

void CDeviceAcq::InsertBulkDevice(CDevice* device, uint16_t count, void* buffer, uint8_t* status,
                                  std::recursive_mutex* lock, bool bits)
{
    if (!device || !AcceptsBlocks(device->m_nConnection))
        return;
    CDataCollector* collector = m_vecCollectors[device->m_nConnection];
    if (bits)
        collector->AddCyclicReceiveDeviceEx(device, count, buffer, status, lock);
    else
        collector->AddCyclicReceiveDevice(device, count, buffer, status, lock);
    // The count makes HasDevices true, so a connection with nothing but blocks is still started by
    // Restart.
    ++m_bulkCount[device->m_nConnection];
}

void CDeviceAcq::InsertBulkDevice(CDevice* device, CDeviceInfo* offsetDevice, uint16_t count, void* buffer,
                                  uint8_t* status, std::recursive_mutex* lock, bool bits)
{
    if (!device || !AcceptsBlocks(device->m_nConnection))
        return;
    _tabSHAREDMEM_PARAM index;
    // Looks up where the index device's value lies in shared memory, so the collector gets that
    // place along with the block. Without a store it is passed on as constructed.
    if (m_pSharedMemory)
        m_pSharedMemory->GetOffsetDevBuffer(offsetDevice, index);
    CDataCollector* collector = m_vecCollectors[device->m_nConnection];
    if (bits)
        collector->AddCyclicReceiveDeviceEx(device, index, count, buffer, status, lock);
    else
        collector->AddCyclicReceiveDevice(device, index, count, buffer, status, lock);
    ++m_bulkCount[device->m_nConnection];
}

void CDeviceAcq::InsertBulkDevicebyLDMon(CDevice* device, _tabSHAREDMEM_PARAM offset, uint16_t count, void* buffer,
                                         uint8_t* status, std::recursive_mutex* lock)
{
    if (!device || !AcceptsBlocks(device->m_nConnection))
        return;
    // For a caller that already knows where the index value lies, so no lookup in the store is
    // needed.
    m_vecCollectors[device->m_nConnection]->AddCyclicReceiveDevice(device, offset, count, buffer, status, lock);
    ++m_bulkCount[device->m_nConnection];
}

void CDeviceAcq::RemoveBulkDevice(CDevice* device, uint16_t count, void* buffer, uint8_t* status)
{
    if (!device || !AcceptsBlocks(device->m_nConnection))
        return;
    // Pass the same device, count, buffer and status as at insertion, and remove each block once:
    // the counter below must match the blocks held, as HasDevices relies on it.
    m_vecCollectors[device->m_nConnection]->DeleteCyclicReceiveDevice(device, count, buffer, status);
    --m_bulkCount[device->m_nConnection];
}

void CDeviceAcq::InsertMonitorOffsetDevice(CDeviceInfo* device, void* offsetBuffer, uint8_t* offsetStatus,
                                           void* buffer, uint8_t* status, std::recursive_mutex* lock)
{
    if (!device || !AcceptsBlocks(device->m_Device.m_nConnection))
        return;
    const uint8_t connection = device->m_Device.m_nConnection;
    device->m_Device.Key();
    // The device and its destination are pushed as a pair, so both vectors keep the same order and
    // length. The collector sees them only when Restart hands over the tables, which the change
    // flag set below brings about.
    m_monitorOffsetDevices[connection].push_back(
        {device->m_Device, {static_cast<uint8_t*>(offsetBuffer), offsetStatus, nullptr}, lock});
    m_monitorOffsetDestinations[connection].push_back({static_cast<uint8_t*>(buffer), status, nullptr});
    SetCommChangedList(connection, 1);
}

void CDeviceAcq::RemoveMonitorOffsetDevice(CDeviceInfo* device, void*, uint8_t*, void* buffer, uint8_t*)
{
    if (!device || !AcceptsBlocks(device->m_Device.m_nConnection))
        return;
    const uint8_t connection = device->m_Device.m_nConnection;
    auto& destinations = m_monitorOffsetDestinations[connection];
    for (size_t i = 0; i < destinations.size(); ++i) {
        // The value buffer alone identifies the entry. The first match is erased from both vectors
        // at the same index, so a buffer registered twice needs two calls.
        if (destinations[i].value == buffer) {
            destinations.erase(destinations.begin() + long(i));
            m_monitorOffsetDevices[connection].erase(m_monitorOffsetDevices[connection].begin() + long(i));
            break;
        }
    }
    SetCommChangedList(connection, 1);
}

// ---- Callbacks ----

uint8_t CDeviceAcq::sSetDevData(CDeviceInfo device, void* data, uint32_t length)
{
    CInternalMemory* internal = CInternalMemory::GetInstance();
    // Serves internal devices only: a PLC device, or a missing internal memory, gives 0 and
    // nothing is written.
    return device.m_bInternal && internal && internal->SetDevData(device, data, int(length));
}

uint8_t CDeviceAcq::sGetDevData(CDeviceInfo device, void* data, uint32_t length)
{
    CInternalMemory* internal = CInternalMemory::GetInstance();
    return device.m_bInternal && internal && internal->GetDevData(device, data, int(length));
}

void CDeviceAcq::sNotifyRcvEventToSlave(int connection, std::recursive_mutex* lock, unsigned char* data, int length,
                                        unsigned char* answer, int& answerLength)
{
    CDataCollector* collector = t_pDeviceAcq ? t_pDeviceAcq->GetDataCollectorObj(uint8_t(connection)) : nullptr;
    // Passes data received for a connection to that connection's collector, which fills in the
    // answer. Without an acquisition or a collector the answer and its length stay as the caller
    // set them.
    if (collector)
        collector->OnReceivedData(lock, data, length, answer, answerLength);
}
