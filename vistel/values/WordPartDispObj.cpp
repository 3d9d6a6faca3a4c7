/*
 * Shows a part whose picture follows a device value: either the value is the picture's number, or
 * the first case that holds supplies the picture. MakeDrawRegion runs the refresh: it reads the
 * value, lets the derived class's TakeValue load a picture and report sizes through Step, and has
 * Place turn these into the old and new areas. Draw and HitTest use the picture and area this
 * leaves behind, so they belong after a refresh. Loading or scrolling sets m_dirty, which Draw
 * passes to DrawCached.
 */
#include "vistel/values/WordPartDispObj.h"

#include "vistel/conditions/Range.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/PartMoveObj.h"
#include "vistel/values/ConditionWord.h"

#include <QPainter>

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- shared

template <class T>
CWPartDispBase<T>::CWPartDispBase(bool bcd)
{
    m_pipeline.SetBcd(bcd);
}

template <class T>
bool CWPartDispBase<T>::ReadValue(T* value, bool* seen)
{
    const RawValue raw = ReadRawValue(this->GetDevice(0), this->GetDevice(1), false,
                                      [this](void* destination, int length) {
                                          return this->m_values._GetIndexedValue(destination, length);
                                      });
    if (seen)
        *seen = raw.status != DEV_STATUS_NONE;
    if (!raw.valid)
        return false;
    // The script settings are handed over at each read, so a script assigned after construction
    // takes effect from the next one.
    m_pipeline.SetScript(this->m_useScript, uint16_t(this->m_scriptId));
    return m_pipeline.Process(raw.word, value);
}

template <class T>
QSize CWPartDispBase<T>::SizeOf(const CPartImage* picture)
{
    return picture ? QSize(picture->GetWidth(), picture->GetHeight()) : QSize(0, 0);
}

template <class T>
void CWPartDispBase<T>::Place(QSize oldSize, QSize newSize, int oldX, int oldY, int newX, int newY)
{
    // An end of the move without a position gets an empty size, so a part that has just appeared
    // has no old area and one that has gone has no new area.
    if (oldX == CPartMoveObj::kNoPosition)
        oldSize = QSize(0, 0);
    if (newX == CPartMoveObj::kNoPosition)
        newSize = QSize(0, 0);
    int x = this->m_old.x();
    int y = this->m_old.y();
    this->CalcAnchorPosition(oldX, oldY, oldSize.width(), oldSize.height(), x, y);
    this->m_old = QRect(QPoint(x, y), oldSize);
    x = this->m_new.x();
    y = this->m_new.y();
    this->CalcAnchorPosition(newX, newY, newSize.width(), newSize.height(), x, y);
    this->m_new = QRect(QPoint(x, y), newSize);
}

template <class T>
bool CWPartDispBase<T>::FollowScroll()
{
    if (!this->m_scrollMode)
        return false;
    if (m_dirty)
        this->CalcDiagonals();
    CPartImage* picture = ShownPicture();
    if (this->m_edgeCode == 0 || !picture)
        return false;
    picture->Scroll(this->m_edgeCode);
    // One scroll uses up the edge code. While no picture is shown, the return above leaves the
    // code pending.
    this->m_edgeCode = 0;
    m_dirty = true;
    return true;
}

template <class T>
bool CWPartDispBase<T>::MakeDrawRegion(QRegion* region, bool addToRegion, bool visible, int oldX, int oldY,
                                       int newX, int newY)
{
    bool changed = visible != this->m_visible;
    this->m_visible = visible;
    // A hidden part reads nothing and keeps its last areas; the change of visibility alone is
    // enough to reach AddAreas.
    if (visible) {
        // The sizes start out as those of the last refresh and stand unless TakeValue replaces
        // them.
        Step step{this->m_old.size(), this->m_new.size(), oldX != newX || oldY != newY,
                  oldX != CPartMoveObj::kNoPosition && oldY != CPartMoveObj::kNoPosition};
        T value{};
        bool seen = false;
        const bool read = ReadValue(&value, &seen);
        this->m_hasData = seen;
        // TakeValue stands left of the || so that it runs even after a change of visibility. It
        // must come before Place, because it takes the size still on screen from m_new, which
        // Place overwrites.
        changed = TakeValue(read, value, step) || changed;
        Place(step.oldSize, step.newSize, oldX, oldY, newX, newY);
        changed = FollowScroll() || changed;
    }
    if (changed)
        this->AddAreas(region, addToRegion);
    return changed;
}

template <class T>
void CWPartDispBase<T>::Draw(QPainter* dc, int, int)
{
    CPartImage* picture = ShownPicture();
    if (!dc || !picture || !IsShown())
        return;
    // A sub screen draws itself at the area's corner and bypasses the cached bitmap.
    if (picture->GetKind() == CPartImage::kSubScreen) {
        picture->Draw(dc, this->m_new.x(), this->m_new.y());
        return;
    }
    // The flag is cleared only on a true result; otherwise the next Draw passes it again.
    if (this->DrawCached(*dc, *picture, m_dirty))
        m_dirty = false;
}

template <class T>
void CWPartDispBase<T>::HitTest(int x, int y, bool* hit, bool* inside, QPainter*)
{
    // *hit is cleared up front, but *inside is only ever set to true, so the caller has to
    // initialise it.
    if (hit)
        *hit = false;
    if (!IsShown() || !ShownPicture() || !this->m_new.contains(x, y))
        return;
    if (inside)
        *inside = true;
    // Without a cached bitmap there are no pixels to test: the point then counts as inside but not
    // as a hit.
    if (this->m_cached.isNull() || !hit)
        return;
    // As with the bit parts: the picture's own pixels take the touch, its
    // key-coloured ones let it through to what lies below.
    *hit = this->TouchesPicture(x, y);
    if (*hit)
        this->SetTouchPoint(x, y);
}

// ---------------------------------------------------------------- indirect

template <class T>
CWPartIndirectDispObj<T>::CWPartIndirectDispObj(CPartImage* picture, bool bcd, int kind)
    : CWPartDispBase<T>(bcd), m_picture(picture), m_kind(kind)
{
}

template <class T>
CWPartIndirectDispObj<T>::~CWPartIndirectDispObj() = default;

template <class T>
bool CWPartIndirectDispObj<T>::ShowsPicture(T value, uint32_t* number)
{
    int64_t wide = 0;
    if constexpr (std::is_same_v<T, float>) {
        // Written as !(value > 0) so that NaN is turned away too; the upper bound is checked
        // before the conversion to an integer. 12.9 names picture 12, while 0.5 passes and becomes
        // 0, since the below-one test further down is for the integer types.
        if (!(value > 0) || !std::isfinite(value) || value >= float(CPartImage::kNoImage))
            return false;
        wide = int64_t(std::trunc(value));
    } else {
        // int64_t holds both int32_t and uint32_t values, so a short of -3 stays negative and is
        // refused instead of becoming a huge unsigned number.
        wide = int64_t(value);
    }
    // A device names only a sub screen or a numbered user image: a number
    // that would leave the sub-screen range, or the "no picture" number, shows nothing.
    if (wide < 1 && !std::is_same_v<T, float>)
        return false;
    if (wide >= int64_t(CPartImage::kNoImage))
        return false;
    *number = uint32_t(wide);
    return true;
}

template <class T>
CPartImage* CWPartIndirectDispObj<T>::ShownPicture() const
{
    return this->m_valid && m_nLoaded != -1 ? m_picture.get() : nullptr;
}

template <class T>
bool CWPartIndirectDispObj<T>::TakeValue(bool read, T value, typename CWPartDispBase<T>::Step& step)
{
    uint32_t number = 0;
    if (!read || !ShowsPicture(value, &number)) {
        this->m_lastValue = T{};
        bool changed = false;
        // Only the first refresh that loses the picture reports a change; it passes on the shown
        // size so that the vacated area is repainted.
        if (this->m_valid) {
            step.oldSize = this->m_new.size();
            this->DeleteCachedBitmap();
            changed = true;
        }
        m_nLoaded = -1;
        step.newSize = QSize(0, 0);
        this->m_valid = false;
        return changed;
    }
    bool changed = false;
    // Values are compared, not picture numbers: a float going from 12.2 to 12.7 loads picture 12
    // again.
    if (value == this->m_lastValue && this->m_valid) {
        step.newSize = this->SizeOf(m_picture.get());
        // A part that stayed in place has no vacated area, so its old size is empty.
        step.oldSize = step.moved ? step.newSize : QSize(0, 0);
        changed = step.moved;
    } else {
        this->m_valid = true;
        this->m_dirty = true;
        if (m_nLoaded != -1) {
            step.oldSize = this->m_new.size();
            this->DeleteCachedBitmap();
        }
        // A picture that cannot be loaded shows nothing until the value changes.
        const bool loaded =
            m_picture->LoadImage(CPartImage::kLoadGiven | CPartImage::kCheckSubScreen, number, m_kind);
        step.newSize = loaded ? this->SizeOf(m_picture.get()) : QSize(0, 0);
        m_nLoaded = int(number);
        changed = true;
    }
    this->m_lastValue = value;
    return changed;
}

// ---------------------------------------------------------------- cases

template <class T>
CWPartCaseDispObj<T>::CWPartCaseDispObj(uint8_t anchor, bool bcd) : CWPartDispBase<T>(bcd)
{
    // Two alignments share the byte, and the upper one is not shifted down: 0x21 passes 0x01 and
    // 0x20.
    this->SetAlignment(anchor & 0x0F, anchor & 0xF0);
}

template <class T>
CWPartCaseDispObj<T>::~CWPartCaseDispObj() = default;

template <class T>
void CWPartCaseDispObj<T>::AddCase(CRange* condition, CPartImage* picture)
{
    Case entry;
    entry.condition.reset(condition);
    entry.picture.reset(picture);
    if (picture) {
        // Id and kind are kept beside the picture because LoadCase restores them from here. A case
        // without a picture is accepted, but LoadCase returns false for it.
        entry.imageId = picture->GetImageId();
        entry.kind = picture->GetKind();
    }
    m_cases.push_back(std::move(entry));
}

template <class T>
int CWPartCaseDispObj<T>::FindCase(T value)
{
    uint32_t word = ConditionWord(value);
    for (size_t k = 0; k < m_cases.size(); ++k) {
        // Where conditions overlap, the case added first wins: with 0..10 before 5..20, a value of
        // 7 gives case 0. A case without a condition is passed over.
        if (m_cases[k].condition && m_cases[k].condition->Evaluate(&word))
            return int(k);
    }
    return -1;
}

template <class T>
bool CWPartCaseDispObj<T>::LoadCase(Case& entry)
{
    CPartImage* picture = entry.picture.get();
    if (!picture)
        return false;
    // A failed file look-up marks the picture; the next try starts from the record's kind.
    if (entry.kind != CPartImage::kSubScreen)
        picture->SetImage(entry.imageId, entry.kind);
    return picture->LoadImage(CPartImage::kLoadStored, entry.imageId, entry.kind);
}

template <class T>
bool CWPartCaseDispObj<T>::TakeValue(bool read, T value, typename CWPartDispBase<T>::Step& step)
{
    if (read)
        this->m_lastValue = value;
    const int k = read ? FindCase(value) : -1;
    if (k < 0) {
        this->m_valid = false;
        m_nCase = -1;
        step.newSize = QSize(0, 0);
        // With nothing shown before, there is no area to vacate, so repeated refreshes without a
        // match report no change.
        if (!m_pCurrent)
            return false;
        step.oldSize = this->m_new.size();
        this->DeleteCachedBitmap();
        m_pCurrent = nullptr;
        return true;
    }
    this->m_valid = true;
    // A value moving inside one case, say from 3 to 7 under a condition 0..10, needs no repaint;
    // only a new position counts as a change.
    if (k == m_nCase) {
        step.newSize = this->SizeOf(m_pCurrent);
        step.oldSize = step.moved ? step.newSize : QSize(0, 0);
        // A part moved from where it was shown gets new scroll diagonals.
        if (step.moved && step.fromShownPosition)
            this->m_dirty = true;
        return step.moved;
    }
    if (m_pCurrent) {
        step.oldSize = this->m_new.size();
        // The bitmap shows the former picture, so it is dropped before the next one is loaded.
        this->DeleteCachedBitmap();
    }
    m_nCase = k;
    m_pCurrent = m_cases[size_t(k)].picture.get();
    if (LoadCase(m_cases[size_t(k)])) {
        step.newSize = this->SizeOf(m_pCurrent);
    } else {
        // The case is tried again at the next refresh.
        step.newSize = QSize(0, 0);
        m_pCurrent = nullptr;
        m_nCase = -1;
    }
    this->m_dirty = true;
    return true;
}

// Each type listed here gets all three templates instantiated, so a new value type takes one more
// entry.
#define FARVIEW_PART_TYPES(X) X(int16_t) X(uint16_t) X(int32_t) X(uint32_t) X(float)
#define FARVIEW_INSTANTIATE(T)                                                                              \
    template class CWPartDispBase<T>;                                                                       \
    template class CWPartIndirectDispObj<T>;                                                                \
    template class CWPartCaseDispObj<T>;
FARVIEW_PART_TYPES(FARVIEW_INSTANTIATE)
#undef FARVIEW_INSTANTIATE
#undef FARVIEW_PART_TYPES
