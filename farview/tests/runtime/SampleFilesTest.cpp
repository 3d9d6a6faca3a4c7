// The sample's files screen running in the program against the panel
// simulator: the file explorer lists the storage the upload copied into the
// mirror and opens its folders, the recipe explorer walks the memory recipe
// and its blocks, each through a touch on a row and the Open switch, as a
// user works them.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "tools/sampleproject/SampleScreens.h"
#include "vistel/grids/DataGridFileExplorer.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecordFileObj.h"
#include "vistel/screens/Screen.h"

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
    static QRect RowRect(CDataGridFileExplorer* grid, uint32_t row) { return grid->GetCompAt(row)->GetScreenRect(); }

    // A touch on the row, then on the explorer's Open switch.
    void OpenRow(CDataGridFileExplorer* grid, uint32_t row, const QRect& openSwitch)
    {
        ClickOnWindow(screen, RowRect(grid, row).center());
        ASSERT_TRUE(Eventually([&] { return !NoneSelected(grid); }, Between::kPumpEvents))
            << "the touch selects the row";
        ClickOnWindow(screen, openSwitch.center());
    }
    bool Lists(CDataGridFileExplorer* grid, const QStringList& names)
    {
        return Eventually([&] { return Rows(grid) == names; }, Between::kPumpEvents);
    }

    CScreenManager* screen = nullptr;
};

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
    ASSERT_TRUE(Lists(files, {QStringLiteral("<DIR> ") + QLatin1String(sampleproject::kUserImageFolder)}))
        << Rows(files).join(u'|').toStdString();
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(firstRow) != top; }, Between::kPumpEvents))
        << "the row is drawn again with the folder's entry";
    EXPECT_TRUE(NoneSelected(files)) << "nothing of the opened folder is selected";
    EXPECT_TRUE(files->GetDataProvider()->GetSelection().empty());
    ASSERT_NO_FATAL_FAILURE(OpenRow(files, 0, open));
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

    // Without the Control Authority the Open switch does nothing.
    frame->OnCommand(CMainFrame::ID_RELEASE_AUTHORITY);
    ASSERT_FALSE(frame->OnlineProject()->HasCtrlRight());
    recipes->AddSelectedComp(recipes->GetCompAt(0));
    ClickOnWindow(screen, openRecipe.center());
    const uint32_t cycles = screen->CompletedCycles();
    ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
    EXPECT_EQ(Rows(recipes), QStringList{QStringLiteral("<RCP> 0")});
}

}  // namespace
