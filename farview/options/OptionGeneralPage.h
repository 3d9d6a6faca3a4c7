#pragma once

#include "farview/options/OptionPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The "General" page: the default project folder, the size of the recent
// list, the start dialog and the frame fit after connecting.
class COptionGeneralPage : public COptionPage {
public:
    static constexpr int kTemplateId = 141;

    explicit COptionGeneralPage(QWidget* parent = nullptr);

    QLineEdit* PathEdit() const { return m_path; }
    QPushButton* BrowseButton() const { return m_browse; }
    QSpinBox* RecentCountSpin() const { return m_recentCount; }
    QCheckBox* ShowInitDlgCheck() const { return m_showInitDlg; }
    QCheckBox* ResizeScreenCheck() const { return m_resizeScreen; }

protected:
    void OnInitDialog() override;
    bool OnApply() override;

private:
    void Browse();

    QLineEdit* m_path;
    QPushButton* m_browse;
    QSpinBox* m_recentCount;
    QCheckBox* m_showInitDlg;
    QCheckBox* m_resizeScreen;
};
