/*
 * Decodes animated GIFs into frames and composes them on one canvas. DecodeGifFramesOnce shares
 * decoded frames across the process; GifAnimator plays a list of them. After Reset, the owner
 * alternates ShowFrame and EndFrame: the first saves what a frame will cover and draws it, the
 * second undoes it as its disposal asks and steps on.
 */
#include "kadkit/ui/GifAnimator.h"

#include "kadkit/GifBlocks.h"

#include <QPainter>

#include <algorithm>
#include <mutex>

namespace kadkit {
namespace {
// The GIFs kept decoded: a program shows a handful of animations at most.
constexpr size_t kKeptGifs = 4;

// One remembered GIF. The frames sit behind their own pointer, so callers can keep them after the
// entry, with its copy of the file, is gone.
struct KeptGif {
    QByteArray data;
    std::once_flag decoded;
    std::shared_ptr<DecodedGif> gif = std::make_shared<DecodedGif>();
};

// A frame decodes as a picture of the whole logical screen with the frame in
// its place; only the frame's rectangle is its own.
QImage FrameImage(const QImage& decoded, const QRect& rect)
{
    if (decoded.size() == rect.size())
        return decoded;
    return decoded.copy(rect);
}
}  // namespace

std::vector<PictureFrame> DecodeGifFrames(const QByteArray& data, QSize& size, int& graphicBlocks)
{
    GifLayout layout;
    std::vector<PictureFrame> frames;
    graphicBlocks = 0;
    if (!ParseGif(data, layout))
        return frames;
    size = QSize(layout.width, layout.height);
    // Counts the blocks in the file, not the frames returned, so it can exceed the size of the
    // list when some do not decode. A GIF with one block gives a count of 1 and no frames.
    graphicBlocks = static_cast<int>(layout.blocks.size());
    if (graphicBlocks < 2)
        return frames;
    for (const GifGraphicBlock& block : layout.blocks) {
        const QImage decoded = QImage::fromData(block.standalone, "GIF");
        const QRect rect(block.left, block.top, block.width, block.height);
        if (decoded.isNull() || rect.isEmpty())
            continue;
        frames.push_back({FrameImage(decoded, rect).convertToFormat(QImage::Format_ARGB32_Premultiplied), rect,
                          block.delay, block.disposal});
    }
    return frames;
}

std::shared_ptr<const DecodedGif> DecodeGifFramesOnce(const QByteArray& data)
{
    static std::mutex lock;
    static std::vector<std::shared_ptr<KeptGif>> kept;  // the latest asked for last
    std::shared_ptr<KeptGif> entry;
    {
        std::lock_guard hold(lock);
        const auto found =
            std::find_if(kept.begin(), kept.end(), [&data](const auto& k) { return k->data == data; });
        // A hit is taken out and put back at the end, so the front holds the GIF unused for
        // longest. With four kept, a fifth pushes that one out; a thread still decoding it holds
        // its own reference.
        if (found != kept.end()) {
            entry = *found;
            kept.erase(found);
        } else {
            entry = std::make_shared<KeptGif>();
            entry->data = data;
            if (kept.size() >= kKeptGifs)
                kept.erase(kept.begin());
        }
        kept.push_back(entry);
    }
    // Outside the lock: another GIF is looked up or decoded meanwhile.
    std::call_once(entry->decoded, [&entry] {
        DecodedGif& gif = *entry->gif;
        gif.frames = DecodeGifFrames(entry->data, gif.size, gif.graphicBlocks);
    });
    return entry->gif;
}

void GifAnimator::Reset(std::vector<PictureFrame> frames, QSize size, QColor background)
{
    m_frames = std::move(frames);
    m_background = background;
    m_canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_canvas.fill(background);
    m_saved.reset();
    m_current = 0;
}

void GifAnimator::Clear()
{
    m_frames.clear();
    m_canvas = QImage();
    m_saved.reset();
    m_current = 0;
    m_background = Qt::white;
}

uint32_t GifAnimator::FrameWaitMs(int delay)
{
    // The delay counts hundredths of a second: 5 gives 60 ms and 10 gives 110 ms, while anything
    // below 5, including -1, gives 100 ms.
    return delay >= 5 ? static_cast<uint32_t>(delay) * 10 + 10 : 100;
}

void GifAnimator::Dispose(const PictureFrame& frame)
{
    QPainter painter(&m_canvas);
    // Source mode overwrites the pixels, alpha included; the default mode would blend a
    // transparent background or saved area over the frame and leave it visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (frame.disposal == 2) {
        painter.fillRect(frame.rect, m_background);
    } else if (frame.disposal == 3 && m_saved) {
        painter.drawImage(frame.rect.topLeft(), *m_saved);
        m_saved.reset();
    }
}

void GifAnimator::Restart()
{
    // The position stays, so the next ShowFrame draws the same frame again.
    if (m_current < FrameCount())
        Dispose(m_frames[static_cast<size_t>(m_current)]);
}

uint32_t GifAnimator::ShowFrame()
{
    if (m_current >= FrameCount())
        return FrameWaitMs(-1);
    const PictureFrame& frame = m_frames[static_cast<size_t>(m_current)];
    // Must be copied before the drawing below, or Dispose would put the frame itself back.
    if (frame.disposal == 3)
        m_saved = m_canvas.copy(frame.rect);
    QPainter painter(&m_canvas);
    painter.drawImage(frame.rect.topLeft(), frame.image);
    return FrameWaitMs(frame.delay);
}

void GifAnimator::EndFrame()
{
    if (m_current < FrameCount())
        Dispose(m_frames[static_cast<size_t>(m_current)]);
    // With three frames the position runs 0, 1, 2, 0. The wipe gives each round the same empty
    // start.
    if (++m_current >= FrameCount()) {
        m_current = 0;
        m_canvas.fill(m_background);
    }
}

}  // namespace kadkit
