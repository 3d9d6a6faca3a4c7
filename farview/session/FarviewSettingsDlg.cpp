/*
 * Lets the user edit four one-byte engine settings items together with the flag and password of
 * the remote-user record. Opening fills the controls in two steps: the engine items first, then
 * the record, because the second step asks a check box that the first one sets. Pressing OK runs
 * the other way: the controls are checked and taken into members, the items are stored, and the
 * record is read again, patched and written back. A flag set at opening decides whether the record
 * may be written at all. File access goes through a small guard object that holds the shared
 * resource only while one load or save runs.
 */
#include "farview/session/FarviewSettingsDlg.h"

#include "devrun/controls/ArrowButton.h"
#include "farview/runtime/NumPadEdit.h"
#include "farview/shell/MessageBoxes.h"
#include "kernit/system/CommUtility.h"
#include "kernit/ui/DialogControls.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/DialogResult.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace {

// The dialog has no template number: no language library carries one.
constexpr unsigned kNoTemplate = 0;
constexpr uint8_t kRemoteUserResource = 128;
// The owner word others see while this dialog holds the remote-user file.
constexpr uint16_t kOwner = 0x51;
// The remote-user record: a password flag at 24, the password at 26 (UTF-16,
// zero-terminated, 11 units).
constexpr uint32_t kRecordBytes = 48;
constexpr size_t kFlagAt = 24;
constexpr size_t kPasswordAt = 26;
// The fields meet without gaps: the two-byte flag at 24 ends at 26, and 11 units of two bytes end
// at 48, which is kRecordBytes. A change to one of these numbers must keep that sum.
constexpr size_t kPasswordUnits = 11;
// Engine settings items and the value a stored 0 shows.
constexpr uint32_t kItem17 = 17;
constexpr uint32_t kItem18 = 18;
constexpr uint32_t kItem19 = 19;
constexpr uint32_t kItem23 = 23;
// Both shown values must lie inside their row's range below, or an untouched dialog would refuse
// its own number on OK.
constexpr uint8_t kShown18ForZero = 2;
constexpr uint8_t kShown19ForZero = 6;

// Ties an edit to its two arrows and its limits. The same limits go to the arrows, to the keypad
// edit and to the final check in ReadNumber, so they cannot drift apart.
struct NumberRow {
    int edit;
    int down;
    int up;
    int minimum;
    int maximum;
    const char* label;
};

// RowOf picks rows by position, so the order matters. The labels repeat the limits as text and
// must be changed with them, and a maximum must fit the uint8_t that ReadNumber stores.
constexpr NumberRow kNumberRows[] = {
    {CFarviewSettingsDlg::IDC_SETTING_18, CFarviewSettingsDlg::IDC_ARROW_18_DOWN,
     CFarviewSettingsDlg::IDC_ARROW_18_UP, 1, 4, "Remote connections (1 to 4):"},
    {CFarviewSettingsDlg::IDC_SETTING_19, CFarviewSettingsDlg::IDC_ARROW_19_DOWN,
     CFarviewSettingsDlg::IDC_ARROW_19_UP, 1, 30, "Update interval (1 to 30):"},
};

// An id other than IDC_SETTING_18 gets the second row, so a third row would need its own case
// here.
const NumberRow& RowOf(int edit)
{
    return edit == CFarviewSettingsDlg::IDC_SETTING_18 ? kNumberRows[0] : kNumberRows[1];
}

uint8_t ReadItem(CEngineEnvSettings& settings, uint32_t item)
{
    // Starting from 0 means that an item the call leaves unfilled reads as 0, which LoadSettings
    // turns into the shown value for items 18 and 19.
    uint8_t value = 0;
    settings.GetEtcSettings(item, &value, sizeof value);
    return value;
}

void WriteItem(CEngineEnvSettings& settings, uint32_t item, uint8_t value)
{
    settings.SetEtcSettings(item, &value, sizeof value);
}

// Clears a buffer that held the password before it is freed.
void Wipe(QByteArray& bytes)
{
    // The zeros must come before clear(), which only lets go of the storage. Non-const begin()
    // detaches a shared QByteArray, so the zeros reach the real buffer only while no other copy
    // shares it.
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

// The remote-user file taken for the life of the object.
class RemoteUserFile {
public:
    RemoteUserFile() : m_util(CCommUtility::Instance())
    {
        const std::array<uint8_t, 1> ids = {kRemoteUserResource};
        // One id is asked for, so the one handle is m_resources[0]. If it is not obtained, the
        // object still exists, but Read and Write fail at once without touching the file.
        m_taken = m_util->OccupyResource(m_error, CCommUtility::kDefaultTimeout, ids, kOwner, m_resources);
    }
    // Tying the release to the object's end covers the early returns in LoadRemoteUser and
    // SaveRemoteUser too.
    ~RemoteUserFile()
    {
        if (m_taken)
            m_util->ReleaseResource(m_error, m_resources);
    }
    // A copy would release the same resource a second time.
    RemoteUserFile(const RemoteUserFile&) = delete;
    RemoteUserFile& operator=(const RemoteUserFile&) = delete;

    // The 48-byte record; a shorter file reads as zeros after its end.
    bool Read(QByteArray& record)
    {
        uint32_t read = 0;
        if (!m_taken || !m_util->ReadFileData(m_error, m_resources[0], record, 0, kRecordBytes, read))
            return Failed("read");
        // The fixed length keeps the later seeks to 24 and 26 inside the record. A 20-byte file
        // gains 28 zeros, so its flag reads 0 and no password is asked for.
        record.resize(kRecordBytes, '\0');
        return true;
    }
    bool Write(const QByteArray& record)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(record.constData());
        if (!m_taken || !m_util->WriteFileData(m_error, m_resources[0], {bytes, size_t(record.size())}, 0, true))
            return Failed("written");
        return true;
    }

private:
    // Returns false in each case so that callers can log and fail in one statement. "busy" in the
    // log means that the resource was never obtained.
    bool Failed(const char* what)
    {
        platform::DebugLog(QStringLiteral("The remote-user file could not be %1 (%2, error 0x%3)")
                               .arg(QLatin1String(what), m_taken ? QStringLiteral("held") : QStringLiteral("busy"))
                               .arg(m_error, 0, 16));
        return false;
    }

    CCommUtility* m_util;
    uint32_t m_error = 0;
    std::array<_tagHMIResource*, 1> m_resources = {};
    bool m_taken = false;
};

}  // namespace

CFarviewSettingsDlg::CFarviewSettingsDlg(QWidget* parent) : CResizeDlg(kNoTemplate, parent)
{
    setWindowTitle(QStringLiteral("Remote Settings"));
    BuildControls();
}

CFarviewSettingsDlg::~CFarviewSettingsDlg() = default;

// Each input control and button gets an id here, because Check, NumberEdit and Arrow find them by
// id later. It runs in the constructor, so they exist before OnInitDialog needs them.
void CFarviewSettingsDlg::BuildControls()
{
    // Created in tab order: the first check box, not a keypad edit, takes the
    // focus when the dialog opens.
    auto* remote = new QCheckBox(QStringLiteral("Enable remote display"), this);
    remote->setGeometry(12, 12, 300, 24);
    SetDlgCtrlID(remote, IDC_SETTING_17);
    int y = 44;
    for (const NumberRow& row : kNumberRows) {
        auto* label = new QLabel(QString::fromLatin1(row.label), this);
        label->setGeometry(12, y, 190, 26);
        auto* edit = new farview::CNumPadEdit(this);
        edit->setGeometry(204, y, 48, 26);
        edit->setAlignment(Qt::AlignRight);
        SetDlgCtrlID(edit, row.edit);
        const struct {
            int id;
            const char* text;
            int x;
        } arrows[] = {{row.down, "\u25BC", 256}, {row.up, "\u25B2", 286}};
        for (const auto& a : arrows) {
            auto* arrow = new CArrowButton(this);
            arrow->setText(QString::fromUtf8(a.text));
            arrow->setGeometry(a.x, y, 28, 26);
            // Push buttons in a QDialog are auto-default, so Enter on a focused arrow would press
            // the arrow instead of OK.
            arrow->setAutoDefault(false);
            SetDlgCtrlID(arrow, a.id);
        }
        y += 32;
    }
    // Two rows of 32 have moved y from 44 to 108, so this box sits at 112, the buttons at 232, and
    // the dialog becomes 272 high.
    auto* check = new QCheckBox(QStringLiteral("Check remote users"), this);
    check->setGeometry(12, y + 4, 300, 24);
    SetDlgCtrlID(check, IDC_SETTING_23);
    // clicked fires for the user's action and not for setChecked, so filling the boxes while
    // loading does not run the handlers.
    connect(check, &QCheckBox::clicked, this, [this] { OnSetting23Clicked(); });
    m_checkPasswordRequired = new QCheckBox(QStringLiteral("A password is required"), this);
    m_checkPasswordRequired->setGeometry(32, y + 32, 280, 24);
    SetDlgCtrlID(m_checkPasswordRequired, IDC_PASSWORD_REQUIRED);
    connect(m_checkPasswordRequired, &QCheckBox::clicked, this, [this] { OnPasswordRequiredClicked(); });
    auto* label = new QLabel(QStringLiteral("Password (up to 10 characters):"), this);
    label->setGeometry(32, y + 60, 280, 22);
    m_editPassword = new QLineEdit(this);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPassword->setGeometry(32, y + 84, 200, 26);
    SetDlgCtrlID(m_editPassword, IDC_PASSWORD);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(136, y + 124, 84, 28);
    ok->setDefault(true);
    SetDlgCtrlID(ok, IDOK);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(228, y + 124, 84, 28);
    SetDlgCtrlID(cancel, IDCANCEL);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(324, y + 164);
}

QCheckBox* CFarviewSettingsDlg::Check(int id) const
{
    // Gives null when the id belongs to another kind of control; the callers here use the result
    // unchecked, so ids and types must match BuildControls.
    return qobject_cast<QCheckBox*>(GetDlgItem(this, id));
}

farview::CNumPadEdit* CFarviewSettingsDlg::NumberEdit(int id) const
{
    return dynamic_cast<farview::CNumPadEdit*>(GetDlgItem(this, id));
}

CArrowButton* CFarviewSettingsDlg::Arrow(int id) const
{
    return dynamic_cast<CArrowButton*>(GetDlgItem(this, id));
}

bool CFarviewSettingsDlg::OnInitDialog()
{
    CResizeDlg::OnInitDialog();
    for (const NumberRow& row : kNumberRows) {
        Arrow(row.down)->Init(ARROW_DOWN, unsigned(row.edit), row.minimum, row.maximum);
        Arrow(row.up)->Init(ARROW_UP, unsigned(row.edit), row.minimum, row.maximum);
        NumberEdit(row.edit)->SetRange(row.minimum, row.maximum);
    }
    LoadSettings();
    // Both password controls start disabled and LoadRemoteUser only ever enables them, so a record
    // that cannot be read leaves them locked. The length limit is set before the stored text
    // arrives.
    m_checkPasswordRequired->setEnabled(false);
    m_editPassword->setEnabled(false);
    m_editPassword->setMaxLength(kPasswordChars);
    m_bRemoteUserLoaded = LoadRemoteUser();
    return true;
}

void CFarviewSettingsDlg::LoadSettings()
{
    m_settings.ReadDataFromFile();
    m_nSetting17 = ReadItem(m_settings, kItem17);
    m_nSetting23 = ReadItem(m_settings, kItem23);
    m_bySetting18 = ReadItem(m_settings, kItem18);
    m_bySetting19 = ReadItem(m_settings, kItem19);
    // A stored 0 is below the minimum of 1. Item 18 then shows 2, and this reaches the file only
    // if the user presses OK.
    if (m_bySetting18 == 0)
        m_bySetting18 = kShown18ForZero;
    if (m_bySetting19 == 0)
        m_bySetting19 = kShown19ForZero;
    Check(IDC_SETTING_17)->setChecked(m_nSetting17 != 0);
    Check(IDC_SETTING_23)->setChecked(m_nSetting23 != 0);
    NumberEdit(IDC_SETTING_18)->setText(QString::number(m_bySetting18));
    NumberEdit(IDC_SETTING_19)->setText(QString::number(m_bySetting19));
}

bool CFarviewSettingsDlg::LoadRemoteUser()
{
    RemoteUserFile file;
    QByteArray record;
    if (!file.Read(record))
        return false;
    // Relies on LoadSettings having set this box already. With the box off, the password controls
    // stay as they were, yet the load still counts as successful.
    if (Check(IDC_SETTING_23)->isChecked()) {
        m_checkPasswordRequired->setEnabled(true);
        m_checkPasswordRequired->setChecked(false);
        platform::ByteReader in(record.constData(), size_t(record.size()));
        in.Seek(kFlagAt);
        if (in.ReadU16() != 0) {
            m_checkPasswordRequired->setChecked(true);
            m_editPassword->setEnabled(true);
            in.Seek(kPasswordAt);
            m_editPassword->setText(in.ReadUtf16Field(kPasswordUnits));
        }
    }
    Wipe(record);
    return true;
}

void CFarviewSettingsDlg::OnPasswordRequiredClicked()
{
    TakeChecks();
    // Only the edit's state changes: its text stays when the box is cleared, and SaveRemoteUser
    // writes that text beside a flag of 0.
    m_editPassword->setEnabled(m_checkPasswordRequired->isChecked());
}

void CFarviewSettingsDlg::OnSetting23Clicked()
{
    // Must come first, since the branch below tests the member and not the box itself.
    TakeChecks();
    if (m_nSetting23 != 0) {
        m_checkPasswordRequired->setEnabled(true);
    } else {
        m_checkPasswordRequired->setEnabled(false);
        m_editPassword->setEnabled(false);
    }
}

// Leaves value untouched on failure. For item 18, " 3 " is trimmed and gives 3, while "5", "abc"
// and an empty edit bring up the message.
bool CFarviewSettingsDlg::ReadNumber(int id, uint8_t& value)
{
    const NumberRow& row = RowOf(id);
    farview::CNumPadEdit* edit = NumberEdit(id);
    bool ok = false;
    const int number = edit->text().trimmed().toInt(&ok);
    if (ok && number >= row.minimum && number <= row.maximum) {
        value = static_cast<uint8_t>(number);
        return true;
    }
    FarviewMessageBox(this, QStringLiteral("Please enter an integer between %1 and %2.").arg(row.minimum).arg(row.maximum),
                      QMessageBox::Warning);
    // With the text selected, the next input replaces the refused number.
    edit->selectAll();
    return false;
}

void CFarviewSettingsDlg::TakeChecks()
{
    // Any nonzero stored value ticked the box, so a stored 5 comes back as 1 here.
    m_nSetting17 = Check(IDC_SETTING_17)->isChecked() ? 1 : 0;
    m_nSetting23 = Check(IDC_SETTING_23)->isChecked() ? 1 : 0;
}

bool CFarviewSettingsDlg::UpdateData()
{
    TakeChecks();
    // The second edit is not looked at when the first fails, so the user gets one message at a
    // time.
    return ReadNumber(IDC_SETTING_18, m_bySetting18) && ReadNumber(IDC_SETTING_19, m_bySetting19);
}

bool CFarviewSettingsDlg::SaveRemoteUser()
{
    // One object spans the read and the write, so the resource is not given up between them.
    RemoteUserFile file;
    QByteArray record;
    if (!file.Read(record))
        return false;
    platform::ByteWriter out;
    // The whole old record is copied first, so bytes 0 to 23 go back unchanged. The flag written
    // at 24 leaves the position at 26, where the password belongs, so no second seek is needed.
    out.WriteBytes(record.constData(), size_t(record.size()));
    out.Seek(kFlagAt);
    out.WriteU16(m_checkPasswordRequired->isChecked() ? 1 : 0);
    // At most 10 characters, so the field always ends with a zero.
    out.WriteUtf16Field(m_editPassword->text().left(kPasswordChars), kPasswordUnits);
    // Has to happen before the assignment below, which would otherwise drop the buffer with the
    // old password still in it.
    Wipe(record);
    record = out.Take();
    // The result is kept in a variable so that the new record is wiped whether or not the write
    // succeeds.
    const bool written = file.Write(record);
    Wipe(record);
    return written;
}

void CFarviewSettingsDlg::accept()
{
    // Nothing is stored until both numbers pass, so a refused value leaves the settings file and
    // the record alone.
    if (!UpdateData())
        return;
    WriteItem(m_settings, kItem17, uint8_t(m_nSetting17));
    WriteItem(m_settings, kItem23, uint8_t(m_nSetting23));
    WriteItem(m_settings, kItem18, m_bySetting18);
    WriteItem(m_settings, kItem19, m_bySetting19);
    m_settings.SaveToFile();
    // A record that was not shown when the dialog opened is left as it is.
    if (!m_bRemoteUserLoaded || !SaveRemoteUser()) {
        FarviewMessageBox(this,
                          QStringLiteral("The remote user file Ruserinfo.dat could not be read or written; "
                                         "the remote user password was left as it was."),
                          QMessageBox::Warning);
    }
    // Closes even after the warning, because the engine items have already been handed to
    // SaveToFile and only the remote-user part failed.
    CResizeDlg::accept();
}
