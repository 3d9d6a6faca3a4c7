#pragma once

#include "farview/runtime/SecurityKeyboard.h"

#include <QString>

// The small security keyboard for 320-pixel displays: 26 keys six to a row
// that show one of three pages (letters, a numeric pad, symbols), switched
// with "Ch1" and "Ch2". Templates 201 and 209 (with the user-id list). It
// ignores the level text, so its caption reads "Security " alone.
class CTinyKeyboard : public CSecurityKeyboard {
public:
    static constexpr int kKeyCount = 26;
    enum Page { Letters = 0, Digits = 1, Symbols = 2 };

    CTinyKeyboard(int templateId, QWidget* parent = nullptr);
    ~CTinyKeyboard() override;

    void SetLevelText(const QString&) override {}
    QChar KeyChar(int index) const override;
    int KeyCount() const override { return kKeyCount; }
    int GetPage() const { return m_nPage; }
    // The layout of a page, with or without shift (only letters shift).
    static QString Layout(int page, bool shift);

protected:
    bool CreateFromTemplate() override;
    void LabelKeys() override;
    void OnShift() override;
    bool OnOwnCommand(int id) override;

private:
    void GoToPage(int page, int page1Label, int page2Label);

    int m_nPage = Letters;
    // Indexes into the page-button labels "ABC", "123", "?$!".
    int m_page1Label = 1;
    int m_page2Label = 2;
};
