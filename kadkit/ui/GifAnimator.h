#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QByteArray;

namespace kadkit {

// One decoded frame of an animated GIF.
struct PictureFrame {
    QImage image;  // the frame's own pixels, its rectangle's size
    QRect rect;    // where it goes in the picture
    int delay = -1;
    int disposal = 0;
};

// Cuts a GIF into decoded frames; frames that do not decode are left out.
// Empty when the data is not a GIF with more than one graphic block.
std::vector<PictureFrame> DecodeGifFrames(const QByteArray& data, QSize& size, int& graphicBlocks);

// What DecodeGifFrames gives for one GIF.
struct DecodedGif {
    std::vector<PictureFrame> frames;
    QSize size;
    int graphicBlocks = 0;
};

// DecodeGifFrames of the data, decoded once for the process: the same bytes
// asked for again, from any thread, share the frames decoded first (a caller
// that asks while another thread decodes them waits for that decode). An
// animation shown in every progress dialog is decoded once, and can be
// decoded ahead on another thread. The last few GIFs asked for are kept.
std::shared_ptr<const DecodedGif> DecodeGifFramesOnce(const QByteArray& data);

// Composes the frames of an animation onto one canvas in the order and with
// the disposal methods of the file: 2 puts the background back under the
// frame, 3 puts back what was under it. Not thread-safe: its owner locks.
class GifAnimator {
public:
    void Reset(std::vector<PictureFrame> frames, QSize size, QColor background);
    void Clear();
    void SetBackground(QColor background) { m_background = background; }
    QColor Background() const { return m_background; }

    QImage& Canvas() { return m_canvas; }
    const QImage& Canvas() const { return m_canvas; }
    int Current() const { return m_current; }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }

    // Undoes the frame that was showing when the animation stopped.
    void Restart();
    // Draws the current frame and returns how long it stays, in ms.
    uint32_t ShowFrame();
    // Applies the current frame's disposal and moves to the next; after the
    // last frame the canvas is cleared to the background.
    void EndFrame();

    // How long a frame with delay (hundredths, -1 for none) stays.
    static uint32_t FrameWaitMs(int delay);

private:
    void Dispose(const PictureFrame& frame);

    std::vector<PictureFrame> m_frames;
    QImage m_canvas;
    std::optional<QImage> m_saved;  // the area under a frame with disposal 3
    QColor m_background = Qt::white;
    int m_current = 0;
};

}  // namespace kadkit
