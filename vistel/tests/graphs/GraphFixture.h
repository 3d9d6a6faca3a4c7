#pragma once

#include "include/DeviceInfo.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/MetafileWriter.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/tests/drawing/ImageFixture.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace graphtest {

inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr COLORREF kRed = 0x0000FF;
inline constexpr COLORREF kGreen = 0x00FF00;
inline constexpr COLORREF kBlue = 0xFF0000;
inline constexpr COLORREF kYellow = 0x00FFFF;
// A raster picture of the library in one colour.
inline constexpr uint32_t kPicture = 0x51;
inline constexpr QRgb kPictureRgb = 0xFF808000;
// Vector pictures that paint their left half green and leave the rest: one
// plain, one transparent on magenta.
inline constexpr uint32_t kVector = 0x52;
inline constexpr uint32_t kKeyedVector = 0x53;

inline QRgb Rgb(COLORREF color) { return RgbFromColorRef(color); }
inline FillRecord Solid(COLORREF color) { return FillRecord{color, 1, color}; }

// "value > limit" on the graph's value.
inline CRange* Above(uint32_t limit, uint8_t dataKind = DATAKIND_U16)
{
    auto* range = new CRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, dataKind, nullptr);
    range->AddConstTerm(dataKind, CMP_GT, limit);
    return range;
}

// Device memory with the panel's internal words, the image library with one
// picture, and a canvas that the graphs draw on.
class GraphTest : public ImageCacheTest {
protected:
    void SetUp() override
    {
        ImageCacheTest::SetUp();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        // The raster picture at the sizes the tests draw it.
        Library({{kPicture, 1, false, false, std::nullopt, 0, {}},
                 {kVector, 16, false, false, std::nullopt, 0, {}},
                 {kKeyedVector, 16, false, true, 0xFF00FF, 0, {}}},
                {{1, 0, {{kPicture, {{100, 100}, {160, 160}}}}}});
        for (uint32_t id : {kVector, kKeyedVector}) {
            testsupport::MetafileWriter writer(true, {0, 0, 100, 100});
            writer.SetWindowOrg(0, 0).SetWindowExt(100, 100);
            ImageFile(
                id, writer.CreateBrush(0, kGreen).SelectObject(0).Rectangle(0, 0, 50, 100).Build());
        }
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(kPictureRgb);
        ImageFile(kPicture, Encoded(picture, "BMP"));
        canvas.fill(kWhite);
    }
    void TearDown() override
    {
        painter.end();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ImageCacheTest::TearDown();
    }

    // A word of the panel's HW area (2 bytes) or a double word (4 bytes).
    static CDeviceInfo* Word(uint32_t index, uint16_t size = 2)
    {
        CDeviceInfo* device = HwDevice(index, DEV_TYPE_WORD);
        device->m_Device.m_nSize = size;
        return device;
    }
    static void Set(uint32_t index, uint32_t value, uint16_t size = 2)
    {
        std::unique_ptr<CDeviceInfo> device(Word(index, size));
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, &value, size));
    }
    // A PLC word that no scan has read yet.
    static CDeviceInfo* UnreadPlcWord()
    {
        auto* device = new CDeviceInfo;
        device->m_Device.m_nStation = 1;
        device->m_Device.m_nAccessType = DEV_TYPE_WORD;
        device->m_Device.m_nAddress = 100;
        device->m_Device.m_nSize = 2;
        return device;
    }

    // Shown, opened and bound to the canvas.
    static void Show(CGraphic& graph) { graph.SetTrigger(new CDefaultTrigger); }

    // One refresh as a screen runs it: the region it asked for.
    QRegion Refresh(CGraphic& graph)
    {
        QRegion region;
        graph.MakeDrawRegion(&region, true);
        if (graph.IsRectInRegion(&region, false, true))
            graph.Draw(&region);
        return region;
    }
    QRgb At(int x, int y) const { return canvas.pixel(x, y); }
    // How many pixels of the rectangle have the colour.
    int Count(const QRect& rect, QRgb color) const
    {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += canvas.pixel(x, y) == color ? 1 : 0;
        return count;
    }

    QImage canvas{200, 200, QImage::Format_RGB32};
    QPainter painter{&canvas};
};

}  // namespace graphtest
