/*
 * Repaints a screen's view and puts a question inside it, both through Qt widgets.
 */
#include "vistel/ui/WidgetViewPort.h"

#include "vistel/actions/ActionActivator.h"
#include "vistel/ui/UserConfirmDlg.h"

#include <QWidget>

void CWidgetViewPort::Refresh(QWidget* view)
{
    if (view)
        view->update();
}

CUserConfirmDlg* CWidgetViewPort::AskConfirmation(QWidget* view, platform::WindowId screen, int x, int y,
                                                  uint32_t closeMs)
{
    if (!view)
        return nullptr;
    // The view is the dialog's Qt parent, so deleting the view deletes a question still open in
    // it.
    auto* dialog = new CUserConfirmDlg(view);
    dialog->SetParentHWND(screen);
    dialog->setCursor(Qt::ArrowCursor);
    dialog->move(CDialogActivator::_ClampPosition(dialog->size(), view->size(), x, y));
    dialog->SetCloseTimer(closeMs);
    dialog->show();
    return dialog;
}

void CWidgetViewPort::CancelConfirmation(CUserConfirmDlg* dialog)
{
    if (dialog)
        dialog->Cancel();
}

void CWidgetViewPort::InstallForWidgets()
{
    // The static object lives until the program ends, and a repeated call installs the same one
    // again.
    static CWidgetViewPort port;
    CScreenViewPort::Install(&port);
}
