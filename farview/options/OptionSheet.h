#pragma once

#include "farview/options/OptionOnlinePage.h"

#include <QDialog>

#include <vector>

class COptionControlPage;
class COptionGeneralPage;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;

// The options sheet: the Online, Control and General pages. A page reads its
// values when it is first shown; OK writes every page that was shown, Apply
// the current page only, Cancel nothing.
class COptionSheet : public QDialog {
public:
    // The adapter list and whether a panel is connected go to the Online page.
    explicit COptionSheet(COptionOnlinePage::AdapterLister lister, bool connected, QWidget* parent = nullptr);

    // Runs the sheet modally inside the language resources; Accepted after OK.
    int DoModal();

    COptionOnlinePage* OnlinePage() const { return m_online; }
    COptionControlPage* ControlPage() const { return m_control; }
    COptionGeneralPage* GeneralPage() const { return m_general; }
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ApplyButton() const { return m_apply; }

    void ShowPage(int index);
    // What the OK and Apply buttons do; false when a setting could not be written.
    bool OnOK();
    bool OnApplyNow();

private:
    void UpdateApply();

    QTabWidget* m_tabs = nullptr;
    COptionOnlinePage* m_online = nullptr;
    COptionControlPage* m_control = nullptr;
    COptionGeneralPage* m_general = nullptr;
    std::vector<COptionPage*> m_pages;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_apply = nullptr;
};
