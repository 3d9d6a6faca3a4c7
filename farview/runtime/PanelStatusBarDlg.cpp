/*
 * Shows a strip at the bottom of display 0 whose memory reading is taken on a thread of its own.
 * That thread writes the text under a lock and posts a message event to the widget, whose event
 * handler copies the text into the label. Mouse presses on the strip and its children pass through
 * one event filter, which restarts the hide timer and turns a press on a button into messages to
 * the main window. Create places the controls and starts the thread; the destructor joins it
 * before the members it uses go away.
 */
#include "farview/runtime/PanelStatusBarDlg.h"

#include "farview/runtime/ImageButton.h"
#include "farview/runtime/ScreenManager.h"
#include "include/UserMessages.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"
#include "tagpool/special/SpecialDevManager.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int kBarHeight = 29;
constexpr int kTallBarHeight = 40;
constexpr int kButtonWidth = 34;
constexpr unsigned kStopBitmap = 141;
constexpr int kMemoryTextId = 1040;
constexpr uint32_t kMonitorWaitMs = 1000;

// Without a specification the answer is false, and Create falls back to the lower bar.
bool HasTallBar()
{
    const _HMI_SPEC* spec = CEngineEnvSettings::tGetHMISpec();
    return spec && (spec->Series == 3 || spec->Series == 4);
}

}  // namespace

CPanelStatusBarDlg::CPanelStatusBarDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CPanelStatusBarDlg"));
    m_stop = new farview::CImageButton(this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_memory = new QLabel(this);
    m_memory->setObjectName(QStringLiteral("memory"));
    m_memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_contrast = new QPushButton(QStringLiteral("Con."), this);
    m_contrast->setObjectName(QStringLiteral("contrast"));
    // A mouse event goes to the child under it, so the children need the filter as well as the
    // bar; otherwise a press on a button would not restart the hide timer.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_memory),
                       static_cast<QWidget*>(m_contrast)})
        w->installEventFilter(this);
    // Set up here but not started: the countdown begins with RestartHideTimer, and a start while
    // it runs begins the five seconds anew.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideIntervalMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [] {
        // Hide: the screen window takes the bar away.
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_SHOW_STATUS_BAR, 2, 0);
    });
}

CPanelStatusBarDlg::~CPanelStatusBarDlg()
{
    StopMemoryMonitor();
    StopHideTimer();
}

bool CPanelStatusBarDlg::Create()
{
    // Arms the stop button again; after one press OnPress ignores it until the next Create.
    m_stopPressed = false;
    int width = 0;
    int height = 0;
    if (CScreenList* list = CScreenList::GetInstance()) {
        if (const _tagDispDevInfo* display = list->GetDisplayByID(0)) {
            width = int(display->width);
            height = int(display->height);
        }
    }
    // On a display 480 high the low bar starts at row 451 and the tall one at row 440.
    const int h = HasTallBar() ? kTallBarHeight : kBarHeight;
    setGeometry(0, height - h, width, h);
    m_stop->SetBitmapIDs(kStopBitmap, kStopBitmap, kStopBitmap);
    m_stop->SetHorzAlign(BS_CENTER);
    m_stop->SetVertAlign(BS_VCENTER);
    m_stop->setGeometry(0, 0, kButtonWidth, h - 2);
    int x = kButtonWidth;
    if (CHWWrap* hardware = CHWWrap::GetInstance()) {
        _tagMODEL_INFO model;
        if (hardware->SYSGetModelInfo(&model) == 0)
            m_modelCode = int(model.dwModelCode);
    }
    if (m_modelCode == 1 || m_modelCode == 2)
        m_contrast->setGeometry(x + 1, 0, kButtonWidth, h - 2);
    else
        m_contrast->hide();
    m_memory->setGeometry(width - 40, 0, 38, h - 2);
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    StartMemoryMonitor();
    return true;
}

void CPanelStatusBarDlg::StopHideTimer()
{
    m_hideTimer.stop();
}

void CPanelStatusBarDlg::RestartHideTimer()
{
    m_hideTimer.start();
}

QString CPanelStatusBarDlg::MemoryText(uint16_t percent)
{
    return QString::asprintf("%d%%", int(percent));
}

QString CPanelStatusBarDlg::ShownMemoryText() const
{
    return m_memory->text();
}

void CPanelStatusBarDlg::UpdateMemoryText()
{
    {
        std::lock_guard lock(m_textLock);
        m_memoryText = MemoryText(CScreenManager::CurrentMemoryLoad().physical);
    }
    // The label is the user-interface thread's to change.
    QCoreApplication::postEvent(this, new platform::MessageEvent(0, UM_STATUSBAR_UPDATE_TEXT, kMemoryTextId, 0, false));
}

void CPanelStatusBarDlg::StartMemoryMonitor()
{
    if (m_monitor.joinable())
        return;
    // StopMemoryMonitor leaves the event set and the flag false. Both are put back before the
    // thread starts, or its loop could end without a reading or after the first.
    m_monitorWake.Reset();
    m_monitorRunning = true;
    m_monitor = platform::Thread([this] { MemoryMonitor(); });
}

void CPanelStatusBarDlg::MemoryMonitor()
{
    while (m_monitorRunning) {
        UpdateMemoryText();
        // The wait is also the pause between readings. A stop sets the event and ends it early, so
        // the join need not sit out the rest of the second.
        if (m_monitorWake.Wait(kMonitorWaitMs) == platform::kWaitObject0)
            break;
    }
}

void CPanelStatusBarDlg::StopMemoryMonitor()
{
    // Flag and event come before the join, which would otherwise wait on a loop that does not end.
    // Without a joinable thread the call returns at once, so the destructor may follow an explicit
    // stop.
    m_monitorRunning = false;
    m_monitorWake.Set();
    if (m_monitor.joinable())
        m_monitor.join();
}

bool CPanelStatusBarDlg::event(QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        if (m->Message() == UM_STATUSBAR_UPDATE_TEXT) {
            std::lock_guard lock(m_textLock);
            m_memory->setText(m_memoryText);
        }
        m->SetResult(0);
        return true;
    }
    return QWidget::event(e);
}

bool CPanelStatusBarDlg::eventFilter(QObject* watched, QEvent* e)
{
    // The event is passed on after this, so the button pressed still handles it. Mouse buttons
    // other than the left neither restart the timer nor trigger a command.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
                special->ResetIdleTimeCounter();
            RestartHideTimer();
            if (e->type() == QEvent::MouseButtonPress)
                OnPress(qobject_cast<QWidget*>(watched));
        }
    }
    return QWidget::eventFilter(watched, e);
}

void CPanelStatusBarDlg::OnPress(QWidget* target)
{
    const platform::WindowId main = CProductInfo::GetMainWindow();
    if (target == m_stop && !m_stopPressed) {
        // A second press on the same bar does nothing.
        m_stopPressed = true;
        platform::SendMsg(main, UM_STOP_RUNTIME, 0, 1);
        platform::PostMsg(main, UM_STOP_RUNTIME, 0, 0);
    } else if (target == m_contrast) {
        platform::PostMsg(main, UM_SHOW_CONTRAST_DLG, 0, 0);
    }
}
