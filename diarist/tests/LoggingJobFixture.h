#pragma once

#include "diarist/exec/LoggingExec.h"
#include "diarist/factory/LoggingFactory.h"
#include "diarist/filters/LoggingFilter.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "diarist/tests/LoggingFixture.h"
#include "testsupport/LoggingSectionWriter.h"

#include <memory>

// Loggings built through the factory, with their job and ring, and ways to
// drive the job's thread on the fake clock.
class LoggingJobTest : public LoggingTest {
protected:
    void TearDown() override
    {
        filter.reset();
        LoggingTest::TearDown();
    }

    // Builds the logging of head (its ring freshly made) into filter.
    void Build(const LoggingRecordHead& head)
    {
        filter.reset();
        const QByteArray bytes = testsupport::LoggingRecordBytes(head);
        CLoggingFactory factory;
        CLoggingFilter* made = nullptr;
        std::vector<CDeviceInfo> monitored;
        factory.CreateLoggingFilter(&made, &stop, true, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                    size_t(bytes.size()), monitored);
        filter.reset(made);
        ASSERT_NE(made, nullptr);
        job = made->GetLoggingExecObj();
        ring = job->GetLoggingRecorderObj();
    }

    // Waits until the ring holds n records and the job's thread waits on the
    // clock again (or the job has ended).
    bool SamplesReach(uint32_t n)
    {
        return testsupport::Eventually([&] { return ring->GetTotalLogCount() >= n; }) &&
               testsupport::Eventually([&] { return clock.Waiters() >= 1 || !job->IsStarted(); });
    }

    // The seconds of the k-th record, oldest first.
    int SecondOf(uint32_t k)
    {
        uint8_t when[6] = {};
        uint8_t values[8] = {};
        uint8_t status = 0;
        bool valid = false;
        ring->GetDataSet(logging_region::kAscending, k, 0, CDeviceInfo{}, when, values, status, valid);
        return when[4] * 60 + when[5];
    }

    // A trigger edge from 0 to 1, as two polls see it.
    void PulseTrigger()
    {
        devices.Set(kTrigger, 0);
        filter->DoVerification();
        devices.Set(kTrigger, 1);
        filter->DoVerification();
    }

    platform::Event stop{true, false};
    std::unique_ptr<CLoggingFilter> filter;
    CLoggingExec* job = nullptr;
    CLoggingRecorder* ring = nullptr;
};
