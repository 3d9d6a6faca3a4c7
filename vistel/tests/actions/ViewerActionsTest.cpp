/*
 * Checks that viewer switches turn a command code and its parameter block into the right call on
 * the right viewer. RecordingViewer implements the viewer interfaces and writes the calls it
 * receives into a log shared by the whole fixture, so the tests can compare both the calls and
 * their order across viewers. Press runs an action through DoAction and EndAction and returns what
 * was logged, while a recording poster catches the notices sent for refused commands. A test must
 * call RegisterAll first if a command is to find a viewer on the screen; leaving it out gives the
 * case of a screen without viewers.
 */
#include "include/UserMessages.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/actions/ViewerTargets.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/screens/BaseScreen.h"

#include <gtest/gtest.h>

#include <QPen>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// The two ids differ so that a test can tell the window handed to DoAction from the main window
// that receives the notices.
constexpr platform::WindowId kScreenWindow = 900;
constexpr platform::WindowId kMainWindow = 901;

// A viewer of every kind at once: it writes each command it is given into the
// shared log as "<name>.<operation>(<arguments>)".
class RecordingViewer : public CGraphic,
                        public CGridCommandTarget,
                        public CAlarmViewerTarget,
                        public CFileExplorerTarget,
                        public CFileTaskTarget,
                        public CDataEditorTarget,
                        public CLogTrendGraphTarget,
                        public CMemopadTarget,
                        public CContainerCommandTarget {
public:
    // The log is held by reference, so viewers with different names append to one list in the
    // order they are called.
    RecordingViewer(std::string name, Log& log)
        : CGraphic(nullptr, 0), m_name(std::move(name)), m_log(log)
    {
    }

    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}

    void PageUp() override { Note("PageUp()"); }
    void PageDown() override { Note("PageDown()"); }
    void LineUp(unsigned count) override { Note("LineUp(" + std::to_string(count) + ")"); }
    void LineDown(unsigned count) override { Note("LineDown(" + std::to_string(count) + ")"); }
    void SelectFrontComp(bool move) override
    {
        // A bool is promoted to int by to_string, so true appears in the expected strings as 1 and
        // false as 0.
        Note("SelectFrontComp(" + std::to_string(move) + ")");
    }
    void SelectNextComp(bool move) override
    {
        Note("SelectNextComp(" + std::to_string(move) + ")");
    }
    void RequestFiltering(uint16_t kind, uint8_t value) override
    {
        Note("RequestFiltering(" + std::to_string(kind) + "," + std::to_string(value) + ")");
    }
    void MoveHorizontally(uint8_t mode, int count) override
    {
        Note("MoveHorizontally(" + std::to_string(mode) + "," + std::to_string(count) + ")");
    }
    // Keeps the pointer instead of a log line, because the select test has to know which row was
    // added, not just that one was.
    void AddSelectedComp(CGraphic* component) override { selected.push_back(component); }
    void SetDataGroup(uint32_t group) override
    {
        Note("SetDataGroup(" + std::to_string(group) + ")");
    }
    void DeleteSelectedRecs() override { Note("DeleteSelectedRecs()"); }
    void DeleteAllRecs() override { Note("DeleteAllRecs()"); }
    void DeleteAllRecsOnView() override { Note("DeleteAllRecsOnView()"); }

    void OpenAlarmDetails(platform::WindowId window) override
    {
        Note("OpenAlarmDetails(" + std::to_string(window) + ")");
    }
    void ResetOccurCount(bool all) override
    {
        Note("ResetOccurCount(" + std::to_string(all) + ")");
    }
    void ConfirmSelected() override { Note("ConfirmSelected()"); }
    void ConfirmOnView() override { Note("ConfirmOnView()"); }

    void SelectAll() override { Note("SelectAll()"); }
    // The answer steers the action: on true it stops here, on false it goes on to see whether the
    // selected path is a recipe file for the editor.
    bool OpenSelected() override
    {
        Note("OpenSelected()");
        return handlesOpen;
    }
    // Leaves no log line, so the expected lists show only commands and not this query. An empty
    // path counts as nothing selected and answers false.
    bool GetSelectedPath(QString& path) const override
    {
        path = selectedPath;
        return !selectedPath.isEmpty();
    }
    void RequestRecipeCommand(uint16_t command) override
    {
        Note("RequestRecipeCommand(" + std::to_string(command) + ")");
    }

    void MarkCopy() override { Note("MarkCopy()"); }
    void MarkMove() override { Note("MarkMove()"); }
    void Paste() override { Note("Paste()"); }
    void DeleteSelected() override { Note("DeleteSelected()"); }
    void CancelFileTask() override { Note("CancelFileTask()"); }
    void GoUpFolder() override { Note("GoUpFolder()"); }
    void GoTopFolder() override { Note("GoTopFolder()"); }
    void AddToFavorites() override { Note("AddToFavorites()"); }
    void ApplyRecipeFiles() override { Note("ApplyRecipeFiles()"); }
    void SortBy(int key, bool descending) override
    {
        Note("SortBy(" + std::to_string(key) + "," + std::to_string(descending) + ")");
    }

    void StepBack() override { Note("StepBack()"); }
    void StepForward() override { Note("StepForward()"); }
    void SaveRecipe() override { Note("SaveRecipe()"); }
    void OpenRecipeFile(const QString& path) override
    {
        Note("OpenRecipeFile(" + path.toStdString() + ")");
    }

    // The graph receives a command object, not plain arguments, and must find out its concrete
    // type. ASSERT_NE returns from the function when the cast fails, so the null pointer is never
    // dereferenced; that form of assertion needs a function returning void.
    void AcceptAction(CDataMarkerActionInterface* command) override
    {
        auto* shift = dynamic_cast<CDMLogTrendShiftAction*>(command);
        ASSERT_NE(shift, nullptr);
        Note("Shift(" + std::to_string(shift->GetCommand()) + "," +
             std::to_string(shift->GetAmount()) + ")");
    }

    void SetPen(const QPen* pen, int width, bool asDefault) override
    {
        Note("SetPen(" + std::to_string(width) + "," + std::to_string(asDefault) + ")");
        penColor = pen ? pen->color().rgb() : 0;
    }
    void SelectMemoFile(uint8_t which) override
    {
        Note("SelectMemoFile(" + std::to_string(which) + ")");
    }
    void ToggleEditMode() override { Note("ToggleEditMode()"); }
    void Clear() override { Note("Clear()"); }
    void UndoRedo(bool undo, int steps) override
    {
        Note("UndoRedo(" + std::to_string(undo) + "," + std::to_string(steps) + ")");
    }
    void SaveMemo() override { Note("SaveMemo()"); }
    void DeleteMemo(bool all) override { Note("DeleteMemo(" + std::to_string(all) + ")"); }
    void SetTouchState(bool down) override { Note("SetTouchState(" + std::to_string(down) + ")"); }

    void UpdateEdgeCode(bool now, int x, int y) override
    {
        Note("UpdateEdgeCode(" + std::to_string(now) + "," + std::to_string(x) + "," +
             std::to_string(y) + ")");
    }

    bool handlesOpen = false;
    QString selectedPath;
    QRgb penColor = 0;
    std::vector<CGraphic*> selected;

private:
    void Note(const std::string& what) const { m_log.push_back(m_name + "." + what); }

    std::string m_name;
    Log& m_log;
};

// A grid row: empty or not, with an alarm group or without.
class FakeRow : public CGraphic, public CGridComponentTarget, public CAlarmGroupRowTarget {
public:
    // A negative group makes a row that has no alarm group; zero is still a valid group id.
    FakeRow(bool empty, long group) : CGraphic(nullptr, 0), m_empty(empty), m_group(group) {}
    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}
    bool IsEmptyComponent() const override { return m_empty; }
    // Without a group it answers false and leaves the output untouched, so a caller has to test
    // the result before using the id.
    bool GetAlarmGroupID(unsigned long* group) const override
    {
        if (m_group < 0)
            return false;
        *group = static_cast<unsigned long>(m_group);
        return true;
    }

private:
    bool m_empty;
    long m_group;
};

// Builds a parameter block with the sub-command in byte 0 and a signed amount in bytes 4 and 5,
// low byte first; the other bytes are zero. An amount of -7 becomes 0xFFF9 and is stored as F9,
// FF. The cast to uint16_t comes before the shift so that the shift works on a non-negative
// number.
CommandParameters Block(uint8_t sub, int16_t amount = 0)
{
    CommandParameters block = {};
    block[0] = sub;
    block[4] = uint8_t(uint16_t(amount) & 0xFF);
    block[5] = uint8_t(uint16_t(amount) >> 8);
    return block;
}

// A screen with one recording viewer of each kind (or none), and a recording
// poster that catches the unsupported-action notices.
class ViewerActionsTest : public ::testing::Test {
protected:
    // The notices are posted to this window, so it has to be set before an action runs.
    void SetUp() override { CProductInfo::SetMainWindow(kMainWindow); }
    void TearDown() override
    {
        // The alarm groups and the product data live in singletons and would otherwise carry over
        // into the next test.
        CAlarmInfo::ResetForTesting();
        CProductInfo::ResetForTesting();
    }

    void RegisterAll()
    {
        // The recipe data editor has to stay the last entry, since the test for opening recipe
        // files fetches it with viewers.back().
        const struct {
            CScreen::Viewer kind;
            const char* name;
        } kinds[] = {
            {CScreen::HistoryAlarmViewer, "alarms"},
            {CScreen::LoggingViewer, "logging"},
            {CScreen::HistoryAlarmNavigator, "navigator"},
            {CScreen::LogTrendGraph, "trend"},
            {CScreen::Memopad, "memo"},
            {CScreen::FileExpObj, "tasks"},
            {CScreen::RecipeExplorer, "recipes"},
            {CScreen::FileExplorer, "files"},
            {CScreen::DevDataEditor, "deveditor"},
            {CScreen::RecipeDataEditor, "recipeeditor"},
        };
        for (const auto& kind : kinds) {
            // The vector owns the viewers and the screen gets plain pointers. Each viewer has its
            // own heap allocation, so those pointers stay valid when the vector grows.
            viewers.push_back(std::make_unique<RecordingViewer>(kind.name, log));
            screen.SetViewer(kind.kind, viewers.back().get());
        }
    }
    RecordingViewer* ViewerOf(CScreen::Viewer kind)
    {
        // The downcast holds only because RegisterAll puts nothing but RecordingViewer objects on
        // the screen.
        return static_cast<RecordingViewer*>(screen.GetViewer(kind));
    }

    // One press and release; answers the log of that press.
    Log Press(CObjectAction& action)
    {
        // Clearing first limits the result to this press. Calls made by the release are part of it
        // too, which matters for memo actions.
        log.clear();
        action.DoAction(kScreenWindow, nullptr);
        action.EndAction(nullptr);
        return log;
    }
    size_t Notices() const { return poster.Count(UM_UNSUPPORTED_ACTION); }

    platform::RecordingPoster poster;
    // Declared after the poster it refers to, so it is built later and destroyed earlier than that
    // poster.
    platform::ScopedPoster scoped{poster};
    CBaseScreen screen{nullptr, 0x60001, 800, 600, nullptr};
    std::vector<std::unique_ptr<RecordingViewer>> viewers;
    Log log;
};

}  // namespace

TEST_F(ViewerActionsTest, EachDataViewerCommandReachesItsViewer)
{
    RegisterAll();
    // Some codes read more from the block than others. Code 42 maps subs 0 to 3 to modes 5, 6, 1
    // and 2, and sub 4 to mode 7 with the amount, so -7 arrives with its sign. Codes 44 and 45
    // take the direction from the sign: 3 becomes LineDown(3), -2 becomes LineUp(2), and 0 falls
    // on the up side as LineUp(0). Code 48 splits the sub byte, so 0x52 gives kind 2 from the low
    // half and value 5 from the high half.
    const struct {
        uint8_t code;
        uint8_t sub;
        int16_t amount;
        // An empty list means that the command reaches no viewer. Such a row must still end as
        // done and post no notice, which sets it apart from a refused command.
        Log expected;
    } table[] = {
        {19, 0, 0, {"alarms.OpenAlarmDetails(900)"}},
        {20, 0, 0, {"alarms.PageUp()"}},
        {21, 0, 0, {"alarms.PageDown()"}},
        {22, 0, 0, {"alarms.LineUp(1)"}},
        {23, 0, 0, {"alarms.LineDown(1)"}},
        {27, 0, 0, {"alarms.SelectFrontComp(1)"}},
        {28, 0, 0, {"alarms.SelectNextComp(1)"}},
        {32, 0, 0, {"alarms.ConfirmSelected()"}},
        {33, 0, 0, {"alarms.ConfirmOnView()"}},
        {36, 0, 0, {"logging.PageUp()"}},
        {37, 0, 0, {"logging.PageDown()"}},
        {38, 0, 0, {"logging.LineUp(1)"}},
        {39, 0, 0, {"logging.LineDown(1)"}},
        {40, 0, 0, {"navigator.LineUp(1)"}},
        {41, 0, 0, {"navigator.LineDown(1)"}},
        {42, 0, 0, {"alarms.MoveHorizontally(5,0)"}},
        {42, 1, 0, {"alarms.MoveHorizontally(6,0)"}},
        {42, 2, 0, {"alarms.MoveHorizontally(1,0)"}},
        {42, 3, 0, {"alarms.MoveHorizontally(2,0)"}},
        {42, 4, -7, {"alarms.MoveHorizontally(7,-7)"}},
        {42, 5, 0, {}},
        {43, 0, 0, {"tasks.LineUp(1)"}},
        {43, 3, 0, {"tasks.PageDown()"}},
        {43, 4, 0, {"tasks.MarkCopy()"}},
        {43, 7, 0, {"tasks.DeleteSelected()"}},
        {43, 8, 0, {"tasks.SelectAll()"}},
        {43, 14, 0, {"tasks.ApplyRecipeFiles()"}},
        {43, 15, 0, {"tasks.SortBy(1,0)"}},
        {43, 16, 0, {"tasks.SortBy(1,1)"}},
        {43, 17, 0, {}},
        {44, 0, 3, {"logging.LineDown(3)"}},
        {44, 0, -2, {"logging.LineUp(2)"}},
        {44, 0, 0, {"logging.LineUp(0)"}},
        {45, 0, 4, {"alarms.LineDown(4)"}},
        {48, 0x52, 0, {"alarms.RequestFiltering(2,5)"}},
        {61, 2, 0, {"files.LineUp(1)"}},
        {61, 5, 0, {"files.PageDown()"}},
        {61, 7, 0, {}},
        {62, 0, 0, {"logging.MoveHorizontally(1,0)"}},
        {67, 0, 0, {"logging.MoveHorizontally(6,0)"}},
        {68, 0, 9, {"logging.MoveHorizontally(7,9)"}},
        {73, 0, 0, {"recipeeditor.StepBack()"}},
        {73, 1, 0, {"recipeeditor.StepForward()"}},
        {73, 3, 0, {"recipeeditor.PageDown()"}},
        {74, 0, 0, {"deveditor.StepBack()"}},
        {74, 2, 0, {"deveditor.PageUp()"}},
        {74, 4, 0, {}},
        {75, 0, 0, {"recipes.LineUp(1)"}},
        {75, 1, 0, {"recipes.LineDown(1)"}},
        {75, 8, 0, {"recipes.OpenSelected()"}},
        {31, 0, 0, {}},
        {46, 0, 0, {}},
        {55, 0, 0, {}},
        {70, 0, 0, {}},
    };
    for (const auto& row : table) {
        CDataViewerAction action(&screen, row.code, Block(row.sub, row.amount));
        EXPECT_EQ(Press(action), row.expected) << int(row.code) << " sub " << int(row.sub);
        EXPECT_EQ(action.GetStatus(), ACTION_STATUS_DONE) << int(row.code);
    }
    EXPECT_EQ(Notices(), 0u);
}

TEST_F(ViewerActionsTest, RefusedCommandsOnlyPostTheNotice)
{
    RegisterAll();
    // Refusal can hang on the sub-command and not on the code alone. Code 61 refuses subs 0 and 1
    // but runs sub 2, and code 75 refuses 2 and 7 but runs 0, 1 and 8.
    const struct {
        uint8_t code;
        uint8_t sub;
    } table[] = {{24, 0}, {25, 0}, {26, 0}, {29, 0}, {30, 0},
                 {61, 0}, {61, 1}, {73, 4}, {75, 2}, {75, 7}};
    for (const auto& row : table) {
        // The poster collects over the whole test, so it is emptied for each row to make the count
        // of exactly one meaningful.
        poster.Clear();
        CDataViewerAction action(&screen, row.code, Block(row.sub));
        log.clear();
        // Only the press is run, so the status checked below is the one DoAction left behind. A
        // refused command does not even reach the done state.
        action.DoAction(kScreenWindow, nullptr);
        EXPECT_TRUE(log.empty()) << int(row.code) << " sub " << int(row.sub);
        EXPECT_EQ(action.GetStatus(), ACTION_STATUS_NONE) << int(row.code);
        ASSERT_EQ(poster.Messages().size(), 1u) << int(row.code);
        EXPECT_EQ(poster.Messages()[0].window, kMainWindow);
        EXPECT_EQ(poster.Messages()[0].message, UM_UNSUPPORTED_ACTION);
    }
}

TEST_F(ViewerActionsTest, WithoutItsViewerACommandOnlyShowsThePress)
{
    for (uint8_t code : {19, 20, 36, 40, 42, 43, 44, 48, 61, 68, 73, 74, 75}) {
        // Sub 6 of code 61 and sub 9 of code 43 are the open commands. They ask the viewer for an
        // answer and a path, so a null viewer has more places to go wrong there than in a plain
        // scroll.
        CDataViewerAction action(&screen, code, Block(code == 61 ? 6 : 9));
        Press(action);
        EXPECT_EQ(action.GetStatus(), ACTION_STATUS_DONE) << int(code);
    }
    CSwitchAlarmGroupAction group(&screen);
    group.SetFixedGroup(1);
    Press(group);
    CLogTrendAction trend(&screen, 50, nullptr);
    Press(trend);
    CMemoAction memo(&screen, CMemoAction::kPreviousMemo, nullptr);
    Press(memo);
    EXPECT_EQ(memo.GetStatus(), ACTION_STATUS_DONE);
    // The screen has no object id map at this point, so the lookup of id 5 has nothing to search.
    CSimpleContainerAction container(&screen, 1, 5);
    Press(container);
    EXPECT_EQ(container.GetStatus(), ACTION_STATUS_DONE);
}

TEST_F(ViewerActionsTest, ARepeatingActivatorRunsTheCommandOncePerPress)
{
    RegisterAll();
    CDataViewerAction action(&screen, 44, Block(0, 1));
    action.SetActivator(new CContinuityActivator(0));
    // Press is no use here, as it would release after each call and clear the log. Three calls
    // without a release stand for a switch being held down, and the command must run on the first
    // one only.
    for (int repeat = 0; repeat < 3; ++repeat)
        action.DoAction(kScreenWindow, nullptr);
    EXPECT_EQ(log, Log{"logging.LineDown(1)"});
    // The release arms the command again, so the next press adds a second line to the same log.
    action.EndAction(nullptr);
    action.DoAction(kScreenWindow, nullptr);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(log, (Log{"logging.LineDown(1)", "logging.LineDown(1)"}));
}

TEST_F(ViewerActionsTest, OpeningAnEntryHandsOnlyRecipeFilesToTheRecipeEditor)
{
    RegisterAll();
    // The viewer is asked first, and the editor comes into play only if the viewer did not handle
    // the entry. Then the file name decides: FVR001.csv and FVR002.CSVE are passed on, while
    // notes.csv shows that the extension alone is not enough. An empty path or a screen without an
    // editor ends the press quietly after OpenSelected.
    const struct {
        uint8_t code, sub;
        bool handled;
        const char* path;
        bool withEditor;
        Log expected;
    } table[] = {
        {43, 9, true, "\\FlashDisk\\FVR001.csv", true, {"tasks.OpenSelected()"}},
        {43,
         9,
         false,
         "\\FlashDisk\\FVR001.csv",
         true,
         {"tasks.OpenSelected()", "recipeeditor.OpenRecipeFile(\\FlashDisk\\FVR001.csv)"}},
        {61,
         6,
         false,
         "\\USB\\FVR002.CSVE",
         true,
         {"files.OpenSelected()", "recipeeditor.OpenRecipeFile(\\USB\\FVR002.CSVE)"}},
        {61, 6, false, "\\USB\\notes.csv", true, {"files.OpenSelected()"}},
        {61, 6, false, "", true, {"files.OpenSelected()"}},
        {61, 6, false, "\\USB\\FVR002.csv", false, {"files.OpenSelected()"}},
    };
    for (const auto& row : table) {
        // Both explorers get the same answers, because the code of the row decides which one is
        // asked: 43 goes to tasks and 61 to files.
        for (auto kind : {CScreen::FileExpObj, CScreen::FileExplorer}) {
            ViewerOf(kind)->handlesOpen = row.handled;
            ViewerOf(kind)->selectedPath = QString::fromUtf8(row.path);
        }
        RecordingViewer* editor = viewers.back().get();
        // Set anew for each row, so a row that removes the editor cannot affect the one after it.
        // The viewer itself stays alive in the vector.
        screen.SetRecipeDataEditor(row.withEditor ? editor : nullptr);
        CDataViewerAction action(&screen, row.code, Block(row.sub));
        EXPECT_EQ(Press(action), row.expected) << row.path << " handled " << row.handled;
    }
}

TEST_F(ViewerActionsTest, AFixedAlarmGroupGoesToTheNavigatorBeforeTheViewer)
{
    RegisterAll();
    // The group number 3 and the id 4711 differ on purpose: the viewers must receive the id looked
    // up in the alarm info, not the number set on the switch.
    CAlarmInfo::Instance()->SetGroupInfo(3, 4711, 0, 0, QStringLiteral("Boilers"));
    CSwitchAlarmGroupAction action(&screen);
    action.SetFixedGroup(3);
    // The order in the list matters: the navigator has to change its group before the alarm viewer
    // does.
    EXPECT_EQ(Press(action), (Log{"navigator.SetDataGroup(4711)", "alarms.SetDataGroup(4711)"}));
    EXPECT_EQ(action.GetStatus(), ACTION_STATUS_DONE);
}

TEST_F(ViewerActionsTest, ANavigatorRowShowsItsOwnGroupInTheViewerOnly)
{
    RegisterAll();
    // No fixed group is set here, so the group comes from the row that owns the action. Group 12
    // goes to the alarm viewer alone, and the navigator is left as it is. A row without a group,
    // or an action without an owner, sends nothing.
    const struct {
        bool withRow;
        long group;
        Log expected;
    } table[] = {
        {true, 12, {"alarms.SetDataGroup(12)"}},
        {true, -1, {}},
        {false, 12, {}},
    };
    for (const auto& row : table) {
        // Declared before the action that points to it, so the row is destroyed after the action.
        FakeRow owner(false, row.group);
        CSwitchAlarmGroupAction action(&screen);
        if (row.withRow)
            action.SetOwner(&owner);
        EXPECT_EQ(Press(action), row.expected) << row.group;
    }
}

TEST_F(ViewerActionsTest, TheLogTrendGraphGetsTheCommandAndItsAmount)
{
    RegisterAll();
    // The amount -1 is stored as FF FF and comes back unsigned, so the graph sees 65535.
    CommandParameters block = Block(0, -1);
    CLogTrendAction withBlock(&screen, 53, &block);
    EXPECT_EQ(Press(withBlock), Log{"trend.Shift(53,65535)"});
    // Without a block the amount is 0. The command number still goes through, here as 61.
    CLogTrendAction graphOwn(&screen, CLogTrendAction::kGraphCommand, nullptr);
    EXPECT_EQ(Press(graphOwn), Log{"trend.Shift(61,0)"});
}

TEST_F(ViewerActionsTest, OnlyTheMemoBrowsingCommandsRunHere)
{
    RegisterAll();
    platform::FakeClock clock;
    // Declared after the clock it installs, so the clock outlives its use.
    platform::ScopedClock scopedClock(clock);
    const struct {
        uint32_t command;
        Log expected;  // the release always lifts the pen
        bool refused;
    } table[] = {
        {CMemoAction::kPreviousMemo, {"memo.SelectMemoFile(2)"}, false},
        {CMemoAction::kNextMemo, {"memo.SelectMemoFile(3)"}, false},
        {CMemoAction::kToggleEditMode, {"memo.ToggleEditMode()"}, false},
        {CMemoAction::kSetPen, {}, true},
        {CMemoAction::kClear, {}, true},
        {CMemoAction::kUndo, {}, true},
        {CMemoAction::kRedo, {}, true},
        {CMemoAction::kSave, {}, true},
        {CMemoAction::kDeleteShown, {}, true},
        {CMemoAction::kDeleteAll, {}, true},
        {CMemoAction::kTouch, {}, true},
    };
    for (const auto& row : table) {
        poster.Clear();
        CMemoAction action(&screen, row.command, nullptr);
        Log expected = row.expected;
        // EndAction lifts the pen whether or not the press was accepted, so even a refused command
        // leaves this one line. Appending it here keeps the table down to what the press itself
        // does.
        expected.push_back("memo.SetTouchState(0)");
        EXPECT_EQ(Press(action), expected) << row.command;
        EXPECT_EQ(Notices(), row.refused ? 1u : 0u) << row.command;
    }
}

TEST_F(ViewerActionsTest, TheMemoPenTakesItsColourAndWidthFromTheSwitch)
{
    // Bytes 0 to 2 are red, green and blue, and byte 4 is the width, which gives a 7 wide pen in
    // colour 10 20 30 hex.
    CommandParameters block = {0x10, 0x20, 0x30, 0x00, 7, 0, 0, 0, 0, 0};
    CMemoAction given(&screen, CMemoAction::kSetPen, &block);
    // An assertion that stops the test, because the lines below dereference the pen.
    ASSERT_NE(given.GetPen(), nullptr);
    EXPECT_EQ(given.GetPen()->width(), 7);
    EXPECT_EQ(given.GetPen()->color(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(given.GetPen()->style(), Qt::SolidLine);
    CMemoAction without(&screen, CMemoAction::kSetPen, nullptr);
    EXPECT_EQ(without.GetPen(), nullptr);
    // The same block under another command yields no pen, so the command decides whether the bytes
    // are read as one.
    CMemoAction other(&screen, CMemoAction::kPreviousMemo, &block);
    EXPECT_EQ(other.GetPen(), nullptr);
}

TEST_F(ViewerActionsTest, ASelectActionAddsOnlyARowWithARecord)
{
    // The grid is handed straight to the action, so no viewer has to be registered on the screen.
    RecordingViewer grid("grid", log);
    FakeRow full(false, 0);
    FakeRow empty(true, 0);
    CSelectAction action(&grid);
    // The action has no owner yet, so there is no row to add. Press clears the log but not the
    // selection, which gathers over all three presses; finding only the full row at the end proves
    // that this press and the one with the empty row added nothing.
    Press(action);
    action.SetOwner(&empty);
    Press(action);
    action.SetOwner(&full);
    Press(action);
    EXPECT_EQ(grid.selected, std::vector<CGraphic*>{&full});
    EXPECT_EQ(action.GetStatus(), ACTION_STATUS_DONE);
}

TEST_F(ViewerActionsTest, TheContainerActionTouchesTheMappedObjectForCommandOne)
{
    RecordingViewer part("part", log);
    auto* map = new CObjectContainer;
    map->Insert(5, &part);
    screen.SetObjectIdMap(map);
    // Two conditions must be met: command 1 and an id found in the map. Row two fails on the
    // command and row three on the id, and neither may touch the part.
    const struct {
        uint32_t command;
        uint32_t id;
        Log expected;
    } table[] = {
        {1, 5, {"part.UpdateEdgeCode(1,0,0)"}},
        {2, 5, {}},
        {1, 6, {}},
    };
    for (const auto& row : table) {
        CSimpleContainerAction action(&screen, row.command, row.id);
        EXPECT_EQ(Press(action), row.expected) << row.command << " " << row.id;
    }
}
