/*
 * These tests check the factory that turns a data type and a format into a numeric formatter. They
 * cover which template instance each accepted pair gives, which pairs are refused, and which
 * limits the formatter applies when it parses text. The factory hands back an owning raw pointer
 * through its last argument, so the tests wrap it in a unique_ptr or delete it. The last two cover
 * Clone, including the settings it does not carry over.
 */
#include "kernit/resources/AbstractNumProp.h"
#include "kernit/resources/NumericProperty.h"
#include "kernit/tests/NumPropTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace numproptest;

namespace {

// A marker that is only compared, never dereferenced. Unlike a null start value, it shows whether
// a refused call wrote to the output at all.
CAbstractNumProp* const kUntouched = reinterpret_cast<CAbstractNumProp*>(0x1234);

// Each pair of T and n is a class of its own, so the cast tells int16_t from uint16_t even where
// both would format a value alike. As a plain function it fits the pointer in Made.
template <typename T, int n>
bool IsA(CAbstractNumProp* p)
{
    return dynamic_cast<CNumericProperty<T, n>*>(p) != nullptr;
}

struct Made {
    uint8_t dataType;
    uint8_t format;
    bool (*isExpected)(CAbstractNumProp*);
};

TEST(CreateNumericProp, MakesTheFormatterOfEachCombination)
{
    // The second template argument is the format minus one, except that format 16 stays 16. The
    // value type does not always follow the data type: 0x21 is signed in formats 1 to 5 but gives
    // uint32_t in format 6 and float in format 7, while 0x11 stays int16_t in format 6.
    const Made cases[] = {
        {0x11, 1, IsA<int16_t, 0>},   {0x11, 2, IsA<int16_t, 1>},   {0x11, 3, IsA<int16_t, 2>},
        {0x11, 4, IsA<int16_t, 3>},   {0x11, 5, IsA<int16_t, 4>},   {0x11, 6, IsA<int16_t, 5>},
        {0x11, 16, IsA<int16_t, 16>}, {0x12, 1, IsA<uint16_t, 0>},  {0x12, 5, IsA<uint16_t, 4>},
        {0x12, 6, IsA<uint16_t, 5>},  {0x13, 6, IsA<uint16_t, 5>},  {0x12, 16, IsA<uint16_t, 16>},
        {0x21, 1, IsA<int32_t, 0>},   {0x21, 4, IsA<int32_t, 3>},   {0x21, 6, IsA<uint32_t, 5>},
        {0x22, 6, IsA<uint32_t, 5>},  {0x23, 6, IsA<uint32_t, 5>},  {0x21, 7, IsA<float, 6>},
        {0x22, 7, IsA<float, 6>},     {0x24, 7, IsA<float, 6>},     {0x21, 16, IsA<int32_t, 16>},
        {0x22, 1, IsA<uint32_t, 0>},  {0x22, 2, IsA<uint32_t, 1>},  {0x22, 5, IsA<uint32_t, 4>},
        {0x22, 16, IsA<uint32_t, 16>},
    };
    for (const Made& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "type 0x" << int(c.dataType) << " format " << std::dec
                                        << int(c.format));
        CAbstractNumProp* made = kUntouched;
        ASSERT_TRUE(CAbstractNumProp::CreateNumericProp(c.dataType, c.format, 5, 0, false, &made));
        std::unique_ptr<CAbstractNumProp> owned(made);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(c.isExpected(made));
        // The high four bits of the data type give the size: 0x12 >> 4 is 1, so 2 bytes, and 0x24
        // >> 4 is 2, so 4 bytes.
        EXPECT_EQ(made->GetDataSize(), (c.dataType >> 4) == 1 ? 2u : 4u);
    }
}

TEST(CreateNumericProp, RefusedCombinationsLeaveTheOutputUntouched)
{
    // Some of these types do work with another format: 0x13 and 0x23 are accepted with 6, and 0x24
    // with 7. Format 7 makes a float, which the two-byte types refuse.
    const std::pair<uint8_t, uint8_t> refused[] = {
        {0x11, 7}, {0x12, 7}, {0x24, 1}, {0x24, 6}, {0x24, 16}, {0x13, 2}, {0x13, 16}, {0x23, 1},
        {0x23, 7}, {0x14, 1}, {0x14, 7}, {0x31, 1}, {0x01, 1}, {0x10, 1}, {0x25, 7}, {0x11, 9},
        {0x21, 15}, {0x21, 17}, {0x22, 255},
    };
    for (const auto& [dataType, format] : refused) {
        CAbstractNumProp* made = kUntouched;
        EXPECT_FALSE(CAbstractNumProp::CreateNumericProp(dataType, format, 5, 0, false, &made))
            << std::hex << int(dataType) << " " << int(format);
        EXPECT_EQ(made, kUntouched);
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int dataType = 0; dataType < 256; ++dataType) {
        for (uint8_t format : {0, 8}) {
            CAbstractNumProp* made = kUntouched;
            EXPECT_FALSE(CAbstractNumProp::CreateNumericProp(static_cast<uint8_t>(dataType), format, 5, 0, false, &made))
                << dataType << " " << int(format);
            EXPECT_EQ(made, kUntouched);
        }
    }
}

// The limits the factory gives show in what an entry accepts.
struct LimitCase {
    uint8_t dataType;
    uint8_t format;
    const char* text;
    // 0 means accepted, 5 above the upper limit and 6 below the lower one.
    int result;
};

TEST(CreateNumericProp, GivesEachFormatterItsLimits)
{
    // Format 4 reads hexadecimal: 7FFF is 32767 and fits, while 8000 is 32768 and is reported as
    // too large instead of wrapping to a negative value.
    const LimitCase cases[] = {
        {0x11, 1, "-32768", 0},         {0x11, 1, "-32769", 6},      {0x11, 1, "32768", 5},
        {0x11, 4, "7FFF", 0},           {0x11, 4, "8000", 5},        {0x12, 1, "65535", 0},
        {0x12, 1, "65536", 5},          {0x12, 1, "-1", 6},          {0x12, 6, "9999", 0},
        {0x11, 6, "9999", 0},           {0x21, 1, "2147483647", 0},  {0x21, 1, "-2147483648", 0},
        {0x21, 1, "2147483648", 5},     {0x22, 1, "4294967295", 0},  {0x22, 1, "4294967296", 5},
        {0x21, 6, "99999999", 0},       {0x24, 7, "3", 0},           {0x24, 7, "-3", 0},
        {0x21, 16, "ABCD", 0},
    };
    for (const LimitCase& c : cases) {
        CAbstractNumProp* made = nullptr;
        ASSERT_TRUE(CAbstractNumProp::CreateNumericProp(c.dataType, c.format, 10, 0, false, &made));
        std::unique_ptr<CAbstractNumProp> owned(made);
        Bytes value{};
        EXPECT_EQ(made->StringToValue(QString::fromLatin1(c.text), value.data()), c.result)
            << std::hex << int(c.dataType) << " " << int(c.format) << " " << c.text;
    }
    // The float limits are the largest single-precision value.
    CAbstractNumProp* made = nullptr;
    ASSERT_TRUE(CAbstractNumProp::CreateNumericProp(0x24, 7, 60, 0, false, &made));
    std::unique_ptr<CAbstractNumProp> owned(made);
    Bytes value{};
    EXPECT_EQ(made->StringToValue(QStringLiteral("340282346638528859811704183484516925440"), value.data()), 0);
    // Rounded to single precision this text would equal the limit and pass, so the comparison has
    // to happen before the value is narrowed to float.
    EXPECT_EQ(made->StringToValue(QStringLiteral("340282350000000000000000000000000000000"), value.data()), 5);
    EXPECT_EQ(made->StringToValue(QStringLiteral("-340282350000000000000000000000000000000"), value.data()), 6);
}

TEST(CreateNumericProp, CloneFormatsLikeItsSourceAndOutlivesIt)
{
    CAbstractNumProp* source = nullptr;
    ASSERT_TRUE(CAbstractNumProp::CreateNumericProp(0x11, 1, 5, 2, true, &source));
    std::unique_ptr<CAbstractNumProp> clone(source->Clone());
    ASSERT_NE(clone, nullptr);
    for (int16_t v : {int16_t(-123), int16_t(5), int16_t(0), int16_t(32767), int16_t(-32768)})
        EXPECT_EQ(Show(*clone, BytesOf(v)), Show(*source, BytesOf(v))) << v;
    // Everything after this line uses the clone alone, which must not depend on memory of its
    // source.
    delete source;
    // With two decimals and leading zeros, -123 fills five digits as 00123 and shows as -001.23.
    EXPECT_EQ(Show(*clone, BytesOf(int16_t(-123))), QStringLiteral("-001.23"));
    Bytes value{};
    EXPECT_EQ(clone->StringToValue(QStringLiteral("400"), value.data()), 5);  // 40000 > 32767
    EXPECT_TRUE((dynamic_cast<CNumericProperty<int16_t, 0>*>(clone.get()) != nullptr));
}

TEST(CreateNumericProp, CloneTakesDefaultSizeAndNoStringOptions)
{
    // The source reports 4 bytes where a uint16_t has 2 and also swaps bytes. Clone keeps neither
    // setting, so a caller that needs them must set them up again.
    CNumericProperty<uint16_t, 16> source(4, false, 0, 0, 0, 4, NUMPROP_SWAP_BYTES);
    std::unique_ptr<CAbstractNumProp> clone(source.Clone());
    EXPECT_EQ(source.GetDataSize(), 4u);
    EXPECT_EQ(clone->GetDataSize(), 2u);
    // The swap turns B, A into AB for the source; the clone shows the bytes as stored, BA.
    const Bytes value{'B', 'A'};
    EXPECT_EQ(Show(source, value), QStringLiteral("AB"));
    EXPECT_EQ(Show(*clone, value), QStringLiteral("BA"));
}

}  // namespace
