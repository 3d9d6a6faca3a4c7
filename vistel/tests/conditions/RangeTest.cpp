/*
 * Checks BCD decoding and the evaluation of a CRange, which compares one reference (the object's
 * value, a constant or a device) with a list of terms that must all hold. Devices are faked: a
 * test puts values by address into g_values, and ReadFake, handed over as the reader, looks them
 * up during Evaluate. Changing the map between two Evaluate calls therefore changes the answer of
 * the same range. The range tests share these globals and rely on SetUp to clear them.
 */
#include "vistel/conditions/BcdConvert.h"
#include "vistel/conditions/Range.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// Device values of the test by address; a missing address is not yet read.
std::map<uint32_t, uint32_t> g_values;
// Counts attempts, failed reads included, so a test can tell whether a term was reached at all.
int g_reads = 0;

uint8_t ReadFake(CDeviceInfo device, void* destination, uint16_t size)
{
    ++g_reads;
    const auto found = g_values.find(device.m_Device.m_nAddress);
    // destination stays untouched here, so a caller has to go by the status and not by the buffer.
    if (found == g_values.end())
        return DEV_STATUS_NONE;
    // The limit of 4 keeps the copy inside the stored value. On a little-endian machine a size of
    // 2 takes the low half, so a stored 0x80FF arrives complete.
    std::memcpy(destination, &found->second, std::min<uint16_t>(size, 4));
    return DEV_STATUS_VALID;
}

CDeviceInfo Device(uint32_t address, uint16_t size)
{
    CDeviceInfo device;
    device.m_Device.m_nAddress = address;
    device.m_Device.m_nSize = size;
    return device;
}

constexpr uint32_t kRef = 100;
constexpr uint32_t kOperand = 200;

class RangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_values.clear();
        g_reads = 0;
    }
};

// Copies the bytes instead of converting the number, because constants and device values travel as
// raw 32-bit words: 2.5f becomes 0x40200000, not 2.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

}  // namespace

TEST(BcdConvertTest, DecodesDigitsAndStopsAtTheFirstBadNibble)
{
    struct Case {
        uint32_t bcd;
        bool wide;
        bool ok;
        uint32_t value;
    } cases[] = {
        {0x0459, false, true, 459},      {0x9999, false, true, 9999},
        {0x12A4, false, false, 4},       {0x0123, false, true, 123},
        {0x12345678, true, true, 12345678}, {0x99, true, true, 99},
        {0xA0000001, true, false, 1},    {0x000B, false, false, 0},
    };
    // The output is checked after a failure too. Digits are taken from the lowest nibble up and
    // those before the bad one stay: 0x12A4 yields 4 and false, 0x000B yields 0 and false.
    for (const Case& c : cases) {
        uint32_t out = 0;
        bool ok;
        if (c.wide) {
            ok = _Bcd32ToBin(c.bcd, &out);
        } else {
            // The 16-bit decoder writes through a uint16_t pointer, so it gets a variable of its
            // own that is widened afterwards.
            uint16_t narrow = 0;
            ok = _Bcd16ToBin(static_cast<uint16_t>(c.bcd), &narrow);
            out = narrow;
        }
        EXPECT_EQ(ok, c.ok) << std::hex << c.bcd;
        EXPECT_EQ(out, c.value) << std::hex << c.bcd;
    }
}

// One condition per row: reference device kRef of the row's kind and size,
// one constant term.
TEST_F(RangeTest, DeviceReferenceIsDecodedByItsDataKind)
{
    struct Case {
        const char* what;
        uint8_t kind;
        uint16_t size;
        uint32_t device;
        uint8_t op;
        uint32_t constant;
        bool holds;
    } cases[] = {
        {"signed high byte of 0x80FF is -128", DATAKIND_S8_HIGH, 2, 0x80FF, CMP_LT, 0, true},
        {"... and equals -128", DATAKIND_S8_HIGH, 2, 0x80FF, CMP_EQ, 0x80, true},
        {"signed low byte of 0x12FE is -2", DATAKIND_S8_LOW, 2, 0x12FE, CMP_EQ, 0xFE, true},
        {"unsigned high byte of 0x80FF is 128", DATAKIND_U8_HIGH, 2, 0x80FF, CMP_GT, 0x7F, true},
        {"unsigned low byte of 0x12FE is 254", DATAKIND_U8_LOW, 2, 0x12FE, CMP_EQ, 254, true},
        {"BCD 0x0123 compares 123", DATAKIND_BCD16, 2, 0x0123, CMP_EQ, 123, true},
        {"BCD 0x12A4 has a bad digit", DATAKIND_BCD16, 2, 0x12A4, CMP_NE, 123, false},
        {"BCD high byte of 0x4512 is 45", DATAKIND_BCD8_HIGH, 2, 0x4512, CMP_EQ, 45, true},
        {"BCD low byte of 0x4512 is 12", DATAKIND_BCD8_LOW, 2, 0x4512, CMP_EQ, 12, true},
        {"32-bit BCD 0x99 is 99", DATAKIND_BCD32, 4, 0x99, CMP_EQ, 99, true},
        {"signed 16-bit 0xFFFF is below 0", DATAKIND_S16, 2, 0xFFFF, CMP_LT, 0, true},
        {"unsigned 16-bit 0xFFFF is above 0", DATAKIND_U16, 2, 0xFFFF, CMP_GT, 0, true},
        {"signed 32-bit compares signed", DATAKIND_S32, 4, 0xFFFFFFFF, CMP_LT, 1, true},
        {"unsigned 32-bit compares unsigned", DATAKIND_U32, 4, 0xFFFFFFFF, CMP_GT, 1, true},
        {"float compares as IEEE single", DATAKIND_FLOAT, 4, FloatBits(2.5f), CMP_GT,
         FloatBits(2.25f), true},
        {"BCD needs a 2- or 4-byte device", DATAKIND_BCD16, 1, 0x01, CMP_EQ, 1, false},
        {"a 32-bit term on a 2-byte device reads no further", DATAKIND_S32, 2, 0x0005, CMP_EQ, 5, true},
    };
    // Constants are not encoded like the device. For a high-byte kind the constant sits in the low
    // byte, so 0x80FF gives -128 and equals the constant 0x80; for BCD kinds the constant is plain
    // binary, so device 0x0123 equals 123. A bad digit makes even CMP_NE false.
    for (const Case& c : cases) {
        // Assigning the whole map also removes the value of the row before.
        g_values = {{kRef, c.device}};
        const CDeviceInfo device = Device(kRef, c.size);
        CRange range(RANGE_SRC_DEVICE, nullptr, &device, c.kind, ReadFake);
        range.AddConstTerm(c.kind, c.op, c.constant);
        // The reference comes from the device here, so this argument has no say in the result.
        uint32_t unused = 0;
        EXPECT_EQ(range.Evaluate(&unused), c.holds) << c.what;
    }
}

TEST_F(RangeTest, EveryTermMustHoldAndUnknownOperatorsNeverDo)
{
    struct Case {
        uint8_t low;
        uint8_t high;
        uint16_t value;
        bool holds;
    } cases[] = {
        {CMP_GE, CMP_LE, 20, true}, {CMP_GE, CMP_LE, 21, false}, {CMP_GE, CMP_LE, 10, true},
        {CMP_GE, CMP_LE, 9, false}, {CMP_GT, CMP_LT, 10, false}, {CMP_NE, CMP_NE, 15, true},
        {0, CMP_LE, 15, false},     {7, CMP_LE, 15, false},
    };
    for (const Case& c : cases) {
        // With the object's value as reference and constant terms only, nothing is read from a
        // device, so both the device and the reader can be null.
        CRange range(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_U16, nullptr);
        // The two terms form the interval 10 to 20: with CMP_GE and CMP_LE the values 10 and 20
        // hold, 9 fails the first term and 21 the second. Operators 0 and 7 fail at 15 although
        // the other term holds.
        range.AddConstTerm(DATAKIND_U16, c.low, 10);
        range.AddConstTerm(DATAKIND_U16, c.high, 20);
        uint32_t value = c.value;
        EXPECT_EQ(range.Evaluate(&value), c.holds)
            << int(c.low) << "/" << int(c.high) << " on " << c.value;
    }
}

TEST_F(RangeTest, WithoutTermsOnlyAnUnreadableReferenceDeviceFails)
{
    uint32_t value = 0;
    CRange objectRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_S16, ReadFake);
    EXPECT_TRUE(objectRange.Evaluate(&value));
    const int32_t constant = 5;
    CRange constRange(RANGE_SRC_CONST, &constant, nullptr, DATAKIND_S16, ReadFake);
    EXPECT_TRUE(constRange.Evaluate(&value));

    const CDeviceInfo device = Device(kRef, 2);
    CRange deviceRange(RANGE_SRC_DEVICE, nullptr, &device, DATAKIND_S16, ReadFake);
    // There is no term that could fail; the missing address alone makes the reference unreadable
    // and the answer false.
    EXPECT_FALSE(deviceRange.Evaluate(&value)) << "the device was never read";
    g_values[kRef] = 3;
    EXPECT_TRUE(deviceRange.Evaluate(&value));
}

TEST_F(RangeTest, TermsCompareTheObjectValueAConstantOrAnotherDevice)
{
    const int32_t constant = -5;
    CRange range(RANGE_SRC_CONST, &constant, nullptr, DATAKIND_S16, ReadFake);
    range.AddObjValueTerm(DATAKIND_S16, CMP_LT);  // -5 < object value
    range.AddDeviceTerm(DATAKIND_S16, CMP_GE, Device(kOperand, 2), ReadFake);  // -5 >= device
    uint32_t value = 3;

    // Now -5 < 3 and -5 >= -16 both hold.
    g_values[kOperand] = 0xFFF0;  // -16
    EXPECT_TRUE(range.Evaluate(&value));
    // The first term fails, since -5 is not below -16; the device term would still hold.
    value = 0xFFF0;  // the object's value -16 as a short
    EXPECT_FALSE(range.Evaluate(&value));
    value = 3;
    // The first term holds again with 3, so the device decides: -5 >= 0 is false.
    g_values[kOperand] = 0;
    EXPECT_FALSE(range.Evaluate(&value));
    // Erasing the entry makes the device unread, which is not the same as a device holding 0.
    g_values.erase(kOperand);
    EXPECT_FALSE(range.Evaluate(&value)) << "an unreadable operand fails its term";
}

TEST_F(RangeTest, DeviceTermsDecodeTheirOwnKind)
{
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t reference;
        uint32_t device;
        uint8_t op;
        bool holds;
    } cases[] = {
        {"0 above the signed high byte -128", DATAKIND_S8_HIGH, 0, 0x80FF, CMP_GT, true},
        {"BCD 0x0123 is 123", DATAKIND_BCD16, 123, 0x0123, CMP_EQ, true},
        {"bad BCD digit fails", DATAKIND_BCD16, 123, 0x012A, CMP_NE, false},
        {"BCD low byte 0x4512 is 12", DATAKIND_BCD8_LOW, 12, 0x4512, CMP_EQ, true},
        {"32-bit BCD 0x99 is 99", DATAKIND_BCD32, 99, 0x99, CMP_EQ, true},
        {"float operand", DATAKIND_FLOAT, FloatBits(1.5f), FloatBits(1.25f), CMP_GT, true},
    };
    // The reference is passed already decoded and only the operand is decoded by its kind: 0x80FF
    // as signed high byte is -128, so 0 > -128 holds, and 0x0123 as BCD matches the reference 123.
    for (const Case& c : cases) {
        g_values = {{kOperand, c.device}};
        CRange range(RANGE_SRC_OBJVALUE, nullptr, nullptr, c.kind, ReadFake);
        range.AddDeviceTerm(c.kind, c.op, Device(kOperand, 2), ReadFake);
        uint32_t reference = c.reference;
        EXPECT_EQ(range.Evaluate(&reference), c.holds) << c.what;
    }
}

TEST_F(RangeTest, EvaluationStopsAtTheFirstFailingTerm)
{
    CRange range(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_S16, ReadFake);
    range.AddConstTerm(DATAKIND_S16, CMP_EQ, 1);
    range.AddDeviceTerm(DATAKIND_S16, CMP_EQ, Device(kOperand, 2), ReadFake);
    uint32_t value = 2;
    EXPECT_FALSE(range.Evaluate(&value));
    // The operand has no value in the map, so reading it would also have given false; only the
    // counter shows that evaluation stopped at 2 == 1.
    EXPECT_EQ(g_reads, 0) << "the device term after a failed term is not read";
}

TEST_F(RangeTest, KindsBeyondTwelveMakeNoTermsAndFlagsReachEveryTerm)
{
    CRange range(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_S16, ReadFake);
    range.AddConstTerm(13, CMP_EQ, 1);
    range.AddObjValueTerm(200, CMP_EQ);
    range.AddDeviceTerm(13, CMP_EQ, Device(kOperand, 2), ReadFake);
    // Kinds 13 and 200 are dropped on adding, so the two terms added next get the indexes 0 and 1.
    EXPECT_EQ(range.GetTermCount(), 0u);

    range.AddConstTerm(DATAKIND_S16, CMP_EQ, 1);
    range.AddObjValueTerm(DATAKIND_U16, CMP_EQ);
    range.SetTermsFlag(0);
    EXPECT_EQ(range.GetTerm(0)->GetFlag(), 0);
    // A second, different value shows that the flag is really written and does not just match what
    // a new term starts with.
    range.SetTermsFlag(3);
    EXPECT_EQ(range.GetTerm(0)->GetFlag(), 3);
    EXPECT_EQ(range.GetTerm(1)->GetFlag(), 3);
}
