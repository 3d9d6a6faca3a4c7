/*
 * Asks for a password and closes with success once the text passes the check that the mode
 * selects. accept sends the typed text through CheckPassword, which compares it either with salted
 * digests from the settings or with a text field read from a user file through CCommUtility.
 * StoredForm writes the salted text that MatchesStored later takes apart, so the two must keep the
 * same layout.
 */
#include "farview/session/ServicePasswordDlg.h"

#include "farview/shell/AppProfile.h"
#include "farview/shell/MessageBoxes.h"
#include "kernit/system/CommUtility.h"
#include "platform/ByteReader.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <array>

namespace {

constexpr uint8_t kUserFileResource = 32;
constexpr uint16_t kOwner = 204;
constexpr uint32_t kUserRecordBytes = 48;
constexpr size_t kPasswordUnits = 11;

QByteArray Digest(const QByteArray& salt, const QString& password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Compares every byte, so the time taken says nothing about where they differ.
bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    uint8_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

bool MatchesStored(const QString& stored, const QString& password)
{
    const qsizetype colon = stored.indexOf(QLatin1Char(':'));
    // An unset entry is empty and gives -1, a missing salt gives 0; both are refused before a
    // digest is made.
    if (colon <= 0)
        return false;
    // The salt enters the digest as its hex text, undecoded, just as StoredForm used it. The
    // digest is 64 lower-case hex characters, so the same digits stored in upper case do not
    // match.
    const QByteArray salt = stored.left(colon).toLatin1();
    return SameBytes(Digest(salt, password), stored.mid(colon + 1).toLatin1());
}

}  // namespace

CServicePasswordDlg::CServicePasswordDlg(uint8_t mode, QWidget* parent) : QDialog(parent), m_nMode(mode)
{
    setWindowTitle(QStringLiteral("Service Password"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter the service password:"), this));
    m_edit = new QLineEdit(this);
    m_edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    layout->addWidget(buttons);
}

QString CServicePasswordDlg::StoredForm(const QString& password)
{
    // Up to 16 hex digits, without padding. Hex holds no colon, so the first colon ends the salt.
    // The salt is drawn anew per call, so stored forms of one password cannot be compared
    // directly.
    const QByteArray salt = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return QString::fromLatin1(salt + ':' + Digest(salt, password));
}

bool CServicePasswordDlg::MatchesServicePassword(const QString& password)
{
    // No password is configured unless one is stored: then none matches.
    for (const ProfileString& entry : {profile::kServicePassword1, profile::kServicePassword2}) {
        if (MatchesStored(CAppProfile::GetString(entry), password))
            return true;
    }
    return false;
}

bool CServicePasswordDlg::MatchesUserFile(const QString& password)
{
    CCommUtility* util = CCommUtility::Instance();
    uint32_t error = 0;
    const std::array<uint8_t, 1> ids = {kUserFileResource};
    std::array<_tagHMIResource*, 1> taken = {};
    if (!util->OccupyResource(error, CCommUtility::kDefaultTimeout, ids, kOwner, taken))
        return false;
    QByteArray record;
    uint32_t read = 0;
    const bool ok = util->ReadFileData(error, taken[0], record, 0, kUserRecordBytes, read);
    // Released before ok is tested, so a failed read does not leave the resource occupied.
    util->ReleaseResource(error, taken);
    if (!ok)
        return false;
    // A short file reads as zeros after its end.
    record.resize(kUserRecordBytes, '\0');
    platform::ByteReader in(record.constData(), static_cast<size_t>(record.size()));
    // Skips the two bytes ahead of the password, whose 11 UTF-16 units fill bytes 2 to 23 of the
    // 48.
    in.ReadU16();
    return in.ReadUtf16Field(kPasswordUnits) == password;
}

// m_strPassword keeps the typed text even when it is refused. A mode other than the two named ones
// refuses any password.
bool CServicePasswordDlg::CheckPassword()
{
    m_strPassword = m_edit->text();
    if (m_nMode == kModeSettings)
        return MatchesServicePassword(m_strPassword);
    if (m_nMode == kModeUserFile)
        return MatchesUserFile(m_strPassword);
    return false;
}

void CServicePasswordDlg::accept()
{
    m_bAccepted = CheckPassword();
    if (!m_bAccepted) {
        FarviewMessageBox(this, QStringLiteral("Password is not valid. Try again."), QMessageBox::Warning);
        return;
    }
    // The PC has no soft input panel to hide.
    QDialog::accept();
}

void CServicePasswordDlg::reject()
{
    QDialog::reject();
}
