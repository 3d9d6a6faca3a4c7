#pragma once

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLPayloadElement.h"

#include <cstdint>

// One typed parameter of a method: DCode and TypeID name the type, and the
// data is unit size × count bytes. The head is 6 bytes (unit size, count) or,
// for a unit size above 0xFFFF, 9 bytes marked by 0xFF at byte 4.
class CNimLParam : public CNimLPayloadElement {
public:
    using TypeSizeFunc = uint16_t (*)(uint8_t dCode, uint8_t typeId);

    // DCode 0, TypeID 0, unit size 0, count 1, no data.
    CNimLParam() = default;
    ~CNimLParam() override;

    uint32_t EstimateBufSize() override;
    uint32_t WritePayload() override;
    // Writes the parameter into its buffer once EstimateBufSize has sized it,
    // as a method's write does; WritePayload is the two.
    uint32_t WriteEstimated();
    uint32_t ReadPayload() override;
    bool VerifyPayload() override { return true; }
    // What ReadPayload reads, given by a parser that read the head already:
    // the data lies at `data` in the payload's block (null when empty).
    void SetParsed(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count, const uint8_t* data)
    {
        FreeData();
        m_dCode = dCode;
        m_typeId = typeId;
        m_unitSize = unitSize;
        m_count = count;
        m_pData = data;
    }

    // Keeps a copy of unit size × count bytes of data (zeroes when data is
    // null, nothing when the product is 0). False when that product is too
    // large to hold; the parameter then has count 0.
    bool SetDataInfo(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count, const uint8_t* data);
    // Shows unit size × count bytes of data without a copy: the caller keeps
    // them alive and unchanged until the payload is written and sent (or
    // KeepData makes them the parameter's own). False, with count 0, as
    // SetDataInfo.
    bool SetDataView(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count, const uint8_t* data);
    // Leaves room for unit size × count bytes that the caller puts in place
    // after each write of the payload (WrittenData): a block read from a file
    // goes straight into the datagram. Until then those bytes of the block
    // are undefined. False, with count 0, as SetDataInfo.
    bool SetDataSpace(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count);
    // Where the data lies in the block the parameter was last written into;
    // null when it was not written.
    uint8_t* WrittenData() const;
    // The data; null when it is empty. A parameter read from a payload shows
    // its data where it lies in that payload's block, without a copy: valid
    // while the payload keeps the block (KeepData makes it the parameter's own).
    const uint8_t* GetData() const { return m_pData; }
    // Makes data that lies in a payload's block the parameter's own copy.
    void KeepData();
    uint8_t GetDCode() const { return m_dCode; }
    uint8_t GetTypeID() const { return m_typeId; }
    uint32_t GetUnitSize() const { return m_unitSize; }
    uint16_t GetCount() const { return m_count; }
    uint64_t GetDataSize() const { return static_cast<uint64_t>(m_unitSize) * m_count; }

    // The unit size that callers pass for a type (0xFFFF: no fixed size).
    static uint16_t GetBasicTypeSize(uint8_t dCode, uint8_t typeId);
    // Sizes DCodes other than 1 and 2; null removes it.
    static void SetBasicTypeSizeFunc(TypeSizeFunc func);

    // Whether a parameter of this unit size and count is written with the
    // 9-byte head. Counts whose low byte is 0xFF also take it: in the 6-byte
    // head that byte would sit where a reader looks for the long mark.
    static bool UsesLongHead(uint32_t unitSize, uint16_t count)
    {
        return unitSize > 0xFFFF || (count & 0xFF) == LINK_PARAM_LONG_MARK;
    }
    static constexpr uint32_t kShortHeadSize = 6;
    static constexpr uint32_t kLongHeadSize = 9;
    // The largest data block a parameter holds (no datagram carries more).
    static constexpr uint64_t kMaxDataSize = 0x7FFFFFFF;

private:
    void FreeData();
    // Sets the fields; false, with count 0, when the data would be too large.
    bool SetShape(uint8_t dCode, uint8_t typeId, uint32_t unitSize, uint16_t count);
    // Keeps a copy of size bytes of data (zeroes when data is null).
    void CopyData(const uint8_t* data, size_t size);

    uint8_t m_dCode = 0;
    uint8_t m_typeId = 0;
    uint32_t m_unitSize = 0;
    uint16_t m_count = 1;
    // Points at m_small, at the parameter's own block, at a place in a
    // payload's block or at data shown without a copy.
    const uint8_t* m_pData = nullptr;
    // Set while m_pData is the parameter's own block.
    bool m_ownsData = false;
    // Set while the data is the caller's to put into the written block.
    bool m_dataAfterWrite = false;
    // Data of a few bytes (a length, an offset, a result) lives here, so most
    // parameters allocate nothing.
    uint8_t m_small[8] = {};

    static TypeSizeFunc t_fpGetUserDefinedTypeSize;
};
