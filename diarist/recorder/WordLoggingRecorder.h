#pragma once

#include "diarist/recorder/LoggingRecorder.h"

// A ring of word samples: each record holds one validity word for the whole
// set and n values of 2 or 4 bytes.
class CWordLoggingRecorder : public CLoggingRecorder {
public:
    CWordLoggingRecorder(bool reinit, uint32_t descriptorOffset, uint8_t id, uint8_t count, bool loop,
                         bool autoBackup, bool cumulative, bool datedFolder, uint16_t maxRows, uint8_t width);

    bool WriteSample(unsigned element, bool ok, const uint8_t* bytes, unsigned size) override;

protected:
    void ReadRecordValues(uint32_t slot, uint8_t* values, bool& valid) override;
    void ReadSampleValue(uint32_t slot, uint32_t element, uint32_t& value, bool& valid) override;

private:
    void WriteValidity(bool ok);
    bool ReadValidity(uint32_t slot);

    // The record being written was read whole so far.
    bool m_setOk = false;
};
