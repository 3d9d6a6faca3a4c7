// The remote settings dialog: the engine settings it edits and the
// remote-user record it keeps enciphered.

#include "farview/tests/LocalFiles.h"
#include "farview/tests/MirrorEnvironment.h"

#include "devrun/controls/ArrowButton.h"
#include "farview/runtime/NumPadEdit.h"
#include "farview/session/FarviewSettingsDlg.h"
#include "kernit/security/Encryption.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QSettings>

#include <array>
#include <map>

namespace {

// Runs the settings dialog against a settings file and an enciphered remote-user record in the
// mirror's storage, and checks the controls, the message boxes and what is stored. A test first
// lays down its files with WriteSettings and StoreUser, then shows the dialog, works its controls
// and ends it with accept or reject. Item looks into the dialog's own settings, while StoredUser
// reads the record back through CCommUtility. StoreUser and StoredUser both take the file with
// Hold and give it back with Release, so neither may run while a test still holds it.
constexpr uint8_t kRemoteUser = 128;
constexpr uint16_t kTestOwner = 9;

// The two parts of the record these tests look at, as StoredUser decodes them: a flag, 1 when a
// password is required, and the password in clear.
struct RemoteUser {
    uint16_t flag = 0;
    QString password;
};

class SettingsDlgTest : public MirrorEnvironment {
protected:
    // The settings file with these items changed from its defaults.
    void WriteSettings(const std::map<uint32_t, uint8_t>& items)
    {
        // The current settings are read first, so items not named in the map keep their values and
        // the whole record is written back. An ASSERT that fails here leaves this helper, not the
        // test that called it.
        CEngineEnvSettings settings;
        ASSERT_EQ(settings.ReadDataFromFile(), 1);
        for (const auto& [item, value] : items)
            ASSERT_TRUE(settings.SetEtcSettings(item, &value, 1));
        const auto record = settings.Record();
        WriteLocal(Local(QStringLiteral("/FlashDisk/hmipc_conn.inf")),
                   QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));
    }

    // The remote-user file taken by someone else, as another program would.
    bool Hold(std::array<_tagHMIResource*, 1>& taken)
    {
        // The error number is dropped; callers go by the returned bool, and by the entry in taken,
        // which the read, the write and Release need.
        uint32_t error = 0;
        const std::array<uint8_t, 1> ids = {kRemoteUser};
        return CCommUtility::Instance()->OccupyResource(error, 0, ids, kTestOwner, taken);
    }
    void Release(std::array<_tagHMIResource*, 1>& taken)
    {
        // Needs the array that Hold filled. Until this has run, a dialog that opens cannot read
        // the record, as the busy-file test shows.
        uint32_t error = 0;
        CCommUtility::Instance()->ReleaseResource(error, taken);
    }

    void StoreUser(uint16_t flag, const QString& password)
    {
        // Builds the clear record of 48 bytes: 24 zeros, 2 for the flag and 11 UTF-16 units of 2
        // bytes for the password. Ten units can hold characters, the limit the dialog's edit also
        // sets.
        platform::ByteWriter out;
        out.WriteZeros(24);
        out.WriteU16(flag);
        out.WriteUtf16Field(password, 11);
        std::array<_tagHMIResource*, 1> taken = {};
        // A fatal check, since without the resource there is no taken[0] to write to.
        ASSERT_TRUE(Hold(taken));
        uint32_t error = 0;
        // Not fatal, so that Release below runs even after a failed write; a file left held would
        // upset whatever opens it next.
        EXPECT_TRUE(CCommUtility::Instance()->WriteFileData(error, taken[0], out.Bytes(), 0, true));
        Release(taken);
    }

    // Goes through CCommUtility and not the raw file, because the bytes on disk are enciphered and
    // this route yields the clear record. It returns a value, so its checks are EXPECTs: the
    // ASSERT macros work only in functions returning void.
    RemoteUser StoredUser()
    {
        std::array<_tagHMIResource*, 1> taken = {};
        EXPECT_TRUE(Hold(taken));
        QByteArray record;
        uint32_t error = 0;
        uint32_t read = 0;
        EXPECT_TRUE(CCommUtility::Instance()->ReadFileData(error, taken[0], record, 0, 0xFFFF, read));
        Release(taken);
        EXPECT_EQ(record.size(), 48);
        // After a wrong size has been reported, the record is padded or cut to 48 bytes so the
        // reads below stay inside it: the flag at 24 and 25, the password from 26 to 47.
        record.resize(48, '\0');
        platform::ByteReader in(record.constData(), size_t(record.size()));
        in.Seek(24);
        RemoteUser user;
        user.flag = in.ReadU16();
        user.password = in.ReadUtf16Field(11);
        return user;
    }

    // Every file of the mirror whose name starts with "Ruserinfo".
    QStringList RemoteUserFiles() const
    {
        QStringList found;
        // Searches all subfolders and matches by prefix, so a working copy under a similar name or
        // in another folder would be found too.
        QDirIterator it(Root(), {QStringLiteral("Ruserinfo*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).fileName();
        return found;
    }

    // One settings item as the dialog holds it in memory, not as the file has it. Items are single
    // bytes from offset 136 on, so item 18 is byte 154.
    static uint8_t Item(const CFarviewSettingsDlg& dlg, uint32_t item) { return dlg.Settings().Record()[136 + item]; }
};

TEST_F(SettingsDlgTest, StoredSettingsAppearWithZerosShownAsTheirDefaults)
{
    const struct {
        uint8_t s17, s18, s19, s23;
        const char* shown18;
        const char* shown19;
    } cases[] = {
        {0, 0, 0, 0, "2", "6"},
        {1, 3, 12, 1, "3", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown19);
        // All four items are set on each pass, because the OK of the pass before has already
        // stored its own values.
        WriteSettings({{17, c.s17}, {18, c.s18}, {19, c.s19}, {23, c.s23}});
        CFarviewSettingsDlg dlg;
        dlg.show();
        EXPECT_EQ(dlg.Check(CFarviewSettingsDlg::IDC_SETTING_17)->isChecked(), c.s17 != 0);
        EXPECT_EQ(dlg.Check(CFarviewSettingsDlg::IDC_SETTING_23)->isChecked(), c.s23 != 0);
        EXPECT_EQ(dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->text(), QString::fromLatin1(c.shown18));
        EXPECT_EQ(dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_19)->text(), QString::fromLatin1(c.shown19));
        EXPECT_EQ(dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->GetMax(), 4);
        EXPECT_EQ(dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_19)->GetMax(), 30);
        // The dialog opens on the first check box, not on a keypad edit.
        EXPECT_FALSE(dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->hasFocus());

        // OK stores what is shown, the defaults of the zeros included.
        dlg.accept();
        EXPECT_EQ(Item(dlg, 18), QString::fromLatin1(c.shown18).toInt());
        EXPECT_EQ(Item(dlg, 19), QString::fromLatin1(c.shown19).toInt());
        // The check boxes have no default to fill in: a 0 stays 0 after OK, unlike items 18 and
        // 19, where it becomes 2 and 6.
        EXPECT_EQ(Item(dlg, 17), c.s17);
        EXPECT_EQ(Item(dlg, 23), c.s23);
        // No remote-user file was stored beforehand, and that alone must not bring up a message.
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(SettingsDlgTest, ArrowsStepTheirEditsWithinTheRange)
{
    // Item 18 starts at its maximum of 4 and item 19 one below its maximum of 30, so a single
    // click up already meets the limit or reaches it.
    WriteSettings({{18, 4}, {19, 29}});
    CFarviewSettingsDlg dlg;
    dlg.show();
    const struct {
        int arrow;
        int edit;
        const char* after;
    } clicks[] = {
        {CFarviewSettingsDlg::IDC_ARROW_18_UP, CFarviewSettingsDlg::IDC_SETTING_18, "4"},
        {CFarviewSettingsDlg::IDC_ARROW_19_UP, CFarviewSettingsDlg::IDC_SETTING_19, "30"},
        {CFarviewSettingsDlg::IDC_ARROW_19_UP, CFarviewSettingsDlg::IDC_SETTING_19, "30"},
        {CFarviewSettingsDlg::IDC_ARROW_18_DOWN, CFarviewSettingsDlg::IDC_SETTING_18, "3"},
    };
    // The clicks add up on one dialog, so their order matters: 18 stays at 4, 19 goes from 29 to
    // 30 and stays there, then 18 steps down to 3.
    for (const auto& c : clicks) {
        dlg.Arrow(c.arrow)->OnClicked();
        EXPECT_EQ(dlg.NumberEdit(c.edit)->text(), QString::fromLatin1(c.after)) << c.arrow;
    }
    // The lower end: from 1, the smallest value allowed, a click down changes nothing.
    dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->setText(QStringLiteral("1"));
    dlg.Arrow(CFarviewSettingsDlg::IDC_ARROW_18_DOWN)->OnClicked();
    EXPECT_EQ(dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->text(), "1");
}

TEST_F(SettingsDlgTest, ValueOutsideItsRangeKeepsTheDialogOpen)
{
    WriteSettings({{18, 2}});
    CFarviewSettingsDlg dlg;
    dlg.show();
    // One value above the range, one below, an empty edit and a text that is no number; all four
    // get the same message. The dialog is reused, which works because a refused OK leaves it open.
    for (const char* typed : {"9", "0", "", "x"}) {
        boxes.clear();
        dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->setText(QString::fromLatin1(typed));
        dlg.accept();
        EXPECT_TRUE(dlg.isVisible()) << typed;
        ASSERT_EQ(boxes.size(), 1u) << typed;
        EXPECT_EQ(boxes[0].text, "Please enter an integer between 1 and 4.");
        // The stored 2 survives each refused OK, so the value is checked before it is copied into
        // the settings.
        EXPECT_EQ(Item(dlg, 18), 2) << typed;
    }
    // A refused OK must not write the remote-user record either, so the range check has to come
    // before that write.
    EXPECT_TRUE(RemoteUserFiles().isEmpty());
}

TEST_F(SettingsDlgTest, PasswordControlsFollowTheRemoteUserCheck)
{
    // Item 23 is the remote-user check. With it on and a stored flag of 1, the dialog opens with
    // both password controls enabled.
    WriteSettings({{23, 1}});
    StoreUser(1, QStringLiteral("secret"));
    CFarviewSettingsDlg dlg;
    dlg.show();
    QCheckBox* check = dlg.Check(CFarviewSettingsDlg::IDC_SETTING_23);
    QCheckBox* required = dlg.Check(CFarviewSettingsDlg::IDC_PASSWORD_REQUIRED);
    QLineEdit* password = dlg.PasswordEdit();
    EXPECT_TRUE(required->isEnabled());
    EXPECT_TRUE(required->isChecked());
    EXPECT_TRUE(password->isEnabled());
    EXPECT_EQ(password->text(), "secret");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->maxLength(), 10);

    const struct {
        QCheckBox* box;
        bool requiredEnabled;
        bool passwordEnabled;
    } clicks[] = {
        {required, true, false},  // off: the password edit goes
        {required, true, true},   // on again
        {check, false, false},    // the remote-user check off takes both
        {check, true, false},     // on again: the check box only
    };
    // Each click builds on the state the last one left. The fourth shows that switching the remote
    // user back on does not bring the password edit back with it.
    for (const auto& c : clicks) {
        c.box->click();
        EXPECT_EQ(required->isEnabled(), c.requiredEnabled);
        EXPECT_EQ(password->isEnabled(), c.passwordEnabled);
    }
}

TEST_F(SettingsDlgTest, RemoteUserCheckOffWritesAnEmptyRecord)
{
    WriteSettings({{23, 0}});
    // A record with a password is stored although the check is off: the dialog must show none of
    // it, and OK must replace it with flag 0 and an empty password.
    StoreUser(1, QStringLiteral("secret"));
    CFarviewSettingsDlg dlg;
    dlg.show();
    EXPECT_FALSE(dlg.Check(CFarviewSettingsDlg::IDC_PASSWORD_REQUIRED)->isEnabled());
    EXPECT_FALSE(dlg.Check(CFarviewSettingsDlg::IDC_PASSWORD_REQUIRED)->isChecked());
    EXPECT_FALSE(dlg.PasswordEdit()->isEnabled());
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());

    dlg.accept();
    const RemoteUser user = StoredUser();
    EXPECT_EQ(user.flag, 0);
    EXPECT_TRUE(user.password.isEmpty());
}

TEST_F(SettingsDlgTest, PasswordIsStoredEncipheredWithTheKeySettingAndNeverInClear)
{
    // Set before the dialog is made, so the record is enciphered with this key. The temporary
    // QSettings writes its change out when it is destroyed at the end of the statement.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"), QStringLiteral("Farview 2.10"))
        .setValue(QStringLiteral("Security/RemoteUserKey"), QStringLiteral("SiteKey-4711"));
    QStringList logged;
    // Catches each debug line from here until the dialog has closed. The sink refers to the local
    // list, so the previous sink has to be put back before the test ends.
    platform::DebugSink previous = platform::SetDebugSink([&](const QString& line) { logged << line; });
    WriteSettings({{23, 1}});

    CFarviewSettingsDlg dlg;
    dlg.show();
    // The click works only because item 23 is on: Qt ignores click() on a disabled check box.
    dlg.Check(CFarviewSettingsDlg::IDC_PASSWORD_REQUIRED)->click();
    dlg.PasswordEdit()->setText(QStringLiteral("Tr0ub4dor&3"));  // cut to 10 characters by the edit
    dlg.accept();
    platform::SetDebugSink(previous);

    // Only the enciphered file exists: no clear working copy at any moment.
    EXPECT_EQ(RemoteUserFiles(), QStringList{QStringLiteral("Ruserinfo.dat")});
    const QByteArray sealed = ReadLocal(Local(QStringLiteral("/FlashDisk/Ruserinfo.dat")));
    ASSERT_FALSE(sealed.isEmpty());
    // The password as the edit cut it. Searching for all 11 typed characters would prove nothing,
    // since the record holds at most 10.
    const QString typed = QStringLiteral("Tr0ub4dor&");
    // The record keeps text as UTF-16, so the search is for those 20 bytes and not for an 8-bit
    // spelling.
    EXPECT_FALSE(sealed.contains(QByteArray(reinterpret_cast<const char*>(typed.utf16()), typed.size() * 2)));
    QByteArray plain;
    EXPECT_EQ(CEncryption::DecryptBuffer(sealed, QStringLiteral("SiteKey-4711"), plain), 0u);
    EXPECT_EQ(plain.size(), 48);
    // The built-in default key gives no record.
    QByteArray other;
    // The result code is left unchecked: with the wrong key the call may fail or give other bytes,
    // and either way the output must differ from the record.
    CEncryption::DecryptBuffer(sealed, QStringLiteral("QORVUMBEDKAYWFHJZTCQIN"), other);
    EXPECT_NE(other, plain);

    const RemoteUser user = StoredUser();
    EXPECT_EQ(user.flag, 1);
    EXPECT_EQ(user.password, typed);
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(typed)) << line.toStdString();
}

TEST_F(SettingsDlgTest, CancelWritesNothing)
{
    WriteSettings({{23, 1}, {18, 3}});
    CFarviewSettingsDlg dlg;
    dlg.show();
    // Changes the check box, the password and a number, so that each would leave a trace if Cancel
    // stored anything.
    dlg.Check(CFarviewSettingsDlg::IDC_PASSWORD_REQUIRED)->click();
    dlg.PasswordEdit()->setText(QStringLiteral("1234"));
    dlg.NumberEdit(CFarviewSettingsDlg::IDC_SETTING_18)->setText(QStringLiteral("4"));
    dlg.reject();
    EXPECT_TRUE(RemoteUserFiles().isEmpty());
    // Typed numbers reach the dialog's settings on OK, not while they are being edited, so the 3
    // from the file is still there.
    EXPECT_EQ(Item(dlg, 18), 3);
}

TEST_F(SettingsDlgTest, BusyRemoteUserFileIsLeftAsItWasAndTheUserIsTold)
{
    WriteSettings({{23, 1}});
    StoreUser(1, QStringLiteral("keepme"));
    std::array<_tagHMIResource*, 1> taken = {};
    // Taken before the dialog is shown, so that its read of the record fails.
    ASSERT_TRUE(Hold(taken));

    CFarviewSettingsDlg dlg;
    dlg.show();  // waits out the holder once
    EXPECT_FALSE(dlg.Check(CFarviewSettingsDlg::IDC_PASSWORD_REQUIRED)->isEnabled());
    EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());
    // Released before OK, so the file could be written by then. The record must still survive,
    // because the dialog never got to read it.
    Release(taken);

    // The settings are kept; the record that was never shown is not replaced.
    dlg.Check(CFarviewSettingsDlg::IDC_SETTING_17)->click();
    dlg.accept();
    EXPECT_EQ(Item(dlg, 17), 1);
    EXPECT_FALSE(dlg.isVisible());
    // One message for showing the dialog and pressing OK together, and the dialog still closes,
    // since the other settings were stored.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The remote user file Ruserinfo.dat could not be read or written; the remote user "
                             "password was left as it was.");
    const RemoteUser user = StoredUser();
    EXPECT_EQ(user.flag, 1);
    EXPECT_EQ(user.password, "keepme");
}

}  // namespace
