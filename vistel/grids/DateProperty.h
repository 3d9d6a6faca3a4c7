#pragma once

#include "platform/GdiTypes.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <memory>

class CTextElement;
class QPainter;
class QRect;

// How a date cell shows a date and time: one of seven date layouts (bits 0-3
// of the format word, 1 to 7) and two time layouts (bits 4-7: 0x10 with
// seconds, 0x20 without), on local time; "#" placeholders stand for a value
// that is not valid.
class CDateProperty {
public:
    static constexpr COLORREF kColorNotTaken = 0xFFFFFFFFu;

    CDateProperty(uint16_t format, uint16_t secondWord);
    virtual ~CDateProperty();
    CDateProperty(const CDateProperty&) = delete;
    CDateProperty& operator=(const CDateProperty&) = delete;

    // Both words and a copy of the text element: every row's date cell gets
    // its own.
    virtual CDateProperty* Clone() const;
    // Prints the text of the time (seconds since 1970 UTC) with the text
    // element; nothing without one.
    virtual void Format(QPainter* dc, const std::time_t* time, QRect* rect, bool valid);
    // Takes ownership, deleting the previous element.
    virtual void SetTextElem(CTextElement* element);

    // The text Format prints. A null time shows zero date parts and -1 time
    // parts, as a time that cannot be converted does.
    QString FormatText(const std::time_t* time, bool valid) const;
    void SetFontColor(COLORREF color) { m_textColor = color; }
    COLORREF GetFontColor() const { return m_textColor; }
    uint16_t GetFormat() const { return m_format; }
    uint16_t GetSecondWord() const { return m_secondWord; }
    CTextElement* GetTextElem() const { return m_pTextElement.get(); }

private:
    uint16_t m_format;
    uint16_t m_secondWord;
    COLORREF m_textColor = kColorNotTaken;
    std::unique_ptr<CTextElement> m_pTextElement;
};
