#pragma once

#include "devrun/collector/CollectorCallbacks.h"
#include "devrun/collector/OffsetDevice.h"
#include "include/DeviceInfo.h"
#include "platform/ZeroedBytes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct CResolvedDevice;
// One registered PLC device. Collectors keep a pointer to m_nPosition, so a
// record never moves while it exists; only its position changes.
struct _tagSHAREDMEM_SLOT {
    CDevice device;
    uint32_t m_nRefCount = 0;
    uint32_t m_nPosition = 0;
    int32_t m_bUnplaced = 1;
    int32_t m_bGlobal = 0;
};

// An indexed device of a screen object, keyed by the object's value buffer.
struct _tagOFFSETOBJ_ENTRY {
    CDeviceInfo* device = nullptr;
    CDeviceInfo* offsetDevice = nullptr;
    void* buffer = nullptr;
    uint8_t* status = nullptr;
    std::recursive_mutex* lock = nullptr;
};

// The process-wide store of PLC device values. Screens, engines and the main
// program register what they need; collectors write what they read through
// the numbered callbacks; readers take a value with its status byte. Values
// exist twice: the working copy that collectors write and a clone that the
// acquisition refreshes after each scan, so a drawing reads one snapshot.
// Internal devices of the panel are handed to CInternalMemory.
//
// The store holds L bytes, the panel model's shared-memory size. Registered
// devices are packed in key order; a device that no longer fits gets no place
// (it reads status 2 and stores nothing) until devices are withdrawn.
class CSharedMemory {
public:
    // Room past the L bytes for the largest device a slot can describe.
    static constexpr uint32_t kParkingBytes = 0x10000;
    static const QString kOverflowNotice;

    static CSharedMemory* Instance();
    static CSharedMemory* GetInstance() { return t_pSharedMemory; }
    static CSharedMemory* t_pSharedMemory;
    // Deletes the instance and forgets the notice handler.
    static void ResetForTesting();

    // Shows a notice to the user; the program's window layer installs one
    // that shows a message box on the user-interface thread. Without one the
    // notice goes to the debug log. It is never called with the store locked.
    using NoticeHandler = std::function<void(const QString& text)>;
    static void SetNoticeHandler(NoticeHandler handler);

    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    int Init();
    int Lock();
    int UnLock();
    void ClearDevBufMemory();
    int AllocateDevBufMemory(int) { return 0; }
    int SetLoggingRegion() { return 0; }
    uint32_t GetBufferLength() const { return m_length; }
    uint32_t GetUsedBytes();

    // Registration.
    int InsertGlobalDevices(std::vector<CDeviceInfo>& devices);
    int InsertScreenDevices(std::vector<CDeviceInfo>& devices);
    // One reference less for each device; returns the slots deleted.
    int RemoveScreenDevices(std::vector<CDeviceInfo>& devices);
    int InsertScreenOffsetDevice(CDeviceInfo* device, CDeviceInfo* offsetDevice, void* buffer, uint8_t* status,
                                 std::recursive_mutex* lock);
    int RemoveScreenOffsetDevice(CDeviceInfo* device, CDeviceInfo* offsetDevice, void* buffer, uint8_t* status);

    // Reading: the status byte; the value is copied only with status 1.
    uint8_t GetGlobalDevData(CDeviceInfo device, void* destination, int length);
    uint8_t GetScreenDevData(CDeviceInfo device, void* destination, int length);
    uint8_t GetScreenDevBufferData(CDeviceInfo device, void* destination, int length);
    // The same for a device resolved once (its length bytes).
    uint8_t GetResolvedDevBufferData(const CResolvedDevice& device, void* destination);
    bool LookupGlobalOrScreenDevice(CDeviceInfo device);
    int GetDeviceString(CDeviceInfo device, char16_t* text, unsigned int length);

    // Writing.
    int StoreDeviceData(CDevice& device, int ok, const void* source, int size);
    void SetCommAllError(int connection);

    // Tables for the acquisition, one vector per connection (16 each).
    void GetGlobalDevices(std::vector<CDevice>* devices, std::vector<_tabSHAREDMEM_PARAM>* locations);
    void GetScreenDevices(std::vector<CDevice>* devices, std::vector<_tabSHAREDMEM_PARAM>* locations);
    void GetOffsetObjDevices(std::vector<_tagOFFSETDEV>* devices, std::vector<_tabSHAREDMEM_PARAM>* destinations);
    void GetOffsetDevBuffer(CDeviceInfo* device, _tabSHAREDMEM_PARAM& location);

    // Collector callbacks.
    static void sSharedMemLock();
    static void sSharedMemUnLock();
    static void sIns2SharedMem(CDevice& device, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value,
                               int32_t length);
    static void sSetCommAllError(int32_t connection);
    static uint8_t sGetOffsetDevData(_tabSHAREDMEM_PARAM* where, uint16_t& value);
    static void sSetOffsetObjData(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                                  std::recursive_mutex* lock);
    void Ins2SharedMem(CDevice& device, _tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length);
    uint8_t GetOffsetDevData(_tabSHAREDMEM_PARAM* where, uint16_t& value);
    void SetOffsetObjData(_tabSHAREDMEM_PARAM* where, uint8_t status, void* value, int32_t length,
                          std::recursive_mutex* lock);

    void CopyDevBufMemoryToClone(bool copy);

private:
    enum class Copy { Working, Clone };
    using SlotMap = std::map<uint64_t, std::unique_ptr<_tagSHAREDMEM_SLOT>>;

    explicit CSharedMemory(uint32_t length);

    int InsertDevices(std::vector<CDeviceInfo>& devices, bool global);
    // Packs the slots in key order; false when some did not fit.
    bool Compact(bool afterRemoval);
    uint8_t ReadDevice(CDeviceInfo& device, void* destination, int length, Copy from);
    _tagSHAREDMEM_SLOT* FindLive(CDevice& device);
    bool HasPlace(const _tagSHAREDMEM_SLOT& slot) const { return slot.m_nPosition < m_length; }
    void CollectDevices(bool global, std::vector<CDevice>* devices, std::vector<_tabSHAREDMEM_PARAM>* locations);
    _tabSHAREDMEM_PARAM LocationOf(CDeviceInfo* device);
    // Whether a location written by a collector lies inside the store.
    bool LocationFits(const _tabSHAREDMEM_PARAM& where, int32_t length) const;
    static void MarkConnectionChanged(uint8_t connection);
    static void ShowNotice(const QString& text);
    static void WriteSlotReleased();
    bool HasArrays() const { return m_working.get() != nullptr; }

    std::recursive_mutex m_lock;
    const uint32_t m_length;
    // Every array holds m_length bytes and, past them, a parking area as
    // large as the largest device: a slot without a place points there (its
    // position is m_length), so a collector still holding that position
    // never writes outside the array.
    uint32_t m_capacity = 0;
    // Sized for the model, used as far as the project's devices reach: a
    // page is only ever touched once a device is placed on it.
    platform::ZeroedBytes m_working, m_workingStatus, m_clone, m_cloneStatus, m_scratch, m_scratchStatus;
    SlotMap m_slots;
    uint32_t m_usedBytes = 0;
    std::atomic<bool> m_changed{false};
    bool m_slotReleased = false;
    std::map<void*, _tagOFFSETOBJ_ENTRY> m_offsetObjects;
};
