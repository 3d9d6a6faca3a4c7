#pragma once

#include "platform/GdiTypes.h"
#include "vistel/actions/ViewerTargets.h"
#include "vistel/grids/GridLock.h"
#include "vistel/objects/Graphic.h"

#include <QBrush>
#include <QImage>
#include <QPen>
#include <QPolygon>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CAbstractCase;
class CAbstractNumProp;
class CCellObj;
class CDataProvider;
class CGridComponent;
class CRecordObj;
class CTextDirectElem;
class CWMFPlate;

// The table that every list and editor of a screen is built on: the alarm
// viewers, the logging viewer, the data list, the data editor and the
// explorers derive from it and implement MakeDrawRegion, which fetches the
// page of records from the provider, hands each record to its row and reports
// a change.
//
// The grid owns its header, footer, left and right cells, its rows, its
// provider, its case lists and its number formatters; the selection only
// points at its own components. Columns split into a fixed part and a part
// scrolled horizontally; each has a memory bitmap of its own, so scrolling
// never repaints the fixed columns and a refresh repaints only the components
// that changed.
//
// Threads: the refresh thread runs MakeDrawRegion and then Draw; the
// user-interface thread pages, scrolls and selects. The grid lock serialises
// them. A cycle that reports a change keeps the lock until its Draw, so that
// no scroll changes the rows between the two; every provider call (fetches
// and commands alike) and every change of the page window or the selection
// is made under the lock too.
class CDataGridObj : public CGraphic, public CGridCommandTarget {
public:
    static constexpr uint32_t kAllFixed = 0xFFFF;
    // The key colour of the memory bitmaps.
    static constexpr COLORREF kKeyColor = 0xFF00FF;

    CDataGridObj(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate, uint16_t columnCount,
                 uint16_t rowCount);
    explicit CDataGridObj(QPainter* drawDC);
    ~CDataGridObj() override;

    // Drawing and touch.
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                        std::recursive_mutex** lock, bool** flag) override;
    void UpdateOffset(int dx, int dy) override;
    void AssignScrDrawDC(QPainter* dc) override { ChangeDrawDC(dc); }
    // (false, 0) asks the next refresh to repaint the whole data area.
    void SetScreenDrawMode(bool direct, int mode) override;

    // Setters of the builders.
    // Takes one height per line of the table (header, rows, footer) and one
    // width per column.
    void SetGrid(std::vector<uint16_t> rowHeights, std::vector<uint16_t> columnWidths, int x, int y,
                 uint16_t width, uint16_t height);
    // The first call's widths are kept.
    void SetColsWidthInSummMode(const std::vector<uint16_t>& widths);
    void SetUnfixedColBegin(uint32_t column);
    void SetHeaderArea(int x, int y, uint16_t width, uint16_t height, COLORREF background);
    void SetDataArea(int x, int y, uint16_t width, uint16_t height, COLORREF background);
    void SetFooterArea(int x, int y, uint16_t width, uint16_t height, COLORREF background);
    void SetLeftArea(int x, int y, uint16_t width, uint16_t height, COLORREF background);
    void SetRightArea(int x, int y, uint16_t width, uint16_t height, COLORREF background);
    void SetHeaderLogFont(const LOGFONTW& font, COLORREF text);
    void SetDataAreaLogFont(const LOGFONTW& font, COLORREF text);
    void SetFooterLogFont(const LOGFONTW& font, COLORREF text);
    void SetLeftLogFont(const LOGFONTW& font, COLORREF text);
    void SetRightLogFont(const LOGFONTW& font, COLORREF text);
    void SetHeaderIndirect(bool on) { m_headerIndirect = on; }
    void SetFooterIndirect(bool on) { m_footerIndirect = on; }
    void SetLeftIndirect(bool on) { m_leftIndirect = on; }
    void SetRightIndirect(bool on) { m_rightIndirect = on; }
    bool IsHeaderIndirect() const { return m_headerIndirect; }
    // The grid takes over the cells.
    void SetHeader(const std::vector<CCellObj*>& cells);
    void SetFooter(const std::vector<CCellObj*>& cells);
    void SetLeft(const std::vector<CCellObj*>& cells);
    void SetRight(const std::vector<CCellObj*>& cells);
    void SetFrameArea(int x, int y, uint16_t width, uint16_t height, const QBrush& brush);
    void SetBorderPen(const QPen& pen, uint8_t lineKind);
    void SetOuterBorderPen(const QPen& pen);
    void SetUseHeaderBG(bool opaque) { m_useHeaderBackground = opaque; }
    // Takes ownership.
    void SetWMFPlate(CWMFPlate* plate);
    void SetSelectedCompClr(COLORREF background, COLORREF text);
    void SetDefaultDataGroup(uint32_t group) { m_dataGroup = group; }
    void SetDataGroup(uint32_t group) override;
    // Takes ownership, deleting a previous provider.
    void SetDataProvider(CDataProvider* provider);
    CDataProvider* GetDataProvider() const { return m_pProvider.get(); }
    // Takes the row; a null row is not stored but still counted.
    void AddComponent(CGridComponent* row);
    // Takes the list and its cases; the first list under a key is the one
    // GetColumnConstraints answers.
    virtual void SetColumnConstraints(uint32_t key, std::vector<CAbstractCase*>* cases);

    // Queries.
    CGridComponent* GetCompAt(int index) const;
    const std::vector<CGridComponent*>& GetSelectedComp() const { return m_selection; }
    const std::vector<CGridComponent*>& GetHeaderCells() const { return m_header; }
    const std::vector<CGridComponent*>& GetFooterCells() const { return m_footer; }
    size_t GetRowCount() const { return m_rows.size(); }
    uint16_t GetComponentCount() const { return m_componentCount; }
    // True once after the group changed.
    bool IsDataGroupChanged();
    // True once after the page or the selection asked for a new fetch.
    bool IsGridStateChanged();
    uint32_t GetDataGroup() const { return m_dataGroup; }
    virtual std::vector<CAbstractCase*>* GetColumnConstraints(uint32_t key);
    // The shared formatter of a number-format key: its low byte holds the data
    // type and the display kind, bits 8-15 the integer digits, 16-23 the
    // fraction digits and 24-31 the leading zeros. Null when the key names no
    // format; the grid keeps the formatter.
    CAbstractNumProp* GetNumericProperty(uint64_t key);
    uint32_t GetPageFirst() const { return m_pageFirst; }
    uint32_t GetPageLast() const { return m_pageLast; }
    uint32_t GetStartColumn() const { return m_startColumn; }
    uint32_t GetLastStartColumn() const { return m_lastStartColumn; }
    uint32_t GetLastVisibleColumn() const { return m_lastVisibleColumn; }
    uint32_t GetFirstUnfixedColumn() const { return m_firstUnfixedColumn; }
    int GetScrollOffset() const { return m_scrollX; }
    bool IsScrollChanged() const { return m_scrollChanged; }
    // The re-select that SelectFrontComp or SelectNextComp left for the next
    // fetch: any, after it, before it.
    bool IsReselectPending() const { return m_reselectAny; }
    bool IsReselectNext() const { return m_reselectNext; }
    bool IsReselectFront() const { return m_reselectFront; }
    bool IsLockHeld() const { return m_gridLock.IsHeld(); }
    const QImage& GetGridBitmap() const { return m_gridBitmap; }

    // Paging, scrolling, selection and filtering.
    void LineUp(unsigned count) override;
    void LineDown(unsigned count) override;
    void PageUp() override;
    void PageDown() override;
    void SelectFrontComp(bool scroll) override;
    void SelectNextComp(bool scroll) override;
    void RequestFiltering(uint16_t kind, uint8_t value) override;
    void FilterOnInitialMode();
    void RequestSorting(uint32_t key, uint8_t descending);
    void SortOnInitialMode();
    void MoveHorizontally(uint8_t mode, int count) override;
    // A component of another grid, or an object that is no component, is
    // ignored.
    void AddSelectedComp(CGraphic* component) override;
    void ClearSelectedList();
    // Paging keeps the provider's selection of records: only the rows are
    // deselected.
    void ClearViewerSelectedList();
    void ChangeGridState();
    void SwitchSummaryMode();
    // Removes and deletes the last row.
    void PopBackComponent();

    // Printing (report grids): draws the page on the grid's painter, and
    // steps to the next page of the print-paging settings; false past the
    // last page or when a row cannot be made.
    void Print();
    bool CreateNextPage();
    void SetPrintPaging(uint16_t rowHeight, uint16_t pageCount, uint16_t lastPageRows, uint16_t rowsPerPage,
                        uint16_t counterHeight, uint16_t counterOffset);
    // Takes ownership.
    void SetPageCounterText(CTextDirectElem* text);
    uint16_t GetCurrentPrintPage() const { return m_printPage; }

protected:
    // The report row of CreateNextPage; none in the base.
    virtual CGridComponent* _CreateReportComponent() { return nullptr; }
    virtual void _DrawPageCounter();

    // The refresh cycle's side of the grid lock. A cycle first lets go of a
    // hold that the previous cycle left without its Draw (the screen stopped
    // drawing half-way), whichever thread took it, so the lock is never
    // taken twice and never kept by a thread that is gone.
    void _ReleaseLeftoverHold();
    // Enters the grid lock for the coming Draw and marks it held; a hold of
    // this cycle is not entered twice.
    void _HoldGridLock();
    // Leaves a hold, for a cycle that found nothing to draw.
    void _ReleaseGridLock();
    // Fetches the page window from the provider under the grid lock; false
    // without a provider or when the fetch fails.
    bool _FetchPage(std::vector<CRecordObj*>** records);
    // How a grid's refresh cycle differs from the shared one.
    struct RefreshVariant {
        // A change of the active state counts as a change of visibility.
        bool activeStateToo = false;
        // The provider's data-changed answer is asked first, the state
        // flag only when it says no; the rows keep their selection and get
        // records only from a successful fetch.
        bool providerFirst = false;
        // Rows selected before a fetch stay selected.
        bool keepSelection = false;
        // A page that starts with an empty record after record 0 (records
        // were deleted) moves up one record and is fetched again.
        bool pullUp = false;
        // The whole area is the grid rectangle instead of the data area.
        bool wholeGrid = false;
        // The scrolled columns have regions of their own, and header texts
        // from the text table are asked for their cells too.
        bool scrolledRegions = false;
        // The header and footer cells are asked as well as the rows.
        bool headerAndFooter = false;
        // Nothing is fetched while the source flag says the grid's source
        // does not exist.
        bool onlyWithSource = false;
    };
    // The refresh cycle the grids on a screen share: visibility, the fetch of
    // the page, the restored selection, the grid lock for the Draw and the
    // changed rectangles. Answers whether the grid must be drawn and stores
    // it as the changed flag.
    bool _RefreshCycle(QRegion* region, bool addToRegion, const RefreshVariant& variant);
    // The grid's own step before the fetch (its data group, group row or
    // logging source).
    virtual void _PrepareRefresh() {}
    // Run under the grid lock once the rows were asked (or the bitmap is to
    // be rebuilt).
    virtual void _AfterRowsAsked() {}
    // The grid's own last step, with the cycle's result.
    virtual void _FinishRefresh(bool) {}
    // Where a grid changing visibility adds its area: the frame, else the
    // header and data areas together, else the data area.
    QRect _VisibilityRect() const;

    // Selects the rows whose records carry the selected mark, as the provider
    // found them at the last fetch.
    void _RestoreSelection();
    CGridLock& _GridLock() { return m_gridLock; }
    // A row tells whether it is empty under its grid's lock.
    friend class CGridComponent;

    void _ResetFocus();
    void _ResetMemDCOffset();
    void _ResetUnfixedAreaLines();
    uint32_t _ColumnWidth(uint32_t column) const;
    // Where the grid draws: the plate's rectangle, else the frame's, else
    // the grid's.
    QRect _OuterRect() const;

    struct Area {
        int baseX = 0, baseY = 0, x = 0, y = 0;
        uint16_t width = 0, height = 0;
        QRect Rect() const { return QRect(x, y, width, height); }
    };
    struct AreaLook {
        LOGFONTW font{};
        COLORREF text = 0;
        COLORREF background = 0;
        bool hasFont = false;
    };
    enum AreaIndex { kHeader = 0, kData = 1, kFooter = 2, kLeftArea = 3, kRightArea = 4 };

    std::vector<CGridComponent*> m_rows;
    std::vector<CGridComponent*> m_header, m_footer, m_left, m_right;
    std::vector<CGridComponent*> m_selection;
    std::unique_ptr<CDataProvider> m_pProvider;
    bool m_stateChanged = true;
    bool m_rebuildGrid = true;
    bool m_rebuildUnfixed = true;
    // A grid too large for its screen was logged once.
    bool m_sizeRefused = false;
    bool m_redrawRequest = false;
    bool m_headerIndirect = false, m_footerIndirect = false, m_leftIndirect = false, m_rightIndirect = false;
    QImage m_gridBitmap;
    QImage m_unfixedBitmap;
    std::optional<QPen> m_innerPen;
    std::optional<QPen> m_outerPen;
    uint8_t m_lineKind = 0;
    bool m_useHeaderBackground = false;
    uint16_t m_rowCount = 0;
    uint16_t m_columnCount = 0;
    uint16_t m_componentCount = 0;
    std::vector<uint16_t> m_rowHeights;
    std::vector<uint16_t> m_columnWidths;
    std::vector<int> m_summaryOffsets;
    bool m_summaryKept = false;
    int m_gridBaseX = 0, m_gridBaseY = 0;
    int m_gridX = 0, m_gridY = 0;
    uint16_t m_gridWidth = 0, m_gridHeight = 0;
    QPolygon m_outerBorder;
    std::vector<QPoint> m_fixedVerticalTops, m_fixedHorizontalStarts;
    std::vector<QPoint> m_unfixedVerticalTops, m_unfixedHorizontalStarts;
    Area m_frame;
    bool m_frameSet = false;
    QBrush m_frameBrush;
    COLORREF m_selectedBackground = 0, m_selectedText = 0;
    bool m_dataGroupChanged = false;
    bool m_sourceFlag = false;
    uint32_t m_dataGroup = 0;
    uint32_t m_pageFirst = 0, m_pageLast = 0;
    bool m_multiSelect = false;
    bool m_scrollChanged = false;
    uint32_t m_firstUnfixedColumn = kAllFixed;
    uint32_t m_lastStartColumn = kAllFixed;
    uint32_t m_startColumn = kAllFixed;
    uint32_t m_lastVisibleColumn = 0;
    uint32_t m_fixedWidth = 0;
    uint32_t m_unfixedAreaWidth = 0;
    uint32_t m_unfixedColumnsWidth = 0;
    uint32_t m_shownUnfixedWidth = 0;
    uint32_t m_lineCount = 0;
    uint32_t m_fixedColumnCount = 0;
    uint16_t m_printRowHeight = 0, m_printPageCount = 0, m_printLastRows = 0, m_printRowsPerPage = 0,
             m_printPage = 0, m_counterHeight = 0, m_counterOffset = 0;
    std::unique_ptr<CTextDirectElem> m_pPageCounter;
    std::vector<std::pair<uint32_t, std::vector<CAbstractCase*>*>> m_constraints;
    AreaLook m_looks[5];
    Area m_areas[5];
    QRegion m_bitmapRegion;
    int m_bitmapOriginX = 0, m_bitmapOriginY = 0;
    QRegion m_unfixedRegion;
    int m_unfixedOriginX = 0, m_unfixedOriginY = 0;
    int m_scrollX = 0, m_scrollY = 0;
    bool m_reselectAny = false, m_reselectNext = false, m_reselectFront = false;
    std::map<uint64_t, CAbstractNumProp*> m_numberFormats;
    bool m_touched = false;

private:
    void Init();
    bool HasUnfixedColumns() const { return m_firstUnfixedColumn < m_columnCount; }
    void SetArea(AreaIndex index, int x, int y, uint16_t width, uint16_t height, COLORREF background);
    void SetLook(AreaIndex index, const LOGFONTW& font, COLORREF text);
    void FirstPage();
    // The page window count records up (at the first record only when
    // atTopToo) or down; the rows are deselected for the next fetch.
    void MoveWindowUp(uint32_t count, bool atTopToo);
    void MoveWindowDown(uint32_t count);
    // First page, the provider command, and no selection.
    void RestartWith(const std::function<void(CDataProvider&)>& command);
    void RebuildLines();
    void DeleteComponents(std::vector<CGridComponent*>& components);
    void AddSelectedLocked(CGridComponent* component);
    void DrawArea(QPainter& grid, QPainter* unfixed, AreaIndex index, const std::vector<CGridComponent*>& cells,
                  const QRect& unfixedStrip, const QRegion* clip);
    void DrawOnce(const QRegion* clip);
    // True (and logged once) when a bitmap of this size would hold more pixels than
    // the screen the grid is drawn on.
    bool LargerThanTheScreen(QSize size);
    void DrawLines(QPainter& dc);
    bool IsOwnComponent(const CGridComponent* component) const;

    CGridLock m_gridLock;
};
