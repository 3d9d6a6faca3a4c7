/*
 * Reads a device value and turns it into the number an object shows. ReadRawValue delivers a
 * status and up to four bytes as a 32-bit word; for a valid word, Process runs mask, scaling,
 * script and BCD decoding in that fixed order. A BCD value stays coded up to the last step, so
 * scaling decodes and re-encodes it on its own. The script machine and the value-valid flag
 * outlive a call; the other members are configuration. A step that refuses the value ends Process
 * before the later ones run.
 */
#include "vistel/values/ValuePipeline.h"

#include "scriven/machine/STKMC.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/conditions/BcdConvert.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/objects/DeviceReadBuffer.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Shorter devices leave the remaining bytes zero, and bytes past the fourth are ignored.
uint32_t LowWord(DeviceReadBuffer& bytes, size_t size)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data(), std::min<size_t>(size, 4));
    return word;
}

RawValue ReadAtOffset(const CDeviceInfo& value, const CDeviceInfo& offset)
{
    RawValue raw;
    DeviceReadBuffer displacement(offset);
    raw.status = CGraphicMemWrap::GetDevData(offset, displacement.data(), offset.m_Device.m_nSize);
    // Without a valid offset the value device is not read; the status is the offset's.
    if (raw.status != DEV_STATUS_VALID)
        return raw;
    DeviceReadBuffer bytes(value);
    uint8_t ok = 0;
    // Only the first two bytes of the offset count, as an unsigned number from 0 to 65535.
    raw.valid = CGraphicMemWrap::GetDevDataUrgently(value, uint16_t(LowWord(displacement, 2)), bytes.data(), &ok);
    raw.status = ok;
    raw.word = raw.valid ? LowWord(bytes, value.m_Device.m_nSize) : 0;
    return raw;
}

template <class T>
T FromWord(uint32_t word)
{
    // For a float the bits are reinterpreted: 0x3F800000 is 1.0. Integers are cut to their width,
    // so 0xFFFF read as int16_t is -1.
    if constexpr (std::is_same_v<T, float>)
        return ReadAs<float>(&word);
    else
        return static_cast<T>(word);
}

template <class T>
uint32_t ToWord(T value)
{
    if constexpr (std::is_same_v<T, float>) {
        uint32_t word = 0;
        std::memcpy(&word, &value, 4);
        return word;
    } else {
        // A signed 16-bit value is sign-extended here: -1 becomes 0xFFFFFFFF. ScaleStep has to cut
        // the upper half off again.
        return static_cast<uint32_t>(value);
    }
}

// A result in extended precision cut to the object's integer width, as a
// 32-bit conversion followed by the narrowing; values no 64-bit integer
// holds (and the NaN of an empty source range) become 0.
template <class T>
T NarrowInteger(long double result)
{
    constexpr long double kLimit = 9.2e18L;
    // Tested before the cast, since converting a NaN or an out-of-range floating value to an
    // integer is undefined. A 16-bit result keeps its low half: 70000 becomes 4464.
    if (std::isnan(result) || result >= kLimit || result <= -kLimit)
        return T{};
    return static_cast<T>(static_cast<uint32_t>(static_cast<int64_t>(result)));
}

// The BCD digits of a value: a float lamp decodes its value taken as an integer.
template <class T>
uint32_t DigitsOf(T value)
{
    if constexpr (std::is_same_v<T, float>)
        return NarrowInteger<uint32_t>(std::trunc(static_cast<long double>(value)));
    else
        return static_cast<uint32_t>(value);
}

}  // namespace

RawValue ReadRawValue(const CDeviceInfo* value, const CDeviceInfo* offset, bool immediate,
                      const std::function<uint8_t(void*, int)>& readBuffered)
{
    RawValue raw;
    // Without a value device the default result stands: DEV_STATUS_NONE and not valid.
    if (!value)
        return raw;
    if (offset && (value->m_bInternal || immediate))
        return ReadAtOffset(*value, *offset);
    DeviceReadBuffer bytes(*value);
    const int size = value->m_Device.m_nSize;
    // The callback serves only a value with an offset and is asked for at most the four bytes a
    // word holds. If it is empty, the read reports DEV_STATUS_NONE.
    if (offset)
        raw.status = readBuffered ? readBuffered(bytes.data(), std::min(size, 4)) : uint8_t(DEV_STATUS_NONE);
    else
        raw.status = CGraphicMemWrap::GetDevData(*value, bytes.data(), uint16_t(size));
    raw.valid = raw.status == DEV_STATUS_VALID;
    raw.word = raw.valid ? LowWord(bytes, size_t(size)) : 0;
    return raw;
}

template <class T>
T ScaleValue(T value, T smin, T smax, T tmin, T tmax, bool floatFlag, uint8_t rounding)
{
    const long double v = value;
    // The differences are taken in long double so that integer limits cannot overflow. Nothing is
    // clamped: 150 scaled from 0..100 to 0..10 gives 15.
    const long double r = tmin + (static_cast<long double>(tmax) - tmin) * (v - smin) /
                                     (static_cast<long double>(smax) - smin);
    if (floatFlag) {
        if (rounding != 0)
            return static_cast<T>(r);
        return static_cast<T>(r > 0 ? r - 0.005L : r + 0.005L);
    }
    // Scaling 1 from 0..2 to 0..5 gives 2.5, which becomes 3 with rounding 1 and 2 otherwise. A
    // source value of 0 counts as not positive and is floored.
    if (rounding != 1)
        return NarrowInteger<T>(std::trunc(r));
    // The half goes by the sign of the source value, not of the result.
    return NarrowInteger<T>(v > 0 ? std::floor(r + 0.5L) : std::floor(r));
}

template <class T>
CValuePipeline<T>::CValuePipeline(ValueFamily family) : m_family(family)
{
}

template <class T>
CValuePipeline<T>::~CValuePipeline() = default;

template <class T>
void CValuePipeline<T>::SetMask(uint32_t mask, uint32_t shift, bool signedByte)
{
    m_nMask = mask;
    m_nShift = shift;
    m_bSignedByte = signedByte;
}

template <class T>
void CValuePipeline<T>::SetScaling(bool enable, uint8_t rounding, T smin, T smax, T tmin, T tmax)
{
    m_bScale = enable;
    m_nRounding = rounding;
    m_min = smin;
    m_max = smax;
    m_targetMin = tmin;
    m_targetMax = tmax;
}

template <class T>
void CValuePipeline<T>::SetScript(bool use, uint16_t scriptId)
{
    m_bUseScript = use;
    m_nScriptId = scriptId;
}

template <class T>
void CValuePipeline<T>::ReleaseScriptMachine()
{
    m_pScript.reset();
}

template <class T>
T CValuePipeline<T>::MaskAndShift(T value) const
{
    // A float value has no byte to cut out.
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else {
        // Without a mask the shift is ignored too. Otherwise & 31 keeps it below the word width,
        // since shifting a 32-bit word by 32 or more is undefined.
        if (m_nMask == 0)
            return value;
        return static_cast<T>(ApplyFieldMask(ToWord(value), m_nMask, m_nShift & 31, m_bSignedByte));
    }
}

template <class T>
bool CValuePipeline<T>::ScaleStep(T& value) const
{
    if (!m_family.scaling || !m_bScale)
        return true;
    if (!m_bBcd) {
        value = ScaleValue<T>(value, m_min, m_max, m_targetMin, m_targetMax, std::is_same_v<T, float>,
                              m_nRounding);
        return true;
    }
    // A BCD value is scaled as the number its digits give and stays BCD-coded.
    uint32_t decoded = 0;
    // A signed 16-bit value must lose its sign extension first: 0x9000 would otherwise arrive as
    // 0xFFFF9000, and F is not a BCD digit.
    const uint32_t digits = sizeof(T) == 2 ? uint32_t(uint16_t(ToWord(value))) : ToWord(value);
    if (!_Bcd32ToBin(digits, &decoded))
        return false;
    // The decoded digits are a whole number, so the integer rounding is used even when T is float.
    const T scaled = ScaleValue<T>(static_cast<T>(decoded), m_min, m_max, m_targetMin, m_targetMax, false,
                                   m_nRounding);
    uint32_t encoded = 0;
    _BinToBcd(DigitsOf(scaled), &encoded);
    // Sixteen bits hold four digits, so a scaled 12345, coded as 0x12345, keeps only 0x2345.
    value = static_cast<T>(sizeof(T) == 2 ? (encoded & 0xFFFF) : encoded);
    return true;
}

template <class T>
void CValuePipeline<T>::ScriptStep(T& value)
{
    if (!m_bUseScript)
        return;
    if (!m_pScript) {
        m_pScript = std::make_unique<STKMC>();
        m_pScript->SetCallerType(1);
    }
    // The script works on the machine's temp value, so it is set before the run and fetched after
    // it. A BCD value is still coded at this point, and what the script leaves must be too,
    // because BcdStep decodes it next.
    m_pScript->SetTempValue(value);
    m_pScript->FileEmulator(QString(), QString(), m_nScriptId);
    m_pScript->GetTempValue(value);
}

template <class T>
bool DecodeBcdValue(T& value)
{
    if constexpr (sizeof(T) == 2) {
        uint16_t decoded = 0;
        const bool ok = _Bcd16ToBin(static_cast<uint16_t>(value), &decoded);
        value = static_cast<T>(decoded);
        return ok;
    } else {
        uint32_t decoded = 0;
        // A float counts by its integer value, not its bits: 4660.0 is 0x1234 and decodes to 1234,
        // while 1234.0 is 0x4D2 and fails at the D.
        const bool ok = _Bcd32ToBin(DigitsOf(value), &decoded);
        value = static_cast<T>(decoded);
        return ok;
    }
}

template <class T>
bool CValuePipeline<T>::BcdStep(T& value, T* out)
{
    // The decode has overwritten value even when it fails. The flag is set before the family is
    // asked, so a bad value that is still delivered can be told from a good one through
    // IsValueValid.
    const bool ok = !m_bBcd || DecodeBcdValue(value);
    m_bValueValid = ok;
    if (!ok && !m_family.deliverBadBcd)
        return false;
    *out = value;
    return true;
}

template <class T>
bool CValuePipeline<T>::Process(uint32_t word, T* out)
{
    T value = MaskAndShift(FromWord<T>(word));
    if (!ScaleStep(value))
        return false;
    ScriptStep(value);
    return BcdStep(value, out);
}

// The template definitions are not in the header, so another value type has to be added to this
// list before other code can link against it.
#define FARVIEW_VALUE_TYPES(X) X(int16_t) X(uint16_t) X(int32_t) X(uint32_t) X(float)
#define FARVIEW_INSTANTIATE(T)                                                                              \
    template T ScaleValue<T>(T, T, T, T, T, bool, uint8_t);                                                 \
    template bool DecodeBcdValue<T>(T&);                                                                    \
    template class CValuePipeline<T>;
FARVIEW_VALUE_TYPES(FARVIEW_INSTANTIATE)
#undef FARVIEW_INSTANTIATE
#undef FARVIEW_VALUE_TYPES
