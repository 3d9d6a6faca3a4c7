#pragma once

#include "platform/Poster.h"

#include <cstdint>

class CUserConfirmDlg;
class QWidget;

// What objects and actions ask of the window that shows their screen. The
// objects only draw into the screen's image; the window layer (vistel's ui
// part) installs the port that shows that image again and asks the operator's
// questions. Without a port (headless tools, fuzzing) nothing is shown and
// no question is asked, so the screens' core links no window classes.
class CScreenViewPort {
public:
    virtual ~CScreenViewPort() = default;

    // Shows again what the objects drew into the view's screen image.
    virtual void Refresh(QWidget* view) = 0;
    // Opens the Yes/No question of a confirmation switch asked at (x, y) in
    // the view, answering to the screen window; null when it cannot open.
    virtual CUserConfirmDlg* AskConfirmation(QWidget* view, platform::WindowId screen, int x, int y,
                                             uint32_t closeMs) = 0;
    // Withdraws an open question: the screen window hears "No".
    virtual void CancelConfirmation(CUserConfirmDlg* dialog) = 0;

    // The installed port, or null. Installed once at start, before any
    // screen exists; a test may install its own and take it back (null).
    static CScreenViewPort* Installed();
    static void Install(CScreenViewPort* port);
};
