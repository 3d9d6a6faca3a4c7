#pragma once

// Builds a screen from arbitrary screen object data, through the base or the
// embedded walk as the first byte chooses, and runs every shared sub-record
// parser over the same bytes.
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/texts/TextElement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace screenfuzz {

inline void ParseSubRecords(CGraphicFactory& factory, std::span<const uint8_t> bytes, CGraphic& owner)
{
    for (int direct : {0, 1}) {
        CTextElement* text = nullptr;
        factory.MakeText(&text, bytes, direct);
        delete text;
    }
    CWMFPlate* plate = nullptr;
    factory._MakeWmfPlate(&plate, bytes, false);
    delete plate;
    CRange* range = nullptr;
    factory._MakeRange(&range, bytes, nullptr);
    delete range;
    for (uint8_t kind : {TRIGGER_BIT, TRIGGER_MULTIBIT, TRIGGER_RANGE}) {
        CActionTrigger* trigger = nullptr;
        factory._MakeTrigger(&trigger, kind, bytes);
        delete trigger;
    }
    for (int mode : {0, 1}) {
        unsigned position = 0;
        uint8_t kind = 0;
        uint32_t id = 0;
        int16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
        factory._MakeBackgroundImage(&owner, bytes, position, mode, kind, id, x, y, width, height);
    }
    int position = 0;
    CGraphRuler* vertical = nullptr;
    CGraphRuler* horizontal = nullptr;
    factory._MakeStraightRuler(&vertical, &horizontal, bytes, position);
    delete vertical;
    delete horizontal;
    position = 0;
    CGraphRuler* circular = nullptr;
    factory._MakeCircularRuler(&circular, 0, 0, 10, 10, 0, 180, bytes, position);
    delete circular;
}

inline void BuildScreen(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> list(data + 1, data + size);
    CGraphicFactory factory;
    CBaseScreen screen(nullptr, 0x60001, 64, 48, nullptr);
    screen.SetScreenType(1);
    if (data[0] & 1)
        factory.BuildScreenEmbedded(&screen, list, 0, 0, 0);
    else
        factory.BuildScreen(&screen, list, 0, reinterpret_cast<uintptr_t>(&screen));
    ParseSubRecords(factory, list, screen);
}

}  // namespace screenfuzz
