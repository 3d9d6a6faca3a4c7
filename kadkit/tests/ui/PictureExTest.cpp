#include "kadkit/ui/PictureEx.h"

#include "kadkit/tests/TestApplication.h"
#include "platform/Clock.h"
#include "testsupport/GifFile.h"

#include <QBuffer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kadkit::GifAnimator;
using testsupport::GifFile;
using testsupport::GifFrame;

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGrey = 0xFF808080;

// Two pixels side by side: a red picture, then a blue pixel on the right
// that goes away by the given disposal.
QByteArray RedThenBlue(int disposal, int firstDelay = 10, int secondDelay = 10)
{
    GifFile gif;
    gif.width = 2;
    gif.height = 1;
    gif.frames = {GifFrame{0, 0, 2, 1, {1, 1}, true, firstDelay, 0},
                  GifFrame{1, 0, 1, 1, {3}, true, secondDelay, disposal}};
    return gif.Build();
}

GifAnimator AnimatorOf(const QByteArray& gif)
{
    QSize size;
    int blocks = 0;
    GifAnimator animator;
    animator.Reset(kadkit::DecodeGifFrames(gif, size, blocks), size, QColor(kGrey));
    return animator;
}

TEST(GifAnimator, FramesStayForTheirDelay)
{
    const std::pair<int, uint32_t> cases[] = {{3, 100}, {4, 100}, {-1, 100}, {5, 60}, {50, 510}};
    for (const auto& [delay, ms] : cases)
        EXPECT_EQ(GifAnimator::FrameWaitMs(delay), ms) << "delay " << delay;
}

// A progress dialog shows the same animation every time: decoded once, and
// a decode asked for on two threads at once is done by one of them.
TEST(GifAnimator, TheSameBytesAreDecodedOnceAndShared)
{
    const QByteArray gif = RedThenBlue(2);
    std::shared_ptr<const kadkit::DecodedGif> first;
    std::shared_ptr<const kadkit::DecodedGif> second;
    std::thread other([&] { first = kadkit::DecodeGifFramesOnce(gif); });
    second = kadkit::DecodeGifFramesOnce(QByteArray(gif));  // equal bytes, another array
    other.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->graphicBlocks, 2);
    EXPECT_EQ(first->size, QSize(2, 1));
    ASSERT_EQ(first->frames.size(), 2u);
    EXPECT_EQ(first->frames[1].image.pixel(0, 0), kBlue);
    EXPECT_EQ(first->frames[1].disposal, 2);

    // Other bytes are other frames; one GIF among many others is decoded anew.
    const std::shared_ptr<const kadkit::DecodedGif> other3 = kadkit::DecodeGifFramesOnce(RedThenBlue(3));
    EXPECT_NE(other3, first);
    EXPECT_EQ(other3->frames[1].disposal, 3);
    for (int delay = 20; delay < 30; ++delay)
        kadkit::DecodeGifFramesOnce(RedThenBlue(2, delay));
    EXPECT_NE(kadkit::DecodeGifFramesOnce(gif), first);
    // Not a GIF: nothing decoded, and said so the same way each time.
    EXPECT_EQ(kadkit::DecodeGifFramesOnce(QByteArray("GIF89a")).get()->graphicBlocks, 0);
}

TEST(GifAnimator, DisposalLeavesTheBackgroundOrWhatWasUnder)
{
    struct Case {
        int disposal;
        QRgb afterSecond;
    } cases[] = {{0, kBlue}, {1, kBlue}, {2, kGrey}, {3, kRed}};
    for (const Case& c : cases) {
        GifAnimator animator = AnimatorOf(RedThenBlue(c.disposal));
        ASSERT_EQ(animator.FrameCount(), 2);
        animator.ShowFrame();
        animator.EndFrame();
        EXPECT_EQ(animator.Canvas().pixel(1, 0), kRed) << c.disposal;
        animator.ShowFrame();
        EXPECT_EQ(animator.Canvas().pixel(1, 0), kBlue) << c.disposal;
        EXPECT_EQ(animator.Canvas().pixel(0, 0), kRed) << c.disposal;
        // Undoing the frame a stop left showing, as a restart does.
        GifAnimator again = animator;
        again.Restart();
        EXPECT_EQ(again.Canvas().pixel(1, 0), c.afterSecond) << c.disposal;
        // After the last frame the picture is cleared before frame 0 comes again.
        animator.EndFrame();
        EXPECT_EQ(animator.Current(), 0);
        EXPECT_EQ(animator.Canvas().pixel(0, 0), kGrey) << c.disposal;
    }
}

class Picture : public ::testing::Test, WithApplication {
protected:
    CPictureEx picture;
};

TEST_F(Picture, OneFrameShowsStill)
{
    GifFile gif;
    gif.width = 2;
    gif.frames = {GifFrame{0, 0, 2, 1, {2, 1}}};
    const QByteArray bytes = gif.Build();
    ASSERT_EQ(picture.Load(bytes.constData(), static_cast<size_t>(bytes.size())), 1);
    EXPECT_EQ(picture.IsGIF(), 1);
    EXPECT_EQ(picture.IsAnimatedGIF(), 0);
    EXPECT_EQ(picture.GetFrameCount(), 0);
    EXPECT_EQ(picture.GetSize(), QSize(2, 1));
    EXPECT_EQ(picture.Draw(), 1);
    EXPECT_EQ(picture.IsPlaying(), 0);
    EXPECT_EQ(picture.Snapshot().pixel(0, 0), kGreen);
    EXPECT_EQ(picture.Snapshot().pixel(1, 0), kRed);
}

TEST_F(Picture, OtherPicturesShowStillAndNonPicturesLeaveTheControlEmpty)
{
    picture.SetBkColor(Qt::black);
    EXPECT_EQ(picture.GetBkColor(), QColor(Qt::white));

    QImage png(3, 2, QImage::Format_RGB32);
    png.fill(kBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    ASSERT_EQ(picture.Load(bytes.constData(), static_cast<size_t>(bytes.size())), 1);
    EXPECT_EQ(picture.IsGIF(), 0);
    EXPECT_EQ(picture.Draw(), 1);
    EXPECT_EQ(picture.Snapshot().pixel(2, 1), kBlue);

    const QByteArray junk("neither GIF nor any other picture");
    EXPECT_EQ(picture.Load(junk.constData(), static_cast<size_t>(junk.size())), 0);
    EXPECT_EQ(picture.GetSize(), QSize());
    EXPECT_EQ(picture.Draw(), 0);
    EXPECT_TRUE(picture.Snapshot().isNull());

    const QByteArray frameless = QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    EXPECT_EQ(picture.Load(frameless.constData(), static_cast<size_t>(frameless.size())), 0);
    EXPECT_EQ(picture.Load(QStringLiteral("/nonexistent/picture.gif")), 0);
}

// The animation thread runs on a fake clock; each frame it shows is logged
// with the tick it was shown at.
TEST_F(Picture, TheAnimationShowsEachFrameForItsDelayAndStopsWhenAsked)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    std::mutex mutex;
    std::condition_variable shown;
    std::vector<std::pair<int, uint64_t>> log;
    picture.SetFrameObserver([&](int frame, uint64_t tick) {
        std::lock_guard lock(mutex);
        log.emplace_back(frame, tick);
        shown.notify_all();
    });
    auto waitFor = [&](size_t n) {
        std::unique_lock lock(mutex);
        return shown.wait_for(lock, std::chrono::seconds(10), [&] { return log.size() >= n; });
    };

    const QByteArray bytes = RedThenBlue(0, 3, 50);
    ASSERT_EQ(picture.Load(bytes.constData(), static_cast<size_t>(bytes.size())), 1);
    EXPECT_EQ(picture.GetFrameCount(), 2);
    EXPECT_EQ(picture.Draw(), 0);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(picture.Draw(), 0);  // no second thread
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(99);
    clock.Advance(1);
    ASSERT_TRUE(waitFor(2));
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(510);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(picture.IsPlaying(), 1);
    picture.Stop();
    EXPECT_EQ(picture.IsPlaying(), 0);
    std::lock_guard lock(mutex);
    const std::vector<std::pair<int, uint64_t>> expected{{0, 0}, {1, 100}, {0, 610}};
    EXPECT_EQ(log, expected);
}

// The progress dialog's observer sets an event on the dialog's stack and is
// cleared once the first frame shows or the wait for it ends; the event goes
// as soon as the clear returns. So a clear waits for a call in progress, and
// the observer it cleared is not called again.
TEST_F(Picture, AClearedObserverIsNeitherRunningNorCalledAgain)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    constexpr std::chrono::milliseconds kBound(10000);
    // A clear made while the observer runs has this long to return too early;
    // a right one always waits it out.
    constexpr std::chrono::milliseconds kEarlyClear(500);

    // The picture's own waits run on the fake clock, the test's in real time.
    auto ready = [](const std::future<void>& f, std::chrono::milliseconds bound) {
        return f.wait_for(bound) == std::future_status::ready;
    };
    struct Old {
        std::atomic<int> calls{0};
        std::atomic<bool> callEnded{false};
        std::promise<void> entered;
        std::promise<void> release;
        std::future<void> released = release.get_future();
        std::atomic<bool> releaseSet{false};
        void Release()
        {
            if (!releaseSet.exchange(true))
                release.set_value();
        }
    } old;
    const std::future<void> entered = old.entered.get_future();
    std::promise<void> clear;
    const std::future<void> cleared = clear.get_future();
    std::atomic<bool> endedBeforeClearReturned{false};
    // What the second observer fills.
    std::mutex mutex;
    std::condition_variable shown;
    std::vector<int> frames;
    std::atomic<bool> clearReturned{false};
    std::atomic<bool> calledAfterClear{false};
    // The clears' threads, joined as they go.
    std::jthread clearer;
    std::jthread lateClear;
    // The animation thread reads the clock and calls observers that use the
    // state above: on every way out of the test it ends before they go, the
    // observer it may hold let go first, and the clears end after it.
    const auto stopAnimation = qScopeGuard([&] {
        old.Release();
        picture.Stop();
    });
    // Only the pointer is read from the observer itself, and before it
    // blocks: a faulty clear that overwrites the observer while it runs
    // shows as a clear that returned early rather than as a crash.
    picture.SetFrameObserver([state = &old](int, uint64_t) {
        Old* self = state;
        if (self->calls++ > 0)
            return;
        self->entered.set_value();
        self->released.wait_for(std::chrono::seconds(10));
        self->callEnded = true;
    });
    const QByteArray bytes = RedThenBlue(0);
    ASSERT_EQ(picture.Load(bytes.constData(), static_cast<size_t>(bytes.size())), 1);
    EXPECT_EQ(picture.Draw(), 0);
    ASSERT_TRUE(ready(entered, kBound)) << "frame 0 calls the observer";

    clearer = std::jthread([&] {
        picture.SetFrameObserver({});
        endedBeforeClearReturned = old.callEnded.load();
        clear.set_value();
    });
    EXPECT_FALSE(ready(cleared, kEarlyClear)) << "the observer was cleared while it ran";
    old.Release();
    ASSERT_TRUE(ready(cleared, kBound));
    clearer.join();
    EXPECT_TRUE(endedBeforeClearReturned);

    // The next frame goes to a new observer alone.
    const uint32_t frameMs = GifAnimator::FrameWaitMs(10);
    picture.SetFrameObserver([&](int frame, uint64_t) {
        if (clearReturned)
            calledAfterClear = true;
        std::lock_guard lock(mutex);
        frames.push_back(frame);
        shown.notify_all();
    });
    ASSERT_TRUE(clock.WaitForWaiterUntil(frameMs));
    clock.Advance(frameMs);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(shown.wait_for(lock, kBound, [&] { return !frames.empty(); }));
        EXPECT_EQ(frames, std::vector<int>{1});
    }
    EXPECT_EQ(old.calls.load(), 1);

    // Cleared while the frame after it comes, as the dialog's bounded wait
    // may end: that frame calls the observer before the clear returns or not
    // at all. The clear runs on a thread of its own, which nothing orders
    // with the animation thread, as nothing orders the dialog's with it.
    ASSERT_TRUE(clock.WaitForWaiterUntil(2 * frameMs));
    lateClear = std::jthread([&] {
        picture.SetFrameObserver({});
        clearReturned = true;
    });
    clock.Advance(frameMs);
    const bool shownAgain = clock.WaitForWaiterUntil(3 * frameMs);
    lateClear.join();
    ASSERT_TRUE(shownAgain) << "frame 0 shown again";
    picture.Stop();
    EXPECT_FALSE(calledAfterClear);
}

}  // namespace
