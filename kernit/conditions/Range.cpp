/*
 * Evaluates a condition by fetching one reference value and running typed comparison terms against
 * it until one fails. The data kind given to the constructor says how a device reference is
 * decoded, while each Add method uses its own kind to pick the C++ type of its term, so the two
 * have to agree on how the value is laid out. Constants and object values are used as they are,
 * without masking or BCD decoding.
 */
#include "kernit/conditions/Range.h"

#include <algorithm>
#include <cstring>

CRange::CRange(uint8_t referenceKind, const int32_t* constant, const CDeviceInfo* device, uint8_t dataKind,
               DevReadFunc reader)
    : m_nReferenceKind(referenceKind), m_reader(reader), m_nDataKind(dataKind)
{
    // Without a constant the pointer stays null, and Evaluate then answers false as soon as there
    // are terms.
    if (referenceKind == RANGE_SRC_CONST && constant)
        m_pConstant = std::make_unique<int32_t>(*constant);
    if (referenceKind == RANGE_SRC_DEVICE && device)
        m_device = *device;
    if (const DataKindInfo* kind = FindDataKind(dataKind)) {
        m_bBcd = kind->bcd ? 1 : 0;
        m_nMask = kind->mask;
        m_nShift = kind->shift;
    }
}

CRange::~CRange() = default;

void CRange::AddObjValueTerm(uint8_t dataKind, uint8_t op)
{
    const DataKindInfo* kind = FindDataKind(dataKind);
    if (!kind)
        return;
    WithCompareType(kind->objectType, [&](auto type) {
        using T = typename decltype(type)::type;
        m_terms.push_back(std::make_unique<CObjValueExpression<T>>(op, m_bBcd));
    });
}

void CRange::AddConstTerm(uint8_t dataKind, uint8_t op, uint32_t constant)
{
    const DataKindInfo* kind = FindDataKind(dataKind);
    if (!kind)
        return;
    WithCompareType(kind->objectType, [&](auto type) {
        using T = typename decltype(type)::type;
        // The low-order part of the 32 bits, or the IEEE single they hold.
        m_terms.push_back(std::make_unique<CConstExpression<T>>(op, ReadAs<T>(&constant)));
    });
}

void CRange::AddDeviceTerm(uint8_t dataKind, uint8_t op, CDeviceInfo device, DevReadFunc reader)
{
    const DataKindInfo* kind = FindDataKind(dataKind);
    if (!kind)
        return;
    // Uses deviceType, not objectType: a byte kind needs the whole 16-bit word read so that the
    // term can mask its byte out. For DATAKIND_S8_HIGH, 0xFE05 yields 0xFE, widened to -2.
    WithCompareType(kind->deviceType, [&](auto type) {
        using T = typename decltype(type)::type;
        using U = std::conditional_t<sizeof(T) == 2, T, uint32_t>;
        m_terms.push_back(std::make_unique<CDeviceExpression<T, U>>(op, device, reader, dataKind));
    });
}

void CRange::SetTermsFlag(uint8_t flag)
{
    // Zero leaves earlier flags alone, and terms added later are not reached, so call this after
    // adding them.
    if (!flag)
        return;
    for (auto& term : m_terms)
        term->SetFlag(flag);
}

bool CRange::ReadReference(std::vector<uint8_t>& buffer) const
{
    const size_t size = m_device.m_Device.m_nSize;
    // Terms read up to 4 bytes of the reference, whatever the device's size.
    buffer.assign(std::max<size_t>(size, 4), 0);
    if (!m_reader || m_reader(m_device, buffer.data(), static_cast<uint16_t>(size)) != DEV_STATUS_VALID)
        return false;
    // The value is decoded in a 32-bit word and written back over itself; a
    // signed byte comes back widened with its sign.
    const size_t used = std::min<size_t>(size, 4);
    uint32_t word = 0;
    std::memcpy(&word, buffer.data(), used);
    // Masking comes before BCD decoding: for DATAKIND_BCD8_LOW, 0xFF45 becomes 0x45 and then 45,
    // whereas decoding the full word would fail on the F digits.
    if (m_nMask)
        word = ApplyFieldMask(word, m_nMask, m_nShift, IsSignedByteKind(m_nDataKind));
    const bool ok = !m_bBcd || DecodeBcdWord(word, size);
    std::memcpy(buffer.data(), &word, used);
    return ok;
}

bool CRange::Evaluate(void* objectValue)
{
    // Declared at this level because reference may point into it until the last term has run.
    std::vector<uint8_t> buffer;
    void* reference = nullptr;
    if (m_nReferenceKind == RANGE_SRC_OBJVALUE || m_nReferenceKind == 1) {
        reference = objectValue;
    } else if (m_nReferenceKind == RANGE_SRC_CONST) {
        reference = m_pConstant.get();
    } else if (m_nReferenceKind == RANGE_SRC_DEVICE) {
        if (!ReadReference(buffer))
            return false;
        reference = buffer.data();
    }
    // Stands after the device read, so an unreadable device still fails an empty condition, and
    // before the null test, so other empty conditions hold.
    if (m_terms.empty())
        return true;
    if (!reference)
        return false;
    // Terms see a missing object value as 0; where it was also the reference, the test above has
    // already answered false.
    uint32_t noValue = 0;
    if (!objectValue)
        objectValue = &noValue;
    for (auto& term : m_terms) {
        if (!term->Evaluate(reference, objectValue))
            return false;
    }
    return true;
}
