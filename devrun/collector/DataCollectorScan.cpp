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

// While an indexed scan delivers (the lists held), its values go only to the
// destinations of offset records that are still listed: a record withdrawn
// while its value was read gets nothing.
struct IndexedDelivery {
    PFN_SET_OFFSET_OBJ_DATA store;
    const std::vector<std::unique_ptr<COffsetDevice>>* records;
};
thread_local const IndexedDelivery* t_indexedDelivery = nullptr;

void StoreIfListed(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                   std::recursive_mutex* lock)
{
    const IndexedDelivery* delivery = t_indexedDelivery;
    if (!delivery || !where)
        return;
    for (const auto& record : *delivery->records) {
        const _tabSHAREDMEM_PARAM& listed = record->GetDstDevMemInfo();
        if (listed.value == where->value && listed.status == where->status && listed.offset == where->offset) {
            delivery->store(where, status, value, length, lock);
            return;
        }
    }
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

PFN_SET_OFFSET_OBJ_DATA CDataCollector::IndexedStore()
{
    const auto store = m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA);
    return store && t_indexedDelivery && t_indexedDelivery->records == &m_vecOffset ? &StoreIfListed : store;
}

bool CDataCollector::DeliverGroup(int indexed, CSortableObArray& group, const std::vector<uint8_t>& buffer,
                                  PFN_INS_TO_SHAREDMEM store)
{
    const auto indexedStore = IndexedStore();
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
    const auto indexedStore = IndexedStore();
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

// One cyclic record's read in a scan: what the scan took from the record
// while the lists were held, and what the read gave. The record itself is
// looked at again only with the lists held.
struct CDataCollector::CyclicRead {
    const CCyclicReceiveDevice* record;
    uint64_t serial;
    CDevice device;  // with its index added
    uint16_t count;
    size_t bytes;    // what the record's buffer holds
    std::vector<uint8_t> value;
    uint8_t status = DEV_STATUS_NONE;
    bool done = false;
};

// A merged read's view of one record: its run in words.
struct CDataCollector::CyclicWords {
    size_t read;
    CCyclicReceiveDevice words;
};

int CDataCollector::DoCyclicReceive()
{
    // The reads run without the lists' lock: a screen that registers or
    // withdraws records meanwhile does not wait for a PLC's answer.
    std::vector<CyclicRead> reads;
    uint32_t limit = 0;
    bool merge = false;
    {
        std::lock_guard lists(m_DeviceListLock);
        if (m_vecCyclic.empty())
            return 1;
        const auto reader = m_Members.Function<PFN_GET_OFFSET_DEV_DATA>(DCFN_GET_OFFSET_DEV_DATA);
        CDevice firstDevice = m_vecCyclic.front()->GetDevice();
        // Groups never outgrow the merge buffer, whatever the module allows.
        limit = std::min<uint32_t>(GetMaxReadByteCount(&firstDevice), kMergeBufferBytes);
        merge = m_Members.Value(CMemberContainer::kMergeCyclic) != 0 && limit > 0;
        reads.reserve(m_vecCyclic.size());
        for (auto& record : m_vecCyclic) {
            const CDevice device = Indexed(record->GetDevice(), record->GetOffset(reader));
            const size_t bytes = size_t(record->GetDeviceCount()) * std::max<uint16_t>(record->GetDevice().m_nSize, 1);
            reads.push_back({record.get(), record->GetSerial(), device, record->GetDeviceCount(), bytes, {}});
        }
    }
    const int result = merge ? ReadMergedCyclic(reads, limit) : ReadEachCyclic(reads);
    DeliverCyclic(reads);
    return result;
}

int CDataCollector::ReadEachCyclic(std::vector<CyclicRead>& reads)
{
    int result = 1;
    for (CyclicRead& r : reads) {
        if (IsStopping())
            break;
        // Room for a module that rounds a run of bits up to whole words.
        r.value.assign(r.bytes + 2, 0);
        ReceiveDeviceDataDirectly(&r.device, r.count, r.value.data(), &r.status, nullptr, 1);
        r.done = true;
        if (r.status != DEV_STATUS_VALID)
            result = 0;
    }
    return result;
}

int CDataCollector::ReadMergedCyclic(std::vector<CyclicRead>& reads, uint32_t limit)
{
    int result = 1;
    std::vector<CyclicWords> words;
    words.reserve(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        if (IsStopping())
            break;
        CyclicRead& r = reads[i];
        if (!IsAvailableAddress(&r.device, r.count)) {
            r.status = DEV_STATUS_BAD_ADDRESS;
            r.done = true;
            continue;
        }
        CDevice device = r.device;
        device.m_nSize = 2;
        const uint32_t count = static_cast<uint32_t>(r.count) * (r.device.m_nSize / 2u);
        words.push_back({i, {}});
        words.back().words.Init(device, static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)), nullptr, nullptr,
                                nullptr);
    }
    std::vector<const CyclicWords*> sorted;
    for (const CyclicWords& w : words)
        sorted.push_back(&w);
    std::sort(sorted.begin(), sorted.end(), [](const CyclicWords* a, const CyclicWords* b) {
        return CSortableObArray::Compare1(&a->words, &b->words) < 0;
    });

    // A group ends before a record of another code or station, or one that
    // would carry the read past the limit. The group's end is the furthest
    // end of any of its records, not only of its last.
    const auto start = [](const CyclicWords* w) { return w->words.GetDevice().m_nAddress & kNumberMask; };
    const auto end = [&](const CyclicWords* w, uint32_t from) {
        return (start(w) - from) * 2u + w->words.GetDeviceCount() * 2u;
    };
    std::vector<const CyclicWords*> group;
    uint32_t length = 0;
    for (const CyclicWords* w : sorted) {
        if (IsStopping())
            break;
        if (!group.empty()) {
            const CDevice& head = group.front()->words.GetDevice();
            const CDevice& next = w->words.GetDevice();
            const bool sameKind = (next.m_nAddress >> 24) == (head.m_nAddress >> 24) &&
                                  next.m_nStation == head.m_nStation;
            const uint32_t grown = std::max(length, end(w, start(group.front())));
            if (sameKind && grown <= limit) {
                group.push_back(w);
                length = grown;
                continue;
            }
            if (!ReadCyclicGroup(reads, group, length))
                result = 0;
            group.clear();
        }
        group.push_back(w);
        length = end(w, start(w));
    }
    if (!group.empty() && !IsStopping() && !ReadCyclicGroup(reads, group, length))
        result = 0;
    return result;
}

int CDataCollector::ReadCyclicGroup(std::vector<CyclicRead>& reads, std::vector<const CyclicWords*>& group,
                                    uint32_t length)
{
    const CyclicWords* head = group.front();
    CDevice device = head->words.GetDevice();
    if (length > kMergeBufferBytes) {
        // A single record longer than the merge buffer is read on its own.
        CyclicRead& r = reads[head->read];
        r.value.assign(size_t(head->words.GetDeviceCount()) * 2u, 0);
        ReceiveDeviceDataDirectly(&device, head->words.GetDeviceCount(), r.value.data(), &r.status, nullptr, 1);
        r.done = true;
        return r.status == DEV_STATUS_VALID ? 1 : 0;
    }
    std::vector<uint8_t> merged(kMergeBufferBytes, 0);
    uint8_t status = 0;
    ReceiveDeviceDataDirectly(&device, static_cast<unsigned short>(length / 2), merged.data(), &status, nullptr, 1);
    const uint32_t from = device.m_nAddress & kNumberMask;
    for (const CyclicWords* w : group) {
        CyclicRead& r = reads[w->read];
        if (status == DEV_STATUS_VALID) {
            const auto at = merged.begin() + static_cast<long>((w->words.GetDevice().m_nAddress & kNumberMask) - from) * 2;
            r.value.assign(at, at + long(w->words.GetDeviceCount()) * 2);
        }
        r.status = status;
        r.done = true;
    }
    return status == DEV_STATUS_VALID ? 1 : 0;
}

void CDataCollector::DeliverCyclic(std::vector<CyclicRead>& reads)
{
    std::lock_guard lists(m_DeviceListLock);
    for (CyclicRead& r : reads) {
        if (!r.done)
            continue;
        const auto listed = std::find_if(m_vecCyclic.begin(), m_vecCyclic.end(), [&r](const auto& record) {
            return record.get() == r.record && record->GetSerial() == r.serial;
        });
        // Withdrawn while it was read: its buffer may be gone.
        if (listed == m_vecCyclic.end())
            continue;
        CCyclicReceiveDevice& record = **listed;
        std::unique_lock<std::recursive_mutex> guard;
        if (record.GetCSLock())
            guard = std::unique_lock(*record.GetCSLock());
        if (r.status == DEV_STATUS_VALID && record.GetBuffer())
            std::memcpy(record.GetBuffer(), r.value.data(), std::min(r.value.size(), r.bytes));
        if (record.GetStatus())
            *record.GetStatus() = r.status;
    }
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
    CSortableObArray list;
    CDeviceKeyMap map;
    {
        std::lock_guard lists(m_DeviceListLock);
        PreOffsetDeviceReceive(&list, map);
    }
    int result = 1;
    if (!IsStopping() && !list.IsEmpty()) {
        // The temporary blocks are this scan's own; their reads run without
        // the lists' lock and deliver (with it) to records still listed.
        list.Sort(&CSortableObArray::Compare);
        const IndexedDelivery delivery{m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA),
                                       &m_vecOffset};
        t_indexedDelivery = &delivery;
        result = MultiDeviceRecieve(1, &list, 1, map);
        t_indexedDelivery = nullptr;
    } else {
        std::lock_guard lists(m_DeviceListLock);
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
    std::lock_guard lists(m_DeviceListLock);
    PostOffsetDeviceReceive(&list);
    map.clear();
    return result;
}
