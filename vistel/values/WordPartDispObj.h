#pragma once

#include "vistel/objects/PartDispObj.h"
#include "vistel/values/ValuePipeline.h"

#include <cstdint>
#include <memory>
#include <vector>

class CRange;

// What the two word part displays share: the value read through the value
// pipeline (no mask, no scaling; a bad BCD digit fails the read), the picture
// rendered once per change into a bitmap cleared to the key colour, the touch
// test on that bitmap and scrolling by touch.
template <class T>
class CWPartDispBase : public CPartDispObj {
public:
    explicit CWPartDispBase(bool bcd);

    // Reads the value, lets the display choose its picture, places it at the
    // anchor points and adds the old and new rectangles when it changed.
    bool MakeDrawRegion(QRegion* region, bool addToRegion, bool visible, int oldX, int oldY, int newX,
                        int newY) final;
    void Draw(QPainter* dc, int x, int y) override;
    void HitTest(int x, int y, bool* hit, bool* inside, QPainter* dc) override;

    // The value of the part's value device; *seen tells a device that
    // reported anything.
    bool ReadValue(T* value, bool* seen);
    bool IsBcd() const { return m_pipeline.IsBcd(); }
    T GetLastValue() const { return m_lastValue; }
    // Whether a picture is shown and where (empty while none is).
    bool IsShown() const { return m_valid && m_visible && !m_new.isEmpty(); }
    QRect GetShownArea() const { return IsShown() ? m_new : QRect(); }

protected:
    // One refresh: the sizes of the rectangles to repaint, as the display
    // chooses them, and where the part was and goes.
    struct Step {
        QSize oldSize;
        QSize newSize;
        bool moved = false;
        bool fromShownPosition = false;
    };
    // The picture for a read value (read false: none could be read); true
    // when the part changed.
    virtual bool TakeValue(bool read, T value, Step& step) = 0;
    // The picture shown now, or null.
    virtual CPartImage* ShownPicture() const = 0;
    // Stores the old and new rectangles from the anchor points; a hidden
    // position (the mover's "no position") shows nothing.
    void Place(QSize oldSize, QSize newSize, int oldX, int oldY, int newX, int newY);
    // In scroll mode: new diagonals for a new picture, and a pending scroll
    // step; true when the picture scrolled.
    bool FollowScroll();
    static QSize SizeOf(const CPartImage* picture);

    T m_lastValue{};
    bool m_dirty = false;
    CValuePipeline<T> m_pipeline;
};

// A part whose value is the number of the picture it shows: a user image
// file, or a sub screen of the project.
template <class T>
class CWPartIndirectDispObj : public CWPartDispBase<T> {
public:
    // Takes ownership of the picture; kind is the file type of the pictures
    // (the sub-screen kind for sub screens).
    CWPartIndirectDispObj(CPartImage* picture, bool bcd, int kind);
    ~CWPartIndirectDispObj() override;

    int GetLoadedNumber() const { return m_nLoaded; }

    // Whether a value shows a picture, and the picture number it names; a
    // number that no picture can carry (0xFFFF and up) shows nothing.
    static bool ShowsPicture(T value, uint32_t* number);

protected:
    bool TakeValue(bool read, T value, typename CWPartDispBase<T>::Step& step) override;
    CPartImage* ShownPicture() const override;

private:
    std::unique_ptr<CPartImage> m_picture;
    int m_kind;
    int m_nLoaded = -1;
};

// A part that shows the picture of the first of its cases whose condition
// holds for the value, and nothing when none holds.
template <class T>
class CWPartCaseDispObj : public CWPartDispBase<T> {
public:
    CWPartCaseDispObj(uint8_t anchor, bool bcd);
    ~CWPartCaseDispObj() override;

    // Takes ownership of both; appends the case.
    using CWPartDispBase<T>::AddCase;
    void AddCase(CRange* condition, CPartImage* picture);

    int GetCurrentCase() const { return m_nCase; }
    size_t GetCaseCount() const { return m_cases.size(); }

protected:
    bool TakeValue(bool read, T value, typename CWPartDispBase<T>::Step& step) override;
    CPartImage* ShownPicture() const override { return m_pCurrent; }

private:
    struct Case {
        std::unique_ptr<CRange> condition;
        std::unique_ptr<CPartImage> picture;
        uint32_t imageId = 0;
        int kind = 0;
    };
    int FindCase(T value);
    bool LoadCase(Case& entry);

    int m_nCase = -1;
    std::vector<Case> m_cases;
    CPartImage* m_pCurrent = nullptr;
};

extern template class CWPartIndirectDispObj<int16_t>;
extern template class CWPartIndirectDispObj<uint16_t>;
extern template class CWPartIndirectDispObj<int32_t>;
extern template class CWPartIndirectDispObj<uint32_t>;
extern template class CWPartIndirectDispObj<float>;
extern template class CWPartCaseDispObj<int16_t>;
extern template class CWPartCaseDispObj<uint16_t>;
extern template class CWPartCaseDispObj<int32_t>;
extern template class CWPartCaseDispObj<uint32_t>;
extern template class CWPartCaseDispObj<float>;
