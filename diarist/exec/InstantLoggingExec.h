#pragma once

#include "diarist/exec/LoggingExec.h"

// The job of the instant trigger: one sample each time the trigger fires,
// taken on the caller's thread.
class CInstantLoggingExec : public CLoggingExec {
public:
    // The repeat count given to the job each time the instant trigger starts it.
    static constexpr int kRepeatAfterSample = 0xFFFF;

    CInstantLoggingExec(uint8_t id, CLoggingFilter* filter, bool clearAfterBackup, bool mail);

    bool Sample() override;
    // Takes the repeat count and marks the job started; always false.
    bool Start(int repeatCount) override;
    bool Stop() override { return true; }
    void SetInterval(uint64_t) override {}
};
