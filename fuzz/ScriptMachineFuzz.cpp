// One script.dat, every script of it run in both loops on a clock that never
// moves.
#include "fuzz/ScriptFuzzDriver.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::FakeClock clock;
    static scriptfuzz::MemoryDevices devices;
    platform::SetClock(&clock);
    CScriptDeviceAccess::Install(&devices);
    scriptfuzz::RunScriptFile(data, size);
    return 0;
}
