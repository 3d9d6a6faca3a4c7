// The reading steps of a scan: merged block reads, cyclic and indexed devices,
// and the immediate reads of newly registered blocks.

#include "devrun/collector/DataCollector.h"

#include "platform/DebugLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kNumberMask = 0x00FFFFFFu;
// Merged cyclic reads are assembled here; no group is made longer.
constexpr uint32_t kMergeBufferBytes = 4096;

// The device moved by index words (24 bits, the device code kept).
CDevice Indexed(CDevice device, uint32_t index)
{
    device.m_nAddress = (device.m_nAddress & ~kNumberMask) | ((device.m_nAddress + index) & kNumberMask);
    return device;
}

// Values for the store callback, collected while the device lists are held
// and handed over once they are let go: the callback may wait for a lock of
// its own, which a thread registering devices may hold while it waits for
// the lists.
struct QueuedValue {
    CDevice device;
    _tabSHAREDMEM_PARAM where;
    uint8_t status;
    bool hasValue;
    std::vector<uint8_t> value;
    int32_t length;
};
thread_local std::vector<QueuedValue>* t_queuedValues = nullptr;

void QueueValue(CDevice& device, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length)
{
    QueuedValue queued{device, *where, status, value != nullptr, {}, length};
    if (value && length > 0)
        queued.value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
    t_queuedValues->push_back(std::move(queued));
}

void HandOver(PFN_INS_TO_SHAREDMEM store, std::vector<QueuedValue>& values)
{
    for (QueuedValue& v : values)
        store(v.device, &v.where, v.status, v.hasValue ? v.value.data() : nullptr, v.length);
    values.clear();
}

}  // namespace

unsigned short CDataCollector::GetMaxReadByteCount(const CDeviceInfomation* block)
{
    CDevice device = block->GetReadDevice();
    return GetMaxReadByteCount(&device);
}

int CDataCollector::IsNextDevice(CDeviceInfomation* last, CDeviceInfomation* next, unsigned long end,
                                 unsigned long start)
{
    if (!last || !next || last->GetSize() != next->GetSize() || last->GetDevice() != next->GetDevice() ||
        last->GetStationNumber() != next->GetStationNumber())
        return 0;
    const unsigned short limit = GetMaxReadByteCount(last);
    if (limit > 0)
        return next->GetAddress() < start + limit / std::max<uint16_t>(last->GetSize(), 1) ? 1 : 0;
    return next->GetAddress() == end ? 1 : 0;
}

std::vector<CSortableObArray> CDataCollector::MakeReadGroups(CSortableObArray* blocks)
{
    std::vector<CSortableObArray> groups;
    for (CDeviceInfomation* block : blocks->Items()) {
        CSortableObArray* home = nullptr;
        for (CSortableObArray& group : groups) {
            if (IsNextDevice(group.Items().back(), block, group.GetGroupEnd(), group.GetGroupStart())) {
                home = &group;
                break;
            }
        }
        if (!home) {
            home = &groups.emplace_back();
            home->SetGroupStart(block->GetAddress());
        }
        home->Add(block);
        home->SetGroupEnd(block->GetAddress() + (block->GetType() != DEV_TYPE_BIT ? block->GetSize() / 2u : 1u));
    }
    return groups;
}

int CDataCollector::MultiDeviceRecieve(int indexed, int scan, CDeviceInfomation** blocks, int count,
                                       CDeviceKeyMap& map)
{
    if (count <= 0 || !blocks)
        return 0;
    CSortableObArray list;
    for (int i = 0; i < count; ++i)
        list.Add(blocks[i]);
    list.Sort(&CSortableObArray::Compare);
    return MultiDeviceRecieve(indexed, &list, scan, map);
}

int CDataCollector::MultiDeviceRecieve(int indexed, CSortableObArray* blocks, int scan, CDeviceKeyMap&)
{
    if (!blocks || blocks->IsEmpty())
        return 1;
    blocks->Sort(&CSortableObArray::Compare);
    const auto store = m_Members.Function<PFN_INS_TO_SHAREDMEM>(DCFN_INS_TO_SHAREDMEM);
    std::vector<CSortableObArray> groups = MakeReadGroups(blocks);

    int failed = 0;
    bool clean = true;
    std::vector<QueuedValue> values;
    for (CSortableObArray& group : groups) {
        if (IsStopping())
            break;
        const CDeviceInfomation* first = group.GetAt(0);
        const uint32_t size = first->GetSize();
        const uint32_t count = group.Items().back()->GetAddress() + 1 - first->GetAddress();
        if (count == 0 || count > 0xFFFF || size == 0) {
            platform::DebugLog(QStringLiteral("A read group of %1 devices of %2 bytes is not read.").arg(count).arg(size));
            ++failed;
            continue;
        }
        // The exchange itself runs with no lock held by this function.
        const CDevice device = first->GetReadDevice();
        std::vector<uint8_t> buffer(static_cast<size_t>(count) * size);
        uint8_t status = 0;
        ReceiveDeviceDataDirectly(&device, static_cast<unsigned short>(count), buffer.data(), &status, nullptr, scan);
        {
            std::lock_guard lists(m_DeviceListLock);
            t_queuedValues = &values;
            const PFN_INS_TO_SHAREDMEM queue = store ? &QueueValue : nullptr;
            if (status == DEV_STATUS_VALID) {
                clean = DeliverGroup(indexed, group, buffer, queue) && clean;
            } else {
                ++failed;
                clean = false;
                if (m_nNakValue != 0)
                    MarkGroupFailed(indexed, group, queue);
            }
            t_queuedValues = nullptr;
        }
        if (store)
            HandOver(store, values);
        if (status != DEV_STATUS_VALID)
            m_nNakValue = 0;
        if (!clean && scan != 0 && IsStopping())
            break;
    }
    return failed == 0 ? 1 : 0;
}

bool CDataCollector::DeliverGroup(int indexed, CSortableObArray& group, const std::vector<uint8_t>& buffer,
                                  PFN_INS_TO_SHAREDMEM store)
{
    const auto indexedStore = m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA);
    const CDeviceInfomation* first = group.GetAt(0);
    const uint32_t size = first->GetSize();
    bool clean = true;
    for (CDeviceInfomation* block : group.Items()) {
        if (IsStopping())
            break;
        // A block removed while it was read gets no value.
        if (IsRetired(block))
            continue;
        // Blocks of one group share the first's size; one that would
        // reach past the read is left alone.
        const size_t at = static_cast<size_t>(block->GetAddress() - first->GetAddress()) * size;
        if (block->GetAddress() < first->GetAddress() || at + block->GetSize() > buffer.size())
            continue;
        if (indexed)
            block->SetOffsetDeviceData(indexedStore, buffer.data() + at);
        else
            block->SetDeviceData(store, buffer.data() + at);
        if (block->GetTempDevCount() != 2)
            continue;
        const CDeviceInfomation* firstWord = block->GetTempStartDevInfo();
        if (firstWord && firstWord->GetMyBuffer() && block->GetMyBuffer()) {
            uint8_t dword[4];
            std::memcpy(dword, firstWord->GetMyBuffer(), 2);
            std::memcpy(dword + 2, block->GetMyBuffer(), 2);
            if (indexed)
                block->SetOffsetTempDeviceData(indexedStore, dword);
            else
                block->SetTempDeviceData(store, dword);
        } else {
            clean = false;
        }
    }
    return clean;
}

void CDataCollector::MarkGroupFailed(int indexed, CSortableObArray& group, PFN_INS_TO_SHAREDMEM store)
{
    const auto indexedStore = m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA);
    for (CDeviceInfomation* block : group.Items()) {
        if (IsRetired(block))
            continue;
        if (indexed)
            block->SetOffsetDeviceErrorStat(indexedStore);
        else
            block->SetDeviceErrorStat(store);
    }
}

void CDataCollector::ReadImmediateList()
{
    // The newly registered blocks are taken out of the list under the locks a
    // registration takes, and read once those are let go.
    CSortableObArray immediate;
    CSortableObArray bits;
    {
        std::lock_guard immediateLock(*m_Members.ImmediateLock());
        std::lock_guard lists(m_DeviceListLock);
        CSortableObArray* registered = m_Members.ImmediateList();
        if (registered->IsEmpty())
            return;
        HoldBlocks();
        for (CDeviceInfomation* block : registered->Items()) {
            const CDevSettingInfo* row = GetDevSetttingInfo(block->GetDevice());
            const bool bit = row && row->IsBitOnlyDevice() && block->GetType() == DEV_TYPE_BIT && block->GetSize() == 1;
            (bit ? bits : immediate).Add(block);
        }
        registered->RemoveAll();
    }
    CDeviceKeyMap map;
    MultiDeviceRecieve(0, &immediate, 1, map);
    if (!bits.IsEmpty())
        MultiDeviceRecieve(0, &bits, 1, map);
    ReleaseBlocks();
}

int CDataCollector::DoCyclicReceive()
{
    std::lock_guard lists(m_DeviceListLock);
    const auto reader = m_Members.Function<PFN_GET_OFFSET_DEV_DATA>(DCFN_GET_OFFSET_DEV_DATA);
    int result = 1;
    if (m_vecCyclic.empty())
        return result;
    CDevice firstDevice = m_vecCyclic.front()->GetDevice();
    // Groups never outgrow the merge buffer, whatever the module allows.
    const uint32_t limit = std::min<uint32_t>(GetMaxReadByteCount(&firstDevice), kMergeBufferBytes);
    const bool merge = m_Members.Value(CMemberContainer::kMergeCyclic) != 0 && limit > 0;

    if (!merge) {
        for (auto& record : m_vecCyclic) {
            if (IsStopping())
                break;
            CDevice device = Indexed(record->GetDevice(), record->GetOffset(reader));
            ReceiveDeviceDataDirectly(&device, record->GetDeviceCount(), record->GetBuffer(), record->GetStatus(),
                                      record->GetCSLock(), 1);
            if (!record->GetStatus() || *record->GetStatus() != DEV_STATUS_VALID)
                result = 0;
        }
        return result;
    }

    std::vector<std::unique_ptr<CCyclicReceiveDevice>> words;
    for (auto& record : m_vecCyclic) {
        if (IsStopping())
            break;
        CDevice device = Indexed(record->GetDevice(), record->GetOffset(reader));
        if (!IsAvailableAddress(&device, record->GetDeviceCount())) {
            if (record->GetStatus())
                *record->GetStatus() = DEV_STATUS_BAD_ADDRESS;
            continue;
        }
        device.m_nSize = 2;
        const uint32_t count = static_cast<uint32_t>(record->GetDeviceCount()) * (record->GetDevice().m_nSize / 2u);
        auto word = std::make_unique<CCyclicReceiveDevice>();
        word->Init(device, static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)), record->GetBuffer(),
                   record->GetStatus(), record->GetCSLock());
        words.push_back(std::move(word));
    }
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
        return CSortableObArray::Compare1(a.get(), b.get()) < 0;
    });

    // A group ends before a record of another code or station, or one that
    // would carry the read past the limit. The group's end is the furthest
    // end of any of its records, not only of its last.
    const auto start = [](const CCyclicReceiveDevice* r) { return r->GetDevice().m_nAddress & kNumberMask; };
    const auto end = [&](const CCyclicReceiveDevice* r, uint32_t from) {
        return (start(r) - from) * 2u + r->GetDeviceCount() * 2u;
    };
    std::vector<CCyclicReceiveDevice*> group;
    uint32_t length = 0;
    for (auto& word : words) {
        if (IsStopping())
            break;
        CCyclicReceiveDevice* record = word.get();
        if (!group.empty()) {
            const CCyclicReceiveDevice* head = group.front();
            const bool sameKind = (record->GetDevice().m_nAddress >> 24) == (head->GetDevice().m_nAddress >> 24) &&
                                  record->GetDevice().m_nStation == head->GetDevice().m_nStation;
            const uint32_t grown = std::max(length, end(record, start(head)));
            if (sameKind && grown <= limit) {
                group.push_back(record);
                length = grown;
                continue;
            }
            if (!ReadCyclicGroup(group, length))
                result = 0;
            group.clear();
        }
        group.push_back(record);
        length = end(record, start(record));
    }
    if (!group.empty() && !IsStopping() && !ReadCyclicGroup(group, length))
        result = 0;
    return result;
}

int CDataCollector::ReadCyclicGroup(std::vector<CCyclicReceiveDevice*>& group, uint32_t length)
{
    CCyclicReceiveDevice* head = group.front();
    CDevice device = head->GetDevice();
    uint8_t* status = head->GetStatus();
    uint8_t ignored = 0;
    if (!status)
        status = &ignored;
    if (length > kMergeBufferBytes) {
        // A single record longer than the merge buffer is read straight into
        // its own buffer.
        ReceiveDeviceDataDirectly(&device, head->GetDeviceCount(), head->GetBuffer(), status, head->GetCSLock(), 1);
        return *status == DEV_STATUS_VALID ? 1 : 0;
    }
    std::vector<uint8_t> merged(kMergeBufferBytes, 0);
    ReceiveDeviceDataDirectly(&device, static_cast<unsigned short>(length / 2), merged.data(), status,
                              head->GetCSLock(), 1);
    int result = 1;
    const uint32_t from = device.m_nAddress & kNumberMask;
    for (CCyclicReceiveDevice* record : group) {
        if (*status == DEV_STATUS_VALID) {
            const size_t at = static_cast<size_t>((record->GetDevice().m_nAddress & kNumberMask) - from) * 2u;
            if (record->GetBuffer())
                std::memcpy(record->GetBuffer(), merged.data() + at, record->GetDeviceCount() * 2u);
        } else {
            result = 0;
        }
        if (record->GetStatus())
            *record->GetStatus() = *status;
    }
    return result;
}

void CDataCollector::PreOffsetDeviceReceive(CSortableObArray* list, CDeviceKeyMap& map)
{
    if (IsStopping() || !list)
        return;
    const auto reader = m_Members.Function<PFN_GET_OFFSET_DEV_DATA>(DCFN_GET_OFFSET_DEV_DATA);
    const auto store = m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA);
    for (auto& record : m_vecOffset) {
        uint16_t index = 0;
        _tabSHAREDMEM_PARAM indexLocation = record->GetOffsetDevMemInfo();
        const uint8_t status = reader ? reader(&indexLocation, index) : DEV_STATUS_ERROR;
        if (status != DEV_STATUS_VALID) {
            if (store)
                store(&record->GetDstDevMemInfo(), status, nullptr, 0, record->GetCriticSec());
            continue;
        }
        CDevice device = Indexed(record->GetDevice(), index);
        if (IsAvailableAddress(&device, 0)) {
            AddDevice(0, &device, &record->GetDstDevMemInfo(), list, map);
        } else if (store) {
            store(&record->GetDstDevMemInfo(), DEV_STATUS_BAD_ADDRESS, nullptr, 0, record->GetCriticSec());
        }
    }
}

void CDataCollector::PostOffsetDeviceReceive(CSortableObArray* list)
{
    if (!list)
        return;
    for (CDeviceInfomation* block : list->Items()) {
        if (m_Members.LastAddedBlock() == block)
            m_Members.SetLastAddedBlock(nullptr);
        delete block;
    }
    list->RemoveAll();
}

int CDataCollector::DoOffsetDeviceReceive()
{
    std::lock_guard lists(m_DeviceListLock);
    CSortableObArray list;
    CDeviceKeyMap map;
    PreOffsetDeviceReceive(&list, map);
    int result = 1;
    if (!IsStopping() && !list.IsEmpty()) {
        list.Sort(&CSortableObArray::Compare);
        result = MultiDeviceRecieve(1, &list, 1, map);
    } else {
        const auto store = m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA);
        for (auto& record : m_vecOffset) {
            if (IsStopping())
                break;
            const uint8_t station = record->GetDevice().m_nStation == 255 ? m_nGlobalStation
                                                                           : record->GetDevice().m_nStation;
            if (station == m_nProtocolStation && store)
                store(&record->GetDstDevMemInfo(), DEV_STATUS_ERROR, nullptr, 0, record->GetCriticSec());
        }
    }
    PostOffsetDeviceReceive(&list);
    map.clear();
    return result;
}
