#pragma once

#include "vistel/actions/ViewerTargets.h"
#include "vistel/grids/DataGridObj.h"

#include <cstdint>
#include <functional>
#include <memory>

struct CDeviceInfo;
class CRecordFileObj;

// The explorers of a screen: kind 1 lists the recipe files of the storages,
// kind 2 the memory recipes and their blocks, kind 3 any folder of the
// storages. A recipe explorer asks the recipe engine to read or write a
// recipe by writing the recipe command words of the system devices, the
// command word last; a selected recipe file goes to the screen's recipe
// editor through the data-viewer command.
class CDataGridFileExplorer : public CDataGridObj, public CFileExplorerTarget {
public:
    enum : uint8_t { kRecipeFiles = 1, kRecipes = 2, kFiles = 3 };
    static constexpr uint32_t kObjType = 0x0D060000;
    // Writes one system word (address, value); the explorer's default
    // writes the panel's HS words.
    using WordWriter = std::function<void(uint32_t, uint16_t)>;

    CDataGridFileExplorer(QPainter* drawDC, uint32_t depth, CGraphic* screen, bool multiSelect, bool enumerate,
                          uint16_t columnCount, uint16_t rowCount, uint8_t kind);
    ~CDataGridFileExplorer() override;

    uint32_t GetObjType() const override { return kObjType | m_kind; }
    // The shared refresh cycle; while drawn, the recipe explorers keep the
    // project's graphic recipe function on.
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Close() override;

    // Builder setter: the device the recipe view reads through, and a second
    // one; the explorer owns both.
    void SetRecipeDevices(CDeviceInfo* recipeView, CDeviceInfo* second);
    void SetWordWriter(WordWriter writer) { m_writer = std::move(writer); }
    uint8_t GetKind() const { return m_kind; }

    // CFileExplorerTarget
    void SelectAll() override;
    bool OpenSelected() override;
    bool GetSelectedPath(QString& path) const override;
    void RequestRecipeCommand(uint16_t command) override { IssueRecipeCommand(command); }
    // Commands 0 (read) and 1 (write) act on a selected recipe file and
    // answer true when they were issued; 2 and above act on a selected
    // block of a memory recipe and answer false.
    bool IssueRecipeCommand(uint16_t command);

    // The recipe number of a recipe file name: "Fvr", five digits, then
    // ".CSV", ".CSVE" or "_" and a description; -1 for any other name.
    static int RecipeFileNumber(const QString& name);

protected:
    void _FinishRefresh(bool result) override;
    // The record of the first selected row; null without one. Call under
    // the grid lock.
    CRecordFileObj* _FirstSelectedRecord(bool byPosition) const;
    void _GoToFirstPage();

private:
    bool OpenRecipeEntry(CRecordFileObj& record);
    void WriteWord(uint32_t address, uint16_t value);
    void ReleaseRecipeView();

    [[maybe_unused]] CGraphic* m_pScreen;
    const uint8_t m_kind;
    std::unique_ptr<CDeviceInfo> m_pRecipeView;
    std::unique_ptr<CDeviceInfo> m_pSecondDevice;
    // The memory recipe that was last handed the recipe-view device.
    int64_t m_viewRecipe = -1;
    WordWriter m_writer;
};
