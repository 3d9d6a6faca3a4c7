#pragma once

#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace testsupport {

// Writer of the clock records of the screen object data (category 6):
// subtype 1 with an image plate, subtype 3 with a raster image. The flag bit
// for the trigger kind follows triggerKind; `flags` holds the others (bit 2
// weekday, 3 two digits, 6 time, 7 date).
struct ClockRecord {
    uint8_t subtype = 1;
    uint16_t id = 1;
    uint16_t depth = 1;
    uint8_t flags = 0xC4;
    uint8_t sourceKind = 0;
    std::optional<uint8_t> triggerKind;
    QByteArray triggerRecord;  // the bytes of the trigger kind's record
    uint16_t partnerHigh = 0;  // written for source kinds 5 and up
    uint32_t partnerLow = 0;
    PlateRecord plate;              // subtype 1
    uint8_t imageKind = 1;          // subtype 3
    uint32_t imageId = 0xFFFFFFFFu;
    int16_t imageX = 0;
    int16_t imageY = 0;
    uint16_t imageWidth = 0;
    uint16_t imageHeight = 0;
    uint8_t dateForm = 1;
    uint8_t timeForm = 1;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 120;
    uint16_t height = 20;
    TextProps text;
};
QByteArray WriteClockBody(const ClockRecord& record);
ObjectRecord ClockObject(const ClockRecord& record);

}  // namespace testsupport
