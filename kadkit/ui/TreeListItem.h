#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CTreeListItem;

// Item state bits.
inline constexpr uint32_t TLITEM_SELECTED = 0x1;
inline constexpr uint32_t TLITEM_OPEN = 0x2;
inline constexpr uint32_t TLITEM_OPENED_ONCE = 0x4;
inline constexpr uint32_t TLITEM_CHECK_BOX = 0x10;
inline constexpr uint32_t TLITEM_LOCK_BOX = 0x20;
inline constexpr uint32_t TLITEM_IMAGE = 0x40;
inline constexpr uint32_t TLITEM_CHECKED = 0x10000;
inline constexpr uint32_t TLITEM_UNCHECKED = 0x20000;
inline constexpr uint32_t TLITEM_LOCKED = 0x1000000;
inline constexpr uint32_t TLITEM_UNLOCKED = 0x2000000;

// Column format bits.
inline constexpr uint32_t TLCOL_CAPTION_LEFT = 0x1;
inline constexpr uint32_t TLCOL_CAPTION_RIGHT = 0x2;
inline constexpr uint32_t TLCOL_CAPTION_CENTER = 0x4;
inline constexpr uint32_t TLCOL_CAPTION_TOP = 0x10;
inline constexpr uint32_t TLCOL_CAPTION_BOTTOM = 0x20;
inline constexpr uint32_t TLCOL_CAPTION_VCENTER = 0x40;
inline constexpr uint32_t TLCOL_TEXT_LEFT = 0x100;
inline constexpr uint32_t TLCOL_TEXT_RIGHT = 0x200;
inline constexpr uint32_t TLCOL_TEXT_CENTER = 0x400;
inline constexpr uint32_t TLCOL_TEXT_TOP = 0x1000;
inline constexpr uint32_t TLCOL_TEXT_BOTTOM = 0x2000;
inline constexpr uint32_t TLCOL_TEXT_VCENTER = 0x4000;
inline constexpr uint32_t TLCOL_IMAGE_LEFT = 0x10000;
inline constexpr uint32_t TLCOL_IMAGE_RIGHT = 0x20000;
inline constexpr uint32_t TLCOL_IMAGE_CENTER = 0x40000;
inline constexpr uint32_t TLCOL_SHOW_CAPTION = 0x100000;
inline constexpr uint32_t TLCOL_SORT_MARK = 0x200000;
inline constexpr uint32_t TLCOL_SHOW_IMAGE = 0x400000;
inline constexpr uint32_t TLCOL_SORT_MARK_A = 0x1000000;
inline constexpr uint32_t TLCOL_SORT_MARK_B = 0x2000000;
inline constexpr uint32_t TLCOL_HIDDEN = 0x10000000;
inline constexpr uint32_t TLCOL_FIXED_WIDTH = 0x20000000;

// In-place editor kinds of a column.
inline constexpr uint32_t TLEDIT_STATIC = 0;
inline constexpr uint32_t TLEDIT_EDIT = 1;
inline constexpr uint32_t TLEDIT_COMBO = 2;

// One row of a tree-list control: links in the item tree, the counts of its
// subtree, state bits, client data, four image indexes and one text per
// column the control had when the item was made. It does not own its
// children; the control does.
class CTreeListItem {
public:
    explicit CTreeListItem(int columns);
    virtual ~CTreeListItem();
    CTreeListItem(const CTreeListItem&) = delete;
    CTreeListItem& operator=(const CTreeListItem&) = delete;

    uint32_t GetState(uint32_t mask = 0xFFFFFFFF) const { return m_state & mask; }
    // Setting TLITEM_OPEN also sets TLITEM_OPENED_ONCE; clearing
    // TLITEM_OPENED_ONCE also clears TLITEM_OPEN.
    void SetState(uint32_t set, uint32_t clear);
    void GetImage(int& normal, int& expanded, int& selected, int& expandedSelected) const;
    void SetImage(int normal, int expanded, int selected, int expandedSelected);
    int Image(int which) const { return m_images[which & 3]; }
    uint32_t GetData() const { return m_data; }
    void SetData(uint32_t data) { m_data = data; }
    bool IsShowTreeImage() const { return m_state & TLITEM_IMAGE; }
    void ShowTreeImage(bool show) { show ? SetState(TLITEM_IMAGE, 0) : SetState(0, TLITEM_IMAGE); }
    bool IsShowCheckBox() const { return m_state & TLITEM_CHECK_BOX; }
    void ShowCheckBox(bool show) { show ? SetState(TLITEM_CHECK_BOX, 0) : SetState(0, TLITEM_CHECK_BOX); }
    bool IsShowLockBox() const { return m_state & TLITEM_LOCK_BOX; }
    void ShowLockBox(bool show) { show ? SetState(TLITEM_LOCK_BOX, 0) : SetState(0, TLITEM_LOCK_BOX); }
    bool GetSelected() const { return m_state & TLITEM_SELECTED; }
    void SetSelected(bool selected) { selected ? SetState(TLITEM_SELECTED, 0) : SetState(0, TLITEM_SELECTED); }
    // 2 (partly) when both bits are set, else 1 or 0.
    int GetCheck() const { return TwoBitValue(TLITEM_CHECKED, TLITEM_UNCHECKED); }
    void SetCheck(bool check) { SetTwoBitValue(check, TLITEM_CHECKED, TLITEM_UNCHECKED); }
    int GetLock() const { return TwoBitValue(TLITEM_LOCKED, TLITEM_UNLOCKED); }
    void SetLock(bool lock) { SetTwoBitValue(lock, TLITEM_LOCKED, TLITEM_UNLOCKED); }
    bool IsOpen() const { return m_state & TLITEM_OPEN; }
    void Expand() { SetState(TLITEM_OPEN | TLITEM_OPENED_ONCE, 0); }
    void Collapse() { SetState(0, TLITEM_OPEN); }
    // The text of a column; null (a null QString) beyond the item's texts.
    QString GetText(int column) const;
    // false for a column beyond the item's texts.
    bool SetText(const QString& text, int column);
    int TextCount() const { return static_cast<int>(m_texts.size()); }
    // Takes out the text of a column that is going away, so later columns
    // keep their own texts.
    void RemoveTextSlot(int column);

    CTreeListItem* m_pParent = nullptr;
    CTreeListItem* m_pChild = nullptr;
    CTreeListItem* m_pPrev = nullptr;
    CTreeListItem* m_pNext = nullptr;
    int m_nLevel = 0;
    int m_nChildren = 1;  // items in the subtree, the item included
    int m_nVisibleChildren = 1;  // rows of the subtree while the item is shown

private:
    int TwoBitValue(uint32_t on, uint32_t off) const;
    void SetTwoBitValue(bool on, uint32_t onBit, uint32_t offBit);

    uint32_t m_state = 0x2020030;
    uint32_t m_data = 0;
    int m_images[4] = {0, 0, 0, 0};
    std::vector<QString> m_texts;
};

// One column of a tree-list control.
class CTreeListColumnInfo {
public:
    CTreeListColumnInfo() = default;
    virtual ~CTreeListColumnInfo() = default;

    uint32_t m_dwFormat = 0x104144;
    uint32_t m_dwModify = TLEDIT_STATIC;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nWidth = 30;
    QString m_strCaption;
    int m_iImage = -1;
    QString m_strDefault;  // for a combo column, the choices separated by "|"
    int m_nTrackWidth = 0;  // width and x at the start of a header resize
    int m_nTrackX = 0;
};
