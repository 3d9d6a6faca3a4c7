#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// A value as the case conditions of value objects read it: 4 bytes, a
// signed 16-bit value sign-extended, a float as its IEEE bits.
template <class T>
uint32_t ConditionWord(T value)
{
    static_assert(sizeof(T) <= 4);
    if constexpr (std::is_same_v<T, int16_t>)
        return uint32_t(int32_t(value));
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof(T));
    return word;
}
