// One alarm engine file through the alarm factories, and one scan of what they made.
#include "fuzz/AlarmSectionsFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static alarmfuzz::ZeroDevices devices;
    CAlarmDevices::SetCurrent(&devices);
    alarmfuzz::LoadAlarmFile(data, size);
    return 0;
}
