#include "farview/runtime/PanelhostDlg.h"

#include "farview/engines/FilterManager.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/DebugLog.h"
#include "platform/QtPoster.h"

#include <QFrame>

CPanelhostDlg::CPanelhostDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CPanelhostDlg"));
}

bool CPanelhostDlg::event(QEvent* e)
{
    if (e->type() == platform::MessageEvent::EventType()) {
        auto* m = static_cast<platform::MessageEvent*>(e);
        m->SetResult(OnMessage(m->Message(), m->WParam(), m->LParam()));
        return true;
    }
    return QWidget::event(e);
}

// The view's message map. A row without a handler names a message the view
// takes that does nothing yet in this program: the system alarm, lamp,
// buzzer, communication-error and flow-alarm notices, and the boot file,
// update and download steps, whose handlers come with those windows.
struct CPanelhostDlg::Handler {
    uint32_t message;
    intptr_t (CPanelhostDlg::*handle)(uintptr_t, intptr_t);
};

namespace {

using View = CPanelhostDlg;

}  // namespace

const CPanelhostDlg::Handler* CPanelhostDlg::FindHandler(uint32_t message)
{
    static const Handler kHandlers[] = {
        {UM_STOP_RUNTIME, &View::OnStopRuntime},
        {UM_SHOW_CONTRAST_DLG, nullptr},  // sent on to screen window 0
        {UM_CLOSE_CONTRAST_DLG, nullptr},
        {UM_START_RUNTIME, &View::OnStartRuntime},
        {UM_RUN_MODULE_UPDATE, &View::OnRunModuleUpdate},
        {UM_SERVICE_COMMAND, nullptr},
        {UM_BOOTUP_INF, nullptr},
        {UM_SET_VIEW_FLAG, nullptr},
        {UM_SYSTEM_ALARM_OCCURRED, nullptr},
        {UM_SYSTEM_ALARM_REPAIRED, nullptr},
        {UM_HIDE_SYSTEM_ALARM, nullptr},
        {UM_FLOW_ALARM_CHANGED, nullptr},
        {UM_FLOW_ALARM_RESET, nullptr},
        {UM_PREPARE_DOWNLOAD, nullptr},
        {UM_RELOAD_PROJECT, nullptr},
        {UM_DOWNLOAD_PROGRESS, &View::OnDownloadProgress},
        {UM_DOWNLOAD_ERROR, nullptr},
        {UM_TOUCH_BUZZER, nullptr},
        {UM_SHOW_STATUS_BAR, nullptr},  // sent on to screen window 0
        {UM_CLOSE_COMM_STATUS, nullptr},
        {UM_PRINT_ALARM, &View::OnPrintAlarm},
        {UM_PRINT_SCREEN, nullptr},  // sent on to screen window 0
        {UM_SET_STATUS_LAMP, nullptr},
        {UM_SET_TOUCH_BUZZER, nullptr},
        {UM_INSTALL_RUNTIME_UPDATE, nullptr},
        {UM_QUERY_TOUCH_BUZZER, nullptr},
        {UM_CLEAR_STORAGE, &View::OnClearStorage},
        {UM_BACKLIGHT, nullptr},
        {UM_WRITE_DEVICE, nullptr},
        {UM_RUNTIME_NOP_301, nullptr},
        {UM_SET_BACKLIGHT_BIT, nullptr},
        {UM_RUNTIME_NOP_342, nullptr},
        {UM_RUNTIME_NOP_343, nullptr},
        {UM_COMM_TIMEOUT_STATE, nullptr},
        {UM_COMM_TIMEOUT_IDLE, nullptr},
        {UM_COMM_NAK, nullptr},
        {UM_COMM_STATUS_REFRESH, nullptr},
    };
    for (const Handler& h : kHandlers) {
        if (h.message == message)
            return &h;
    }
    return nullptr;
}

bool CPanelhostDlg::TakesMessage(uint32_t message)
{
    return FindHandler(message) != nullptr;
}

intptr_t CPanelhostDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const Handler* h = FindHandler(message);
    return h && h->handle ? (this->*h->handle)(wParam, lParam) : 0;
}

intptr_t CPanelhostDlg::OnStartRuntime(uintptr_t, intptr_t)
{
    StartRuntime();
    return 0;
}

intptr_t CPanelhostDlg::OnStopRuntime(uintptr_t, intptr_t lParam)
{
    // Bit 0: the first phase only, in which the screens stop acting.
    if ((lParam & 1) == 0)
        m_started = false;
    return 0;
}

intptr_t CPanelhostDlg::OnRunModuleUpdate(uintptr_t wParam, intptr_t)
{
    // The sender's path is the handler's to free; no update runs on the PC.
    delete[] reinterpret_cast<char16_t*>(wParam);
    return 0;
}

intptr_t CPanelhostDlg::OnDownloadProgress(uintptr_t wParam, intptr_t lParam)
{
    // These steps carry a text that the handler frees.
    if (wParam == 102 || wParam == 103 || wParam == 104 || wParam == 108)
        delete[] reinterpret_cast<char16_t*>(lParam);
    return 0;
}

intptr_t CPanelhostDlg::OnPrintAlarm(uintptr_t wParam, intptr_t)
{
    // Screen window 0 would take the request over; the view holds none, so
    // the request ends here.
    delete[] reinterpret_cast<uint8_t*>(wParam);
    return 0;
}

intptr_t CPanelhostDlg::OnClearStorage(uintptr_t wParam, intptr_t lParam)
{
    if (CFilterManager* engines = CFilterManager::GetInstance())
        engines->ClearStorage(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    return 0;
}

void CPanelhostDlg::StartRuntime()
{
    // The screen box and the screen commands ask the project's properties
    // and screen list (both from the uploaded project's data folder), the
    // authority and screen-mode commands the PC's screen state.
    CProjectProperty* property = CProjectProperty::Instance();
    property->Init();
    uint32_t version = 0;
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("property.dat");
    if (!property->LoadPropertyFile(path, version))
        platform::DebugLog(QStringLiteral("runtime view: the project's property.dat cannot be loaded"));
    CScreenList::Instance()->Init();
    // The PC's screen state: the control authority and the screen mode live there.
    CFvrScreenMgr::Instance();
    m_started = true;
}

QWidget* CreateChildView(QWidget* parent, const std::function<QWidget*(QWidget*)>& make, int id)
{
    QWidget* view = make ? make(parent) : nullptr;
    if (!view)
        return nullptr;
    view->setProperty("childId", id);
    if (auto* frame = qobject_cast<QFrame*>(view))
        frame->setFrameShape(QFrame::Box);
    view->setGeometry(0, 0, 0, 0);
    view->show();
    return view;
}
