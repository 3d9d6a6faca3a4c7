#pragma once

#include <cstdint>

// What the test board saw; the tests read it through "TestBoard_State".
struct TestBoardState {
    int startups = 0;
    int cleanups = 0;
    const char* lastEntry = nullptr;
    uint64_t args[3] = {};
    char16_t texts[4][32] = {};
    // The last kCallLogSize entries called, with their first argument: call
    // n (from 0) is at n % kCallLogSize; callCount counts them all.
    static constexpr int kCallLogSize = 256;
    const char* calls[kCallLogSize] = {};
    uint64_t callArgs[kCallLogSize] = {};
    int callCount = 0;
};

// Every hardware entry point of the test board answers this.
inline constexpr int kTestBoardResult = 42;
inline constexpr uint32_t kTestBoardModelCode = 0x1234;
inline constexpr uint32_t kTestBoardRevision = 7;
inline constexpr uint32_t kTestBoardPeripheralValue = 0xC0DE;

extern "C" {
using PFN_TestBoard_State = TestBoardState* (*)();
}
