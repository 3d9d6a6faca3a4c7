#pragma once

// Loads one vector image and plays it at two sizes, then once more at the
// first size from the cached coordinates, with its orientation taken from the
// first byte.
#include "vistel/drawing/HMIWMF.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace vectorfuzz {

inline void PlayImage(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // An exact-size copy, so that a read past the end is caught.
    const QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    CHMIObject image;
    if (image.Load(file) != 0)
        return;
    static constexpr int kAngles[4] = {0, 90, 180, -90};
    image.SetOrientation(kAngles[data[0] & 3], (data[0] >> 2) & 1);
    QImage canvas(64, 48, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    image.Draw(painter, 0, 0, 64, 48, true);
    image.Draw(painter, 3, 5, 20, 10, true);
    image.Draw(painter, 7, 1, 64, 48, true);
}

}  // namespace vectorfuzz
