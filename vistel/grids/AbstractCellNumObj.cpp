/*
 * Formats, colours and paints a number whose storage is left to derived kinds, reached through
 * _Value, _ValueSize and _ZeroValue. A derived kind brackets its reading of a record with
 * _BeginRecord, which says whether there is a value to read, and _EndValue, while _ApplyCases
 * matches the value against the grid's cases. The formatter is either owned or borrowed from the
 * grid, and m_borrowed decides whether it is deleted here.
 */
#include "vistel/grids/AbstractCellNumObj.h"

#include "kernit/resources/AbstractNumProp.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/grids/DataGridObj.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/texts/TextElement.h"

#include <QPainter>

CAbstractCellNumObj::CAbstractCellNumObj(QPainter* drawDC, uint32_t depth) : CCellObj(drawDC, depth)
{
}

// The call is qualified because virtual dispatch inside a destructor no longer reaches overrides
// of derived kinds.
CAbstractCellNumObj::~CAbstractCellNumObj() { CAbstractCellNumObj::Close(); }

void CAbstractCellNumObj::Close()
{
    _DropFormatter();
    m_pTextElement.reset();
    CCellObj::Close();
}

void CAbstractCellNumObj::SetFontClr(COLORREF color)
{
    CCellObj::SetFontClr(color);
    if (m_pTextElement)
        m_pTextElement->SetFontColor(color);
}

void CAbstractCellNumObj::SetNumericProperty(CAbstractNumProp* formatter)
{
    if (!formatter)
        return;
    _DropFormatter();
    m_pFormatter = formatter;
    m_borrowed = false;
}

void CAbstractCellNumObj::SetTextElem(CTextElement* element) { m_pTextElement.reset(element); }

QString CAbstractCellNumObj::GetNumberText() const
{
    QString text;
    if (m_pFormatter)
        m_pFormatter->ValueToString(_Value(), _ValueSize(), m_valid, &text);
    return text;
}

void CAbstractCellNumObj::_DropFormatter()
{
    // A borrowed formatter must outlive this cell, so only an owned one is deleted. Clearing the
    // pointer makes a second call harmless, as after Close and then the destructor.
    if (!m_borrowed)
        delete m_pFormatter;
    m_pFormatter = nullptr;
    m_borrowed = false;
}

void CAbstractCellNumObj::_BorrowFormatter(uint64_t key)
{
    _DropFormatter();
    m_pFormatter = m_pOwnerGrid ? m_pOwnerGrid->GetNumericProperty(key) : nullptr;
    // Set even when there is no grid and the pointer is null; dropping it then deletes nothing.
    m_borrowed = true;
}

void CAbstractCellNumObj::_PaintText(QPainter& dc, QRect& rect)
{
    if (!m_pTextElement || !m_pFormatter)
        return;
    const QString text = GetNumberText();
    // The light print leaves the painter's pen alone when the colour is the
    // element's own: the pen is made that colour here, so a selection or
    // case colour shows whatever the grid's area selected before.
    const COLORREF color = m_pTextElement->GetFontColor();
    dc.setPen(ColorFromRef(color));
    m_pTextElement->PrintTextLight(dc, text, rect, color);
}

void CAbstractCellNumObj::_SelectedSelf(COLORREF background, COLORREF text)
{
    // The default colours are not touched here, since _DeselectedSelf restores the cell from them.
    m_background = background;
    if (m_pTextElement)
        m_pTextElement->SetFontColor(text);
}

void CAbstractCellNumObj::_DeselectedSelf()
{
    m_background = m_defaultBackground;
    if (m_pTextElement)
        m_pTextElement->SetFontColor(m_defaultTextColor);
}

bool CAbstractCellNumObj::_BeginRecord(CRecordObj* record)
{
    m_pRecord = record;
    if (!record || !record->IsFilled()) {
        // Only the step from filled to empty asks for a redraw, so a run of unfilled records does
        // not repaint the cell each time.
        if (!m_empty) {
            m_redraw = true;
            m_empty = true;
        }
        _ZeroValue();
        m_caseIndex = 0xFFFF;
        return false;
    }
    m_empty = false;
    if (record->IsValid() != m_valid) {
        m_redraw = true;
        m_valid = record->IsValid();
    }
    // The value is zeroed but the cell is not empty: its text is still drawn, with m_valid telling
    // the formatter that the number is invalid.
    if (!m_valid) {
        _ZeroValue();
        return false;
    }
    return true;
}

void CAbstractCellNumObj::_EndValue(bool changed)
{
    if (!changed && !m_firstDraw)
        m_redraw = true;
    m_firstDraw = true;
}

void CAbstractCellNumObj::_ApplyCases()
{
    std::vector<CAbstractCase*>* cases = GetCases(false);
    if (!cases)
        return;
    COLORREF background = m_defaultBackground;
    COLORREF text = m_defaultTextColor;
    const uint16_t index = FindMatchingCase(*cases, _Value(), &background, &text);
    // Colours follow the case, not the number: if 5 and 6 both match case 1, going from one to the
    // other sets no colours and asks for no redraw here.
    if (index == m_caseIndex)
        return;
    m_redraw = true;
    m_caseChanged = true;
    m_caseIndex = index;
    SetBkClr(background);
    if (m_pTextElement)
        m_pTextElement->SetFontColor(text);
}
