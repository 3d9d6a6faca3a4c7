/*
 * Runs complete screens through the screen fuzz driver and looks for expected colours in the
 * pictures it returns, to show that the target really reaches the drawing code for pictures,
 * windows and the alarm band. A test writes object records, Run() puts a flags byte in front and
 * pads the list, and the driver builds and draws it over its fixed project. The same bytes also
 * feed the devices, so the length of a list decides what the objects read: word 200 must lie in
 * the padding. Checks ask only whether a colour occurs, not where or how often.
 */
#include "fuzz/ScreenDataFuzzDriver.h"
#include "testsupport/ClockRecordWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/GraphRecordWriter.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/MessageRecordWriter.h"
#include "testsupport/MoveRecordWriter.h"
#include "testsupport/SeedDump.h"
#include "testsupport/WidgetApp.h"
#include "testsupport/WindowRecordWriter.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/factory/GraphRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using testsupport::ObjectRecord;

namespace {

// The object data write the panel's internal words, repeated and moved by 5
// bytes each cycle: a word well inside the padding of the lists below stays
// 0x0101 (257, bit 0 on).
constexpr uint32_t kOnWord = 200;

// The screen fuzz target's screens over its fixed project, as the runner
// makes it. Every screen run here is a seed of the target.
class ScreenDataReachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application comes first, since the services and the texts of the screens depend on
        // it.
        testsupport::EnsureWidgetApp();
        screenfuzz::StartServices();
    }
    void TearDown() override { screenfuzz::ResetServices(); }

    static screenfuzz::Drawn Run(uint8_t flags, const QByteArray& list)
    {
        // The first byte of an input is the flags; the object list starts at the second.
        const QByteArray input = QByteArray(1, char(flags)) + list;
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.constData());
        // Handed over before the run, so the input is kept as a seed even if the run itself
        // crashes.
        testsupport::DumpSeed("screen_data", bytes, size_t(input.size()));
        return screenfuzz::RunScreen(bytes, size_t(input.size()));
    }
    // The records, then bytes 1 up to 512 bytes.
    static screenfuzz::Drawn Run(const std::vector<ObjectRecord>& records)
    {
        QByteArray list = testsupport::WriteObjectList(records);
        // Word 200 starts at byte 400, so the records must end before it for the word to be read
        // from the padding. A longer list would make OnBit() and OnWord() read record bytes
        // instead.
        EXPECT_LT(list.size(), 2 * kOnWord);
        list.append(QByteArray(std::max<qsizetype>(512 - list.size(), 0), '\x01'));
        return Run(0, list);
    }
};

// Bit positions are 16 per word, so this is position 3200, bit 0 of word 200; it is on because the
// word holds 0x0101.
CDeviceInfo OnBit()
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_BIT,
                                   MakeInternalAddress(DEV_AREA_HW, kOnWord * 16), 1, true);
}
CDeviceInfo OnWord()
{
    return testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD,
                                   MakeInternalAddress(DEV_AREA_HW, kOnWord), 2, true);
}

// "value < limit" on the object's value.
testsupport::RangeRecord Below(uint32_t limit)
{
    return testsupport::ValueCondition(DATAKIND_U16, CMP_LT, limit);
}

// Counts exact matches including alpha, so pixels blended at an edge or by scaling are left out.
int Count(const QImage& picture, QRgb color)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixel(x, y) == color ? 1 : 0;
    return count;
}

constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kMagenta = 0xFFFF00FF;

testsupport::LampRecord BitLamp(uint8_t kind, uint32_t image, uint16_t width = 64,
                                uint16_t height = 48)
{
    testsupport::LampRecord lamp;
    lamp.device = OnBit();
    lamp.x = 0, lamp.y = 0, lamp.width = width, lamp.height = height;
    // Both states get the same look, so the picture appears whether the bit is read as on or off.
    lamp.body.on.kind = lamp.body.off.kind = kind;
    lamp.body.on.imageId = lamp.body.off.imageId = image;
    return lamp;
}

}  // namespace

TEST_F(ScreenDataReachTest, ObjectsDrawThePicturesOfTheImageLibraryAndTheStorages)
{
    using namespace screenfuzz;
    testsupport::LampRecord wordLamp;
    wordLamp.subtype = 2;
    wordLamp.device = OnWord();
    wordLamp.x = 0, wordLamp.y = 0, wordLamp.width = 64, wordLamp.height = 48;
    wordLamp.body.fallback.kind = 4;
    wordLamp.body.fallback.imageId = kKeyedPngImage;
    // The word holds 257, so "value < 10" is false and the lamp has to draw its fallback look.
    testsupport::LampStateRecord few;
    few.range = Below(10);
    few.look.kind = 4;
    few.look.imageId = kPngImage;
    wordLamp.body.states = {few};

    testsupport::LampRecord plated = BitLamp(16, kPlateImage);
    plated.subtype = 3;
    plated.body.plateImage = kPlateImage;
    plated.body.categoryCount = 1;
    // The colour is a COLORREF with red in the low byte, so 0x0000FF is red, the colour the table
    // expects in place of the image's green.
    plated.body.on.colors = plated.body.off.colors = {{1, 1, 0, 0x0000FF}};

    // Parts: sub screens shown as pictures, and the user images of the
    // storage card.
    testsupport::MoveRecord bitPart;
    bitPart.subtype = 1;
    bitPart.value = OnBit();
    // Both states show a sub screen as a picture. Only the off state is given number 2; the on
    // state keeps the record's default number.
    bitPart.on.type = bitPart.off.type = 0x01;
    bitPart.off.screenNumber = 2;
    testsupport::MoveRecord wordPart;
    wordPart.subtype = 2;
    wordPart.value = OnWord();
    wordPart.width = 60, wordPart.height = 40;
    testsupport::WordPartCase raster;
    // Here the condition holds, as 257 is below 1000, so the part shows this case's image.
    raster.range = Below(1000);
    raster.kind = 1;
    raster.imageId = kUserImage;
    wordPart.cases = {raster};
    // Copied after the case was added, so front() exists; only the kind and number of the image
    // differ from the raster part.
    testsupport::MoveRecord vectorPart = wordPart;
    vectorPart.cases.front().kind = 16;
    vectorPart.cases.front().imageId = kUserVectorImage;

    testsupport::GraphRecord bar;
    bar.subtype = GRAPH_BAR_RASTER;
    bar.value = OnWord();
    bar.imageKind = 16, bar.imageId = kVectorImage;
    bar.width = 64, bar.height = 48;
    // The graph's own area covers 20 x 10 of the 64 x 48 picture, so the picture's colour stays
    // visible around it.
    bar.areaX = 40, bar.areaY = 30, bar.areaWidth = 20, bar.areaHeight = 10;
    // Keeps the device and the geometry of the bar and changes only the subtype and the image.
    testsupport::GraphRecord dial = bar;
    dial.subtype = GRAPH_PIE_RASTER;
    dial.imageKind = 1, dial.imageId = kRasterImage;

    testsupport::ClockRecord clock;
    clock.subtype = 3;
    clock.imageKind = 1, clock.imageId = kRasterImage;
    clock.imageWidth = 64, clock.imageHeight = 48;

    testsupport::AnimationRecord animation;
    animation.imageId = kAnimationImage;
    animation.width = 64, animation.height = 48;
    animation.flags = 0x08;  // no devices: it always runs

    testsupport::MessageRecord message;
    message.subtype = 4;
    message.value = OnWord();
    message.pictureKind = 16;
    message.pictureId = kKeyedVectorImage;
    message.picture = QRect(0, 0, 64, 48);

    // Each row is a screen of its own with the colour that proves its picture was drawn. The two
    // lamps of 65535 x 65535 reach far past the window, so only the top left corner of the
    // enlarged picture is seen and a different colour is expected than at normal size.
    const struct {
        const char* what;
        std::vector<ObjectRecord> records;
        QRgb shown;
    } table[] = {
        {"a lamp with vector looks", {testsupport::LampObject(BitLamp(16, kVectorImage))}, kGreen},
        {"a lamp of 65535 x 65535 with vector looks: the corner of its red line",
         {testsupport::LampObject(BitLamp(16, kVectorImage, 65535, 65535))},
         kRed},
        {"a lamp with raster looks",
         {testsupport::LampObject(BitLamp(1, kRasterImage))},
         kRasterRgb},
        {"a lamp of 65535 x 65535 with raster looks: its magenta column",
         {testsupport::LampObject(BitLamp(1, kRasterImage, 65535, 65535))},
         kMagenta},
        {"a word lamp with PNG looks the decoder draws",
         {testsupport::LampObject(wordLamp)},
         kPngRgb},
        {"a lamp with a plate: green becomes red", {testsupport::LampObject(plated)}, kRed},
        {"a bit part showing sub screens as pictures", {testsupport::MoveObject(bitPart)}, kGreen},
        {"a word part showing a user image", {testsupport::MoveObject(wordPart)}, kUserImageRgb},
        {"a word part showing a user vector image", {testsupport::MoveObject(vectorPart)}, kGreen},
        {"a bar graph with a vector picture", {testsupport::GraphObject(bar)}, kGreen},
        {"a dial with a raster picture", {testsupport::GraphObject(dial)}, kRasterRgb},
        {"a clock over a raster picture", {testsupport::ClockObject(clock)}, kRasterRgb},
        {"an animation of three frames",
         {ObjectRecord(7, 0, testsupport::WriteAnimationBody(animation))},
         kRed},
        {"a word message with a keyed vector picture",
         {testsupport::MessageObject(message)},
         kGreen},
    };
    // The rows share the services started in SetUp(), with no reset between them, so a row runs
    // after the ones above it.
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const screenfuzz::Drawn drawn = Run(row.records);
        EXPECT_GT(Count(drawn.window, row.shown), 0);
    }
}

TEST_F(ScreenDataReachTest, WindowObjectsEmbedTheProjectsScreensAndOpenThemAsPopups)
{
    // The screens hold the same object data: a screen shown in a window holds
    // no window objects, so sub screen 1 shows its raster background alone
    // and window screen 2 its vector background. Sub screen 3, larger than
    // any display, is drawn first, under the others.
    testsupport::BitWindowRecord huge;
    // The depths 1, 2 and 3 set the drawing order, and this oversized screen must stay lowest so
    // as not to cover the others.
    huge.subtype = 2;
    huge.depth = 1;
    huge.bit = OnBit();
    huge.screenKind = 2;
    huge.screenNumber = 3;
    // The copy keeps the bit that is on, so the popup opens without further input; subtype 1 with
    // screen kind 3 replaces the embedded sub screen.
    testsupport::BitWindowRecord popup = huge;
    popup.subtype = 1;
    popup.depth = 2;
    popup.screenKind = 3;
    popup.screenNumber = 2;
    testsupport::FixedWindowRecord fixed;
    fixed.depth = 3;
    fixed.screenKind = 2;
    fixed.screenNumber = 1;
    const screenfuzz::Drawn drawn =
        Run({testsupport::BitWindowObject(huge), testsupport::BitWindowObject(popup),
             testsupport::FixedWindowObject(fixed)});
    EXPECT_GT(Count(drawn.window, screenfuzz::kRasterRgb), 0)
        << "the embedded sub screen's background";
    // Must stop the test when no popup was opened, as front() on an empty list is undefined.
    ASSERT_FALSE(drawn.popups.empty()) << "its bit opens the popup";
    EXPECT_GT(Count(drawn.popups.front(), kGreen), 0) << "the popup's screen's background";
    EXPECT_EQ(drawn.popups.front().size(),
              QSize(screenfuzz::kScreenWidth, screenfuzz::kScreenHeight));
}

TEST_F(ScreenDataReachTest, TheFlowAlarmBandRunsOverTheScreenInBothModes)
{
    // No objects; after the record count, the band's settings: yellow
    // (COLORREF 0x00FFFF), a step of 4 pixels every millisecond, at the foot,
    // two blanks between alarms, two alarms of texts 1 and 4 at heights -12
    // and -20, started over in the second and third cycles.
    const QByteArray list = QByteArray::fromHex(
        "0000"
        "00ffff"
        "0104"
        "0000"
        "02"
        "01"
        "010400"
        "f4ffecff0000"
        "06");
    // Both values have bit 0x02 set and differ only in 0x04, which switches between the two modes.
    // The list goes in without padding, so the input ends with the band's settings.
    for (uint8_t flags : {uint8_t(0x02), uint8_t(0x06)}) {
        SCOPED_TRACE(flags);
        const screenfuzz::Drawn drawn = Run(flags, list);
        // The band's COLORREF 0x00FFFF holds red in its low byte, which as an opaque QRgb is
        // 0xFFFFFF00.
        EXPECT_GT(Count(drawn.window, 0xFFFFFF00), 0);
    }
}
