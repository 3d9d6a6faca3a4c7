// The sample's messages-and-parts screen running in the program against the
// panel simulator: its pictures from the image library follow the plant's
// values as the screen's texts do.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleScreens.h"

namespace {

using testsupport::Between;
using testsupport::Eventually;
namespace plant = panelsim::plant;

QColor FromRef(uint32_t colour) { return QColor(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF); }

class SamplePartsTest : public SamplePlantTest {
protected:
    // The plant's bit and ramp on the panel, and what the screen's pictures
    // then show: the gauge's colour of the ramp's level, the lamp's and the
    // pump's colour of the bit.
    void ExpectPictures(CScreenManager* screen, bool bit, uint16_t ramp, int level)
    {
        SCOPED_TRACE(testing::Message() << "bit " << bit << ", ramp " << ramp);
        panel->Devices().SetInternalWord(DEV_AREA_HW, plant::kToggleWord, bit ? 1 : 0);
        panel->Devices().SetInternalWord(DEV_AREA_HW, plant::kRampWord, ramp);
        const QColor state = FromRef(bit ? sampleproject::kPictureOnColour : sampleproject::kPictureOffColour);
        const QColor gauge = FromRef(sampleproject::kGaugeColours[level]);
        EXPECT_TRUE(Eventually([&] { return Shows(screen, sampleproject::kLevelGauge, gauge); }, Between::kPumpEvents))
            << "the gauge";
        EXPECT_TRUE(Eventually([&] { return Shows(screen, sampleproject::kBitPicture, state); }, Between::kPumpEvents))
            << "the lamp";
        EXPECT_TRUE(Eventually([&] { return Shows(screen, sampleproject::kPumpPicture, state); }, Between::kPumpEvents))
            << "the pump";
    }

    static QImage Animation(CScreenManager* screen)
    {
        return screen->PresentedImage().copy(sampleproject::kAnimation);
    }
};

// With the plant's bit off and the ramp low, the pictures show it and the
// animation stands on its first frame; with the bit on and the ramp high,
// the lamp and the pump show it running, the gauge full, and the animation
// plays frame after frame.
TEST_F(SamplePartsTest, LibraryPicturesFollowThePlantAndTheAnimationPlaysWhileItsBitIsOn)
{
    CScreenManager* screen = ConnectWithAuthority(83);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kPartsScreen));

    ExpectPictures(screen, false, 10, 0);
    const QImage standing = Animation(screen);
    const uint32_t cycles = screen->CompletedCycles();
    ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 5; }, Between::kPumpEvents));
    EXPECT_EQ(Animation(screen), standing) << "the first frame stays while the bit is off";

    ExpectPictures(screen, true, 50, 1);
    ExpectPictures(screen, true, 80, 2);
    QImage shown = Animation(screen);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(Eventually([&] { return Animation(screen) != shown; }, Between::kPumpEvents))
            << "frame " << frame << " followed by another";
        shown = Animation(screen);
    }
}

}  // namespace
