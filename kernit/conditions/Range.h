#pragma once

#include "include/DeviceInfo.h"
#include "kernit/conditions/Expression.h"

#include <cstdint>
#include <memory>
#include <vector>

// Where a condition takes its reference value from.
inline constexpr uint8_t RANGE_SRC_OBJVALUE = 0;  // 0 and 1: the value handed to Evaluate
inline constexpr uint8_t RANGE_SRC_DEVICE = 10;   // a device read at each evaluation
inline constexpr uint8_t RANGE_SRC_CONST = 11;    // a stored constant

// A condition on a value: one reference value and a list of comparisons that
// must all hold. Used by lamps, messages, input cases, graph bands, alarms
// and range triggers.
class CRange {
public:
    // The constant counts for RANGE_SRC_CONST only and the device for
    // RANGE_SRC_DEVICE only; both are copied.
    CRange(uint8_t referenceKind, const int32_t* constant, const CDeviceInfo* device, uint8_t dataKind,
           DevReadFunc reader);
    ~CRange();
    CRange(const CRange&) = delete;
    CRange& operator=(const CRange&) = delete;

    // The reference against the object's value, a constant (its low-order
    // part, or for floats the IEEE single of its 32 bits) or a device. A data
    // kind above 12 makes no term.
    void AddObjValueTerm(uint8_t dataKind, uint8_t op);
    void AddConstTerm(uint8_t dataKind, uint8_t op, uint32_t constant);
    void AddDeviceTerm(uint8_t dataKind, uint8_t op, CDeviceInfo device, DevReadFunc reader);
    // A non-zero flag is written into every term.
    void SetTermsFlag(uint8_t flag);

    // True when every term holds, left to right; true without terms unless
    // the reference device cannot be read. objectValue points at 4 bytes.
    bool Evaluate(void* objectValue);

    size_t GetTermCount() const { return m_terms.size(); }
    const CExpression* GetTerm(size_t index) const { return m_terms.at(index).get(); }
    uint8_t GetDataKind() const { return m_nDataKind; }

private:
    // The device reference, decoded, into buffer; false when it cannot be used.
    bool ReadReference(std::vector<uint8_t>& buffer) const;

    std::vector<std::unique_ptr<CExpression>> m_terms;
    uint8_t m_nReferenceKind;
    CDeviceInfo m_device;
    DevReadFunc m_reader;
    std::unique_ptr<int32_t> m_pConstant;
    uint8_t m_bBcd = 0;
    uint8_t m_nDataKind;
    uint32_t m_nMask = 0;
    uint8_t m_nShift = 0;
};
