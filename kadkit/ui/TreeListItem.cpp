/*
 * Implements a row's state bits, image indexes and column texts, with state changes passing
 * through SetState or SetTwoBitValue so that related bits stay consistent.
 */
#include "kadkit/ui/TreeListItem.h"

#include <algorithm>

CTreeListItem::CTreeListItem(int columns) : m_texts(static_cast<size_t>(std::max(columns, 0))) {}

CTreeListItem::~CTreeListItem() = default;

void CTreeListItem::SetState(uint32_t set, uint32_t clear)
{
    // Together these two rules ensure that an open item is also marked as opened once. Clearing is
    // applied last, so a bit in both masks ends up off.
    if (set & TLITEM_OPEN)
        set |= TLITEM_OPENED_ONCE;
    if (clear & TLITEM_OPENED_ONCE)
        clear |= TLITEM_OPEN;
    m_state = (m_state | set) & ~clear;
}

void CTreeListItem::GetImage(int& normal, int& expanded, int& selected, int& expandedSelected) const
{
    normal = m_images[0];
    expanded = m_images[1];
    selected = m_images[2];
    expandedSelected = m_images[3];
}

void CTreeListItem::SetImage(int normal, int expanded, int selected, int expandedSelected)
{
    m_images[0] = normal;
    m_images[1] = expanded;
    m_images[2] = selected;
    m_images[3] = expandedSelected;
}

QString CTreeListItem::GetText(int column) const
{
    if (column < 0 || column >= TextCount())
        return {};
    const QString& text = m_texts[static_cast<size_t>(column)];
    // An unset text comes back empty but not null, so a null result means the column is out of
    // range.
    return text.isNull() ? QStringLiteral("") : text;
}

bool CTreeListItem::SetText(const QString& text, int column)
{
    if (column < 0 || column >= TextCount())
        return false;
    m_texts[static_cast<size_t>(column)] = text;
    return true;
}

void CTreeListItem::RemoveTextSlot(int column)
{
    if (column >= 0 && column < TextCount())
        m_texts.erase(m_texts.begin() + column);
}

int CTreeListItem::TwoBitValue(uint32_t on, uint32_t off) const
{
    if ((m_state & on) && (m_state & off))
        return 2;
    return (m_state & on) ? 1 : 0;
}

void CTreeListItem::SetTwoBitValue(bool on, uint32_t onBit, uint32_t offBit)
{
    // Drops both bits before setting one, which also ends the "partly" state that TwoBitValue
    // reports as 2.
    m_state = (m_state & ~(onBit | offBit)) | (on ? onBit : offBit);
}
