/*
 * Plays small generated GIFs in an animation object and checks which frame it shows as a fake
 * clock moves. Refresh advances the clock, lets MakeDrawRegion decide on the frame, then calls
 * Draw and returns the frame index. The animation either runs all the time or follows a run bit
 * and an optional pause bit in internal memory. Both bits must be set before the refresh that is
 * to see them.
 */
#include "vistel/objects/AniObject.h"

#include "platform/Clock.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/tests/drawing/ImageFixture.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kThreeFrames = 0x41;
constexpr uint32_t kTwoFrames = 0x42;

// A GIF of 1x1 pixels with the given number of frames.
QByteArray Gif(int frames)
{
    QByteArray bytes = QByteArray::fromHex("47494638396101000100800000000000ffffff");
    for (int n = 0; n < frames; ++n)
        bytes += QByteArray::fromHex("21f90401010000002c0000000001000100000202440100");
    return bytes + QByteArray::fromHex("3b");
}

// The image cache with two animated images, device memory for the bits, a
// fake clock well past its start and a picture to draw on.
class AniObjectTest : public ImageCacheTest {
protected:
    void SetUp() override
    {
        ImageCacheTest::SetUp();
        CSharedMemory::Instance()->Init();
        Library({{kThreeFrames, 2, false, false, std::nullopt, 0, {}},
                 {kTwoFrames, 2, false, false, std::nullopt, 0, {}}});
        ImageFile(kThreeFrames, Gif(3));
        ImageFile(kTwoFrames, Gif(2));
        clock.Advance(10000);
    }
    void TearDown() override
    {
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ImageCacheTest::TearDown();
    }

    static CDeviceInfo* HwBit(uint32_t index) { return HwDevice(index, DEV_TYPE_BIT); }
    static void SetBit(uint32_t index, uint8_t value)
    {
        std::unique_ptr<CDeviceInfo> device(HwBit(index));
        // A failed ASSERT leaves only this helper; the calling test goes on with the old bit.
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, &value, 1));
    }

    // An always running object gets no devices. Otherwise bit 10 runs the animation and bit 11
    // pauses it, with a null pause device when withPause is false. Open comes last, once
    // everything is set.
    std::unique_ptr<CAniObject> Make(bool alwaysRun, bool withPause = false)
    {
        auto object =
            std::make_unique<CAniObject>(&painter, 1, alwaysRun, CAniObject::kDefaultFrameTimeMs);
        object->SetTrigger(new CDefaultTrigger);
        object->SetPosition(2, 2, 8, 8);
        object->SetImageID(kThreeFrames);
        object->SetTransparent(true, 0xFF00FF);
        if (!alwaysRun)
            object->SetDevices(HwBit(10), withPause ? HwBit(11) : nullptr);
        object->Open();
        return object;
    }
    // One refresh (then a draw, which tells the object the frame count),
    // after moving the clock; answers the frame shown.
    int Refresh(CAniObject& object, uint64_t afterMs)
    {
        clock.Advance(afterMs);
        QRegion region;
        object.MakeDrawRegion(&region, true);
        object.Draw(nullptr);
        return object.GetFrameIndex();
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    QImage canvas{16, 16, QImage::Format_RGB32};
    QPainter painter{&canvas};
};

}  // namespace

TEST_F(AniObjectTest, FramesOf250MsAtA100MsRefreshAdvanceEveryThirdRefresh)
{
    auto object = Make(true);
    std::vector<int> frames;
    for (int refresh = 0; refresh < 10; ++refresh)
        frames.push_back(Refresh(*object, refresh == 0 ? 0 : 100));
    // Time counts from the last change, not from the start: changes come at 300, 600 and 900 ms.
    // Counting from the start would show frame 2 already at 500 ms. After frame 2 the index wraps
    // to 0.
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 0}));
    EXPECT_EQ(object->GetFrameCount(), 3);
}

TEST_F(AniObjectTest, TheRunAndPauseBitsStartHoldAndResumeTheAnimation)
{
    SetBit(10, 0);
    SetBit(11, 0);
    auto object = Make(false, true);
    // Each row continues from the state the row before it left, so the order matters. For example,
    // 100 ms after a change is too early for the 250 ms frame time, but 160 ms more make 260 and
    // the frame moves.
    const struct {
        uint8_t run, pause;
        uint64_t afterMs;
        int frame;
        const char* why;
    } steps[] = {
        {0, 0, 0, 0, "stopped: the first frame"},
        {0, 0, 1000, 0, "stopped: stays on the first frame"},
        {1, 0, 10, 1, "a rising run bit advances at once"},
        {1, 0, 100, 1, "then the frame time counts"},
        {1, 0, 160, 2, "260 ms after the last change"},
        {1, 1, 1000, 2, "paused: the frame stays"},
        {1, 0, 10, 0, "a released pause advances at once"},
        {0, 0, 10, 0, "a falling run bit goes back to the first frame"},
    };
    for (const auto& step : steps) {
        SetBit(10, step.run);
        SetBit(11, step.pause);
        EXPECT_EQ(Refresh(*object, step.afterMs), step.frame) << step.why;
    }
}

TEST_F(AniObjectTest, AFrameIndexPastTheCachedFramesFallsBackToTheFirst)
{
    auto object = Make(true);
    Refresh(*object, 0);
    Refresh(*object, 300);
    // Each step of 300 ms exceeds the frame time once, so the three refreshes show frames 0, 1 and
    // 2.
    ASSERT_EQ(Refresh(*object, 300), 2);
    object->SetImageID(kTwoFrames);
    // Draws without moving the clock or refreshing, so the frame time cannot have changed the
    // index. The new image has only frames 0 and 1, and the old index 2 must not be used on it.
    object->Draw(nullptr);
    EXPECT_EQ(object->GetFrameIndex(), 0);
    EXPECT_EQ(object->GetFrameCount(), 2);
}

TEST_F(AniObjectTest, NothingIsDrawnBeforeTheBitsWereRead)
{
    auto object = Make(false);
    canvas.fill(Qt::blue);
    // Draws without a MakeDrawRegion before it, so the run bit has not been read. The pixel at 4,
    // 4 lies inside the object and must keep the blue, and the index -1 says no frame was chosen
    // yet.
    object->Draw(nullptr);
    EXPECT_FALSE(object->HasData());
    EXPECT_EQ(canvas.pixel(4, 4), QColor(Qt::blue).rgb());
    EXPECT_EQ(object->GetFrameIndex(), -1);
}
