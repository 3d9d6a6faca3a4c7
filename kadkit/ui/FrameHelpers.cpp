/*
 * Finds the frame around a view and brings it forward, for plain main windows and for
 * multi-document areas alike. Opening a document reuses its first view through _ActivateFrame, and
 * creates a frame when there is no view.
 */
#include "kadkit/ui/FrameHelpers.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace {

// The frame a view lives in: its sub-window, else its top-level window.
QWidget* FrameOf(QWidget* view)
{
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (qobject_cast<QMdiSubWindow*>(w))
            return w;
    }
    return view->window();
}

QMainWindow* MainWindow()
{
    // While a dialog or another program is active, this cast fails and the first main window among
    // the top-level widgets serves instead.
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()))
        return active;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(top))
            return main;
    }
    return nullptr;
}

QWidget* ActiveFrame(QMainWindow* main)
{
    // The result is null when the area has no active sub-window; callers must allow for that.
    if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget()))
        return area->activeSubWindow();
    return main;
}

}  // namespace

void _ActivateFrame(QWidget* view)
{
    if (!view)
        return;
    QWidget* frame = FrameOf(view);
    QMainWindow* main = MainWindow();
    const bool active = main && ActiveFrame(main) == frame && frame->isVisible() && !frame->isMinimized();
    if (!active) {
        // A minimised frame needs showNormal, as show would leave it minimised.
        if (frame->isMinimized())
            frame->showNormal();
        else
            frame->show();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
        frame->raise();
        frame->activateWindow();
    }
    // Runs even when the frame was already active, since the focus may be on another widget in it.
    view->setFocus(Qt::OtherFocusReason);
}

void _OpenDocument(CKadDocument* document)
{
    if (!document)
        return;
    if (QWidget* view = document->GetFirstView()) {
        _ActivateFrame(view);
        return;
    }
    if (QWidget* frame = document->CreateNewFrame())
        frame->show();
}

QWidget* _GetActiveView()
{
    QMainWindow* main = MainWindow();
    if (!main)
        return nullptr;
    QWidget* frame = ActiveFrame(main);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame))
        return sub->widget();
    return frame ? main->centralWidget() : nullptr;
}
