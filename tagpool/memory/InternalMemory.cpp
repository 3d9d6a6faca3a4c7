/*
 * Keeps local copies of a panel's device areas and answers reads and writes by the device's
 * address. A request is first checked against the address limit, then shown to the active
 * collector, which enrols reads and receives writes for values the panel owns, and lastly routed
 * by area to a bounds-checked copy under m_lock. HX, HW and HS live in buffers that Init creates
 * and Close drops, while HK goes through the archive. Writes set a changed mark, by which
 * CopyCloneMemory knows what to refresh for clone readers. The collector is called before m_lock
 * is taken, never under it. Callers that repeat an access can resolve it once to a Place and keep
 * the lock between accesses with a Hold.
 */
#include "tagpool/memory/InternalMemory.h"

#include "include/ArchiveType.h"
#include "include/SystemDevices.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"

#include <algorithm>
#include <cstring>

CInternalMemory* CInternalMemory::t_pInternalMemory = nullptr;

namespace {

constexpr uint32_t kNumberMask = 0x00FFFFFFu;
constexpr uint32_t kAreaMask = 0xFF000000u;

// Bit limits are eight times the byte sizes in the class: 128 bytes of HX give 1024 bits, 0x20000
// bytes of HW give 0x100000. HW, HS and HK are written out by hand, so a changed byte size needs
// its bit limit changed too.
constexpr uint32_t kHXBits = CInternalMemory::kHXBytes * 8;
constexpr uint32_t kHWBits = 0x100000;
constexpr uint32_t kHSBits = 0x4000;
constexpr uint32_t kHKBits = 0x20000;

uint8_t AreaOf(const CDeviceInfo& device)
{
    return static_cast<uint8_t>(device.m_Device.m_nAddress >> 24);
}
uint32_t NumberOf(const CDeviceInfo& device)
{
    return device.m_Device.m_nAddress & kNumberMask;
}
// The access type without the mark of values brought from the panel.
uint8_t TypeOf(const CDeviceInfo& device)
{
    return device.m_Device.m_nAccessType & 0x7F;
}
// The mirror writes the panel's answers back with its devices marked: only
// those stay off the link. A user or script write made at the same time is
// unmarked and goes to the panel.
bool FromPanel(const CDeviceInfo& device)
{
    return (device.m_Device.m_nAccessType & CInternalMemory::kFromPanel) != 0;
}
// The device that lies units further on: words for a word device, bits for a bit device. The sum
// is masked to the low 24 bits, so an offset never carries into the area byte.
CDeviceInfo MovedBy(CDeviceInfo device, uint32_t units)
{
    const uint32_t address = device.m_Device.m_nAddress;
    device.m_Device.m_nAddress = (address & kAreaMask) | ((address + units) & kNumberMask);
    // The key came with the old address, so it is not carried over to the new one.
    device.m_Device.m_nKey = 0;
    return device;
}

// Bits are numbered from the lowest bit of each byte: index 13 is bit 5 of byte 1. The index is
// not checked here; callers compare it with the area's limit first.
uint8_t ReadBit(const uint8_t* area, uint32_t index)
{
    return (area[index / 8] >> (index % 8)) & 1;
}
// The panel's rule: only a source byte of exactly 1 sets the bit.
void WriteBit(uint8_t* area, uint32_t index, uint8_t value)
{
    const uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
    area[index / 8] = value == 1 ? static_cast<uint8_t>(area[index / 8] | mask)
                                 : static_cast<uint8_t>(area[index / 8] & ~mask);
}
// Changes one bit in a byte held by value, for HK, whose bytes are fetched from the archive and
// written back. Only the index within the byte matters, so callers may pass the full bit number.
uint8_t WithBit(uint8_t byte, uint32_t index, uint8_t value)
{
    WriteBit(&byte, index % 8, value);
    return byte;
}

// Whether length bytes from word number `word` lie inside an area of `bytes`.
bool WordsFit(uint32_t word, int length, uint32_t bytes)
{
    // Compares the last byte touched with the size, so a run may end exactly at the area's end:
    // word 0xFFFF with length 2 ends at byte 131071 of HW's 131072 and fits, while length 3 does
    // not. The 64-bit sum cannot wrap, and a length below 1 never fits.
    return length >= 1 && uint64_t(word) * 2 + uint64_t(length) - 1 < bytes;
}

bool IsUserWord(uint32_t word)
{
    return word >= HS_USER_FIRST_WORD && word <= HS_USER_LAST_WORD;
}

}  // namespace

// Creates the object on first use but not its areas: until Init has run, area reads and writes
// fail because the buffers and the archive pointer are null. GetInstance, in contrast, returns
// null when nothing has been created.
CInternalMemory* CInternalMemory::Instance()
{
    if (!t_pInternalMemory)
        t_pInternalMemory = new CInternalMemory;
    return t_pInternalMemory;
}

void CInternalMemory::ResetForTesting()
{
    // The destructor clears the static pointer, so the next Instance() builds a new object, which
    // needs its own Init.
    delete t_pInternalMemory;
}

CInternalMemory::~CInternalMemory()
{
    Close();
    // Cleared only when it points at this object, so that destroying another instance leaves the
    // shared one reachable.
    if (t_pInternalMemory == this)
        t_pInternalMemory = nullptr;
}

// Can run again on a live object: the buffers are replaced, which drops their contents, but the
// archive reference is taken only if none is held, so that Close's single release still matches
// it.
void CInternalMemory::Init()
{
    std::lock_guard lock(m_lock);
    auto zeroed = [](uint32_t bytes) { return platform::ZeroedBytes(bytes); };
    m_hs = zeroed(kHSBytes);
    m_hx = zeroed(kHXBytes);
    m_hw = zeroed(kHWBytes);
    m_hsClone = zeroed(kHSBytes);
    m_hxClone = zeroed(kHXBytes);
    m_hwClone = zeroed(kHWBytes);
    // The marks belong to the contents just replaced; left set, they would only cause a needless
    // copy at the next CopyCloneMemory.
    m_hsChanged = m_hxChanged = m_hwChanged = false;
    if (!m_archive)
        m_archive = CNimArchiveManager::GetInstance(ARCHIVE_DEV, 1);
}

void CInternalMemory::Close()
{
    std::lock_guard lock(m_lock);
    if (m_archive) {
        // Nulled under the lock before the release, so an HK access that gets the lock later fails
        // instead of using a released archive. A second Close finds null and releases nothing.
        m_archive = nullptr;
        CNimArchiveManager::ReleaseInstance(ARCHIVE_DEV, 0);
    }
    m_hs.reset();
    m_hx.reset();
    m_hw.reset();
    m_hsClone.reset();
    m_hxClone.reset();
    m_hwClone.reset();
}

// ---- Routing ----

bool CInternalMemory::IsPanelDevice(const CDeviceInfo& device)
{
    // Everything outside HS counts as the panel's. An HS device does so only when an active
    // collector says it is synchronised, so without a collector HS is purely local.
    if (AreaOf(device) != DEV_AREA_HS)
        return true;
    CInternalMemoryCollectorBase* collector = CInternalMemoryCollectorBase::GetActive();
    return collector && collector->IsSyncHSDevice(device);
}

bool CInternalMemory::EnrolForRead(const CDeviceInfo& device, int permanent)
{
    CInternalMemoryCollectorBase* collector = CInternalMemoryCollectorBase::GetActive();
    if (!collector)
        return true;  // nothing mirrors the panel: the local areas are all there is
    // The key is prepared on a copy, because the caller's device is const.
    CDeviceInfo enrolled = device;
    enrolled.m_Device.Key();
    return collector->AddDevice(enrolled, permanent) != 0;
}

void CInternalMemory::EnrolWatched(const CDeviceInfo& device)
{
    // The result of the enrolment is not needed: this only starts the mirroring, and the watcher
    // reads the value later through the usual calls. The 1 asks for a permanent enrolment, where
    // ordinary reads pass 0.
    if (device.m_Device.m_nAddress <= kMaxAddress && IsPanelDevice(device))
        EnrolForRead(device, 1);
}

bool CInternalMemory::GetDevData(CDeviceInfo device, void* destination, int length)
{
    if (device.m_Device.m_nAddress > kMaxAddress)
        return false;
    // Enrolment comes before the read and outside the lock. If the collector has no value yet, the
    // read fails rather than handing out local contents as if they were the panel's.
    if (IsPanelDevice(device) && !EnrolForRead(device))
        return false;
    return ReadArea(device, destination, length, Source::Working);
}

bool CInternalMemory::GetDevCloneData(CDeviceInfo device, void* destination, int length)
{
    if (device.m_Device.m_nAddress > kMaxAddress)
        return false;
    return ReadArea(device, destination, length, Source::Clone);
}

bool CInternalMemory::ReadArea(CDeviceInfo device, void* destination, int length, Source from)
{
    switch (AreaOf(device)) {
    case DEV_AREA_HX: return _GetHXData(device, destination, length, from);
    case DEV_AREA_HW: return _GetHWData(device, destination, length, from);
    case DEV_AREA_HS: return _GetHSData(device, destination, length, Source::Working);
    case DEV_AREA_HK: return _GetHKData(device, destination, length);
    default: return false;
    }
}

// The result is that of the local write alone; what the collector returns for the panel's side is
// not passed on. HS writes stay local and are limited to the user words further down.
bool CInternalMemory::SetDevData(CDeviceInfo device, const void* source, int length)
{
    if (device.m_Device.m_nAddress > kMaxAddress)
        return false;
    CInternalMemoryCollectorBase* collector = CInternalMemoryCollectorBase::GetActive();
    // The panel owns these values: it gets the write at once, and the local
    // copy shows it until the next poll brings the panel's answer.
    if (AreaOf(device) != DEV_AREA_HS && collector && !FromPanel(device))
        collector->WriteDevice(device, 1, source, length);
    return WriteArea(device, source, length);
}

bool CInternalMemory::WriteArea(CDeviceInfo device, const void* source, int length)
{
    switch (AreaOf(device)) {
    case DEV_AREA_HX: return _SetHXData(device, source, length);
    case DEV_AREA_HW: return _SetHWData(device, source, length);
    case DEV_AREA_HS: return _SetHSData(device, source, length);
    case DEV_AREA_HK: return _SetHKData(device, source, length);
    default: return false;
    }
}

// ---- Devices resolved once ----

CInternalMemory::Place CInternalMemory::Resolve(const CDeviceInfo& device, int length)
{
    // Starts as Form::Record, so each early return below leaves a place that ReadPlace and
    // WritePlace send through GetDevData and SetDevData, with all their checks.
    Place place;
    place.length = length;
    const uint8_t area = AreaOf(device);
    const uint32_t number = NumberOf(device);
    if (device.m_Device.m_nAddress > kMaxAddress || length < 1 ||
        (area != DEV_AREA_HX && area != DEV_AREA_HW && area != DEV_AREA_HS))
        return place;
    place.area = area;
    // Bytes and bits of HX, HW and HS, by area number.
    static_assert(DEV_AREA_HX == 0 && DEV_AREA_HW == 1 && DEV_AREA_HS == 2);
    constexpr uint32_t kBytes[] = {kHXBytes, kHWBytes, kHSBytes};
    constexpr uint32_t kBits[] = {kHXBits, kHWBits, kHSBits};
    const uint32_t bytes = kBytes[area], bits = kBits[area];
    // HX is addressed by bit whatever the access type says, as in _GetHXData. HX bit 35, for
    // instance, becomes byte 4 with mask 0x08.
    if (area == DEV_AREA_HX || TypeOf(device) == DEV_TYPE_BIT) {
        if (number >= bits)
            return place;
        place.form = Place::Form::Bit;
        place.at = number / 8;
        place.mask = static_cast<uint8_t>(1u << (number % 8));
        // Sixteen bits make a word, so HS bit 8000 lies in word 500. The flag is worked out for
        // other areas too but is consulted only for HS.
        place.userWritable = IsUserWord(number / 16);
    } else if (TypeOf(device) == DEV_TYPE_WORD && WordsFit(number, length, bytes)) {
        place.form = Place::Form::Bytes;
        place.at = number * 2;
        // Both the first and the last word touched must be user words. For HS word 799, length 2
        // ends at byte 1599, still word 799, but length 4 ends at byte 1601, in word 800, and is
        // not writable.
        place.userWritable =
            IsUserWord(number) && IsUserWord(uint32_t((uint64_t(number) * 2 + length - 1) / 2));
    }
    return place;
}

// The same steps as GetDevData: enrolled with the mirror where the panel owns
// the value, then read from the working copy.
bool CInternalMemory::ReadPlace(const CDeviceInfo& device, const Place& place, void* destination)
{
    // A null destination also takes the full form, so it fails there after the same steps as any
    // other read.
    if (place.form == Place::Form::Record || !destination)
        return GetDevData(device, destination, place.length);
    // The enrolment must be finished before m_lock is taken below. Asking for the collector first
    // spares the ownership test when nothing mirrors the panel.
    if (CInternalMemoryCollectorBase::GetActive() && IsPanelDevice(device) && !EnrolForRead(device))
        return false;
    std::lock_guard lock(m_lock);
    return ReadPlaceLocked(place, static_cast<uint8_t*>(destination));
}

// The same steps as SetDevData: a value the panel owns goes to it at once,
// and the working copy shows it until the next poll.
bool CInternalMemory::WritePlace(const CDeviceInfo& device, const Place& place, const void* source)
{
    const bool system = place.area == DEV_AREA_HS;
    // An HS place outside the user words is sent to SetDevData, whose _SetHSData refuses it; the
    // quick path below has no such test of its own.
    if (place.form == Place::Form::Record || !source || (system && !place.userWritable))
        return SetDevData(device, source, place.length);
    CInternalMemoryCollectorBase* collector = CInternalMemoryCollectorBase::GetActive();
    if (collector && !system && !FromPanel(device))
        collector->WriteDevice(device, 1, source, place.length);
    std::lock_guard lock(m_lock);
    return WritePlaceLocked(place, static_cast<const uint8_t*>(source));
}

// Decides how the next access gets the lock. On true the hold owns it and the access may go
// straight to the area. On false the hold owns nothing, so the caller can lock for itself without
// waiting on its own lock.
bool CInternalMemory::Keep(Hold& hold)
{
    if (hold.m_memory == this) {
        if (!m_lock.Wanted())
            return true;
        hold.Drop();
        // Remembered until Hold::Release, so that the following accesses lock one at a time.
        // Without it, the next access would take the lock for a long run again, right after giving
        // it up to a waiter.
        hold.m_yielded = true;
        return false;
    }
    // The hold may still have the lock of another CInternalMemory object. That one is given back
    // before this one is taken, so a hold never has two; an empty hold is left as it is.
    hold.Drop();
    if (hold.m_yielded)
        return false;
    // Locked without a guard because the lock outlives this call; Hold::Drop unlocks it, at the
    // latest when the hold is destroyed.
    m_lock.lock();
    hold.m_memory = this;
    return true;
}

// With a mirror every access asks it first, which is never done under the
// lock: those take the plain forms.
bool CInternalMemory::ReadPlaceTaking(const CDeviceInfo& device, const Place& place, void* destination,
                                      Hold& hold)
{
    if (place.form == Place::Form::Record || !destination || CInternalMemoryCollectorBase::GetActive()) {
        // ReadPlace takes m_lock itself and the lock is not re-entrant, so a lock still held here
        // would make the thread wait for itself. Drop, unlike Release, leaves the yielded mark in
        // place.
        hold.Drop();
        return ReadPlace(device, place, destination);
    }
    auto* out = static_cast<uint8_t*>(destination);
    if (Keep(hold))
        return ReadPlaceLocked(place, out);
    std::lock_guard lock(m_lock);
    return ReadPlaceLocked(place, out);
}

bool CInternalMemory::WritePlaceTaking(const CDeviceInfo& device, const Place& place, const void* source,
                                       Hold& hold)
{
    const bool system = place.area == DEV_AREA_HS;
    // The same cases as for reading, and also HS places that users may not write: each ends in
    // WritePlace, which needs the lock free.
    if (place.form == Place::Form::Record || !source || (system && !place.userWritable) ||
        CInternalMemoryCollectorBase::GetActive()) {
        hold.Drop();
        return WritePlace(device, place, source);
    }
    const auto* in = static_cast<const uint8_t*>(source);
    if (Keep(hold))
        return WritePlaceLocked(place, in);
    std::lock_guard lock(m_lock);
    return WritePlaceLocked(place, in);
}

// ---- Bulk forms ----

bool CInternalMemory::FitsArea(const CDeviceInfo& device, int length)
{
    if (device.m_Device.m_nAddress > kMaxAddress)
        return false;
    const uint32_t number = NumberOf(device);
    const uint8_t area = AreaOf(device);
    const bool bit = area == DEV_AREA_HX || TypeOf(device) == DEV_TYPE_BIT;
    // A length below 1 is checked as a single byte, so the answer then tells whether the device
    // itself exists. Bit devices ignore the length.
    const int bytes = std::max(length, 1);
    switch (area) {
    case DEV_AREA_HX: return number < kHXBits;
    case DEV_AREA_HW: return bit ? number < kHWBits : WordsFit(number, bytes, kHWBytes);
    case DEV_AREA_HS: return bit ? number < kHSBits : WordsFit(number, bytes, kHSBytes);
    case DEV_AREA_HK: return bit ? number < kHKBits : WordsFit(number, bytes, kHKBytes);
    default: return false;
    }
}

bool CInternalMemory::GetDevBulkData(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status)
{
    uint8_t ignored = 0;
    if (!status)
        status = &ignored;
    *status = DEV_STATUS_NONE;
    if (device.m_Device.m_nAddress > kMaxAddress) {
        *status = DEV_STATUS_BAD_ADDRESS;
        return false;
    }
    if (!destination)
        return false;
    // Words side by side in the working words, with nothing mirroring the
    // panel (no element to enrol): when the last one fits the area they all
    // do, and they are one run of its bytes, copied under one lock. Any
    // other block goes element by element.
    const uint32_t number = NumberOf(device);
    // The order of the tests matters: count is limited to the 65536 words of HW before it is added
    // to number, so the sum cannot wrap. From word 0xFFFE, a count of 2 ends at word 0xFFFF and
    // fits; 3 does not.
    if (AreaOf(device) == DEV_AREA_HW && TypeOf(device) == DEV_TYPE_WORD && device.m_Device.m_nSize == 2 &&
        count > 0 && count <= kHWBytes / 2 && WordsFit(number + count - 1, 2, kHWBytes) &&
        !CInternalMemoryCollectorBase::GetActive()) {
        std::lock_guard lock(m_lock);
        // Before Init, or after Close, there is no buffer; the block then goes on to the loop
        // below, where the element reads fail and set the status.
        if (m_hw) {
            std::memcpy(destination, m_hw.get() + number * 2, size_t(count) * 2);
            *status = DEV_STATUS_VALID;
            return true;
        }
    }
    // The whole block is enrolled before the first element is read. The answers are not looked at,
    // so unlike GetDevData an element without a fetched value does not fail the block; its local
    // contents are read.
    for (uint32_t i = 0; i < count; ++i) {
        const CDeviceInfo element = MovedBy(device, i);
        if (IsPanelDevice(element))
            EnrolForRead(element);
    }
    *status = ReadBulkElements(device, count, static_cast<uint8_t*>(destination));
    return *status == DEV_STATUS_VALID;
}

// Packs the elements one after another into destination and stops at the first failure. Elements
// copied before it stay in destination, so the contents count as complete only with
// DEV_STATUS_VALID.
uint8_t CInternalMemory::ReadBulkElements(CDeviceInfo device, uint32_t count, uint8_t* destination)
{
    const uint8_t area = AreaOf(device);
    const bool bits = area == DEV_AREA_HX || TypeOf(device) == DEV_TYPE_BIT;
    const int length = device.m_Device.m_nSize;
    if (!bits && (TypeOf(device) != DEV_TYPE_WORD || length < 2))
        return DEV_STATUS_NONE;
    for (uint32_t i = 0; i < count; ++i) {
        // Single words, or double words in a 32-bit slot each, two words apart.
        const int elementLength = bits ? 1 : std::min(length, length == 2 ? 2 : 4);
        const CDeviceInfo element = MovedBy(device, bits || length == 2 ? i : 2 * i);
        // With size 4, element 3 is read from six words further on and stored at byte 12. Bits
        // take one byte each and single words two. A size above 4 still reads just 4 bytes per
        // element.
        const size_t at = size_t(i) * (bits ? 1 : length == 2 ? 2 : 4);
        // Checked apart from the read, which would refuse the element too, so that leaving the
        // area is reported as a bad address and other failures as DEV_STATUS_NONE.
        if (!FitsArea(element, elementLength))
            return DEV_STATUS_BAD_ADDRESS;
        if (!ReadArea(element, destination + at, elementLength, Source::Working))
            return DEV_STATUS_NONE;
    }
    return DEV_STATUS_VALID;
}

bool CInternalMemory::SetDevBulkData(CDeviceInfo device, uint16_t offset, uint16_t count, const void* source,
                                     int length)
{
    if (!source)
        return false;
    // The offset counts the device's own units, words or bits, and may be zero. The tests below
    // look at the moved device.
    const CDeviceInfo start = offset ? MovedBy(device, offset) : device;
    CInternalMemoryCollectorBase* collector = CInternalMemoryCollectorBase::GetActive();
    // A block outside HS goes to the panel alone; the next poll brings it back.
    if (AreaOf(start) != DEV_AREA_HS && collector && !FromPanel(start))
        return collector->WriteDevice(start, count, source, length) != 0;
    if (start.m_Device.m_nAddress > kMaxAddress)
        return false;
    if (AreaOf(start) == DEV_AREA_HS)
        return true;  // system words are not written in blocks
    return WriteBulkElements(start, count, static_cast<const uint8_t*>(source), length);
}

bool CInternalMemory::WriteBulkElements(CDeviceInfo device, uint16_t count, const uint8_t* source, int length)
{
    const bool bits = AreaOf(device) == DEV_AREA_HX || TypeOf(device) == DEV_TYPE_BIT;
    // Source and device advance in step: a length of 4 moves two words and four source bytes per
    // element. Bits move one at a time, but their source still advances by length bytes, of which
    // the first decides the bit.
    const uint32_t step = bits ? 1 : uint32_t(length / 2);
    for (uint32_t i = 0; i < count; ++i) {
        // Stops at the first element that fails; those already written stay written.
        if (!WriteArea(MovedBy(device, i * step), source + size_t(i) * length, length))
            return false;
    }
    return true;
}

// ---- The system's own writer ----

bool CInternalMemory::SetHSDataBySpecial(CDeviceInfo device, const void* source, int length)
{
    if (!source || AreaOf(device) != DEV_AREA_HS || device.m_Device.m_nAddress > kMaxAddress)
        return false;
    CInternalMemoryCollectorBase* collector = CInternalMemoryCollectorBase::GetActive();
    const uint32_t address = device.m_Device.m_nAddress;
    // The collector hears of a global window's screen change before the ownership test below, so
    // it is told even when the panel owns the word and nothing is stored here.
    if (collector && device.m_Device.m_nSize == 2 &&
        (address == HS_GLOBAL_WINDOW1_SCREEN || address == HS_GLOBAL_WINDOW2_SCREEN))
        collector->ChangeGlobalScreen(device, source, length);
    // Reported as success although the local copy is left alone, so callers cannot tell from the
    // result that the value was stored.
    if (collector && collector->IsSyncHSDevice(device))
        return true;  // the panel's value rules
    std::lock_guard lock(m_lock);
    if (!m_hs)
        return false;
    const uint32_t number = NumberOf(device);
    if (TypeOf(device) == DEV_TYPE_BIT) {
        if (number >= kHSBits)
            return false;
        WriteBit(m_hs.get(), number, *static_cast<const uint8_t*>(source));
    } else if (TypeOf(device) == DEV_TYPE_WORD) {
        if (!WordsFit(number, length, kHSBytes))
            return false;
        std::memcpy(m_hs.get() + number * 2, source, size_t(length));
    } else {
        return false;
    }
    // Reached only after a successful write and still under the lock, so CopyCloneMemory cannot
    // miss the new value.
    m_hsChanged = true;
    return true;
}

// ---- Per-area access ----

bool CInternalMemory::ReadBytes(const uint8_t* area, uint32_t areaBytes, uint32_t bitLimit, CDeviceInfo device,
                                void* destination, int length)
{
    if (!area || !destination || length < 1)
        return false;
    const uint32_t number = NumberOf(device);
    auto* out = static_cast<uint8_t*>(destination);
    if (TypeOf(device) == DEV_TYPE_BIT) {
        if (number >= bitLimit)
            return false;
        out[0] = ReadBit(area, number);
        return true;
    }
    if (TypeOf(device) != DEV_TYPE_WORD || !WordsFit(number, length, areaBytes))
        return false;
    std::memcpy(out, area + number * 2, size_t(length));
    return true;
}

// The counterpart of ReadBytes, with the same checks made before anything is changed, so a refused
// write leaves the area untouched. For a bit only the first source byte is used.
bool CInternalMemory::WriteBytes(uint8_t* area, uint32_t areaBytes, uint32_t bitLimit, CDeviceInfo device,
                                 const void* source, int length)
{
    if (!area || !source || length < 1)
        return false;
    const uint32_t number = NumberOf(device);
    if (TypeOf(device) == DEV_TYPE_BIT) {
        if (number >= bitLimit)
            return false;
        WriteBit(area, number, *static_cast<const uint8_t*>(source));
        return true;
    }
    if (TypeOf(device) != DEV_TYPE_WORD || !WordsFit(number, length, areaBytes))
        return false;
    std::memcpy(area + number * 2, source, size_t(length));
    return true;
}

// Takes the owning buffer by reference rather than its raw pointer, so that get() runs under the
// lock. A pointer fetched earlier could belong to a buffer that Init or Close has since dropped.
bool CInternalMemory::ReadLocked(const platform::ZeroedBytes& area, uint32_t bytes, uint32_t bits,
                                 CDeviceInfo device, void* destination, int length)
{
    std::lock_guard lock(m_lock);
    return ReadBytes(area.get(), bytes, bits, device, destination, length);
}

bool CInternalMemory::WriteLocked(platform::ZeroedBytes& area, uint32_t bytes, uint32_t bits, bool& changed,
                                  CDeviceInfo device, const void* source, int length)
{
    std::lock_guard lock(m_lock);
    if (!WriteBytes(area.get(), bytes, bits, device, source, length))
        return false;
    changed = true;
    return true;
}

bool CInternalMemory::_GetHXData(CDeviceInfo device, void* destination, int length, Source from)
{
    // Every HX access is a bit access, whatever the type says.
    device.m_Device.m_nAccessType = DEV_TYPE_BIT;
    return ReadLocked(from == Source::Clone ? m_hxClone : m_hx, kHXBytes, kHXBits, device, destination, length);
}

bool CInternalMemory::_GetHWData(CDeviceInfo device, void* destination, int length, Source from)
{
    return ReadLocked(from == Source::Clone ? m_hwClone : m_hw, kHWBytes, kHWBits, device, destination, length);
}

bool CInternalMemory::_GetHSData(CDeviceInfo device, void* destination, int length, Source from)
{
    return ReadLocked(from == Source::Clone ? m_hsClone : m_hs, kHSBytes, kHSBits, device, destination, length);
}

bool CInternalMemory::_GetHKData(CDeviceInfo device, void* destination, int length)
{
    if (!destination || length < 1)
        return false;
    const uint32_t number = NumberOf(device);
    // Held across the archive call as well, so that Close cannot release the archive in the middle
    // of a read.
    std::lock_guard lock(m_lock);
    if (!m_archive)
        return false;
    if (TypeOf(device) == DEV_TYPE_BIT) {
        uint8_t byte = 0;
        // The limit is tested before the archive is touched. The byte that holds the bit is
        // fetched whole: bit 20 is bit 4 of the byte at offset 2 of the keep area.
        if (number >= kHKBits || !m_archive->Read(kHKArchiveOffset + number / 8, &byte, 1))
            return false;
        *static_cast<uint8_t*>(destination) = ReadBit(&byte, number % 8);
        return true;
    }
    if (TypeOf(device) != DEV_TYPE_WORD || !WordsFit(number, length, kHKBytes))
        return false;
    return m_archive->Read(kHKArchiveOffset + number * 2, destination, unsigned(length));
}

bool CInternalMemory::_SetHXData(CDeviceInfo device, const void* source, int length)
{
    device.m_Device.m_nAccessType = DEV_TYPE_BIT;
    return WriteLocked(m_hx, kHXBytes, kHXBits, m_hxChanged, device, source, length);
}

bool CInternalMemory::_SetHWData(CDeviceInfo device, const void* source, int length)
{
    return WriteLocked(m_hw, kHWBytes, kHWBits, m_hwChanged, device, source, length);
}

bool CInternalMemory::_SetHSData(CDeviceInfo device, const void* source, int length)
{
    // Users reach only the user area; the system's words are written by
    // SetHSDataBySpecial.
    const uint32_t number = NumberOf(device);
    // The user range is given in words, so a bit is judged by its word: bit 12799 lies in word 799
    // and passes, bit 12800 in word 800 does not. Other access types are checked by their first
    // and last word, and WriteBytes then refuses those that are not words.
    if (TypeOf(device) == DEV_TYPE_BIT) {
        if (!IsUserWord(number / 16))
            return false;
    } else if (length < 1 || !IsUserWord(number) || !IsUserWord(uint32_t((uint64_t(number) * 2 + length - 1) / 2))) {
        return false;
    }
    return WriteLocked(m_hs, kHSBytes, kHSBits, m_hsChanged, device, source, length);
}

bool CInternalMemory::_SetHKData(CDeviceInfo device, const void* source, int length)
{
    if (!source || length < 1)
        return false;
    const uint32_t number = NumberOf(device);
    std::lock_guard lock(m_lock);
    if (!m_archive)
        return false;
    if (TypeOf(device) == DEV_TYPE_BIT) {
        // The archive is written in bytes, so one bit means reading its byte, changing it and
        // writing it back. The lock covers all three steps; otherwise two writers of neighbouring
        // bits could undo each other's change.
        const uint32_t offset = kHKArchiveOffset + number / 8;
        uint8_t byte = 0;
        if (number >= kHKBits || !m_archive->Read(offset, &byte, 1))
            return false;
        byte = WithBit(byte, number, *static_cast<const uint8_t*>(source));
        return m_archive->Write(offset, &byte, 1);
    }
    if (TypeOf(device) != DEV_TYPE_WORD || !WordsFit(number, length, kHKBytes))
        return false;
    return m_archive->Write(kHKArchiveOffset + number * 2, source, unsigned(length));
}

// ---- Clones and offset devices ----

void CInternalMemory::CopyCloneMemory()
{
    // One lock over the three copies, so the clones show the areas as they stood at a single
    // moment.
    std::lock_guard lock(m_lock);
    // Testing one buffer is enough: Init creates the six under this lock and Close drops them
    // together.
    if (!m_hs)
        return;
    // Only areas written since the last call are copied, which spares HW's 128 KB when nothing
    // changed. Clearing the mark under the lock that writers hold means a later write sets it
    // again.
    if (m_hsChanged) {
        std::memcpy(m_hsClone.get(), m_hs.get(), kHSBytes);
        m_hsChanged = false;
    }
    if (m_hwChanged) {
        std::memcpy(m_hwClone.get(), m_hw.get(), kHWBytes);
        m_hwChanged = false;
    }
    if (m_hxChanged) {
        std::memcpy(m_hxClone.get(), m_hx.get(), kHXBytes);
        m_hxChanged = false;
    }
}

uint8_t* CInternalMemory::GetOffsetDevBuffer(CDeviceInfo device)
{
    // The number is taken as a word number whatever the access type, and size bytes from there
    // must fit the area. HX has no such form and gives null.
    const uint32_t word = NumberOf(device);
    const int size = device.m_Device.m_nSize;
    // The lock covers finding the address, not its later use. A pointer into HW or HS lasts until
    // Init or Close replaces the buffer, and its value is to be copied through GetOffsetDevData.
    std::lock_guard lock(m_lock);
    switch (AreaOf(device)) {
    case DEV_AREA_HW: return m_hw && WordsFit(word, size, kHWBytes) ? m_hw.get() + word * 2 : nullptr;
    case DEV_AREA_HS: return m_hs && WordsFit(word, size, kHSBytes) ? m_hs.get() + word * 2 : nullptr;
    case DEV_AREA_HK: {
        CNVRAMManager* nvram = CNVRAMManager::GetInstance();
        return nvram && WordsFit(word, size, kHKBytes) ? nvram->GetReadBuffer(kHKArchiveOffset + word * 2)
                                                       : nullptr;
    }
    default: return nullptr;
    }
}

void CInternalMemory::GetOffsetDevData(const void* source, void* destination, int length)
{
    if (!source || !destination || length < 1)
        return;
    // Keeps the copy from meeting a half-finished write to the areas. The source is a bare pointer
    // with no bounds known here, so length must stay within the size that GetOffsetDevBuffer
    // checked.
    std::lock_guard lock(m_lock);
    std::memcpy(destination, source, size_t(length));
}
