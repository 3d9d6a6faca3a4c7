/*
 * Stores bit samples as two masks per record, one for the elements read and one for their values.
 * WriteSample builds both in members as the elements come in and writes them at the rear, and the
 * readers fetch them through ReadMask. Element 0 must come first, since it starts the masks
 * afresh.
 */
#include "diarist/recorder/BitLoggingRecorder.h"

#include "diarist/recorder/LoggingRegionLayout.h"

#include <cstring>

namespace lr = logging_record;

namespace {

// Lowest byte first, whatever the host's byte order: element 9 alone gives 0x200, stored as 00 02
// and six zero bytes.
void PutU64(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

}  // namespace

CBitLoggingRecorder::CBitLoggingRecorder(bool reinit, uint32_t descriptorOffset, uint8_t id, uint8_t count,
                                         bool loop, bool autoBackup, bool cumulative, bool datedFolder,
                                         uint16_t maxRows)
    : CLoggingRecorder(reinit, descriptorOffset, id, count, loop, autoBackup, cumulative, datedFolder, maxRows,
                       logging_region::kTypeBits, 1, uint16_t(lr::kBitRecordBytes))
{
}

// Each element keeps its own validity bit, so one element that could not be
// read never hides the others of the record.
bool CBitLoggingRecorder::WriteSample(unsigned element, bool ok, const uint8_t* bytes, unsigned size)
{
    if (element >= kMaxElements || element >= GetEntryCount())
        return false;
    if (element == 0)
        m_validMask = m_valueMask = 0;
    if (ok)
        m_validMask |= uint64_t(1) << element;
    uint8_t mask[8];
    PutU64(mask, m_validMask);
    // Stored for a failed element too, so that its clear bit replaces what an older record left in
    // the slot.
    WriteAtRear(lr::kValidityAt, mask, 8);
    if (!ok || !bytes || size == 0)
        return false;
    if (bytes[0] & 1)
        m_valueMask |= uint64_t(1) << element;
    else
        m_valueMask &= ~(uint64_t(1) << element);
    PutU64(mask, m_valueMask);
    WriteAtRear(lr::kValuesAt, mask, 8);
    return true;
}

// Takes the bytes from the highest down, undoing PutU64. A refused read gives 0, so no element
// counts as read.
uint64_t CBitLoggingRecorder::ReadMask(uint32_t slot, uint32_t field)
{
    uint8_t bytes[8] = {};
    ReadAtSlot(slot, field, bytes, 8);
    uint64_t mask = 0;
    for (int i = 7; i >= 0; --i)
        mask = mask << 8 | bytes[i];
    return mask;
}

void CBitLoggingRecorder::ReadRecordValues(uint32_t slot, uint8_t* values, bool& valid)
{
    valid = (ReadMask(slot, lr::kValidityAt) & 1) != 0;
    if (valid)
        ReadAtSlot(slot, lr::kValuesAt, values, 8);
}

void CBitLoggingRecorder::ReadSampleValue(uint32_t slot, uint32_t element, uint32_t& value, bool& valid)
{
    // A shift by 64 or more is undefined. Value and valid then keep what GetData preset: 0 and
    // false.
    if (element >= kMaxElements)
        return;
    valid = (ReadMask(slot, lr::kValidityAt) >> element & 1) != 0;
    value = uint32_t(ReadMask(slot, lr::kValuesAt) >> element & 1);
}
