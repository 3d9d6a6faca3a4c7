/*
 * Writes animation and memo pad records as bytes, has CGraphicFactory turn them into objects on a
 * CBaseScreen, and checks what the objects then report. A test takes a base record, changes some
 * fields, and the writers of testsupport make it a body and then an object list. The finished
 * object is looked up by the depth its record gave, and a memo pad also through the screen's
 * viewer slot. The fixture's one screen is replaced on each build, so object pointers from an
 * earlier build must not be used after the next one. The last test also draws, to check the pad's
 * memory use.
 */
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/LargestAllocation.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/objects/AniObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/Memopad.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/tests/factory/FactoryFixture.h"

#include <QPainter>

#include <optional>

using testsupport::AnimationRecord;
using testsupport::MemoBackground;
using testsupport::MemopadRecord;
using testsupport::ObjectRecord;
using testsupport::WriteAnimationBody;
using testsupport::WriteMemopadBody;
using testsupport::WriteObjectList;

namespace {

// The two bits differ only in address, so finding 1601 in the pause slot shows that the run and
// pause devices were not swapped.
const CDeviceInfo kRunBit = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, 1600, 1);
const CDeviceInfo kPauseBit = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, 1601, 1);
const CDeviceInfo kWord = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 100, 2);

// Builds one record on a fresh screen through the screen walk and its
// builder table; the list is also a seed of the screen-data fuzz target.
class AniMemoRecordTest : public ::testing::Test {
protected:
    // Puts a single record on a new screen and returns that screen; the reference holds until the
    // next call, which destroys it.
    CScreen& Build(uint8_t category, const QByteArray& body)
    {
        screen = std::make_unique<CBaseScreen>(nullptr, 0x60001, 320, 240, nullptr);
        const QByteArray list = WriteObjectList({ObjectRecord(category, 1, body)});
        DumpScreenSeed(list, false);
        // The copy is a block of exactly the list's size. A QByteArray keeps a zero byte after its
        // data, so a read one past the end would go unnoticed there.
        const std::vector<uint8_t> exact(list.begin(), list.end());
        CGraphicFactory().BuildScreen(screen.get(), exact, 0, 0);
        return *screen;
    }
    template <class T>
    T* Built(uint32_t depth) const
    {
        // Null stands for a child of another type as well as for no child, so one null check in a
        // test covers both.
        return dynamic_cast<T*>(screen->GetChild(depth));
    }

    std::unique_ptr<CBaseScreen> screen;
};

// Sets no devices, trigger or frame time, so that a test adds just the part it is about. The four
// rectangle values all differ, and a swapped pair would show.
AnimationRecord Animation()
{
    AnimationRecord record;
    record.id = 9;
    record.depth = 4;
    record.imageId = 0xABC;
    record.x = 5;
    record.y = 6;
    record.width = 30;
    record.height = 20;
    return record;
}

// Width and height are left at the record's defaults, which the tests expect to be 100 and 80.
MemopadRecord Memo()
{
    MemopadRecord record;
    record.id = 3;
    record.depth = 7;
    record.x = 10;
    record.y = 12;
    return record;
}

}  // namespace

TEST_F(AniMemoRecordTest, AnimationFlagsDecideTheDevicesAndTheFrameTime)
{
    // The sizes show what is optional in the body: 21 bytes without devices, 29 with one and 37
    // with two, so 8 for each device. A frame time of 100 leaves the size at 21, so it takes no
    // extra room.
    const struct {
        const char* what;
        bool run, pause;
        std::optional<uint16_t> frameTime;
        size_t bodySize;
        uint16_t expectedFrameTime;
    } table[] = {
        {"flags 0x08: no devices, the record ends after the rectangle", false, false, std::nullopt,
         21, 250},
        {"flags 0x00: two devices", true, true, std::nullopt, 37, 250},
        {"flag bit 4: the run bit alone", true, false, std::nullopt, 29, 250},
        {"flag bit 2: the record's frame time", false, false, 100, 21, 100},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, since a run bit set for one row would otherwise stay for the
        // next.
        AnimationRecord record = Animation();
        if (row.run)
            record.runBit = kRunBit;
        if (row.pause)
            record.pauseBit = kPauseBit;
        record.frameTime = row.frameTime;
        const QByteArray body = WriteAnimationBody(record);
        ASSERT_EQ(size_t(body.size()), row.bodySize);
        Build(OBJCAT_ANIMATION, body);
        auto* object = Built<CAniObject>(4);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetObjectID(), 9);
        EXPECT_EQ(object->GetRect(), QRect(5, 6, 30, 20));
        EXPECT_EQ(object->GetFrameTime(), row.expectedFrameTime);
        // An animation without a run bit has nothing to start it and so counts as running always.
        EXPECT_EQ(object->IsAlwaysRun(), !row.run);
        EXPECT_EQ(object->GetDevice(CAniObject::kRunBit) != nullptr, row.run);
        // Slot 1 stays empty even in the row with both devices, so neither of the two constants
        // stands for 1.
        EXPECT_EQ(object->GetDevice(1), nullptr);
        EXPECT_EQ(object->GetDevice(CAniObject::kPauseBit) != nullptr, row.pause);
        if (row.pause) {
            EXPECT_EQ(object->GetDevice(CAniObject::kPauseBit)->m_Device.m_nAddress, 1601u);
        }
        EXPECT_EQ(object->GetImageID(), 0xABCu);
        // The image number appears in the path as eight upper-case hex digits, padded with zeros:
        // 0xABC becomes 00000ABC.
        EXPECT_TRUE(object->GetImagePath().endsWith(QStringLiteral("00000ABC")));
        EXPECT_TRUE(object->IsTransparent());
        EXPECT_NE(dynamic_cast<CDefaultTrigger*>(object->GetTrigger()), nullptr);
    }
}

TEST_F(AniMemoRecordTest, WithoutFlagBit2TheFrameTimeIs250WhateverTheRecordHolds)
{
    AnimationRecord record = Animation();
    record.frameTime = 1000;
    QByteArray body = WriteAnimationBody(record);
    // Clearing the bit in the finished bytes leaves the 1000 in the body. A reader that took the
    // value without looking at the bit would give 1000 instead of 250.
    body[4] = char(body[4] & ~0x04);
    Build(OBJCAT_ANIMATION, body);
    ASSERT_NE(Built<CAniObject>(4), nullptr);
    EXPECT_EQ(Built<CAniObject>(4)->GetFrameTime(), 250);
}

TEST_F(AniMemoRecordTest, ATriggerKindIsReadBeforeItsRecord)
{
    AnimationRecord record = Animation();
    record.triggerKind = TRIGGER_BIT;
    // The trigger is written on its own and handed to the record as raw bytes; triggerKind tells
    // the reader how to take them.
    platform::ByteWriter trigger;
    testsupport::WriteBitTrigger(trigger, 1, kRunBit);
    record.trigger = trigger.Data();
    record.runBit = kRunBit;
    Build(OBJCAT_ANIMATION, WriteAnimationBody(record));
    auto* object = Built<CAniObject>(4);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<CBitTrigger*>(object->GetTrigger()), nullptr);
    // The rectangle would come out wrong if the trigger's bytes had shifted the reading of it.
    EXPECT_EQ(object->GetRect(), QRect(5, 6, 30, 20));
}

TEST_F(AniMemoRecordTest, AMemoRecordWithFlags0HasEveryFixedPart)
{
    // The parts add up to 38 bytes. The 0 is the default trigger, which takes no bytes of its own.
    const QByteArray body = WriteMemopadBody(Memo());
    EXPECT_EQ(body.size(), 10 + 0 + 8 + 6 + 5 + 9)
        << "head, default trigger, rectangle, pen, frame pen, fill";
    CScreen& built = Build(OBJCAT_MEMOPAD, body);
    auto* pad = Built<CMemopad>(7);
    ASSERT_NE(pad, nullptr);
    // The same object is both a child of the screen and its memo pad viewer.
    EXPECT_EQ(built.GetViewer(CScreen::Memopad), pad);
    EXPECT_EQ(pad->GetObjectID(), 3);
    EXPECT_EQ(pad->GetRect(), QRect(10, 12, 100, 80))
        << "without an image block the area is the frame";
    EXPECT_EQ(pad->GetFrameRect(), QRect(10, 12, 100, 80));
    EXPECT_EQ(pad->GetFramePen().style(), Qt::SolidLine);
    EXPECT_EQ(pad->GetCurrentPen().color(), QColor(Qt::red));
    EXPECT_EQ(pad->GetCurrentPen().width(), 3);
    // 255 and 0xFFFFFFFF are what a pad without an image block reports.
    EXPECT_EQ(pad->GetBackgroundKind(), 255u);
    EXPECT_EQ(pad->GetBackgroundId(), 0xFFFFFFFFu);
    auto* action = dynamic_cast<CMemoAction*>(pad->GetAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetCommand(), CMemoAction::kTouch);
    EXPECT_EQ(action->GetOwner(), pad);
    EXPECT_NE(action->GetActivator(), nullptr);
    EXPECT_TRUE(action->IsTriggered());
}

TEST_F(AniMemoRecordTest, MemoFillKindsDevicesAndPens)
{
    MemopadRecord record = Memo();
    record.fillKind = 0;
    // Green has the same value with red and blue swapped, so this check does not depend on byte
    // order. The second colour differs, which shows that the brush takes the first.
    record.fillColor = 0x00FF00;
    record.fillColor2 = 0x0000FF;
    record.framePen.reset();
    record.wordDevices = {kWord, kWord, kWord};
    record.statusDevice = kWord;
    record.flags = 0x20;
    const QByteArray body = WriteMemopadBody(record);
    // Against the 38 bytes of the plain record, three word devices add 24, the status device adds
    // 8 and the missing frame pen saves 5, which gives 65.
    EXPECT_EQ(body.size(), 10 + 24 + 8 + 8 + 6 + 9);
    Build(OBJCAT_MEMOPAD, body);
    auto* pad = Built<CMemopad>(7);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetFrameBrush().color(), QColor(0, 255, 0)) << "fill kind 0 fills as 1";
    EXPECT_EQ(pad->GetFramePen().style(), Qt::NoPen);
    // The status device sits in device slot 0, while the three word devices are kept apart as
    // extra devices 0 to 2.
    ASSERT_NE(pad->GetDevice(0), nullptr) << "the status device";
    EXPECT_EQ(pad->GetDevice(0)->m_Device.m_nSize, 2);
    for (size_t index = 0; index < 3; ++index)
        EXPECT_NE(pad->GetExtraDevice(index), nullptr) << index;
}

TEST_F(AniMemoRecordTest, MemoImageBlocksGiveTheImageArea)
{
    MemoBackground areaOnly;
    areaOnly.vector = true;
    areaOnly.x = 1;
    areaOnly.y = 2;
    areaOnly.width = 50;
    areaOnly.height = 40;
    MemoBackground plain = areaOnly;
    plain.vector = false;
    plain.kind = 3;
    plain.imageId = 77;
    MemoBackground plate;
    plate.vector = true;
    // The block's own rectangle is not set here, so the expected area of 3, 4, 60, 30 can come
    // only from the plate.
    plate.plate = testsupport::PlateRecord{0x1234, 3, 4, 60, 30, {{0, 1, 0, 0xFF}}};
    // The vector form reports kind 16 with or without a plate, and the plain form reports the kind
    // in its block. The id comes from the plate or the block, and is 0xFFFFFFFF when the vector
    // form has an area alone.
    const struct {
        const char* what;
        MemoBackground block;
        uint32_t kind, id;
        QRect area;
        bool plate;
    } table[] = {
        {"vector form, area alone", areaOnly, 16, 0xFFFFFFFF, QRect(1, 2, 50, 40), false},
        {"plain form", plain, 3, 77, QRect(1, 2, 50, 40), false},
        {"vector form with a plate", plate, 16, 0x1234, QRect(3, 4, 60, 30), true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        MemopadRecord record = Memo();
        record.background = row.block;
        Build(OBJCAT_MEMOPAD, WriteMemopadBody(record));
        auto* pad = Built<CMemopad>(7);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->GetBackgroundKind(), row.kind);
        EXPECT_EQ(pad->GetBackgroundId(), row.id);
        EXPECT_EQ(pad->GetRect(), row.area);
        // An image block moves only the area; the frame keeps the record's rectangle.
        EXPECT_EQ(pad->GetFrameRect(), QRect(10, 12, 100, 80));
        EXPECT_EQ(pad->GetDrawObjImage()->GetWMFPlate() != nullptr, row.plate);
    }
}

TEST_F(AniMemoRecordTest, ATruncatedRecordAddsNothing)
{
    // Both records carry optional parts as well, so that the cuts also fall inside devices and the
    // plate.
    AnimationRecord animation = Animation();
    animation.runBit = kRunBit;
    animation.pauseBit = kPauseBit;
    MemopadRecord memo = Memo();
    memo.wordDevices = {kWord, kWord, kWord};
    memo.statusDevice = kWord;
    memo.background =
        MemoBackground{true, 0, 0, testsupport::PlateRecord{0x1234, 3, 4, 60, 30, {{0, 1, 0, 0}}}};
    const std::pair<uint8_t, QByteArray> records[] = {
        {OBJCAT_ANIMATION, WriteAnimationBody(animation)},
        {OBJCAT_MEMOPAD, WriteMemopadBody(memo)},
    };
    for (const auto& [category, body] : records) {
        for (qsizetype cut = 0; cut < body.size(); ++cut) {
            // Made anew for each cut, so that the message looked for below must come from this
            // very build.
            testsupport::DebugLines lines;
            CScreen& built = Build(category, body.left(cut));
            EXPECT_EQ(built.GetChildCount(), 0u) << int(category) << " cut at " << cut;
            EXPECT_EQ(built.GetViewer(CScreen::Memopad), nullptr);
            const QString log = lines.Lines().join(QLatin1Char('\n'));
            EXPECT_TRUE(log.contains(QStringLiteral("runs past the end")))
                << int(category) << " cut at " << cut;
        }
        // The uncut body must build, which shows that the failures above come from the cut and not
        // from the record.
        EXPECT_EQ(Build(category, body).GetChildCount(), 1u) << int(category);
    }
}

TEST_F(AniMemoRecordTest, AMemoPadOnATakenDepthIsNotRemembered)
{
    MemopadRecord first = Memo();
    MemopadRecord second = Memo();
    // Both pads keep depth 7; the id alone tells them apart.
    second.id = 4;
    // Done by hand because Build takes a single record, and here two must meet on one screen.
    screen = std::make_unique<CBaseScreen>(nullptr, 0x60001, 320, 240, nullptr);
    const QByteArray list =
        WriteObjectList({ObjectRecord(OBJCAT_MEMOPAD, 0, WriteMemopadBody(first)),
                         ObjectRecord(OBJCAT_MEMOPAD, 0, WriteMemopadBody(second))});
    DumpScreenSeed(list, true);
    const std::vector<uint8_t> exact(list.begin(), list.end());
    CGraphicFactory().BuildScreenEmbedded(screen.get(), exact, 0, 0, 0);
    ASSERT_EQ(screen->GetChildCount(), 1u);
    // With one child on the screen, a viewer with id 4 would point to a pad that the screen did
    // not take.
    auto* pad = dynamic_cast<CMemopad*>(screen->GetViewer(CScreen::Memopad));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->GetObjectID(), 3);
}

TEST_F(AniMemoRecordTest, AMemoPadLargerThanTheScreenAsksForNoMoreThanTheScreensPixels)
{
    // A damaged record may make a pad of 64451 x 53760: 13.9 GB at the pad's
    // size. Its canvas holds what lies on the screen; no block larger than
    // the screen's picture is asked for.
    MemoBackground plainImage;
    plainImage.kind = 3;
    plainImage.imageId = 77;
    plainImage.x = -40;
    plainImage.y = 12;
    plainImage.width = 64451;
    plainImage.height = 53760;
    // The canvas is the pad's area cut to the 320 x 240 screen. From (10, 12) that leaves 320 - 10
    // = 310 by 240 - 12 = 228; from x = -40 the part left of the screen drops out and the full
    // width of 320 stays.
    const struct {
        const char* what;
        std::optional<MemoBackground> background;
        uint32_t fill;
        QRect canvas;
    } table[] = {
        {"filled, from (10, 12)", std::nullopt, 0xFFFFFF, QRect(10, 12, 310, 228)},
        {"keyed (no fill)", std::nullopt, CMemopad::kNoFillColor, QRect(10, 12, 310, 228)},
        {"with a background image, from left of the screen", plainImage, 0xFFFFFF, QRect(0, 12, 320, 228)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        MemopadRecord record = Memo();
        record.width = 64451;
        record.height = 53760;
        record.fillColor = row.fill;
        record.background = row.background;
        QImage window(320, 240, QImage::Format_RGB32);
        // Declared after the image it paints on, so that it ends first, as Qt requires.
        QPainter windowDC(&window);
        screen = std::make_unique<CBaseScreen>(&windowDC, 0x60001, 320, 240, nullptr);
        screen->SetMemoryDC(false, nullptr);
        screen->SetRegionDrawMode(true);
        const QByteArray list = WriteObjectList({ObjectRecord(OBJCAT_MEMOPAD, 1, WriteMemopadBody(record))});
        DumpScreenSeed(list, false);
        const std::vector<uint8_t> exact(list.begin(), list.end());
        CGraphicFactory().BuildScreen(screen.get(), exact, 0, 0);
        auto* pad = Built<CMemopad>(7);
        ASSERT_NE(pad, nullptr);
        // With an image block the pad's area is the image's rectangle, otherwise the frame's.
        const QRect area = row.background ? QRect(-40, 12, 64451, 53760) : QRect(10, 12, 64451, 53760);
        ASSERT_EQ(pad->GetRect(), area);

        // Starts after the build, so that only the memory asked for while opening and drawing
        // counts. The limit is 320 * 240 * 4 = 307200 bytes.
        testsupport::LargestAllocation largest;
        screen->Open();
        screen->SetScreenDrawMode(false, 0);
        // This region starts just past the last pixel, (319, 239); MakeDrawRegion receives it by
        // pointer before Draw uses it.
        QRegion region(320, 240, 1, 1);
        screen->MakeDrawRegion(&region, true);
        screen->Draw(&region);
        EXPECT_EQ(pad->GetCanvas().size(), row.canvas.size());
        if (row.background)
            EXPECT_EQ(pad->GetBackground().size(), row.canvas.size());
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(320 * 240 * 4));
        const QImage shown = *static_cast<const QImage*>(screen->GetMemoryDC()->device());
        // The point (100, 100) lies inside the pad in both white rows. The keyed row has no fill
        // to look for.
        if (row.fill == 0xFFFFFF)
            EXPECT_EQ(shown.pixel(100, 100), qRgb(255, 255, 255)) << "the frame's fill, on the screen";
        // The screen holds a pointer to windowDC, which ends with this pass of the loop, so the
        // screen must go first.
        screen.reset();
    }
}
