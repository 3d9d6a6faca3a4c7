/*
 * Checks how a part display object picks, places, erases and draws its ON or OFF picture, and how
 * a part passes touches and devices on to it. The fixture wires one fixed part to one display
 * whose base device is a bit in the panel's internal memory, so a test switches pictures by
 * writing that bit. Tests either refresh the display directly with anchor points of their own, or
 * go through the part, which uses its fixed point (20, 20). The outcome is read from the region a
 * refresh adds, from pixels of a 100 x 100 image, or from the touched objects in the global
 * container.
 */
#include "vistel/objects/PartDispObj.h"

#include "kernit/tests/MirrorFixture.h"
#include "testsupport/LargestAllocation.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/PartMoveObj.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Shared by SetBit and the display's base device, so the bit a test writes is the one the display
// reads.
constexpr uint32_t kBit = 30;

// A mirror with a user image on the CF card (left half key colour, right half
// green), device memory, and a fixed part at (20, 20) whose ON picture is
// that image and whose OFF picture is 10 x 10.
class PartDispTest : public MirrorTest {
protected:
    // The order matters: the folder and the CF card path are in place before the storage manager
    // is first asked for, and the image file and device memory exist before the display loads its
    // picture and the part opens.
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/CF Card/Nim_UserImage"));
        CProductInfo::SetPath(PATH_CFCARD, Panel(QStringLiteral("\\CF Card\\")));
        CStorageManager::Instance();
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::green);
        // Columns 0 to 9 get the key colour. With the picture at (20, 20), screen x 20 to 29 is
        // therefore transparent and x 30 to 39 green, which the pixel and touch probes rely on.
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 10; ++y)
                image.setPixel(x, y, qRgb(255, 0, 255));
        ASSERT_TRUE(
            image.save(Local(QStringLiteral("/CF Card/Nim_UserImage/img00001.png")), "PNG"));
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        SetBit(1);
        part = std::make_unique<CFixedPartMoveObj>(&painter, 1, 20, 20);
        part->SetTrigger(new CDefaultTrigger);
        display = new CBPartDispObj;
        display->SetAlignment(CPartDispObj::kLeft, CPartDispObj::kTop);
        display->SetBaseDevice(HwBit(kBit));
        // A size of 0 x 0 without stretching takes the size of the file, hence the 20 x 10 areas
        // expected below. Id 1 with kind 4 leads to img00001.png.
        auto* on = new CPartImage(0, 0, false, CPartImage::kCfCard);
        EXPECT_TRUE(on->LoadImage(CPartImage::kLoadGiven, 1, 4));
        display->SetOnImage(on);
        // Has a size but no image, so its area can be told from the ON picture's by its 10 x 10
        // extent.
        off = new CPartImage(10, 10, false, 0);
        off->SetImage(CPartImage::kNoImage, 2);
        display->SetOffImage(off);
        part->SetPartDisp(display);
        part->Open();
    }
    void TearDown() override
    {
        // The part goes first, while the global container, shared memory and internal memory it
        // was set up with still exist. The mirror, set up first, goes last.
        part.reset();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        MirrorTest::TearDown();
    }

    static CDeviceInfo* HwBit(uint32_t index) { return HwDevice(index, DEV_TYPE_BIT); }
    // Writes through a temporary device that names the same address as the display's own; the
    // value lives in internal memory, not in the device object. A failed assertion ends only this
    // helper, and the calling test runs on.
    static void SetBit(uint8_t value)
    {
        std::unique_ptr<CDeviceInfo> device(HwBit(kBit));
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, &value, 1));
    }
    // A PLC bit no scan has read: its reads fail.
    static CDeviceInfo* UnreadBit()
    {
        auto* device = new CDeviceInfo;
        device->m_Device.m_nStation = 1;
        device->m_Device.m_nAccessType = DEV_TYPE_BIT;
        device->m_Device.m_nAddress = 100;
        device->m_Device.m_nSize = 1;
        return device;
    }
    // One refresh of the display at anchor points; answers the region it added.
    QRegion Refresh(QPoint from, QPoint to, bool* changed = nullptr)
    {
        // Starts empty on every call, so the answer holds only what this one refresh added.
        QRegion region;
        const bool answer =
            display->MakeDrawRegion(&region, true, true, from.x(), from.y(), to.x(), to.y());
        if (changed)
            *changed = answer;
        return region;
    }

    // Declared before the painter because members are destroyed in reverse order: the painter must
    // end before the image it paints on goes away.
    QImage screen{100, 100, QImage::Format_RGB32};
    QPainter painter{&screen};
    std::unique_ptr<CFixedPartMoveObj> part;
    // Plain pointers to objects handed on in SetUp. After part->Close() the part no longer has a
    // display, so a test should not use them past that point.
    CBPartDispObj* display = nullptr;
    CPartImage* off = nullptr;
};

}  // namespace

TEST_F(PartDispTest, AnchorCodesPlaceThePictureOrSendItNowhere)
{
    // The anchor is (50, 40) and the picture 10 x 4. Centre and middle give 50 - 5 = 45 and 40 - 2
    // = 38; right and bottom give 50 - 10 = 40 and 40 - 4 = 36. An unknown code sends only its own
    // axis to 10000, far off the screen, and leaves the other axis placed normally.
    const struct {
        uint8_t horizontal, vertical;
        QPoint expected;
    } table[] = {
        {CPartDispObj::kLeft, CPartDispObj::kTop, {50, 40}},
        {CPartDispObj::kCentre, CPartDispObj::kMiddle, {45, 38}},
        {CPartDispObj::kRight, CPartDispObj::kBottom, {40, 36}},
        {0, CPartDispObj::kTop, {10000, 40}},
        {CPartDispObj::kLeft, 0x40, {50, 10000}},
        {4, 0x11, {10000, 10000}},
    };
    for (const auto& row : table) {
        display->SetAlignment(row.horizontal, row.vertical);
        QPoint placed(-1, -1);
        display->CalcAnchorPosition(50, 40, 10, 4, placed.rx(), placed.ry());
        EXPECT_EQ(placed, row.expected) << int(row.horizontal) << "," << int(row.vertical);
        // Starts from a value that no row expects, so any write by the call would show.
        QPoint untouched(-1, -1);
        display->CalcAnchorPosition(50, 40, 0, 4, untouched.rx(), untouched.ry());
        EXPECT_EQ(untouched, QPoint(-1, -1)) << "a width of 0 places nothing";
    }
}

TEST_F(PartDispTest, AMovedAnchorAddsTheOldAndTheNewArea)
{
    // The first refresh has no earlier area to erase, so only the new one is added.
    EXPECT_EQ(Refresh({20, 20}, {20, 20}), QRegion(20, 20, 20, 10));
    bool changed = true;
    EXPECT_TRUE(Refresh({20, 20}, {20, 20}, &changed).isEmpty());
    EXPECT_FALSE(changed) << "nothing changed at the same point";
    // Both areas are needed: the old one so that what lies beneath is repainted, the new one so
    // that the picture is drawn there.
    EXPECT_EQ(Refresh({20, 20}, {50, 60}, &changed),
              QRegion(20, 20, 20, 10) + QRegion(50, 60, 20, 10));
    EXPECT_TRUE(changed);
    EXPECT_EQ(display->GetCurrentArea(), QRect(50, 60, 20, 10));
}

TEST_F(PartDispTest, AFailedReadErasesOnceThenAddsNothingUntilAReadSucceeds)
{
    Refresh({20, 20}, {20, 20});
    display->SetBaseDevice(UnreadBit());
    EXPECT_EQ(Refresh({20, 20}, {20, 20}), QRegion(20, 20, 20, 10)) << "the picture is erased";
    EXPECT_FALSE(display->IsValid());
    // QRect built from two points includes both corners, so this is an area of 1 x 1 at (10000,
    // 10000), not an empty one.
    EXPECT_EQ(display->GetCurrentArea(), QRect(QPoint(10000, 10000), QPoint(10000, 10000)));
    // The area was already given up by the first failed read; adding it again would repaint the
    // same place at each refresh for as long as the device stays unreadable.
    for (int refresh = 0; refresh < 2; ++refresh)
        EXPECT_TRUE(Refresh({20, 20}, {20, 20}).isEmpty()) << refresh;
    display->SetBaseDevice(HwBit(kBit));
    EXPECT_EQ(Refresh({20, 20}, {20, 20}), QRegion(20, 20, 20, 10)) << "shown again";
}

TEST_F(PartDispTest, AHiddenOffPictureShowsNothingAndAddsNoArea)
{
    off->SetOptions(0x04);
    SetBit(0);
    bool changed = false;
    EXPECT_TRUE(Refresh({20, 20}, {20, 20}, &changed).isEmpty());
    // The refresh reports a change although it added no area, so the answer alone does not say
    // that there is something to repaint.
    EXPECT_TRUE(changed);
    screen.fill(Qt::white);
    part->Draw(nullptr);
    EXPECT_EQ(screen.pixel(25, 25), qRgb(255, 255, 255));
    SetBit(1);
    EXPECT_EQ(Refresh({20, 20}, {20, 20}), QRegion(20, 20, 20, 10)) << "the ON picture appears";
}

TEST_F(PartDispTest, OnlyThePicturesOwnPixelsTakeATouch)
{
    screen.fill(Qt::white);
    QRegion region;
    ASSERT_TRUE(part->MakeDrawRegion(&region, true));
    part->Draw(&region);
    EXPECT_EQ(screen.pixel(35, 25), QColor(Qt::green).rgb());
    EXPECT_EQ(screen.pixel(25, 25), qRgb(255, 255, 255)) << "the key colour is left out";
    part->SetAction(new RecordingAction);
    // The three rows are green pixels, key colour pixels and a point past the right edge, which is
    // x = 39. A key colour pixel still records the part as touched but gives no hit and no action,
    // so the two results have to be checked apart.
    const struct {
        QPoint point;
        bool hit, touched;
    } table[] = {
        {{35, 25}, true, true},
        {{25, 25}, false, true},
        {{45, 25}, false, false},
    };
    for (const auto& row : table) {
        // Touched objects pile up in the global container; without this the third row would still
        // find the part from the rows before.
        CGlobalObjectContainer::GetInstance()->ClearTouchedObj();
        bool hit = false;
        std::vector<CObjectAction*> actions;
        part->FindAction(row.point, &hit, actions, nullptr, nullptr);
        EXPECT_EQ(hit, row.hit) << row.point.x();
        EXPECT_EQ(actions.size(), row.hit ? 1u : 0u) << row.point.x();
        std::vector<CGraphic*> touched;
        CGlobalObjectContainer::GetInstance()->GetTouchedObj(touched);
        EXPECT_EQ(touched.size(), row.touched ? 1u : 0u) << row.point.x();
    }
}

TEST_F(PartDispTest, TheEdgeCodeNamesTheSideNearestToTheTouchPoint)
{
    // A 100 x 100 box refreshed at (0, 0) makes the distances easy to follow: (50, 10) is 10 from
    // the top, 50 from either side and 90 from the bottom, so the top wins.
    auto* big = new CPartImage(100, 100, false, 0);
    big->SetImage(CPartImage::kNoImage, 2);
    display->SetOnImage(big);
    display->SetScrollMode();
    Refresh({0, 0}, {0, 0});
    part->Open();
    const struct {
        QPoint point;
        uint8_t edge;
    } table[] = {
        {{50, 10}, CPartDispObj::kEdgeTop},
        {{50, 90}, CPartDispObj::kEdgeBottom},
        {{90, 50}, CPartDispObj::kEdgeRight},
        {{10, 50}, CPartDispObj::kEdgeLeft},
    };
    CBaseScreen screenObject(nullptr, 0x60001, 100, 100, nullptr);
    // Id 12 ties the map entry to the action below, which reaches the part through the screen's
    // map.
    auto* map = new CObjectContainer;
    map->Insert(12, part.get());
    screenObject.SetObjectIdMap(map);
    CSimpleContainerAction touch(&screenObject, CSimpleContainerAction::kTouchObject, 12);
    for (const auto& row : table) {
        EXPECT_EQ(display->EdgeCodeOf(row.point.x(), row.point.y()), row.edge);
        // The action is given no point of its own, so the touch point must be set before DoAction.
        // The edge code is then read back after EndAction, which must not clear it.
        display->SetTouchPoint(row.point.x(), row.point.y());
        touch.DoAction(0, nullptr);
        touch.EndAction(nullptr);
        EXPECT_EQ(display->GetEdgeCode(), row.edge) << "through the container action";
    }
}

TEST_F(PartDispTest, TheFixedPointFollowsTheScreenOffsetWithoutAdding)
{
    // The offset is applied to the original point each time: 20 + 5 = 25 and 20 - 3 = 17. If it
    // were added to the current point, the second call would give (30, 14).
    for (int call = 0; call < 2; ++call) {
        part->UpdateOffset(5, -3);
        EXPECT_EQ(part->GetFixedPoint(), QPoint(25, 17)) << call;
    }
    part->UpdateOffset(0, 0);
    EXPECT_EQ(part->GetFixedPoint(), QPoint(20, 20));
}

TEST_F(PartDispTest, ThePartHandsOutItsOwnDevicesThenItsDisplays)
{
    std::map<uint32_t, CDeviceInfo*> devices;
    EXPECT_EQ(part->GetDevices(&devices), 1u);
    ASSERT_EQ(devices.count(CPartDispObj::kDeviceKeyBase), 1u);
    // The map holds the display's own device pointer, not a copy.
    EXPECT_EQ(devices[CPartDispObj::kDeviceKeyBase], display->GetDevice(0));
    EXPECT_FALSE(part->IsCallInsertDevsToAcqList())
        << "an internal bit is read without acquisition";
    part->Close();
    EXPECT_EQ(part->GetPartDisp(), nullptr);
    std::map<uint32_t, CDeviceInfo*> afterClose;
    EXPECT_EQ(part->GetDevices(&afterClose), 0u);
}

TEST_F(PartDispTest, APictureLargerThanTheScreenAsksForNoMoreThanTheScreensPixels)
{
    // The ON picture stretched to 30000 x 30000 (3.6 GB at its size): the
    // kept bitmap holds the part on the screen. The left half of the
    // picture is key colour, the right half green.
    const struct {
        const char* what;
        uint8_t horizontal, vertical;
        QPoint probe;
        QRgb shown;
    } table[] = {
        {"hanging off the right and the bottom", CPartDispObj::kLeft, CPartDispObj::kTop, {50, 50},
         qRgb(255, 255, 255)},
        {"hanging off the left and the top", CPartDispObj::kRight, CPartDispObj::kBottom, {10, 10},
         QColor(Qt::green).rgb()},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        auto* big = new CPartImage(30000, 30000, true, CPartImage::kCfCard);
        ASSERT_TRUE(big->LoadImage(CPartImage::kLoadGiven, 1, 4));
        display->SetOnImage(big);
        display->SetAlignment(row.horizontal, row.vertical);
        // Drops the bitmap kept from the row before, so this row has to build its own while
        // allocations are watched.
        display->DeleteCachedBitmap();
        screen.fill(Qt::white);
        testsupport::LargestAllocation largest;
        QRegion region;
        part->MakeDrawRegion(&region, true);
        part->Draw(&region);
        const QRect area = display->GetCurrentArea();
        ASSERT_EQ(area.size(), QSize(30000, 30000));
        // The visible part is 80 x 80 from (20, 20) in the first row and 20 x 20 from (0, 0) in
        // the second.
        EXPECT_EQ(display->GetCachedArea(), area.intersected(QRect(0, 0, 100, 100)));
        EXPECT_EQ(display->GetCachedBitmap().size(), display->GetCachedArea().size());
        // The limit is checked only where allocations can be counted. It is 40000 bytes, the whole
        // screen at 4 bytes a pixel.
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(100 * 100 * 4));
        EXPECT_EQ(screen.pixel(row.probe), row.shown);
    }
}
