/*
 * Builds number properties on demand and turns a typed value into the raw bytes, then the text,
 * that a format test compares.
 */
#pragma once

#include "kernit/resources/NumericProperty.h"

#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

// Builders shared by the number-format tests.
namespace numproptest {

using Maker = std::function<CAbstractNumProp*()>;

template <typename T, int n>
Maker Prop(uint16_t digits, bool zeroFill, uint16_t places, T maximum, T minimum, uint32_t dataSize = 0,
           uint32_t options = 0)
{
    // The arguments are captured by copy, so the maker can outlive this call; whoever invokes it
    // owns the new property.
    return [=] { return new CNumericProperty<T, n>(digits, zeroFill, places, maximum, minimum, dataSize, options); };
}

using Bytes = std::array<uint8_t, 16>;

template <typename T>
Bytes BytesOf(T value)
{
    Bytes bytes{};
    // T must be trivially copyable and at most 16 bytes, or the copy overruns the array; the
    // remaining bytes stay zero.
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline QString Show(CAbstractNumProp& prop, const Bytes& value, bool valid = true)
{
    QString text;
    prop.ValueToString(value.data(), static_cast<uint32_t>(value.size()), valid, &text);
    return text;
}

}  // namespace numproptest
