#pragma once

// Frames, views and the documents they show, over the Qt main window: a frame
// is a top-level window (or a sub-window of a multi-document area), a view is
// the widget in it that shows a document.

class QWidget;

// A document the program has open, as the frame helpers see it.
class CKadDocument {
public:
    virtual ~CKadDocument() = default;
    // The first view showing the document; null when it has none.
    virtual QWidget* GetFirstView() const = 0;
    // A new frame with a view of the document, not yet shown; null when none
    // can be made.
    virtual QWidget* CreateNewFrame() = 0;
};

// Brings the view's frame forward when it is not the active one (restoring it
// when minimised), then gives the view the focus. Null does nothing.
void _ActivateFrame(QWidget* view);
// Activates the document's first view; a document without one gets a new
// frame, shown. Null does nothing.
void _OpenDocument(CKadDocument* document);
// The view of the main window's active frame: the central widget of the main
// window, or of the active sub-window when the centre is a multi-document
// area. Null without a main window or a view.
QWidget* _GetActiveView();
