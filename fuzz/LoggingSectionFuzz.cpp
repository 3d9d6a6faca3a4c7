// One logging section, or one transform format, on a clock that never moves
// and without a logging region: every ring is refused its archive.
#include "fuzz/LoggingFuzzDriver.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::FakeClock clock;
    platform::SetClock(&clock);
    loggingfuzz::Run(data, size);
    return 0;
}
