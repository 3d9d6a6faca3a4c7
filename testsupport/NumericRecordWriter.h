#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// Writers of the numeric records of the screen object data (category 3):
// the numeric display in plate form (subtype 1) and raster form (subtype 5)
// and the numeric input (subtype 3), whose body ends in a display record.
// Flag bits that announce optional fields follow the fields given; `flags`
// adds the others.

struct NumRange {
    RangeRecord range;
    std::vector<PlateColor> colors;  // plate form with a plate only
    TextProps text;
};

struct NumDisplayRecord {
    bool raster = false;
    uint8_t flags = 0;  // bit 4 hidden digits; the others follow the fields
    uint8_t format = 1;
    uint8_t reserved = 0;
    uint8_t totalDigits = 5;
    uint8_t alignment = 0;
    uint8_t dataKind = 0x11;
    uint8_t decimals = 0;
    uint8_t zeroSuppression = 1;
    std::optional<uint16_t> flagsWord;
    std::optional<uint8_t> triggerKind;
    QByteArray trigger;  // the trigger record as the trigger writers write it
    std::optional<CDeviceInfo> value;  // left out in an input's display
    std::optional<CDeviceInfo> offset;
    PlateRecord plate;  // plate form
    uint8_t imageKind = 16;  // raster form
    int32_t imageId = -1;
    int16_t imageX = 0, imageY = 0;
    uint16_t imageWidth = 0, imageHeight = 0;
    int16_t x = 0, y = 0;
    uint16_t width = 40, height = 20;
    std::optional<uint16_t> script;
    std::optional<std::array<uint32_t, 4>> scaling;
    std::optional<std::pair<uint8_t, QString>> displayMask;  // digit count and pattern
    TextProps text;
    std::vector<NumRange> ranges;
};
QByteArray WriteNumDisplayRecord(const NumDisplayRecord& record);

struct NumInputRecord {
    uint8_t flags = 0;  // bits 2 (plate display) and 3 (own display devices); others follow the fields
    uint8_t security = 0;
    uint8_t group = 0;
    uint8_t orderNumber = 0;
    uint8_t keypadKind = 3;
    uint16_t keypadNumber = 0;
    uint8_t triggerKind = 1;
    QByteArray trigger;
    uint8_t dataKind = 0x11;
    std::optional<uint16_t> word;  // bits 2, 3, 5, 6, 8, 9; the others follow the fields
    std::optional<std::pair<int16_t, int16_t>> keypadPosition;
    CDeviceInfo write;
    std::optional<CDeviceInfo> offset;
    std::optional<CDeviceInfo> completion;
    std::optional<CDeviceInfo> autoCursor;
    std::optional<CDeviceInfo> interlock;
    std::optional<uint32_t> resetTime;
    uint32_t maximum = 100;
    uint32_t minimum = 0;
    std::optional<uint16_t> script;
    std::optional<std::array<uint32_t, 4>> scaling;
    std::vector<RangeRecord> cases;
    NumDisplayRecord display;  // written in the form that flags bit 2 names
};
QByteArray WriteNumInputRecord(const NumInputRecord& record);

// Whole object records: the id and depth, then the body.
ObjectRecord NumDisplayObject(uint16_t id, uint16_t depth, const NumDisplayRecord& record);
ObjectRecord NumInputObject(uint16_t id, uint16_t depth, const NumInputRecord& record);

}  // namespace testsupport
