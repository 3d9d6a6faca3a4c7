#pragma once

#include "kadkit/ui/TextProgressModel.h"

#include <QColor>
#include <QWidget>

// A progress bar that draws itself: a bar over a background with a text
// centred across both, in one colour over the bar and another over the
// background.
class CTextProgressCtrl : public QWidget {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper) { m_model.SetRange(lower, upper); }
    void GetRange(int& lower, int& upper) const;
    // The previous position, or -1 while the upper bound is 0. Redraws only
    // when the bar's width changes.
    int SetPos(int pos);
    int GetPos() const { return m_model.Pos(); }
    int OffsetPos(int delta) { return SetPos(m_model.Pos() + delta); }
    int StepIt() { return SetPos(m_model.Pos() + m_model.Step()); }
    int SetStep(int step) { return m_model.SetStep(step); }
    void SetShowText(int show);
    // Shows "Prefix: 50 %" for pos (-1: the upper bound) and moves there.
    int SetPosText(int pos, const QString* prefix);
    // The window text; an empty text shows the percentage.
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_model.WindowText(); }
    QString DisplayedText() const { return m_model.Text(); }

    void SetForeColour(const QColor& c) { m_bar = c; }
    QColor GetForeColour() const { return m_bar; }
    void SetBkColour(const QColor& c) { m_background = c; }
    QColor GetBkColour() const { return m_background; }
    void SetTextForeColour(const QColor& c) { m_textOverBackground = c; }
    QColor GetTextForeColour() const { return m_textOverBackground; }
    void SetTextBkColour(const QColor& c) { m_textOverBar = c; }
    QColor GetTextBkColour() const { return m_textOverBar; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintDefault();

    kadkit::TextProgressModel m_model;
    bool m_showText = true;
    QColor m_bar;
    QColor m_background;
    QColor m_textOverBackground;
    QColor m_textOverBar;
};
