/*
 * Turns the commands of switches into calls on the viewers of a screen, such as the alarm,
 * logging, file, recipe, trend and memo viewers. Each press looks its viewer up anew and asks by
 * dynamic cast or typed lookup for the interface it needs; a missing viewer or interface makes the
 * command do nothing. Command codes and parameter blocks are fixed at construction, and numbers in
 * the blocks are little-endian. DoAction runs the command between _BeginPress and _EndPress,
 * except for the selection, which sets its status itself.
 */
#include "vistel/actions/ViewerActions.h"

#include "kernit/project/AlarmInfo.h"
#include "kernit/storage/FileType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/Clock.h"
#include "vistel/actions/ViewerTargets.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/screens/Screen.h"

namespace {

// The pen the memo pen command takes when its switch gave none.
constexpr int kDefaultMemoPenWidth = 3;
constexpr COLORREF kDefaultMemoPenColor = 0xFF00F0;

// The pause before the memo commands that touch files, so that the pad's
// own release has been drawn.
constexpr uint32_t kMemoFilePauseMs = 50;

template <class T>
T* Viewer(const CScreen* screen, CScreen::Viewer kind)
{
    return screen ? screen->GetViewerAs<T>(kind) : nullptr;
}

// The lowest byte comes first: 34 12 (hex) gives 0x1234. The caller must keep offset + size inside
// the block and size at 4 or less.
uint32_t ReadLittle(const CommandParameters& block, size_t offset, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(block[offset + i]) << (8 * i);
    return value;
}

// Up or down by a signed amount of lines; 0 asks for no line up.
void LinesBy(CGridCommandTarget* grid, int16_t amount)
{
    if (!grid)
        return;
    // The amount is widened before the sign is turned, so that -32768 becomes 32768 and does not
    // overflow 16 bits. An amount of -3 gives LineUp(3).
    if (amount > 0)
        grid->LineDown(unsigned(amount));
    else
        grid->LineUp(unsigned(-int(amount)));
}

// The caller owns the new pen.
QPen* MakeSolidPen(int width, COLORREF color)
{
    LOGPEN pen;
    pen.width = width;
    pen.color = color;
    return new QPen(PenFromLogPen(pen));
}

}  // namespace

// ---------------------------------------------------------------- data viewer

CDataViewerAction::CDataViewerAction(CScreen* screen, uint8_t command,
                                     const CommandParameters& parameters)
    : m_pScreen(screen), m_command(command), m_parameters(parameters)
{
}

// Bytes 4 and 5 are read as a signed number: FE FF gives -2, which LinesBy takes as two lines up.
int16_t CDataViewerAction::GetAmount() const { return int16_t(ReadLittle(m_parameters, 4, 2)); }

void CDataViewerAction::DoAction(platform::WindowId screen, QWidget* view)
{
    if (CProductInfo::IsUnavailableActObj(m_command, GetSubCommand() & 0x0F))
        return;
    // A new press is dropped until the end of the earlier one has been marked as finished.
    if (!GetFinishedEndAction())
        return;
    _BeginPress(view);
    RunCommand(screen);
    _EndPress();
}

void CDataViewerAction::EndAction(QWidget* view) { _Release(view, Release::Redraw); }

void CDataViewerAction::RunCommand(platform::WindowId screenWindow)
{
    const uint8_t sub = GetSubCommand() & 0x0F;
    // Each of the two returns true for its own codes even when its viewer is missing, so the
    // switch below sees only codes that neither of them claims.
    if (RunAlarmViewerCommand(screenWindow) || RunLoggingCommand())
        return;
    switch (m_command) {
    case 40:
    case 41: {
        auto* navigator = Viewer<CGridCommandTarget>(m_pScreen, CScreen::HistoryAlarmNavigator);
        if (navigator)
            m_command == 40 ? navigator->LineUp(1) : navigator->LineDown(1);
        break;
    }
    // The file task takes the whole byte, because its codes reach 16. Masked to four bits, 16
    // would become 0 and move a line up instead of sorting.
    case 43: RunFileTask(GetSubCommand()); break;
    case 61: RunPlainExplorer(sub); break;
    case 73:
    // Both editors share one command set; code 73 picks the recipe editor and 74 the device data
    // editor.
    case 74: RunDataEditor(sub, m_command == 73); break;
    case 75: RunRecipeExplorer(sub); break;
    default: break;
    }
}

// Codes 19 to 33, 42, 45 and 48; false for every other code.
bool CDataViewerAction::RunAlarmViewerCommand(platform::WindowId screenWindow)
{
    const bool mine = (m_command >= 19 && m_command <= 33) || m_command == 42 || m_command == 45 ||
                      m_command == 48;
    if (!mine)
        return false;
    // Both pointers come from the same viewer slot; they are two interfaces of one object, and
    // either may be null.
    auto* grid = Viewer<CGridCommandTarget>(m_pScreen, CScreen::HistoryAlarmViewer);
    auto* viewer = Viewer<CAlarmViewerTarget>(m_pScreen, CScreen::HistoryAlarmViewer);
    const uint8_t sub = GetSubCommand() & 0x0F;
    // These five codes need the alarm interface. The rest use the grid, so each group checks only
    // the pointer it uses.
    if (m_command == 19 || m_command == 29 || m_command == 30 || m_command == 32 ||
        m_command == 33) {
        if (!viewer)
            return true;
        switch (m_command) {
        case 19: viewer->OpenAlarmDetails(screenWindow); break;
        case 29: viewer->ResetOccurCount(false); break;
        case 30: viewer->ResetOccurCount(true); break;
        case 32: viewer->ConfirmSelected(); break;
        default: viewer->ConfirmOnView(); break;
        }
        return true;
    }
    if (!grid)
        return true;
    switch (m_command) {
    case 20: grid->PageUp(); break;
    case 21: grid->PageDown(); break;
    case 22: grid->LineUp(1); break;
    case 23: grid->LineDown(1); break;
    case 24: grid->DeleteSelectedRecs(); break;
    case 25: grid->DeleteAllRecsOnView(); break;
    case 26: grid->DeleteAllRecs(); break;
    case 27: grid->SelectFrontComp(true); break;
    case 28: grid->SelectNextComp(true); break;
    case 42: {
        // The low four bits of the sub-command are the index here. Modes 0 to 3 take no amount,
        // mode 4 moves by the signed amount, and 5 to 15 do nothing, which also keeps the index
        // inside the table.
        static constexpr uint8_t kModes[] = {
            CGridCommandTarget::kColumnRight, CGridCommandTarget::kColumnLeft,
            CGridCommandTarget::kFirstScrolledColumn, CGridCommandTarget::kLastStartColumn,
            CGridCommandTarget::kByCount};
        if (sub < 4)
            grid->MoveHorizontally(kModes[sub], 0);
        else if (sub == 4)
            grid->MoveHorizontally(kModes[sub], GetAmount());
        break;
    }
    case 45: LinesBy(grid, GetAmount()); break;
    // The sub-command byte carries two values: 0x21 passes 1 from the low half and 2 from the high
    // half.
    case 48: grid->RequestFiltering(sub, uint8_t(GetSubCommand() >> 4)); break;
    // Code 31 belongs to this range but has no call, so it ends here.
    default: break;
    }
    return true;
}

// Codes 36 to 39, 44 and 62 to 68; false for every other code.
bool CDataViewerAction::RunLoggingCommand()
{
    const bool mine = (m_command >= 36 && m_command <= 39) || m_command == 44 ||
                      (m_command >= 62 && m_command <= 68);
    if (!mine)
        return false;
    auto* grid = Viewer<CGridCommandTarget>(m_pScreen, CScreen::LoggingViewer);
    if (!grid)
        return true;
    switch (m_command) {
    case 36: grid->PageUp(); break;
    case 37: grid->PageDown(); break;
    case 38: grid->LineUp(1); break;
    case 39: grid->LineDown(1); break;
    case 44: LinesBy(grid, GetAmount()); break;
    case 68: grid->MoveHorizontally(CGridCommandTarget::kByCount, GetAmount()); break;
    // Only codes 62 to 67 get here, and they become modes 1 to 6. The mode numbers of the grid and
    // these codes must therefore keep the same order.
    default: grid->MoveHorizontally(uint8_t(m_command - 61), 0); break;
    }
    return true;
}

void CDataViewerAction::RunFileTask(uint8_t sub)
{
    // One explorer is asked for three interfaces. Each sub-command needs just one of them and does
    // nothing if the explorer lacks it.
    CGraphic* explorer = m_pScreen ? m_pScreen->GetViewer(CScreen::FileExpObj) : nullptr;
    auto* grid = dynamic_cast<CGridCommandTarget*>(explorer);
    auto* tasks = dynamic_cast<CFileTaskTarget*>(explorer);
    auto* files = dynamic_cast<CFileExplorerTarget*>(explorer);
    if (sub <= 3 && grid) {
        switch (sub) {
        case 0: grid->LineUp(1); break;
        case 1: grid->LineDown(1); break;
        case 2: grid->PageUp(); break;
        default: grid->PageDown(); break;
        }
    } else if (sub == 8 && files) {
        files->SelectAll();
    } else if (sub == 9) {
        // Opening has its own path, because a file that the explorer does not open itself may
        // still go to the recipe editor.
        OpenSelected(explorer);
    } else if (tasks && sub >= 4 && sub <= 16) {
        switch (sub) {
        case 4: tasks->MarkCopy(); break;
        case 5: tasks->MarkMove(); break;
        case 6: tasks->Paste(); break;
        case 7: tasks->DeleteSelected(); break;
        case 10: tasks->CancelFileTask(); break;
        case 11: tasks->GoUpFolder(); break;
        case 12: tasks->GoTopFolder(); break;
        case 13: tasks->AddToFavorites(); break;
        case 14: tasks->ApplyRecipeFiles(); break;
        // Codes 15 and 16 sort by the same key and differ only in the flag.
        case 15: tasks->SortBy(1, false); break;
        case 16: tasks->SortBy(1, true); break;
        default: break;
        }
    }
}

void CDataViewerAction::RunPlainExplorer(uint8_t sub)
{
    CGraphic* explorer = m_pScreen ? m_pScreen->GetViewer(CScreen::FileExplorer) : nullptr;
    auto* grid = dynamic_cast<CGridCommandTarget*>(explorer);
    auto* files = dynamic_cast<CFileExplorerTarget*>(explorer);
    // The numbering differs from RunFileTask: here 0 and 1 are recipe commands, 2 to 5 move the
    // view and 6 opens the selection.
    if (sub <= 1 && files)
        files->RequestRecipeCommand(sub);
    else if (sub == 6)
        OpenSelected(explorer);
    else if (grid && sub >= 2 && sub <= 5) {
        switch (sub) {
        case 2: grid->LineUp(1); break;
        case 3: grid->LineDown(1); break;
        case 4: grid->PageUp(); break;
        default: grid->PageDown(); break;
        }
    }
}

void CDataViewerAction::RunDataEditor(uint8_t sub, bool recipe)
{
    // The target is looked up once and then asked for both interfaces: stepping and saving belong
    // to the editor, paging to the grid.
    CGraphic* target = m_pScreen ? m_pScreen->GetViewer(recipe ? CScreen::RecipeDataEditor
                                                               : CScreen::DevDataEditor)
                                 : nullptr;
    auto* editor = dynamic_cast<CDataEditorTarget*>(target);
    auto* grid = dynamic_cast<CGridCommandTarget*>(target);
    if (editor && sub == 0)
        editor->StepBack();
    else if (editor && sub == 1)
        editor->StepForward();
    else if (grid && sub == 2)
        grid->PageUp();
    else if (grid && sub == 3)
        grid->PageDown();
    else if (editor && recipe && sub == 4)
        editor->SaveRecipe();
}

void CDataViewerAction::RunRecipeExplorer(uint8_t sub)
{
    CGraphic* explorer = m_pScreen ? m_pScreen->GetViewer(CScreen::RecipeExplorer) : nullptr;
    auto* grid = dynamic_cast<CGridCommandTarget*>(explorer);
    auto* files = dynamic_cast<CFileExplorerTarget*>(explorer);
    if (grid && sub == 0)
        grid->LineUp(1);
    else if (grid && sub == 1)
        grid->LineDown(1);
    else if (files && sub >= 2 && sub <= 7)
        files->RequestRecipeCommand(sub);
    else if (files && sub == 8)
        files->OpenSelected();
}

void CDataViewerAction::OpenSelected(CGraphic* explorer)
{
    auto* files = dynamic_cast<CFileExplorerTarget*>(explorer);
    // The explorer has the first try, and true means that it has dealt with the selection. Only
    // after false is the path examined, and only a recipe file goes on to the recipe editor of the
    // same screen.
    if (!files || files->OpenSelected())
        return;
    QString path;
    if (!files->GetSelectedPath(path) || path.isEmpty())
        return;
    if (CStorageManager::GetFileType(path) != FILETYPE_RECIPE)
        return;
    if (auto* editor = Viewer<CDataEditorTarget>(m_pScreen, CScreen::RecipeDataEditor))
        editor->OpenRecipeFile(path);
}

// ---------------------------------------------------------------- alarm group

CSwitchAlarmGroupAction::CSwitchAlarmGroupAction(CScreen* screen) : m_pScreen(screen) {}

void CSwitchAlarmGroupAction::SetFixedGroup(uint16_t index)
{
    // From here on the group comes from the alarm settings and no longer from the touched row.
    m_fixedGroup = 1;
    m_groupIndex = index;
}

void CSwitchAlarmGroupAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    auto* viewer = Viewer<CGridCommandTarget>(m_pScreen, CScreen::HistoryAlarmViewer);
    if (m_fixedGroup) {
        const CAlarmInfo* alarms = CAlarmInfo::GetInstance();
        // Without alarm settings the group is 0, and that value is still passed on to the viewers.
        const uint32_t group = alarms ? alarms->GetAlarmGroupID(m_groupIndex) : 0;
        // A fixed group is set in the navigator and in the viewer, so that both show the same one.
        // A group taken from a row goes to the viewer alone.
        if (auto* navigator = Viewer<CGridCommandTarget>(m_pScreen, CScreen::HistoryAlarmNavigator))
            navigator->SetDataGroup(group);
        if (viewer)
            viewer->SetDataGroup(group);
    } else if (auto* row = dynamic_cast<CAlarmGroupRowTarget*>(GetOwner())) {
        unsigned long group = 0;
        // The group counts only if the row reports that it has one; otherwise the viewer keeps its
        // present group.
        if (row->GetAlarmGroupID(&group) && viewer)
            viewer->SetDataGroup(uint32_t(group));
    }
    _EndPress();
}

void CSwitchAlarmGroupAction::EndAction(QWidget* view) { _Release(view, Release::Redraw); }

// ---------------------------------------------------------------- log trend

CLogTrendAction::CLogTrendAction(CScreen* screen, uint8_t command,
                                 const CommandParameters* parameters)
    : m_pScreen(screen), m_command(command)
{
    if (parameters)
        m_parameters = *parameters;
}

// The same two bytes as in the data viewer, but unsigned: FE FF gives 65534 here and not -2.
uint16_t CLogTrendAction::GetAmount() const { return uint16_t(ReadLittle(m_parameters, 4, 2)); }

void CLogTrendAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    if (auto* graph = Viewer<CLogTrendGraphTarget>(m_pScreen, CScreen::LogTrendGraph)) {
        // The shift lives on the stack, so the graph must finish with it before AcceptAction
        // returns and must not keep the pointer.
        CDMLogTrendShiftAction shift(m_command, GetAmount());
        graph->AcceptAction(&shift);
    }
    _EndPress();
}

void CLogTrendAction::EndAction(QWidget* view) { _Release(view, Release::Redraw); }

// ---------------------------------------------------------------- memo

CMemoAction::CMemoAction(CScreen* screen, uint32_t command, const CommandParameters* parameters)
    : m_command(command), m_pScreen(screen)
{
    // The colour is in bytes 0 to 3 and the signed width in bytes 4 to 7. Other commands ignore
    // the block; a pen command without one gets the default pen at its first run.
    if (command == kSetPen && parameters)
        m_pPen.reset(MakeSolidPen(int(int32_t(ReadLittle(*parameters, 4, 4))),
                                  ReadLittle(*parameters, 0, 4)));
}

CMemoAction::~CMemoAction() = default;

void CMemoAction::DoAction(platform::WindowId, QWidget* view)
{
    // The product check sees only the low byte of the command. A refused command shows no press.
    if (CProductInfo::IsUnavailableActObj(uint8_t(m_command & 0xFF), 255))
        return;
    _BeginPress(view);
    if (CGraphic* pad = m_pScreen ? m_pScreen->GetViewer(CScreen::Memopad) : nullptr)
        RunCommand(pad);
    _EndPress();
}

void CMemoAction::RunCommand(CGraphic* pad)
{
    auto* memo = dynamic_cast<CMemopadTarget*>(pad);
    if (!memo)
        return;
    if (m_command == kSetPen) {
        // The default pen is made once and kept for later presses. The action still owns the pen
        // when the pad gets the pointer, so the pad may use it only while this action lives or
        // must take a copy.
        if (!m_pPen)
            m_pPen.reset(MakeSolidPen(kDefaultMemoPenWidth, kDefaultMemoPenColor));
        memo->SetPen(m_pPen.get(), int(m_pPen->width()), false);
    }
    // The pause holds up this call, so it is limited to the three commands that save or delete.
    if (m_command == kSave || m_command == kDeleteShown || m_command == kDeleteAll)
        platform::CurrentClock().Sleep(kMemoFilePauseMs);
    switch (m_command) {
    case kPreviousMemo: memo->SelectMemoFile(CMemopadTarget::kPreviousMemo); break;
    case kNextMemo: memo->SelectMemoFile(CMemopadTarget::kNextMemo); break;
    case kToggleEditMode: memo->ToggleEditMode(); break;
    case kClear: memo->Clear(); break;
    case kUndo: memo->UndoRedo(true, 1); break;
    case kRedo: memo->UndoRedo(false, 1); break;
    case kSave: memo->SaveMemo(); break;
    case kDeleteShown: memo->DeleteMemo(false); break;
    case kDeleteAll: memo->DeleteMemo(true); break;
    // The touch state set here is taken back in EndAction.
    case kTouch: memo->SetTouchState(true); break;
    default: break;
    }
}

void CMemoAction::EndAction(QWidget* view)
{
    // The touch state is cleared after every memo command, not just after kTouch. Inside a multi
    // action the pad, the drawing and the status are left alone, and only the finished mark below
    // is set.
    if (!IsInMultiAction()) {
        SetStatus(ACTION_STATUS_RUNNING);
        auto* memo = Viewer<CMemopadTarget>(m_pScreen, CScreen::Memopad);
        if (memo)
            memo->SetTouchState(false);
        if (GetTouchMode())
            _DrawAtTouch(view, false);
        SetStatus(ACTION_STATUS_DONE);
    }
    SetFinishedEndAction(true);
}

// ---------------------------------------------------------------- select

CSelectAction::CSelectAction(CGridCommandTarget* grid) : m_pGrid(grid) {}

void CSelectAction::DoAction(platform::WindowId, QWidget*)
{
    if (!IsInMultiAction())
        SetStatus(ACTION_STATUS_RUNNING);
    CGraphic* owner = GetOwner();
    auto* component = dynamic_cast<CGridComponentTarget*>(owner);
    // An owner that is an empty component is not selected. An owner without the component
    // interface cannot be asked and counts as selectable.
    if (owner && m_pGrid && !(component && component->IsEmptyComponent()))
        m_pGrid->AddSelectedComp(owner);
    if (!IsInMultiAction())
        SetStatus(ACTION_STATUS_DONE);
}

void CSelectAction::EndAction(QWidget* view) { _Release(view, Release::NoRedraw); }

// ---------------------------------------------------------------- container

CSimpleContainerAction::CSimpleContainerAction(CScreen* screen, uint32_t command, uint32_t objectId)
    : m_pScreen(screen), m_command(command), m_objectId(objectId)
{
}

void CSimpleContainerAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    CObjectContainer* map = m_pScreen ? m_pScreen->GetObjectMap() : nullptr;
    // The object is found by its id at each press and no pointer is kept, so an object that is no
    // longer in the map simply gets no command.
    CGraphic* object = map ? map->Find(m_objectId) : nullptr;
    // Any other command only shows its press.
    if (m_command == kTouchObject) {
        if (auto* target = dynamic_cast<CContainerCommandTarget*>(object))
            target->UpdateEdgeCode(true, 0, 0);
    }
    _EndPress();
}

void CSimpleContainerAction::EndAction(QWidget* view)
{
    _Release(view, Release::RedrawInTouchMode);
}
