#pragma once

// The layout constants of the graph records of the screen object data
// (category 11), shared by the builders and their tests.

#include <cstdint>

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
