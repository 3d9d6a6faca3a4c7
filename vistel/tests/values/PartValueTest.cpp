/*
 * Builds movable picture parts from serialized records and checks what they show, where, and what
 * they ask to have repainted. A test fills a MoveRecord, BuildOn writes it as an object list and
 * has the graphic factory build it onto a screen, and Refresh writes the value word and runs one
 * MakeDrawRegion. The value picks the picture, either directly as a number or through the first
 * case that holds, while position words place the part on a line, at an XY point or on a route.
 * The last tests feed records with missing screens, cut ends and altered bytes.
 */
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "kernit/tests/MirrorFixture.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/MoveRecordWriter.h"
#include "testsupport/SeedDump.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/PartMoveObj.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/values/ValuePartMoveObj.h"
#include "vistel/values/WordPartDispObj.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

using testsupport::MoveRecord;
using testsupport::ObjectRecord;
using testsupport::RangeRecord;
using testsupport::RangeTerm;
using testsupport::WordPartCase;

namespace {

constexpr uint32_t kValueWord = 70;
constexpr uint32_t kPositionWord = 80;
// Two words after the X position, because some rows use 4-byte positions: X then fills words 80
// and 81 and must not reach into Y.
constexpr uint32_t kPositionYWord = 82;
constexpr uint16_t kPartId = 31;

CDeviceInfo HwCode(uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

// Writes the first size bytes of value, which on a little-endian host are its low ones: with size
// 2, 0xFFFE arrives as the word a signed 16-bit display reads as -2. A failed ASSERT leaves this
// helper and not the calling test.
void SetWord(uint32_t position, uint32_t value, uint16_t size = 2)
{
    const CDeviceInfo device = HwCode(position, size);
    ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, size));
}

// "value <= limit" on the object's value.
RangeRecord AtMost(uint32_t limit)
{
    RangeRecord range;
    range.dataKind = DATAKIND_U16;
    RangeTerm term;
    term.kind = 11;
    term.op = CMP_LE;
    term.constant = limit;
    range.terms = {term};
    return range;
}

// A case that shows a numbered user image. Source 2 and kind 4 are the same pair IndirectPart uses
// for pictures named by the value itself.
WordPartCase FileCase(RangeRecord range, uint32_t image)
{
    WordPartCase partCase;
    partCase.range = range;
    partCase.source = 2;
    partCase.kind = 4;
    partCase.imageId = image;
    return partCase;
}

// A case that shows a sub screen by number. Whether that screen exists is settled when the part is
// built, so a test may name a missing one on purpose.
WordPartCase ScreenCase(RangeRecord range, uint16_t number)
{
    WordPartCase partCase;
    partCase.range = range;
    partCase.source = 1;
    partCase.screenNumber = number;
    return partCase;
}

// A word part at the fixed point (20, 30) whose value names user images.
MoveRecord IndirectPart(uint8_t valueType = 0x11)
{
    MoveRecord record;
    record.subtype = 2;
    record.id = kPartId;
    // This flag goes with a value that is itself the picture number. Tests that choose by cases
    // set flags to 0 and fill cases instead.
    record.flags = 0x04;
    // The value type decides which display template is built, so it has to match the type given to
    // Display: 0x11 goes with int16_t, 0x12 with uint16_t and 0x22 with uint32_t.
    record.valueType = valueType;
    record.value = HwCode(kValueWord, 2);
    record.fixedX = 20;
    record.fixedY = 30;
    record.source = 2;
    record.kind = 4;
    return record;
}

// A CF card with numbered user images, device memory, and a screen with an
// object map for the parts.
class PartValueTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/CF Card/Nim_UserImage"));
        CProductInfo::SetPath(PATH_CFCARD, Panel(QStringLiteral("\\CF Card\\")));
        CStorageManager::Instance();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        CScreenList::Instance();
        // Parts are registered in this map by id, and the tests look them up there with Find. A
        // screen made inside a test needs a map of its own.
        screen.SetObjectIdMap(new CObjectContainer);
    }
    void TearDown() override
    {
        // The parts go before the device memory they are registered with.
        ownedScreen.reset();
        // The screen is gone from here on, so the reference to it must not be used any more. The
        // singletons are then reset in the reverse of the order SetUp touched them.
        CScreenList::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        MirrorTest::TearDown();
    }

    // User image `number`: green, with its left `keyColumns` columns in the key colour.
    void SaveImage(uint32_t number, int width, int height, int keyColumns = 0)
    {
        // RGB32 has no alpha, so the image is opaque, and PNG is lossless, so the exact key colour
        // 255, 0, 255 survives the file. Number 3 is saved as img00003.png, padded to five digits.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::green);
        for (int x = 0; x < keyColumns; ++x)
            for (int y = 0; y < height; ++y)
                image.setPixel(x, y, qRgb(255, 0, 255));
        ASSERT_TRUE(image.save(Local(QStringLiteral("/CF Card/Nim_UserImage/img%1.png")
                                         .arg(number, 5, 10, QLatin1Char('0'))),
                               "PNG"));
    }
    static void AddScreen(uint8_t kind, uint16_t number, uint16_t width, uint16_t height)
    {
        CScreenInfo* info = CScreenList::GetInstance()->AddScreenInfoObj(kind, number);
        info->SetWidth(width);
        info->SetHeight(height);
    }

    CPartMoveObj* Build(const MoveRecord& record) { return BuildOn(screen, record); }
    // Sends the record down the same path as screen data: serialized, parsed and built by the
    // factory. Answers the opened part, or null if nothing was added or the added object is not a
    // part.
    CPartMoveObj* BuildOn(CBaseScreen& target, const MoveRecord& record)
    {
        const QByteArray list = testsupport::WriteObjectList({testsupport::MoveObject(record)});
        // The dumped seed has one zero byte in front; the factory gets the bare list.
        const QByteArray seed = QByteArray(1, '\0') + list;
        testsupport::DumpSeed("screen_data", reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.constData()), size_t(list.size()));
        // The last object is remembered before the build. Without this comparison a refused record
        // would answer the part built before it on the same screen.
        CGraphic* before = target.GetLastAddedObject();
        factory.BuildScreen(&target, bytes, 0, reinterpret_cast<uintptr_t>(&target));
        CGraphic* added = target.GetLastAddedObject();
        auto* part = added != before ? dynamic_cast<CPartMoveObj*>(added) : nullptr;
        if (part)
            part->Open();
        return part;
    }

    // The word display of a part, of value type T.
    template <class T>
    static CWPartDispBase<T>* Display(CPartMoveObj* part)
    {
        // The cast also checks the value type: a display built for another type gives null, which
        // the ASSERTs after the call catch.
        return part ? dynamic_cast<CWPartDispBase<T>*>(part->GetPartDisp()) : nullptr;
    }

    // One refresh with the value device at value; answers the region added.
    static QRegion Refresh(CPartMoveObj& part, uint32_t value, bool* changed = nullptr, uint16_t size = 2)
    {
        SetWord(kValueWord, value, size);
        // A fresh region for each call, so the answer holds just what this refresh added.
        QRegion region;
        const bool answer = part.MakeDrawRegion(&region, true);
        if (changed)
            *changed = answer;
        return region;
    }

    CGraphicFactory factory;
    // Must stay declared before the reference below, which is bound to it during construction. The
    // pointer exists so that TearDown can destroy the screen ahead of the singletons.
    std::unique_ptr<CBaseScreen> ownedScreen = std::make_unique<CBaseScreen>(nullptr, 0x60001, 320, 240, nullptr);
    CBaseScreen& screen = *ownedScreen;
};

}  // namespace

// An empty picture must still repaint the place it leaves. So the first refresh with 0 or -2
// answers the old rectangle, and the second answers an empty region and no change.
TEST_F(PartValueTest, TheValueNamesTheUserImageAndNothingAtOrBelowZero)
{
    SaveImage(3, 12, 8);
    CPartMoveObj* part = Build(IndirectPart());
    auto* display = Display<int16_t>(part);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(Refresh(*part, 3), QRegion(QRect(20, 30, 12, 8)));
    EXPECT_EQ(display->GetShownArea(), QRect(20, 30, 12, 8));
    // The second value is 65534, the 16-bit pattern of -2, which the int16_t display reads as
    // negative.
    for (const uint32_t nothing : {0u, uint32_t(uint16_t(-2))}) {
        SCOPED_TRACE(nothing);
        bool changed = false;
        EXPECT_EQ(Refresh(*part, nothing, &changed), QRegion(QRect(20, 30, 12, 8)));
        EXPECT_TRUE(changed);
        EXPECT_FALSE(display->IsShown());
        // Gone once is gone: the next refresh repaints nothing.
        EXPECT_EQ(Refresh(*part, nothing, &changed), QRegion());
        EXPECT_FALSE(changed);
        // Brings the picture back, so that the next value again has something to remove.
        Refresh(*part, 3);
        EXPECT_TRUE(display->IsShown());
    }
}

// The first half checks that a failed load does not stick when the value moves on to an existing
// image. The second half keeps the value at 5 and lets the file appear between two refreshes.
TEST_F(PartValueTest, AMissingPictureFileShowsNothingAndSpoilsNoLaterPicture)
{
    SaveImage(3, 12, 8);
    CPartMoveObj* part = Build(IndirectPart());
    auto* display = Display<int16_t>(part);
    ASSERT_NE(display, nullptr);
    Refresh(*part, 6);
    EXPECT_FALSE(display->IsShown());
    Refresh(*part, 3);
    EXPECT_EQ(display->GetShownArea(), QRect(20, 30, 12, 8));

    // A case picture that is missing is looked for again at the next refresh.
    MoveRecord record = IndirectPart(0x12);
    record.flags = 0;
    // The second part shares the screen with the first, so it gets its own depth and id.
    record.depth = 2;
    record.id = kPartId + 1;
    record.cases = {FileCase(AtMost(10), 7)};
    CPartMoveObj* cased = Build(record);
    auto* cases = Display<uint16_t>(cased);
    ASSERT_NE(cases, nullptr);
    Refresh(*cased, 5);
    EXPECT_FALSE(cases->IsShown());
    SaveImage(7, 9, 9);
    Refresh(*cased, 5);
    EXPECT_EQ(cases->GetShownArea(), QRect(20, 30, 9, 9));
}

// The value is 32 bits wide but screen numbers are 16, so large values must neither be cut down
// nor run into another kind of screen. The low half of 0x10007 is 7, an existing sub screen, and
// still nothing may show.
TEST_F(PartValueTest, TheValueNamesOnlyASubScreenOfTheProject)
{
    AddScreen(2, 7, 200, 100);
    // A window screen whose id a 32-bit value could reach past the sub screens.
    AddScreen(3, 7, 200, 100);
    MoveRecord record = IndirectPart(0x22);
    record.value = HwCode(kValueWord, 4);
    // With this flag the 200 x 100 sub screen is fitted into the 40 x 30 given below; the expected
    // area is the size of the part, not of the screen.
    record.flags |= 0x08;
    record.source = 1;
    record.width = 40;
    record.height = 30;
    CPartMoveObj* part = Build(record);
    auto* display = Display<uint32_t>(part);
    ASSERT_NE(display, nullptr);
    const struct {
        uint32_t value;
        QRect area;
    } rows[] = {
        {7, QRect(20, 30, 40, 30)},  // scaled into the part
        {8, QRect()},                // no such sub screen
        {0x10007, QRect()},          // would be window screen 7
        {0xFFFF, QRect()},           // the "no picture" number
        {7, QRect(20, 30, 40, 30)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Refresh(*part, row.value, nullptr, 4);
        EXPECT_EQ(display->GetShownArea(), row.area);
    }
}

// The fixed point takes two bytes per coordinate in the record. There -5 is 0xFFFB, which would
// become 65531 if it were widened without its sign.
TEST_F(PartValueTest, AFixedPointLeftOrAboveTheScreenKeepsItsSign)
{
    SaveImage(3, 12, 8);
    MoveRecord record = IndirectPart();
    record.fixedX = -5;
    record.fixedY = -8;
    auto* part = dynamic_cast<CFixedPartMoveObj*>(Build(record));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetFixedPoint(), QPoint(-5, -8));
    Refresh(*part, 3);
    EXPECT_EQ(Display<int16_t>(part)->GetShownArea(), QRect(-5, -8, 12, 8));
}

TEST_F(PartValueTest, TheFirstCaseThatHoldsGivesThePicture)
{
    SaveImage(1, 10, 10);
    SaveImage(2, 14, 6);
    MoveRecord record = IndirectPart(0x12);
    record.flags = 0;
    // The conditions overlap: 5 satisfies both, so the order of the cases decides and case 0 wins.
    // 15 satisfies the second alone, and 25 neither, which gives case -1 and an empty area.
    record.cases = {FileCase(AtMost(10), 1), FileCase(AtMost(20), 2)};
    CPartMoveObj* part = Build(record);
    auto* cases = dynamic_cast<CWPartCaseDispObj<uint16_t>*>(part ? part->GetPartDisp() : nullptr);
    ASSERT_NE(cases, nullptr);
    const struct {
        uint32_t value;
        int shownCase;
        QRect area;
    } rows[] = {{5, 0, QRect(20, 30, 10, 10)}, {15, 1, QRect(20, 30, 14, 6)}, {25, -1, QRect()},
                {5, 0, QRect(20, 30, 10, 10)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        Refresh(*part, row.value);
        EXPECT_EQ(cases->GetCurrentCase(), row.shownCase);
        EXPECT_EQ(cases->GetShownArea(), row.area);
    }
}

// Follows one part over five refreshes: first shown, unchanged, moved, and gone, with the repaint
// region checked each time. A move has to repaint the old place as well as the new one, or the old
// picture would stay on the screen.
TEST_F(PartValueTest, AMovedPartRedrawsBothRectanglesAndAStillOneNothing)
{
    SaveImage(3, 12, 8);
    MoveRecord record = IndirectPart(0x12);
    record.subtype = 6;
    record.position = HwCode(kPositionWord, 2);
    // The range 0 to 100 is laid over a line from x 0 to x 100 at y 50, so the position value is
    // the x coordinate: 10 places the part at (10, 50).
    record.minimum = 0;
    record.maximum = 100;
    record.startX = 0;
    record.startY = 50;
    record.endX = 100;
    record.endY = 50;
    SetWord(kPositionWord, 10);
    CPartMoveObj* part = Build(record);
    ASSERT_NE(Display<uint16_t>(part), nullptr);
    EXPECT_EQ(Refresh(*part, 3), QRegion(QRect(10, 50, 12, 8)));
    // Starts as the opposite of the expected answer, so the check cannot pass on a leftover value.
    bool changed = true;
    EXPECT_EQ(Refresh(*part, 3, &changed), QRegion());
    EXPECT_FALSE(changed);
    SetWord(kPositionWord, 60);
    // The old rectangle covers x 10 to 21 and the new one x 60 to 71, so the region consists of
    // two separate pieces.
    EXPECT_EQ(Refresh(*part, 3, &changed), QRegion(QRect(10, 50, 12, 8)) + QRect(60, 50, 12, 8));
    EXPECT_TRUE(changed);
    // Out of the range the part goes, and its last rectangle is repainted.
    SetWord(kPositionWord, 101);
    EXPECT_EQ(Refresh(*part, 3, &changed), QRegion(QRect(60, 50, 12, 8)));
    EXPECT_FALSE(Display<uint16_t>(part)->IsShown());
}

TEST_F(PartValueTest, OnlyThePicturesOwnPixelsTakeTheTouch)
{
    // 20 x 10 pixels with the left 10 columns in the key colour. Placed at (20, 30), x 20 to 29 is
    // see-through and x 30 to 39 is green.
    SaveImage(3, 20, 10, 10);
    CPartMoveObj* part = Build(IndirectPart());
    auto* display = Display<int16_t>(part);
    ASSERT_NE(display, nullptr);
    Refresh(*part, 3);
    QImage target(100, 100, QImage::Format_RGB32);
    QPainter painter(&target);
    display->Draw(&painter, 0, 0);
    painter.end();
    EXPECT_EQ(target.pixel(35, 35), qRgb(0, 255, 0));
    // (35, 35) falls on column 15, which is green, and is a hit. (25, 35) falls on column 5 in the
    // key colour: inside the rectangle but no hit. (60, 60) lies outside both.
    const struct {
        QPoint point;
        bool hit;
        bool inside;
    } rows[] = {{{35, 35}, true, true}, {{25, 35}, false, true}, {{60, 60}, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.point.x());
        // Preset to the wrong answer, so a HitTest that leaves it unwritten fails in each row.
        bool hit = !row.hit;
        bool inside = false;
        display->HitTest(row.point.x(), row.point.y(), &hit, &inside, nullptr);
        EXPECT_EQ(hit, row.hit);
        EXPECT_EQ(inside, row.inside);
    }
    // The touch action finds the part by its id.
    ASSERT_NE(part->GetAction(), nullptr);
    EXPECT_EQ(screen.GetObjectMap()->Find(kPartId), part);
}

TEST_F(PartValueTest, TheCachedBitmapIsClearedOverItsFullHeight)
{
    // A tall picture whose lower part is see-through: the bitmap shows the key colour there.
    QImage image(10, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            image.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(image.save(Local(QStringLiteral("/CF Card/Nim_UserImage/img00004.png")), "PNG"));
    // The same size as image 4 but fully green. It is drawn first, so that rows not cleared before
    // image 4 is painted would still be green.
    SaveImage(5, 10, 40);
    CPartMoveObj* part = Build(IndirectPart());
    auto* display = Display<int16_t>(part);
    ASSERT_NE(display, nullptr);
    QImage target(100, 100, QImage::Format_RGB32);
    QPainter painter(&target);
    Refresh(*part, 5);
    display->Draw(&painter, 0, 0);
    Refresh(*part, 4);
    display->Draw(&painter, 0, 0);
    const QImage& cached = display->GetCachedBitmap();
    ASSERT_EQ(cached.size(), QSize(10, 40));
    EXPECT_EQ(cached.pixel(5, 5), qRgb(0, 0, 255));
    // Row 39 is the last one and transparent in image 4, so it shows the key colour only if the
    // clearing reached the bottom.
    EXPECT_EQ(cached.pixel(5, 39), qRgb(255, 0, 255));
}

// Where the part lands for a position value: line, XY and route movers of
// every position type.
TEST_F(PartValueTest, ThePositionValuePlacesOrHidesThePart)
{
    SaveImage(3, 12, 8);
    // The position a mover reports when the part is not to be shown.
    const QPoint hidden(CPartMoveObj::kNoPosition, CPartMoveObj::kNoPosition);
    struct Row {
        const char* name;
        uint8_t subtype;
        uint8_t positionType;
        uint32_t minimum, maximum;
        QRect line;  // start and end as (x1, y1) - (x2, y2)
        uint32_t value;
        uint32_t valueY;
        QPoint offset;
        QPoint expected;
    };
    // QRect serves merely to carry four numbers. Built from two corner points, its right() and
    // bottom() give back x2 and y2 exactly, even for a line that runs backwards.
    const auto line = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    // On a line the share of the range is applied to its length. -50 in -100 to 100 is 50 / 200, a
    // quarter, so (50, 25) on the way to (200, 100). Backwards, 1 / 3 of -200 is -66.67, cut to
    // -66, so 300 becomes 234. Read as unsigned 16 bits, a minimum of -100 is 65436 and lies above
    // the maximum, which hides the part. The offset is added at the end: (5, 5) with {7, 9} gives
    // (12, 14).
    const Row rows[] = {
        {"middle of the line", 6, 0x12, 0, 1000, line(100, 50, 300, 50), 500, 0, {}, {200, 50}},
        {"start of the line", 6, 0x12, 0, 1000, line(100, 50, 300, 50), 0, 0, {}, {100, 50}},
        {"end of the line", 6, 0x12, 0, 1000, line(100, 50, 300, 50), 1000, 0, {}, {300, 50}},
        {"past the maximum", 6, 0x12, 0, 1000, line(100, 50, 300, 50), 1001, 0, {}, hidden},
        {"below the minimum", 6, 0x11, 0, 1000, line(100, 50, 300, 50), uint16_t(-1), 0, {}, hidden},
        {"backwards, truncated toward zero", 6, 0x12, 0, 3, line(300, 200, 100, 0), 1, 0, {}, {234, 134}},
        {"empty range", 6, 0x12, 5, 5, line(0, 0, 100, 0), 5, 0, {}, hidden},
        {"signed range, a quarter along", 6, 0x11, uint32_t(-100), 100, line(0, 0, 200, 100),
         uint16_t(-50), 0, {}, {50, 25}},
        {"same range unsigned: reversed", 6, 0x12, uint32_t(-100), 100, line(0, 0, 200, 100), 50, 0, {}, hidden},
        {"32-bit signed line", 6, 0x21, uint32_t(-1000), 1000, line(0, 0, 200, 0), uint32_t(-500), 0, {}, {50, 0}},
        {"BCD position", 6, 0x13, 0, 300, line(0, 0, 300, 0), 0x0150, 0, {}, {150, 0}},
        {"bad BCD digit", 6, 0x13, 0, 300, line(0, 0, 300, 0), 0x015A, 0, {}, hidden},
        {"line in a moved screen", 6, 0x12, 0, 10, line(0, 0, 10, 10), 5, 0, {7, 9}, {12, 14}},
        {"XY in an embedded screen", 8, 0x12, 0, 0, {}, 10, 20, {200, 100}, {210, 120}},
        {"XY signed", 8, 0x11, 0, 0, {}, uint16_t(-10), 20, {}, {-10, 20}},
        {"XY bad BCD", 8, 0x13, 0, 0, {}, 0x10, 0x1F, {}, hidden},
        {"route: last point", 4, 0x12, 0, 0, {}, 3, 0, {}, {40, 45}},
        {"route: past the points", 4, 0x12, 0, 0, {}, 4, 0, {}, hidden},
        {"route: negative index", 4, 0x11, 0, 0, {}, uint16_t(-1), 0, {}, hidden},
        {"route in a moved screen", 4, 0x22, 0, 0, {}, 1, 0, {5, 5}, {15, 20}},
    };
    // The parts of all rows stay on the one screen, so each gets its own depth and id from this
    // counter.
    uint16_t depth = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Position types 0x2_ are read as 4 bytes, the others in the table as 2. The devices and
        // both writes below have to use the same size.
        const uint16_t size = (row.positionType & 0xF0) == 0x20 ? 4 : 2;
        MoveRecord record = IndirectPart(0x12);
        record.subtype = row.subtype;
        record.depth = depth++;
        record.id = record.depth;
        record.positionType = row.positionType;
        record.position = HwCode(kPositionWord, size);
        record.positionY = HwCode(kPositionYWord, size);
        record.minimum = row.minimum;
        record.maximum = row.maximum;
        record.startX = uint16_t(row.line.left());
        record.startY = uint16_t(row.line.top());
        record.endX = uint16_t(row.line.right());
        record.endY = uint16_t(row.line.bottom());
        // The route rows use the position value as an index from 0 into these four points: 3 is
        // the last, and 4 is already past the end.
        record.route = {{0, 0}, {10, 15}, {20, 30}, {40, 45}};
        SetWord(kPositionWord, row.value, size);
        SetWord(kPositionYWord, row.valueY, size);
        CPartMoveObj* part = Build(record);
        auto* mover = dynamic_cast<CValuePartMoveObj<int16_t>*>(part);
        QPoint position;
        if (auto* s16 = dynamic_cast<CValuePartMoveObj<int16_t>*>(part))
            s16->UpdateOffset(row.offset.x(), row.offset.y());
        else if (auto* u16 = dynamic_cast<CValuePartMoveObj<uint16_t>*>(part))
            u16->UpdateOffset(row.offset.x(), row.offset.y());
        else if (auto* s32 = dynamic_cast<CValuePartMoveObj<int32_t>*>(part))
            s32->UpdateOffset(row.offset.x(), row.offset.y());
        else if (auto* u32 = dynamic_cast<CValuePartMoveObj<uint32_t>*>(part))
            u32->UpdateOffset(row.offset.x(), row.offset.y());
        else
            FAIL() << "no mover";
        (void)mover;
        // Comes after UpdateOffset and the position writes, because the new position read below is
        // worked out from both. The 3 merely names the picture.
        Refresh(*part, 3);
        if (auto* s16 = dynamic_cast<CValuePartMoveObj<int16_t>*>(part))
            position = s16->GetNewPosition();
        else if (auto* u16 = dynamic_cast<CValuePartMoveObj<uint16_t>*>(part))
            position = u16->GetNewPosition();
        else if (auto* s32 = dynamic_cast<CValuePartMoveObj<int32_t>*>(part))
            position = s32->GetNewPosition();
        else if (auto* u32 = dynamic_cast<CValuePartMoveObj<uint32_t>*>(part))
            position = u32->GetNewPosition();
        EXPECT_EQ(position, row.expected);
        // The part is anchored (left, top) at the position, or not shown.
        const QRect area = Display<uint16_t>(part)->GetShownArea();
        // The corner of the shown area must be the position itself. A hidden part answers an empty
        // rectangle, not one at the hidden position.
        EXPECT_EQ(area, row.expected == hidden ? QRect() : QRect(row.expected, QSize(12, 8)));
    }
}

// The two kinds of part treat a case whose sub screen is missing differently. The fixed part is
// refused as a whole; the moving one keeps the cases before the gap and drops the rest, even the
// third, whose image exists.
TEST_F(PartValueTest, AMissingSubScreenFailsTheFixedPartAndEndsTheCasesOfAMovingOne)
{
    SaveImage(1, 10, 10);
    MoveRecord fixed = IndirectPart(0x12);
    fixed.flags = 0;
    fixed.cases = {FileCase(AtMost(10), 1), ScreenCase(AtMost(20), 9), FileCase(AtMost(30), 1)};
    // Created before the build so that it catches the message naming the missing screen.
    testsupport::DebugLines log;
    EXPECT_EQ(Build(fixed), nullptr);
    EXPECT_EQ(screen.GetChildCount(), 0u);
    EXPECT_EQ(screen.GetObjectMap()->Find(kPartId), nullptr);
    EXPECT_TRUE(log.Lines().join(QLatin1Char('\n')).contains(QLatin1String("sub screen 9")));

    MoveRecord moving = fixed;
    moving.subtype = 4;
    moving.route = {{0, 0}};
    // Has the same id as the refused part, so finding it in the map also shows that the refusal
    // left no entry in the way.
    CPartMoveObj* part = Build(moving);
    ASSERT_NE(part, nullptr);
    auto* cases = dynamic_cast<CWPartCaseDispObj<uint16_t>*>(part->GetPartDisp());
    ASSERT_NE(cases, nullptr);
    // One of three: the list ends at the missing screen.
    EXPECT_EQ(cases->GetCaseCount(), 1u);
    EXPECT_EQ(screen.GetObjectMap()->Find(kPartId), part);
}

// Calls the two build steps directly to check who owns what after a failure. The failed call must
// leave the owner without display and action, and must not free the value device, because the test
// still holds it and uses it again.
TEST_F(PartValueTest, AFailedFixedWordBuildLeavesTheCallerItsObjectsUntouched)
{
    MoveRecord fixed = IndirectPart(0x12);
    fixed.flags = 0;
    fixed.cases = {ScreenCase(AtMost(20), 9)};
    const QByteArray record = testsupport::WriteMoveBody(fixed);
    // The part body follows the head (id, depth, flags and the two data
    // types), the value device, the anchor and the fixed point.
    const size_t bodyStart = 2 + 2 + 1 + 1 + 1 + 8 + 1 + 4;
    // Points into record, which therefore has to live as long as the span. The skipped head is 20
    // bytes long.
    const std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(record.constData()) + bodyStart,
                                        size_t(record.size()) - bodyStart);
    CFixedPartMoveObj owner(nullptr, 1, 0, 0);
    auto value = std::make_unique<CDeviceInfo>(HwCode(kValueWord, 2));
    // value.get() lends the device for the call that is expected to fail. The later call that
    // succeeds gets value.release(), so ownership passes on there.
    EXPECT_FALSE(factory._CreateMoveFixedWord(&screen, body, kPartId, &owner, 0, 0, 0x12, 0x11, value.get(),
                                              nullptr));
    EXPECT_EQ(owner.GetPartDisp(), nullptr);
    EXPECT_EQ(owner.GetAction(), nullptr);
    EXPECT_EQ(screen.GetObjectMap()->Find(kPartId), nullptr);
    // The same body for a moving part keeps no case but is built.
    EXPECT_TRUE(factory._CreateMoveWord(&screen, body, kPartId, &owner, 0, 0, 0x12, 0x11, value.release(), nullptr));
    ASSERT_NE(owner.GetPartDisp(), nullptr);
    EXPECT_NE(owner.GetAction(), nullptr);
}

// Every cut of a record's body is refused with nothing added or registered.
TEST_F(PartValueTest, ATruncatedRecordAddsNothing)
{
    // The sub screen named by the second case exists, so the whole record can build with both its
    // cases.
    AddScreen(2, 1, 20, 10);
    MoveRecord words = IndirectPart(0x12);
    words.subtype = 4;
    words.flags = 0;
    // The optional fields are filled in so that the cuts also fall inside them.
    words.options = 1;
    words.offset = HwCode(71, 2);
    words.scrollStep = 4;
    words.scriptId = 2;
    words.route = {{1, 2}, {3, 4}};
    // Image 1 is not saved in this test; a missing picture file does not stop a part from being
    // built.
    words.cases = {FileCase(AtMost(10), 1), ScreenCase(AtMost(20), 1)};
    MoveRecord indirect = IndirectPart(0x24);
    indirect.subtype = 6;
    indirect.position = HwCode(kPositionWord, 2);
    MoveRecord bits = IndirectPart(0x12);
    bits.subtype = 7;
    // The position of a bit device counts bits, so 90 * 16 is the first bit of word 90.
    bits.value = testsupport::MakeDevice(0, 0, 0, DEV_TYPE_BIT, MakeInternalAddress(DEV_AREA_HW, 90 * 16), 1, true);
    bits.position = HwCode(kPositionWord, 2);
    bits.positionY = HwCode(kPositionYWord, 2);
    bits.on.type = 0x01;
    bits.off.type = 0x02;
    for (const MoveRecord& record : {words, indirect, bits}) {
        const qsizetype full = testsupport::WriteMoveBody(record).size();
        // Stops short of the full length, because the complete record is meant to succeed and is
        // tried separately below.
        for (qsizetype cut = 1; cut < full; ++cut) {
            MoveRecord shorter = record;
            shorter.cut = size_t(cut);
            ASSERT_EQ(Build(shorter), nullptr) << "subtype " << int(record.subtype) << " cut " << cut;
        }
        // The whole record builds, on a screen of its own.
        CBaseScreen whole(nullptr, 0x60002, 320, 240, nullptr);
        whole.SetObjectIdMap(new CObjectContainer);
        EXPECT_NE(BuildOn(whole, record), nullptr) << "subtype " << int(record.subtype);
    }
    // The refused builds went to this screen and the complete ones to their own, so a single child
    // here would be the remains of a cut record.
    EXPECT_EQ(screen.GetChildCount(), 0u);
    EXPECT_EQ(screen.GetObjectMap()->Find(kPartId), nullptr);
}

// Any byte of a record set to 0x00 or 0xFF builds a part or nothing, and the
// parts built refresh, draw and take touches without reading past anything.
TEST_F(PartValueTest, AHostileByteBuildsAPartOrNothing)
{
    SaveImage(1, 10, 10);
    AddScreen(2, 1, 20, 10);
    MoveRecord cases = IndirectPart(0x12);
    cases.subtype = 4;
    cases.flags = 0;
    cases.scrollStep = 4;
    cases.route = {{1, 2}, {3, 4}};
    cases.position = HwCode(kPositionWord, 2);
    cases.cases = {FileCase(AtMost(10), 1), ScreenCase(AtMost(20), 1)};
    MoveRecord line = IndirectPart(0x12);
    line.subtype = 6;
    line.position = HwCode(kPositionWord, 2);
    QImage target(64, 64, QImage::Format_RGB32);
    QPainter painter(&target);
    for (const MoveRecord& record : {cases, line}) {
        // The unaltered bytes. Each pass changes one byte in a copy of them, so an effect can be
        // traced to a single position.
        const QByteArray body = testsupport::WriteMoveBody(record);
        for (qsizetype at = 0; at < body.size(); ++at) {
            for (const char value : {'\x00', '\xFF'}) {
                QByteArray changed = body;
                changed[at] = value;
                // A new screen for each altered record, so that what one of them leaves behind
                // cannot influence the next.
                CBaseScreen hostile(nullptr, 0x60003, 64, 48, nullptr);
                hostile.SetObjectIdMap(new CObjectContainer);
                // The object record is put together by hand, because the altered bytes must go in
                // as they are and not be written again from a MoveRecord. The subtype stays
                // outside the altered body.
                const QByteArray list = testsupport::WriteObjectList({ObjectRecord(4, record.subtype, changed)});
                const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.constData()),
                                                     size_t(list.size()));
                factory.BuildScreen(&hostile, bytes, 0, reinterpret_cast<uintptr_t>(&hostile));
                auto* part = dynamic_cast<CPartMoveObj*>(hostile.GetLastAddedObject());
                // A refused record is a valid outcome here.
                if (!part)
                    continue;
                part->Open();
                // With the unaltered cases, 1 meets the first condition, 15 the second and 0xFFFF
                // neither, so the picture, the sub screen and the empty state are each reached.
                // The results are not compared: getting through the calls is the test.
                for (const uint32_t shown : {1u, 15u, 0xFFFFu}) {
                    Refresh(*part, shown);
                    // An altered part may lack a display, so it is checked before drawing.
                    if (part->GetPartDisp())
                        part->GetPartDisp()->Draw(&painter, 0, 0);
                    bool hit = false;
                    std::vector<CObjectAction*> actions;
                    part->FindAction(QPoint(5, 5), &hit, actions, nullptr, nullptr);
                }
            }
        }
    }
}
