// The numeric objects of the input and output records (category 3): the
// numeric display in plate and raster form and the numeric input.

#include "vistel/factory/GraphicFactory.h"

bool CGraphicFactory::_CreateONumObject(CGraphic*, std::span<const uint8_t>, uint16_t, uint16_t,
                                        const NumDisplayGiven&, bool&, CGraphic** out)
{
    if (out)
        *out = nullptr;
    return true;
}

bool CGraphicFactory::_CreateONumObjectRaster(CGraphic*, std::span<const uint8_t>, uint16_t, uint16_t,
                                              const NumDisplayGiven&, bool&, CGraphic** out)
{
    if (out)
        *out = nullptr;
    return true;
}

bool CGraphicFactory::_CreateIONumObject(CGraphic*, std::span<const uint8_t>, uint16_t, uint16_t, uintptr_t,
                                         uint16_t, bool&, CGraphic** out, CInputBufferAdapter** outAdapter)
{
    if (out)
        *out = nullptr;
    if (outAdapter)
        *outAdapter = nullptr;
    return false;
}
