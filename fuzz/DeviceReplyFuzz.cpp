/*
 * Hands the fuzzer's bytes to TakeReply as one device-service answer.
 */
#include "fuzz/DeviceReplyFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    devicefuzz::TakeReply(data, size);
    return 0;
}
