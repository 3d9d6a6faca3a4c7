#pragma once

#include "farview/options/OptionPage.h"

class CNumSpinCtrl;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The "General" page: the default project folder, the size of the recent
// list, the start dialog and the frame fit after connecting.
class COptionGeneralPage : public COptionPage {
public:
    static constexpr int kTemplateId = 141;

    explicit COptionGeneralPage(QWidget* parent = nullptr);

    QLineEdit* PathEdit() const { return m_path; }
    QPushButton* BrowseButton() const { return m_browse; }
    CNumSpinCtrl* RecentCountSpin() const { return m_recentCount; }
    QCheckBox* ShowInitDlgCheck() const { return m_showInitDlg; }
    QCheckBox* ResizeScreenCheck() const { return m_resizeScreen; }

protected:
    void OnInitDialog() override;
    bool OnApply() override;

private:
    void Browse();

    QLineEdit* m_path;
    QPushButton* m_browse;
    CNumSpinCtrl* m_recentCount = nullptr;
    QCheckBox* m_showInitDlg;
    QCheckBox* m_resizeScreen;
};
