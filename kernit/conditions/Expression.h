#pragma once

#include "include/DeviceInfo.h"
#include "kernit/conditions/BcdConvert.h"
#include "kernit/conditions/DataKind.h"

#include <cstdint>
#include <type_traits>

// Reads a device into destination: the status byte, 1 when the value is valid.
using DevReadFunc = uint8_t (*)(CDeviceInfo device, void* destination, uint16_t size);

// One comparison of a condition: the reference value against an operand.
class CExpression {
public:
    explicit CExpression(uint8_t op) : m_nOperator(op) {}
    virtual ~CExpression() = default;
    // reference and objectValue each point at a value at least 4 bytes wide.
    virtual bool Evaluate(void* reference, void* objectValue) = 0;

    uint8_t GetOperator() const { return m_nOperator; }
    void SetFlag(uint8_t flag) { m_nFlag = flag; }
    uint8_t GetFlag() const { return m_nFlag; }
    void SetMask(uint32_t mask, uint32_t shift)
    {
        m_nMask = mask;
        m_nShift = shift;
    }

protected:
    uint8_t m_nOperator;
    uint8_t m_nFlag = 0;
    uint32_t m_nMask = 0;
    uint32_t m_nShift = 0;
};

// The reference against the object's own value.
template <class T>
class CObjValueExpression : public CExpression {
public:
    CObjValueExpression(uint8_t op, uint8_t bcd) : CExpression(op), m_nBcd(bcd) {}
    bool Evaluate(void* reference, void* objectValue) override
    {
        return CompareByOperator(m_nOperator, ReadAs<T>(reference), ReadAs<T>(objectValue));
    }

private:
    uint8_t m_nBcd;  // the range's flag; kept for whoever asks, not compared
};

// The reference against a stored constant.
template <class T>
class CConstExpression : public CExpression {
public:
    CConstExpression(uint8_t op, T constant) : CExpression(op), m_constant(constant) {}
    bool Evaluate(void* reference, void*) override
    {
        return CompareByOperator(m_nOperator, ReadAs<T>(reference), m_constant);
    }

private:
    T m_constant;
};

// The reference against another device's value, read at each evaluation as
// U (2 or 4 bytes), decoded as the data kind says and compared as T.
template <class T, class U>
class CDeviceExpression : public CExpression {
    static_assert(sizeof(U) == 2 || sizeof(U) == 4, "device terms read 2 or 4 bytes");

public:
    CDeviceExpression(uint8_t op, const CDeviceInfo& device, DevReadFunc reader, uint8_t dataKind)
        : CExpression(op), m_device(device), m_reader(reader), m_nDataKind(dataKind)
    {
        const DataKindInfo* kind = FindDataKind(dataKind);
        m_bBcd = kind && kind->bcd;
        if (kind)
            SetMask(kind->mask, kind->shift);
    }
    bool Evaluate(void* reference, void*) override
    {
        uint32_t word = 0;
        if (!ReadOperand(word))
            return false;
        return CompareByOperator(m_nOperator, ReadAs<T>(reference), ReadAs<T>(&word));
    }

private:
    bool ReadOperand(uint32_t& word)
    {
        if (!m_reader || m_reader(m_device, &word, sizeof(U)) != DEV_STATUS_VALID)
            return false;
        if (m_nMask)
            word = ApplyFieldMask(word, m_nMask, m_nShift, IsSignedByteKind(m_nDataKind));
        return !m_bBcd || DecodeBcdWord(word, sizeof(U));
    }

    CDeviceInfo m_device;
    DevReadFunc m_reader;
    bool m_bBcd = false;
    uint8_t m_nDataKind;
};

// Calls f with a std::type_identity of the C++ type a term compares in.
template <class F>
decltype(auto) WithCompareType(CompareType type, F&& f)
{
    switch (type) {
    case CompareType::S8: return f(std::type_identity<int8_t>{});
    case CompareType::U8: return f(std::type_identity<uint8_t>{});
    case CompareType::S16: return f(std::type_identity<int16_t>{});
    case CompareType::U16: return f(std::type_identity<uint16_t>{});
    case CompareType::S32: return f(std::type_identity<int32_t>{});
    case CompareType::U32: return f(std::type_identity<uint32_t>{});
    case CompareType::Float: break;
    }
    return f(std::type_identity<float>{});
}
