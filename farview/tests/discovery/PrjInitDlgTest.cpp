/*
 * Drives the start dialog CPrjInitDlg from code: the tests run OnInitDialog themselves, work the
 * controls by id, and check the members, result and profile values left by OnOK. Static hooks
 * answer for the document chooser, the address scan and the frame's start handler, so those steps
 * need no user. The last test goes through CMainFrame::StartDialogFlow instead, to see what
 * reaches the frame's handler.
 */
#include "farview/shell/AppProfile.h"
#include "farview/discovery/PrjInitDlg.h"
#include "farview/tests/FrameFixture.h"
#include "kadkit/ui/ListCtrlEx.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The frame's environment (settings of the test's own, boxes answered by the
// test) with the English texts loaded.
class PrjInitDlgTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        // Window title, button texts and messages are compared in English below. A failed ASSERT
        // in SetUp makes gtest skip the test body, so a missing language file shows up once, here.
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    }
    void TearDown() override
    {
        // The hooks are static and the tests' lambdas capture locals by reference; left in place,
        // they would refer to variables of a test that has ended.
        CPrjInitDlg::SetDocumentChooserForTesting({});
        CPrjInitDlg::SetScanRunnerForTesting({});
        CMainFrame::SetStartChoiceHandler({});
        FrameEnvironment::TearDown();
    }
    // Column 0 as displayed, top to bottom, so the result changes with the full path box.
    static QStringList Items(const CPrjInitDlg& dialog)
    {
        QStringList items;
        for (int i = 0; i < dialog.RecentList()->rowCount(); ++i)
            items << dialog.RecentList()->GetItemText(i, 0);
        return items;
    }
    // Goes through click(), which does nothing on a disabled button. The id must belong to a
    // button, since the cast is unchecked.
    static void Click(CPrjInitDlg& dialog, int id) { static_cast<QAbstractButton*>(dialog.Control(id))->click(); }

    // The empty entry in the middle makes list rows and indexes differ: row 1 stands for
    // recent[2]. One path uses backslashes and one slashes, so cutting off the folder is tried
    // with both.
    const QStringList recent{QStringLiteral("C:\\Projects\\line 1.xrt"), QString(),
                             QStringLiteral("/home/op/projects/line 2.xrt")};
};

TEST_F(PrjInitDlgTest, FirstStartConnectsToAnAddressWithNvramReadingOnAndWritesTheChoiceBack)
{
    CPrjInitDlg dialog(recent);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Connection"));
    EXPECT_EQ(dialog.m_nMode, 0);
    EXPECT_EQ(dialog.m_dwIPAddress, 0u);
    EXPECT_EQ(dialog.m_nReadNVRAM, 1);
    EXPECT_FALSE(dialog.m_bShowFullPath);
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.Control(CPrjInitDlg::IDC_IPADDRESS))->text(), QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(static_cast<QRadioButton*>(dialog.Control(CPrjInitDlg::IDC_RADIO_IP))->isChecked());
    // File names without folders; the empty entry is left out; the first is selected.
    EXPECT_EQ(Items(dialog), (QStringList{"line 1.xrt", "line 2.xrt"}));
    EXPECT_EQ(dialog.SelectedRecentRow(), 0);

    static_cast<QLineEdit*>(dialog.Control(CPrjInitDlg::IDC_IPADDRESS))->setText(QStringLiteral("192.168.1.20"));
    static_cast<QCheckBox*>(dialog.Control(CPrjInitDlg::IDC_CONNECT_RIGHT))->setChecked(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_dwIPAddress, 0xC0A80114u);
    EXPECT_TRUE(dialog.m_strPrjPath.isEmpty());
    // The address does not fit a positive int, so it is stored and compared as the negative int
    // with the same bits. The default of -99 below equals none of the expected values, so an entry
    // that was not written fails.
    const std::pair<ProfileInt, int> written[] = {
        {profile::kLastestIP, static_cast<int>(0xC0A80114u)}, {profile::kShowFullPath, 0},
        {profile::kLastestInitDlgMode, 0},  {profile::kConnectControlRight, 1}, {profile::kReadNVRAM, 1}};
    for (const auto& [value, expected] : written)
        EXPECT_EQ(CAppProfile::GetInt(value.section, value.entry, -99), expected) << value.entry;

    // The next start begins where this one ended.
    CPrjInitDlg again(recent);
    again.OnInitDialog();
    EXPECT_EQ(static_cast<QLineEdit*>(again.Control(CPrjInitDlg::IDC_IPADDRESS))->text(),
              QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(again.m_bConnectCtrlRight);
}

TEST_F(PrjInitDlgTest, EachModeSetsTheOkTextAndWhichControlsWork)
{
    // The address mode comes last because the dialog starts in it; this way every click changes
    // the mode.
    struct Case {
        int radio;
        const char* okText;
        bool addressEnabled;
        bool fullPathEnabled;
    } cases[] = {
        {CPrjInitDlg::IDC_RADIO_EXISTING, "&Open", false, false},
        {CPrjInitDlg::IDC_RADIO_RECENT, "&Open", false, true},
        {CPrjInitDlg::IDC_RADIO_IP, "&Connect", true, false},
    };
    CPrjInitDlg dialog(recent);
    dialog.OnInitDialog();
    for (const Case& c : cases) {
        Click(dialog, c.radio);
        // The mode is the radio button's distance from IDC_RADIO_IP: 0 for an address, 2 for a
        // recent project. Renumbering the ids would change the mode that is stored in the profile.
        EXPECT_EQ(dialog.m_nMode, c.radio - CPrjInitDlg::IDC_RADIO_IP);
        EXPECT_EQ(dialog.OkButton()->text(), QLatin1String(c.okText)) << c.radio;
        EXPECT_EQ(dialog.Control(CPrjInitDlg::IDC_IPADDRESS)->isEnabled(), c.addressEnabled) << c.radio;
        EXPECT_EQ(dialog.Control(CPrjInitDlg::IDC_SCAN)->isEnabled(), c.addressEnabled) << c.radio;
        EXPECT_EQ(dialog.Control(CPrjInitDlg::IDC_FULL_PATH)->isEnabled(), c.fullPathEnabled) << c.radio;
    }
}

TEST_F(PrjInitDlgTest, RecentModeNeedsASelectedItemElseMessage109)
{
    for (const bool emptyList : {true, false}) {
        CPrjInitDlg dialog(emptyList ? QStringList() : recent);
        dialog.OnInitDialog();
        Click(dialog, CPrjInitDlg::IDC_RADIO_RECENT);
        // OnInitDialog selects the first row when there is one; without this the second pass would
        // have a valid item and be accepted.
        dialog.RecentList()->SelectItem(-1, 0);
        boxes.clear();
        dialog.OnOK();
        ASSERT_EQ(boxes.size(), 1u) << emptyList;
        EXPECT_EQ(boxes[0].text, QStringLiteral("No selected item."));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // No mode is -1, so getting the default back shows that the entry is absent.
        EXPECT_EQ(CAppProfile::GetInt(profile::kLastestInitDlgMode.section, profile::kLastestInitDlgMode.entry, -1),
                  -1)
            << "nothing is written while the dialog stays open";
    }
}

TEST_F(PrjInitDlgTest, FullPathKeepsTheEntryAndADoubleClickOpensItAtOnce)
{
    CPrjInitDlg dialog(recent);
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CListCtrlEx* list = dialog.RecentList();
    // Item rectangles are in viewport coordinates, while the mouse events go to the dialog's
    // window, hence the mapping. The position is worked out at each call, after any refill of the
    // list.
    auto rowCentre = [&](int row) {
        return list->viewport()->mapTo(&dialog, list->visualItemRect(list->item(row, 0)).center());
    };
    Click(dialog, CPrjInitDlg::IDC_RADIO_RECENT);
    // Sent to the window rather than to the list, so Qt itself finds the widget under the point,
    // as for a real click.
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
    EXPECT_EQ(dialog.SelectedRecentRow(), 1);
    Click(dialog, CPrjInitDlg::IDC_FULL_PATH);
    EXPECT_EQ(Items(dialog), (QStringList{recent[0], recent[2]}));
    Click(dialog, CPrjInitDlg::IDC_FULL_PATH);
    EXPECT_EQ(Items(dialog), (QStringList{"line 1.xrt", "line 2.xrt"}));
    // Switching the path display twice must not lose the selection, which is on row 1 and not on
    // the default row 0.
    EXPECT_EQ(dialog.SelectedRecentRow(), 1);
    // The keys move the selection; no key opens an editor over the entry.
    list->setFocus();
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Up);
    EXPECT_EQ(dialog.SelectedRecentRow(), 0);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(dialog.SelectedRecentRow(), 1);
    EXPECT_EQ(list->CurrentEditorWindow(), nullptr);

    // A picture of the dialog when asked for one (as the README's).
    if (const QString folder = qEnvironmentVariable("FARVIEW_SCREENSHOT_DIR"); !folder.isEmpty())
        ASSERT_TRUE(dialog.grab().save(folder + QStringLiteral("/start-dialog.png"))) << qPrintable(folder);

    Click(dialog, CPrjInitDlg::IDC_RADIO_EXISTING);  // the double click switches to recent itself
    QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
    // OnOK is not called here; the double click alone has to accept the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_nMode, 2);
    EXPECT_EQ(dialog.m_strPrjPath, recent[2]) << "the item stands for its place in the recent list";
    EXPECT_EQ(CAppProfile::GetInt(profile::kLastestInitDlgMode), 2);
}

TEST_F(PrjInitDlgTest, ExistingProjectTakesTheChosenDocumentAndAnEmptyChoiceKeepsTheDialogOpen)
{
    QString chosen;
    // Captured by reference, so assigning chosen below changes the next answer without setting the
    // hook again.
    CPrjInitDlg::SetDocumentChooserForTesting([&](QWidget*) { return chosen; });
    CPrjInitDlg dialog(recent);
    dialog.OnInitDialog();
    Click(dialog, CPrjInitDlg::IDC_RADIO_EXISTING);
    dialog.OnOK();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    chosen = QStringLiteral("/tmp/plant.xrt");
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strPrjPath, chosen);
}

TEST_F(PrjInitDlgTest, ScanFillsTheAddressOfTheChosenPanel)
{
    bool choose = false;
    CPrjInitDlg::SetScanRunnerForTesting([&](QWidget*, uint32_t& address) {
        // The address is written even when the scan reports a cancel, which proves that the dialog
        // goes by the return value and not by the changed argument.
        address = 0x0A000007;
        return choose;
    });
    CPrjInitDlg dialog(recent);
    dialog.OnInitDialog();
    auto* address = static_cast<QLineEdit*>(dialog.Control(CPrjInitDlg::IDC_IPADDRESS));
    address->setText(QStringLiteral("10.0.0.1"));
    Click(dialog, CPrjInitDlg::IDC_SCAN);
    EXPECT_EQ(address->text(), QStringLiteral("10.0.0.1")) << "a cancelled scan changes nothing";
    choose = true;
    Click(dialog, CPrjInitDlg::IDC_SCAN);
    EXPECT_EQ(address->text(), QStringLiteral("10.0.0.7"));
}

TEST_F(PrjInitDlgTest, TheFrameHandsTheChoiceOnAndACancelledDialogDoesNothing)
{
    std::vector<CMainFrame::StartChoice> choices;
    CMainFrame::SetStartChoiceHandler([&](CMainFrame&, const CMainFrame::StartChoice& choice) {
        choices.push_back(choice);
        return true;
    });
    CMainFrame frame;
    for (const bool accept : {false, true}) {
        // Takes the place of running the dialog modally, so it has to call OnInitDialog itself.
        // Without OnOK the result stays at Rejected.
        CMainFrame::SetStartDialogRunner([&](CPrjInitDlg& dialog) {
            dialog.OnInitDialog();
            // Typed in both passes, so accepting is the only difference between them.
            static_cast<QLineEdit*>(dialog.Control(CPrjInitDlg::IDC_IPADDRESS))->setText(QStringLiteral("10.1.2.3"));
            if (accept)
                dialog.OnOK();
            return dialog.result();
        });
        EXPECT_EQ(frame.StartDialogFlow(QString()), accept);
    }
    // Two passes but one entry: the cancelled one never reached the handler.
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].mode, 0);
    EXPECT_EQ(choices[0].address, 0x0A010203u);
}

}  // namespace
