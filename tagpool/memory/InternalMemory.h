#pragma once

#include "include/DeviceInfo.h"
#include "platform/ZeroedBytes.h"
#include "tagpool/memory/AreaLock.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

class CNimArchive;

// The PC's copy of the panel's internal device areas: bits HX, words HW,
// system words HS and the keep area HK (in the battery-backed memory). Reads
// of devices that the panel owns enrol them with the collector that mirrors
// the panel, and local writes outside HS are sent on to the panel at once.
//
// An internal address carries the area in its top byte and the word number
// (word access) or bit index (word * 16 + bit, bit access) in its low 24
// bits. Every access is checked against its area; nothing is read or written
// outside it.
class CInternalMemory {
public:
    static constexpr uint32_t kMaxAddress = 0x3FFFFFF;
    static constexpr uint32_t kHXBytes = 128;
    static constexpr uint32_t kHWBytes = 0x20000;
    static constexpr uint32_t kHSBytes = 2048;
    static constexpr uint32_t kHKBytes = 0x4000;
    static constexpr uint32_t kHKArchiveOffset = 0xE0900;
    // Marks an access type that the mirror brings from the panel.
    static constexpr uint8_t kFromPanel = 0x80;

    static CInternalMemory* Instance();
    static CInternalMemory* GetInstance() { return t_pInternalMemory; }
    static CInternalMemory* t_pInternalMemory;
    // Deletes the instance.
    static void ResetForTesting();

    ~CInternalMemory();
    CInternalMemory(const CInternalMemory&) = delete;
    CInternalMemory& operator=(const CInternalMemory&) = delete;

    void Init();
    void Close();

    // Has the mirror keep a device the panel owns current from now on, for a
    // reader (an engine) whose first read must already find its value.
    void EnrolWatched(const CDeviceInfo& device);
    bool GetDevData(CDeviceInfo device, void* destination, int length);
    // Whether length bytes of the device lie inside its area (a bit: its
    // bit), at an address not above kMaxAddress.
    static bool FitsArea(const CDeviceInfo& device, int length);
    // count consecutive devices; *status 1 when all were read, 3 when the
    // block leaves its area, else 0.
    bool GetDevBulkData(CDeviceInfo device, uint32_t count, void* destination, uint8_t* status);
    // HW and HX from the clones, HS and HK as they stand; nothing is enrolled.
    bool GetDevCloneData(CDeviceInfo device, void* destination, int length);
    // A user's write: HS only inside words 500-799.
    bool SetDevData(CDeviceInfo device, const void* source, int length);
    bool SetDevBulkData(CDeviceInfo device, uint16_t offset, uint16_t count, const void* source, int length);
    // The system's own writer: any HS device except those the panel owns.
    bool SetHSDataBySpecial(CDeviceInfo device, const void* source, int length);

    // Where length bytes of an internal device lie in its area, worked out
    // once for a caller that reaches the device again and again (a script's
    // device in a loop). ReadPlace and WritePlace do what GetDevData and
    // SetDevData do with the device and that length; a device that no quick
    // access fits (the keep area lives in the archive, and accesses that fail
    // keep their own order of checks) takes those forms.
    struct Place {
        enum class Form : uint8_t { Record, Bit, Bytes };
        Form form = Form::Record;
        uint8_t area = 0;
        uint8_t mask = 0;           // a bit's mask in its byte
        bool userWritable = false;  // HS: inside the words users may write
        uint32_t at = 0;            // the byte in the area
        int length = 0;
    };
    static Place Resolve(const CDeviceInfo& device, int length);
    bool ReadPlace(const CDeviceInfo& device, const Place& place, void* destination);
    bool WritePlace(const CDeviceInfo& device, const Place& place, const void* source);

    // The areas' lock kept over a run of quick accesses, for a caller that
    // reaches internal values again and again with little work between them
    // (a script's loop): its first access takes the lock and the others find
    // it held, sparing them the lock's two atomic exchanges each. An access
    // that cannot run under it (the mirror to ask, a record's own path)
    // gives it back first, and so does the first access to find another
    // thread waiting for the lock: from then until Release each access takes
    // the lock alone, as without a hold. The holder gives it back before
    // anything that may wait or reach the areas another way, and before long
    // work.
    class Hold {
    public:
        Hold() = default;
        ~Hold() { Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        void Release()
        {
            Drop();
            m_yielded = false;
        }
        bool Held() const { return m_memory != nullptr; }

    private:
        friend class CInternalMemory;
        void Drop()
        {
            if (m_memory) {
                m_memory->m_lock.unlock();
                m_memory = nullptr;
            }
        }
        CInternalMemory* m_memory = nullptr;  // whose lock is held
        bool m_yielded = false;               // another thread wanted the lock
    };
    // Inline where the hold has the lock already and the place is quick:
    // the loop's accesses after its first.
    bool ReadPlace(const CDeviceInfo& device, const Place& place, void* destination, Hold& hold)
    {
        if (hold.m_memory == this && place.form != Place::Form::Record && destination &&
            !m_lock.Wanted() && !CInternalMemoryCollectorBase::GetActive())
            return ReadPlaceLocked(place, static_cast<uint8_t*>(destination));
        return ReadPlaceTaking(device, place, destination, hold);
    }
    bool WritePlace(const CDeviceInfo& device, const Place& place, const void* source, Hold& hold)
    {
        if (hold.m_memory == this && place.form != Place::Form::Record && source &&
            (place.area != DEV_AREA_HS || place.userWritable) && !m_lock.Wanted() &&
            !CInternalMemoryCollectorBase::GetActive())
            return WritePlaceLocked(place, static_cast<const uint8_t*>(source));
        return WritePlaceTaking(device, place, source, hold);
    }

    void CopyCloneMemory();
    // Where an internal offset device's value can be read directly, or null.
    uint8_t* GetOffsetDevBuffer(CDeviceInfo device);
    void GetOffsetDevData(const void* source, void* destination, int length);

protected:
    enum class Source { Working, Clone };

    CInternalMemory() = default;

    bool _GetHXData(CDeviceInfo device, void* destination, int length, Source from = Source::Working);
    bool _GetHWData(CDeviceInfo device, void* destination, int length, Source from = Source::Working);
    bool _GetHSData(CDeviceInfo device, void* destination, int length, Source from = Source::Working);
    bool _GetHKData(CDeviceInfo device, void* destination, int length);
    bool _SetHXData(CDeviceInfo device, const void* source, int length);
    bool _SetHWData(CDeviceInfo device, const void* source, int length);
    bool _SetHSData(CDeviceInfo device, const void* source, int length);
    bool _SetHKData(CDeviceInfo device, const void* source, int length);

private:
    bool ReadArea(CDeviceInfo device, void* destination, int length, Source from);
    bool WriteArea(CDeviceInfo device, const void* source, int length);
    bool ReadBytes(const uint8_t* area, uint32_t areaBytes, uint32_t bitLimit, CDeviceInfo device,
                   void* destination, int length);
    bool WriteBytes(uint8_t* area, uint32_t areaBytes, uint32_t bitLimit, CDeviceInfo device, const void* source,
                    int length);
    bool ReadLocked(const platform::ZeroedBytes& area, uint32_t bytes, uint32_t bits, CDeviceInfo device,
                    void* destination, int length);
    bool WriteLocked(platform::ZeroedBytes& area, uint32_t bytes, uint32_t bits, bool& changed,
                     CDeviceInfo device, const void* source, int length);
    uint8_t ReadBulkElements(CDeviceInfo device, uint32_t count, uint8_t* destination);
    bool WriteBulkElements(CDeviceInfo device, uint16_t count, const uint8_t* source, int length);
    // Enrols the device with the mirror when the panel owns its value; false
    // when no value has been fetched for it yet.
    bool EnrolForRead(const CDeviceInfo& device, int permanent = 0);
    bool IsPanelDevice(const CDeviceInfo& device);
    // The working copy of HX, HW or HS with its changed mark (null before Init).
    uint8_t* WorkingArea(uint8_t area, bool*& changed)
    {
        switch (area) {
        case DEV_AREA_HX: changed = &m_hxChanged; return m_hx.get();
        case DEV_AREA_HW: changed = &m_hwChanged; return m_hw.get();
        default: changed = &m_hsChanged; return m_hs.get();
        }
    }
    // A quick place's value copied out or in, with the lock held.
    bool ReadPlaceLocked(const Place& place, uint8_t* destination)
    {
        bool* changed = nullptr;
        const uint8_t* area = WorkingArea(place.area, changed);
        if (!area)
            return false;
        if (place.form == Place::Form::Bit)
            destination[0] = (area[place.at] & place.mask) ? 1 : 0;
        else if (place.length == 2)
            std::memcpy(destination, area + place.at, 2);
        else
            std::memcpy(destination, area + place.at, size_t(place.length));
        return true;
    }
    bool WritePlaceLocked(const Place& place, const uint8_t* source)
    {
        bool* changed = nullptr;
        uint8_t* area = WorkingArea(place.area, changed);
        if (!area)
            return false;
        uint8_t* at = area + place.at;
        if (place.form == Place::Form::Bit)
            *at = source[0] == 1 ? uint8_t(*at | place.mask) : uint8_t(*at & ~place.mask);
        else if (place.length == 2)
            std::memcpy(at, source, 2);
        else
            std::memcpy(at, source, size_t(place.length));
        *changed = true;
        return true;
    }
    // The held forms' other cases: the lock to take, to give back, or not to
    // be held at all.
    bool ReadPlaceTaking(const CDeviceInfo& device, const Place& place, void* destination, Hold& hold);
    bool WritePlaceTaking(const CDeviceInfo& device, const Place& place, const void* source, Hold& hold);
    // Whether the hold now has the lock for an access; false when the access
    // is to take it alone.
    bool Keep(Hold& hold);

    // Every area and its clone; never held while the mirror is asked anything.
    tagpool::AreaLock m_lock;
    platform::ZeroedBytes m_hs, m_hx, m_hw, m_hsClone, m_hxClone, m_hwClone;
    bool m_hsChanged = false;
    bool m_hxChanged = false;
    bool m_hwChanged = false;
    CNimArchive* m_archive = nullptr;
};
