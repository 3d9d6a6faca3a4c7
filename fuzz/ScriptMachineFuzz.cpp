// One script.dat, every script of it run in both loops, stepping through
// decoded instructions and fetching them, on a clock that moves only when a
// script sleeps.
#include "fuzz/ScriptFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static scriptfuzz::MemoryDevices devices;
    CScriptDeviceAccess::Install(&devices);
    scriptfuzz::RunScriptFile(data, size);
    return 0;
}
