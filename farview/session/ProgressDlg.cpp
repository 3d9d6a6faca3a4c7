#include "farview/session/ProgressDlg.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/shell/ResManager.h"
#include "kadkit/GifBlocks.h"
#include "kadkit/ui/GifAnimator.h"
#include "kadkit/ui/PictureEx.h"
#include "kadkit/ui/TextProgressCtrl.h"
#include "platform/Clock.h"
#include "platform/Event.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr int kTimerMs = 1000;
constexpr int kPictureBusy = 137;
constexpr int kPictureIdle = 135;
// How long a loaded animation may take to show its first frame.
constexpr uint32_t kFirstFrameWaitMs = 5000;
}  // namespace

// Without a parent of the caller's, the dialog belongs to the window the user
// works in, so it opens centred on it.
CProgressDlg::CProgressDlg(QWidget* parent) : QDialog(parent ? parent : QApplication::activeWindow())
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog ? dialog->title : QStringLiteral("Communicating..."));
    // Wide enough for the title beside the window manager's buttons.
    setMinimumWidth(std::max(320, fontMetrics().horizontalAdvance(windowTitle()) * 2 + 160));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    m_picture = new CPictureEx(this);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_elapsed = new QLabel(dialog ? dialog->ControlText(IDC_ELAPSED) : QStringLiteral("00:00"), this);
    if (dialog && !dialog->LabelOf(IDC_ELAPSED).isEmpty())
        layout->addWidget(new QLabel(dialog->LabelOf(IDC_ELAPSED), this));
    layout->addWidget(m_elapsed);
    m_progress = new CTextProgressCtrl(this);
    m_progress->SetRange(0, 100);
    layout->addWidget(m_progress);
    m_step = new QLabel(dialog ? dialog->ControlText(IDC_STEP) : QString(), this);
    layout->addWidget(m_step);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { CancelOperation(); });
    layout->addWidget(buttons);
}

CProgressDlg::~CProgressDlg()
{
    m_job.Wait();
}

void CProgressDlg::SetWorker(Worker worker, void* user, intptr_t arg1, intptr_t arg2)
{
    m_worker = worker;
    m_user = user;
    m_arg1 = arg1;
    m_arg2 = arg2;
}

void CProgressDlg::SetCancel(std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    m_cancelButton->setVisible(static_cast<bool>(m_cancel));
}

void CProgressDlg::CancelOperation()
{
    if (!m_running || !m_cancel || m_cancelled)
        return;
    m_cancelled = true;
    m_cancelButton->setEnabled(false);
    m_cancel();
}

void CProgressDlg::reject()
{
    if (m_running) {
        CancelOperation();
        return;
    }
    QDialog::reject();
}

namespace {

// Stands for the dialog's modality while it waits hidden: the user's input
// and a window's close from the window system are dropped, as a shown modal
// dialog drops them for the windows it blocks. Held back instead, a click
// made during a short operation would act once the operation is over.
class DropUserInput : public QObject {
public:
    DropUserInput() { qApp->installEventFilter(this); }
    ~DropUserInput() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return e->spontaneous();
        default:
            return false;
        }
    }
};

}  // namespace

int CProgressDlg::DoModal()
{
    CResManager res;
    m_timerId = startTimer(kTimerMs);
    m_seconds = 1;
    if (m_worker) {
        m_running = true;
        m_startTick = platform::CurrentClock().TickCount64();
        m_showAsked = false;
        m_job = CDrawingThreads::Instance().Start([this] {
            const int result = m_worker(this, m_user, m_arg1, m_arg2);
            // The closing command is the worker's last act.
            QMetaObject::invokeMethod(this, [this, result] { Finish(result); }, Qt::QueuedConnection);
        });
        // The worker's steps bring the showing on the clock in force; the
        // timer stands for them while the worker waits on the panel.
        QTimer::singleShot(static_cast<int>(kShowDelayMs), this, [this] { ShowWhenDue(); });
        QEventLoop hiddenWait;
        m_hiddenWait = &hiddenWait;
        {
            DropUserInput modal;
            hiddenWait.exec();
        }
        m_hiddenWait = nullptr;
    }
    m_showing = true;
    if (m_pictureDue >= 0 && m_running)
        ShowPicture(std::exchange(m_pictureDue, -1));
    const int result = m_running ? exec() : this->result();
    m_job.Wait();
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    return result;
}

void CProgressDlg::Finish(int result)
{
    // Steps held back by the pacing end where the worker got to.
    m_progress->SetPos(std::min(m_position.load(), Range()));
    {
        std::lock_guard lock(m_stepLock);
        if (!m_lastStepText.isNull())
            m_step->setText(m_lastStepText);
    }
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    m_running = false;
    QDialog::done(result != 0 ? QDialog::Accepted : QDialog::Rejected);
    if (m_hiddenWait)
        m_hiddenWait->quit();
}

void CProgressDlg::ShowWhenDue()
{
    if (!m_hiddenWait)
        return;
    const platform::Clock& clock = platform::CurrentClock();
    if (clock.RunsInRealTime() || clock.TickCount64() - m_startTick >= kShowDelayMs)
        m_hiddenWait->quit();
}

void CProgressDlg::done(int result)
{
    if (m_running)
        return;
    QDialog::done(result);
}

void CProgressDlg::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_timerId)
        return QDialog::timerEvent(e);
    ++m_seconds;
    m_elapsed->setText(QString::asprintf("%02d:%02d", m_seconds / 60, m_seconds % 60));
}

void CProgressDlg::SetStep(const QString& text, int position)
{
    std::lock_guard lock(m_stepLock);
    const int next = position == -1 ? m_position + 1 : position;
    m_position = next;
    if (!text.isNull())
        m_lastStepText = text;
    const uint64_t now = platform::CurrentClock().TickCount64();
    if (now - m_startTick >= kShowDelayMs && !m_showAsked.exchange(true))
        QMetaObject::invokeMethod(this, [this] { ShowWhenDue(); }, Qt::QueuedConnection);
    if (m_stepShownOnce && now - m_lastStepTick < kStepIntervalMs)
        return;
    m_stepShownOnce = true;
    m_lastStepTick = now;
    ShowStep(text, next);
}

void CProgressDlg::ShowStep(const QString& text, int next)
{
    ++m_stepsShown;
    QMetaObject::invokeMethod(
        this,
        [this, text, next] {
            m_progress->SetPos(std::min(next, Range()));
            if (!text.isNull() && text != m_step->text())
                m_step->setText(text);
        },
        Qt::QueuedConnection);
}

void CProgressDlg::SetRange(int n)
{
    QMetaObject::invokeMethod(this, [this, n] { m_progress->SetRange(0, std::max(n, 0)); }, Qt::QueuedConnection);
}

void CProgressDlg::LoadPicture(int kind)
{
    if (m_pictureLoaded.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, kind] {
            if (m_showing)
                ShowPicture(kind);
            else
                m_pictureDue = kind;
        },
        Qt::QueuedConnection);
}

CDrawingThreads::Job CProgressDlg::PrepareBusyPicture()
{
    // The path is the language bundle's, current on this thread only.
    CResManager res;
    const QString path = CPictureEx::ResourcePath(QString::number(kPictureBusy), QStringLiteral("GIF"), QString());
    return CDrawingThreads::Instance().Start([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        if (kadkit::IsGifSignature(bytes))
            kadkit::DecodeGifFramesOnce(bytes);
    });
}

void CProgressDlg::ShowPicture(int kind)
{
    // From the language bundle, current while the dialog runs.
    if (!m_picture->Load(QString::number(kind ? kPictureBusy : kPictureIdle), QStringLiteral("GIF"), QString()))
        return;
    if (!m_picture->IsAnimatedGIF()) {
        m_picture->Draw();
        return;
    }
    // The dialog shows with the first frame drawn; the picture stays still
    // until the animation starts.
    platform::Event shown(true, false);
    m_picture->SetFrameObserver([&shown](int, uint64_t) { shown.Set(); });
    m_picture->Draw();
    shown.Wait(kFirstFrameWaitMs);
    // Waits for a call of the observer in progress (a first frame that came
    // just too late), so `shown` may go.
    m_picture->SetFrameObserver({});
    if (!m_animating)
        m_picture->Stop();
}

void CProgressDlg::StartAnimation()
{
    if (m_animating.exchange(true))
        return;
    // A picture not loaded yet starts playing once it is.
    QMetaObject::invokeMethod(
        this, [this] { if (m_animating && m_pictureDue < 0) m_picture->Draw(); }, Qt::QueuedConnection);
}

void CProgressDlg::StopAnimation()
{
    if (!m_animating.exchange(false))
        return;
    QMetaObject::invokeMethod(this, [this] { if (!m_animating) m_picture->Stop(); }, Qt::QueuedConnection);
}

int CProgressDlg::Position() const
{
    return m_progress->GetPos();
}

int CProgressDlg::Range() const
{
    int lower = 0;
    int upper = 0;
    m_progress->GetRange(lower, upper);
    return upper;
}

QString CProgressDlg::StepText() const
{
    return m_step->text();
}

QString CProgressDlg::ElapsedText() const
{
    return m_elapsed->text();
}
