#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>

class CListCtrlEx;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The "New Connection" dialog: connect to a typed or scanned address, or
// open an existing or a recent project document. After OK the caller reads
// the mode, the address and the project path.
class CPrjInitDlg : public QDialog {
public:
    static constexpr int kTemplate = 203;
    static constexpr int IDC_RADIO_IP = 1001;
    static constexpr int IDC_RADIO_EXISTING = 1002;
    static constexpr int IDC_RADIO_RECENT = 1003;
    static constexpr int IDC_IPADDRESS = 1004;
    static constexpr int IDC_SCAN = 1005;
    static constexpr int IDC_RECENT_LIST = 1007;
    static constexpr int IDC_FULL_PATH = 1008;
    static constexpr int IDC_CONNECT_RIGHT = 1025;
    static constexpr uint32_t kNoSelection = 109;  // "No selected item."
    static constexpr uint32_t kConnectText = 136;  // "&Connect"
    static constexpr uint32_t kOpenText = 137;     // "&Open"

    enum Mode { ModeAddress = 0, ModeExisting = 1, ModeRecent = 2 };

    // Picks a project document to open; an empty result keeps the dialog open.
    using DocumentChooser = std::function<QString(QWidget* parent)>;
    // Runs the panel scan and gives the chosen panel's address (host order);
    // false when the user chose none.
    using ScanRunner = std::function<bool(QWidget* parent, uint32_t& address)>;

    // recent: the recent-project paths, most recent first.
    explicit CPrjInitDlg(const QStringList& recent, QWidget* parent = nullptr);

    int DoModal();

    // Tests pick documents and scan results in place of the user; an empty
    // hook restores the file dialog or the scan dialog.
    static void SetDocumentChooserForTesting(DocumentChooser chooser);
    static void SetScanRunnerForTesting(ScanRunner runner);

    int m_nMode = ModeAddress;
    uint32_t m_dwIPAddress = 0;  // host order
    QString m_strPrjPath;
    bool m_bShowFullPath = false;
    bool m_bConnectCtrlRight = false;
    int m_nReadNVRAM = 1;

    // The dialog's start: settings read, recent list filled, controls written.
    void OnInitDialog();
    void OnOK();
    void OnModeClicked(int id);
    void OnScan();
    void OnFullPathClicked();
    void OnRecentDoubleClicked();
    // The selected row the user last picked, -1 when none.
    int SelectedRecentRow() const;

    // Controls <-> members; false when the typed address is not one.
    bool UpdateData(bool saveAndValidate);
    QAbstractButton* OkButton() const;
    QWidget* Control(int id) const;
    CListCtrlEx* RecentList() const { return m_recentList; }

private:
    void FillRecentList();
    void UpdateControls();

    QStringList m_recent;
    std::map<int, QRadioButton*> m_radios;
    QLineEdit* m_address = nullptr;
    QPushButton* m_scan = nullptr;
    QCheckBox* m_fullPath = nullptr;
    QCheckBox* m_connectRight = nullptr;
    CListCtrlEx* m_recentList = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_initialised = false;
};
