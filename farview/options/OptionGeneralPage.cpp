/*
 * Binds the general options to their profile values: OnInitDialog fills the controls, edits mark
 * the page changed, and OnApply writes every value in one go. The folder can be typed or picked,
 * and both ways end in the path edit, whose textChanged does the marking.
 */
#include "farview/options/OptionGeneralPage.h"

#include "farview/shell/AppProfile.h"
#include "kadkit/ui/NumSpinCtrl.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

COptionGeneralPage::COptionGeneralPage(QWidget* parent)
    : COptionPage(kTemplateId, parent),
      m_path(new QLineEdit(this)),
      m_browse(new QPushButton(ControlText(1018), this)),
      m_showInitDlg(new QCheckBox(ControlText(1021), this)),
      m_resizeScreen(new QCheckBox(ControlText(1023), this))
{
    auto* pathRow = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->addWidget(m_path, 1);
    pathLayout->addWidget(m_browse);
    AddRow(pathRow, 1017);
    m_recentCount = AddNumber(1, 15, 1, QString(), 1019);
    AddRow(m_showInitDlg, 1021);
    AddRow(m_resizeScreen, 1023);

    connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(m_path, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
    // Both ways to change the count are watched: text typed in the buddy edit and steps of the
    // arrows.
    connect(m_recentCount->GetBuddy(), &QLineEdit::textChanged, this, [this] { MarkChanged(); });
    m_recentCount->SetDeltaposHandler([this](int) { MarkChanged(); });
    connect(m_showInitDlg, &QCheckBox::toggled, this, [this] { MarkChanged(); });
    connect(m_resizeScreen, &QCheckBox::toggled, this, [this] { MarkChanged(); });
}

void COptionGeneralPage::Browse()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), m_path->text());
    // A cancelled dialog returns an empty string, and the path then stays as it is.
    if (!folder.isEmpty())
        m_path->setText(folder);
}

void COptionGeneralPage::OnInitDialog()
{
    m_path->setText(CAppProfile::GetString(profile::kDefaultProjectPath));
    m_showInitDlg->setChecked(CAppProfile::GetInt(profile::kShowInitDlg) != 0);
    m_resizeScreen->setChecked(CAppProfile::GetInt(profile::kResizeScreen) != 0);
    m_recentCount->SetPos(CAppProfile::GetInt(profile::kMRUCount));
}

bool COptionGeneralPage::OnApply()
{
    // Read first, so that a typed count is brought into 1 to 15 before anything is written: 20 is
    // stored as 15.
    const int recentCount = static_cast<int>(TakeNumber(m_recentCount));
    bool ok = CAppProfile::WriteString(profile::kDefaultProjectPath, m_path->text());
    ok &= CAppProfile::WriteInt(profile::kShowInitDlg, m_showInitDlg->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kResizeScreen, m_resizeScreen->isChecked() ? 1 : 0);
    ok &= CAppProfile::WriteInt(profile::kMRUCount, recentCount);
    return ok;
}
