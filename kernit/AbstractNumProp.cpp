/*
 * Picks the numeric formatter class for a data type and a display format. CreateNumericProp packs
 * the digit settings and hands them to Build, which selects a value type, a format number and the
 * value limits; Make and MakeInteger then instantiate CNumericProperty for that choice. Format
 * numbers arrive at run time while the template needs them at compile time, hence the branches and
 * the switch. An unsupported pair ends in false and creates nothing.
 */
#include "kernit/AbstractNumProp.h"

#include "kernit/NumericProperty.h"

#include <limits>
#include <new>

namespace {

struct Settings {
    uint8_t digits;
    uint8_t places;
    bool zeroFill;
};

// The format is a template argument, so each pair of T and n is a class of its own. The result is
// null when memory runs out, because of the nothrow new.
template <typename T, int n>
CAbstractNumProp* Make(const Settings& s, T maximum, T minimum)
{
    return new (std::nothrow) CNumericProperty<T, n>(s.digits, s.zeroFill, s.places, maximum, minimum, 0, 0);
}

// Formats 1 to 5 of an integer type: signed, unsigned, octal, hexadecimal, binary.
template <typename T>
CAbstractNumProp* MakeInteger(uint8_t format, const Settings& s, T maximum, T minimum)
{
    switch (format) {
    case NUMPROP_FORMAT_SIGNED: return Make<T, NUMPROP_N_SIGNED>(s, maximum, minimum);
    case NUMPROP_FORMAT_UNSIGNED: return Make<T, NUMPROP_N_UNSIGNED>(s, maximum, minimum);
    case NUMPROP_FORMAT_OCTAL: return Make<T, NUMPROP_N_OCTAL>(s, maximum, minimum);
    case NUMPROP_FORMAT_HEX: return Make<T, NUMPROP_N_HEX>(s, maximum, minimum);
    // Build calls this only after IsIntegerFormat has accepted the format, so binary is the one
    // value left for the default.
    default: return Make<T, NUMPROP_N_BINARY>(s, maximum, minimum);
    }
}

bool IsIntegerFormat(uint8_t format)
{
    return format >= NUMPROP_FORMAT_SIGNED && format <= NUMPROP_FORMAT_BINARY;
}

constexpr float kFloatLimit = std::numeric_limits<float>::max();
// Packed BCD holds one decimal digit in four bits, so the largest value is a 9 in each: eight for
// a double word, four for a word.
constexpr uint32_t kBcd32Limit = 0x99999999u;
constexpr uint16_t kBcd16Limit = 0x9999u;

// False when the combination has no formatter; *made is then untouched.
bool Build(uint8_t dataType, uint8_t format, const Settings& s, CAbstractNumProp** made)
{
    // The high four bits give the width and the low four the kind; 0x21 splits into 0x20 and 0x01.
    const uint8_t width = dataType & 0xF0;
    const uint8_t kind = dataType & 0x0F;
    if (width == NUMPROP_TYPE_WORD) {
        if (kind == NUMPROP_TYPE_SIGNED) {
            if (IsIntegerFormat(format))
                *made = MakeInteger<int16_t>(format, s, std::numeric_limits<int16_t>::max(),
                                             std::numeric_limits<int16_t>::min());
            else if (format == NUMPROP_FORMAT_BCD)
                *made = Make<int16_t, NUMPROP_N_BCD>(s, static_cast<int16_t>(kBcd16Limit), 0);
            else if (format == NUMPROP_FORMAT_STRING)
                *made = Make<int16_t, NUMPROP_N_STRING>(s, 0, 0);
            else
                return false;
            return true;
        }
        if (kind == NUMPROP_TYPE_UNSIGNED) {
            if (IsIntegerFormat(format))
                *made = MakeInteger<uint16_t>(format, s, std::numeric_limits<uint16_t>::max(), 0);
            else if (format == NUMPROP_FORMAT_BCD)
                *made = Make<uint16_t, NUMPROP_N_BCD>(s, kBcd16Limit, 0);
            else if (format == NUMPROP_FORMAT_STRING)
                *made = Make<uint16_t, NUMPROP_N_STRING>(s, 0, 0);
            else
                return false;
            return true;
        }
        // A BCD word has no other format than BCD, and shares the formatter of an unsigned word
        // shown as BCD.
        if (kind == NUMPROP_TYPE_BCD && format == NUMPROP_FORMAT_BCD) {
            *made = Make<uint16_t, NUMPROP_N_BCD>(s, kBcd16Limit, 0);
            return true;
        }
        return false;
    }
    // The range test on kind lets the branches below assume one of the known kinds.
    if (width != NUMPROP_TYPE_DWORD || kind < NUMPROP_TYPE_SIGNED || kind > NUMPROP_TYPE_FLOAT)
        return false;
    // Double words: BCD and floating point are open to several kinds.
    if (format == NUMPROP_FORMAT_BCD && kind != NUMPROP_TYPE_FLOAT) {
        *made = Make<uint32_t, NUMPROP_N_BCD>(s, kBcd32Limit, 0);
        // Signed, unsigned and BCD double words share one unsigned formatter here, so a signed one
        // has 0 as its minimum.
        return true;
    }
    if (format == NUMPROP_FORMAT_FLOAT && kind != NUMPROP_TYPE_BCD) {
        *made = Make<float, NUMPROP_N_FLOAT>(s, kFloatLimit, -kFloatLimit);
        // Integer double words shown as floating point also get the float formatter and the float
        // limits, not those of their own type.
        return true;
    }
    if (kind == NUMPROP_TYPE_SIGNED) {
        constexpr int32_t top = std::numeric_limits<int32_t>::max();
        constexpr int32_t bottom = std::numeric_limits<int32_t>::min();
        if (IsIntegerFormat(format))
            *made = MakeInteger<int32_t>(format, s, top, bottom);
        else if (format == NUMPROP_FORMAT_STRING)
            *made = Make<int32_t, NUMPROP_N_STRING>(s, top, bottom);
        else
            return false;
        return true;
    }
    if (kind == NUMPROP_TYPE_UNSIGNED) {
        if (IsIntegerFormat(format))
            *made = MakeInteger<uint32_t>(format, s, std::numeric_limits<uint32_t>::max(), 0);
        else if (format == NUMPROP_FORMAT_STRING)
            *made = Make<uint32_t, NUMPROP_N_STRING>(s, 0, 0);
        else
            return false;
        return true;
    }
    // Left over are BCD and floating point kinds asked for in a format that is not their own.
    return false;
}

}  // namespace

// True means that the combination is supported; *numProp can still be null if the allocation
// failed. On false *numProp keeps its old value. The caller owns the object.
bool CAbstractNumProp::CreateNumericProp(uint8_t dataType, uint8_t format, uint8_t digits, uint8_t places,
                                         bool zeroFill, CAbstractNumProp** numProp)
{
    CAbstractNumProp* made = nullptr;
    if (!Build(dataType, format, Settings{digits, places, zeroFill}, &made))
        return false;
    *numProp = made;
    return true;
}
