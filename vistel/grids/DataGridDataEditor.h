#pragma once

#include "platform/Poster.h"
#include "vistel/grids/DataGridObj.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CCellDelegateDCObj;
class CCellRowNumObj;
struct CDeviceInfo;

// Shows and edits a list of entries in pages: the items of a recipe file
// (kind 1, through a CRcpEditorProvider) or a list of devices (kind 2,
// through the device editor's provider). Every entry has a value cell whose
// hosted input object edits it in place; number cells show the running
// number of the first entry of their line.
//
// The page window counts entries. The editor's own lock serialises the
// refresh cycle with the commands of the user-interface thread; while a new
// recipe file is being opened the cells are not polled, so they never show
// the buffers of the file that was closed.
class CDataGridDataEditor : public CDataGridObj, public CDataEditorTarget {
public:
    enum : uint8_t { kRecipeEditor = 1, kDeviceEditor = 2 };
    static constexpr uint32_t kObjType = 0x0D080001;

    // Entries run row by row (a line is a row) when rowWise, else column by
    // column.
    CDataGridDataEditor(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate, uint16_t columnCount,
                        uint16_t rowCount, bool rowWise, uint8_t kind);
    ~CDataGridDataEditor() override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Close() override;
    void Open() override;
    void PageUp() override;
    void PageDown() override;
    void StepBack() override;
    void StepForward() override;
    void SaveRecipe() override;
    void OpenRecipeFile(const QString& path) override;

    // Setters of the builder: the cells go to the grid's components too, in
    // layout order.
    void AddNumberCell(CCellRowNumObj* cell);
    void AddValueCell(CCellDelegateDCObj* cell);
    // The window that shows the editor's messages.
    void SetOwnerWnd(platform::WindowId window) { m_owner = window; }
    // Takes ownership.
    void SetExtraDevice(CDeviceInfo* device);

    uint8_t GetKind() const { return m_kind; }
    uint32_t GetStep() const { return m_step; }
    uint32_t GetTotal() const { return m_total; }
    uint32_t GetPageSize() const { return m_page; }
    bool IsPolling() const { return m_refresh; }
    const std::vector<CCellRowNumObj*>& GetNumberCells() const { return m_numberCells; }
    const std::vector<CCellDelegateDCObj*>& GetValueCells() const { return m_valueCells; }

private:
    // What every move does after it moved or tried to: no row stays
    // selected and the next cycle fetches.
    void AfterMove();
    // The page window count entries back.
    void MoveBack(uint32_t count);

    std::vector<CCellRowNumObj*> m_numberCells;
    std::vector<CCellDelegateDCObj*> m_valueCells;
    std::unique_ptr<CDeviceInfo> m_pExtraDevice;
    uint32_t m_step;
    uint32_t m_total = 0;
    uint32_t m_page = 0;
    uint8_t m_kind;
    bool m_rowWise;
    platform::WindowId m_owner = 0;
    std::recursive_mutex m_editorLock;
    bool m_refresh = true;
};
