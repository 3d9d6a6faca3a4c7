#pragma once

#include <QPointer>
#include <QRect>

#include <cstdint>
#include <vector>

class QWidget;

// Edges of a dialog's client area that moved since the last resize: bit 0
// left, bit 1 top, bit 2 right, bit 3 bottom.
enum : unsigned {
    MOVED_LEFT = 0x1,
    MOVED_TOP = 0x2,
    MOVED_RIGHT = 0x4,
    MOVED_BOTTOM = 0x8,
};

// The flag bits beside a control's four side rules.
enum : uint32_t {
    ITEMCTRL_EXCLUDE_ERASE = 0x10000,  // keep the dialog's background erase off the control
    ITEMCTRL_REPAINT = 0x20000,        // repaint the control and the place it left after a move
};

// One move of a resize batch: the control, where it was and where it goes.
struct DeferredMove {
    QPointer<QWidget> control;
    QRect from;
    QRect to;
    bool repaint = false;
};
// Moves gathered while a dialog is laid out and applied together, so the
// dialog repaints once for all of them.
using DeferredMoves = std::vector<DeferredMove>;
void EndDeferredMoves(const DeferredMoves& moves, QWidget* dialog);

// The rectangle a control takes in a dialog's layout. For a combo box it
// reaches down to the bottom of its dropped-down list, as a combo's bottom
// rule sizes the list and not the field; for any other control it is the
// control's geometry.
QRect LayoutRect(const QWidget* control);
// Puts a control at a layout rectangle. A combo box keeps the height of its
// field, and its list shows as many rows as the rest of the rectangle holds
// (at least one) and its frame is at most that high; the list's height is
// kept for LayoutRect.
void SetLayoutRect(QWidget* control, const QRect& rect);
// The part of a layout rectangle the control covers while it is closed: the
// field of a combo box, the whole rectangle of any other control.
QRect ClosedPart(const QWidget* control, const QRect& layout);

// The resize rules of one control of a resizable dialog. Each side has a rule
// of 4 bits (left bits 0-3, right 4-7, top 8-11, bottom 12-15):
//   0 stays (but takes its current position when the other side of the axis
//     is proportional, 4 or 5);
//   1 the far edge follows the dialog's change in size since the last layout;
//   2 both edges follow it;
//   3 centred at a ratio of the client extent;
//   4 both edges scale with the client extent against the initial one;
//   5 both edges move with the growth since the initial layout, by ratios.
// Rectangles are in the dialog's client coordinates (a combo box's down to
// the bottom of its dropped-down list, see LayoutRect); results truncate.
class CItemCtrl {
public:
    CItemCtrl() = default;

    // Copies every field.
    void Assign(const CItemCtrl& other) { *this = other; }

    int GetRule(unsigned side) const;  // side: 0 left, 1 right, 2 top, 3 bottom

    // Where the control goes when the client area became newClient (the last
    // layout was at lastClient, the first at initClient) and the edges in
    // movedEdges moved; `current` is where the control is now. Updates the
    // stored rectangle as the rules say, and answers false when the control
    // stays where it is.
    bool Place(const QRect& current, unsigned movedEdges, const QRect& newClient, const QRect& lastClient,
               const QRect& initClient, QRect* target);

    // Looks up the control of this entry in dialog and adds its move, if it
    // has one, to the batch.
    DeferredMoves& OnSize(DeferredMoves& batch, unsigned movedEdges, const QRect& newClient, const QRect& lastClient,
                          const QRect& initClient, QWidget* dialog);

    int m_nID = 0;
    uint32_t m_dwRules = ITEMCTRL_EXCLUDE_ERASE;
    QRect m_rcCtrl;
    double m_dRatioX = 1.0;
    double m_dRatioCx = 1.0;
    double m_dRatioY = 1.0;
    double m_dRatioCy = 1.0;
};
