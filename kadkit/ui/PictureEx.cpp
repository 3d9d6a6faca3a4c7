#include "kadkit/ui/PictureEx.h"

#include "kadkit/GifBlocks.h"
#include "kadkit/KadResourceUtil.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <QFile>
#include <QPainter>

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {}

CPictureEx::~CPictureEx()
{
    UnLoad();
}

int CPictureEx::IsAnimatedGIF() const
{
    return m_isGif && m_animator.FrameCount() > 1 ? 1 : 0;
}

int CPictureEx::GetFrameCount() const
{
    return IsAnimatedGIF() ? m_animator.FrameCount() : 0;
}

int CPictureEx::Load(const void* data, size_t size)
{
    UnLoad();
    if (!data || size == 0)
        return 0;
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    if (kadkit::IsGifSignature(bytes)) {
        if (!LoadGif(bytes))
            return 0;
    } else {
        m_still = QImage::fromData(bytes);
        if (m_still.isNull()) {
            platform::DebugLog(QStringLiteral("picture: %1 bytes are no picture that can be read").arg(size));
            return 0;
        }
        m_size = m_still.size();
    }
    if (!PrepareDC(m_size)) {
        UnLoad();
        return 0;
    }
    return 1;
}

bool CPictureEx::LoadGif(const QByteArray& data)
{
    const std::shared_ptr<const kadkit::DecodedGif> decoded = kadkit::DecodeGifFramesOnce(data);
    const int blocks = decoded->graphicBlocks;
    m_size = decoded->size;
    if (blocks == 0) {
        platform::DebugLog(QStringLiteral("picture: the GIF holds no frame"));
        return false;
    }
    m_isGif = true;
    if (blocks == 1) {
        m_still = QImage::fromData(data, "GIF");
        return !m_still.isNull();
    }
    if (decoded->frames.empty()) {
        platform::DebugLog(QStringLiteral("picture: none of the GIF's %1 frames decodes").arg(blocks));
        m_isGif = false;
        return false;
    }
    std::lock_guard lock(m_lock);
    m_animator.Reset(decoded->frames, m_size, Qt::white);
    return true;
}

int CPictureEx::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::DebugLog(QStringLiteral("picture: \"%1\" cannot be read").arg(path));
        UnLoad();
        return 0;
    }
    const QByteArray bytes = file.readAll();
    return Load(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString CPictureEx::ResourcePath(const QString& name, const QString& type, const QString& root)
{
    QString module = root.isEmpty() ? kadkit::CurrentResourceModule() : root;
    if (module.isEmpty())
        module = QStringLiteral(":");
    const QString kind = type.toLower();
    return QStringLiteral("%1/%2/%3.%2").arg(module, kind, name);
}

int CPictureEx::Load(const QString& name, const QString& type, const QString& root)
{
    return Load(ResourcePath(name, type, root));
}

QSize CPictureEx::sizeHint() const
{
    return m_size.isEmpty() ? QWidget::sizeHint() : m_size;
}

bool CPictureEx::PrepareDC(QSize size)
{
    if (size.isEmpty())
        return false;
    resize(size);
    updateGeometry();
    std::lock_guard lock(m_lock);
    if (m_animator.FrameCount() == 0)
        m_animator.Reset({}, size, Qt::white);
    m_animator.SetBackground(palette().color(QPalette::Button));
    m_animator.Canvas().fill(palette().color(QPalette::Base));
    m_prepared = true;
    return true;
}

int CPictureEx::Draw()
{
    if (!m_prepared)
        return 0;
    if (IsAnimatedGIF()) {
        StartAnimation();
        return 0;
    }
    if (m_still.isNull())
        return 0;
    {
        std::lock_guard lock(m_lock);
        QPainter painter(&m_animator.Canvas());
        painter.drawImage(QRect(QPoint(0, 0), m_size), m_still);
    }
    update();
    return 1;
}

void CPictureEx::StartAnimation()
{
    if (m_thread.joinable()) {
        if (m_playing)
            return;
        m_thread.join();
    }
    m_exit = false;
    m_exitEvent.Reset();
    m_playing = true;
    m_thread = platform::Thread([this] { ThreadAnimation(); });
}

void CPictureEx::FrameShown(int frame)
{
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    // Called under a lock of its own, so that a new observer waits for this
    // call to end. Not under the canvas lock: the interface thread takes that
    // one to paint, so an observer that waited on the interface thread would
    // deadlock with painting, and a slow one would hold painting up. The
    // observer only notes the frame (it sets an event, say) and never comes
    // back into the control, so holding this lock through the call is safe,
    // and simpler than calling a copy and handshaking with the clear.
    std::lock_guard lock(m_observerLock);
    if (m_observer)
        m_observer(frame, platform::CurrentClock().TickCount64());
}

void CPictureEx::ThreadAnimation()
{
    {
        std::lock_guard lock(m_lock);
        m_animator.Restart();
    }
    while (!m_exit) {
        uint32_t wait = 0;
        int frame = 0;
        {
            std::lock_guard lock(m_lock);
            frame = m_animator.Current();
            wait = m_animator.ShowFrame();
        }
        FrameShown(frame);
        // Stopped while the frame shows: it stays, and a restart undoes it.
        if (m_exitEvent.Wait(wait) == platform::kWaitObject0 || m_exit)
            break;
        std::lock_guard lock(m_lock);
        m_animator.EndFrame();
    }
    m_playing = false;
}

void CPictureEx::Stop()
{
    m_playing = false;
    m_exit = true;
    m_exitEvent.Set();
    // The thread draws into the canvas until it ends, so it is always waited
    // for before anything it uses can go.
    if (m_thread.joinable())
        m_thread.join();
    m_exitEvent.Reset();
}

void CPictureEx::UnLoad()
{
    Stop();
    std::lock_guard lock(m_lock);
    m_animator.Clear();
    m_still = QImage();
    m_paintRect = QRect();
    m_size = QSize();
    m_isGif = false;
    m_prepared = false;
}

void CPictureEx::SetBkColor(const QColor& colour)
{
    if (!m_prepared)
        return;
    std::lock_guard lock(m_lock);
    m_animator.SetBackground(colour);
    m_animator.Canvas().fill(colour);
    update();
}

QColor CPictureEx::GetBkColor() const
{
    std::lock_guard lock(m_lock);
    return m_animator.Background();
}

void CPictureEx::SetPaintRect(const QRect& rect)
{
    m_paintRect = rect;
}

QRect CPictureEx::GetPaintRect() const
{
    return m_paintRect;
}

QImage CPictureEx::Snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_animator.Canvas().copy();
}

void CPictureEx::SetFrameObserver(std::function<void(int, uint64_t)> observer)
{
    {
        std::lock_guard lock(m_observerLock);
        m_observer.swap(observer);
    }
    // The old observer goes here, outside the lock: whatever its captures do
    // when they go cannot hold up the animation thread.
}

void CPictureEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    std::lock_guard lock(m_lock);
    const QImage& canvas = m_animator.Canvas();
    if (canvas.isNull())
        return;
    const QRect source = m_paintRect.width() > 0 ? m_paintRect : canvas.rect();
    painter.drawImage(source.topLeft(), canvas, source);
}
