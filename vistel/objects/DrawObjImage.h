#pragma once

#include "platform/GdiTypes.h"

#include <cstdint>
#include <memory>

class CWMFPlate;
class QPainter;

// How a graphic object draws its picture: a library image by id and kind,
// or the object's vector plate when it has one.
class CDrawObjImage {
public:
    CDrawObjImage();
    virtual ~CDrawObjImage();
    CDrawObjImage(const CDrawObjImage&) = delete;
    CDrawObjImage& operator=(const CDrawObjImage&) = delete;

    // Takes ownership (deleting a previous plate).
    void SetWMFPlate(CWMFPlate* plate);
    CWMFPlate* GetWMFPlate() const { return m_plate.get(); }

    // With a plate, the plate draws the state (id, kind and transparent are
    // then not used); otherwise kind 16 plays the vector image stretched to
    // the rectangle and any other kind draws the raster image.
    void DrawImage(QPainter* dc, uint32_t id, int kind, bool transparent, int x, int y, int width, int height,
                   int state);
    // Fills (0, 0, width, height) of dc with the colour: primes a memory
    // bitmap with an image's transparent colour. x and y are not used.
    void FillBackground(QPainter* dc, COLORREF color, int x, int y, int width, int height);

private:
    std::unique_ptr<CWMFPlate> m_plate;
};

// Draws a raster image of the library from the image cache into the
// rectangle, colour-keyed when both the cache entry and transparent say so.
// False when nothing was drawn.
bool _DrawRasterImage(QPainter* dc, uint32_t id, int kind, int x, int y, int width, int height, bool transparent);
