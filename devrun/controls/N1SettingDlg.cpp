#include "devrun/controls/N1SettingDlg.h"

#include "devrun/controls/ArrowButton.h"
#include "devrun/controls/NumPadEdit.h"
#include "devrun/controls/ResourceHelper.h"
#include "devrun/linkshare/N1TokenManager.h"
#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

struct Row {
    const char* label;
    int edit;
    int down;
    int up;
    int minimum;
    int maximum;
};

constexpr Row kRows[] = {
    {"N:1 &station number:", CN1SettingDlg::IDC_STATION, CN1SettingDlg::IDC_STATION_DOWN,
     CN1SettingDlg::IDC_STATION_UP, 0, 15},
    {"Number of &Orsa Panel:", CN1SettingDlg::IDC_PANELS, CN1SettingDlg::IDC_PANELS_DOWN,
     CN1SettingDlg::IDC_PANELS_UP, 1, 16},
    {"Master Holding Time(sec):", CN1SettingDlg::IDC_HOLDING, CN1SettingDlg::IDC_HOLDING_DOWN,
     CN1SettingDlg::IDC_HOLDING_UP, 1, 60},
};

uint8_t ReadByte(const QWidget* edit)
{
    return static_cast<uint8_t>(ScanLeadingInt(GetWindowText(edit)).value_or(0) & 0xFF);
}

}  // namespace

CN1SettingDlg::CN1SettingDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("N:1 Settings"));
    auto* grid = new QGridLayout(this);
    m_pUseN1 = new QCheckBox(QStringLiteral("Use N:1 Communication"), this);
    SetDlgCtrlID(m_pUseN1, IDC_USE_N1);
    connect(m_pUseN1, &QCheckBox::clicked, this, [this] { OnUseN1Clicked(); });
    grid->addWidget(m_pUseN1, 0, 0, 1, 4);
    int row = 1;
    for (const Row& r : kRows) {
        auto* label = new QLabel(QString::fromLatin1(r.label), this);
        auto* edit = new CNumPadEdit(this);
        SetDlgCtrlID(edit, r.edit);
        edit->SetRange(r.minimum, r.maximum);
        label->setBuddy(edit);
        auto* down = new CArrowButton(this);
        down->setText(QStringLiteral("-"));
        SetDlgCtrlID(down, r.down);
        down->Init(ARROW_DOWN, static_cast<unsigned>(r.edit), r.minimum, r.maximum);
        auto* up = new CArrowButton(this);
        up->setText(QStringLiteral("+"));
        SetDlgCtrlID(up, r.up);
        up->Init(ARROW_UP, static_cast<unsigned>(r.edit), r.minimum, r.maximum);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(down, row, 2);
        grid->addWidget(up, row, 3);
        m_pEdits[row - 1] = edit;
        m_pArrows[2 * (row - 1)] = down;
        m_pArrows[2 * (row - 1) + 1] = up;
        ++row;
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetDlgCtrlID(ok, IDOK);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgCtrlID(cancel, IDCANCEL);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(ok, row, 2);
    grid->addWidget(cancel, row, 3);
}

CN1SettingDlg::~CN1SettingDlg() = default;

int CN1SettingDlg::DoModal()
{
    CResourceHelper resources(GetCollectorResourceModule());
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CN1SettingDlg::showEvent(QShowEvent* event)
{
    LoadControls();
    QDialog::showEvent(event);
}

void CN1SettingDlg::LoadControls()
{
    m_pUseN1->setChecked(m_bUseN1 != 0);
    const uint8_t values[] = {m_nStation, m_nPanels, m_nHoldingTime};
    for (int i = 0; i < 3; ++i)
        SetWindowText(m_pEdits[i], QString::number(values[i]));
    EnableEdits(m_bUseN1 != 0);
}

void CN1SettingDlg::EnableEdits(bool on)
{
    for (CNumPadEdit* edit : m_pEdits)
        edit->setEnabled(on);
    for (CArrowButton* arrow : m_pArrows)
        arrow->setEnabled(on);
}

void CN1SettingDlg::OnUseN1Clicked()
{
    EnableEdits(m_pUseN1->isChecked());
}

void CN1SettingDlg::OnOK()
{
    m_bUseN1 = m_pUseN1->isChecked() ? 1 : 0;
    m_nStation = ReadByte(m_pEdits[0]);
    m_nPanels = ReadByte(m_pEdits[1]);
    m_nHoldingTime = ReadByte(m_pEdits[2]);
    if (m_bUseN1 && m_nStation >= m_nPanels) {
        ShowMessage(QStringLiteral("Number of HMIs should be bigger than N:1 station number"));
        return;
    }
    done(QDialog::Accepted);
}

void CN1SettingDlg::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
    box.exec();
}

void InstallN1SettingDialog()
{
    N1TokenManager::SetSettingsEditor([](N1TokenManager::Settings& settings) {
        CN1SettingDlg dialog;
        dialog.m_bUseN1 = settings.enabled;
        dialog.m_nStation = settings.station;
        dialog.m_nPanels = settings.panels;
        dialog.m_nHoldingTime = settings.holdingSeconds;
        if (dialog.DoModal() != IDOK)
            return false;
        settings = {dialog.m_nStation, dialog.m_nPanels, dialog.m_bUseN1, dialog.m_nHoldingTime};
        return true;
    });
}
