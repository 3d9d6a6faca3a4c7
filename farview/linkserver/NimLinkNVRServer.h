#pragma once

#include "farview/linkserver/AbstractNimLAPPSvr.h"

#include <QByteArray>

#include <cstdint>

// Answers the NVRAM methods of the panel's runtime on the PC: recipe
// descriptions and values (read and written), a logging's ring with its
// counters, the history alarms, and raw blocks of the battery-backed memory.
class CNimLinkNVRServer : public CAbstractNimLAPPSvr {
public:
    static constexpr uint16_t kRecipeInfo = 1;
    static constexpr uint16_t kRecipeRead = 2;
    static constexpr uint16_t kRecipeWrite = 3;
    static constexpr uint16_t kLoggingRecord = 4;
    static constexpr uint16_t kHistoryAlarms = 5;
    // Results when the recipes or the logging are missing.
    static constexpr uint32_t kNoLogging = 17;
    static constexpr uint32_t kNoRecipes = 18;
    // The logging ring lies this far into the logging region.
    static constexpr uint32_t kLoggingRingBase = 0xD00;
    // The battery-backed memory's size: no block is longer.
    static constexpr uint32_t kMemorySize = 0x100000;

    CNimLinkNVRServer() = default;
    ~CNimLinkNVRServer() override;

    bool Serve(const CNimLMethod& request, CNimLMethod& response) override;

    // The record of a logging: its counters, then its ring; false when the
    // logging or the memory is missing.
    static bool LoggingRecord(uint8_t id, QByteArray& record);
};
