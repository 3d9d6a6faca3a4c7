#pragma once

#include <atomic>
#include <cstdint>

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
    static std::atomic<CSpecialDevManager*> t_pInstance;
};
