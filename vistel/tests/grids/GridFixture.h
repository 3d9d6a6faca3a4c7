#pragma once

#include "platform/GdiTypes.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/grids/DataGridObj.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/objects/GlobalObjectContainer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace gridtest {

// Field 1 of the test records: one 32-bit value.
inline constexpr uint32_t kValueField = 1;

// Counts what happens to the records, so a test sees deletions and resets.
struct RecordLog {
    int deleted = 0;
    int resets = 0;
    int clones = 0;
};

class TestRecord : public CRecordObj {
public:
    explicit TestRecord(RecordLog* log) : m_log(log) {}
    ~TestRecord() override
    {
        if (m_log)
            ++m_log->deleted;
    }
    CRecordObj* Clone() const override
    {
        if (m_log)
            ++m_log->clones;
        return new TestRecord(*this);
    }
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override
    {
        if (kind == kValueField && out)
            std::memcpy(out, &m_value, std::min<uint32_t>(size, sizeof m_value));
        return m_valid;
    }
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override
    {
        if (kind == kValueField && source)
            std::memcpy(&m_value, source, std::min<uint32_t>(size, sizeof m_value));
        m_valid = valid;
    }
    void ResetData() override
    {
        m_value = 0;
        if (m_log)
            ++m_log->resets;
    }
    uint32_t Value() const { return m_value; }

private:
    TestRecord(const TestRecord&) = default;

    RecordLog* m_log;
    uint32_t m_value = 0;
};

// A storage entry: the tag and the value.
struct Entry {
    uint32_t tag;
    uint32_t value;
};

// A provider over a list of entries, the way the real providers copy a
// window of their storage.
class TestProvider : public CDataProvider {
public:
    TestProvider(uint32_t pageSize, RecordLog* log) : CDataProvider(pageSize)
    {
        for (uint32_t i = 0; i < pageSize; ++i)
            SetRecord(i, new TestRecord(log));
    }
    bool Open() override
    {
        ++opens;
        return true;
    }
    void Close() override { ++closes; }
    bool Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records) override
    {
        ++fetches;
        for (size_t i = 0; i < m_records.size(); ++i) {
            const size_t at = first + i;
            const bool filled = at < entries.size();
            if (filled) {
                m_records[i]->SetTag(entries[at].tag);
                m_records[i]->SetField(kValueField, &entries[at].value, 4, 1);
            }
            if (marksSelection)
                _MarkRecord(m_records[i], filled);
            else
                m_records[i]->SetFilled(filled);
        }
        *records = &m_records;
        return true;
    }
    // Raised by a test that changes the entries behind the grid's back.
    bool IsDataChanged() override { return std::exchange(dataChanged, false); }
    bool SetSortOrder(uint16_t, uint8_t) override { return true; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t kind, uint8_t value) override
    {
        m_filterKind = uint8_t(kind);
        m_filterValue = value;
    }
    void ResetFilter() override {}

    std::vector<Entry> entries;
    int opens = 0;
    int closes = 0;
    int fetches = 0;
    bool dataChanged = false;
    // Off for a storage whose records never carry the selected mark, so the
    // grid cannot bring a selection back after a fetch.
    bool marksSelection = true;
};

// A cell that paints its rectangle in its colour, or in the selection colour
// while selected, and records what the chain asked of it.
class TestCell : public CGridComponent {
public:
    TestCell(COLORREF color, uint32_t column, bool fixed) : CGridComponent(nullptr, 0), m_color(color)
    {
        SetDataKind(column);
        SetFixedArea(fixed);
    }
    int draws = 0;
    int paints = 0;
    int dataSet = 0;
    int selects = 0;
    int deselects = 0;
    int prints = 0;
    bool selected = false;
    void ClearRedraw() { m_redraw = false; }
    void SetEmpty(bool empty) { m_empty = empty; }

protected:
    void _DrawSelf(const QRegion*) override
    {
        ++draws;
        QPainter* dc = _DrawTarget();
        if (!dc || !_IsDrawNeeded())
            return;
        ++paints;
        dc->fillRect(QRect(m_x, m_y, m_width, m_height), ColorFromRef(selected ? m_selectedColor : m_color));
        m_redraw = false;
    }
    void _SetDataSelf(CRecordObj* record) override
    {
        ++dataSet;
        CGridComponent::_SetDataSelf(record);
    }
    void _SelectedSelf(COLORREF background, COLORREF) override
    {
        ++selects;
        selected = true;
        m_selectedColor = background;
    }
    void _DeselectedSelf() override
    {
        ++deselects;
        selected = false;
    }
    void _PrintSelf() override { ++prints; }

private:
    COLORREF m_color;
    COLORREF m_selectedColor = 0;
};

// A row: its cells are its own, and it hands them what the grid gives it.
class TestRow : public CGridComponent {
public:
    TestRow() : CGridComponent(nullptr, 0) {}
    ~TestRow() override { TestRow::Close(); }
    bool IsContainer() const override { return true; }
    void Close() override
    {
        for (TestCell* cell : cells) {
            cell->Close();
            delete cell;
        }
        cells.clear();
        CGridComponent::Close();
    }
    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override
    {
        bool changed = false;
        for (TestCell* cell : cells)
            changed = cell->MakeDrawRegion(region, onlyChanged) || changed;
        return changed;
    }
    void SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bx, uint16_t by, uint16_t ux,
                    uint16_t uy) override
    {
        CGridComponent::SetDrawDCs(bitmapDC, unfixedDC, bx, by, ux, uy);
        for (TestCell* cell : cells)
            cell->SetDrawDCs(bitmapDC, unfixedDC, bx, by, ux, uy);
    }
    void SetRegions(QRegion* bitmap, QRegion* unfixed) override
    {
        CGridComponent::SetRegions(bitmap, unfixed);
        for (TestCell* cell : cells)
            cell->SetRegions(bitmap, unfixed);
    }
    void SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy) override
    {
        for (TestCell* cell : cells)
            cell->SetVisibleColumns(first, last, dx, dy);
    }
    void Invalidate() override
    {
        CGridComponent::Invalidate();
        for (TestCell* cell : cells)
            cell->Invalidate();
    }
    // The row is empty when its record is.
    void SetEmpty(bool empty) { m_empty = empty; }
    std::vector<TestCell*> cells;
    int selects = 0;

protected:
    void _DrawSelf(const QRegion* clip) override
    {
        for (TestCell* cell : cells)
            cell->Draw(clip);
    }
    void _SetDataSelf(CRecordObj* record) override
    {
        CGridComponent::_SetDataSelf(record);
        SetEmptyComponent(!record || !record->IsFilled());
        Invalidate();
    }
    void _SelectedSelf(COLORREF background, COLORREF text) override
    {
        ++selects;
        for (TestCell* cell : cells)
            cell->Selected(background, text);
    }
    void _DeselectedSelf() override
    {
        for (TestCell* cell : cells)
            cell->Deselected();
    }
};

// A grid with the refresh cycle the concrete grids run: fetch when the page
// changed, hand the records to the rows, hold the lock for the Draw when
// something changed.
class TestGrid : public CDataGridObj {
public:
    TestGrid(QPainter* dc, bool multiSelect, uint16_t columns, uint16_t rows)
        : CDataGridObj(dc, 0, multiSelect, false, columns, rows)
    {
    }
    ~TestGrid() override { Close(); }
    void Show(bool shown) { m_visible = shown; }
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override
    {
        _ReleaseLeftoverHold();
        ++cycles;
        if (!m_visible)
            return m_changed = false;
        if (IsGridStateChanged()) {
            std::vector<CRecordObj*>* records = nullptr;
            if (_FetchPage(&records)) {
                ClearViewerSelectedList();
                for (size_t i = 0; i < m_rows.size() && i < records->size(); ++i)
                    m_rows[i]->SetData((*records)[i]);
                _RestoreSelection();
            }
        }
        _HoldGridLock();
        bool result = m_rebuildGrid;
        if (!result) {
            m_bitmapRegion = QRegion();
            m_unfixedRegion = QRegion();
            for (CGridComponent* row : m_rows)
                result = row->MakeDrawRegion(region, addToRegion) || result;
        }
        if (!result)
            _ReleaseGridLock();
        return m_changed = result;
    }
    int cycles = 0;
};

inline constexpr COLORREF kHeaderColor = 0x808080;
inline constexpr COLORREF kDataColor = 0xFFFFFF;
inline constexpr COLORREF kSelectColor = 0x00FF00;
// One colour per column.
inline constexpr COLORREF kColumnColors[] = {0x0000FF, 0x00FFFF, 0xFF0000, 0xFF00FF - 1, 0x008000};

// A grid of columns of the given widths on a 400 x 300 screen, one fixed
// column, rows of 20 pixels at (10, 10), fed by a provider of n entries.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CGlobalObjectContainer::Instance();
        CFontBufferManager::Instance()->Init();
        screen.fill(Qt::white);
    }
    void TearDown() override
    {
        painter.end();
        grid.reset();
        CFontBufferManager::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
    }

    // Builds the grid as a builder does; firstUnfixed 0xFFFF keeps every
    // column fixed. Each row's cells get a select action.
    void Build(std::vector<uint16_t> widths, uint16_t gridWidth, uint32_t firstUnfixed, uint16_t rows = 4,
               bool multiSelect = false, size_t entryCount = 10)
    {
        const auto columns = uint16_t(widths.size());
        grid = MakeGrid(multiSelect, columns, rows);
        grid->SetGrid(std::vector<uint16_t>(rows, kRowHeight), widths, kX, kY, gridWidth, uint16_t(rows * kRowHeight));
        grid->SetDataArea(kX, kY, gridWidth, uint16_t(rows * kRowHeight), kDataColor);
        grid->SetUnfixedColBegin(firstUnfixed);
        grid->SetSelectedCompClr(kSelectColor, 0);
        grid->SetUseHeaderBG(true);
        provider = new TestProvider(rows, &log);
        for (uint32_t i = 0; i < entryCount; ++i)
            provider->entries.push_back({100 + i, i});
        grid->SetDataProvider(provider);
        const uint32_t fixedCount = firstUnfixed == CDataGridObj::kAllFixed ? columns : firstUnfixed;
        for (uint16_t r = 0; r < rows; ++r) {
            auto* row = new TestRow;
            row->SetOwnerGrid(grid.get());
            const int y = kY + r * kRowHeight;
            row->SetRect(kX, y, gridWidth, kRowHeight);
            row->SetAction(new CSelectAction(grid.get()));
            int x = 0;
            int unfixedX = 0;
            for (uint32_t c = 0; c < columns; ++c) {
                const bool fixed = c < fixedCount;
                auto* cell = new TestCell(kColumnColors[c % 5], c, fixed);
                cell->SetOwnerGrid(grid.get());
                // Fixed cells are placed on the screen, scrolled cells in the
                // scrolled area.
                if (fixed)
                    cell->SetRect(kX + x, y, widths[c], kRowHeight);
                else
                    cell->SetRect(unfixedX, r * kRowHeight, widths[c], kRowHeight);
                (fixed ? x : unfixedX) += widths[c];
                row->cells.push_back(cell);
            }
            grid->AddComponent(row);
        }
        grid->Open();
        grid->Show(true);
    }
    // The grid under test; a test of a concrete cycle makes its own.
    virtual std::unique_ptr<TestGrid> MakeGrid(bool multiSelect, uint16_t columns, uint16_t rows)
    {
        return std::make_unique<TestGrid>(&painter, multiSelect, columns, rows);
    }
    TestRow* Row(int i) const { return static_cast<TestRow*>(grid->GetCompAt(i)); }
    // A refresh as the screen runs it.
    void Refresh()
    {
        QRegion region;
        if (grid->MakeDrawRegion(&region, true) || grid->IsRectInRegion(&region, true, true))
            grid->Draw(&region);
    }
    // A touch at the point, as the screen finds and runs its actions.
    void Touch(QPoint point)
    {
        bool hit = false;
        std::vector<CObjectAction*> actions;
        std::recursive_mutex* lock = nullptr;
        bool* flag = nullptr;
        grid->FindAction(point, &hit, actions, &lock, &flag);
        for (CObjectAction* action : actions)
            action->DoAction(platform::WindowId{}, nullptr);
        grid->FindAction(QPoint(-1, -1), &hit, actions, &lock, &flag);
    }
    QPoint RowPoint(int row) const { return QPoint(kX + 5, kY + row * kRowHeight + 5); }
    QRgb At(int x, int y) const { return screen.pixel(x, y); }

    static constexpr int kX = 10;
    static constexpr int kY = 10;
    static constexpr uint16_t kRowHeight = 20;
    QImage screen{400, 300, QImage::Format_RGB32};
    QPainter painter{&screen};
    RecordLog log;
    TestProvider* provider = nullptr;
    std::unique_ptr<TestGrid> grid;
};

}  // namespace gridtest
