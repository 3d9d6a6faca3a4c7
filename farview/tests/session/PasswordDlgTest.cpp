// The service password and security-level keypad dialogs.

#include "farview/tests/FrameFixture.h"

#include "farview/session/SecurityLevelDlg.h"
#include "farview/session/ServicePasswordDlg.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/system/CommUtility.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>

namespace {

using PasswordDlgTest = FrameEnvironment;

TEST_F(PasswordDlgTest, ServicePasswordsMatchOnlyWhatIsConfigured)
{
    // None configured: nothing is accepted, not even an empty password.
    for (const char* typed : {"", "1234", "service"}) {
        boxes.clear();
        CServicePasswordDlg dialog(CServicePasswordDlg::kModeSettings);
        dialog.Edit()->setText(QLatin1String(typed));
        dialog.accept();
        EXPECT_FALSE(dialog.m_bAccepted) << typed;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Password is not valid. Try again."));
    }

    // Configured: each of the two is accepted; the settings never hold the
    // password itself. The stored form is a random hexadecimal salt and
    // digest, so the passwords hold letters no such text can: a digit-only
    // password would turn up in it now and then by chance.
    ASSERT_TRUE(CAppProfile::WriteString(profile::kServicePassword1, CServicePasswordDlg::StoredForm("key4711")));
    ASSERT_TRUE(CAppProfile::WriteString(profile::kServicePassword2, CServicePasswordDlg::StoredForm("key0815")));
    for (const ProfileString& entry : {profile::kServicePassword1, profile::kServicePassword2}) {
        const QString stored = CAppProfile::GetString(entry);
        EXPECT_FALSE(stored.contains("key")) << stored.toStdString();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]+:[0-9a-f]+$").match(stored).hasMatch()) << stored.toStdString();
    }
    EXPECT_TRUE(CServicePasswordDlg::MatchesServicePassword("key4711"));
    EXPECT_TRUE(CServicePasswordDlg::MatchesServicePassword("key0815"));
    EXPECT_FALSE(CServicePasswordDlg::MatchesServicePassword("key4712"));
    EXPECT_FALSE(CServicePasswordDlg::MatchesServicePassword("4711"));
    EXPECT_FALSE(CServicePasswordDlg::MatchesServicePassword(""));

    boxes.clear();
    CServicePasswordDlg dialog(CServicePasswordDlg::kModeSettings);
    dialog.Edit()->setText("key0815");
    dialog.accept();
    EXPECT_TRUE(dialog.m_bAccepted);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PasswordDlgTest, KeypadTypesWithinItsLengthAndAWrongPasswordKeepsTheLevel)
{
    CSecurityManager::ResetForTesting();
    CSecurityManager* security = CSecurityManager::Instance();
    security->Init();
    const uint16_t before = security->GetCurrentSecurityLevel();

    CSecurityLevelDlg dialog(5, 4, QSize(320, 240));
    dialog.OnInitDialog();
    for (int id : {1019, 1020, 1021, 1022, 1023})  // 7 8 9 4 5
        dialog.Key(id)->click();
    EXPECT_EQ(dialog.m_strPassword, QStringLiteral("7894"));
    dialog.Key(CSecurityLevelDlg::IDC_BACK)->click();
    EXPECT_EQ(dialog.m_strPassword, QStringLiteral("789"));
    dialog.Key(CSecurityLevelDlg::IDC_CLEAR)->click();
    dialog.Key(CSecurityLevelDlg::IDC_BACK)->click();
    EXPECT_TRUE(dialog.m_strPassword.isEmpty());
    dialog.Key(CSecurityLevelDlg::IDC_KEY_ZERO)->click();

    dialog.Key(CSecurityLevelDlg::IDC_ENTER)->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid Password."));
    EXPECT_EQ(security->GetCurrentSecurityLevel(), before);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    CSecurityManager::ResetForTesting();
}

TEST_F(PasswordDlgTest, KeypadScalesOnceToItsScreen)
{
    const struct {
        QSize screen;
        int factor;
    } cases[] = {{QSize(320, 240), 1}, {QSize(640, 480), 2}};
    for (const auto& c : cases) {
        CSecurityLevelDlg dialog(1, 8, c.screen);
        dialog.OnInitDialog();
        dialog.show();
        QCoreApplication::processEvents();
        const QRect key = dialog.Key(1019)->geometry();
        EXPECT_EQ(key, QRect(8 * c.factor, 36 * c.factor, 40 * c.factor, 28 * c.factor)) << c.factor;
        EXPECT_EQ(dialog.ScaleX(), 1.0);
        // Scaled once: another resize leaves the keys where they are.
        dialog.setFixedSize(dialog.size() + QSize(10, 10));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.Key(1019)->geometry(), key);
    }
}

}  // namespace

namespace {

TEST_F(PasswordDlgTest, UserFileThatCannotBeReadRejectsEveryPassword)
{
    // No user file in the configuration folder: the read fails.
    EXPECT_FALSE(CServicePasswordDlg::MatchesUserFile(QString()));
    EXPECT_FALSE(CServicePasswordDlg::MatchesUserFile(QStringLiteral("1234")));
    CCommUtility::ResetForTesting();
}

}  // namespace
