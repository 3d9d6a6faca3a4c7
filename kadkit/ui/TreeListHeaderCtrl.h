#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CTreeListCtrl;
class CTLHDragWnd;
class CTLHDropWnd;

// The strip of column captions over a tree-list control, in the control's
// display order and scrolled with it. Dragging a column's right divider
// resizes it (a double click fits it); with column dragging allowed, a
// caption can be dragged to a new place in the display order.
class CTreeListHeaderCtrl : public QWidget {
public:
    // Header style bits the control passes on.
    static constexpr uint32_t kShown = 0x1;
    static constexpr uint32_t kColumnDrag = 0x2;
    static constexpr uint32_t kFreeDrag = 0x4;
    static constexpr uint32_t kBit8 = 0x8;

    // A place between columns: after a column, or before the first one.
    struct DropPosition {
        int column = -1;
        bool after = true;
        bool Valid() const { return column >= 0; }
    };

    // Where the parts of a caption lie: the content inside its border, and
    // in it the sort mark, the caption image and the text (each empty when
    // the column's format does not show it).
    struct CaptionParts {
        QRect content;
        QRect sortMark;
        QRect image;
        QRect text;
    };

    explicit CTreeListHeaderCtrl(CTreeListCtrl* list);
    ~CTreeListHeaderCtrl() override;

    // The pictures of the sort marks: 0 for a column not in the sort list,
    // 1 (kind A) or 2 for the first sort column, 3 (kind A) or 4 for a later
    // one; 8 pixels wide.
    const std::vector<QPixmap>& SortMarkImages() const { return m_sortMarks; }
    // The caption images, by the columns' image index (16 pixels wide); the
    // list is the caller's and must outlive its use. Returns the one before.
    const std::vector<QPixmap>* SetCaptionImageList(const std::vector<QPixmap>* images);
    const std::vector<QPixmap>* GetCaptionImageList() const { return m_captionImages; }
    // The sort-mark picture a column shows; -1 for none.
    int SortMarkOf(int column) const;
    CaptionParts PartsOf(int column, QRect caption, bool pressed) const;
    // Draws the column's sort mark, caption image and text in caption.
    void DrawCaptionContent(QPainter& painter, int column, QRect caption, bool pressed) const;

    void SetHeaderStyle(uint32_t style);
    uint32_t GetHeaderStyle() const { return m_style; }
    // The height it takes: 0 while hidden.
    int HeaderHeight() const;
    // Keeps rect's top and sets its bottom to top + the header's height,
    // and moves itself there.
    void LayoutIn(QRect& rect);
    // The column's caption, unscrolled; empty when it is not displayed.
    QRect ColumnRect(int column) const;

    // The column whose right divider lies under x (header coordinates);
    // -1 when none. Columns of fixed width offer no divider.
    int DividerAt(int x, int y) const;
    // The place between columns nearest to x; invalid outside the strip.
    DropPosition DropPositionAt(int x, int y) const;
    // Moves column to position in the display order; false when nothing moves.
    bool DropColumn(int column, DropPosition position);
    // The width a drag from startX with startWidth to x gives, within the
    // column's limits.
    int ResizedWidth(int column, int x) const;
    bool IsResizing() const { return m_resizing; }
    bool IsDragging() const { return m_dragging; }
    int ActiveColumn() const { return m_active; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int TotalWidth() const;
    int CaptionAt(int x, int y) const;
    void EndResize(int x);
    void EndDrag(QPoint point);
    void ShowFeedback(QPoint point);

    CTreeListCtrl* m_list;
    std::vector<QPixmap> m_sortMarks;
    const std::vector<QPixmap>* m_captionImages = nullptr;
    uint32_t m_style = 0;
    bool m_resizing = false;
    bool m_dragging = false;
    int m_active = -1;
    QPoint m_dragStart;
    std::unique_ptr<CTLHDragWnd> m_dragWnd;
    std::unique_ptr<CTLHDropWnd> m_dropWnd;
};
