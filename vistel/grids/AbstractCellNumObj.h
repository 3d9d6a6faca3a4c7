#pragma once

#include "vistel/grids/CellObj.h"

#include <QString>

#include <memory>

class CAbstractNumProp;
class CTextElement;

// A cell that shows a number of a record through a number formatter and can
// colour itself by the grid's numeric cases. The kinds keep the value; this
// class keeps the formatter and the text element and paints.
class CAbstractCellNumObj : public CCellObj {
public:
    CAbstractCellNumObj(QPainter* drawDC, uint32_t depth);
    ~CAbstractCellNumObj() override;

    void Close() override;
    void SetFontClr(COLORREF color) override;

    // Takes ownership; null is ignored.
    virtual void SetNumericProperty(CAbstractNumProp* formatter);
    // Takes ownership, deleting the previous element.
    virtual void SetTextElem(CTextElement* element);
    CAbstractNumProp* GetNumericProperty() const { return m_pFormatter; }
    CTextElement* GetTextElem() const { return m_pTextElement.get(); }
    // The text the cell shows for its value; empty without a formatter.
    QString GetNumberText() const;

protected:
    // The value's bytes and how many of them the formatter reads.
    virtual const void* _Value() const = 0;
    virtual uint32_t _ValueSize() const = 0;
    virtual void _ZeroValue() = 0;

    // The number shows whenever the cell holds one, summarised or not, a
    // little in from the left and top.
    bool _DrawsText() const override { return !m_empty; }
    QRect _TextRect(const QRect& rect) const override { return rect.adjusted(2, 2, -1, -1); }
    // Without a formatter only the background shows.
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    void _DeselectedSelf() override;
    void _ClearValue() override { _ZeroValue(); }
    // The start of a value from a record: an unfilled record empties the
    // cell, one not valid shows the invalid form. True when the value is
    // to be read.
    bool _BeginRecord(CRecordObj* record);
    // Ends a value: the first value always draws, an unchanged one after it
    // does not.
    void _EndValue(bool changed);
    // The cases of the grid on the value: the first that holds gives the
    // colours, none the defaults.
    void _ApplyCases();
    // Drops a formatter the cell owns and borrows the grid's for the key.
    void _BorrowFormatter(uint64_t key);
    void _DropFormatter();

    std::unique_ptr<CTextElement> m_pTextElement;
    CAbstractNumProp* m_pFormatter = nullptr;
    // The formatter belongs to the grid's cache.
    bool m_borrowed = false;
};
