/*
 * Decodes the six date bytes of a value into a stored time and paints that time through the date
 * property the cell owns. SetData checks the bytes and sets the time together with the redraw,
 * empty and valid flags; _PaintText later prints whatever time is held. Colour changes are handed
 * on to the property, and a cell without a property paints no text.
 */
#include "vistel/grids/CellDateObj.h"

#include "platform/Clock.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/grids/DateProperty.h"
#include "vistel/texts/TextElement.h"

#include <QPainter>

CCellDateObj::CCellDateObj(QPainter* drawDC, uint32_t depth) : CCellObj(drawDC, depth) {}

CCellDateObj::~CCellDateObj() { CCellDateObj::Close(); }

void CCellDateObj::Close()
{
    m_time.reset();
    m_pProperty.reset();
    CCellObj::Close();
}

void CCellDateObj::SetFontClr(COLORREF color)
{
    CCellObj::SetFontClr(color);
    if (m_pProperty)
        m_pProperty->SetFontColor(color);
}

void CCellDateObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid) {
        // _BeginValue has just cleared m_empty, so it is set again here, and the time goes too so
        // that GetTime reports none.
        m_time.reset();
        m_empty = true;
        return;
    }
    uint8_t v[6];
    _CopyValue(v, sizeof v, data, size);
    // Minute and second are not looked at: 0, 0, 0, 0, 30, 0 is still no date. Midnight on a real
    // date gets past this because its month and day are not zero.
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) {
        m_redraw = true;
        m_empty = true;
        return;
    }
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59) {
        // What was shown goes; the stored date stays for the next value.
        if (!m_empty)
            m_redraw = true;
        m_empty = true;
        return;
    }
    platform::LocalTime local;
    // The bytes 24, 3, 9, 14, 5, 0 become 9 March 2024, 14:05:00 local time.
    local.year = uint16_t(2000 + v[0]);
    local.month = v[1];
    local.day = v[2];
    local.hour = v[3];
    local.minute = v[4];
    local.second = v[5];
    const std::time_t time = platform::FromLocalTime(local);
    m_valid = true;
    // The same second again asks for no repaint of its own; a redraw that _BeginValue raised for a
    // change of state still stands.
    if (m_time && *m_time == time)
        return;
    m_time = time;
    m_redraw = true;
}

// Must not be given the property already held: reset would delete it and keep the dead pointer.
void CCellDateObj::SetDateProperty(CDateProperty* property) { m_pProperty.reset(property); }

// Only the current colours change; the defaults stay untouched so that _DeselectedSelf can go back
// to them.
void CCellDateObj::_SelectedSelf(COLORREF background, COLORREF text)
{
    m_background = background;
    if (m_pProperty)
        m_pProperty->SetFontColor(text);
}

void CCellDateObj::_DeselectedSelf()
{
    m_background = m_defaultBackground;
    if (m_pProperty)
        m_pProperty->SetFontColor(m_defaultTextColor);
}

void CCellDateObj::_PaintText(QPainter& dc, QRect& rect)
{
    if (!m_pProperty)
        return;
    // The property prints in its colour without selecting it when it is the
    // element's own: the pen is made that colour here.
    COLORREF color = m_pProperty->GetFontColor();
    if (color == CDateProperty::kColorNotTaken && m_pProperty->GetTextElem())
        color = m_pProperty->GetTextElem()->GetFontColor();
    if (color != CDateProperty::kColorNotTaken)
        dc.setPen(ColorFromRef(color));
    m_pProperty->Format(&dc, m_time ? &*m_time : nullptr, &rect, m_valid);
}
