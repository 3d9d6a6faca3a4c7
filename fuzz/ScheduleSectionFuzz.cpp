// One schedule section, on a clock that never moves and without a screen
// list, so no script's devices are looked up.
#include "fuzz/ScheduleSectionFuzzDriver.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::FakeClock clock;
    platform::SetClock(&clock);
    schedulefuzz::Run(data, size);
    return 0;
}
