#pragma once

#include <QWidget>

#include <cstdint>

class CTreeListCtrl;

// The strip of column captions over a tree-list control, in the control's
// display order and scrolled with it.
class CTreeListHeaderCtrl : public QWidget {
public:
    // Header style bits the control passes on.
    static constexpr uint32_t kShown = 0x1;
    static constexpr uint32_t kColumnDrag = 0x2;
    static constexpr uint32_t kFreeDrag = 0x4;
    static constexpr uint32_t kBit8 = 0x8;

    explicit CTreeListHeaderCtrl(CTreeListCtrl* list);

    void SetHeaderStyle(uint32_t style);
    uint32_t GetHeaderStyle() const { return m_style; }
    // The height it takes: 0 while hidden.
    int HeaderHeight() const;
    // Keeps rect's top and sets its bottom to top + the header's height,
    // and moves itself there.
    void LayoutIn(QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CTreeListCtrl* m_list;
    uint32_t m_style = 0;
};
