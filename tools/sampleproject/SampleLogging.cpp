/*
 * Builds logging.dat, the logging engine's file, with four loggings whose sample rings are laid
 * end to end by byte offset. AddLogging takes two of them from PlantLogging and then fills in what
 * starts their samples: the clock for one, the edge of a bit for the other. The remaining two come
 * complete from WordEverySecond. Every ring start is worked out from the sizes of the rings before
 * it, so a new sample size or slot count moves the later rings along.
 */
#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/LoggingSectionWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"

namespace sampleproject {

namespace {

using Head = LoggingRecordHead;

constexpr uint8_t kTimeBatch = 1;
constexpr uint8_t kBitInstant = 4;
constexpr uint8_t kEveryMinute = 1;
// A rising edge is 0 in a logging head but 1 for the global script in SampleEngines.cpp, so the
// two constants of this name can't be merged.
constexpr uint8_t kRisingEdge = 0;
constexpr uint8_t kInternalWords = 0x80 | DEV_TYPE_WORD;
// A sample of two words: a 16-byte stamp and the values.
constexpr uint32_t kSampledWords = 2;
constexpr uint32_t kSampleBytes = 16 + kSampledWords * 2;
constexpr uint32_t kOneWordSampleBytes = 16 + 2;

// A logging of the ramp and the wave into a ring that overwrites its oldest
// sample, with the sample's control bits.
Head PlantLogging(uint8_t id, uint8_t kind, uint32_t ringStart)
{
    Head head;
    head.id = id;
    head.kind = kind;
    head.repeat = 1;
    head.count = kSampledWords;
    head.options = Head::kLoop | Head::kWordSamples;
    head.base[3] = kInternalWords;
    head.ringStart = ringStart;
    head.ringSize = kSampleBytes * kLoggingSlots;
    for (uint32_t bit = 0; bit < head.control.size(); ++bit)
        head.control[bit] = HwBit(kLoggingControlWord, bit);
    const uint32_t words[] = {panelsim::plant::kRampWord, panelsim::plant::kWaveWord};
    // The head's count and kSampleBytes both rest on kSampledWords, so the address list must have
    // that same length.
    static_assert(std::size(words) == kSampledWords);
    for (uint32_t word : words)
        head.addresses.push_back(MakeInternalAddress(DEV_AREA_HW, word));
    return head;
}

// A logging of one word every second into its own ring: the word's device
// code gives the logging's device base and the sampled address.
Head WordEverySecond(uint8_t id, const CDeviceInfo& word, uint32_t ringStart)
{
    platform::ByteWriter out;
    testsupport::WriteDeviceCode(out, word, false);
    const std::span<const uint8_t> code = out.Bytes();
    Head head;
    head.id = id;
    head.kind = kTimeBatch;
    head.repeat = kPeriodicSamples;
    head.scheduleKind = kEveryMinute;
    head.seconds = 1;
    head.count = 1;
    head.options = Head::kLoop | Head::kWordSamples;
    // Bytes 4 to 7 of the device code are the base; bytes 0 to 3 are the address, lowest byte
    // first, so 0x34 0x12 0x00 0x00 gives 0x1234 below.
    for (int i = 0; i < 4; ++i)
        head.base[i] = code[4 + i];
    head.ringStart = ringStart;
    head.ringSize = kOneWordSampleBytes * kLoggingSlots;
    head.addresses.push_back(uint32_t(code[0]) | uint32_t(code[1]) << 8 |
                             uint32_t(code[2]) << 16 | uint32_t(code[3]) << 24);
    return head;
}

}  // namespace

void AddLogging(testsupport::Project& project)
{
    Head periodic = PlantLogging(kPeriodicLogging, kTimeBatch, 0);
    // Sixty samples 1 second apart fill seconds 0 to 59, up to the start of the next minute's
    // batch.
    periodic.repeat = kPeriodicSamples;
    periodic.scheduleKind = kEveryMinute;
    periodic.seconds = 1;

    Head triggered = PlantLogging(kTriggeredLogging, kBitInstant, kSampleBytes * kLoggingSlots);
    triggered.trigger = HwBit(panelsim::plant::kToggleWord);
    triggered.edge = kRisingEdge;
    // Or-ed in, because a plain assignment would drop the loop and word sample options
    // PlantLogging has set.
    triggered.options |= Head::kBackupDevices | Head::kKeepAfterBackup;
    triggered.backupRequest = HwBit(kLoggingBackupWord, kBackupBit);
    triggered.backupConfirm = HwBit(kLoggingBackupWord, kBackedUpBit);

    // A plant ring takes 20 * 100 = 2000 bytes, so the two cover 0 to 3999; the PLC word's ring
    // starts at 4000 and, at 18 * 100 = 1800 bytes, puts the internal word's at 5800.
    const uint32_t wordRings = 2 * kSampleBytes * kLoggingSlots;
    const Head plcWord = WordEverySecond(kPlcWordLogging, PlcWord(), wordRings);
    const Head internalWord =
        WordEverySecond(kInternalWordLogging, InternalWord(), wordRings + kOneWordSampleBytes * kLoggingSlots);

    project.otherFiles[QStringLiteral("logging.dat")] =
        testsupport::LoggingEngineFile(0x4C4F4731, {periodic, triggered, plcWord, internalWord});
}

}  // namespace sampleproject
