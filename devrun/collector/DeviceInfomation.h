#pragma once

#include "devrun/collector/CollectorCallbacks.h"
#include "include/DeviceInfo.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// One subscriber of a device block: who receives the block's value and where.
// The value location and the lock are pointers, so the record is as wide as
// the platform's pointers make it (it only ever lives in memory).
struct DEV_SHAREDMEM {
    int global = 0;
    int generation = 0;
    CDevice device;
    _tabSHAREDMEM_PARAM location;
    std::recursive_mutex* lock = nullptr;  // null for monitor devices
};

static_assert(sizeof(DEV_SHAREDMEM) == 2 * sizeof(int) + sizeof(CDevice) + 4 * sizeof(void*),
              "DEV_SHAREDMEM holds whole pointers");

// One address range that one read covers, with the subscribers that receive
// its value. Blocks of bit devices are normally the word that holds the bit,
// so every bit of a word and the word itself share one block.
class CDeviceInfomation {
public:
    CDeviceInfomation() = default;
    // A block for device; with convert 1 a bit device becomes the word that
    // holds it. generation is the collector's registration generation.
    CDeviceInfomation(const CDevice* device, const std::atomic<long>* generation, int convert);
    // Copies every field but the buffers and the subscribers.
    CDeviceInfomation(const CDeviceInfomation& other);
    CDeviceInfomation& operator=(const CDeviceInfomation&) = delete;
    // Unlinks a split double word.
    virtual ~CDeviceInfomation();

    int IncreaseRef() { return ++m_nRef; }
    int DecreaseRef() { return --m_nRef; }
    int GetRef() const { return m_nRef; }

    uint8_t GetDevice() const { return m_nDevice; }
    void SetDevice(uint8_t code) { m_nDevice = code; }
    // Makes the block the word of step device `number` (word number * 100 + step).
    void SetSDevice(uint32_t number);
    bool IsSDevice() const { return m_bSDevice != 0; }
    uint8_t GetType() const { return m_nType; }
    void SetType(uint8_t type) { m_nType = type; }
    uint8_t GetOriginType() const { return m_nOriginType; }
    uint8_t GetStationNumber() const { return m_nStation; }
    void SetStationNumber(uint8_t station) { m_nStation = station; }
    uint8_t GetNetworkNumber() const { return m_nNetwork; }
    void SetNetworkNumber(uint8_t network) { m_nNetwork = network; }
    // Bits per unit; any width but 255 also marks an explicit bit position.
    void SetBitSize(uint8_t bits);
    uint8_t GetBitSize() const { return m_nBitSize; }
    uint16_t GetSize() const { return m_nSize; }
    void SetSize(uint16_t size) { m_nSize = size; }
    uint16_t GetTempDevCount() const { return m_nTempCount; }
    // Makes this block the second word of the double word that starts at first.
    void TempData(CDeviceInfomation* first);
    int32_t GetDevOffset() const { return m_nDevOffset; }
    void SetDevOffset(int32_t offset) { m_nDevOffset = offset; }
    uint32_t GetAddress() const { return m_nAddress; }
    void SetAddress(uint32_t address) { m_nAddress = address; }
    uint32_t GetOriginAddress() const { return m_nOriginAddress; }
    void SetOriginAddress(uint32_t address) { m_nOriginAddress = address; }

    // Allocates the block's own copy of its last value (once).
    void UseMyBuffer();
    uint8_t* GetMyBuffer() const { return m_pMyBuffer.get(); }
    void SetTempBuffer(uint8_t* buffer) { m_pTempBuffer = buffer; }
    uint8_t* GetTempBuffer() const { return m_pTempBuffer; }
    void SetGlobalDevice(int global) { m_bGlobal = global; }
    int IsGlobalDevice() const { return m_bGlobal; }

    CDeviceInfomation* GetTempStartDevInfo() const { return m_pFirstWord; }
    CDeviceInfomation* GetTempLastDevInfo() const { return m_pLastWord; }
    CDeviceInfomation* GetTempNextDevInfo() const { return m_pNextWord; }
    void SetTempNextDevInfo(CDeviceInfomation* next);

    void SetRefreshCount(const std::atomic<long>* generation) { m_pGeneration = generation; }
    const std::atomic<long>* GetRefreshCount() const { return m_pGeneration; }

    // Subscribers of the block's value and of a split double word's value.
    void SetSHMemParam(int global, const CDevice* device, const _tabSHAREDMEM_PARAM* location,
                       std::recursive_mutex* lock);
    void SetTempSHMemParam(int global, const CDevice* device, const _tabSHAREDMEM_PARAM* location,
                           std::recursive_mutex* lock);
    const std::vector<DEV_SHAREDMEM>& GetSubscribers() const { return m_vecShared; }
    const std::vector<DEV_SHAREDMEM>& GetTempSubscribers() const { return m_vecTempShared; }

    // Delivery of a value of GetSize() bytes (4 bytes for the Temp forms).
    // A null store only keeps the value in the block's buffers.
    void SetDeviceData(PFN_INS_TO_SHAREDMEM store, const uint8_t* value);
    void SetTempDeviceData(PFN_INS_TO_SHAREDMEM store, const uint8_t* value);
    void SetDeviceErrorStat(PFN_INS_TO_SHAREDMEM store);
    void SetOffsetDeviceData(PFN_SET_OFFSET_OBJ_DATA store, const uint8_t* value);
    void SetOffsetTempDeviceData(PFN_SET_OFFSET_OBJ_DATA store, const uint8_t* value);
    void SetOffsetDeviceErrorStat(PFN_SET_OFFSET_OBJ_DATA store);

    // The part of a block value that one subscriber receives; the result is
    // its length in bytes (at most the block's size).
    int GetData(uint8_t* destination, const CDevice& subscriber, const uint8_t* value) const;

    // The device one read of the block covers: connection 255, the block's
    // network, station, access type, code and address, and its size.
    CDevice GetReadDevice() const;

    bool operator==(const CDeviceInfomation& other) const;
    // Whether the block is the one that reads device (access type not compared).
    bool IsSameDevice(const CDevice& device) const;

private:
    bool IsLive(const DEV_SHAREDMEM& entry) const;
    // What one entry receives of value: its part in `part` and the length.
    int EntryPart(const DEV_SHAREDMEM& entry, const uint8_t* value, uint8_t* part) const;

    int m_nRef = 1;
    uint8_t m_nDevice = 0;
    uint8_t m_bSDevice = 0;
    uint8_t m_nType = 0;
    uint8_t m_nOriginType = 0;
    uint8_t m_nStation = 255;
    uint8_t m_nNetwork = 255;
    uint8_t m_nBitSize = 1;
    uint8_t m_bExplicitBit = 0;
    uint16_t m_nSize = 0;
    uint16_t m_nTempCount = 0;
    int32_t m_nDevOffset = -1;
    uint32_t m_nAddress = 0;
    uint32_t m_nOriginAddress = 0;
    std::unique_ptr<uint8_t[]> m_pMyBuffer;
    uint8_t* m_pTempBuffer = nullptr;
    int m_bGlobal = 0;
    CDeviceInfomation* m_pFirstWord = nullptr;
    CDeviceInfomation* m_pLastWord = nullptr;
    CDeviceInfomation* m_pNextWord = nullptr;
    CDeviceInfomation* m_pPrevWord = nullptr;
    const std::atomic<long>* m_pGeneration = nullptr;
    std::vector<DEV_SHAREDMEM> m_vecShared;
    std::vector<DEV_SHAREDMEM> m_vecTempShared;
};

// Blocks by the 64-bit key of their device.
using CDeviceKeyMap = std::map<uint64_t, CDeviceInfomation*>;
