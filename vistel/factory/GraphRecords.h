#pragma once

// The layout constants of the graph records of the screen object data
// (category 11), shared by the builders and their tests.

#include "platform/ByteReader.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <span>

#include "vistel/objects/WMFPlate.h"

class CGraphicFactory;

// Subtypes: the odd one of each pair carries its picture as an image plate,
// the even one as a direct image reference.
inline constexpr uint8_t GRAPH_BAR = 1;
inline constexpr uint8_t GRAPH_BAR_RASTER = 2;
inline constexpr uint8_t GRAPH_PIE = 3;
inline constexpr uint8_t GRAPH_PIE_RASTER = 4;
inline constexpr uint8_t GRAPH_CLOSED = 5;
inline constexpr uint8_t GRAPH_CLOSED_RASTER = 6;
inline constexpr uint8_t GRAPH_METER = 7;
inline constexpr uint8_t GRAPH_METER_RASTER = 8;
inline constexpr uint8_t GRAPH_TREND = 9;
inline constexpr uint8_t GRAPH_TREND_RASTER = 16;
inline constexpr uint8_t GRAPH_LOGTREND = 17;
inline constexpr uint8_t GRAPH_LOGTREND_RASTER = 18;
inline constexpr uint8_t GRAPH_SCATTER_FIRST = 19;
inline constexpr uint8_t GRAPH_SCATTER_LAST = 22;

// Flags byte of the bar, pie, closed and meter records.
inline constexpr uint8_t GRAPHREC_OFFSET_DEVICE = 0x01;
inline constexpr uint8_t GRAPHREC_SCRIPT = 0x02;
inline constexpr uint8_t GRAPHREC_CONSTANT_LIMITS = 0x04;
inline constexpr uint8_t GRAPHREC_SCALE = 0x08;
inline constexpr uint8_t GRAPHREC_TRIGGER_KIND = 0x40;
inline constexpr uint8_t GRAPHREC_NO_OUTLINE = 0x80;

// Shape byte of a closed graph record.
inline constexpr uint8_t SHAPE_RECT = 1;
inline constexpr uint8_t SHAPE_ELLIPSE = 2;
inline constexpr uint8_t SHAPE_TRIANGLE = 3;
inline constexpr uint8_t SHAPE_POLYGON = 4;

// The value width of a value type byte (high nibble 1: 16 bits, 2: 32 bits;
// low nibble 1 signed, 2 unsigned, 3 BCD, 4 float at 32 bits only), 0 for a
// type no graph takes.
inline int GraphValueWidth(uint8_t valueType)
{
    const uint8_t kind = valueType & 0x0F;
    const uint8_t width = valueType >> 4;
    if (kind < 1 || kind > 4 || (width != 1 && width != 2) || (kind == 4 && width == 1))
        return 0;
    return width == 1 ? 2 : 4;
}

// Flags byte F of a real-time trend record.
inline constexpr uint8_t TRENDREC_OFFSET_DEVICE = 0x01;
inline constexpr uint8_t TRENDREC_OPTION2 = 0x02;
inline constexpr uint8_t TRENDREC_CONSTANT_RANGE = 0x04;
inline constexpr uint8_t TRENDREC_SCALE = 0x08;
inline constexpr uint8_t TRENDREC_OPTION = 0x10;
inline constexpr uint8_t TRENDREC_HIGH_LIMIT = 0x20;
inline constexpr uint8_t TRENDREC_LOW_LIMIT = 0x40;
inline constexpr uint8_t TRENDREC_NO_FRAME = 0x80;
// Its option word O.
inline constexpr uint16_t TRENDOPT_DROP_COUNT = 0x0001;
inline constexpr uint16_t TRENDOPT_LIMIT_DEVICES = 0x0002;
inline constexpr uint16_t TRENDOPT_REFERENCE_LINES = 0x0004;
inline constexpr uint16_t TRENDOPT_TRIGGER_KIND = 0x0008;
inline constexpr uint16_t TRENDOPT_PERIOD_DEVICE = 0x0010;
inline constexpr uint16_t TRENDOPT_OWN_RANGES = 0x0020;
// A series' own range flags and a reference line's flags.
inline constexpr uint8_t TRENDSERIES_CONSTANT_RANGE = 0x01;
inline constexpr uint8_t TRENDLINE_DEVICE = 0x01;
inline constexpr uint8_t TRENDLINE_LABEL = 0x04;

// Flags of a log-trend record.
inline constexpr uint16_t LOGTREND_START_NEWEST = 0x0001;
inline constexpr uint16_t LOGTREND_SCRIPT = 0x0002;
inline constexpr uint16_t LOGTREND_CONSTANT_RANGE = 0x0004;
inline constexpr uint16_t LOGTREND_SCALE = 0x0008;
inline constexpr uint16_t LOGTREND_COUNT_DEVICE = 0x0010;
inline constexpr uint16_t LOGTREND_UPPER_LIMIT = 0x0020;
inline constexpr uint16_t LOGTREND_LOWER_LIMIT = 0x0040;
inline constexpr uint16_t LOGTREND_NO_OUTLINE = 0x0080;
inline constexpr uint16_t LOGTREND_SHOW_DEVICES = 0x0100;
inline constexpr uint16_t LOGTREND_REFERENCE_LINES = 0x0200;
inline constexpr uint16_t LOGTREND_CURSOR = 0x0400;
inline constexpr uint16_t LOGTREND_CURSOR_DEVICE = 0x0800;
inline constexpr uint16_t LOGTREND_NEWEST_FIRST = 0x1000;
inline constexpr uint16_t LOGTREND_LIMIT_DEVICES = 0x2000;
inline constexpr uint16_t LOGTREND_TRIGGER_KIND = 0x4000;
inline constexpr uint16_t LOGTREND_SECOND_FLAGS = 0x8000;
// Its second flags, and the kind byte of its reference lines.
inline constexpr uint16_t LOGTREND2_OWN_RANGES = 0x0001;
inline constexpr uint8_t LOGTRENDLINE_DEVICE = 0x01;
inline constexpr uint8_t LOGTRENDLINE_X_AXIS = 0x02;
inline constexpr uint8_t LOGTRENDLINE_LABEL = 0x04;
// The key under which a screen's object map holds its log-trend graph.
inline constexpr uint32_t LOGTREND_OBJECT_KEY = 0x110B0000;

// Flags byte of a scatter record.
inline constexpr uint8_t SCATTERREC_VALUES_ONLY = 0x01;
inline constexpr uint8_t SCATTERREC_SCALE = 0x02;
inline constexpr uint8_t SCATTERREC_NO_OUTLINE = 0x04;
inline constexpr uint8_t SCATTERREC_SPLIT_LINES = 0x38;  // all three: line mode 1
inline constexpr uint8_t SCATTERREC_VARIABLE = 0x40;
inline constexpr uint8_t SCATTERREC_SECOND_FLAGS = 0x80;
// Its second flags.
inline constexpr uint16_t SCATTER2_TRIGGER_AND_OPTION = 0x0001;
inline constexpr uint16_t SCATTER2_REFERENCE_LINES = 0x0002;
// Series flags of a scatter series and its segment block.
inline constexpr uint16_t SERIES_POINTS = 0x0002;
inline constexpr uint16_t SERIES_LINE = 0x0004;
inline constexpr uint16_t SERIES_LIMITS = 0x0008;
inline constexpr uint16_t SERIES_SECOND_LIMITS = 0x0040;
inline constexpr uint16_t SERIES_SECOND_PENS = 0x0080;
inline constexpr uint16_t SERIES_MORE_SECOND_PENS = 0x0100;
inline constexpr uint16_t SERIES_CONSTANT_RANGE = 0x0400;
inline constexpr uint16_t SERIES_CONSTANT_X_RANGE = 0x0800;
inline constexpr uint16_t SERIES_NO_ITEM_LIST = 0x2000;
inline constexpr uint16_t SERIES_OFFSET_DEVICE = 0x4000;
// A scatter reference line's kind byte.
inline constexpr uint8_t SCATTERLINE_DEVICE = 0x01;
inline constexpr uint8_t SCATTERLINE_X_AXIS = 0x02;

// The background block of a graph record: the picture's kind and id and
// the object rectangle, or an image plate (with its own rectangle) in the
// plate form. An id of 0xFFFFFFFF in the plate form is followed by the bare
// rectangle.
struct GraphBackground {
    uint8_t kind = 0;
    uint32_t imageId = 0xFFFFFFFFu;
    QRect rect;
    std::unique_ptr<CWMFPlate> plate;
};
// unsignedPosition reads the rectangle's corner as unsigned words. False
// when the block runs past the record or its plate cannot be made.
bool ReadGraphBackground(CGraphicFactory& factory, platform::ByteReader& in,
                         std::span<const uint8_t> record, bool plateForm, bool unsignedPosition,
                         GraphBackground& out);
