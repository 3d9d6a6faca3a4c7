#pragma once

#include "vistel/grids/GridComponent.h"

#include <QRect>

#include <cstdint>

class QPainter;

// A leaf of a table: one value of one record field in one rectangle. The
// kinds differ in the value they take and how it becomes text; the cell
// keeps the colours, the painting frame and the summary-mode position.
//
// Cells are fed by their row, which reads the record field named by the
// cell's data kind and hands the bytes to SetData(data, valid). A cell
// paints only when its value changed or the grid's region asks for it.
class CCellObj : public CGridComponent {
public:
    static constexpr COLORREF kNoBackgroundDrawn = 0xFFFFFFFFu;

    CCellObj(QPainter* drawDC, uint32_t depth);

    void Open() override;
    void UpdateOffset(int dx, int dy) override;
    void ToggleSummaryMode() override;
    // Marks the cell empty or not; an empty cell drops its value and shows
    // the default colours. The alternate gets the same call.
    void SetEmptyComponent(bool empty) override;
    void SetFontClr(COLORREF color) override;
    void SetBkClr(COLORREF color) override;
    // A column that leaves or enters the scrolled window is repainted.
    void SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy) override;
    // The colours of a case; kNoCase restores the defaults. The current case
    // changes nothing.
    void ApplyCaseColors(uint16_t index, COLORREF background, COLORREF text) override;

    // The value of the cell's field: bytes as the kind reads them. A value
    // marked not valid shows the kind's placeholder.
    // size is how many bytes data holds: a kind never reads past it, and
    // reads what is missing as zero.
    virtual void SetData(const void* data, uint32_t size, bool valid) = 0;
    using CGridComponent::SetData;
    virtual bool IsShownInSummaryMode() const { return m_summaryFlag; }
    virtual void SetShowInSummaryMode(bool shown) { m_summaryFlag = shown; }

    // Set on the cell and on every cell of its alternate chain.
    void SetDefaultBkColor(COLORREF color);
    void SetDefaultFontColor(COLORREF color);
    void RestoreDefaultColors();
    void SetSummaryModePos(uint16_t x, uint16_t y);
    // Along the alternate chain; a fixed cell's column is always shown.
    void SetFixedArea(bool fixed);

    COLORREF GetBkClr() const { return m_background; }
    COLORREF GetFontClr() const { return m_textColor; }
    COLORREF GetDrawnBkClr() const { return m_drawnBackground; }
    COLORREF GetDefaultBkColor() const { return m_defaultBackground; }
    COLORREF GetDefaultFontColor() const { return m_defaultTextColor; }
    uint16_t GetCaseIndex() const { return m_caseIndex; }
    bool IsValid() const { return m_valid; }
    bool IsOpened() const { return m_opened; }

protected:
    // The painting frame of every kind: with a draw context and a reason to
    // paint, the background is filled and, unless the cell is empty or
    // summarised, _PaintText draws into the rectangle shrunk by one pixel.
    // The draw context is dropped afterwards: the grid hands it anew for
    // every draw.
    void _DrawSelf(const QRegion* clip) override;
    // Fed cells are fed by their row through SetData(data, valid).
    void _SetDataSelf(CRecordObj*) override {}
    void _PrintSelf() override;
    virtual void _PaintText(QPainter&, QRect&) {}
    // Whether a repaint draws the text: a cell that holds a value and is not
    // summarised.
    virtual bool _DrawsText() const { return !m_empty && !m_summaryFlag; }
    // Where the text goes in the painted rectangle.
    virtual QRect _TextRect(const QRect& rect) const { return rect.adjusted(1, 1, -1, -1); }
    // What a kind drops when the cell is made empty.
    virtual void _ClearValue() {}
    // The start every SetData(data, valid) shares: a change of validity or
    // the first value after empty is repainted.
    void _BeginValue(bool valid);
    // Copies the value into a zeroed buffer: at most size bytes of data, at
    // most the buffer.
    static void _CopyValue(void* buffer, uint32_t bufferSize, const void* data, uint32_t size);
    // Left and top from the summary position while summarised.
    QRect _PaintRect() const;

    COLORREF m_background = 0;
    bool m_opened = false;
    COLORREF m_drawnBackground = kNoBackgroundDrawn;
    COLORREF m_textColor = 0;
    COLORREF m_defaultBackground = 0;
    COLORREF m_defaultTextColor = 0;
    bool m_summaryFlag = false;
    bool m_summaryMode = false;
    int m_summaryX = 0;
    int m_summaryY = 0;
};
