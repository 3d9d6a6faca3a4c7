/*
 * Runs inputs kept from fuzzing through the same driver functions again as an ordinary unit test,
 * so that they are tried without a fuzzer.
 */
#include "fuzz/LinkFrameFuzzDrivers.h"
#include "fuzz/LinkPackageFuzzDriver.h"
#include "fuzz/LinkTransferFuzzDrivers.h"
#include "fuzz/RegressionInputs.h"
#include "fuzz/SessionTokenFuzzDriver.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptFrameAndPackageInputsReplayCalmly)
{
    // Each row ties the name of a set of inputs to the driver that takes them; a further driver is
    // replayed here only once it has a row.
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"eth_frames", &linkframefuzz::TakeEthFrames},
                                                      {"serial_frames", &linkframefuzz::DecodeSerialFrames},
                                                      {"download_package", &linkpackagefuzz::UnpackPackage},
                                                      {"storage_paths", &linkpackagefuzz::ReadStoragePaths},
                                                      {"session_tokens", &sessionfuzz::HandToken},
                                                      {"link_file_info", &transferfuzz::ReadFileInfo},
                                                      {"usb_manifest", &transferfuzz::ReadUsbManifest}});
}
