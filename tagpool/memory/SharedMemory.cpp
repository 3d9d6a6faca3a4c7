/*
 * Keeps PLC values in working arrays with a status byte per value, and a clone of both for the
 * screens. Init must run first: it allocates the arrays and drops earlier registrations.
 * Registering or withdrawing devices repacks the slots through Compact, and the acquisition gets
 * tables that point at the working arrays and at each slot's position. Collector callbacks store
 * through those pointers, and CopyDevBufMemoryToClone then carries the result to the clone. Slots,
 * positions and arrays share the recursive m_lock; reads and writes of internal devices go to
 * CInternalMemory instead.
 */
#include "tagpool/memory/SharedMemory.h"

#include "include/SystemDevices.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/EngineEnvSettings.h"
#include "platform/DebugLog.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/access/ResolvedDevice.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/special/SpecialDevManager.h"

#include <algorithm>
#include <cstring>

// Set by Instance and nulled by the destructor; the static callbacks test it, so a collector
// calling in without a store does nothing.
CSharedMemory* CSharedMemory::t_pSharedMemory = nullptr;
const QString CSharedMemory::kOverflowNotice = QStringLiteral("Shared memory is overflow.");

namespace {

// Collectors wait this long for the data-ready event before they store.
constexpr uint32_t kStoreWaitMs = 10;
// A model table that names an absurd size must not take the machine's memory.
constexpr uint64_t kLargestStore = 64ull * 1024 * 1024;

// Guards the handler below, apart from the store's own lock.
std::mutex g_noticeLock;
CSharedMemory::NoticeHandler& Notice()
{
    static CSharedMemory::NoticeHandler handler;
    return handler;
}

// ShMemSize counts units of 1024 bytes. The product is formed in 64 bits, so it cannot wrap before
// the cap: 512 gives 524288, while 100000 would give 102400000 and is cut to 67108864. Without a
// spec the length is 0, and then no device with a size gets a place.
uint32_t StoreLength()
{
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    const uint64_t bytes = spec ? uint64_t(spec->ShMemSize) * 1024 : 0;
    return static_cast<uint32_t>(std::min(bytes, kLargestStore));
}

// A null offset means the value starts at the buffer itself, as with a screen object's own buffer.
// Otherwise the position is read through the pointer at each call, so it follows the slot when
// Compact moves it.
uint32_t PositionOf(const _tabSHAREDMEM_PARAM& where)
{
    return where.offset ? *where.offset : 0;
}

// Internal devices are the internal memory's; its answer becomes the status.
uint8_t ReadInternal(const CDeviceInfo& device, const CInternalMemory::Place& place,
                     void* destination)
{
    CInternalMemory* internal = CInternalMemory::GetInstance();
    if (!internal)
        return DEV_STATUS_NONE;
    // A place resolved to a quick form lies inside its area.
    if (place.form == CInternalMemory::Place::Form::Record &&
        !CInternalMemory::FitsArea(device, place.length))
        return DEV_STATUS_BAD_ADDRESS;
    // The internal memory only answers yes or no, so a failed read becomes an error status,
    // distinct from the none status given when no internal memory exists.
    return internal->ReadPlace(device, place, destination) ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
}

}  // namespace

// ---- Life ----

CSharedMemory* CSharedMemory::Instance()
{
    // The length is fixed here for the life of the object, so the model's spec has to be available
    // before the first call. The arrays are still missing at this point; until Init has run, reads
    // of PLC devices answer with the none status.
    if (!t_pSharedMemory)
        t_pSharedMemory = new CSharedMemory(StoreLength());
    return t_pSharedMemory;
}

void CSharedMemory::ResetForTesting()
{
    // The destructor nulls t_pSharedMemory, so the next Instance call builds a new store and asks
    // for the length again.
    delete t_pSharedMemory;
    SetNoticeHandler({});
}

void CSharedMemory::SetNoticeHandler(NoticeHandler handler)
{
    std::lock_guard lock(g_noticeLock);
    Notice() = std::move(handler);
}

void CSharedMemory::ShowNotice(const QString& text)
{
    // The handler is copied under the lock and called after its release. It may therefore block on
    // the user, or install another handler, without holding up or deadlocking on this
    // non-recursive mutex.
    NoticeHandler handler;
    {
        std::lock_guard lock(g_noticeLock);
        handler = Notice();
    }
    if (handler)
        handler(text);
    else
        platform::DebugLog(text);
}

CSharedMemory::CSharedMemory(uint32_t length) : m_length(length) {}

CSharedMemory::~CSharedMemory()
{
    // The internal memory ends with the store, as Init also starts it. It is deleted before m_lock
    // is taken.
    delete CInternalMemory::GetInstance();
    std::lock_guard lock(m_lock);
    m_slots.clear();
    m_offsetObjects.clear();
    if (t_pSharedMemory == this)
        t_pSharedMemory = nullptr;
}

int CSharedMemory::Init()
{
    {
        std::lock_guard lock(m_lock);
        // With a store of 524288 bytes each array gets 589824: the last 65536 are the parking area
        // for slots without a place.
        m_capacity = m_length + kParkingBytes;
        for (auto* array : {&m_working, &m_workingStatus, &m_clone, &m_cloneStatus, &m_scratch, &m_scratchStatus})
            *array = platform::ZeroedBytes(m_capacity);
        // Registrations from before this call are forgotten, so devices have to be registered
        // after Init. The offset objects stay.
        m_slots.clear();
        m_usedBytes = 0;
        m_changed = false;
    }
    CInternalMemory::Instance()->Init();
    return 0;
}

// Must be paired with UnLock on the same thread. The mutex is recursive, so the holder can still
// call the other methods that lock it.
int CSharedMemory::Lock()
{
    m_lock.lock();
    return 0;
}

int CSharedMemory::UnLock()
{
    m_lock.unlock();
    return 0;
}

void CSharedMemory::ClearDevBufMemory()
{
    std::lock_guard lock(m_lock);
    if (!HasArrays())
        return;
    // Only the working copy is wiped; the clone keeps the values the screens are showing.
    m_working.Zero();
    m_workingStatus.Zero();
}

uint32_t CSharedMemory::GetUsedBytes()
{
    std::lock_guard lock(m_lock);
    return m_usedBytes;
}

void CSharedMemory::MarkConnectionChanged(uint8_t connection)
{
    // Without an acquisition there is nobody to tell, and the change is simply not flagged.
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance())
        acq->SetCommChangedList(connection, 1);
}

// ---- Registration ----

int CSharedMemory::InsertGlobalDevices(std::vector<CDeviceInfo>& devices)
{
    return InsertDevices(devices, true);
}

int CSharedMemory::InsertScreenDevices(std::vector<CDeviceInfo>& devices)
{
    return InsertDevices(devices, false);
}

// Registers each device or adds a reference to its existing slot, then repacks once for the whole
// list. A device named twice in the list counts twice and needs two withdrawals. The result is 0
// even when something did not fit; only the notice tells of that.
int CSharedMemory::InsertDevices(std::vector<CDeviceInfo>& devices, bool global)
{
    bool fits = true;
    std::vector<CDeviceInfo> internals;
    {
        std::lock_guard lock(m_lock);
        for (CDeviceInfo& info : devices) {
            CDevice& device = info.m_Device;
            if (info.m_bInternal) {
                // An engine reads its internal devices when it needs them,
                // often once (a recipe's number when its trigger fires):
                // the mirror must already hold them then.
                if (global)
                    internals.push_back(info);
                continue;
            }
            // The acquisition's tables are arrays indexed by connection. CollectDevices relies on
            // this test and uses the slot's connection as an index without checking it again.
            if (device.m_nConnection >= DEV_MAX_CONNECTIONS)
                continue;
            // Key() comes before the copy into the slot and before m_nKey is read below.
            auto found = m_slots.find(device.Key());
            if (found != m_slots.end()) {
                ++found->second->m_nRefCount;
                // The mark is only ever raised here: a device first registered by a screen turns
                // global once an engine wants it, and a later screen registration does not turn it
                // back.
                if (global)
                    found->second->m_bGlobal = 1;
                continue;
            }
            auto slot = std::make_unique<_tagSHAREDMEM_SLOT>();
            slot->device = device;
            slot->m_nRefCount = 1;
            slot->m_nPosition = m_length;  // parked until the compaction below places it
            slot->m_bGlobal = global ? 1 : 0;
            m_slots.emplace(device.m_nKey, std::move(slot));
            MarkConnectionChanged(device.m_nConnection);
            m_changed = true;
        }
        // Before Init there are no arrays to pack, so new slots stay parked.
        if (!devices.empty() && !m_slots.empty() && HasArrays())
            fits = Compact(false);
    }
    // Outside the store's lock: the mirror takes its own.
    if (CInternalMemory* internal = CInternalMemory::GetInstance()) {
        for (const CDeviceInfo& info : internals)
            internal->EnrolWatched(info);
    }
    // Shown only now: a notice may wait for the user, and collectors and
    // drawing threads must not wait with it for the store.
    if (!fits)
        ShowNotice(kOverflowNotice);
    return 0;
}

// Lays the slots end to end in key order. The caller holds m_lock and has checked that the arrays
// exist. Packing goes through the scratch arrays because a new low key shifts later slots onto
// each other's old bytes: with 4 bytes at 0 and 8 at 4, a 2-byte device sorted between them takes
// 4 and moves the last to 6, overlapping its old range.
bool CSharedMemory::Compact(bool afterRemoval)
{
    uint32_t p = 0;
    bool fits = true;
    for (auto& [key, slot] : m_slots) {
        if (slot->m_nRefCount == 0)
            continue;
        const uint32_t size = slot->device.m_nSize;
        if (afterRemoval)
            MarkConnectionChanged(slot->device.m_nConnection);
        // After the first slot that does not fit, all later ones are parked too, even small ones.
        // With 1024 bytes and sizes 1000, 40 and 4, the first lands at 0, 1000 + 40 exceeds 1024,
        // and the 4-byte slot is parked as well, leaving 1000 bytes used. The 64-bit sum cannot
        // wrap.
        if (!fits || uint64_t(p) + size > m_length) {
            // No room: the slot loses its place and its value, and will read
            // as not yet read once devices are withdrawn and it fits again.
            fits = false;
            slot->m_nPosition = m_length;
            slot->m_bUnplaced = 1;
            continue;
        }
        // New slots and those parked earlier have no value worth moving, so they start zeroed and
        // as not yet read. The others take value and status along from the working copy.
        if (slot->m_bUnplaced) {
            std::memset(m_scratch.get() + p, 0, size);
            std::memset(m_scratchStatus.get() + p, DEV_STATUS_NONE, size);
            slot->m_bUnplaced = 0;
        } else {
            std::memcpy(m_scratch.get() + p, m_working.get() + slot->m_nPosition, size);
            std::memcpy(m_scratchStatus.get() + p, m_workingStatus.get() + slot->m_nPosition, size);
        }
        slot->m_nPosition = p;
        p += size;
    }
    m_usedBytes = p;
    // Every placed slot lies below p; past it no slot reads, so the copies
    // stop there instead of moving the whole store at each registration.
    std::memcpy(m_working.get(), m_scratch.get(), p);
    // The clone is rebuilt at once as well: readers find their place through the shared
    // m_nPosition, and an old clone would show them another device's bytes.
    std::memcpy(m_clone.get(), m_scratch.get(), p);
    std::memcpy(m_workingStatus.get(), m_scratchStatus.get(), p);
    std::memcpy(m_cloneStatus.get(), m_scratchStatus.get(), p);
    m_changed = true;
    return fits;
}

// Drops one reference per listed device and erases a slot when its last one goes; with two screens
// using a device, the first withdrawal leaves the slot and its value alone. Unknown devices are
// skipped. The gaps are closed by a single Compact after the loop, which may also give parked
// slots a place again.
int CSharedMemory::RemoveScreenDevices(std::vector<CDeviceInfo>& devices)
{
    int deleted = 0;
    bool firstRelease = false;
    {
        std::lock_guard lock(m_lock);
        if (devices.empty() || m_slots.empty() || !HasArrays())
            return 0;
        for (CDeviceInfo& info : devices) {
            if (info.m_bInternal)
                continue;
            auto found = m_slots.find(info.m_Device.Key());
            if (found == m_slots.end() || --found->second->m_nRefCount > 0)
                continue;
            MarkConnectionChanged(found->second->device.m_nConnection);
            // True for the first slot this store ever deletes; the flag is not reset, so the
            // system bit is written once per store.
            if (!m_slotReleased)
                firstRelease = m_slotReleased = true;
            m_slots.erase(found);
            ++deleted;
        }
        Compact(true);
    }
    // Written after the lock is released, since the write leaves this class.
    if (firstRelease)
        WriteSlotReleased();
    return deleted;
}

void CSharedMemory::WriteSlotReleased()
{
    const uint8_t one = 1;
    CSpecialDevManager::sWrite2HSDevice(HS_BIT_SLOT_RELEASED, &one, 1, false);
}

// The entry keeps the pointers, not copies, so both device records, the buffer, the status byte
// and the lock must outlive it, until RemoveScreenOffsetDevice. A second registration for the same
// buffer is ignored and the first one stays.
int CSharedMemory::InsertScreenOffsetDevice(CDeviceInfo* device, CDeviceInfo* offsetDevice, void* buffer,
                                            uint8_t* status, std::recursive_mutex* lock)
{
    if (!device || !offsetDevice || !buffer || device->m_bInternal)
        return 0;
    std::lock_guard guard(m_lock);
    if (m_offsetObjects.count(buffer))
        return 0;
    m_offsetObjects[buffer] = _tagOFFSETOBJ_ENTRY{device, offsetDevice, buffer, status, lock};
    MarkConnectionChanged(device->m_Device.m_nConnection);
    return 0;
}

int CSharedMemory::RemoveScreenOffsetDevice(CDeviceInfo* device, CDeviceInfo*, void* buffer, uint8_t*)
{
    std::lock_guard guard(m_lock);
    auto found = m_offsetObjects.find(buffer);
    if (found == m_offsetObjects.end())
        return 0;
    // Taken before the erase, which would invalidate the entry. A null device falls back to the
    // one registered.
    const uint8_t connection = (device ? device : found->second.device)->m_Device.m_nConnection;
    m_offsetObjects.erase(found);
    MarkConnectionChanged(connection);
    return 0;
}

// ---- Reading ----

_tagSHAREDMEM_SLOT* CSharedMemory::FindLive(CDevice& device)
{
    auto found = m_slots.find(device.Key());
    if (found == m_slots.end() || found->second->m_nRefCount == 0)
        return nullptr;
    return found->second.get();
}

// One status byte, the one at the slot's first position, speaks for the whole value. An
// unregistered device reads as none and a registered one without a place as error; in both cases,
// as with any status other than valid, the destination is left untouched.
uint8_t CSharedMemory::ReadDevice(CDeviceInfo& device, void* destination, int length, Copy from)
{
    if (device.m_bInternal) {
        CInternalMemory::Place record;
        record.length = length;
        return ReadInternal(device, record, destination);
    }
    std::lock_guard lock(m_lock);
    _tagSHAREDMEM_SLOT* slot = FindLive(device.m_Device);
    if (!slot || !HasArrays())
        return DEV_STATUS_NONE;
    if (!HasPlace(*slot))
        return DEV_STATUS_ERROR;
    const uint32_t position = slot->m_nPosition;
    const uint8_t status = (from == Copy::Working ? m_workingStatus : m_cloneStatus)[position];
    if (status == DEV_STATUS_VALID && destination && length > 0) {
        // Bounded by the end of the array, not by the slot's registered size, so the length should
        // match what was registered.
        const size_t bytes = std::min<size_t>(size_t(length), m_capacity - position);
        std::memcpy(destination, (from == Copy::Working ? m_working : m_clone).get() + position, bytes);
    }
    return status;
}

uint8_t CSharedMemory::GetGlobalDevData(CDeviceInfo device, void* destination, int length)
{
    return ReadDevice(device, destination, length, Copy::Working);
}

uint8_t CSharedMemory::GetScreenDevData(CDeviceInfo device, void* destination, int length)
{
    return ReadDevice(device, destination, length, Copy::Clone);
}

uint8_t CSharedMemory::GetScreenDevBufferData(CDeviceInfo device, void* destination, int length)
{
    return ReadDevice(device, destination, length, Copy::Clone);
}

uint8_t CSharedMemory::GetResolvedDevBufferData(const CResolvedDevice& device, void* destination)
{
    if (device.info.m_bInternal)
        return ReadInternal(device.info, device.place, destination);
    CDeviceInfo record = device.info;
    return ReadDevice(record, destination, device.length, Copy::Clone);
}

// Internal devices count as present without a search. A slot that is registered but has no place
// is found too.
bool CSharedMemory::LookupGlobalOrScreenDevice(CDeviceInfo device)
{
    if (device.m_bInternal)
        return true;
    std::lock_guard lock(m_lock);
    return FindLive(device.m_Device) != nullptr;
}

int CSharedMemory::GetDeviceString(CDeviceInfo device, char16_t* text, unsigned int length)
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    if (device.m_bInternal && (!project || !project->ShowIntrDevString()))
        return 0;
    CDeviceAcq* acq = CDeviceAcq::GetInstance();
    return acq ? acq->GetDeviceString(device, text, length) : 0;
}

// ---- Writing ----

int CSharedMemory::StoreDeviceData(CDevice& device, int ok, const void* source, int size)
{
    std::lock_guard lock(m_lock);
    _tagSHAREDMEM_SLOT* slot = FindLive(device);
    if (!slot || !HasArrays() || !HasPlace(*slot))
        return 0;
    const uint32_t position = slot->m_nPosition;
    if (ok && source && size > 0) {
        const size_t bytes = std::min<size_t>(size_t(size), m_capacity - position);
        std::memcpy(m_working.get() + position, source, bytes);
        std::memcpy(m_clone.get() + position, source, bytes);
        m_changed = true;
    }
    const uint8_t status = ok ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
    m_workingStatus[position] = status;
    m_cloneStatus[position] = status;
    return 0;
}

void CSharedMemory::SetCommAllError(int connection)
{
    // Under the lock: registrations insert and compact the map meanwhile.
    std::lock_guard lock(m_lock);
    if (!HasArrays())
        return;
    bool marked = false;
    for (auto& [key, slot] : m_slots) {
        // A parked slot has no status byte of its own: all of them share position m_length.
        if (slot->device.m_nConnection == connection && HasPlace(*slot)) {
            m_workingStatus[slot->m_nPosition] = DEV_STATUS_ERROR;
            marked = true;
        }
    }
    // The screens read the clone: the next copy must carry the error there.
    if (marked)
        m_changed = true;
}

// ---- Tables for the acquisition ----

void CSharedMemory::CollectDevices(bool global, std::vector<CDevice>* devices,
                                   std::vector<_tabSHAREDMEM_PARAM>* locations)
{
    if (!devices || !locations)
        return;
    std::lock_guard lock(m_lock);
    for (auto& [key, slot] : m_slots) {
        if (slot->m_nRefCount == 0 || (slot->m_bGlobal != 0) != global)
            continue;
        const uint8_t connection = slot->device.m_nConnection;
        devices[connection].push_back(slot->device);
        // The address of m_nPosition is handed out, not its value, so a later Compact reaches
        // tables already given to the acquisition.
        locations[connection].push_back({m_working.get(), m_workingStatus.get(), &slot->m_nPosition});
    }
}

void CSharedMemory::GetGlobalDevices(std::vector<CDevice>* devices, std::vector<_tabSHAREDMEM_PARAM>* locations)
{
    CollectDevices(true, devices, locations);
}

void CSharedMemory::GetScreenDevices(std::vector<CDevice>* devices, std::vector<_tabSHAREDMEM_PARAM>* locations)
{
    CollectDevices(false, devices, locations);
}

// The caller holds m_lock. An internal device yields a value pointer without a status pointer, and
// GetOffsetDevData recognises it by that.
_tabSHAREDMEM_PARAM CSharedMemory::LocationOf(CDeviceInfo* device)
{
    if (!device)
        return {};
    if (device->m_bInternal) {
        CInternalMemory* internal = CInternalMemory::GetInstance();
        return {internal ? internal->GetOffsetDevBuffer(*device) : nullptr, nullptr, nullptr};
    }
    _tagSHAREDMEM_SLOT* slot = FindLive(device->m_Device);
    if (!slot)
        return {};  // an unregistered index device has no value to read
    return {m_working.get(), m_workingStatus.get(), &slot->m_nPosition};
}

void CSharedMemory::GetOffsetObjDevices(std::vector<_tagOFFSETDEV>* devices,
                                        std::vector<_tabSHAREDMEM_PARAM>* destinations)
{
    if (!devices || !destinations)
        return;
    std::lock_guard lock(m_lock);
    for (auto& [buffer, entry] : m_offsetObjects) {
        const uint8_t connection = entry.device->m_Device.m_nConnection;
        // InsertScreenOffsetDevice accepts any connection number, so it is checked here before it
        // serves as an index.
        if (connection >= DEV_MAX_CONNECTIONS)
            continue;
        // Called for its effect on the record, which is copied into the table on the next line.
        entry.device->m_Device.Key();
        devices[connection].push_back({entry.device->m_Device, LocationOf(entry.offsetDevice), entry.lock});
        destinations[connection].push_back({static_cast<uint8_t*>(entry.buffer), entry.status, nullptr});
    }
}

void CSharedMemory::GetOffsetDevBuffer(CDeviceInfo* device, _tabSHAREDMEM_PARAM& location)
{
    std::lock_guard lock(m_lock);
    location = LocationOf(device);
}

// ---- Collector callbacks ----

void CSharedMemory::sSharedMemLock()
{
    if (t_pSharedMemory)
        t_pSharedMemory->Lock();
}

void CSharedMemory::sSharedMemUnLock()
{
    if (t_pSharedMemory)
        t_pSharedMemory->UnLock();
}

void CSharedMemory::sIns2SharedMem(CDevice& device, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value,
                                   int32_t length)
{
    if (t_pSharedMemory)
        t_pSharedMemory->Ins2SharedMem(device, where, status, value, length);
}

void CSharedMemory::sSetCommAllError(int32_t connection)
{
    if (t_pSharedMemory)
        t_pSharedMemory->SetCommAllError(connection);
}

uint8_t CSharedMemory::sGetOffsetDevData(_tabSHAREDMEM_PARAM* where, uint16_t& value)
{
    return t_pSharedMemory ? t_pSharedMemory->GetOffsetDevData(where, value) : DEV_STATUS_NONE;
}

void CSharedMemory::sSetOffsetObjData(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                                      std::recursive_mutex* lock)
{
    if (t_pSharedMemory)
        t_pSharedMemory->SetOffsetObjData(where, status, value, length, lock);
}

// At least one byte is counted, because the status byte is written even for an empty value. With a
// capacity of 589824, 8 bytes at 589820 end at 589828 and are refused, while 2 bytes at the
// parking position 524288 pass and land where no slot reads.
bool CSharedMemory::LocationFits(const _tabSHAREDMEM_PARAM& where, int32_t length) const
{
    if (where.value != m_working.get() && where.status != m_workingStatus.get())
        return true;  // a caller's own buffer
    return uint64_t(PositionOf(where)) + uint64_t(std::max(length, 1)) <= m_capacity;
}

void CSharedMemory::Ins2SharedMem(CDevice&, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length)
{
    // The wait is bounded and its outcome ignored: the store goes ahead after 10 ms at the latest.
    if (CCommUtility* util = CCommUtility::GetInstance())
        util->GetEventHandle()->Wait(kStoreWaitMs);
    if (!where || length < 0)
        return;
    if (!LocationFits(*where, length)) {
        platform::DebugLog(QStringLiteral("Shared memory: a store of %1 bytes at %2 lies outside the store")
                               .arg(length)
                               .arg(PositionOf(*where)));
        return;
    }
    const uint32_t position = PositionOf(*where);
    // Any status but valid leaves the last good value in place and changes only the status byte.
    if (status == DEV_STATUS_VALID && value && where->value)
        std::memcpy(where->value + position, value, size_t(length));
    if (where->status)
        where->status[position] = status;
    m_changed = true;
}

// Fetches the 16-bit index for an indexed device. The value is filled in whatever the stored
// status says, so the caller has to look at the returned status before using it; with the none
// status from the early returns it is not written.
uint8_t CSharedMemory::GetOffsetDevData(_tabSHAREDMEM_PARAM* where, uint16_t& value)
{
    if (!where || !where->value)
        return DEV_STATUS_NONE;
    if (!where->status) {
        // An internal index device: read straight from its area.
        CInternalMemory* internal = CInternalMemory::GetInstance();
        if (!internal)
            return DEV_STATUS_NONE;
        internal->GetOffsetDevData(where->value, &value, sizeof value);
        return DEV_STATUS_VALID;
    }
    std::lock_guard lock(m_lock);
    if (!LocationFits(*where, sizeof value))
        return DEV_STATUS_NONE;
    const uint32_t position = PositionOf(*where);
    std::memcpy(&value, where->value + position, sizeof value);
    return where->status[position];
}

void CSharedMemory::SetOffsetObjData(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                                     std::recursive_mutex* lock)
{
    if (!where)
        return;
    std::unique_lock<std::recursive_mutex> guard;
    // The object's own lock, when given, is held across value and status, so a reader taking the
    // same lock sees them change together.
    if (lock)
        guard = std::unique_lock(*lock);
    const uint32_t position = PositionOf(*where);
    // Unlike Ins2SharedMem, the value is copied whatever the status. The buffer is the screen
    // object's and must hold length bytes.
    if (value && where->value && length > 0)
        std::memcpy(where->value + position, value, size_t(length));
    if (where->status)
        where->status[position] = status;
}

// ---- Clone ----

void CSharedMemory::CopyDevBufMemoryToClone(bool copy)
{
    // An unchanged store costs neither the lock nor a copy. A value stored just after this test
    // raises the flag again and goes over with the next call.
    if (copy && m_changed) {
        std::lock_guard lock(m_lock);
        if (HasArrays()) {
            // Never more than the store holds, whatever was registered.
            const uint32_t used = std::min(m_usedBytes, m_length);
            std::memcpy(m_clone.get(), m_working.get(), used);
            std::memcpy(m_cloneStatus.get(), m_workingStatus.get(), used);
            m_changed = false;
        }
    }
    // Runs even when copy is false or nothing changed here, since m_changed says nothing about the
    // internal areas.
    if (CInternalMemory* internal = CInternalMemory::GetInstance())
        internal->CopyCloneMemory();
}
