#pragma once

#include "platform/GdiTypes.h"
#include "vistel/actions/ViewerTargets.h"
#include "vistel/objects/Graphic.h"

#include <QString>

#include <cstdint>
#include <vector>

class CAbstractCase;
class CDataGridObj;
class CRecordObj;

// The element of a table: rows and cells derive from it, and the grid drives
// them through it.
//
// A component keeps its rectangle in the coordinates of the memory bitmap it
// draws into: the grid bitmap for a component of the fixed columns, the
// unfixed bitmap for one of the horizontally scrolled columns. The draw
// offset maps it back to the screen.
//
// A component may be linked to an alternate of the same place and size. While
// it is inactive, what concerns data and drawing (MakeDrawRegion, Draw,
// SetData, Selected, Deselected, Print, GetRecord) is served by the alternate;
// what concerns geometry and state (rectangles, drawing contexts, regions,
// visible columns, Invalidate, colours, the empty mark, offsets, Open) is
// applied to the component and passed along the chain. Derived classes do
// their own work in the protected hooks, which the chain calls on the
// component that serves.
class CGridComponent : public CGraphic, public CGridComponentTarget {
public:
    static constexpr uint16_t kHiddenColumns = 0xFFFF;

    CGridComponent(QPainter* drawDC, uint32_t depth);
    ~CGridComponent() override;

    // Change regions: an unchanged component asked for changes only adds
    // nothing; otherwise the component adds its screen rectangle to the
    // screen region and its bitmap rectangle to the region of its bitmap (an
    // unfixed one also to the grid bitmap's). An unfixed component whose
    // column is scrolled out adds nothing. Answers the redraw flag.
    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    void Draw(const QRegion* clip) final;
    void Close() override;
    void Open() override;
    void UpdateOffset(int dx, int dy) override;
    // Hit: the component's action, when it has one, is handed out.
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                        std::recursive_mutex** lock, bool** flag) override;

    virtual bool HasContent() const { return true; }
    virtual bool IsContainer() const { return false; }
    virtual void SetContext(void*) {}
    virtual void ToggleSummaryMode() {}
    void Selected(COLORREF background, COLORREF text);
    void Deselected();
    virtual void SetEmptyComponent(bool empty);
    virtual void SetDrawDC(QPainter* dc, uint16_t x, uint16_t y);
    // The grid bitmap's and the unfixed bitmap's painters and screen origins;
    // the component draws into the one of its area.
    virtual void SetDrawDCs(QPainter* bitmapDC, QPainter* unfixedDC, uint16_t bitmapX, uint16_t bitmapY,
                            uint16_t unfixedX, uint16_t unfixedY);
    void Print();
    // Sets the redraw flag along the whole chain.
    virtual void Invalidate();
    virtual bool GetDataKind(uint32_t* kind) const;
    virtual void SetRegion(QRegion* bitmapRegion);
    virtual void SetRegions(QRegion* bitmapRegion, QRegion* unfixedRegion);
    virtual void SetFontClr(COLORREF color);
    virtual void SetBkClr(COLORREF color);
    void SetData(CRecordObj* record);
    // The record of the component that serves.
    void GetRecord(CRecordObj** record) const;
    virtual void SetRect(int x, int y, int width, int height);
    // Columns first to last are shown, scrolled left by (dx, dy); an unfixed
    // component outside them is hidden. Fixed components ignore it.
    virtual void SetVisibleColumns(uint16_t first, uint16_t last, uint16_t dx, uint16_t dy);
    // Copies the rectangle and regions to the alternate.
    virtual void SyncAltComponent();
    // True when the text is empty.
    virtual bool GetText(QString& text) const;
    virtual bool GetCaseColors(uint16_t*, COLORREF*, COLORREF*) const { return false; }
    virtual void ApplyCaseColors(uint16_t, COLORREF, COLORREF) {}

    // The empty flag of the first active component along the chain.
    bool IsEmptyComponent() const override;
    CGridComponent* GetAltComponent() const { return m_pAlternate; }
    // Takes ownership, deleting a previous alternate.
    void SetAltComponent(CGridComponent* alternate, bool flag);
    // This component takes the value, the next along the chain the opposite,
    // and so on.
    void SetActiveInChain(bool active);
    bool IsActive() const { return m_active; }
    void SetOwnerGrid(CDataGridObj* grid) { m_pOwnerGrid = grid; }
    CDataGridObj* GetOwnerGrid() const { return m_pOwnerGrid; }
    // own: the component's own cases; otherwise the owner grid's list under
    // key 0, null without an owner or such a list.
    std::vector<CAbstractCase*>* GetCases(bool own);
    bool IsRecordSelected() const;
    void SetDataKind(uint32_t kind) { m_dataKind = kind; }
    void SetFixedArea(bool fixed) { m_fixedArea = fixed; }
    bool IsFixedArea() const { return m_fixedArea; }
    bool IsColumnVisible() const { return m_columnVisible; }
    bool IsRedraw() const { return m_redraw; }
    // The component's rectangle on the screen.
    QRect GetScreenRect() const;
    // Its rectangle in the grid bitmap's coordinates.
    QRect GetBitmapRect() const;

protected:
    // The work of the component that serves.
    virtual void _DrawSelf(const QRegion*) {}
    virtual void _SetDataSelf(CRecordObj* record) { m_pRecord = record; }
    virtual void _SelectedSelf(COLORREF, COLORREF) {}
    virtual void _DeselectedSelf() {}
    virtual void _PrintSelf() {}
    // Whether the component must paint: its redraw flag, or its rectangle
    // meets the clip region of the bitmap it draws into.
    bool _IsDrawNeeded() const;
    // The painter of the component's bitmap, null before the grid gave one.
    QPainter* _DrawTarget() const { return m_fixedArea ? m_pBitmapDC : m_pUnfixedDC; }

    uint32_t m_dataKind = 0;
    CRecordObj* m_pRecord = nullptr;
    bool m_firstDraw = false;
    bool m_redraw = true;
    bool m_valid = true;
    bool m_empty = true;
    bool m_caseChanged = false;
    uint16_t m_caseIndex = 0xFFFF;
    CDataGridObj* m_pOwnerGrid = nullptr;
    std::vector<CAbstractCase*> m_cases;
    QString m_text;
    int m_drawOffsetX = 0;
    int m_drawOffsetY = 0;
    QRegion* m_pBitmapRegion = nullptr;
    QRegion* m_pUnfixedRegion = nullptr;
    bool m_fixedArea = true;
    bool m_columnVisible = true;
    int m_bitmapOriginX = 0;
    int m_bitmapOriginY = 0;
    int m_scrollX = 0;
    int m_scrollY = 0;
    // How far the screen moved the component (UpdateOffset).
    int m_moveX = 0;
    int m_moveY = 0;
    QPainter* m_pBitmapDC = nullptr;
    QPainter* m_pUnfixedDC = nullptr;
    bool m_originKnown = false;
    bool m_active = true;
    bool m_alternateFlag = false;
    CGridComponent* m_pAlternate = nullptr;

private:
    // The component that serves data and drawing: this one, or the first
    // active one along the chain (the last when none is).
    CGridComponent* Serving();
    const CGridComponent* Serving() const;
    // The own rectangle from the position SetRect gave (m_originX, m_originY:
    // on the screen for a fixed component, in the unfixed area for an
    // unfixed one), the screen's move, the draw offset and the scroll offset.
    void Relayout();
};
