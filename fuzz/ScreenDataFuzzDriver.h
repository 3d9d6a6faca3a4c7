#pragma once

// Builds a screen from arbitrary screen object data, through the base or the
// embedded walk as the first byte chooses, and runs it as a screen window
// does: open, three refresh cycles each after new values of the panel's
// internal devices, each drawn into a small picture, then close. Every shared
// sub-record parser also reads the same bytes.
//
// The program's services that objects reach must exist (StartServices): the
// runner makes them once, the tests that replay kept inputs around each
// replay.
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "include/DeviceInfo.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/texts/TextElement.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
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

// What the program starts before any screen: device memory (with the
// internal memory it starts), the global object container, and the image
// and font caches.
inline void StartServices()
{
    CSharedMemory::Instance()->Init();
    CGlobalObjectContainer::Instance();
    CImageBufferManager::Instance()->Init(1);
    CFontBufferManager::Instance()->Init();
}

inline void ResetServices()
{
    CFontBufferManager::ResetForTesting();
    CImageBufferManager::ResetForTesting();
    CGlobalObjectContainer::ResetForTesting();
    CSharedMemory::ResetForTesting();
    CInternalMemory::ResetForTesting();
}

// The screen's size: small, so that an object's picture bounded by the
// screen is small too.
inline constexpr int kScreenWidth = 64;
inline constexpr int kScreenHeight = 48;

// The input repeated to fill the largest internal area, with room for the
// cycles' shifts.
inline std::vector<uint8_t> DeviceValues(std::span<const uint8_t> input)
{
    std::vector<uint8_t> values(CInternalMemory::kHWBytes + 16);
    if (input.empty())
        return values;
    size_t filled = std::min(input.size(), values.size());
    std::memcpy(values.data(), input.data(), filled);
    for (; filled < values.size(); filled *= 2)
        std::memcpy(values.data() + filled, values.data(), std::min(filled, values.size() - filled));
    return values;
}

// New values for the internal bits and words: the repeated input from an
// offset that moves with the cycle, so that each cycle reads other values.
inline void WriteDeviceValues(const std::vector<uint8_t>& repeated, int cycle)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    if (!memory)
        return;
    const uint8_t* values = repeated.data() + cycle * 5;
    struct Block {
        uint8_t area;
        uint32_t word;
        uint32_t bytes;
    };
    // Every bit and word, and the system words that users may write.
    const Block blocks[] = {{DEV_AREA_HX, 0, CInternalMemory::kHXBytes},
                            {DEV_AREA_HW, 0, CInternalMemory::kHWBytes},
                            {DEV_AREA_HS, 500, 300 * 2}};
    CDeviceInfo words;
    words.m_bInternal = 1;
    words.m_Device.m_nConnection = 0;
    words.m_Device.m_nAccessType = DEV_TYPE_WORD;
    words.m_Device.m_nSize = 2;
    for (const Block& block : blocks) {
        words.m_Device.m_nAddress = MakeInternalAddress(block.area, block.word);
        memory->SetDevData(words, values, int(block.bytes));
    }
}

inline void BuildScreen(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> list(data + 1, data + size);
    QImage window(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    window.fill(Qt::white);
    QPainter windowDC(&window);
    std::recursive_mutex elementLock;
    CGraphicFactory factory;
    CBaseScreen screen(&windowDC, 0x60001, kScreenWidth, kScreenHeight, nullptr);
    screen.SetScreenType(1);
    screen.SetMemoryDC(false, nullptr);
    screen.SetRegionDrawMode(true);
    if (data[0] & 1)
        factory.BuildScreenEmbedded(&screen, list, 0, 0, 0);
    else
        factory.BuildScreen(&screen, list, 0, reinterpret_cast<uintptr_t>(&screen));
    ParseSubRecords(factory, list, screen);
    screen.SetElementLockObj(&elementLock);

    // As the screen window opens a screen it built and runs its refresh cycles.
    screen.SetEnable(true);
    screen.Open();
    screen.InsertDevsToAcqList();
    screen.SetScreenDrawMode(false, 0);
    screen.SetScreenDrawMode(true, 0);
    const std::vector<uint8_t> values = DeviceValues(list);
    for (int cycle = 0; cycle < 3; ++cycle) {
        WriteDeviceValues(values, cycle);
        screen.SetScreenDrawMode(false, cycle == 0 ? 1 : 0);
        QRegion region(kScreenWidth, kScreenHeight, 1, 1);
        screen.MakeDrawRegion(&region, true);
        screen.Draw(&region);
        screen.CopyToDC(&windowDC);
    }
    screen.RemoveDevsFromAcqList();
    screen.SetEnable(false);
    screen.Close();
}

}  // namespace screenfuzz
