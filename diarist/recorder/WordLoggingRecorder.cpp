/*
 * Stores samples of 2 or 4 bytes side by side, behind one validity word for the whole set.
 * WriteSample writes that word at element 0 and again at the first later failure; m_setOk carries
 * the state between calls, so element 0 must come first. The readers take their valid flag from
 * ReadValidity.
 */
#include "diarist/recorder/WordLoggingRecorder.h"

#include "diarist/recorder/LoggingRegionLayout.h"

#include <algorithm>
#include <cstring>

namespace lr = logging_record;

// A width other than 4 becomes 2. The record size follows from it: 10 elements of 4 bytes take 40
// bytes from kValuesAt on.
CWordLoggingRecorder::CWordLoggingRecorder(bool reinit, uint32_t descriptorOffset, uint8_t id, uint8_t count,
                                           bool loop, bool autoBackup, bool cumulative, bool datedFolder,
                                           uint16_t maxRows, uint8_t width)
    : CLoggingRecorder(reinit, descriptorOffset, id, count, loop, autoBackup, cumulative, datedFolder, maxRows,
                       width == 4 ? logging_region::kTypeWords32 : logging_region::kTypeWords16,
                       width == 4 ? 4 : 2, uint16_t(lr::kValuesAt + count * (width == 4 ? 4 : 2)))
{
}

void CWordLoggingRecorder::WriteValidity(bool ok)
{
    // The seven zero bytes matter: the slot may hold an older record, and ReadValidity takes a
    // nonzero byte anywhere as valid.
    const uint8_t word[8] = {uint8_t(ok ? 1 : 0)};
    WriteAtRear(lr::kValidityAt, word, 8);
}

// The record has one validity word: an element that could not be read marks
// the whole set as not read, whichever element it was.
bool CWordLoggingRecorder::WriteSample(unsigned element, bool ok, const uint8_t* bytes, unsigned size)
{
    if (element >= GetEntryCount())
        return false;
    if (element == 0) {
        m_setOk = ok;
        WriteValidity(ok);
    } else if (!ok && m_setOk) {
        m_setOk = false;
        WriteValidity(false);
    }
    if (!ok || !bytes)
        return false;
    // Short input is filled up with zeros and long input cut: a single byte 7 at width 2 is stored
    // as 07 00.
    uint8_t value[4] = {};
    std::memcpy(value, bytes, std::min<unsigned>(size, GetValueWidth()));
    return WriteAtRear(lr::kValuesAt + element * GetValueWidth(), value, GetValueWidth());
}

bool CWordLoggingRecorder::ReadValidity(uint32_t slot)
{
    uint8_t word[8] = {};
    ReadAtSlot(slot, lr::kValidityAt, word, 8);
    return std::any_of(word, word + 8, [](uint8_t b) { return b != 0; });
}

void CWordLoggingRecorder::ReadRecordValues(uint32_t slot, uint8_t* values, bool& valid)
{
    valid = ReadValidity(slot);
    if (valid)
        ReadAtSlot(slot, lr::kValuesAt, values, unsigned(GetEntryCount()) * GetValueWidth());
}

void CWordLoggingRecorder::ReadSampleValue(uint32_t slot, uint32_t element, uint32_t& value, bool& valid)
{
    valid = ReadValidity(slot);
    uint8_t bytes[4] = {};
    ReadAtSlot(slot, lr::kValuesAt + element * GetValueWidth(), bytes, GetValueWidth());
    // At width 2 the upper bytes stay 0, so FF FF gives 65535, not -1. The value is filled even
    // when valid is false.
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
