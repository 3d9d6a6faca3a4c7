#pragma once

#include "kadkit/ui/NumSpinModel.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>

class CBuddyEdit;
class QToolButton;

// An up-down pair of arrows that steps a floating value and shows it in its
// buddy edit, as a number or a word.
class CNumSpinCtrl : public QWidget {
public:
    explicit CNumSpinCtrl(QWidget* parent = nullptr);
    ~CNumSpinCtrl() override;

    // The edit that shows the value; the pair is tied both ways.
    void SetBuddy(CBuddyEdit* edit);
    CBuddyEdit* GetBuddy() const { return m_buddy; }

    void SetRangeAndDelta(double minimum, double maximum, double step);
    void GetRangeAndDelta(double& minimum, double& maximum, double& step) const;
    // Clamps the value to the range and shows it.
    void SetPos(double value);
    // The value the buddy shows now; 0 without a buddy.
    double GetPos() const;
    void SetFormatString(const QString& format);
    void SetListString(const QString& words);
    void SetDecimalPlaces(int places) { m_model.SetDecimalPlaces(places); }
    int GetDecimalPlaces() const { return m_model.GetDecimalPlaces(); }
    void SetTrimTrailingZeros(int trim) { m_model.SetTrimTrailingZeros(trim != 0); }
    int GetTrimTrailingZeros() const { return m_model.GetTrimTrailingZeros() ? 1 : 0; }
    void SetDouble(int floating) { m_model.SetDouble(floating != 0); }
    // Going past an end starts again at the other end.
    void SetWrap(bool wrap) { m_model.SetWrap(wrap); }

    // One press of an arrow: +1 up, -1 down.
    void OnDeltapos(int change);

    // The parent's notification of an arrow press, with the change.
    void SetDeltaposHandler(std::function<void(int)> handler) { m_onDeltapos = std::move(handler); }

protected:
    void SetIntPos(double value);
    void SetValueForBuddy(double value);
    void InitSpinCtrl();

private:
    kadkit::NumSpinModel m_model;
    CBuddyEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_udLow = 0;
    int m_udHigh = 100;
    int16_t m_udPos = 0;
    std::function<void(int)> m_onDeltapos;
};

// The edit beside a numeric spin control: typed text is clamped and shown in
// the control's own form when the edit loses the focus.
class CBuddyEdit : public QLineEdit {
public:
    explicit CBuddyEdit(QWidget* parent = nullptr);
    ~CBuddyEdit() override;

    void SetBuddy(CNumSpinCtrl* spin);
    CNumSpinCtrl* GetBuddy() const { return m_spin; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    CNumSpinCtrl* m_spin = nullptr;
};
