/*
 * Holds a number as its own C++ type, so no key or byte size is needed. SetData repaints only when
 * the value or its state changes and ends in _EndValue; _SetDataSelf repaints for every updated
 * record without comparing and ends in _ApplyCases.
 */
#include "vistel/grids/CellNumTmplObj.h"

#include "vistel/grids/RecordObj.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Zero and negative zero compare equal, so a switch between them is no change.
template <typename T>
bool SameValue(T held, T given)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(given))
            return false;
    }
    return held == given;
}

}  // namespace

template <typename T>
CCellNumTmplObj<T>::CCellNumTmplObj(QPainter* drawDC, uint32_t depth)
    : CAbstractCellNumObj(drawDC, depth)
{
}

template <typename T>
void CCellNumTmplObj<T>::SetData(const void* data, uint32_t size, bool valid)
{
    // Must precede _BeginValue, which updates both flags.
    bool changed = valid != m_valid || m_empty;
    _BeginValue(valid);
    if (!valid) {
        _ZeroValue();
        _EndValue(changed);
        return;
    }
    T value = T(0);
    _CopyValue(&value, sizeof value, data, size);
    if (!SameValue(m_value, value)) {
        m_value = value;
        m_redraw = true;
        changed = true;
    }
    _EndValue(changed);
}

template <typename T>
void CCellNumTmplObj<T>::_SetDataSelf(CRecordObj* record)
{
    if (!_BeginRecord(record))
        return;
    if (record->IsUpdated()) {
        m_redraw = true;
        T value = T(0);
        record->GetField(0, &value, sizeof value);
        m_value = value;
    }
    _ApplyCases();
}

// The member bodies exist only in this source file, so another T needs a line here and a matching
// extern line in the header.
template class CCellNumTmplObj<int16_t>;
template class CCellNumTmplObj<uint16_t>;
template class CCellNumTmplObj<int32_t>;
template class CCellNumTmplObj<uint32_t>;
template class CCellNumTmplObj<float>;
