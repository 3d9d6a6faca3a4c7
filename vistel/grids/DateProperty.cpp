/*
 * Turns a time into the text of a date cell and prints it. Format gets the text from FormatText
 * and hands it to the owned text element, which also supplies the colour until one has been set.
 * FormatText needs neither a painter nor an element, so the text can be had without drawing.
 */
#include "vistel/grids/DateProperty.h"

#include "platform/Clock.h"
#include "vistel/texts/TextElement.h"

#include <QRect>

#include <cstdio>

CDateProperty::CDateProperty(uint16_t format, uint16_t secondWord) : m_format(format), m_secondWord(secondWord) {}

// Defined here because the header only declares CTextElement, and the unique_ptr needs the
// complete type to delete it.
CDateProperty::~CDateProperty() = default;

CDateProperty* CDateProperty::Clone() const
{
    // The text colour is not copied: the copy starts at kColorNotTaken and takes the colour of its
    // own element at its first Format. The caller owns the copy.
    auto* copy = new CDateProperty(m_format, m_secondWord);
    if (m_pTextElement)
        copy->m_pTextElement = m_pTextElement->Clone();
    return copy;
}

void CDateProperty::SetTextElem(CTextElement* element) { m_pTextElement.reset(element); }

QString CDateProperty::FormatText(const std::time_t* time, bool valid) const
{
    // For example 0x13 is date layout 3 with time layout 0x10, which gives "05/09/2024 07:03:00"
    // for a morning on 9 May.
    const int dateLayout = m_format & 0x0F;
    const int timeLayout = m_format & 0xF0;
    char date[32] = "";
    char clock[32] = "";
    if (valid) {
        // A null time keeps these start values: layout 1 with 0x10 then gives "0000/00/00
        // -01:-01:-01".
        int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
        if (time) {
            const platform::LocalTime local = platform::ToLocalTime(*time);
            year = local.year;
            month = local.month;
            day = local.day;
            hour = local.hour;
            minute = local.minute;
            second = local.second;
        }
        switch (dateLayout) {
        case 1: std::snprintf(date, sizeof date, "%4.4d/%2.2d/%2.2d", year, month, day); break;
        case 2: std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d", year % 100, month, day); break;
        case 3: std::snprintf(date, sizeof date, "%2.2d/%2.2d/%4.4d", month, day, year); break;
        case 4: std::snprintf(date, sizeof date, "%2.2d/%2.2d", month, day); break;
        case 5: std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d", month, day, year % 100); break;
        case 6: std::snprintf(date, sizeof date, "%2.2d/%2.2d/%4.4d", day, month, year); break;
        case 7: std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d", day, month, year % 100); break;
        default: break;
        }
        if (timeLayout == 0x10)
            std::snprintf(clock, sizeof clock, "%2.2d:%2.2d:%2.2d", hour, minute, second);
        else if (timeLayout == 0x20)
            std::snprintf(clock, sizeof clock, "%2.2d:%2.2d", hour, minute);
    } else {
        // Indexed by the date layout, so the order must follow the cases above; entry 0 only fills
        // the place.
        static const char* const kDatePlaceholders[] = {"",         "####/##/##", "##/##/##", "##/##/####",
                                                        "##/##",    "##/##/##",   "##/##/####", "##/##/##"};
        if (dateLayout >= 1 && dateLayout <= 7)
            std::snprintf(date, sizeof date, "%s", kDatePlaceholders[dateLayout]);
        if (timeLayout == 0x10)
            std::snprintf(clock, sizeof clock, "##:##:##");
        else if (timeLayout == 0x20)
            std::snprintf(clock, sizeof clock, "##:##");
    }
    QString text = QString::fromLatin1(date);
    if (dateLayout != 0 && timeLayout != 0)
        text += QLatin1Char(' ');
    return text + QString::fromLatin1(clock);
}

void CDateProperty::Format(QPainter* dc, const std::time_t* time, QRect* rect, bool valid)
{
    if (!m_pTextElement)
        return;
    // Taken once, and before the painter is checked, so even a call that draws nothing fixes the
    // colour.
    if (m_textColor == kColorNotTaken)
        m_textColor = m_pTextElement->GetFontColor();
    if (!dc || !rect)
        return;
    const QString text = FormatText(time, valid);
    m_pTextElement->PrintTextLight(*dc, text, *rect, m_textColor);
}
