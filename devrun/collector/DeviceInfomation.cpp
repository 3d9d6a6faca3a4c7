/*
 * Holds one PLC read item and hands each value read for it to the subscribers registered on it.
 * The constructor turns a device into the address to read, optionally widening a bit to its word,
 * and GetReadDevice packs that address again. Subscribers are stamped with the current generation
 * when added; the SetDeviceData family later drops stale ones and passes the rest to a store
 * callback. GetData cuts a single bit out of a word for bit subscribers. Two items can be linked
 * as a pair, and the destructor undoes those links.
 */
#include "devrun/collector/DeviceInfomation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kNumberMask = 0x00FFFFFFu;
constexpr uint32_t kWordNumberMask = 0x000FFFFFu;
constexpr int kDoubleWordBytes = 4;

// Little-endian value of the first `width` bytes of value, of which only
// `available` exist.
uint32_t ReadValue(const uint8_t* value, int available, int width)
{
    // Bytes beyond `available` count as zero: 34 12 (hex) gives 0x1234 at width 2, but 0x34 if
    // only one byte exists.
    uint32_t result = 0;
    for (int i = 0; i < std::min(available, width); ++i)
        result |= static_cast<uint32_t>(value[i]) << (8 * i);
    return result;
}

}  // namespace

CDeviceInfomation::CDeviceInfomation(const CDevice* device, const std::atomic<long>* generation, int convert)
    : m_pGeneration(generation)
{
    if (!device)
        return;
    // The packed address carries the device code in its top byte and the device number in the low
    // 24 bits.
    m_nDevice = static_cast<uint8_t>(device->m_nAddress >> 24);
    m_nType = device->m_nAccessType;
    m_nOriginType = device->m_nAccessType;
    m_nAddress = device->m_nAddress & kNumberMask;
    m_nOriginAddress = m_nAddress;
    m_nSize = device->m_nSize;
    m_nStation = device->m_nStation;
    m_nNetwork = device->m_nNetwork;
    // Converting reads the whole word around the bit: bit 35 with size 1 becomes word 2 with size
    // 2. The origin fields keep bit 35, which tells apart items that share a word.
    if (device->m_nAccessType == DEV_TYPE_BIT && convert == 1) {
        m_nBitSize = 16;
        m_nAddress = (m_nAddress / 16) & kWordNumberMask;
        m_nSize = static_cast<uint16_t>(2 * device->m_nSize);
        m_nType = DEV_TYPE_WORD;
    } else if (device->m_nAccessType != DEV_TYPE_BIT) {
        m_nBitSize = 16;
    }
}

// The subscriber lists and the own buffer are not copied either, so the copy delivers to nobody
// until entries are added to it.
CDeviceInfomation::CDeviceInfomation(const CDeviceInfomation& other)
    : m_nRef(other.m_nRef),
      m_nDevice(other.m_nDevice),
      m_bSDevice(other.m_bSDevice),
      m_nType(other.m_nType),
      m_nOriginType(other.m_nOriginType),
      m_nStation(other.m_nStation),
      m_nNetwork(other.m_nNetwork),
      m_nBitSize(other.m_nBitSize),
      m_bExplicitBit(other.m_bExplicitBit),
      m_nSize(other.m_nSize),
      m_nTempCount(other.m_nTempCount),
      m_nDevOffset(other.m_nDevOffset),
      m_nAddress(other.m_nAddress),
      m_nOriginAddress(other.m_nOriginAddress),
      m_bGlobal(other.m_bGlobal),
      m_pGeneration(other.m_pGeneration)
{
    // Links of a split pair belong to the original; the copy starts unlinked.
    m_nTempCount = 0;
}

CDeviceInfomation::~CDeviceInfomation()
{
    // Neighbours are not owned, only unlinked, so that none keeps a pointer to this item. A second
    // word whose first word goes away also loses its pair count.
    if (m_pNextWord) {
        if (m_pNextWord->m_pFirstWord == this) {
            m_pNextWord->m_nTempCount = 0;
            m_pNextWord->m_pFirstWord = nullptr;
        }
        m_pNextWord->m_pPrevWord = nullptr;
    }
    if (m_pPrevWord && m_pPrevWord->m_pNextWord == this)
        m_pPrevWord->m_pNextWord = nullptr;
    if (m_pFirstWord && m_pFirstWord->m_pNextWord == this)
        m_pFirstWord->m_pNextWord = nullptr;
}

// The number combines a word address and a value to compare with: 1205 reads word 12, and GetData
// reports 1 for subscriber 1205 while that word equals 5.
void CDeviceInfomation::SetSDevice(uint32_t number)
{
    m_nOriginAddress = number;
    m_nAddress = number / 100;
    m_nSize = 2;
    m_nType = DEV_TYPE_WORD;
    m_bSDevice = 1;
}

void CDeviceInfomation::SetBitSize(uint8_t bits)
{
    m_nBitSize = bits;
    // The flag makes GetData take the bit position from the top byte of the subscriber's address
    // instead of from number % 16; 255 does not set it.
    if (bits != 255)
        m_bExplicitBit = 1;
}

// Sets only the link back to the first word; the forward link comes from SetTempNextDevInfo on the
// first item.
void CDeviceInfomation::TempData(CDeviceInfomation* first)
{
    m_nTempCount = 2;
    m_pFirstWord = first;
}

void CDeviceInfomation::SetTempNextDevInfo(CDeviceInfomation* next)
{
    m_pNextWord = next;
    if (next)
        next->m_pPrevWord = this;
}

void CDeviceInfomation::UseMyBuffer()
{
    // The buffer is allocated once, zero-filled, with the current size. The size must not grow
    // afterwards, because later deliveries copy m_nSize bytes into it.
    if (!m_pMyBuffer && m_nSize > 0)
        m_pMyBuffer = std::make_unique<uint8_t[]>(m_nSize);
}

namespace {

DEV_SHAREDMEM MakeEntry(int global, const std::atomic<long>* generation, const CDevice* device,
                        const _tabSHAREDMEM_PARAM* location, std::recursive_mutex* lock)
{
    // Device and location are copied, so the caller's objects may go away, but the lock is kept as
    // a pointer and must outlive the entry.
    DEV_SHAREDMEM entry;
    entry.global = global;
    entry.generation = generation ? static_cast<int>(generation->load()) : 0;
    if (device)
        entry.device = *device;
    if (location)
        entry.location = *location;
    entry.lock = lock;
    return entry;
}

}  // namespace

void CDeviceInfomation::SetSHMemParam(int global, const CDevice* device, const _tabSHAREDMEM_PARAM* location,
                                      std::recursive_mutex* lock)
{
    m_vecShared.push_back(MakeEntry(global, m_pGeneration, device, location, lock));
}

void CDeviceInfomation::SetTempSHMemParam(int global, const CDevice* device, const _tabSHAREDMEM_PARAM* location,
                                          std::recursive_mutex* lock)
{
    m_vecTempShared.push_back(MakeEntry(global, m_pGeneration, device, location, lock));
    m_pLastWord = this;
}

bool CDeviceInfomation::IsLive(const DEV_SHAREDMEM& entry) const
{
    // Global entries do not age, nor do entries of an item without a counter. Otherwise an entry
    // stamped 4 is stale once the counter reads 5.
    return entry.global != 0 || !m_pGeneration || entry.generation == static_cast<int>(m_pGeneration->load());
}

int CDeviceInfomation::EntryPart(const DEV_SHAREDMEM& entry, const uint8_t* value, uint8_t* part) const
{
    // One-byte subscribers go through GetData, which may copy m_nSize bytes, so `part` needs that
    // much room even though a length of 1 is reported.
    if (entry.device.m_nSize == 1)
        return GetData(part, entry.device, value) > 0 ? 1 : 0;
    // The smaller size wins: a 4-byte subscriber on a 2-byte item gets 2 bytes.
    const int length = std::min<int>(entry.device.m_nSize, m_nSize);
    std::memcpy(part, value, static_cast<size_t>(length));
    return length;
}

namespace {

// Walks entries from the last to the first, dropping stale ones and handing
// the live ones to deliver.
template <typename Live, typename Deliver>
void DeliverBackwards(std::vector<DEV_SHAREDMEM>& entries, Live live, Deliver deliver)
{
    // Going backwards, an erase shifts only entries already visited, so the remaining indexes stay
    // right.
    for (size_t i = entries.size(); i-- > 0;) {
        if (!live(entries[i])) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        deliver(entries[i]);
    }
}

}  // namespace

void CDeviceInfomation::SetDeviceData(PFN_INS_TO_SHAREDMEM store, const uint8_t* value)
{
    if (!value)
        return;
    if (store) {
        // One scratch buffer serves all entries in turn and is gone on return, so the callback
        // must copy what it keeps. It has at least one byte because a bit result needs one.
        std::vector<uint8_t> part(std::max<size_t>(m_nSize, 1));
        DeliverBackwards(
            m_vecShared, [this](const DEV_SHAREDMEM& e) { return IsLive(e); },
            [&](DEV_SHAREDMEM& e) {
                const int length = EntryPart(e, value, part.data());
                store(e.device, &e.location, DEV_STATUS_VALID, part.data(), length);
            });
    }
    // The buffers are refreshed even without a callback, and `value` must hold m_nSize bytes.
    if (m_pMyBuffer)
        std::memcpy(m_pMyBuffer.get(), value, m_nSize);
    if (m_pTempBuffer)
        std::memcpy(m_pTempBuffer, value, m_nSize);
}

void CDeviceInfomation::SetTempDeviceData(PFN_INS_TO_SHAREDMEM store, const uint8_t* value)
{
    if (!store || !value)
        return;
    uint8_t part[kDoubleWordBytes];
    DeliverBackwards(
        m_vecTempShared, [this](const DEV_SHAREDMEM& e) { return IsLive(e); },
        [&](DEV_SHAREDMEM& e) {
            // At most four bytes are delivered and no bit is extracted: a 2-byte entry gets the
            // first 2 bytes, an 8-byte entry gets 4.
            const int length = std::min<int>(e.device.m_nSize, kDoubleWordBytes);
            std::memcpy(part, value, static_cast<size_t>(length));
            store(e.device, &e.location, DEV_STATUS_VALID, part, length);
        });
}

void CDeviceInfomation::SetDeviceErrorStat(PFN_INS_TO_SHAREDMEM store)
{
    if (!store)
        return;
    const auto live = [this](const DEV_SHAREDMEM& e) { return IsLive(e); };
    // An error carries no data, only the subscriber's own size; the item's buffers keep their
    // previous content.
    const auto fail = [&](DEV_SHAREDMEM& e) { store(e.device, &e.location, DEV_STATUS_ERROR, nullptr, e.device.m_nSize); };
    DeliverBackwards(m_vecShared, live, fail);
    DeliverBackwards(m_vecTempShared, live, fail);
}

void CDeviceInfomation::SetOffsetDeviceData(PFN_SET_OFFSET_OBJ_DATA store, const uint8_t* value)
{
    if (!value)
        return;
    if (store) {
        std::vector<uint8_t> part(std::max<size_t>(m_nSize, 1));
        // Unlike SetDeviceData, this path does not check generations or remove entries, and it
        // passes each entry's lock to the callback.
        for (DEV_SHAREDMEM& e : m_vecShared) {
            const int length = EntryPart(e, value, part.data());
            store(&e.location, DEV_STATUS_VALID, part.data(), length, e.lock);
        }
    }
    if (m_pMyBuffer)
        std::memcpy(m_pMyBuffer.get(), value, m_nSize);
}

void CDeviceInfomation::SetOffsetTempDeviceData(PFN_SET_OFFSET_OBJ_DATA store, const uint8_t* value)
{
    if (!store || !value)
        return;
    uint8_t part[kDoubleWordBytes];
    for (DEV_SHAREDMEM& e : m_vecTempShared) {
        const int length = std::min<int>(e.device.m_nSize, kDoubleWordBytes);
        std::memcpy(part, value, static_cast<size_t>(length));
        store(&e.location, DEV_STATUS_VALID, part, length, e.lock);
    }
}

void CDeviceInfomation::SetOffsetDeviceErrorStat(PFN_SET_OFFSET_OBJ_DATA store)
{
    if (!store)
        return;
    for (auto* entries : {&m_vecShared, &m_vecTempShared}) {
        for (DEV_SHAREDMEM& e : *entries)
            store(&e.location, DEV_STATUS_ERROR, nullptr, e.device.m_nSize, e.lock);
    }
}

// Returns the number of bytes written, 0 when a pointer is null.
int CDeviceInfomation::GetData(uint8_t* destination, const CDevice& subscriber, const uint8_t* value) const
{
    if (!destination || !value)
        return 0;
    const uint32_t number = subscriber.m_nAddress & kNumberMask;
    if (subscriber.m_nAccessType == DEV_TYPE_BIT) {
        if (m_nType == DEV_TYPE_WORD && m_nBitSize != 1) {
            if (m_bSDevice) {
                destination[0] = ReadValue(value, m_nSize, 2) == number % 100 ? 1 : 0;
            } else if (!m_bExplicitBit) {
                // Bit 35 is bit 3 of its word, since 35 % 16 = 3.
                destination[0] = static_cast<uint8_t>((ReadValue(value, m_nSize, 2) >> (number % 16)) & 1);
            } else if (m_nBitSize == 8 || m_nBitSize == 16 || m_nBitSize == 32) {
                // With bit size 8, a top byte of 11 selects bit 3. Bits beyond the bytes the item
                // holds read as 0.
                const uint32_t bit = (subscriber.m_nAddress >> 24) % m_nBitSize;
                destination[0] = static_cast<uint8_t>((ReadValue(value, m_nSize, m_nBitSize / 8) >> bit) & 1);
            } else {
                // Other explicit sizes give 0, which still counts as one byte written.
                destination[0] = 0;
            }
            return 1;
        }
        if (m_nSize == 1) {
            destination[0] = value[0];
            return 1;
        }
    }
    // Copies the item's full size whatever the subscriber's size is, so the destination must have
    // room for m_nSize bytes.
    std::memcpy(destination, value, m_nSize);
    return m_nSize;
}

CDevice CDeviceInfomation::GetReadDevice() const
{
    CDevice device;
    device.m_nConnection = 255;
    device.m_nNetwork = m_nNetwork;
    device.m_nStation = m_nStation;
    device.m_nAccessType = m_nType;
    // For a converted bit this yields the word address, not the original bit.
    device.m_nAddress = static_cast<uint32_t>(m_nDevice) << 24 | (m_nAddress & kNumberMask);
    device.m_nSize = m_nSize;
    return device;
}

bool CDeviceInfomation::operator==(const CDeviceInfomation& other) const
{
    // The origin address takes part, so bits 35 and 36 make different items although both read
    // word 2. Bit size, subscribers and links are ignored.
    return m_nDevice == other.m_nDevice && m_nAddress == other.m_nAddress &&
           m_nOriginAddress == other.m_nOriginAddress && m_nType == other.m_nType && m_nSize == other.m_nSize &&
           m_nStation == other.m_nStation && m_nNetwork == other.m_nNetwork && m_bSDevice == other.m_bSDevice &&
           m_bGlobal == other.m_bGlobal;
}

bool CDeviceInfomation::IsSameDevice(const CDevice& device) const
{
    if (m_nDevice != static_cast<uint8_t>(device.m_nAddress >> 24) || m_nStation != device.m_nStation ||
        m_nNetwork != device.m_nNetwork)
        return false;
    const uint32_t number = device.m_nAddress & kNumberMask;
    if (device.m_nAccessType != DEV_TYPE_BIT)
        return m_nAddress == number && m_nSize == device.m_nSize;
    // Bit subscribers are matched by the word that contains them, so bits 35 and 36 both match
    // word 2 at bit size 16. The lower limit of 1 prevents a division by zero.
    const uint32_t divisor = m_bSDevice ? 100u : std::max<uint32_t>(m_nBitSize, 1);
    return m_nAddress == number / divisor && m_nSize == 2 * device.m_nSize;
}
