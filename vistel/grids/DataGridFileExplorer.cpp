/*
 * Turns the selected row of an explorer grid into an action: entering a folder or memory recipe,
 * yielding a path, or writing the command words of the recipe engine. The text mark at the start
 * of a record's name tells folders, recipes and blocks apart, and the number behind it picks the
 * entry. SelectAll, OpenSelected, GetSelectedPath and IssueRecipeCommand take the grid lock
 * themselves, while the private steps they call rely on it being held. The recipe-view device is
 * shared state: it is lent to one memory recipe at a time and taken back before it is lent again,
 * replaced or destroyed.
 */
#include "vistel/grids/DataGridFileExplorer.h"

#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/model/RecipeInfo.h"
#include "include/DeviceInfo.h"
#include "include/SystemDevices.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/FileType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/StorageManager.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecipeExpProvider.h"
#include "vistel/grids/RecordFileObj.h"

#include <algorithm>

namespace {

constexpr QLatin1StringView kDirMark("<DIR> ");
constexpr QLatin1StringView kRecipeMark("<RCP> ");
constexpr QLatin1StringView kBlockMark("<BLK> ");

// The word the recipe engine carries out for a block command.
uint16_t BlockCommandWord(uint16_t command)
{
    // Commands 0 and 1 are handled by the caller before it gets here, so the default serves 8 and
    // above.
    switch (command) {
    case 2: return 5;
    case 3: return 3;
    case 4: return 21;
    case 5: return 19;
    case 6: return 53;
    case 7: return 51;
    default: return 1;
    }
}

// A decimal number of at most 9 digits after a mark; -1 otherwise.
int64_t NumberAfter(const QString& text, QLatin1StringView mark)
{
    const QString digits = text.mid(mark.size());
    // Nine digits give at most 999999999, so the callers' narrowing to uint32_t after the sign
    // check loses nothing.
    if (digits.isEmpty() || digits.size() > 9)
        return -1;
    for (QChar c : digits) {
        // Signs, blanks and trailing text are refused too: "<RCP> 12" gives 12, "<RCP> 12 a" gives
        // -1.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    return digits.toLongLong();
}

void SetGraphicRecipe(bool on)
{
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->EnableGraphicRecipe(on);
}

}  // namespace

CDataGridFileExplorer::CDataGridFileExplorer(QPainter* drawDC, uint32_t depth, CGraphic* screen, bool multiSelect,
                                             bool enumerate, uint16_t columnCount, uint16_t rowCount, uint8_t kind)
    : CDataGridObj(drawDC, depth, multiSelect, enumerate, columnCount, rowCount), m_pScreen(screen), m_kind(kind),
      m_writer([](uint32_t address, uint16_t value) {
          CSpecialDevManager::sWrite2HSDevice(address, &value, 2, true);
      })
{
}

CDataGridFileExplorer::~CDataGridFileExplorer()
{
    // Members are destroyed after this body, so the device still exists while the recipe lets go
    // of it.
    ReleaseRecipeView();
}

void CDataGridFileExplorer::ReleaseRecipeView()
{
    // The recipe keeps a plain pointer to the device: take it back before
    // the device goes.
    if (m_viewRecipe < 0 || !m_pRecipeView)
        return;
    if (CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance()) {
        CRecipeInfo* recipe = mediator->GetRecipeInfo(uint32_t(m_viewRecipe), 0);
        // The recipe may have been given another device since; only our own pointer is cleared.
        if (recipe && recipe->GetIntrDevInfo() == m_pRecipeView.get())
            recipe->SetIntrDevInfo(nullptr);
    }
    // The loan is forgotten even when the mediator or the recipe is gone, so a later call has
    // nothing to take back.
    m_viewRecipe = -1;
}

void CDataGridFileExplorer::SetRecipeDevices(CDeviceInfo* recipeView, CDeviceInfo* second)
{
    // Must come before the reset, which deletes the old device and changes the pointer the
    // recipe's is compared with.
    ReleaseRecipeView();
    m_pRecipeView.reset(recipeView);
    m_pSecondDevice.reset(second);
}

bool CDataGridFileExplorer::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    RefreshVariant variant;
    variant.headerAndFooter = m_kind == kFiles;
    return _RefreshCycle(region, addToRegion, variant);
}

void CDataGridFileExplorer::_FinishRefresh(bool result)
{
    // A refresh without success leaves the project's switches as they were.
    if (!result)
        return;
    SetGraphicRecipe(true);
    if (m_kind == kFiles) {
        if (CProjectProperty* property = CProjectProperty::GetInstance())
            property->EnableGraphicMoviePlayer(true);
    }
}

void CDataGridFileExplorer::Close()
{
    CDataGridObj::Close();
    if (m_kind == kRecipeFiles || m_kind == kRecipes)
        SetGraphicRecipe(false);
}

CRecordFileObj* CDataGridFileExplorer::_FirstSelectedRecord(bool byPosition) const
{
    if (m_selection.empty())
        return nullptr;
    CGridComponent* first = m_selection.front();
    if (byPosition) {
        // The first selected row on the page, not the first one touched.
        auto position = [&](CGridComponent* row) {
            // A selected row that is not in m_rows gets the position m_rows.size() and so loses to
            // any row on the page. With row 5 touched first and row 2 second, row 2 is chosen
            // here, row 5 without byPosition.
            return std::find(m_rows.begin(), m_rows.end(), row) - m_rows.begin();
        };
        first = *std::min_element(m_selection.begin(), m_selection.end(),
                                  [&](CGridComponent* a, CGridComponent* b) { return position(a) < position(b); });
    }
    CRecordObj* record = nullptr;
    first->GetRecord(&record);
    auto* file = dynamic_cast<CRecordFileObj*>(record);
    // An unfilled row, or one with another kind of record, counts as no selection.
    return file && file->IsFilled() ? file : nullptr;
}

void CDataGridFileExplorer::_GoToFirstPage()
{
    m_pageFirst = 0;
    // The last index is inclusive: 10 rows give 0 to 9. Without rows, size() - 1 would wrap round,
    // hence the explicit 0.
    m_pageLast = m_rows.empty() ? 0 : uint32_t(m_rows.size() - 1);
    ClearViewerSelectedList();
    ChangeGridState();
}

void CDataGridFileExplorer::SelectAll()
{
    std::lock_guard lock(_GridLock());
    if (m_kind != kFiles || !IsVisible() || !m_pProvider)
        return;
    ClearViewerSelectedList();
    m_pProvider->SelectAll();
    ChangeGridState();
}

bool CDataGridFileExplorer::OpenSelected()
{
    std::lock_guard lock(_GridLock());
    CRecordFileObj* record = _FirstSelectedRecord(false);
    if (!record)
        return false;
    if (m_kind == kRecipes)
        return OpenRecipeEntry(*record);
    auto* files = dynamic_cast<CFileExpProvider*>(m_pProvider.get());
    if (!files || !record->Name().startsWith(kDirMark))
        return false;
    // The name on disk: a long name is shown cut.
    files->ChangeFolder(record->FullName());
    _GoToFirstPage();
    return true;
}

bool CDataGridFileExplorer::OpenRecipeEntry(CRecordFileObj& record)
{
    auto* recipes = dynamic_cast<CRecipeExpProvider*>(m_pProvider.get());
    if (!recipes)
        return false;
    // Name, mode and number are taken from the record before the page is reset and the provider
    // switches its list.
    const QString name = record.Name();
    uint8_t mode = 0;
    uint32_t number = 0;
    if (name == QLatin1String("..")) {
        mode = CRecipeExpProvider::kBackToList;
    } else if (name.startsWith(kRecipeMark)) {
        const int64_t parsed = NumberAfter(name, kRecipeMark);
        if (parsed < 0)
            return false;
        mode = record.Mode();
        number = uint32_t(parsed);
    } else {
        return false;
    }
    _GoToFirstPage();
    recipes->SetMode(mode, number);
    return true;
}

bool CDataGridFileExplorer::GetSelectedPath(QString& path) const
{
    // _GridLock is not const, so this const query casts itself to take the lock.
    auto* self = const_cast<CDataGridFileExplorer*>(this);
    std::lock_guard lock(self->_GridLock());
    const bool byPosition = m_kind == kFiles && m_pProvider && m_pProvider->GetSortDirection(0) == 0;
    CRecordFileObj* record = _FirstSelectedRecord(byPosition);
    if (!record)
        return false;
    const QString full = CPanelPath::Join(record->Folder(), record->FullName());
    // On failure the caller's path stays untouched.
    if (full.isEmpty() || full.size() >= kMaxPath)
        return false;
    path = full;
    return true;
}

int CDataGridFileExplorer::RecipeFileNumber(const QString& name)
{
    // The minimum of 9 characters keeps the digit loop inside the name and leaves at least one
    // character after the digits.
    if (CStorageManager::GetFileType(name) != FILETYPE_RECIPE || name.size() < 9 ||
        !name.startsWith(QLatin1String("Fvr"), Qt::CaseInsensitive))
        return -1;
    for (int i = 3; i < 8; ++i) {
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return -1;
    }
    // "Fvr00012.CSV" leaves ".CSV" and gives 12; with "_" first, the description is not checked
    // further.
    const QString rest = name.mid(8);
    const bool plain = rest.compare(QLatin1String(".CSV"), Qt::CaseInsensitive) == 0 ||
                       rest.compare(QLatin1String(".CSVE"), Qt::CaseInsensitive) == 0;
    if (!plain && !rest.startsWith(QLatin1Char('_')))
        return -1;
    // The command word holds 16 bits: a larger number names no file it can
    // reach, and cut short it would name another one.
    const int number = name.mid(3, 5).toInt();
    // 70000 is refused; cut to 16 bits it would become 4464.
    return number <= 0xFFFF ? number : -1;
}

void CDataGridFileExplorer::WriteWord(uint32_t address, uint16_t value)
{
    if (m_writer)
        m_writer(address, value);
}

bool CDataGridFileExplorer::IssueRecipeCommand(uint16_t command)
{
    std::lock_guard lock(_GridLock());
    CRecordFileObj* record = _FirstSelectedRecord(false);
    if (!record)
        return false;
    if (command <= 1) {
        // A folder's full name lacks the mark and could look like a recipe file, so folders are
        // ruled out by the shown name.
        const int number = record->Name().startsWith(kDirMark) ? -1 : RecipeFileNumber(record->FullName());
        if (number < 0)
            return false;
        WriteWord(HS_RECIPE_SOURCE, 1);
        // For a file, the block word carries the file number: command 0 on "Fvr00012.CSV" writes
        // source 1, block 12, command 2.
        WriteWord(HS_RECIPE_BLOCK_ID, uint16_t(number));
        WriteWord(HS_RECIPE_COMMAND, command == 0 ? 2 : 4);
        return true;
    }
    if (record->Mode() != CRecipeExpProvider::kBlockList || !record->Name().startsWith(kBlockMark))
        return false;
    const int64_t block = NumberAfter(record->Name(), kBlockMark);
    CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance();
    CRecipeInfo* recipe = mediator ? mediator->GetRecipeInfo(record->RecipeId(), 0) : nullptr;
    // A block of a recipe the engine does not know names nothing to act on.
    if (block < 0 || block > 0xFFFF || !recipe)
        return false;
    // Source 0 stands for a memory recipe here: command 4 on "<BLK> 7" of recipe 3 writes 0, 3, 7
    // and finally 21.
    WriteWord(HS_RECIPE_SOURCE, 0);
    WriteWord(HS_RECIPE_ID, uint16_t(record->RecipeId()));
    WriteWord(HS_RECIPE_BLOCK_ID, uint16_t(block));
    if (m_pRecipeView) {
        // The previous borrower gives the device back first, so no two recipes hold it through
        // this explorer, and the new one has it before the command word goes out.
        ReleaseRecipeView();
        recipe->SetIntrDevInfo(m_pRecipeView.get());
        m_viewRecipe = record->RecipeId();
    }
    WriteWord(HS_RECIPE_COMMAND, BlockCommandWord(command));
    return false;
}
