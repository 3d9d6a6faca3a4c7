#pragma once

#include <QTimer>
#include <QWidget>

class CTreeListCtrl;

// Shows the whole text of a cell too narrow for it, over the cell, fading in
// and out. It never takes the focus and lets the mouse through.
class CTreeListTipCtrl : public QWidget {
public:
    static constexpr int kFadeStep = 10;
    static constexpr int kFadeInMs = 500;
    static constexpr int kFadeOutMs = 200;

    explicit CTreeListTipCtrl(CTreeListCtrl* list);

    // Shows text over cell (the control's viewport coordinates) when the
    // cell is narrower than the text + 5; 1 when shown.
    int Show(const QRect& cell, const QString& text, Qt::Alignment alignment);
    void Hide();
    int Opacity() const { return m_opacity; }
    QRect ShownCell() const { return m_cell; }
    QRect TipRect() const { return m_tipRect; }
    // One tick of the fade in (true) or out; what the timers call.
    void FadeTick(bool in);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyOpacity();

    CTreeListCtrl* m_list;
    QTimer m_fadeIn;
    QTimer m_fadeOut;
    int m_opacity = 0;
    QRect m_cell;
    QRect m_tipRect;  // screen coordinates
    QString m_text;
};
