#pragma once

#include <QString>

namespace kadkit {

// The range, position and text of a text progress bar. The position is not
// limited to the range.
class TextProgressModel {
public:
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    int Pos() const { return m_pos; }
    int Step() const { return m_step; }
    int SetStep(int step);

    // Stores the position for a bar of clientWidth pixels and returns the
    // previous one, or -1 (nothing changed) while the upper bound is 0.
    // redraw tells whether the bar's width changed since it was last drawn.
    int SetPos(int pos, int clientWidth, bool& redraw);
    // The window text "Prefix: 50 %" (or "50 %") of a position measured
    // from 0 to the upper bound (-1 means the upper bound); false, with
    // nothing changed but the prefix, while the upper bound is 0.
    bool SetPosText(int pos, const QString* prefix, int& resolvedPos);
    // After a resize the last drawn width means nothing.
    void ForgetBarWidth() { m_lastBarWidth = -1; }

    // Whether the bar is drawn by its own rules (lower below upper).
    bool HasRange() const { return m_lower < m_upper; }
    double Fraction() const;
    int BarWidth(int clientWidth) const;
    // The window text when set, else the percentage.
    QString Text() const;
    void SetWindowText(const QString& text) { m_text = text; }
    const QString& WindowText() const { return m_text; }

private:
    int m_pos = 0;
    int m_upper = 0;
    int m_lower = 0;
    int m_step = 1;
    QString m_text;
    QString m_prefix;
    int m_lastBarWidth = -1;
};

}  // namespace kadkit
