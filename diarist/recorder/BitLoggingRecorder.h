#pragma once

#include "diarist/recorder/LoggingRecorder.h"

// A ring of bit samples: each record holds a 64-bit mask of the elements read
// and a 64-bit mask of their values, so up to 64 bits per record.
class CBitLoggingRecorder : public CLoggingRecorder {
public:
    static constexpr unsigned kMaxElements = 64;

    CBitLoggingRecorder(bool reinit, uint32_t descriptorOffset, uint8_t id, uint8_t count, bool loop,
                        bool autoBackup, bool cumulative, bool datedFolder, uint16_t maxRows);

    bool WriteSample(unsigned element, bool ok, const uint8_t* bytes, unsigned size) override;

protected:
    void ReadRecordValues(uint32_t slot, uint8_t* values, bool& valid) override;
    void ReadSampleValue(uint32_t slot, uint32_t element, uint32_t& value, bool& valid) override;

private:
    uint64_t ReadMask(uint32_t slot, uint32_t field);

    // The masks of the record being written.
    uint64_t m_validMask = 0;
    uint64_t m_valueMask = 0;
};
