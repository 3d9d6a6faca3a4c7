#pragma once

#include "vistel/grids/AbstractCellNumObj.h"

// A number of any data type. In rented mode every value carries its own
// number-format key, and the cell borrows the grid's formatter for it, so
// that each row can show a value of another type and format (alarm values).
class CCellNumObj : public CAbstractCellNumObj {
public:
    // A rented key whose first byte is this carries no value.
    static constexpr uint8_t kNoValueKey = 0xFF;

    CCellNumObj(QPainter* drawDC, uint32_t depth);

    // Not rented: byteSize bytes of value. Rented: the 8-byte key, then 4
    // bytes of value.
    void SetData(const void* data, uint32_t size, bool valid) override;
    using CAbstractCellNumObj::SetData;

    void SetTypeSize(uint8_t valueType, uint8_t byteSize);
    void RentNumericProp(bool rented) { m_rented = rented; }
    uint8_t GetValueType() const { return m_valueType; }
    uint8_t GetByteSize() const { return m_byteSize; }
    uint64_t GetKey() const { return m_key; }
    bool IsBorrowed() const { return m_borrowed; }

protected:
    void _SetDataSelf(CRecordObj* record) override;
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    const void* _Value() const override { return m_value; }
    uint32_t _ValueSize() const override { return m_byteSize; }
    void _ZeroValue() override;

private:
    // Type and size from the key's low byte: its low four bits the type, its
    // high four bits the size class (1: 2 bytes, 2: 4 bytes, else 1 byte).
    void TakeKey(uint64_t key);
    // Copies byteSize bytes of value; true when they differ from the held ones.
    bool TakeValue(const uint8_t* bytes);

    uint8_t m_value[8] = {};
    uint64_t m_key = 0;
    uint8_t m_byteSize = 0;
    uint8_t m_valueType = 0;
    uint64_t m_lastKey = 0;
    bool m_rented = false;
    // A key came: the first key borrows whatever its value.
    bool m_keyTaken = false;
};
