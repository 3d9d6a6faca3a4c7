/*
 * Picks the number formatter that fits a data type code and a display format code.
 * CreateNumericProp passes the request to Build, which splits the type code into width and kind
 * and chooses the value type and limits; the Make helpers then turn the format into a template
 * argument of CNumericProperty and allocate it. Since each combination is a separate template
 * instance, the run-time codes have to be mapped through these branches. Nothing is shared between
 * calls, and the caller owns the result.
 */
#include "kernit/resources/AbstractNumProp.h"

#include "kernit/resources/NumericProperty.h"

#include <limits>
#include <new>

namespace {

struct Settings {
    uint8_t digits;
    uint8_t places;
    bool zeroFill;
};

// The constructor takes zeroFill before places, unlike the order in Settings. A failed allocation
// gives null instead of an exception.
template <typename T, int n>
CAbstractNumProp* Make(const Settings& s, T maximum, T minimum)
{
    return new (std::nothrow) CNumericProperty<T, n>(s.digits, s.zeroFill, s.places, maximum, minimum, 0, 0);
}

// Formats 1 to 5 of an integer type: signed, unsigned, octal, hexadecimal, binary.
template <typename T>
CAbstractNumProp* MakeInteger(uint8_t format, const Settings& s, T maximum, T minimum)
{
    // Callers check IsIntegerFormat first, so the default branch is reached by the binary format
    // alone.
    switch (format) {
    case NUMPROP_FORMAT_SIGNED: return Make<T, NUMPROP_N_SIGNED>(s, maximum, minimum);
    case NUMPROP_FORMAT_UNSIGNED: return Make<T, NUMPROP_N_UNSIGNED>(s, maximum, minimum);
    case NUMPROP_FORMAT_OCTAL: return Make<T, NUMPROP_N_OCTAL>(s, maximum, minimum);
    case NUMPROP_FORMAT_HEX: return Make<T, NUMPROP_N_HEX>(s, maximum, minimum);
    default: return Make<T, NUMPROP_N_BINARY>(s, maximum, minimum);
    }
}

bool IsIntegerFormat(uint8_t format)
{
    return format >= NUMPROP_FORMAT_SIGNED && format <= NUMPROP_FORMAT_BINARY;
}

// Formats 1 to 5 and the character string of an integer type. The string
// formatter of a signed double word keeps the type's limits; the others have
// none.
template <typename T>
bool MakeIntegerOrString(uint8_t format, const Settings& s, T maximum, T minimum, bool stringLimits,
                         CAbstractNumProp** made)
{
    if (IsIntegerFormat(format))
        *made = MakeInteger<T>(format, s, maximum, minimum);
    else if (format == NUMPROP_FORMAT_STRING)
        *made = stringLimits ? Make<T, NUMPROP_N_STRING>(s, maximum, minimum) : Make<T, NUMPROP_N_STRING>(s, 0, 0);
    else
        return false;
    return true;
}

constexpr float kFloatLimit = std::numeric_limits<float>::max();
// The largest packed BCD value: one decimal digit per nibble, so eight nines here and four for a
// word.
constexpr uint32_t kBcd32Limit = 0x99999999u;
constexpr uint16_t kBcd16Limit = 0x9999u;

template <typename T>
constexpr T Top()
{
    return std::numeric_limits<T>::max();
}

// For integer types only: numeric_limits<float>::min() is the smallest positive normal value,
// which is why the float formatter uses -kFloatLimit.
template <typename T>
constexpr T Bottom()
{
    return std::numeric_limits<T>::min();
}

// False when the combination has no formatter; *made is then untouched.
bool Build(uint8_t dataType, uint8_t format, const Settings& s, CAbstractNumProp** made)
{
    // The type code 0x21 splits into width 0x20 (double word) and kind 0x01 (signed).
    const uint8_t width = dataType & 0xF0;
    const uint8_t kind = dataType & 0x0F;
    if (width == NUMPROP_TYPE_WORD) {
        if (format == NUMPROP_FORMAT_BCD && kind == NUMPROP_TYPE_SIGNED) {
            *made = Make<int16_t, NUMPROP_N_BCD>(s, static_cast<int16_t>(kBcd16Limit), 0);
            return true;
        }
        if (format == NUMPROP_FORMAT_BCD && (kind == NUMPROP_TYPE_UNSIGNED || kind == NUMPROP_TYPE_BCD)) {
            *made = Make<uint16_t, NUMPROP_N_BCD>(s, kBcd16Limit, 0);
            return true;
        }
        if (kind == NUMPROP_TYPE_SIGNED)
            return MakeIntegerOrString<int16_t>(format, s, Top<int16_t>(), Bottom<int16_t>(), false, made);
        if (kind == NUMPROP_TYPE_UNSIGNED)
            return MakeIntegerOrString<uint16_t>(format, s, Top<uint16_t>(), 0, false, made);
        // Reached by a BCD word with a format other than BCD, and by kinds that words do not have,
        // such as float.
        return false;
    }
    if (width != NUMPROP_TYPE_DWORD || kind < NUMPROP_TYPE_SIGNED || kind > NUMPROP_TYPE_FLOAT)
        return false;
    // Double words: BCD and floating point are open to several kinds.
    if (format == NUMPROP_FORMAT_BCD && kind != NUMPROP_TYPE_FLOAT) {
        *made = Make<uint32_t, NUMPROP_N_BCD>(s, kBcd32Limit, 0);
        return true;
    }
    // Signed and unsigned double words may also be shown as floating point; they then get the same
    // float formatter as the float kind.
    if (format == NUMPROP_FORMAT_FLOAT && kind != NUMPROP_TYPE_BCD) {
        *made = Make<float, NUMPROP_N_FLOAT>(s, kFloatLimit, -kFloatLimit);
        return true;
    }
    if (kind == NUMPROP_TYPE_SIGNED)
        return MakeIntegerOrString<int32_t>(format, s, Top<int32_t>(), Bottom<int32_t>(), true, made);
    if (kind == NUMPROP_TYPE_UNSIGNED)
        return MakeIntegerOrString<uint32_t>(format, s, Top<uint32_t>(), 0, false, made);
    // What is left is a BCD kind with a format other than BCD, or a float kind with a format other
    // than floating point, for example 0x24 with format 1.
    return false;
}

}  // namespace

bool CAbstractNumProp::CreateNumericProp(uint8_t dataType, uint8_t format, uint8_t digits, uint8_t places,
                                         bool zeroFill, CAbstractNumProp** numProp)
{
    // A local pointer keeps the caller's *numProp untouched when there is no formatter. After a
    // failed allocation it is null and the result is still true, so callers must check both.
    CAbstractNumProp* made = nullptr;
    if (!Build(dataType, format, Settings{digits, places, zeroFill}, &made))
        return false;
    *numProp = made;
    return true;
}
