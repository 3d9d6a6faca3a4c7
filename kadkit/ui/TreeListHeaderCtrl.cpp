#include "kadkit/ui/TreeListHeaderCtrl.h"

#include "kadkit/ui/TreeListCtrl.h"

#include <QPainter>
#include <QStyleOptionHeader>

CTreeListHeaderCtrl::CTreeListHeaderCtrl(CTreeListCtrl* list) : QWidget(list), m_list(list) {}

void CTreeListHeaderCtrl::SetHeaderStyle(uint32_t style)
{
    m_style = style;
    setVisible(style & kShown);
    update();
}

int CTreeListHeaderCtrl::HeaderHeight() const
{
    return (m_style & kShown) ? fontMetrics().height() + 8 : 0;
}

void CTreeListHeaderCtrl::LayoutIn(QRect& rect)
{
    rect.setBottom(rect.top() + HeaderHeight() - 1);
    setGeometry(rect);
}

void CTreeListHeaderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int x = -m_list->GetScrollPosX();
    for (int column : m_list->DisplayOrder()) {
        const CTreeListColumnInfo* info = m_list->ColumnInfo(column);
        if (!info || info->m_nWidth <= 0)
            continue;
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = QRect(x, 0, info->m_nWidth, height());
        option.section = column;
        if (info->m_dwFormat & TLCOL_SHOW_CAPTION)
            option.text = info->m_strCaption;
        const uint32_t f = info->m_dwFormat;
        option.textAlignment = (f & TLCOL_CAPTION_LEFT)    ? Qt::AlignLeft
                               : (f & TLCOL_CAPTION_RIGHT) ? Qt::AlignRight
                                                           : Qt::AlignHCenter;
        option.textAlignment |= Qt::AlignVCenter;
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        x += info->m_nWidth;
    }
    if (x < width()) {
        QStyleOptionHeader rest;
        rest.initFrom(this);
        rest.rect = QRect(x, 0, width() - x, height());
        rest.position = QStyleOptionHeader::End;
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &rest, &painter, this);
    }
}
