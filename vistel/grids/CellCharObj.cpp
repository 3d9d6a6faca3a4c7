#include "vistel/grids/CellCharObj.h"

#include "kernit/resources/Unicode.h"
#include "vistel/texts/TextElement.h"

#include <utility>
#include <vector>

CCellCharObj::CCellCharObj(QPainter* drawDC, uint32_t depth, uint8_t maxChars, uint16_t byteLength,
                           bool swapBytes, CUnicode* codePage)
    : CCellTextBase(drawDC, depth),
      m_maxChars(maxChars),
      m_byteLength(byteLength),
      m_swapBytes(swapBytes),
      m_pCodePage(codePage)
{
}

void CCellCharObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid) {
        _ShowText(QString(m_maxChars, QLatin1Char('#')));
        return;
    }
    // The field's bytes and two more, then a terminator of our own: the
    // conversion stops at the first zero whatever the field holds.
    const uint32_t length = uint32_t(m_byteLength) + 2;
    std::vector<char> bytes(length + 2, 0);
    _CopyValue(bytes.data(), length, data, size);
    if (m_swapBytes) {
        for (uint32_t i = 0; i + 1 < length; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    QString text;
    if (m_pCodePage) {
        text = m_pCodePage->ToUnicode(bytes.data(), length);
    } else {
        // No code page of the project: the bytes are taken as Latin-1.
        text = QString::fromLatin1(bytes.data());
    }
    _ShowText(text.left(m_maxChars));
}

void CCellCharObj::_SelectedSelf(COLORREF background, COLORREF text)
{
    CCellTextBase::_SelectedSelf(background, text);
    if (m_pTextElement)
        m_pTextElement->SetBkColor(background);
}
