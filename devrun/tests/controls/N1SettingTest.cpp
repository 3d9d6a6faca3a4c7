/*
 * Checks the dialog that edits the N:1 link sharing settings and the manager functions that keep
 * them in an ini file. The dialog tests fill public members before show(), work the controls by
 * id, press OK and read the members back. The settings tests write a UTF-16 ini file, let the
 * manager read or save one driver's section and compare the outcome. In the last test a callback
 * takes the dialog's place as editor.
 */
#include "devrun/controls/N1SettingDlg.h"
#include "devrun/linkshare/N1TokenManager.h"

#include "kernit/ui/DialogControls.h"
#include "platform/ByteWriter.h"
#include "platform/DialogResult.h"
#include "testsupport/DebugLines.h"
#include "testsupport/WidgetApp.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Collects the refusals in order, so a test also notices a message that should not have come.
class ShownDlg : public CN1SettingDlg {
public:
    QStringList messages;

protected:
    void ShowMessage(const QString& text) override { messages.append(text); }
};

// The cast gives null both for a missing id and for a control that is not a button. ASSERT_NE
// leaves just this helper, so the calling test goes on after the failure.
void Click(QWidget* dialog, int id)
{
    auto* button = dynamic_cast<QAbstractButton*>(GetDlgItem(dialog, id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Stations count from 0, so with sharing on the station must be below the number of panels: 2 of 3
// passes, 3 of 3 and 0 of 0 do not. With sharing off even 15 of 4 passes.
TEST(N1SettingDlg, OkRefusesAStationOutsideThePanelsOnlyWhileLinkSharingIsOn)
{
    testsupport::EnsureWidgetApp();
    struct Case {
        uint8_t use;
        const char* station;
        const char* panels;
        bool accepted;
    };
    const Case cases[] = {
        {1, "2", "3", true},  {1, "3", "3", false}, {1, "15", "4", false},
        {0, "15", "4", true}, {1, "0", "1", true},  {1, "0", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " of " + c.panels + (c.use ? " on" : " off"));
        ShownDlg dialog;
        dialog.m_bUseN1 = c.use;
        dialog.show();
        SetWindowText(GetDlgItem(&dialog, CN1SettingDlg::IDC_STATION), QString::fromLatin1(c.station));
        SetWindowText(GetDlgItem(&dialog, CN1SettingDlg::IDC_PANELS), QString::fromLatin1(c.panels));
        Click(&dialog, IDOK);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dialog.messages,
                  c.accepted ? QStringList()
                             : QStringList{QStringLiteral("Number of HMIs should be bigger than N:1 station number")});
        // Holds after a refusal too: OK copies the edits into the members before it checks them,
        // so 15 of 4 is refused and m_nStation is still 15.
        EXPECT_EQ(dialog.m_nStation, QString::fromLatin1(c.station).toInt());
    }
}

TEST(N1SettingDlg, TheCheckBoxSwitchesTheEditsAndArrowsThatStepWithinTheirRanges)
{
    testsupport::EnsureWidgetApp();
    ShownDlg dialog;
    dialog.m_bUseN1 = 1;
    dialog.m_nStation = 15;
    dialog.m_nPanels = 1;
    dialog.m_nHoldingTime = 60;
    dialog.show();
    // The first three steps push against a limit and change nothing; the last three move one step
    // back into the range.
    const std::pair<int, const char*> steps[] = {
        {CN1SettingDlg::IDC_STATION_UP, "15"}, {CN1SettingDlg::IDC_PANELS_DOWN, "1"},
        {CN1SettingDlg::IDC_HOLDING_UP, "60"}, {CN1SettingDlg::IDC_STATION_DOWN, "14"},
        {CN1SettingDlg::IDC_PANELS_UP, "2"},   {CN1SettingDlg::IDC_HOLDING_DOWN, "59"},
    };
    for (const auto& [arrow, text] : steps) {
        Click(&dialog, arrow);
        // Relies on consecutive edit ids and on arrow ids that follow the same order in down and
        // up pairs. IDC_PANELS_UP is 3 past IDC_STATION_DOWN, and 3 / 2 = 1 gives the second edit.
        const int edit = CN1SettingDlg::IDC_STATION + (arrow - CN1SettingDlg::IDC_STATION_DOWN) / 2;
        EXPECT_EQ(GetWindowText(GetDlgItem(&dialog, edit)), QString::fromLatin1(text)) << arrow;
    }
    Click(&dialog, CN1SettingDlg::IDC_USE_N1);
    for (int id = CN1SettingDlg::IDC_STATION; id <= CN1SettingDlg::IDC_HOLDING_UP; ++id)
        EXPECT_FALSE(GetDlgItem(&dialog, id)->isEnabled()) << id;
    Click(&dialog, CN1SettingDlg::IDC_USE_N1);
    for (int id = CN1SettingDlg::IDC_STATION; id <= CN1SettingDlg::IDC_HOLDING_UP; ++id)
        EXPECT_TRUE(GetDlgItem(&dialog, id)->isEnabled()) << id;
    // Station 14 of 2 panels is refused, as sharing is on again, but the members have already
    // taken the values of the edits.
    Click(&dialog, IDOK);
    EXPECT_EQ(dialog.m_nStation, 14);
    EXPECT_EQ(dialog.m_nPanels, 2);
    EXPECT_EQ(dialog.m_nHoldingTime, 59);
}

bool WriteUtf16(const QString& path, const QString& text)
{
    platform::ByteWriter out;
    out.WriteUtf16(text);
    QFile file(path);
    const QByteArray bytes = out.Take();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty string, which then fails the comparison with the expected
// text.
QString ReadUtf16(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

TEST(N1Settings, ReadAndSavedOnlyWhereTheConnectionSupportsLinkSharing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Comm.ini"));
    using Settings = N1TokenManager::Settings;

    struct Case {
        const char* name;
        const char* text;
        bool ok;
        Settings read;
    };
    // A panel count of 260 comes back as 4 (260 - 256), since it is kept in one byte. Key names
    // match in any letter case. Of a value the leading digits count, after blanks: "3abc" is 3, "
    // 12 panels" is 12 and "x9" is 0.
    const Case cases[] = {
        {"full", "[Driver2]\r\nSupportN1=1\r\nenablen1=1\r\nN1StationNumber=3\r\nN1TotalNimCount=260\r\n"
                 "MasterHoldingTime=9\r\n",
         true, {3, 4, 1, 9}},
        {"empty keys keep the caller's values", "[Driver2]\r\nSupportN1=1\r\nEnableN1=\r\n", true, {7, 8, 0, 5}},
        {"leading digits count", "[Driver2]\r\nSupportN1=1x\r\nEnableN1=1 \r\nN1StationNumber=3abc\r\n"
                                 "N1TotalNimCount= 12 panels\r\nMasterHoldingTime=x9\r\n",
         true, {3, 12, 1, 0}},
        {"not supported", "[Driver2]\r\nSupportN1=0\r\nEnableN1=1\r\n", false, {7, 8, 0, 5}},
        {"other driver", "[Driver1]\r\nSupportN1=1\r\nEnableN1=1\r\n", false, {7, 8, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteUtf16(path, QString::fromLatin1(c.text)));
        // A missing or empty key must leave these values alone, and so must a section without
        // support for link sharing.
        Settings s{7, 8, 0, 5};
        EXPECT_EQ(N1TokenManager::ReadSettings(path, 2, s), c.ok);
        EXPECT_EQ(s.station, c.read.station);
        EXPECT_EQ(s.panels, c.read.panels);
        EXPECT_EQ(s.enabled, c.read.enabled);
        EXPECT_EQ(s.holdingSeconds, c.read.holdingSeconds);
        EXPECT_EQ(N1TokenManager::SaveSettings(path, 2, {2, 6, 1, 30}), c.ok);
        if (!c.ok) {
            EXPECT_EQ(ReadUtf16(path), QString::fromLatin1(c.text));
            continue;
        }
        Settings back{};
        ASSERT_TRUE(N1TokenManager::ReadSettings(path, 2, back));
        EXPECT_EQ(back.station, 2);
        EXPECT_EQ(back.panels, 6);
        EXPECT_EQ(back.enabled, 1);
        EXPECT_EQ(back.holdingSeconds, 30);
    }

    // Other sections and keys stay as they were.
    ASSERT_TRUE(WriteUtf16(path, QStringLiteral("[Driver1]\r\nPort=3\r\n[Driver2]\r\nSupportN1=1\r\nBaud=9600\r\n\r\n"
                                                "[Driver3]\r\nX=1\r\n")));
    // Keys the section lacks go in after its last entry, ahead of the blank line before [Driver3].
    ASSERT_TRUE(N1TokenManager::SaveSettings(path, 2, {1, 2, 1, 3}));
    EXPECT_EQ(ReadUtf16(path), QStringLiteral("[Driver1]\r\nPort=3\r\n[Driver2]\r\nSupportN1=1\r\nBaud=9600\r\n"
                                              "EnableN1=1\r\nN1StationNumber=1\r\nN1TotalNimCount=2\r\n"
                                              "MasterHoldingTime=3\r\n\r\n[Driver3]\r\nX=1\r\n"));
    EXPECT_FALSE(N1TokenManager::SaveSettings(dir.filePath(QStringLiteral("missing.ini")), 2, {}));
}

// The manager holds no window: it edits through the installed editor and
// saves only what the editor accepted; with no editor nothing is written.
TEST(N1Settings, TheSettingDialogSavesOnlyWhatTheInstalledEditorAccepted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Comm.ini"));
    const QString before = QStringLiteral("[Driver2]\r\nSupportN1=1\r\nEnableN1=0\r\nN1StationNumber=1\r\n");
    N1TokenManager manager({}, path, 2);

    struct Case {
        const char* name;
        bool installed;
        bool accept;
    };
    for (const Case& c : {Case{"no editor", false, false}, Case{"cancelled", true, false},
                          Case{"accepted", true, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteUtf16(path, before));
        N1TokenManager::Settings shown{};
        if (c.installed) {
            N1TokenManager::SetSettingsEditor([&](N1TokenManager::Settings& s) {
                shown = s;
                // Changed even when the answer is false, so a save that ignored the answer would
                // put station 5 in the file.
                s = {5, 9, 1, 12};
                return c.accept;
            });
        }
        testsupport::DebugLines log;
        manager.ShowSettingDlg();
        // The installed editor belongs to the class, not to this manager, and its lambda refers to
        // locals of this pass. It has to go before they do.
        N1TokenManager::SetSettingsEditor({});

        EXPECT_EQ(log.Lines().size(), c.installed ? 0 : 1);
        if (c.installed) {
            EXPECT_EQ(shown.station, 1);
        }
        N1TokenManager::Settings saved{};
        ASSERT_TRUE(N1TokenManager::ReadSettings(path, 2, saved));
        EXPECT_EQ(saved.station, c.accept ? 5 : 1);
        EXPECT_EQ(saved.enabled, c.accept ? 1 : 0);
    }
}

}  // namespace
