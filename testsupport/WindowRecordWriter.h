#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the window-object records of the screen object data (category
// 14): subtypes 1 (bit popup) and 2 (bit embedded), 3 (word embedded) and 4
// (word popup), 5 (fixed embedded). The flag bits for the offset device and
// the script id follow the fields given.

struct BitWindowRecord {
    uint8_t subtype = 1;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t screenKind = 3;
    CDeviceInfo bit;
    std::optional<CDeviceInfo> offset;
    uint8_t anchor = 0x11;
    int16_t x = 0;
    int16_t y = 0;
    uint8_t onState = 1;
    uint16_t screenNumber = 1;
};
QByteArray WriteBitWindowBody(const BitWindowRecord& record);
ObjectRecord BitWindowObject(const BitWindowRecord& record);

// One case: the condition and the screen number it selects.
struct WindowCase {
    RangeRecord range;
    uint16_t screenNumber = 1;
};

struct WordWindowRecord {
    uint8_t subtype = 4;
    uint16_t id = 1;
    uint16_t depth = 1;
    bool indirect = true;  // flags bit 2
    uint8_t valueType = 0x12;
    uint8_t screenKind = 3;
    CDeviceInfo value;
    std::optional<CDeviceInfo> offset;
    uint8_t anchor = 0x11;
    int16_t x = 0;
    int16_t y = 0;
    std::optional<uint16_t> scriptId;
    std::vector<WindowCase> cases;
};
QByteArray WriteWordWindowBody(const WordWindowRecord& record);
ObjectRecord WordWindowObject(const WordWindowRecord& record);

struct FixedWindowRecord {
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t screenKind = 2;
    uint16_t screenNumber = 1;
    uint8_t anchor = 0x11;
    int16_t x = 0;
    int16_t y = 0;
};
QByteArray WriteFixedWindowBody(const FixedWindowRecord& record);
ObjectRecord FixedWindowObject(const FixedWindowRecord& record);

}  // namespace testsupport
