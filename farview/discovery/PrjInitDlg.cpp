/*
 * Builds the connection dialog and turns the user's choice into an address or a project path,
 * which the caller reads from the public members. The constructor only creates the controls;
 * OnInitDialog then loads the saved settings, fills the recent list and writes the controls.
 * UpdateData moves the address and the check boxes between controls and members, while
 * OnModeClicked keeps the mode current. OnOK takes the controls over, finds a path where the mode
 * needs one, and stores the settings just before it accepts.
 */
#include "farview/discovery/PrjInitDlg.h"

#include "farview/discovery/NetworkAdapters.h"
#include "farview/discovery/ScanNimDlg.h"
#include "farview/documents/ProjectFile.h"
#include "farview/shell/AppProfile.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/shell/ResManager.h"
#include "kadkit/ui/ListCtrlEx.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The hook is a function-local static, created on first use and shared by the whole process, so
// one that is set stays in force for later dialogs until an empty one replaces it. Scanner works
// the same way.
CPrjInitDlg::DocumentChooser& Chooser()
{
    static CPrjInitDlg::DocumentChooser chooser;
    return chooser;
}

CPrjInitDlg::ScanRunner& Scanner()
{
    static CPrjInitDlg::ScanRunner runner;
    return runner;
}

QString ChooseDocument(QWidget* parent)
{
    if (Chooser())
        return Chooser()(parent);
    // The documents' own open dialog: their filter, starting in the folder
    // last chosen, which a choice updates.
    CProjectFile document;
    document.SetUp(nullptr, QString::fromLatin1(CProjectFile::kFilterFormat),
                   QString::fromLatin1(CProjectFile::kExtension), CProjectDocument::kSignature,
                   CProjectDocument::kVersion);
    return document.FileDialog(1, QString::fromLatin1(CProjectFile::kExtension), QString());
}

bool RunScan(QWidget* parent, uint32_t& address)
{
    if (Scanner())
        return Scanner()(parent, address);
    // m_nMultiSelect keeps its default of 0 here, so the address comes from the one selected row.
    // A cancelled scan leaves the caller's address unwritten.
    CScanNimDlg scan(parent);
    if (scan.DoModal() != QDialog::Accepted)
        return false;
    address = scan.m_dwChosenAddress;
    return true;
}

}  // namespace

void CPrjInitDlg::SetDocumentChooserForTesting(DocumentChooser chooser)
{
    Chooser() = std::move(chooser);
}

void CPrjInitDlg::SetScanRunnerForTesting(ScanRunner runner)
{
    Scanner() = std::move(runner);
}

CPrjInitDlg::CPrjInitDlg(const QStringList& recent, QWidget* parent) : QDialog(parent), m_recent(recent)
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog ? dialog->title : QStringLiteral("New Connection"));

    auto* layout = new QVBoxLayout(this);
    const std::pair<int, const char*> radios[] = {
        {IDC_RADIO_IP, "Connect to following &IP address"},
        {IDC_RADIO_EXISTING, "Connect after opening &existing project"},
        {IDC_RADIO_RECENT, "Connect after opening &recent project"},
    };
    // The radio buttons share one parent, so Qt keeps them mutually exclusive although the address
    // row is laid out between them.
    for (const auto& [id, fallback] : radios) {
        auto* radio = new QRadioButton(TextOf(dialog, id, fallback), this);
        m_radios[id] = radio;
        // clicked does not fire for setChecked, so UpdateData can set a radio button without
        // running OnModeClicked. The init capture is there because a lambda cannot capture a
        // structured binding by name before C++20.
        connect(radio, &QRadioButton::clicked, this, [this, id = id] { OnModeClicked(id); });
        layout->addWidget(radio);
        if (id == IDC_RADIO_IP) {
            auto* row = new QHBoxLayout;
            m_address = new QLineEdit(this);
            m_address->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})")), m_address));
            m_scan = new QPushButton(TextOf(dialog, IDC_SCAN, "Scan"), this);
            connect(m_scan, &QPushButton::clicked, this, [this] { OnScan(); });
            row->addWidget(m_address);
            row->addWidget(m_scan);
            layout->addLayout(row);
        }
    }
    m_fullPath = new QCheckBox(TextOf(dialog, IDC_FULL_PATH, "Show &full path"), this);
    connect(m_fullPath, &QCheckBox::clicked, this, [this] { OnFullPathClicked(); });
    layout->addWidget(m_fullPath);
    // One column across the list, full-row selection and grid lines.
    m_recentList = new CListCtrlEx(this);
    m_recentList->InsertColumn(0, QString());
    m_recentList->horizontalHeader()->setStretchLastSection(true);
    m_recentList->horizontalHeader()->hide();
    m_recentList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_recentList->setShowGrid(true);
    connect(m_recentList, &QTableWidget::cellDoubleClicked, this, [this] { OnRecentDoubleClicked(); });
    layout->addWidget(m_recentList);
    m_connectRight =
        new QCheckBox(TextOf(dialog, IDC_CONNECT_RIGHT, "&Request control authority after connection"), this);
    layout->addWidget(m_connectRight);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(TextOf(dialog, 1, "&Connect"), QDialogButtonBox::AcceptRole);
    buttons->addButton(TextOf(dialog, 2, "Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// OnInitDialog acts only once, so a caller may run it first and change members or controls without
// this call loading the settings over them.
int CPrjInitDlg::DoModal()
{
    CResManager res;
    OnInitDialog();
    return exec();
}

QAbstractButton* CPrjInitDlg::OkButton() const
{
    return m_ok;
}

QWidget* CPrjInitDlg::Control(int id) const
{
    switch (id) {
    case IDC_IPADDRESS:
        return m_address;
    case IDC_SCAN:
        return m_scan;
    case IDC_RECENT_LIST:
        return m_recentList;
    case IDC_FULL_PATH:
        return m_fullPath;
    case IDC_CONNECT_RIGHT:
        return m_connectRight;
    case 1:
        return m_ok;
    default: {
        // find is used because operator[] would add a null entry for an unknown id; such an id
        // gives nullptr.
        auto it = m_radios.find(id);
        return it == m_radios.end() ? nullptr : it->second;
    }
    }
}

void CPrjInitDlg::OnInitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_dwIPAddress = static_cast<uint32_t>(CAppProfile::GetInt(profile::kLastestIP));
    m_bShowFullPath = CAppProfile::GetInt(profile::kShowFullPath) != 0;
    m_nMode = CAppProfile::GetInt(profile::kLastestInitDlgMode);
    // A stored mode outside 0 to 2 must not get through, because UpdateData uses the mode to look
    // up a radio button and would call through a null pointer.
    if (m_nMode < ModeAddress || m_nMode > ModeRecent)
        m_nMode = ModeAddress;
    m_bConnectCtrlRight = CAppProfile::GetInt(profile::kConnectControlRight) != 0;
    m_nReadNVRAM = CAppProfile::GetInt(profile::kReadNVRAM);

    FillRecentList();
    if (m_recentList->rowCount() > 0)
        m_recentList->selectRow(0);
    UpdateData(false);
}

void CPrjInitDlg::FillRecentList()
{
    m_recentList->DeleteAllItems();
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString& path = m_recent[i];
        // Both separators are handled: "C:\work\a.xrt" is cut after the last backslash, and
        // "/work/a.xrt", which has none, is kept whole by mid(0) and then cut by section. Both
        // give "a.xrt".
        const QString text = m_bShowFullPath ? path : path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1)
                                                          .section(QLatin1Char('/'), -1);
        // A path that ends in a separator has no file name and gets no row in the short form.
        if (text.isEmpty())
            continue;
        // The row's data is the entry's position in the recent list.
        m_recentList->InsertItem(m_recentList->rowCount(), text, static_cast<uintptr_t>(i));
    }
}

// The recent list is not disabled here, so an entry can be double-clicked while another mode is
// chosen.
void CPrjInitDlg::UpdateControls()
{
    m_address->setEnabled(m_nMode == ModeAddress);
    m_scan->setEnabled(m_nMode == ModeAddress);
    m_fullPath->setEnabled(m_nMode == ModeRecent);
    CResManager res;
    const QString text = CResManager::LoadString(m_nMode == ModeAddress ? kConnectText : kOpenText);
    m_ok->setText(!text.isEmpty() ? text
                                  : QString::fromLatin1(m_nMode == ModeAddress ? "&Connect" : "&Open"));
}

// Saving does not read the radio buttons, since OnModeClicked has already stored the mode. When
// saving fails, no member has been changed.
bool CPrjInitDlg::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        const QString text = m_address->text().trimmed();
        const uint32_t address = ParseAddress(text);
        if (address == 0 && !text.isEmpty() && text != QLatin1String("0.0.0.0"))
            return false;
        m_dwIPAddress = address;
        m_bShowFullPath = m_fullPath->isChecked();
        m_bConnectCtrlRight = m_connectRight->isChecked();
        return true;
    }
    m_address->setText(FormatAddress(m_dwIPAddress));
    m_fullPath->setChecked(m_bShowFullPath);
    m_connectRight->setChecked(m_bConnectCtrlRight);
    // The radio ids follow the order of Mode: ModeRecent gives 1001 + 2 = 1003, IDC_RADIO_RECENT.
    // New modes must keep both sequences in step.
    m_radios[IDC_RADIO_IP + m_nMode]->setChecked(true);
    UpdateControls();
    return true;
}

void CPrjInitDlg::OnModeClicked(int id)
{
    m_nMode = id - IDC_RADIO_IP;
    UpdateControls();
}

void CPrjInitDlg::OnScan()
{
    uint32_t address = 0;
    if (!RunScan(this, address))
        return;
    // The scanned address is stored after this call, which would otherwise overwrite it with the
    // old text of the box.
    UpdateData(true);
    m_dwIPAddress = address;
    UpdateData(false);
}

void CPrjInitDlg::OnFullPathClicked()
{
    // The row is read first because FillRecentList empties the list and the selection with it.
    // UpdateData has to precede the refill, which takes the text form from m_bShowFullPath.
    const int row = SelectedRecentRow();
    UpdateData(true);
    FillRecentList();
    if (row >= 0 && row < m_recentList->rowCount())
        m_recentList->selectRow(row);
    UpdateData(false);
}

void CPrjInitDlg::OnRecentDoubleClicked()
{
    if (m_recentList->rowCount() == 0)
        return;
    // The double click stands for choosing the recent mode and pressing the button, whichever
    // radio button is checked.
    m_nMode = ModeRecent;
    OnOK();
}

int CPrjInitDlg::SelectedRecentRow() const
{
    int last = -1;
    for (int row = 0; row < m_recentList->rowCount(); ++row) {
        if (m_recentList->IsRowSelected(row))
            last = row;
    }
    return last;
}

void CPrjInitDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    if (m_nMode == ModeExisting) {
        const QString path = ChooseDocument(this);
        // Cancelling the file choice returns to the open dialog with the path and the stored
        // settings as they were.
        if (path.isEmpty())
            return;
        m_strPrjPath = path;
    } else if (m_nMode == ModeRecent) {
        const int row = SelectedRecentRow();
        if (row < 0) {
            CResManager res;
            FarviewMessageBox(this, CResManager::LoadString(kNoSelection), QMessageBox::Warning);
            return;
        }
        // The row number cannot index m_recent directly, because FillRecentList skips entries
        // without text: if entry 1 is skipped, row 1 carries the data 2.
        const auto index = static_cast<qsizetype>(m_recentList->GetItemData(row));
        if (index >= m_recent.size())
            return;
        m_strPrjPath = m_recent[index];
    }
    // Every early return lies above this point, so a refused or cancelled attempt writes nothing
    // to the profile.
    CAppProfile::WriteInt(profile::kLastestIP, static_cast<int>(m_dwIPAddress));
    CAppProfile::WriteInt(profile::kShowFullPath, m_bShowFullPath ? 1 : 0);
    CAppProfile::WriteInt(profile::kLastestInitDlgMode, m_nMode);
    CAppProfile::WriteInt(profile::kConnectControlRight, m_bConnectCtrlRight ? 1 : 0);
    // UpdateData does not touch this value; it goes back as OnInitDialog read it unless the caller
    // has changed the member.
    CAppProfile::WriteInt(profile::kReadNVRAM, m_nReadNVRAM);
    accept();
}
