/*
 * Checks how a raw device word becomes a value: masking, scaling, BCD decoding, an operation
 * script, and the device read that comes before them. Masked, Scaled and Bcd each set up a fresh
 * pipeline and hand it to Deliver, so one table can compare numbers and refusals alike. The read
 * test works on internal memory instead, filled through HwWord. Script state is global, so the
 * fixture clears it after each test.
 */
#include "platform/ByteReader.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/ScriptAssembler.h"
#include "testsupport/ScriptFileServer.h"
#include "vistel/conditions/BcdConvert.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/values/ValuePipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

namespace {

constexpr uint16_t kSevenScript = 9;

// The value a pipeline delivers for a raw word, or nothing.
template <class T>
std::optional<double> Deliver(CValuePipeline<T>& pipeline, uint32_t word)
{
    // A refused word answers nullopt instead of the 0 in value, so a refusal can't pass for a
    // delivered 0. The 16-bit, 32-bit and float types used here all fit a double exactly.
    T value{};
    if (!pipeline.Process(word, &value))
        return std::nullopt;
    return double(value);
}

template <class T>
std::optional<double> Masked(uint32_t word, uint32_t mask, uint32_t shift, bool signedByte)
{
    CValuePipeline<T> pipeline;
    pipeline.SetMask(mask, shift, signedByte);
    return Deliver(pipeline, word);
}

template <class T>
std::optional<double> Scaled(T source, uint8_t rounding, T smin, T smax, T tmin, T tmax)
{
    CValuePipeline<T> pipeline({true, true});
    pipeline.SetScaling(true, rounding, smin, smax, tmin, tmax);
    // The source goes in as bytes, not as a converted number: on a little-endian host int16_t -1
    // becomes 0x0000FFFF and float 1.0 becomes 0x3F800000, which the pipeline must read back as T.
    uint32_t word = 0;
    std::memcpy(&word, &source, sizeof(T));
    return Deliver(pipeline, word);
}

std::optional<double> Bcd(uint32_t word, ValueFamily family, bool scale, bool* valid)
{
    CValuePipeline<uint16_t> pipeline(family);
    pipeline.SetBcd(true);
    pipeline.SetScaling(scale, 1, 0, 100, 0, 200);
    // The valid flag is read after the word has been processed, since it tells about that read; a
    // value can be delivered and still be marked bad.
    const std::optional<double> value = Deliver(pipeline, word);
    *valid = pipeline.IsValueValid();
    return value;
}

class ValuePipelineTest : public DeviceMemoryTest {
protected:
    void TearDown() override
    {
        // The script loader and the global data outlive a single test, so both are reset here
        // before the base class cleans up.
        STKMC::SetScriptLoader({});
        STKMC::DeleteGlobalData();
        DeviceMemoryTest::TearDown();
    }

    // Script kSevenScript sets the temporary value to 7.
    void LoadSevenScript()
    {
        using Op = ScriptOp;
        testsupport::ScriptAssembler code;
        code.Script(kSevenScript).B(Op::TAD, 1).Lit(7).Op(Op::TTA).Op(Op::HLT);
        m_scripts = code.Build();
        ASSERT_FALSE(m_scripts.isEmpty());
        testsupport::ServeScriptFile(m_scripts);
    }

    static CDeviceInfo HwWord(uint32_t word, uint16_t value)
    {
        CDeviceInfo device;
        device.m_bInternal = 1;
        device.m_Device.m_nConnection = 0;
        device.m_Device.m_nAccessType = DEV_TYPE_WORD;
        device.m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, word);
        device.m_Device.m_nSize = 2;
        EXPECT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, 2));
        return device;
    }

private:
    // Owned by the fixture so that the bytes outlast LoadSevenScript.
    QByteArray m_scripts;
};

}  // namespace

TEST_F(ValuePipelineTest, EachStepTurnsTheDeviceWordIntoTheValueShown)
{
    const ValueFamily display{true, true};
    const ValueFamily lamp{false, false};
    bool valid = true;
    struct Case {
        const char* what;
        std::function<std::optional<double>()> run;
        std::optional<double> expected;
    };
    // Scaling 0..3 to 0..10 turns 2 into 6.67, so 7 with rounding and 6 without. At -2.5, rounding
    // goes down to -3 while truncation gives -2. For floats, rounding off moves the result 0.005
    // towards zero, 2.5 to 2.495. A shift of 40 acts as 40 & 31 = 8.
    const Case cases[] = {
        {"high byte of 0xFF00, signed", [] { return Masked<int16_t>(0xFF00, 0xFF00, 8, true); }, -1},
        {"high byte of 0xFF00, unsigned", [] { return Masked<uint16_t>(0xFF00, 0xFF00, 8, false); }, 255},
        {"low byte of 0x12FE, signed 32-bit", [] { return Masked<int32_t>(0x12FE, 0x00FF, 0, true); }, -2},
        {"shift uses its low 5 bits", [] { return Masked<uint16_t>(0xAB00, 0xFF00, 40, false); }, 0xAB},
        {"no mask keeps the word", [] { return Masked<uint16_t>(0xFF00, 0, 8, false); }, 0xFF00},
        {"0..3 to 0..10, source 1 rounded", [] { return Scaled<uint16_t>(1, 1, 0, 3, 0, 10); }, 3},
        {"0..3 to 0..10, source 2 rounded", [] { return Scaled<uint16_t>(2, 1, 0, 3, 0, 10); }, 7},
        {"0..3 to 0..10, source 2 unrounded", [] { return Scaled<uint16_t>(2, 0, 0, 3, 0, 10); }, 6},
        {"rounding flag 2 truncates", [] { return Scaled<uint16_t>(2, 2, 0, 3, 0, 10); }, 6},
        {"-1 scaling to -2.5 floors", [] { return Scaled<int16_t>(-1, 1, 0, 2, 0, 5); }, -3},
        {"1 scaling to 2.5 rounds up", [] { return Scaled<int16_t>(1, 1, 0, 2, 0, 5); }, 3},
        {"-1 to -2.5 unrounded truncates", [] { return Scaled<int32_t>(-1, 0, 0, 2, 0, 5); }, -2},
        {"float 2.5, rounding off", [] { return Scaled<float>(1.0f, 0, 0, 1, 0, 2.5f); }, double(2.495f)},
        {"float -2.5, rounding off", [] { return Scaled<float>(-1.0f, 0, 0, 1, 0, 2.5f); }, double(-2.495f)},
        {"float 2.5, rounding on", [] { return Scaled<float>(1.0f, 1, 0, 1, 0, 2.5f); }, 2.5},
        {"BCD 0x12A4, display", [&] { return Bcd(0x12A4, display, false, &valid); }, 4},
        {"BCD 0x12A4, lamp", [&] { return Bcd(0x12A4, lamp, false, &valid); }, std::nullopt},
        {"BCD 0x0050 scaled 0..100 to 0..200", [&] { return Bcd(0x0050, display, true, &valid); }, 100},
        {"BCD 0x00A0 scaled refuses", [&] { return Bcd(0x00A0, display, true, &valid); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<double> got = c.run();
        // Both sides must first agree on having a value; only then may expected be dereferenced
        // whenever got is filled.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_FLOAT_EQ(float(*got), float(*c.expected));
        }
    }
    // Run again for the flag alone: the word that delivers 4 is marked not valid, and the good
    // word after it must bring the flag back to true.
    Bcd(0x12A4, display, false, &valid);
    EXPECT_FALSE(valid) << "the display shows \"~\" for a bad digit";
    Bcd(0x0050, display, true, &valid);
    EXPECT_TRUE(valid);
    EXPECT_FLOAT_EQ(float(*Scaled<float>(-1.0f, 1, 0, 1, 0, 2.5f)), -2.5f);
}

TEST_F(ValuePipelineTest, BinaryToBcdPlacesOneDigitPerNibble)
{
    // Eight nibbles hold eight digits, so 99999999 is the largest value that fits and 123456789
    // loses its leading 1.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {7, 0x7}, {50, 0x50}, {100, 0x100}, {1234, 0x1234}, {99999999, 0x99999999}, {123456789, 0x23456789},
    };
    for (const auto& [value, bcd] : cases) {
        // Starts non-zero so that the 0 case passes only if the function writes its output.
        uint32_t out = 0xEEEE;
        _BinToBcd(value, &out);
        EXPECT_EQ(out, bcd) << value;
    }
}

TEST_F(ValuePipelineTest, AnOperationScriptDecidesTheValueAndKeepsItsMachine)
{
    LoadSevenScript();
    CValuePipeline<int16_t> pipeline;
    pipeline.SetScript(true, kSevenScript);
    // An empty optional doesn't equal 7, so this also fails if the script run delivers nothing.
    EXPECT_EQ(Deliver(pipeline, 1234), 7);
    EXPECT_TRUE(pipeline.HasScriptMachine());
    EXPECT_EQ(Deliver(pipeline, 99), 7) << "the same machine runs every read";
    pipeline.ReleaseScriptMachine();
    EXPECT_FALSE(pipeline.HasScriptMachine());
    pipeline.SetScript(false, kSevenScript);
    EXPECT_EQ(Deliver(pipeline, 99), 99);
}

TEST_F(ValuePipelineTest, TheRawReadReportsWhetherTheDeviceWasSeen)
{
    // Words 40 and 43 hold different values and word 41 holds the offset 3, so 0x4321 shows that
    // address 40 + 3 was read.
    const CDeviceInfo value = HwWord(40, 0x1111);
    HwWord(43, 0x4321);
    const CDeviceInfo offset = HwWord(41, 3);
    std::unique_ptr<CDeviceInfo> unscanned(UnreadPlcBit(0x500));
    unscanned->m_Device.m_nAccessType = DEV_TYPE_WORD;
    unscanned->m_Device.m_nSize = 2;
    int bufferedReads = 0;
    // Counts its calls and answers an error status, which tells the buffered path apart from the
    // DEV_STATUS_NONE of a device not yet seen.
    const auto buffered = [&](void*, int) {
        ++bufferedReads;
        return uint8_t(DEV_STATUS_ERROR);
    };

    RawValue raw = ReadRawValue(&value, nullptr, false, buffered);
    EXPECT_TRUE(raw.valid);
    EXPECT_EQ(raw.word, 0x1111u);

    raw = ReadRawValue(&value, &offset, false, buffered);
    EXPECT_TRUE(raw.valid) << "an internal value device is read at once at the offset";
    EXPECT_EQ(raw.word, 0x4321u);

    raw = ReadRawValue(unscanned.get(), nullptr, false, buffered);
    EXPECT_FALSE(raw.valid);
    EXPECT_EQ(raw.status, DEV_STATUS_NONE) << "never scanned: nothing seen";

    raw = ReadRawValue(&value, unscanned.get(), false, buffered);
    EXPECT_FALSE(raw.valid) << "an offset that is not valid leaves the value device unread";
    EXPECT_EQ(raw.status, DEV_STATUS_NONE);

    raw = ReadRawValue(unscanned.get(), &offset, false, buffered);
    EXPECT_FALSE(raw.valid);
    EXPECT_EQ(raw.status, DEV_STATUS_ERROR) << "a PLC value device comes from its buffer";
    // One call over the five reads above: just the PLC value device with a valid offset takes this
    // path.
    EXPECT_EQ(bufferedReads, 1);
    EXPECT_FALSE(ReadRawValue(nullptr, nullptr, false, buffered).valid);
}
