/*
 * Asks a Yes/No question and posts the answer to the result window. The buttons, Escape and the
 * close timer all end in OnActionOk or OnActionNo, which stop the timer first. Each message
 * carries the dialog's address, so the dialog must live until the message has been handled.
 * SetParentHWND has to be called before an answer can arrive anywhere.
 */
#include "vistel/actions/UserConfirmDlg.h"

#include "include/UserMessages.h"
#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPollMs = 20;

}  // namespace

CUserConfirmDlg::CUserConfirmDlg(QWidget* view) : QDialog(view)
{
    // A bordered child of the view, not a window of its own.
    if (view)
        setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("UserConfirmDlg"));
    setWindowTitle(QStringLiteral("Confirm Dialog"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    m_yes = new QPushButton(QStringLiteral("Yes"), frame);
    m_no = new QPushButton(QStringLiteral("No"), frame);
    m_yes->setObjectName(QStringLiteral("Yes"));
    m_no->setObjectName(QStringLiteral("No"));
    auto* buttons = new QHBoxLayout(frame);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    connect(m_yes, &QPushButton::clicked, this, [this] { OnActionOk(); });
    connect(m_no, &QPushButton::clicked, this, [this] { OnActionNo(); });
    connect(&m_poll, &QTimer::timeout, this, [this] { PollCloseTimer(); });
    // A click on a button goes to that button and not to the dialog, so each of the three is
    // watched on its own.
    for (QObject* watched : {static_cast<QObject*>(this), static_cast<QObject*>(m_yes), static_cast<QObject*>(m_no)})
        watched->installEventFilter(this);
}

CUserConfirmDlg::~CUserConfirmDlg()
{
    KillCloseTimer();
    // Never leave the container a dialog that is gone.
    if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
        container->ForgetUserConfirmDlg(this);
}

void CUserConfirmDlg::SetCloseTimer(uint32_t ms)
{
    // At tick 1000 with 5000 ms the deadline is 6000, and the first poll at or after it answers
    // "No". Calling this again moves the deadline.
    m_closeDeadline = platform::CurrentClock().TickCount64() + ms;
    m_closeTimerRunning = true;
    m_poll.start(kPollMs);
}

void CUserConfirmDlg::KillCloseTimer()
{
    m_closeTimerRunning = false;
    m_poll.stop();
}

void CUserConfirmDlg::PollCloseTimer()
{
    if (m_closeTimerRunning && platform::CurrentClock().TickCount64() >= m_closeDeadline)
        OnTimer(kCloseTimerId);
}

void CUserConfirmDlg::OnTimer(int timerId)
{
    // Once an answer has stopped the timer, a late call finds the flag cleared and cannot add a
    // "No".
    if (timerId == kCloseTimerId && m_closeTimerRunning)
        OnActionNo();
}

void CUserConfirmDlg::OnActionOk()
{
    KillCloseTimer();
    // The dialog stays open here; it neither hides nor deletes itself.
    platform::PostMsg(m_resultWindow, UM_RUN_ACTION, 0, reinterpret_cast<intptr_t>(this));
}

void CUserConfirmDlg::OnActionNo()
{
    KillCloseTimer();
    CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
    // If the container holds this dialog for the window, the removal goes through it so that its
    // entry goes too. A dialog it does not hold posts its own "No".
    if (container && container->GetUserConfirmDlg(m_resultWindow) == this)
        container->DelUserConfirmDlg(m_resultWindow);
    else
        Cancel();
}

void CUserConfirmDlg::Cancel()
{
    platform::PostMsg(m_resultWindow, UM_CANCEL_ACTION, 0, reinterpret_cast<intptr_t>(this));
    KillCloseTimer();
}

void CUserConfirmDlg::reject() { OnActionNo(); }

bool CUserConfirmDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The event is cast only after its type shows that it is a mouse event.
    const bool left = (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
                      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (left) {
        if (CSpecialDevManager* manager = CSpecialDevManager::GetInstance())
            manager->ResetIdleTimeCounter();
    }
    // The filter only watches; the event goes on to its target as usual.
    return QDialog::eventFilter(watched, event);
}
