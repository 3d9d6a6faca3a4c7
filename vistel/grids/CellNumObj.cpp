/*
 * Holds a number as raw bytes whose type and size are set either once, by SetTypeSize, or in
 * rented mode by the key in front of each value. SetData compares the new bytes with the held ones
 * and repaints on a difference, while _SetDataSelf repaints for every updated record. In rented
 * mode both take the key before the value, because the key sets how many bytes are copied, and
 * borrow a formatter when the key is new.
 */
#include "vistel/grids/CellNumObj.h"

#include "vistel/grids/RecordObj.h"
#include "vistel/texts/TextElement.h"

#include <algorithm>
#include <cstring>

namespace {

// A rented value: the key, then the value's bytes.
constexpr uint32_t kKeySize = 8;
constexpr uint32_t kRentedSize = kKeySize + 4;
// How much of field 0 a rented record value reads.
constexpr uint32_t kRentedFieldSize = 20;

}  // namespace

CCellNumObj::CCellNumObj(QPainter* drawDC, uint32_t depth) : CAbstractCellNumObj(drawDC, depth) {}

void CCellNumObj::SetTypeSize(uint8_t valueType, uint8_t byteSize)
{
    m_valueType = valueType;
    // The limit of 8 keeps every later copy and comparison inside m_value.
    m_byteSize = std::min<uint8_t>(byteSize, sizeof m_value);
}

void CCellNumObj::_ZeroValue() { std::memset(m_value, 0, sizeof m_value); }

void CCellNumObj::TakeKey(uint64_t key)
{
    m_key = key;
    m_keyTaken = true;
    // A low byte of 0x23 means type 3 in 4 bytes, 0x15 type 5 in 2 bytes, and 0x07 type 7 in 1
    // byte. The size is never above 4, which is all that follows a key.
    const auto low = uint8_t(key);
    m_valueType = low & 0x0F;
    switch (low >> 4) {
    case 1: m_byteSize = 2; break;
    case 2: m_byteSize = 4; break;
    default: m_byteSize = 1; break;
    }
}

bool CCellNumObj::TakeValue(const uint8_t* bytes)
{
    if (std::memcmp(m_value, bytes, m_byteSize) == 0)
        return false;
    // Clears the upper bytes that a wider value may have left behind.
    _ZeroValue();
    std::memcpy(m_value, bytes, m_byteSize);
    return true;
}

void CCellNumObj::SetData(const void* data, uint32_t size, bool valid)
{
    // Both flags are read before _BeginValue, which overwrites them.
    const bool wasEmpty = m_empty;
    bool changed = valid != m_valid || wasEmpty;
    _BeginValue(valid);
    if (!valid) {
        _ZeroValue();
        _EndValue(changed);
        return;
    }
    uint8_t bytes[kRentedSize];
    if (!m_rented) {
        _CopyValue(bytes, sizeof m_value, data, size);
        if (TakeValue(bytes)) {
            m_redraw = true;
            changed = true;
        }
        _EndValue(changed);
        return;
    }
    _CopyValue(bytes, sizeof bytes, data, size);
    // Tested before the bytes are used as a key; TakeKey would read 0xFF as type 15 in 1 byte.
    if (bytes[0] == kNoValueKey) {
        // What was shown goes.
        if (!wasEmpty)
            m_redraw = true;
        m_empty = true;
        _ZeroValue();
        _EndValue(changed);
        return;
    }
    uint64_t key = 0;
    std::memcpy(&key, bytes, kKeySize);
    // A new key counts as a change even when the value bytes are equal, since they may now mean
    // another number. m_keyTaken covers a first key of 0, which equals the initial m_key.
    if (!m_keyTaken || key != m_key) {
        m_redraw = true;
        changed = true;
        TakeKey(key);
        _BorrowFormatter(key);
        m_lastKey = key;
    }
    if (TakeValue(bytes + kKeySize)) {
        m_redraw = true;
        changed = true;
    }
    _EndValue(changed);
}

void CCellNumObj::_SetDataSelf(CRecordObj* record)
{
    if (!_BeginRecord(record))
        return;
    if (record->IsUpdated()) {
        m_redraw = true;
        if (m_rented) {
            uint8_t field[kRentedFieldSize] = {};
            record->GetField(0, field, sizeof field);
            uint64_t key = 0;
            std::memcpy(&key, field, kKeySize);
            // Worked out before TakeKey, which sets m_keyTaken and would hide the first key.
            const bool newKey = !m_keyTaken || key != m_lastKey;
            TakeKey(key);
            _ZeroValue();
            std::memcpy(m_value, field + kKeySize, m_byteSize);
            if (newKey) {
                _BorrowFormatter(key);
                m_lastKey = key;
            }
        } else {
            record->GetField(0, m_value, sizeof m_value);
        }
    }
    // Runs for records without an update too, after the value is in place.
    _ApplyCases();
}

void CCellNumObj::_SelectedSelf(COLORREF background, COLORREF text)
{
    CAbstractCellNumObj::_SelectedSelf(background, text);
    m_textColor = text;
}
