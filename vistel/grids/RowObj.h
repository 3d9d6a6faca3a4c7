#pragma once

#include "vistel/grids/GridComponent.h"

#include <vector>

class CCellObj;

// One line of a grid: it owns the cells of the line and stands between the
// grid and them. The grid hands the row the record of its line; the row
// hands each cell the field the cell shows (the cell's data kind). Drawing,
// colours, regions, scrolling and selection are passed on to the cells.
//
// The kinds differ only in how they read the record: a record that is not
// filled, or a cell without a data kind, leaves the whole row empty rather
// than partly filled.
class CRowObj : public CGridComponent {
public:
    CRowObj();
    ~CRowObj() override;

    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    void Close() override;
    void Open() override;
    void UpdateOffset(int dx, int dy) override;
    bool HasContent() const override;
    bool IsContainer() const override { return true; }
    void ToggleSummaryMode() override;
    void SetEmptyComponent(bool empty) override;
    void SetDrawDC(QPainter* dc, uint16_t x, uint16_t y) override;
    void SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bitmapX, uint16_t bitmapY,
                    uint16_t unfixedX, uint16_t unfixedY) override;
    void Invalidate() override;
    // The record's row number; false without a record.
    bool GetDataKind(uint32_t* kind) const override;
    void SetRegion(QRegion* bitmapRegion) override;
    void SetRegions(QRegion* bitmapRegion, QRegion* unfixedRegion) override;
    void SetFontClr(COLORREF color) override;
    void SetBkClr(COLORREF color) override;
    // Cell i is shown when first <= i <= last.
    void SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy) override;
    void SyncAltComponent() override;
    // Every cell takes the case's colours; kNoCase gives them their defaults.
    void ApplyCaseColors(uint16_t index, COLORREF background, COLORREF text) override;

    // Takes the cell; null is ignored.
    void AddCell(CCellObj* cell);
    CCellObj* GetCellAt(uint16_t index) const;
    size_t GetCellCount() const { return m_cells.size(); }

protected:
    void _DrawSelf(const QRegion* clip) override;
    // The frame every kind shares; the kinds fill the cells.
    void _SetDataSelf(CRecordObj* record) override;
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    // Back to the colours of the row's case, or the defaults.
    void _DeselectedSelf() override;
    void _PrintSelf() override;

    // Before the cells of a record, valid or not.
    virtual void _BeginRecord(CRecordObj*) {}
    // One cell of a valid record; false when the cell has no data kind.
    virtual bool _FillCell(CRecordObj* record, CCellObj* cell, size_t position) = 0;
    // One cell of a record that is not valid, of the given data kind.
    virtual void _FillInvalidCell(CRecordObj*, CCellObj* cell, uint32_t kind);
    // After every cell of a valid record was served.
    virtual void _EndRecord() {}
    // Reads the cell's field into a zeroed buffer of bufferSize bytes and
    // hands it on; false when the cell has no data kind.
    static bool _FillFromField(CRecordObj* record, CCellObj* cell, uint32_t bufferSize);
    // For the kinds that hand the cell's alternate its own field: the
    // alternate's data kind read into a buffer of bufferSize bytes.
    void _FillAlternate(CRecordObj* record, CCellObj* cell, uint32_t bufferSize);

    std::vector<CCellObj*> m_cells;
};
