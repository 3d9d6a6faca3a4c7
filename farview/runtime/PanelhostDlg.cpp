#include "farview/runtime/PanelhostDlg.h"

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

intptr_t CPanelhostDlg::OnMessage(uint32_t message, uintptr_t, intptr_t)
{
    if (message == UM_START_RUNTIME)
        StartRuntime();
    else if (message == UM_STOP_RUNTIME)
        m_started = false;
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
