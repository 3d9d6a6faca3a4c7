#pragma once

#include "kadkit/ui/GifAnimator.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

// Shows a picture from memory, a file or a resource. A GIF with more than
// one frame is played in a loop by a thread of the control's own, with the
// frames' delays and disposal methods; any other picture is shown still.
class CPictureEx : public QWidget {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    ~CPictureEx() override;

    // Non-zero when loaded. Anything loaded before is unloaded first.
    int Load(const void* data, size_t size);
    int Load(const QString& path);
    // The resource "<type>/<name>.<type>" (type in lower case) of the module
    // root, or of the current resource module when root is empty:
    // Load("135", "GIF", "") reads ":/gif/135.gif" while the program's own
    // resources are current.
    int Load(const QString& name, const QString& type, const QString& root);
    // The path that Load(name, type, root) reads.
    static QString ResourcePath(const QString& name, const QString& type, const QString& root);

    // Starts the animation of an animated GIF (0), or shows a still picture
    // (1; 0 when there is none).
    int Draw();
    // Ends the animation; its thread is joined before this returns.
    void Stop();
    void UnLoad();

    int IsGIF() const { return m_isGif ? 1 : 0; }
    int IsAnimatedGIF() const;
    int GetFrameCount() const;
    int IsPlaying() const { return m_playing ? 1 : 0; }
    QSize GetSize() const { return m_size; }
    // A layout gives the control its picture's size.
    QSize sizeHint() const override;
    // Only once a picture is loaded: fills the whole picture with the colour.
    void SetBkColor(const QColor& colour);
    QColor GetBkColor() const;
    void SetPaintRect(const QRect& rect);
    QRect GetPaintRect() const;

    // What the control shows now.
    QImage Snapshot() const;
    // Called on the animation thread after each frame is drawn, with the
    // frame's index and the clock's tick. A call in progress is waited for:
    // once this returns, the observer it replaced is neither running nor
    // called again, so what that one captured may go. The observer is kept
    // short and never calls back into the control.
    void SetFrameObserver(std::function<void(int, uint64_t)> observer);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool PrepareDC(QSize size);
    void ThreadAnimation();

private:
    bool LoadGif(const QByteArray& data);
    void StartAnimation();
    void FrameShown(int frame);

    mutable std::mutex m_lock;  // the canvas, between the animation thread and painting
    kadkit::GifAnimator m_animator;
    QImage m_still;
    QSize m_size;
    QRect m_paintRect;
    bool m_isGif = false;
    bool m_prepared = false;
    std::atomic<bool> m_exit{false};
    std::atomic<bool> m_playing{false};
    platform::Event m_exitEvent{true, false};
    platform::Thread m_thread;
    std::mutex m_observerLock;  // the observer, between setting it and each call of it
    std::function<void(int, uint64_t)> m_observer;
};
