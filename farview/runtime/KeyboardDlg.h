#pragma once

#include "farview/runtime/SecurityKeyboard.h"

#include <QString>

// The full security keyboard: 47 character keys in four rows, normal or
// shifted, with the level text after "Security " in its caption. Templates
// 197 (small, for 320-pixel displays), 198 (large) and 208 (with the user-id
// list).
class CKeyboardDlg : public CSecurityKeyboard {
public:
    static constexpr int kKeyCount = 47;
    static const QString kNormalLayout;
    static const QString kShiftedLayout;

    CKeyboardDlg(int templateId, QWidget* parent = nullptr);
    ~CKeyboardDlg() override;

    void SetLevelText(const QString& text) override { m_levelText = text; }
    QChar KeyChar(int index) const override;
    int KeyCount() const override { return kKeyCount; }

protected:
    bool CreateFromTemplate() override;
    void LabelKeys() override;
    void OnShift() override { LabelKeys(); }
    // A touch on the keyboard counts as operator activity.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
