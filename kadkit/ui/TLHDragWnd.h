#pragma once

#include <QWidget>

class CTreeListCtrl;

namespace kadkit {
// Whether top-level windows can be put at screen coordinates. Some Linux
// compositors (Wayland) refuse it; there the drag feedback windows are
// simply not shown and the drags work without them.
bool CanPlaceTopLevelWindows();
// Whether top-level windows are blended with what lies under them (a
// compositor runs); without it the feedback windows are drawn opaque.
bool CanUseTranslucentWindows();
}  // namespace kadkit

// The caption of a header column, following the mouse while it is dragged;
// translucent where the platform allows.
class CTLHDragWnd : public QWidget {
public:
    CTLHDragWnd(CTreeListCtrl* list, int column);
    void Place(const QRect& screenRect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CTreeListCtrl* m_list;
    int m_column;
};

// Two red arrows pointing at the place where a dragged column would go, one
// from above the header and one from below it.
class CTLHDropWnd : public QWidget {
public:
    explicit CTLHDropWnd(int headerHeight);
    // Shows it with its arrow tips on the boundary at the given top-left.
    void Place(QPoint screenTopLeft);

protected:
    void paintEvent(QPaintEvent* event) override;
};
