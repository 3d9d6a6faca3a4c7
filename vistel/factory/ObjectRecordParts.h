#pragma once

// Parts that the records of value display objects (characters, clocks)
// share: the rectangle and the image plate of the background.

#include "platform/ByteReader.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/WMFPlate.h"

#include <QRect>

#include <memory>
#include <span>

// i16 x, i16 y, u16 width, u16 height.
inline QRect ReadObjectRect(platform::ByteReader& in)
{
    const int16_t x = in.ReadI16();
    const int16_t y = in.ReadI16();
    const uint16_t width = in.ReadU16();
    const uint16_t height = in.ReadU16();
    return QRect(x, y, width, height);
}

// The image plate record at the reader's place, initialised; an id of -1
// leaves plate null. False when the record runs past the span.
inline bool ReadPlateRecord(CGraphicFactory& factory, platform::ByteReader& in, std::span<const uint8_t> record,
                            std::unique_ptr<CWMFPlate>& plate)
{
    CWMFPlate* raw = nullptr;
    const int length = factory._MakeWmfPlate(&raw, record.subspan(in.Pos()), true);
    plate.reset(raw);
    if (length < 0)
        return false;
    in.Skip(size_t(length));
    return true;
}
