// The sample's files screen running in the program against the panel
// simulator: the file explorer lists the storage the upload copied into the
// mirror and opens its folders, the recipe explorer walks the memory recipe
// and its blocks, each through a touch on a row and the Open switch, as a
// user works them.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "farview/documents/ProjectFile.h"
#include "farview/documents/ProjectRecord.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "vistel/grids/DataGridFileExpObj.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellRowNumObj.h"
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/grids/DataGridFileExplorer.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecordFileObj.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/screens/Screen.h"

#include <QAction>
#include <QFileInfo>

#include <vector>

namespace {

using testsupport::Between;
using testsupport::Eventually;

class SampleFilesTest : public SamplePlantTest {
protected:
    static CDataGridFileExplorer* Explorer(CScreenManager* screen, CScreen::Viewer kind)
    {
        auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
        return shown ? shown->GetViewerAs<CDataGridFileExplorer>(kind) : nullptr;
    }
    // The names the explorer's rows show, empty rows left out.
    QStringList Rows(CDataGridFileExplorer* grid)
    {
        QStringList names;
        // The refresh thread fetches the rows under the window lock.
        std::lock_guard lock(screen->WindowLock());
        for (uint32_t row = 0; row < grid->GetRowCount(); ++row) {
            CRecordObj* record = nullptr;
            if (CGridComponent* component = grid->GetCompAt(row))
                component->GetRecord(&record);
            auto* file = dynamic_cast<CRecordFileObj*>(record);
            if (file && file->IsFilled())
                names << file->Name();
        }
        return names;
    }
    bool NoneSelected(CDataGridFileExplorer* grid)
    {
        std::lock_guard lock(screen->WindowLock());
        return grid->GetSelectedComp().empty();
    }
    bool OnlySelected(CDataGridFileExplorer* grid, uint32_t row)
    {
        std::lock_guard lock(screen->WindowLock());
        return grid->GetSelectedComp() == std::vector<CGridComponent*>{grid->GetCompAt(row)};
    }
    static QRect RowRect(CDataGridFileExplorer* grid, uint32_t row) { return grid->GetCompAt(row)->GetScreenRect(); }

    // A touch on the row, then on the explorer's Open switch, which acts on
    // the selection as it stands when it runs.
    void OpenRow(CDataGridFileExplorer* grid, uint32_t row, const QRect& openSwitch)
    {
        // A touch that lands while the refresh cycle refills the rows finds
        // the row empty and selects nothing, as on the panel: touch again.
        bool selected = false;
        for (int touch = 0; touch < 5 && !selected; ++touch) {
            ClickOnWindow(screen, RowRect(grid, row).center());
            const uint32_t cycles = screen->CompletedCycles();
            selected = Eventually([&] { return !NoneSelected(grid) || screen->CompletedCycles() >= cycles + 3; },
                                  Between::kPumpEvents) &&
                       !NoneSelected(grid);
        }
        ASSERT_TRUE(selected) << "the touch selects the row";
        // The touch may have come right after the refresh that showed a new
        // list: it must still hold once a whole refresh has run after it.
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 2; },
                               Between::kPumpEvents));
        ASSERT_TRUE(OnlySelected(grid, row)) << "the touch still holds when Open is touched";
        ClickOnWindow(screen, openSwitch.center());
    }
    bool Lists(CDataGridFileExplorer* grid, const QStringList& names)
    {
        return Eventually([&] { return Rows(grid) == names; }, Between::kPumpEvents);
    }

    CScreenManager* screen = nullptr;
};

// The recipe file the upload copied from the panel's storage card: the file
// explorer opens the card's recipe folder, and Open on the file shows its
// items in the screen's recipe editor, a line of three after the number of
// its first item.
TEST_F(SampleFilesTest, OpeningTheRecipeFileShowsItsItemsInTheRecipeEditor)
{
    screen = ConnectWithAuthority(117);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kFilesScreen));
    auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
    ASSERT_NE(shown, nullptr);
    CDataGridFileExplorer* files = Explorer(screen, CScreen::FileExpObj);
    auto* editor = shown->GetViewerAs<CDataGridDataEditor>(CScreen::RecipeDataEditor);
    ASSERT_TRUE(files && editor);
    const auto items = [&] {
        QStringList texts;
        // The refresh thread sets the cells' texts under the window lock.
        std::lock_guard lock(screen->WindowLock());
        for (CCellDelegateDCObj* cell : editor->GetValueCells()) {
            auto* input = dynamic_cast<CCharOutObjForGrid*>(cell->GetHostedObject());
            texts << (input && input->GetGridText() ? QString::fromUtf16(input->GetGridText()) : QString());
        }
        return texts;
    };
    EXPECT_EQ(items(), QStringList(6, QString())) << "no file is open";
    const QImage closed = screen->PresentedImage().copy(sampleproject::kRecipeEditorRect);

    const QRect open = sampleproject::FileExplorerSwitch(0);
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kStorageCardFolder)}));
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kRecipeFileFolder),
                              QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kUserImageFolder)}))
        << Rows(files).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    ASSERT_TRUE(Lists(files, {QLatin1String(sampleproject::kRecipeFileName)})) << Rows(files).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));

    QStringList expected;
    for (const uint16_t value : sampleproject::kRecipeFileValues)
        expected << QString::number(value);
    while (expected.size() < 6)
        expected << QString();
    EXPECT_TRUE(Eventually([&] { return items() == expected; }, Between::kPumpEvents)) << items().join(u'|').toStdString();
    // A number cell's text is made when it is drawn.
    const auto numbers = [&] {
        QStringList shown;
        std::lock_guard lock(screen->WindowLock());
        for (CCellRowNumObj* cell : editor->GetNumberCells())
            shown << cell->GetShownText();
        return shown;
    };
    EXPECT_TRUE(Eventually([&] { return numbers() == QStringList{QStringLiteral("1"), QStringLiteral("4")}; },
                           Between::kPumpEvents))
        << numbers().join(u'|').toStdString();
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(sampleproject::kRecipeEditorRect) != closed; },
                           Between::kPumpEvents))
        << "the editor is drawn with the file's items";
}

// Saves the session's document at one path, as the save dialog's answer.
class DocumentAt : public CProjectFile {
public:
    explicit DocumentAt(QString path) : m_path(std::move(path)) {}

protected:
    QString RunFileDialog(int, const QString&, const QString&, const QString&) override
    {
        return m_path;
    }

private:
    QString m_path;
};

// A recipe file saved in a session is kept by the session's document: saved
// with Save As, closed and opened again from the recent list, the program
// connects to the same panel and project, copies no project files, and the
// file recipe loads the values that were saved, which the panel's own copy
// of the file does not hold; the explorer lists the file in its folder.
// A file beside it that would take the storages past what a document keeps
// of them is left out, and the save's message names it.
TEST_F(SampleFilesTest, ASavedSessionKeepsItsRecipeFileAndTheReopenedOneLoadsIt)
{
    screen = ConnectWithAuthority(111);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kRecipesScreen));
    std::vector<uint16_t> changed;
    ASSERT_NO_FATAL_FAILURE(SaveChangedFileRecipe(screen, changed));
    // Zeros past the bound in a sparse file: no room on disk, and, left
    // out, never read.
    const QString recipes = frame->OnlineProject()->GetMirrorRoot() + QLatin1Char('/') +
                            QLatin1String(sampleproject::kStorageCardFolder) + QLatin1Char('/') +
                            QLatin1String(sampleproject::kRecipeFileFolder);
    ASSERT_TRUE(
        QFileInfo(recipes + QLatin1Char('/') + QLatin1String(sampleproject::kRecipeFileName))
            .isFile());
    QFile zeros(recipes + QStringLiteral("/zeros.bin"));
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly) &&
                zeros.resize(qint64(CProjectRecord::kStorageBytes) + (1 << 20)));
    zeros.close();

    const QString document = dir.filePath(QStringLiteral("session1.xrt"));
    CMainFrame::SetDocumentFactoryForTesting(
        [document] { return std::make_unique<DocumentAt>(document); });
    boxes.clear();
    frame->OnCommand(CMainFrame::ID_SAVE_AS);
    CMainFrame::SetDocumentFactoryForTesting({});
    ASSERT_TRUE(QFileInfo(document).isFile());
    ASSERT_FALSE(frame->OnlineProject()->IsProjectModified());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral(
                  "Saved %1, but these files of the storages beside the flash disk were left out "
                  "of it: a "
                  "document keeps no more than 128 MiB of the storages, and they would not fit.\n\n"
                  "%2\\%3\\zeros.bin (129.0 MiB)")
                  .arg(document, QLatin1String(sampleproject::kStorageCardFolder),
                       QLatin1String(sampleproject::kRecipeFileFolder)));
    // The panel here runs on the program's link manager, which the close
    // ends: it goes first, and a new one (with the panel's project as the
    // first session found it) answers on the same address.
    panel->Stop();
    boxes.clear();
    frame->OnCommand(CMainFrame::ID_CLOSE);
    ASSERT_FALSE(frame->IsConnected());
    EXPECT_TRUE(boxes.empty()) << "saved: no question";
    panel.reset();
    manager = CNimLLinkManager::Instance();
    manager->Init();
    ASSERT_NO_FATAL_FAILURE(StartPanel(111));

    ASSERT_FALSE(frame->RecentActions().empty());
    frame->RecentActions()[0]->trigger();
    ASSERT_TRUE(frame->IsConnected());
    auto* view = dynamic_cast<CPanelhostDlg*>(frame->RuntimeView());
    ASSERT_NE(view, nullptr);
    view->setGeometry(0, 0, 800, 600);
    view->show();
    screen = view->ScreenWindow();
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());

    // The file recipe again, the panel's words emptied, so only the load
    // can fill them.
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kRecipesScreen));
    ClickOnWindow(screen, sampleproject::LabelRect(4).center());
    ASSERT_TRUE(Eventually([&] { return PcBit(sampleproject::kRecipeSourceWord, 0) == 1; },
                           Between::kPumpEvents));
    ASSERT_NO_FATAL_FAILURE(EmptyRecipeWords());
    ASSERT_NO_FATAL_FAILURE(LoadRecipe(screen, sampleproject::kBlockOneSwitch,
                                       sampleproject::kRecipeFileNumber, changed));
    EXPECT_EQ(PanelWord(sampleproject::kRecipeStateWord), 0) << "no request failed";

    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kFilesScreen));
    CDataGridFileExplorer* files = Explorer(screen, CScreen::FileExpObj);
    ASSERT_NE(files, nullptr);
    const QRect open = sampleproject::FileExplorerSwitch(0);
    ASSERT_TRUE(
        Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kStorageCardFolder)}))
        << Rows(files).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    ASSERT_TRUE(
        Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kRecipeFileFolder),
                      QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kUserImageFolder)}))
        << Rows(files).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    EXPECT_TRUE(Lists(files, {QLatin1String(sampleproject::kRecipeFileName)}))
        << Rows(files).join(u'|').toStdString();
}

TEST_F(SampleFilesTest, TheExplorersOpenTheMirrorsFoldersAndTheRecipesBlocks)
{
    screen = ConnectWithAuthority(5);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kFilesScreen));
    auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetChildCount(), sampleproject::FilesScreenObjects().size()) << "no record left out";
    CDataGridFileExplorer* files = Explorer(screen, CScreen::FileExpObj);
    CDataGridFileExplorer* recipes = Explorer(screen, CScreen::RecipeExplorer);
    ASSERT_TRUE(files && recipes);

    // The top lists the storages the mirror holds: the storage card whose
    // pictures the upload copied, not the flash disk.
    const QString card = QLatin1String(sampleproject::kStorageCardFolder);
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + card})) << Rows(files).join(u'|').toStdString();
    const QRect firstRow = RowRect(files, 0);
    const QImage top = screen->PresentedImage().copy(firstRow);

    const QRect open = sampleproject::FileExplorerSwitch(0);
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kRecipeFileFolder),
                              QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kUserImageFolder)}))
        << Rows(files).join(u'|').toStdString();
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(firstRow) != top; }, Between::kPumpEvents))
        << "the row is drawn again with the folder's entry";
    EXPECT_TRUE(NoneSelected(files)) << "nothing of the opened folder is selected";
    EXPECT_TRUE(files->GetDataProvider()->GetSelection().empty());
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 1, open));
    EXPECT_TRUE(Lists(files, {QStringLiteral("Green lamp.bmp"), QStringLiteral("Grey lamp.bmp")}))
        << Rows(files).join(u'|').toStdString();

    // The memory recipe opens into its blocks below "..", which leads back.
    const QRect openRecipe = sampleproject::RecipeExplorerSwitch(0);
    ASSERT_TRUE(Lists(recipes, {QStringLiteral("<RCP> 0")})) << Rows(recipes).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(recipes, 0, openRecipe));
    ASSERT_TRUE(Lists(recipes, {QStringLiteral(".."), QStringLiteral("<BLK> 0"), QStringLiteral("<BLK> 1")}))
        << Rows(recipes).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(recipes, 0, openRecipe));
    EXPECT_TRUE(Lists(recipes, {QStringLiteral("<RCP> 0")})) << Rows(recipes).join(u'|').toStdString();

    // Without the Control Authority the Open switch does nothing. In the
    // screen sync mode a program without the authority goes to the panel's
    // own screen, which would close this one: the PC keeps its screen here.
    frame->OnCommand(CMainFrame::ID_ASYNC_MODE);
    frame->OnCommand(CMainFrame::ID_RELEASE_AUTHORITY);
    ASSERT_FALSE(frame->OnlineProject()->HasCtrlRight());
    recipes->AddSelectedComp(recipes->GetCompAt(0));
    ClickOnWindow(screen, openRecipe.center());
    const uint32_t cycles = screen->CompletedCycles();
    ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
    EXPECT_EQ(Rows(recipes), QStringList{QStringLiteral("<RCP> 0")});
}

TEST_F(SampleFilesTest, TheFooterListsTheFavouritesAndTheTaskSwitchesCopyIntoTheFolderShown)
{
    screen = ConnectWithAuthority(86);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kFilesScreen));
    auto* files = dynamic_cast<CDataGridFileExpObj*>(Explorer(screen, CScreen::FileExpObj));
    ASSERT_NE(files, nullptr);
    auto* provider = dynamic_cast<CFileExpProvider*>(files->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    const QRect open = sampleproject::FileExplorerSwitch(0);
    auto taskSwitch = [](int task) {
        return sampleproject::FileExplorerSwitch(sampleproject::kFileTaskSwitchesFrom + task);
    };
    const QRect copy = taskSwitch(0), paste = taskSwitch(1), addFavourite = taskSwitch(3);
    const QString card = QLatin1String(sampleproject::kStorageCardFolder);
    const QString images = QLatin1String(sampleproject::kUserImageFolder);
    const QStringList pictures{QStringLiteral("Green lamp.bmp"), QStringLiteral("Grey lamp.bmp")};
    auto footerText = [&] {
        std::lock_guard lock(screen->WindowLock());
        auto* footer = dynamic_cast<CCellTextObj*>(files->GetFooterCells().at(0));
        return footer ? footer->GetShownText() : QString();
    };

    // The picture folder, touched, becomes a favourite.
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + card})) << Rows(files).join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kRecipeFileFolder),
                              QStringLiteral("<DIR> ") + images}))
        << Rows(files).join(u'|').toStdString();
    ClickOnWindow(screen, RowRect(files, 1).center());
    ASSERT_TRUE(Eventually([&] { return !NoneSelected(files); }, Between::kPumpEvents));
    ClickOnWindow(screen, addFavourite.center());
    const QString favourite = QStringLiteral("C:\\NimPanelWin\\") + card + QStringLiteral("\\") + images;
    ASSERT_TRUE(Eventually([&] { return provider->GetFavorites().size() == 1; }, Between::kPumpEvents));
    EXPECT_EQ(provider->GetFavorites().front().path, favourite);

    // A touch on the footer and Open list the favourites; the footer then
    // offers the way back.
    ClickOnWindow(screen, files->GetFooterCells().at(0)->GetScreenRect().center());
    // The picture folder's row is still selected: wait for the footer itself,
    // or Open could come first and open the row.
    auto footerSelected = [&] {
        std::lock_guard lock(screen->WindowLock());
        const std::vector<CGridComponent*>& selected = files->GetSelectedComp();
        return std::find(selected.begin(), selected.end(), files->GetFooterCells().at(0)) != selected.end();
    };
    ASSERT_TRUE(Eventually(footerSelected, Between::kPumpEvents)) << "the touch selects the footer";
    ClickOnWindow(screen, open.center());
    ASSERT_TRUE(Lists(files, {favourite})) << Rows(files).join(u'|').toStdString();
    EXPECT_TRUE(files->IsFavoritesView());
    EXPECT_TRUE(Eventually([&] { return footerText() == QStringLiteral("File Explorer"); }, Between::kPumpEvents));

    // The favourite opens its folder.
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
    ASSERT_TRUE(Lists(files, pictures)) << Rows(files).join(u'|').toStdString();
    EXPECT_FALSE(files->IsFavoritesView());
    EXPECT_TRUE(Eventually([&] { return footerText() == QStringLiteral("<*> Favorite"); }, Between::kPumpEvents));

    // Copy and paste into the same folder: the copy takes a name of its
    // own, and the footer is the favourites switch again once it is done.
    ClickOnWindow(screen, RowRect(files, 0).center());
    ASSERT_TRUE(Eventually([&] { return !NoneSelected(files); }, Between::kPumpEvents));
    ClickOnWindow(screen, copy.center());
    ASSERT_TRUE(Eventually([&] { return files->GetClipboard().size() == 1; }, Between::kPumpEvents));
    ClickOnWindow(screen, paste.center());
    EXPECT_TRUE(Lists(files, pictures + QStringList{QStringLiteral("copy_(1)_Green lamp.bmp")}))
        << Rows(files).join(u'|').toStdString();
    EXPECT_TRUE(Eventually(
        [&] { return files->GetTaskKind() == CDataGridFileExpObj::kNoTask && footerText() == QStringLiteral("<*> Favorite"); },
        Between::kPumpEvents));
}

}  // namespace
