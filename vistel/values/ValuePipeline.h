#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

class STKMC;

// How every object whose look follows one device value turns the device value
// into the value it shows: read the device (directly, or at an address moved
// by an offset device), cut out a byte, scale, run the object's operation
// script and decode packed BCD. The families differ in a few steps; each
// object keeps one pipeline for its value type and configures it.

// The raw read: the status the device (or the offset device) reported, and
// the value in the low bytes of a zeroed 32-bit word when it is valid.
struct RawValue {
    uint8_t status = DEV_STATUS_NONE;
    bool valid = false;
    uint32_t word = 0;
};

// Reads the value device, at the address moved by the offset device when
// there is one. An internal value device (or any with `immediate`) is read at
// once at the offset; a PLC value device comes from the buffer that shared
// memory fills for the pair, through readBuffered(destination, bytes).
RawValue ReadRawValue(const CDeviceInfo* value, const CDeviceInfo* offset, bool immediate,
                      const std::function<uint8_t(void*, int)>& readBuffered);

// Linear scaling from [smin, smax] to [tmin, tmax]. Integer types round half
// up for a positive source value and floor otherwise when rounding is 1, and
// truncate toward zero for any other rounding value; the float type keeps
// the result with rounding on and pulls it 0.005 toward zero with it off.
template <class T>
T ScaleValue(T value, T smin, T smax, T tmin, T tmax, bool floatFlag, uint8_t rounding);

// Decodes a value of T held as packed BCD, in place: 4 digits for 16-bit
// types, 8 for 32-bit ones; a float is decoded as its value truncated to an
// integer. False at a digit of 10 or more (the digits below it stay).
template <class T>
bool DecodeBcdValue(T& value);

// The steps after the raw read that a family takes.
struct ValueFamily {
    // Scaling applies (numeric displays only).
    bool scaling = false;
    // A bad digit in the final BCD decoding still delivers the digits below
    // it, with the value-valid flag cleared (numeric displays); other families
    // fail the read.
    bool deliverBadBcd = false;
};

template <class T>
class CValuePipeline {
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 4);

public:
    explicit CValuePipeline(ValueFamily family = {});
    ~CValuePipeline();
    CValuePipeline(const CValuePipeline&) = delete;
    CValuePipeline& operator=(const CValuePipeline&) = delete;

    // A mask of 0 keeps the whole value; only the low 5 bits of shift count.
    // With signedByte the cut-out byte is taken as a signed 8-bit number.
    void SetMask(uint32_t mask, uint32_t shift, bool signedByte);
    void SetScaling(bool enable, uint8_t rounding, T smin, T smax, T tmin, T tmax);
    void SetBcd(bool bcd) { m_bBcd = bcd; }
    void SetScript(bool use, uint16_t scriptId);

    uint32_t GetMask() const { return m_nMask; }
    uint32_t GetShift() const { return m_nShift; }
    bool IsBcd() const { return m_bBcd; }
    // Whether the last value delivered may be shown as a number.
    bool IsValueValid() const { return m_bValueValid; }
    bool HasScriptMachine() const { return m_pScript != nullptr; }
    // The machine goes with the object's close; the next read makes a new one.
    void ReleaseScriptMachine();

    // The value of a valid raw word after masking, scaling, the script and
    // BCD decoding; false (out untouched) when a step refuses it.
    bool Process(uint32_t word, T* out);

private:
    T MaskAndShift(T value) const;
    bool ScaleStep(T& value) const;
    void ScriptStep(T& value);
    bool BcdStep(T& value, T* out);

    ValueFamily m_family;
    uint32_t m_nMask = 0;
    uint32_t m_nShift = 0;
    bool m_bSignedByte = false;
    bool m_bScale = false;
    uint8_t m_nRounding = 0;
    T m_min{}, m_max{}, m_targetMin{}, m_targetMax{};
    bool m_bBcd = false;
    bool m_bUseScript = false;
    uint16_t m_nScriptId = 0;
    std::unique_ptr<STKMC> m_pScript;
    bool m_bValueValid = false;
};

extern template class CValuePipeline<int16_t>;
extern template class CValuePipeline<uint16_t>;
extern template class CValuePipeline<int32_t>;
extern template class CValuePipeline<uint32_t>;
extern template class CValuePipeline<float>;
