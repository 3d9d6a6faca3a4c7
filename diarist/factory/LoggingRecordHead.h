#pragma once

#include "include/DeviceInfo.h"

#include <array>
#include <cstdint>
#include <vector>

// One record of the logging section of logging.dat, field by field. The
// factory reads it; the test writer lays it out from the same fields. All
// numbers are little-endian; devices are 8-byte project device codes.
//
//   id u8, trigger kind u8, repeat count u8, element count u8, options u8,
//   [options bit 7: extended flags u16, maximum rows u16, reserved u16],
//   device base 4 bytes, ring start u32, ring size u32, trigger body,
//   control devices full, clear, abort, busy,
//   [options bit 3: backup request and confirm devices],
//   [options bit 5: clear-check device],
//   [extended bit 8: name options u16, name device, name length u16],
//   [extended bit 9: key, 10 UTF-16 units],
//   element count x u32 address of each sampled device,
//   [options bit 7: u16 length and the transform format].
struct LoggingRecordHead {
    // Options.
    static constexpr uint8_t kLoop = 1 << 0;
    static constexpr uint8_t kAutoBackup = 1 << 1;
    static constexpr uint8_t kWordSamples = 1 << 2;
    static constexpr uint8_t kBackupDevices = 1 << 3;
    static constexpr uint8_t kWords32 = 1 << 4;
    static constexpr uint8_t kClearCheck = 1 << 5;
    static constexpr uint8_t kKeepAfterBackup = 1 << 6;
    static constexpr uint8_t kExtended = 1 << 7;
    // Extended flags: bits 0-3 the control devices in use.
    static constexpr uint16_t kFullInUse = 1 << 0;
    static constexpr uint16_t kClearInUse = 1 << 1;
    static constexpr uint16_t kAbortInUse = 1 << 2;
    static constexpr uint16_t kBusyInUse = 1 << 3;
    static constexpr uint16_t kMail = 1 << 4;
    static constexpr uint16_t kCumulative = 1 << 6;
    static constexpr uint16_t kFileName = 1 << 8;
    static constexpr uint16_t kKey = 1 << 9;
    static constexpr uint16_t kDatedFolder = 1 << 10;

    static constexpr unsigned kDeviceCodeBytes = 8;
    static constexpr unsigned kKeyUnits = 10;
    // Control devices in the order the record holds them.
    enum Control { kFull = 0, kClear = 1, kAbort = 2, kBusy = 3 };

    uint8_t id = 0;
    uint8_t kind = 0;
    uint8_t repeat = 0;
    uint8_t count = 0;
    uint8_t options = 0;
    uint16_t extended = 0;
    uint16_t maxRows = 0;
    uint8_t base[4] = {};
    uint32_t ringStart = 0;
    uint32_t ringSize = 0;

    // Trigger body: a schedule (time batch) or a trigger device and its edge
    // (bit kinds); the batch kinds' sampling interval.
    uint8_t scheduleKind = 0;
    std::vector<uint8_t> timeFields;
    CDeviceInfo trigger;
    uint8_t edge = 0;
    uint16_t days = 0;
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;

    std::array<CDeviceInfo, 4> control{};
    CDeviceInfo backupRequest;
    CDeviceInfo backupConfirm;
    CDeviceInfo clearCheck;
    uint16_t nameOptions = 0;
    CDeviceInfo nameDevice;
    uint16_t nameLength = 0;
    std::array<char16_t, kKeyUnits> key{};
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> transform;

    bool HasExtended() const { return (options & kExtended) != 0; }
    // Word samples of 2 or 4 bytes, or bits (1).
    unsigned SampleWidth() const
    {
        return (options & kWordSamples) ? ((options & kWords32) ? 4 : 2) : 1;
    }
    // 64 bits: 50 days and more do not fit 32 bits of ms.
    uint64_t IntervalMs() const
    {
        return (uint64_t(days) * 86400 + uint64_t(hours) * 3600 + uint64_t(minutes) * 60 + seconds) * 1000u;
    }
    // Time fields of each schedule kind: minute; hour, minute; weekday, hour,
    // minute; day, hour, minute; month, day, hour, minute; year, month, day,
    // hour, minute. Other kinds have none.
    static unsigned TimeFieldCount(uint8_t scheduleKind)
    {
        constexpr uint8_t fields[8] = {0, 0, 1, 2, 3, 3, 4, 5};
        return scheduleKind < 8 ? fields[scheduleKind] : 0;
    }
    // The device base with one address: the sampled device's code.
    std::array<uint8_t, kDeviceCodeBytes> SampledCode(uint32_t address) const
    {
        return {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
                base[0], base[1], base[2], base[3]};
    }
};
