#pragma once

#include "vistel/grids/AbstractCellNumObj.h"

#include <cstdint>

// A number of one data type T (int16_t, uint16_t, int32_t, uint32_t or
// float) with a formatter of its own. A float NaN always counts as changed.
template <typename T>
class CCellNumTmplObj : public CAbstractCellNumObj {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4, "numeric cells hold 2- or 4-byte values");

public:
    CCellNumTmplObj(QPainter* drawDC, uint32_t depth);

    // sizeof(T) bytes of value.
    void SetData(const void* data, uint32_t size, bool valid) override;
    using CAbstractCellNumObj::SetData;

    T GetValue() const { return m_value; }

protected:
    void _SetDataSelf(CRecordObj* record) override;
    const void* _Value() const override { return &m_value; }
    uint32_t _ValueSize() const override { return sizeof(T); }
    void _ZeroValue() override { m_value = T(0); }

private:
    T m_value = T(0);
};

extern template class CCellNumTmplObj<int16_t>;
extern template class CCellNumTmplObj<uint16_t>;
extern template class CCellNumTmplObj<int32_t>;
extern template class CCellNumTmplObj<uint32_t>;
extern template class CCellNumTmplObj<float>;
