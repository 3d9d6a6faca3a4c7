// The character objects of the input and output records (category 3).

#include "vistel/factory/GraphicFactory.h"

bool CGraphicFactory::_CreateIndirectCharIOObj(CGraphic*, std::span<const uint8_t>, uint16_t, uint16_t, uint8_t,
                                               uintptr_t, uint16_t, bool&)
{
    return true;
}

bool CGraphicFactory::_CreateInputHookingCharObject(CGraphic*, std::span<const uint8_t>, uint16_t, uint16_t,
                                                    uint8_t, bool&)
{
    return true;
}

bool CGraphicFactory::_CreateInputHookingCharObjectRaster(CGraphic*, std::span<const uint8_t>, uint16_t, uint16_t,
                                                          uint8_t, bool&)
{
    return true;
}
