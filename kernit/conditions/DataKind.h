#pragma once

#include <cstdint>
#include <cstring>

// How a device value is stored and compared: the data kinds that objects,
// input adapters and conditions share, and the comparison operators. One
// table says, per kind, how wide the value is and how it is decoded.

inline constexpr uint8_t DATAKIND_S16 = 0;
inline constexpr uint8_t DATAKIND_U16 = 1;
inline constexpr uint8_t DATAKIND_S32 = 2;
inline constexpr uint8_t DATAKIND_U32 = 3;
inline constexpr uint8_t DATAKIND_BCD16 = 4;
inline constexpr uint8_t DATAKIND_BCD32 = 5;
inline constexpr uint8_t DATAKIND_FLOAT = 6;
inline constexpr uint8_t DATAKIND_S8_HIGH = 7;
inline constexpr uint8_t DATAKIND_S8_LOW = 8;
inline constexpr uint8_t DATAKIND_U8_HIGH = 9;
inline constexpr uint8_t DATAKIND_U8_LOW = 10;
inline constexpr uint8_t DATAKIND_BCD8_HIGH = 11;
inline constexpr uint8_t DATAKIND_BCD8_LOW = 12;
inline constexpr uint8_t DATAKIND_LAST = DATAKIND_BCD8_LOW;

// R is the reference value, O the operand; R always stands on the left.
inline constexpr uint8_t CMP_LT = 1;  // R < O
inline constexpr uint8_t CMP_LE = 2;  // R <= O
inline constexpr uint8_t CMP_GT = 3;  // R > O
inline constexpr uint8_t CMP_GE = 4;  // R >= O
inline constexpr uint8_t CMP_EQ = 5;  // R == O
inline constexpr uint8_t CMP_NE = 6;  // R != O

// The type a term compares in, by kind. The panel's 32-bit unsigned type is
// uint32_t here (its "long" is 32 bits wide).
enum class CompareType : uint8_t { S8, U8, S16, U16, S32, U32, Float };

struct DataKindInfo {
    uint8_t width;             // bytes of the device value
    bool bcd;                  // decoded from packed BCD before comparing
    uint32_t mask;             // the byte taken from a 16-bit word, 0 = all
    uint8_t shift;             // where that byte sits
    bool signExtend;           // the byte is signed
    CompareType objectType;    // terms on the object's value or a constant
    CompareType deviceType;    // terms on another device's value
};

inline constexpr DataKindInfo kDataKinds[DATAKIND_LAST + 1] = {
    {2, false, 0, 0, false, CompareType::S16, CompareType::S16},
    {2, false, 0, 0, false, CompareType::U16, CompareType::U16},
    {4, false, 0, 0, false, CompareType::S32, CompareType::S32},
    {4, false, 0, 0, false, CompareType::U32, CompareType::U32},
    {2, true, 0, 0, false, CompareType::U16, CompareType::U16},
    {4, true, 0, 0, false, CompareType::U32, CompareType::U32},
    {4, false, 0, 0, false, CompareType::Float, CompareType::Float},
    {2, false, 0xFF00, 8, true, CompareType::S8, CompareType::S16},
    {2, false, 0x00FF, 0, true, CompareType::S8, CompareType::S16},
    {2, false, 0xFF00, 8, false, CompareType::U8, CompareType::U16},
    {2, false, 0x00FF, 0, false, CompareType::U8, CompareType::U16},
    {2, true, 0xFF00, 8, false, CompareType::U8, CompareType::U16},
    {2, true, 0x00FF, 0, false, CompareType::U8, CompareType::U16},
};

// The kind's row, or null for a kind that makes no terms.
inline const DataKindInfo* FindDataKind(uint8_t kind)
{
    return kind <= DATAKIND_LAST ? &kDataKinds[kind] : nullptr;
}

inline bool IsSignedByteKind(uint8_t kind)
{
    return kind == DATAKIND_S8_HIGH || kind == DATAKIND_S8_LOW;
}

// Whether `op` holds between r and o; an unknown operator never holds.
template <class T>
bool CompareByOperator(uint8_t op, T r, T o)
{
    switch (op) {
    case CMP_LT: return r < o;
    case CMP_LE: return r <= o;
    case CMP_GT: return r > o;
    case CMP_GE: return r >= o;
    case CMP_EQ: return r == o;
    case CMP_NE: return r != o;
    default: return false;
    }
}

// A value of T from the first bytes of a buffer (which holds at least sizeof(T)).
template <class T>
T ReadAs(const void* bytes)
{
    T value{};
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Takes the masked field of a value read into a zeroed 32-bit word, moved
// down by shift; a signed byte is widened with its sign.
inline uint32_t ApplyFieldMask(uint32_t word, uint32_t mask, uint32_t shift, bool signExtend)
{
    const uint32_t field = (word & mask) >> shift;
    if (!signExtend)
        return field;
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(field)));
}
