#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

// The arithmetic of the word-writing switches, apart from any device: the
// byte field of a masked word, and the one-digit step.

// Word operations.
inline constexpr uint8_t WORD_OP_SET = 17;
inline constexpr uint8_t WORD_OP_ADD = 18;
inline constexpr uint8_t WORD_OP_SUBTRACT = 19;
inline constexpr uint8_t WORD_OP_SCRIPT = 32;
inline constexpr uint8_t WORD_OP_DIGIT_STEP = 48;

// A value split at a mask: the bits outside it, kept for the write, and the
// field inside it moved down to bit 0. Without a mask the field is the whole
// value. Floats have no bit fields and pass whole.
template <class T>
struct WordField {
    T kept{};
    T field{};
};

template <class T>
WordField<T> SplitWord(T current, uint32_t mask, uint32_t shift)
{
    if constexpr (std::is_floating_point_v<T>) {
        return {T{}, current};
    } else {
        if (!mask)
            return {T{}, current};
        using U = std::make_unsigned_t<T>;
        const U bits = static_cast<U>(current);
        return {static_cast<T>(bits & static_cast<U>(~mask)), static_cast<T>((bits & mask) >> shift)};
    }
}

// The field put back at the mask beside the kept bits. A negative result of
// a signed type is first cut to its low byte (the masked fields are bytes).
template <class T>
T JoinWord(T result, const WordField<T>& split, uint32_t mask, uint32_t shift)
{
    if constexpr (std::is_floating_point_v<T>) {
        return result;
    } else {
        if (!mask)
            return result;
        using U = std::make_unsigned_t<T>;
        U bits = static_cast<U>(result);
        if constexpr (std::is_signed_v<T>) {
            if (result < 0)
                bits &= 0xFF;
        }
        return static_cast<T>(static_cast<U>(bits << shift) | static_cast<U>(split.kept));
    }
}

// The digit step's parameter: byte 0 the BCD flag (0 hexadecimal, 1 BCD),
// byte 1 the digit position from 1 at the least significant digit, bytes 2
// and 3 the step added to that digit.
struct DigitStepParameter {
    uint8_t bcd;
    uint8_t position;
    uint16_t step;

    static DigitStepParameter Decode(uint32_t parameter)
    {
        return {static_cast<uint8_t>(parameter & 0xFF), static_cast<uint8_t>((parameter >> 8) & 0xFF),
                static_cast<uint16_t>(parameter >> 16)};
    }
};

// The value with one digit stepped, or nothing when the parameter is bad
// (a BCD flag above 1, a position of 0 or beyond the digits of the value) or
// a BCD digit is above 9. A BCD digit wraps without carry: 9 + 1 is 0 and
// 0 - 1 is 9.
std::optional<uint32_t> StepDigit(uint32_t value, uint32_t parameter, int digits);

// The same in the value's own type: floats step the digits of their
// integer part as an unsigned 32-bit number.
template <class T>
std::optional<T> StepDigitOf(T value, uint32_t parameter)
{
    const int digits = sizeof(T) == 2 ? 4 : 8;
    uint32_t bits = 0;
    if constexpr (std::is_floating_point_v<T>)
        bits = static_cast<uint32_t>(static_cast<int64_t>(value));
    else
        bits = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
    const std::optional<uint32_t> stepped = StepDigit(bits, parameter, digits);
    if (!stepped)
        return std::nullopt;
    return static_cast<T>(*stepped);
}

// field + operand, field - operand, wrapping in the width of T.
template <class T>
T AddWrapped(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>)
        return a + b;
    else
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(a) + static_cast<std::make_unsigned_t<T>>(b));
}

template <class T>
T SubtractWrapped(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>)
        return a - b;
    else
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(a) - static_cast<std::make_unsigned_t<T>>(b));
}
