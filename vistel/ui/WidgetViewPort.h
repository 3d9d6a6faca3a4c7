#pragma once

#include "vistel/actions/ScreenViewPort.h"

// The screen port of the program's windows: a view is a QWidget that shows
// its screen's image, and a question is a CUserConfirmDlg inside it.
class CWidgetViewPort : public CScreenViewPort {
public:
    void Refresh(QWidget* view) override;
    CUserConfirmDlg* AskConfirmation(QWidget* view, platform::WindowId screen, int x, int y,
                                     uint32_t closeMs) override;
    void CancelConfirmation(CUserConfirmDlg* dialog) override;

    // Installs the one port of the program's windows; call once at start.
    static void InstallForWidgets();
};
