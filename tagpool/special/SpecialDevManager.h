#pragma once

#include "platform/NamedSharedMemory.h"

#include <atomic>
#include <cstdint>
#include <optional>

// The reader and writer of the panel's system devices (the HS area) by
// number for every library. One manager lives while a project runs; the
// static forms reach it and do nothing without one.
class CSpecialDevManager {
public:
    CSpecialDevManager();
    ~CSpecialDevManager();
    CSpecialDevManager(const CSpecialDevManager&) = delete;
    CSpecialDevManager& operator=(const CSpecialDevManager&) = delete;

    static CSpecialDevManager* GetInstance() { return t_pInstance.load(); }
    static constexpr const char* kSharedMemoryName = "NIM_SHARED_MEM";
    static constexpr size_t kSharedMemorySize = 4096;

    // Creates the named shared memory that shows other processes HS bit
    // 503.0 in its first word (0 to begin with); a failed mapping leaves the
    // mirror out. Close writes 0 there and unmaps it.
    void OpenSharedMirror();
    void CloseSharedMirror();
    // Copies HS bit 503.0 to the shared word when it changed. Other processes
    // can write the block too, so only what this manager wrote last is
    // compared, never what the block holds.
    void MirrorSharedBit();

    // One bit from one source byte (set when it is 1); the count is not used.
    bool SetBitDeviceValue(uint32_t address, const void* source, int count);
    bool SetWordDeviceValue(uint32_t address, const void* source, int size);
    bool GetBitDeviceValue(uint32_t address, void* destination, int length);
    bool GetWordDeviceValue(uint32_t address, void* destination, int size);

    // The word or bit form of the above through the running manager.
    static bool sWrite2HSDevice(uint32_t address, const void* source, int size, bool word);
    static bool sReadHSDevice(uint32_t address, void* destination, int size, bool word);

    // Whether any connection is in time-out (a bit per connection).
    bool IsAnyCommTimeout();

private:
    void WriteSharedWord(uint32_t value);

    platform::NamedSharedMemory m_sharedMirror;
    std::optional<uint32_t> m_sharedWord;
    static std::atomic<CSpecialDevManager*> t_pInstance;
};
