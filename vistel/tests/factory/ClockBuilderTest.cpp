/*
 * Turns clock records into bytes, hands them to the graphic factory and inspects the clock that
 * then hangs on a base screen as the child at the record's depth. Three of the tests call the
 * clock builder directly through the fixture's Build; the remaining one runs the whole screen walk
 * and shows that it ends in a clock too. Clocks built in one test share one host, so each record
 * that should succeed gets a depth of its own. The last test goes on to open the clocks and draw
 * them into a picture.
 */
#include "testsupport/ClockRecordWriter.h"
#include "testsupport/DebugLines.h"
#include "testsupport/LargestAllocation.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/DigitalClockObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/texts/TextDirectElem.h"

#include <QImage>
#include <QPainter>

#include <memory>

using testsupport::ClockObject;
using testsupport::ClockRecord;
using testsupport::ObjectRecord;
using testsupport::WriteObjectList;

namespace {

class ClockBuilderTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        host = std::make_unique<CBaseScreen>(nullptr, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);
    }
    void TearDown() override
    {
        // The screen and the clocks it holds go first, while what the base fixture set up is still
        // there; SetUp builds in the opposite order.
        host.reset();
        DeviceMemoryTest::TearDown();
    }
    // Calls the clock builder without the screen walk, so the result is the builder's own verdict.
    // Only the body and the subtype reach it; the complete object list is written just for the
    // seed dump.
    bool Build(const ObjectRecord& record)
    {
        DumpScreenSeed(WriteObjectList({record}), false);
        return CGraphicFactory()._CreateIndirectClock(host.get(), Span(record.body), record.subtype);
    }
    // Gives null both for an empty depth and for a child of another class, so one null check in a
    // test covers both.
    CDigitalClockObject* Clock(uint32_t depth) const
    {
        return dynamic_cast<CDigitalClockObject*>(host->GetChild(depth));
    }

    std::unique_ptr<CBaseScreen> host;
};

}  // namespace

TEST_F(ClockBuilderTest, RecordsGiveTheClockItsFormSourceBackgroundAndRectangles)
{
    struct Case {
        const char* what;
        ClockRecord record;
        uint32_t imageId;
        QRect area;
    };
    ClockRecord pc;
    pc.id = 12;
    pc.depth = 1;
    // 0xC4 is 0x80 + 0x40 + 0x04: date, time and weekday, with the leading zeros bit 0x08 clear.
    pc.flags = 0xC4;
    pc.x = 10, pc.y = 20, pc.width = 150, pc.height = 18;
    // The variants start as copies of the plain clock and keep its text rectangle (10, 20, 150,
    // 18); what differs is the rectangle of the object as a whole.
    ClockRecord plated = pc;
    plated.depth = 2;
    plated.plate.imageId = 40;
    plated.plate.x = 5, plated.plate.y = 6, plated.plate.width = 170, plated.plate.height = 30;
    plated.plate.colors = {{1, 1, 0, 0xFF}};
    ClockRecord raster = pc;
    raster.subtype = 3;
    raster.depth = 3;
    raster.imageKind = 2;
    raster.imageId = 41;
    raster.imageX = 1, raster.imageY = 2, raster.imageWidth = 200, raster.imageHeight = 40;
    ClockRecord rasterBare = raster;
    rasterBare.depth = 4;
    // The image rectangle stays at 200 x 40 here. With the id for no image it must be ignored, and
    // the clock falls back to its text rectangle.
    rasterBare.imageId = 0xFFFFFFFFu;
    ClockRecord partner = pc;
    partner.depth = 5;
    // 0x48 is 0x40 + 0x08: time with leading zeros, and neither date nor weekday. Together with
    // 0xC4 each of the four form bits is seen both set and clear.
    partner.flags = 0x48;
    partner.sourceKind = 6;
    // The two halves join to one object id, high half first: 0x0002 and 0x0003 give 0x20003.
    partner.partnerHigh = 0x0002;
    partner.partnerLow = 0x0003;
    partner.triggerKind = TRIGGER_DEFAULT;
    const Case cases[] = {
        {"pc clock without a plate", pc, 0xFFFFFFFFu, QRect(10, 20, 150, 18)},
        {"plate", plated, 40, QRect(5, 6, 170, 30)},
        {"raster image", raster, 41, QRect(1, 2, 200, 40)},
        {"raster without image", rasterBare, 0xFFFFFFFFu, QRect(10, 20, 150, 18)},
        {"partner", partner, 0xFFFFFFFFu, QRect(10, 20, 150, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Build(ClockObject(c.record)));
        CDigitalClockObject* clock = Clock(c.record.depth);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->GetObjectID(), c.record.id);
        EXPECT_EQ(clock->GetImageId(), c.imageId);
        EXPECT_EQ(clock->GetRect(), c.area);
        EXPECT_EQ(clock->GetTextRect(), QRect(10, 20, 150, 18));
        EXPECT_EQ(clock->GetSourceKind(), c.record.sourceKind);
        EXPECT_TRUE(clock->IsTransparent());
        EXPECT_NE(clock->GetTextElement(), nullptr);
        EXPECT_EQ(clock->GetObjectContainer(), host->GetObjectMap());
        const ClockLineForm& form = clock->GetForm();
        EXPECT_EQ(form.showDate, (c.record.flags & 0x80) ? 1 : 0);
        EXPECT_EQ(form.showTime, (c.record.flags & 0x40) ? 1 : 0);
        EXPECT_EQ(form.showWeekday, (c.record.flags & 0x04) ? 1 : 0);
        EXPECT_EQ(form.leadingZeros, (c.record.flags & 0x08) != 0);
    }
    // The five clocks are still on the host, so what differs between the forms is checked by
    // depth: a plate reports image kind 16, a raster image the kind from its record.
    EXPECT_EQ(Clock(2)->GetImageKind(), 16);
    EXPECT_NE(Clock(2)->GetDrawObjImage()->GetWMFPlate(), nullptr);
    EXPECT_EQ(Clock(3)->GetImageKind(), 2);
    EXPECT_EQ(Clock(5)->GetPartnerObjectID(), 0x20003u);
    EXPECT_EQ(Clock(1)->GetPartnerObjectID(), 0u);
}

TEST_F(ClockBuilderTest, OtherSubtypesAndShortRecordsBuildNothing)
{
    testsupport::DebugLines log;
    ClockRecord record;
    // The body is that of a complete clock, so the subtype alone causes the refusal, and it must
    // pass without a debug line.
    for (uint8_t subtype : {uint8_t(0), uint8_t(2), uint8_t(4)})
        EXPECT_FALSE(Build(ObjectRecord(6, subtype, ClockObject(record).body))) << int(subtype);
    EXPECT_TRUE(log.Lines().isEmpty()) << "another subtype is no fault";

    ClockRecord partner;
    partner.sourceKind = 7;
    ClockRecord raster;
    raster.subtype = 3;
    raster.imageId = 9;
    for (const ClockRecord& whole : {record, partner, raster}) {
        const ObjectRecord full = ClockObject(whole);
        // Cuts from the end in steps of three, from one missing byte up to a nearly empty body, so
        // the end falls into many different fields of each form. The full length is left out
        // because it would build.
        for (qsizetype cut = 1; cut < full.body.size(); cut += 3) {
            ObjectRecord shortened = full;
            shortened.body.chop(cut);
            EXPECT_FALSE(Build(shortened)) << cut;
        }
    }
    // Counted after the whole series: a record that breaks off late must not leave a half-built
    // clock on the screen either.
    EXPECT_EQ(host->GetChildCount(), 0u);
    EXPECT_FALSE(log.Lines().isEmpty());
}

TEST_F(ClockBuilderTest, TheScreenWalkHandsCategorySixToTheClockBuilder)
{
    ClockRecord record;
    record.depth = 3;
    const QByteArray list = WriteObjectList({ClockObject(record)});
    DumpScreenSeed(list, false);
    // Here the factory has to find the clock builder from the category in the object list, whereas
    // Build names it outright.
    CGraphicFactory().BuildScreen(host.get(), Span(list), 0, reinterpret_cast<uintptr_t>(host.get()));
    EXPECT_NE(Clock(3), nullptr);
}

TEST_F(ClockBuilderTest, AClockWithoutAPictureKeepsOnlyTheScreenUnderItThatLiesOnThePicture)
{
    // A damaged record may give a clock any size up to 65535 x 65535; one
    // without a picture keeps the part of the screen under it that lies on
    // the screen's picture (30720 x 5120 would be 629 MB), and puts that part
    // back before each new line.
    const struct {
        const char* what;
        QRect rect;
    } table[] = {
        {"30720 x 5120", QRect(0, 0, 30720, 5120)},
        {"inside the screen", QRect(8, 6, 40, 30)},
        {"partly left of and above the screen", QRect(-20, -10, 50, 30)},
    };
    // Both colours are opaque because pixel() on an RGB32 image reports alpha 0xFF; with another
    // alpha the comparisons below would never match.
    constexpr QRgb kUnder = 0xFFFF0000;
    constexpr QRgb kLater = 0xFF0000FF;
    uint16_t depth = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // A fresh picture for each row. It is declared before the painter so that the painter is
        // destroyed first, as Qt requires of a paint device.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(kUnder);
        QPainter painter(&picture);
        ClockRecord record;
        record.depth = ++depth;
        record.x = int16_t(row.rect.x()), record.y = int16_t(row.rect.y());
        record.width = uint16_t(row.rect.width()), record.height = uint16_t(row.rect.height());
        ASSERT_TRUE(Build(ClockObject(record)));
        CDigitalClockObject* clock = Clock(record.depth);
        ASSERT_NE(clock, nullptr);
        ASSERT_EQ(clock->GetRect(), row.rect);
        // Created after the build, so the limit is meant for opening and drawing: 64 x 48 pixels
        // of 4 bytes, 12288 bytes, whatever size the record claims.
        testsupport::LargestAllocation largest;
        // As the screen opens it and draws into its picture.
        clock->ChangeDrawDC(&painter);
        clock->Open();
        clock->MakeDrawRegion(nullptr, false);
        clock->Draw(nullptr);
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(64 * 48 * 4));

        // The screen is painted over; at the next change of picture the clock
        // puts back what lay under it, and only there.
        painter.fillRect(picture.rect(), QColor::fromRgb(kLater));
        clock->ChangeDrawDC(&painter);
        clock->MakeDrawRegion(nullptr, false);
        clock->Draw(nullptr);
        // For the third row (-20, -10, 50, 30) meets the picture in (0, 0, 30, 20), 600 pixels, of
        // which more than 300 must show the old colour again.
        const QRect shown = row.rect.intersected(picture.rect());
        int under = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Outside that part the later colour must have survived; a pixel of the old colour
                // there means the clock put back too much.
                if (!shown.contains(x, y))
                    ASSERT_NE(picture.pixel(x, y), kUnder) << x << ", " << y;
                else
                    under += picture.pixel(x, y) == kUnder ? 1 : 0;
            }
        }
        EXPECT_GT(under, shown.width() * shown.height() / 2) << "the clock's line covers the rest";
    }
}
