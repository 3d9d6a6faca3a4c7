/*
 * Replays the kept alarm_sections inputs through the fuzz driver's loader. No result is checked: a
 * load only has to return, and the trace names the input if something fails.
 */
#include "alertor/tests/AlarmFixture.h"

#include "fuzz/AlarmSectionsFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

namespace {

using AlarmFuzzRegressions = AlarmTest;

TEST_F(AlarmFuzzRegressions, KeptInputsLoadCalmly)
{
    ASSERT_TRUE(fuzzreplay::HasFolder(FARVIEW_SOURCE_DIR, "alarm_sections"));
    for (const auto& [path, bytes] : fuzzreplay::KeptInputs(FARVIEW_SOURCE_DIR, "alarm_sections")) {
        SCOPED_TRACE(path.toStdString());
        alarmfuzz::LoadAlarmFile(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 size_t(bytes.size()));
    }
}

}  // namespace
