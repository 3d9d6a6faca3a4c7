#include "devrun/controls/FontStatic.h"

#include "devrun/controls/DrawTextFormat.h"
#include "devrun/controls/TextBitmapCache.h"

#include <QPainter>

CFontStatic::CFontStatic(QWidget* parent) : QLabel(parent) {}

CFontStatic::~CFontStatic() = default;

void CFontStatic::SetLocaleInfoW(const QString* language, uint32_t flags, uint32_t textId)
{
    m_strLanguage = language ? *language : QString();
    m_dwLocaleFlags = flags;
    m_nTextId = textId;
}

void CFontStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorFromColorRef(m_crBrush));
    if (m_nTextId != 0) {
        // A bitmap that is there is all the static needs; one that is not
        // makes it show its text from now on.
        if (CTextBitmapCache::Find(m_strLanguage, m_nTextId, nullptr))
            return;
        m_nTextId = 0;
    }
    painter.setPen(ColorFromColorRef(m_crFont));
    DrawTextInRect(painter, rect(), text(), m_nAlign | DT_WORDBREAK | DT_NOPREFIX);
}
