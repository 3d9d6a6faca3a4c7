#pragma once

#include <cstdint>

// One archive region: bytes that survive a power cut, addressed by their
// offset in the battery-backed memory whichever way the region is stored.
//
// Read and Write return true only when the bytes were really copied; an
// access that does not lie wholly inside the region's storage is refused.
class CNimArchive {
public:
    // The whole battery-backed memory.
    static constexpr uint32_t kMemorySize = 0x100000;

    virtual ~CNimArchive() = default;

    virtual bool Init() = 0;
    virtual void Close() = 0;
    virtual bool Write(uint32_t offset, const void* source, unsigned count) = 0;
    virtual bool Read(uint32_t offset, void* destination, unsigned count) = 0;
    // The region's bytes at offset, valid while the region is open; null when
    // there are none.
    virtual uint8_t* GetReadBuffer(uint32_t offset) = 0;

    // The path code that chose the region (STORAGE_BIT_CODE; 0x20 battery-backed).
    uint8_t GetStorage() const { return m_storage; }
    void SetStorage(uint8_t storage) { m_storage = storage; }

private:
    uint8_t m_storage = 0;
};
