// The backup-file upload dialog: the tree of the panel's backup files, ticks
// that pass down, the folder checks and the upload of the ticked files.

#include "farview/tests/FrameFixture.h"

#include "farview/session/NimUploadDlg.h"
#include "farview/shell/TextSplit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Exercises the upload dialog against a fake panel: SetUp gives the panel a list of backup files
// and routes message boxes into a list, answering each with the current value of answer. A test
// builds the dialog on the panel and calls OnInitDialog, after which the category rows can be
// reached and ticked. It then sets the target folder and starts the upload, by OnOK or by a click
// on the button. What happened is read from the recorded boxes, from the uploads the panel
// received and from the dialog's state. A last test checks the splitting of paths into pieces.
class NimUploadDlgTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the texts are loaded before a dialog is made,
        // since the tests compare English labels and messages.
        FrameEnvironment::SetUp();
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        // No real box opens, so nothing waits for a user. The hook reads answer when a box comes
        // up, which lets a test change the reply between dialogs.
        SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
            boxes.push_back({text, icon});
            return static_cast<int>(answer);
        });
        // Gives three of the six categories files: one under Alarm, three under Logging and two
        // under Recipe. The tests for empty categories rely on Memo and Operation Log having none.
        panel.backupFiles = {
            {QStringLiteral("\\Storage Card\\Logging\\line1\\day.csv"), 1200},
            {QStringLiteral("\\Storage Card\\Logging\\line1\\night.csv"), 800},
            {QStringLiteral("\\Storage Card\\Logging\\top.csv"), 10},
            {QStringLiteral("\\FlashDisk\\Alarm\\history.dat"), 64},
            // Two folders whose names fold to the same number stay apart.
            {QStringLiteral("\\FlashDisk\\Recipe\\10\\a.rcp"), 1},
            {QStringLiteral("\\FlashDisk\\Recipe\\G\\b.rcp"), 2},
            {QStringLiteral("\\FlashDisk\\Unknown\\x.dat"), 3},
            {QStringLiteral("\\FlashDisk"), 4},
        };
    }

    // The names of the direct children alone, in tree order; deeper rows need a call of their own.
    static QStringList Labels(QTreeWidgetItem* row)
    {
        QStringList labels;
        for (int i = 0; i < row->childCount(); ++i)
            labels << row->child(i)->text(0);
        return labels;
    }

    // Upload, clicked in the shown dialog's window.
    static void ClickUpload(CNimUploadDlg& dialog)
    {
        // The checks in here are fatal but end only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QPushButton* upload = nullptr;
        // The button is found by its label, which depends on the language loaded in SetUp.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Upload"))
                upload = button;
        }
        ASSERT_NE(upload, nullptr);
        ClickInWindow(&dialog, upload->mapTo(&dialog, upload->rect().center()));
    }

    // Dialogs keep a pointer to this panel; as a member of the fixture it outlives the dialogs
    // made inside a test.
    FakeOnlineProject panel;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

TEST_F(NimUploadDlgTest, FilesSitUnderCategoryStorageAndFolders)
{
    CNimUploadDlg dialog(&panel);
    dialog.OnInitDialog();
    // All six categories get a row, even those without files on the panel.
    ASSERT_EQ(dialog.Tree()->topLevelItemCount(), 6);
    EXPECT_EQ(dialog.Tree()->topLevelItem(0)->text(0), QStringLiteral("Alarm"));
    EXPECT_EQ(dialog.Tree()->topLevelItem(5)->text(0), QStringLiteral("Operation Log"));

    // The tree swaps the first two parts of a path: \Storage Card\Logging\line1\day.csv sits under
    // Logging, then Storage Card, then line1.
    QTreeWidgetItem* logging = dialog.CategoryRow(1);
    ASSERT_EQ(Labels(logging), QStringList{QStringLiteral("Storage Card")});
    QTreeWidgetItem* storage = logging->child(0);
    EXPECT_TRUE(storage->isExpanded());
    ASSERT_EQ(Labels(storage), (QStringList{QStringLiteral("line1"), QStringLiteral("top.csv")}));
    QTreeWidgetItem* folder = storage->child(0);
    ASSERT_EQ(Labels(folder), (QStringList{QStringLiteral("day.csv"), QStringLiteral("night.csv")}));
    // The second column holds the size for files and stays empty for folders.
    EXPECT_EQ(folder->child(0)->text(1), QStringLiteral("1200 Bytes"));
    EXPECT_TRUE(folder->text(1).isEmpty());

    EXPECT_EQ(Labels(dialog.CategoryRow(2)->child(0)), (QStringList{QStringLiteral("10"), QStringLiteral("G")}));
    // Paths that name no category, or too few parts, add nothing.
    int rows = 0;
    // Counts the storage rows over all categories: FlashDisk under Alarm, Storage Card under
    // Logging and FlashDisk under Recipe make 3, so the Unknown path and the bare \FlashDisk have
    // added none.
    for (int k = 0; k < 6; ++k)
        rows += dialog.CategoryRow(k)->childCount();
    EXPECT_EQ(rows, 3);
}

TEST_F(NimUploadDlgTest, TickingARowTicksEverythingBelowAndUploadTakesTheTickedFiles)
{
    QTemporaryDir target;
    CNimUploadDlg dialog(&panel);
    dialog.OnInitDialog();
    QTreeWidgetItem* storage = dialog.CategoryRow(1)->child(0);
    // Ticks line1 with its two files and top.csv in one go.
    storage->setCheckState(0, Qt::Checked);
    EXPECT_EQ(storage->child(0)->child(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(storage->child(1)->checkState(0), Qt::Checked);
    // Clearing passes down as well, but not sideways: day.csv loses its tick and top.csv keeps it.
    storage->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(storage->child(0)->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(storage->child(1)->checkState(0), Qt::Checked);
    dialog.CategoryRow(0)->setCheckState(0, Qt::Checked);

    dialog.PathEdit()->setText(target.path());
    // The fake reports this count whatever it is given; 2 matches the two files left ticked,
    // history.dat and top.csv.
    panel.backupCopy.copied = 2;
    dialog.OnOK();
    ASSERT_EQ(boxes.size(), 1u) << "only the end of the upload is said";
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    ASSERT_EQ(panel.uploads.size(), 1u);
    EXPECT_EQ(panel.uploads[0].target, target.path());
    QStringList uploaded;
    for (const CFileInfo& file : panel.uploads[0].files)
        uploaded << file.m_strPath;
    // The files come in tree order, not in the order of ticking or of the panel's list: Alarm is
    // row 0, so its file leads although it was ticked last.
    EXPECT_EQ(uploaded, (QStringList{QStringLiteral("\\FlashDisk\\Alarm\\history.dat"),
                                     QStringLiteral("\\Storage Card\\Logging\\top.csv")}));
    // The chosen folder is remembered in the profile once the upload has gone through.
    EXPECT_EQ(CAppProfile::GetString(profile::kUploadPath), target.path());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(NimUploadDlgTest, FolderChecks)
{
    QTemporaryDir base;
    // An ordinary file, to show that a path which exists but is no folder is refused with the same
    // message as an empty one.
    QFile file(base.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Two levels are missing, so a Yes has to create the parent as well.
    const QString missing = base.filePath("new/folder");
    // The order counts: the last case creates the folder, and the ones before it need it to be
    // absent.
    const struct {
        QString path;
        QMessageBox::StandardButton answer;
        const char* message;  // the first box
        bool created;  // the missing folder exists afterwards
    } cases[] = {
        {QString(), QMessageBox::Yes, "Folder for storing files is required.", false},
        {QStringLiteral("relative/folder"), QMessageBox::Yes, "The Driver is not valid.", false},
        {base.filePath("plain"), QMessageBox::Yes, "Folder for storing files is required.", false},
        {missing, QMessageBox::No, "does not exist. Create?", false},
        {missing, QMessageBox::Yes, "does not exist. Create?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes.clear();
        answer = c.answer;
        panel.uploads.clear();
        CNimUploadDlg dialog(&panel);
        dialog.OnInitDialog();
        // Something with files has to be ticked, or the dialog would stop at having nothing to
        // copy before it looks at the folder.
        dialog.CategoryRow(0)->setCheckState(0, Qt::Checked);
        dialog.PathEdit()->setText(c.path);
        dialog.OnOK();
        ASSERT_FALSE(boxes.empty());
        // Only the first box is compared, and only in part: the accepted case goes on to a second
        // box about the end of the upload.
        EXPECT_TRUE(boxes[0].text.contains(QLatin1String(c.message))) << boxes[0].text.toStdString();
        EXPECT_EQ(QDir(missing).exists(), c.created);
        // Only a folder that exists, or was made when asked, takes the files.
        EXPECT_EQ(panel.uploads.size(), c.created ? 1u : 0u);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.created);
    }
}

// Upload, clicked in the dialog's window, with nothing to copy: the reason is
// said before any folder is asked for or made. A ticked category that holds
// no files on the panel is named, not taken for nothing ticked.
TEST_F(NimUploadDlgTest, NothingToCopyIsSaidBeforeAFolderIsMade)
{
    QTemporaryDir base;
    const QString missing = base.filePath("new/folder");
    // Row numbers in the tree. Alarm has a file on the panel, the other two have none.
    constexpr int kAlarm = 0, kMemo = 4, kOperationLog = 5;
    const struct {
        std::vector<int> ticked;
        const char* message;
    } cases[] = {
        {{}, "Check at least one item to upload please."},
        {{kMemo}, "The panel holds no files of Memo: there is nothing to upload."},
        {{kMemo, kOperationLog}, "The panel holds no files of Memo, Operation Log: there is nothing to upload."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        boxes.clear();
        CNimUploadDlg dialog(&panel);
        dialog.OnInitDialog();
        for (int category : c.ticked)
            dialog.CategoryRow(category)->setCheckState(0, Qt::Checked);
        // The one category here that is known by name and has a file stays unticked, so ticking
        // the empty ones has not spread to it.
        EXPECT_EQ(dialog.CategoryRow(kAlarm)->checkState(0), Qt::Unchecked);
        // A missing folder, so that a folder check made too early would ask about it and, with the
        // answer left at Yes, create it.
        dialog.PathEdit()->setText(missing);
        ASSERT_NO_FATAL_FAILURE(ClickUpload(dialog));
        ASSERT_EQ(boxes.size(), 1u) << "no question about the folder";
        EXPECT_EQ(boxes[0].text, QLatin1String(c.message));
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_TRUE(panel.uploads.empty());
        // With nothing uploaded the dialog stays open, so the user can tick something else.
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Upload, clicked in the dialog's window: once the copy ends, the user is
// told how many files went into which folder, what was left out, and when
// nothing was copied or the copy stopped; then the dialog closes.
TEST_F(NimUploadDlgTest, TheEndOfTheUploadSaysHowManyFilesWentIntoWhichFolder)
{
    QTemporaryDir target;
    const QString folder = target.path();
    // Builds the result the fake panel will report. The first folder is filled in only when
    // something was copied, as the message names it only then.
    const auto copy = [](int copied, int empty, int refused, const char* failure = "") {
        COnlineProject::BackupCopy c;
        c.copied = copied;
        c.empty = empty;
        c.refused = refused;
        c.failure = QLatin1String(failure);
        c.firstFolder = copied > 0 ? QStringLiteral("Storage Card/Logging/line1") : QString();
        return c;
    };
    // Zero counts are left out of the text, and 1 takes the singular: "1 file was" but "2 files
    // were". The icon is a warning when nothing was copied or the copy stopped, even if 2 files
    // had arrived by then.
    const struct {
        const char* name;
        COnlineProject::BackupCopy copy;
        QMessageBox::Icon icon;
        QString text;
    } cases[] = {
        {"every file", copy(3, 0, 0), QMessageBox::Information,
         QStringLiteral("3 files were copied into %1, each below the panel folder it came from (the first in "
                        "%1/Storage Card/Logging/line1).")
             .arg(folder)},
        {"one file, one empty, two refused", copy(1, 1, 2), QMessageBox::Information,
         QStringLiteral("1 file was copied into %1, each below the panel folder it came from (the first in "
                        "%1/Storage Card/Logging/line1). 1 file was empty, with nothing to copy. 2 files were left "
                        "out: a panel name that cannot be a file name here.")
             .arg(folder)},
        {"nothing copied", copy(0, 2, 0), QMessageBox::Warning,
         QStringLiteral("No file was copied into %1. 2 files were empty, with nothing to copy.").arg(folder)},
        {"stopped", copy(2, 0, 0, "\\Storage Card\\Logging\\top.csv could not be copied from the panel"),
         QMessageBox::Warning,
         QStringLiteral("The upload stopped: \\Storage Card\\Logging\\top.csv could not be copied from the "
                        "panel. 2 files were copied into %1, each below the panel folder it came from (the first in "
                        "%1/Storage Card/Logging/line1).")
             .arg(folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // The numbers need not fit the ticked files: Logging has three, while the second case
        // reports 1 + 1 + 2 = 4.
        panel.backupCopy = c.copy;
        CNimUploadDlg dialog(&panel);
        dialog.OnInitDialog();
        dialog.CategoryRow(1)->setCheckState(0, Qt::Checked);
        dialog.PathEdit()->setText(folder);
        ASSERT_NO_FATAL_FAILURE(ClickUpload(dialog));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].icon, c.icon);
        // The dialog closes in all four cases, the warnings included.
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(TextSplit, DropsEmptyPiecesAndAnswersEmptyPastTheEnd)
{
    // Doubled, leading and trailing separators each produce an empty piece, and all of these are
    // dropped, leaving three.
    const QStringList pieces = SplitText(QStringLiteral("\\\\Storage Card\\\\Logging\\a.csv\\"), QStringLiteral("\\"));
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("Storage Card"), QStringLiteral("Logging"), QStringLiteral("a.csv")}));
    // Index 3 is one past the last piece. Both it and -1 give an empty string, so a caller can ask
    // for a part of a short path without checking the length first.
    EXPECT_EQ(PieceOf(pieces, 3), QString());
    EXPECT_EQ(PieceOf(pieces, -1), QString());
    // Text made of separators alone gives an empty list, not a list of empty pieces.
    EXPECT_TRUE(SplitText(QStringLiteral(",,,"), QStringLiteral(",")).isEmpty());
}

}  // namespace
