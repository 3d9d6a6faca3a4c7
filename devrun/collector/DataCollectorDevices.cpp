// The registered devices of a collector: monitor blocks with their key map,
// cyclic, offset and station records.

#include "devrun/collector/DataCollector.h"

#include "platform/DebugLog.h"

#include <algorithm>

namespace {

// The low 24 bits of m_nAddress hold the device number and the top 8 bits its code: 0x90000023
// splits into code 0x90 and number 35.
constexpr uint32_t kNumberMask = 0x00FFFFFFu;

uint8_t CodeOf(const CDevice& device)
{
    return static_cast<uint8_t>(device.m_nAddress >> 24);
}

}  // namespace

// Returns 1 when the address lies within the inclusive start and end offsets of the settings row
// for this code. A code without a row is accepted, so 1 doesn't prove that a range was checked.
int CDataCollector::IsValidateDevice(int deviceCode, uint32_t address, int accessType)
{
    // The cast through uint32_t keeps a negative code from being sign-extended where unsigned long
    // has 64 bits.
    const CDevSettingInfo* row = GetDevSetttingInfo(static_cast<unsigned long>(static_cast<uint32_t>(deviceCode)));
    if (!row)
        return 1;
    // The row limits count words for ordinary bit access, so bit 35 is compared as word 2. S
    // devices and TC bit devices are compared by their plain number, whatever the access type.
    const uint32_t value = IsSDevice(deviceCode) || IsTCBitDevice(deviceCode) ? address
                           : accessType != DEV_TYPE_BIT                       ? address
                                                                              : address / 16;
    return row->GetStartOffset() <= value && value <= row->GetEndOffset() ? 1 : 0;
}

// Checks only the first and the last number of a run, relying on the settings row being one
// contiguous range.
int CDataCollector::IsAvailableAddress(const CDevice* device, unsigned short count)
{
    if (!device)
        return 0;
    const int code = CodeOf(*device);
    const int type = device->m_nAccessType;
    const uint32_t first = device->m_nAddress & kNumberMask;
    const uint32_t size = device->m_nSize;
    if (!IsValidateDevice(code, first, type))
        return 0;
    // A count of 0 means a single registration without a run. It has to leave here, because count
    // - 1u below would wrap around.
    if (count == 0)
        return size > 2 ? IsValidateDevice(code, first + 1, type) : 1;
    // With word access, size 4 and count 10, the span is 2 * 9 = 18 and the upper word adds 1, so
    // first + 19 is checked. With bit access each element advances by one number only.
    const uint32_t span = type != DEV_TYPE_BIT ? (size / 2) * (count - 1u) : count - 1u;
    return IsValidateDevice(code, first + (size > 2 ? 1 : 0) + span, type);
}

// Builds the key under which the maps file a block: code and number in the upper 32 bits, station
// from bit 24, network from bit 16, and the size in the low 16. Devices with equal keys share one
// block, so a change here changes which registrations are merged.
unsigned long long CDataCollector::GetKey(const CDevice* device)
{
    if (!device)
        return 0;
    const uint64_t low = static_cast<uint64_t>(device->m_nStation) << 24 |
                         static_cast<uint64_t>(device->m_nNetwork) << 16;
    if (device->m_nAccessType != DEV_TYPE_BIT)
        return static_cast<uint64_t>(device->m_nAddress) << 32 | low | device->m_nSize;
    const uint32_t code = CodeOf(*device);
    const uint32_t number = device->m_nAddress & kNumberMask;
    // Bits are grouped so that one block serves many of them: numbers 32 to 47 all give 2, and for
    // S devices 1200 to 1299 all give 12.
    const uint32_t word = IsSDevice(static_cast<int>(code)) ? number / 100 : number / 16;
    // The 20-bit mask loses nothing: the largest 24-bit number divided by 16 is exactly 0xFFFFF.
    const uint64_t high = code << 24 | (word & 0xFFFFFu);
    return high << 32 | low | ((device->m_nSize + 1u) & 0xFFFFu);
}

// Derives the key from the block's read device. DestroyBlock uses it to find the map entry again,
// so it must agree with the key the block was filed under.
unsigned long long CDataCollector::GetKey(const CDeviceInfomation* block)
{
    if (!block)
        return 0;
    const CDevice device = block->GetReadDevice();
    return GetKey(&device);
}

// Wraps the device in a temporary block to reuse the block overload; the temporary enters no list
// or map.
void CDataCollector::GetDeviceName(const CDevice* device, char* name, int& length, int flag)
{
    CDeviceInfomation block(device, &m_nRegistrationGeneration, 0);
    GetDeviceName(&block, name, length, flag);
}

// Uses find, not operator[], so that a miss leaves no null entry in the map.
CDeviceInfomation* CDataCollector::LookupTable(CDeviceKeyMap& map, const CDevice* device)
{
    const auto it = map.find(GetKey(device));
    return it == map.end() ? nullptr : it->second;
}

CDeviceInfomation* CDataCollector::LookupTable(CDeviceKeyMap& map, const CDeviceInfomation* block)
{
    const auto it = map.find(GetKey(block));
    return it == map.end() ? nullptr : it->second;
}

// Registers devices and locations pairwise by index. The immediate lock is taken before the list
// lock, as in the deleting methods; the opposite order could deadlock. AddDevice locks the list
// again on the same thread, which needs a recursive mutex.
void CDataCollector::AddMonitorDeviceTable(int global, const std::vector<CDevice>& devices,
                                           const std::vector<_tabSHAREDMEM_PARAM>& locations)
{
    std::lock_guard immediateLock(*m_Members.ImmediateLock());
    std::lock_guard lists(m_DeviceListLock);
    CSortableObArray* immediate = m_Members.ImmediateList();
    if (global == 1)
        immediate->RemoveAll();
    ++m_nRegistrationGeneration;
    if (devices.size() != locations.size())
        platform::DebugLog(QStringLiteral("Monitor table of %1 devices with %2 value locations; the extra ones are left out.")
                               .arg(devices.size())
                               .arg(locations.size()));
    const size_t n = std::min(devices.size(), locations.size());
    for (size_t i = 0; i < n; ++i) {
        // AddDevice leaves this untouched when it rejects a device. Without the reset, the
        // previous device's block would be taken for this one's.
        m_Members.SetLastAddedBlock(nullptr);
        CDevice device = devices[i];
        _tabSHAREDMEM_PARAM location = locations[i];
        AddDevice(global, &device, &location, &m_MonitorList, m_MonitorMap);
        CDeviceInfomation* block = m_Members.LastAddedBlock();
        const bool neverRead = location.status && location.offset && location.status[*location.offset] == 0;
        // Only the tail is compared, which catches neighbours sharing a block: bits 32 and 33 in
        // sequence queue it once. For a split double word, the block queued is that of its last
        // word.
        if (global == 0 && neverRead && block && (immediate->IsEmpty() || immediate->Items().back() != block))
            immediate->Add(block);
    }
    // DeleteAllMonitorDevice takes this count as the length of the leading part of the list in
    // which it looks for global blocks.
    if (global == 1)
        m_nGlobalBlocks = m_MonitorList.GetSize();
}

// Finds or creates the block for a device and records it as the last added one. A device that is
// null or out of range returns 0 and changes nothing.
int CDataCollector::AddDevice(int global, CDevice* device, _tabSHAREDMEM_PARAM* location, CSortableObArray* list,
                              CDeviceKeyMap& map)
{
    if (!device || !list)
        return 0;
    std::lock_guard lists(m_DeviceListLock);
    if (m_bSplitDoubleWords && device->m_nSize > 2) {
        AddDWordDevice(global, device, location, list, map);
        return 1;
    }
    if (!IsAvailableAddress(device, 0))
        return 0;
    const uint64_t key = GetKey(device);
    CDeviceInfomation* block = LookupTable(map, device);
    // An existing block gains a reference and the further location, but keeps the global flag it
    // was created with.
    if (block) {
        block->IncreaseRef();
        if (location)
            block->SetSHMemParam(global, device, location, nullptr);
    } else {
        block = new CDeviceInfomation(device, &m_nRegistrationGeneration, 1);
        block->SetGlobalDevice(global);
        if (IsSDevice(CodeOf(*device)))
            block->SetSDevice(device->m_nAddress & kNumberMask);
        if (location)
            block->SetSHMemParam(global, device, location, nullptr);
        // List and map are filled under the same lock, since Release looks in the list and
        // LookupTable in the map.
        list->Add(block);
        map[key] = block;
    }
    m_Members.SetLastAddedBlock(block);
    return 1;
}

// Registers a larger device as separate blocks of size 2: size 4 at number 100 becomes words 100
// and 101, each with its own key and reference count.
void CDataCollector::AddDWordDevice(int global, CDevice* device, _tabSHAREDMEM_PARAM* location,
                                    CSortableObArray* list, CDeviceKeyMap& map)
{
    // The range is checked before the loop, so a rejected device leaves no single words behind.
    if (!IsAvailableAddress(device, 0))
        return;
    // A local template that is readdressed on each pass; new blocks are copies of it.
    CDeviceInfomation word(device, &m_nRegistrationGeneration, 1);
    word.SetSize(2);
    const uint32_t first = word.GetAddress();
    CDeviceInfomation* firstWord = nullptr;
    CDeviceInfomation* previous = nullptr;
    for (uint32_t i = 0; i < device->m_nSize / 2u; ++i) {
        word.SetAddress(first + i);
        CDeviceInfomation* block = LookupTable(map, &word);
        if (block) {
            // A word that another registration uses is shared, and counted,
            // so that removing one of them leaves it to the other.
            block->IncreaseRef();
        } else {
            block = new CDeviceInfomation(word);
            block->SetGlobalDevice(global);
            list->Add(block);
            map[GetKey(block)] = block;
        }
        if (i == 0)
            firstWord = block;
        // The caller's location is attached to the second word, together with a pointer to the
        // first; the first word itself receives none.
        if (i == 1) {
            block->TempData(firstWord);
            if (location)
                block->SetTempSHMemParam(global, device, location, nullptr);
        }
        block->UseMyBuffer();
        // Chains the words in ascending order, so 100 points to 101.
        if (previous)
            previous->SetTempNextDevInfo(block);
        previous = block;
    }
    m_Members.SetLastAddedBlock(previous);
}

// Takes a block out of everything that refers to it before freeing it. It locks nothing itself:
// callers hold the list lock, and the immediate lock too.
void CDataCollector::DestroyBlock(CDeviceInfomation* block, CSortableObArray* list, CDeviceKeyMap& map)
{
    const auto it = map.find(GetKey(block));
    // The entry is erased only if it still leads to this block; another block filed under the same
    // key stays reachable.
    if (it != map.end() && it->second == block)
        map.erase(it);
    list->Remove(block);
    if (list == &m_MonitorList)
        m_Members.ImmediateList()->Remove(block);
    if (m_Members.LastAddedBlock() == block)
        m_Members.SetLastAddedBlock(nullptr);
    // While a hold is active, someone may still use a copied pointer, so the block is parked until
    // ReleaseBlocks.
    if (m_nBlockHolds > 0)
        m_RetiredBlocks.push_back(block);
    else
        delete block;
}

// Takes the hold and copies the list under one lock, so no block can be freed in between. The
// caller must pair it with ReleaseBlocks.
CSortableObArray CDataCollector::HoldMonitorBlocks()
{
    std::lock_guard lists(m_DeviceListLock);
    HoldBlocks();
    return m_MonitorList;
}

void CDataCollector::HoldBlocks()
{
    std::lock_guard lists(m_DeviceListLock);
    ++m_nBlockHolds;
}

// Holds nest: after two holds the first release frees nothing, and the second deletes the parked
// blocks. Each call must match an earlier hold.
void CDataCollector::ReleaseBlocks()
{
    std::lock_guard lists(m_DeviceListLock);
    if (--m_nBlockHolds > 0)
        return;
    for (CDeviceInfomation* block : m_RetiredBlocks)
        delete block;
    m_RetiredBlocks.clear();
}

// Lets a holder tell whether a block was removed after its copy was taken. It takes no lock, so
// the caller must hold the list lock.
bool CDataCollector::IsRetired(const CDeviceInfomation* block) const
{
    return std::find(m_RetiredBlocks.begin(), m_RetiredBlocks.end(), block) != m_RetiredBlocks.end();
}

// Gives back one reference and destroys the block when none is left. The pointer is searched for
// in the list first, so a block belonging to another list is left alone.
void CDataCollector::Release(CDeviceInfomation* block, CSortableObArray* list, CDeviceKeyMap& map)
{
    const auto& items = list->Items();
    if (std::find(items.begin(), items.end(), block) == items.end())
        return;
    if (block->DecreaseRef() <= 0)
        DestroyBlock(block, list, map);
}

int CDataCollector::DeleteDevice(CDevice* device, CSortableObArray* list, CDeviceKeyMap& map)
{
    if (!device || !list)
        return 0;
    // The immediate-read list may hold the block that goes; member 3 comes first.
    std::lock_guard immediateLock(*m_Members.ImmediateLock());
    std::lock_guard lists(m_DeviceListLock);
    // This must choose the same path as AddDevice did. If the split setting changed in between,
    // the lookup would use a size 4 key where size 2 keys were filed, or the reverse.
    if (m_bSplitDoubleWords && device->m_nSize > 2) {
        DeleteDWordDevice(device, list, map);
        return 1;
    }
    // The block the key finds is the one AddDevice counted the device on.
    CDeviceInfomation* block = LookupTable(map, device);
    if (!block)
        return 0;
    Release(block, list, map);
    return 1;
}

// Walks the same words as AddDWordDevice and gives back one reference on each; words without a
// block are skipped.
void CDataCollector::DeleteDWordDevice(CDevice* device, CSortableObArray* list, CDeviceKeyMap& map)
{
    CDeviceInfomation word(device, &m_nRegistrationGeneration, 1);
    word.SetSize(2);
    const uint32_t first = word.GetAddress();
    for (uint32_t i = 0; i < device->m_nSize / 2u; ++i) {
        word.SetAddress(first + i);
        if (CDeviceInfomation* block = LookupTable(map, &word))
            Release(block, list, map);
    }
}

// Destroys the blocks of one kind outright, however many references they have.
void CDataCollector::DeleteAllMonitorDevice(int global)
{
    std::lock_guard immediateLock(*m_Members.ImmediateLock());
    std::lock_guard lists(m_DeviceListLock);
    if (m_MonitorList.IsEmpty())
        return;
    // Emptied completely, whichever kind is being deleted.
    m_Members.ImmediateList()->RemoveAll();
    const int size = m_MonitorList.GetSize();
    // Single deletions don't lower the recorded count, so it is capped at the current list size.
    const int globals = std::min(m_nGlobalBlocks, size);
    const int end = global == 1 ? globals : size;
    const int wanted = global == 1 ? globals : size - globals;
    int removed = 0;
    // Going backwards keeps the indexes still to be visited valid after a removal. With 10 blocks,
    // 4 of them global and in front, local deletion visits 9 down to 4 and stops after six.
    for (int i = end - 1; i >= 0 && removed < wanted; --i) {
        CDeviceInfomation* block = m_MonitorList.GetAt(i);
        if (block->IsGlobalDevice() != global)
            continue;
        DestroyBlock(block, &m_MonitorList, m_MonitorMap);
        ++removed;
    }
    if (global == 1) {
        m_MonitorMap.clear();
        m_nGlobalBlocks = 0;
    }
}

// ---- Cyclic, offset and station records ----

void CDataCollector::AddCyclic(const CDevice* device, const _tabSHAREDMEM_PARAM* index, unsigned short count,
                               void* buffer, unsigned char* status, std::recursive_mutex* lock, int ex)
{
    if (!device || !IsAvailableAddress(device, count))
        return;
    auto record = std::make_unique<CCyclicReceiveDevice>();
    record->Init(*device, count, buffer, status, lock);
    if (index)
        record->SetOffsetDevInfo(*index);
    record->SetExCall(ex);
    // The record is built before locking; the lock covers only the serial and the insertion, so
    // serials ascend in list order. Deletions don't reset the counter.
    std::lock_guard lists(m_DeviceListLock);
    record->SetSerial(++m_nCyclicSerial);
    m_vecCyclic.push_back(std::move(record));
}

void CDataCollector::AddCyclicReceiveDevice(const CDevice* device, _tabSHAREDMEM_PARAM index, unsigned short count,
                                            void* buffer, unsigned char* status, std::recursive_mutex* lock)
{
    AddCyclic(device, &index, count, buffer, status, lock, 0);
}

void CDataCollector::AddCyclicReceiveDevice(const CDevice* device, unsigned short count, void* buffer,
                                            unsigned char* status, std::recursive_mutex* lock)
{
    AddCyclic(device, nullptr, count, buffer, status, lock, 0);
}

void CDataCollector::AddCyclicReceiveDeviceEx(const CDevice* device, _tabSHAREDMEM_PARAM index, unsigned short count,
                                              void* buffer, unsigned char* status, std::recursive_mutex* lock)
{
    AddCyclic(device, &index, count, buffer, status, lock, 1);
}

void CDataCollector::AddCyclicReceiveDeviceEx(const CDevice* device, unsigned short count, void* buffer,
                                              unsigned char* status, std::recursive_mutex* lock)
{
    AddCyclic(device, nullptr, count, buffer, status, lock, 1);
}

// The buffer alone identifies the record; the other arguments are ignored. If several records
// share a buffer, the one added first goes.
void CDataCollector::DeleteCyclicReceiveDevice(const CDevice*, unsigned short, void* buffer, unsigned char*)
{
    // A scan reads without the lists' lock and hands its values only to the
    // records still listed: once this returns, the buffer gets no more.
    std::lock_guard lists(m_DeviceListLock);
    const auto it = std::find_if(m_vecCyclic.begin(), m_vecCyclic.end(),
                                 [buffer](const auto& record) { return record->GetBuffer() == buffer; });
    if (it != m_vecCyclic.end())
        m_vecCyclic.erase(it);
}

void CDataCollector::DeleteAllCyclicReceiveDevice()
{
    std::lock_guard lists(m_DeviceListLock);
    m_vecCyclic.clear();
}

int CDataCollector::GetCyclicCount()
{
    std::lock_guard lists(m_DeviceListLock);
    return static_cast<int>(m_vecCyclic.size());
}

// Pairs entries and destinations by index and ignores any surplus. There is no check for
// duplicates: an entry given twice gets two records.
void CDataCollector::AddOffsetDeviceTable(const std::vector<_tagOFFSETDEV>& entries,
                                          const std::vector<_tabSHAREDMEM_PARAM>& destinations)
{
    std::lock_guard lists(m_DeviceListLock);
    const size_t n = std::min(entries.size(), destinations.size());
    for (size_t i = 0; i < n; ++i) {
        auto record = std::make_unique<COffsetDevice>();
        record->Init(entries[i].device, entries[i].index, destinations[i], entries[i].lock);
        m_vecOffset.push_back(std::move(record));
    }
}

// Matches on the index value pointer and removes at most one record per entry, so a table added
// twice must be deleted twice.
void CDataCollector::DeleteOffsetDeviceTable(const std::vector<_tagOFFSETDEV>& entries)
{
    std::lock_guard lists(m_DeviceListLock);
    for (const _tagOFFSETDEV& entry : entries) {
        const auto it = std::find_if(m_vecOffset.begin(), m_vecOffset.end(), [&](const auto& record) {
            return record->GetOffsetDevMemInfo().value == entry.index.value;
        });
        if (it != m_vecOffset.end())
            m_vecOffset.erase(it);
    }
}

void CDataCollector::DeleteAllOffsetDevice()
{
    std::lock_guard lists(m_DeviceListLock);
    m_vecOffset.clear();
}

int CDataCollector::GetOffsetCount()
{
    std::lock_guard lists(m_DeviceListLock);
    return static_cast<int>(m_vecOffset.size());
}

// Takes ownership of the station; a null pointer is ignored.
void CDataCollector::AddStationArray(std::unique_ptr<CStationArray> station)
{
    if (!station)
        return;
    std::lock_guard lists(m_DeviceListLock);
    m_vecStations.push_back(std::move(station));
}

void CDataCollector::DeleteAllStationArray()
{
    std::lock_guard lists(m_DeviceListLock);
    // Each station is cleared while the list lock is held, before its destructor runs.
    for (auto& station : m_vecStations)
        station->Clear();
    m_vecStations.clear();
}

int CDataCollector::GetStationCount()
{
    std::lock_guard lists(m_DeviceListLock);
    return static_cast<int>(m_vecStations.size());
}

// Returns the number of things to read, not just 0 or 1: 3 blocks, 2 cyclic and 1 offset record
// give 6. Stations don't count, so a collector with stations alone gives 0.
int CDataCollector::IsAvailableStart()
{
    std::lock_guard lists(m_DeviceListLock);
    return m_MonitorList.GetSize() + static_cast<int>(m_vecCyclic.size() + m_vecOffset.size());
}
