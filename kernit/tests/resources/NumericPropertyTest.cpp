/*
 * Checks both directions between the raw bytes of a value and its text: showing a value, and
 * storing a typed entry. A property is a template of a value type and a format number, where 0 is
 * signed decimal, 1 unsigned decimal, 2 octal, 3 hex, 4 binary, 5 BCD, 6 floating point and 16
 * character string. Table rows build a fresh property each and compare the text, or the result
 * code, stored bytes and message. The code page tests install a finder that supplies the converter
 * for strings, and the last test feeds shown text back in.
 */
#include "kernit/resources/NumericProperty.h"
#include "kernit/resources/Unicode.h"
#include "kernit/tests/NumPropTestSupport.h"
#include "testsupport/CodePageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace numproptest;

namespace {

constexpr int16_t kShortMax = 32767;
constexpr int16_t kShortMin = -32768;
// Negated, this is also the lower limit of a float property; min() would not do, as it is the
// smallest positive normal value.
constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ShowCase {
    const char* what;
    // Builds a new property that the caller owns. The arguments of Prop are digit count, zero
    // fill, places, maximum and minimum, then, if given, data size and a code page number combined
    // with flags such as the byte swap.
    Maker make;
    Bytes value;
    const char* expected;
};

// The limits play no part in showing a value: the 64-bit signed row has both at 0 and still shows
// the lowest int64_t.
TEST(NumericPropertyShow, EveryFormat)
{
    // The digit count covers the digits on both sides of the point but neither sign nor point:
    // -123 with 5 digits, 2 places and zero fill is padded to 00123 and shown as -001.23. Text
    // that needs more digits turns into asterisks. A signed short is widened to 32 bits for hex
    // and binary, so -1 becomes FFFFFFFF and does not fit 4 digits. 1.005f is slightly below 1.005
    // yet must show 1.01; rounding its exact binary value would give 1.00. An odd string with
    // swapped bytes loses its last byte: abc gives ba.
    const ShowCase cases[] = {
        {"short 5 digits", Prop<int16_t, 0>(5, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-32768), "-32768"},
        {"short 4 digits", Prop<int16_t, 0>(4, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-32768), "****"},
        {"unsigned short read signed", Prop<uint16_t, 0>(5, false, 0, 65535, 0), BytesOf<uint16_t>(65535), "-1"},
        {"unsigned decimal of short", Prop<int16_t, 1>(5, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-1), "65535"},
        {"places and zero fill", Prop<int16_t, 0>(5, true, 2, kShortMax, kShortMin), BytesOf<int16_t>(-123), "-001.23"},
        {"places, no zero fill", Prop<int16_t, 0>(5, false, 2, kShortMax, kShortMin), BytesOf<int16_t>(-123), "-1.23"},
        {"point before the digits", Prop<int16_t, 0>(5, true, 3, kShortMax, kShortMin), BytesOf<int16_t>(5), "00.005"},
        {"zero with places", Prop<int16_t, 0>(5, false, 2, kShortMax, kShortMin), BytesOf<int16_t>(0), "0.00"},
        {"negative below one", Prop<int16_t, 0>(5, false, 3, kShortMax, kShortMin), BytesOf<int16_t>(-5), "-0.005"},
        {"digit count 0", Prop<int16_t, 0>(0, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(7), ""},
        {"octal of a word", Prop<int16_t, 2>(6, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-1), "177777"},
        {"hex", Prop<int16_t, 3>(4, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(0x7FFF), "7FFF"},
        {"hex of negative short", Prop<int16_t, 3>(4, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-1), "****"},
        {"hex of short widens", Prop<int16_t, 3>(8, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-32768), "FFFF8000"},
        {"hex zero fill", Prop<uint16_t, 3>(4, true, 0, 65535, 0), BytesOf<uint16_t>(0xAB), "00AB"},
        {"hex of unsigned short", Prop<uint16_t, 3>(8, false, 0, 65535, 0), BytesOf<uint16_t>(0x8000), "8000"},
        {"binary of short widens", Prop<int16_t, 4>(32, false, 0, kShortMax, kShortMin), BytesOf<int16_t>(-1),
         "11111111111111111111111111111111"},
        {"binary zero fill", Prop<uint32_t, 4>(8, true, 0, 0xFFFFFFFF, 0), BytesOf<uint32_t>(5), "00000101"},
        {"BCD", Prop<uint16_t, 5>(4, false, 0, 0x9999, 0), BytesOf<uint16_t>(0x1234), "1234"},
        {"BCD invalid nibble", Prop<uint16_t, 5>(4, true, 2, 0x9999, 0), BytesOf<uint16_t>(0x12A4), "~"},
        {"BCD with places", Prop<uint16_t, 5>(4, false, 2, 0x9999, 0), BytesOf<uint16_t>(0x1234), "12.34"},
        {"BCD of short", Prop<int16_t, 5>(4, false, 0, static_cast<int16_t>(0x9999), 0), BytesOf<uint16_t>(0x9876), "9876"},
        {"BCD of 64 bits", Prop<uint64_t, 5>(16, false, 0, ~0ull, 0), BytesOf<uint64_t>(0x1234567890123456ull),
         "1234567890123456"},
        {"64-bit unsigned", Prop<uint64_t, 1>(10, false, 0, ~0ull, 0), BytesOf<uint64_t>(4294967296ull), "4294967296"},
        {"64-bit hex", Prop<uint64_t, 3>(16, false, 0, ~0ull, 0), BytesOf<uint64_t>(0xFEDCBA9876543210ull),
         "FEDCBA9876543210"},
        {"64-bit signed", Prop<int64_t, 0>(19, false, 0, 0, 0), BytesOf<int64_t>(std::numeric_limits<int64_t>::min()),
         "-9223372036854775808"},
        {"float near 1.005", Prop<float, 6>(6, false, 2, kFloatMax, -kFloatMax), BytesOf<float>(1.005f), "1.01"},
        {"float zero fill", Prop<float, 6>(6, true, 2, kFloatMax, -kFloatMax), BytesOf<float>(1.5f), "0001.50"},
        {"float too wide", Prop<float, 6>(6, true, 2, kFloatMax, -kFloatMax), BytesOf<float>(123456.5f), "******"},
        {"float negative", Prop<float, 6>(6, true, 2, kFloatMax, -kFloatMax), BytesOf<float>(-2.5f), "-0002.50"},
        {"float infinity", Prop<float, 6>(6, false, 2, kFloatMax, -kFloatMax),
         BytesOf<float>(std::numeric_limits<float>::infinity()), "****.**"},
        {"float infinity no places", Prop<float, 6>(6, false, 0, kFloatMax, -kFloatMax),
         BytesOf<float>(-std::numeric_limits<float>::infinity()), "******."},
        {"float not a number", Prop<float, 6>(5, false, 1, kFloatMax, -kFloatMax),
         BytesOf<float>(std::numeric_limits<float>::quiet_NaN()), "****.*"},
        {"double", Prop<double, 6>(10, false, 4, 1e300, -1e300), BytesOf<double>(3.14159265), "3.1416"},
        {"double infinity", Prop<double, 6>(4, false, 1, 1e300, -1e300), BytesOf<double>(kInf), "***.*"},
        {"string swapped", Prop<uint16_t, 16>(2, false, 0, 0, 0, 0, NUMPROP_SWAP_BYTES), Bytes{'B', 'A'}, "AB"},
        {"string as stored", Prop<uint16_t, 16>(2, false, 0, 0, 0), Bytes{'B', 'A'}, "BA"},
        {"string cut to the digit count", Prop<uint32_t, 16>(3, false, 0, 0, 0), Bytes{'a', 'b', 'c', 'd'}, "abc"},
        {"string of data size", Prop<uint16_t, 16>(2, false, 0, 0, 0, 6), Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g'},
         "abcdef"},
        {"string ends at zero", Prop<uint16_t, 16>(2, false, 0, 0, 0, 6), Bytes{'a', 'b', 0, 'd', 'e', 'f'}, "ab"},
        {"odd string swapped", Prop<uint8_t, 16>(1, false, 0, 0, 0, 3, NUMPROP_SWAP_BYTES), Bytes{'a', 'b', 'c'}, "ba"},
        {"string of no characters", Prop<uint16_t, 16>(0, false, 0, 0, 0), Bytes{'A', 'B'}, ""},
        {"string in the ANSI page", Prop<uint16_t, 16>(2, false, 0, 0, 0), Bytes{0xC9, 0xE9}, "\u00C9\u00E9"},
    };
    for (const ShowCase& c : cases) {
        std::unique_ptr<CAbstractNumProp> prop(c.make());
        EXPECT_EQ(Show(*prop, c.value), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST(NumericPropertyShow, InvalidValueShowsOneMarkPerDigit)
{
    // Five digits everywhere, so the expected text is five marks for each format, without point,
    // sign or zero fill. The bytes 0x12A4 are no valid BCD, but the invalid flag takes precedence
    // and gives marks, not the tilde.
    const Maker makers[] = {
        Prop<int16_t, 0>(5, true, 2, kShortMax, kShortMin), Prop<uint16_t, 3>(5, false, 0, 65535, 0),
        Prop<uint16_t, 5>(5, false, 0, 0x9999, 0),           Prop<float, 6>(5, false, 2, kFloatMax, -kFloatMax),
        Prop<uint16_t, 16>(5, false, 0, 0, 0),
    };
    for (const Maker& make : makers) {
        std::unique_ptr<CAbstractNumProp> prop(make());
        EXPECT_EQ(Show(*prop, BytesOf<uint16_t>(0x12A4), false), QStringLiteral("#####"));
        QString text = QStringLiteral("x");
        prop->ValueToString(BytesOf<uint16_t>(1).data(), 2, false, &text);
        EXPECT_EQ(text, QStringLiteral("x#####"));  // appended, not replaced
    }
    CNumericProperty<int16_t, 0> none(0, false, 0, kShortMax, kShortMin);
    EXPECT_EQ(Show(none, BytesOf<int16_t>(1), false), QString());
}

TEST(NumericPropertyShow, IsBCDAndDataSize)
{
    EXPECT_TRUE((CNumericProperty<uint16_t, 5>(4, false, 0, 0x9999, 0).IsBCD()));
    EXPECT_FALSE((CNumericProperty<uint16_t, 0>(4, false, 0, 0, 0).IsBCD()));
    EXPECT_EQ((CNumericProperty<uint8_t, 16>(4, false, 0, 0, 0).GetDataSize()), 1u);
    EXPECT_EQ((CNumericProperty<double, 6>(4, false, 0, 0, 0).GetDataSize()), 8u);
    // A given data size replaces the size of the value type, here 12 instead of 8; the digit count
    // has no part in it.
    EXPECT_EQ((CNumericProperty<uint64_t, 1>(4, false, 0, 0, 0, 12).GetDataSize()), 12u);
}

// Character strings of a project code page go through its converter.
class NumericPropertyCodePage : public testing::Test {
protected:
    // Static, since the finder is installed as a plain function pointer and has no fixture object
    // to work on; the page pointer and the counter are static for the same reason. It counts each
    // request, also those it answers with null.
    static CUnicode* Find(uint32_t codePage)
    {
        ++s_requests;
        return codePage == 9001 ? s_page : nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_page.Initialize(9001, testsupport::WriteCodePageFile(testsupport::SyntheticSingleBytePage(9001))));
        s_page = &m_page;
        s_requests = 0;
        SetCodePageFinder(&Find);
    }
    // The finder stays installed until it is replaced, while m_page ends with the fixture, so it
    // is taken out first.
    void TearDown() override { SetCodePageFinder(nullptr); }

    CUnicode m_page;
    static inline CUnicode* s_page = nullptr;
    static inline int s_requests = 0;
};

TEST_F(NumericPropertyCodePage, ConvertsThroughThePageAndKeepsTheConverter)
{
    CNumericProperty<uint32_t, 16> prop(4, false, 0, 0, 0, 0, 9001 | NUMPROP_SWAP_BYTES);
    // The bytes are swapped in pairs before conversion: 81 80 'A' 0 becomes 80 81 0 'A', and the
    // zero ends the text after two characters. So 0x80 stands for U+0410 and 0x81 for U+0411 in
    // this page.
    EXPECT_EQ(Show(prop, Bytes{0x81, 0x80, 'A', 0}), QString::fromUtf8("\u0410\u0411"));
    EXPECT_EQ(Show(prop, Bytes{'B', 'A', 0xC1, 0x82}), QString::fromUtf8("AB\u0412\u00C1"));
    // Two conversions but one request: the property keeps the converter it has found.
    EXPECT_EQ(s_requests, 1);
}

TEST_F(NumericPropertyCodePage, PageWithoutConverterShowsNothing)
{
    CNumericProperty<uint16_t, 16> prop(2, false, 0, 0, 0, 0, 9002);
    EXPECT_EQ(Show(prop, Bytes{'A', 'B'}), QString());
    EXPECT_EQ(Show(prop, Bytes{'A', 'B'}), QString());
    EXPECT_EQ(s_requests, 2);  // asked again: the page may have arrived since
}

// Entries: what is stored, what is answered, what message is left.
struct EntryCase {
    const char* what;
    Maker make;
    const char* text;
    // 0 means stored and 1 empty input; 2 is a character or form the format does not take, 3 too
    // many digits or characters, 4 too many places, 5 above the maximum and 6 below the minimum.
    int result;
    std::vector<uint8_t> stored;  // empty: the destination stays as it was
    const char* message = "";
};

// Cuts the padded buffer of BytesOf down to the bytes of the value itself, so that a row states
// just what must be written.
template <typename T>
std::vector<uint8_t> Stored(T value)
{
    const Bytes b = BytesOf(value);
    return {b.begin(), b.begin() + sizeof(T)};
}

// The message is reached through the concrete template class, so the macro tries a dynamic_cast
// for each listed instance until one fits. A property whose instance is not in the list reads as
// having no message.
const QString& MessageOf(CAbstractNumProp& prop)
{
    static const QString none;
#define FARVIEW_TRY_MESSAGE(T, n)                                    \
    if (auto* p = dynamic_cast<CNumericProperty<T, n>*>(&prop))      \
        return p->GetErrorMessage();
    FARVIEW_NUMPROP_INSTANCES(FARVIEW_TRY_MESSAGE)
#undef FARVIEW_TRY_MESSAGE
    return none;
}

TEST(NumericPropertyEntry, EveryFormat)
{
    // The table keeps c_str() pointers into both strings, so they must outlive it. 320 nines lie
    // beyond the largest double, about 1.8e308.
    static const std::string kHugeText(320, '9');
    static const std::string kHugeNegative = '-' + kHugeText;
    constexpr double kDoubleMax = std::numeric_limits<double>::max();
    const auto shortDecimal = [](uint16_t digits, uint16_t places) {
        return Prop<int16_t, 0>(digits, false, places, kShortMax, kShortMin);
    };
    const auto shortHex = Prop<int16_t, 3>(4, false, 0, kShortMax, kShortMin);
    const auto wordBcd = Prop<uint16_t, 5>(4, false, 0, 0x9999, 0);
    // Narrow limits, so that 101 and -5 fall outside while staying within the digit count of 6.
    const auto floats = Prop<float, 6>(6, false, 2, 100.0f, -3.0f);
    const auto word = Prop<uint16_t, 16>(2, false, 0, 0, 0);
    // An entry is scaled by the places: 12.3 with 2 places is stored as 1230, and -1.5 as -150. A
    // bad character outranks excess length, so 1234G in a 4-digit hex field gives 2, not 3. Limits
    // apply to the value, not to its bits: hex 8000 is 32768 and exceeds a short. BCD limits
    // compare as unsigned patterns: 0x9999 is negative as a short, yet 9999 is accepted and 12345
    // is not. Integers beyond 64 bits give 5 or 6 and must not wrap. A short string is filled up
    // with zeros.
    const std::vector<EntryCase> cases = {
        {"empty", shortDecimal(5, 0), "", 1, {}},
        {"point without places", shortDecimal(5, 0), "12.", 0, Stored<int16_t>(12)},
        {"places beyond none", shortDecimal(5, 0), "12.0", 4, {}},
        {"blank", shortDecimal(5, 0), "1 2", 2, {}},
        {"plus sign", shortDecimal(5, 0), "+5", 2, {}},
        {"minus inside", shortDecimal(5, 0), "5-", 2, {}},
        {"two points", shortDecimal(5, 2), "1.2.", 2, {}},
        {"leading zeros", shortDecimal(3, 0), "007", 0, Stored<int16_t>(7)},
        {"leading zeros count", shortDecimal(2, 0), "007", 3, {}},
        {"lone point with places", shortDecimal(5, 2), ".", 0, Stored<int16_t>(0)},
        {"lone point without places", shortDecimal(5, 0), ".", 2, {}},
        {"minus zero", shortDecimal(5, 2), "-0", 2, {}},
        {"lone minus", shortDecimal(5, 0), "-", 2, {}},
        {"zeros", shortDecimal(5, 0), "000", 0, Stored<int16_t>(0)},
        {"too many places", shortDecimal(5, 2), "1.234", 4, {}},
        {"implied point", shortDecimal(5, 2), "12.3", 0, Stored<int16_t>(1230)},
        {"whole number with places", shortDecimal(5, 2), "12", 0, Stored<int16_t>(1200)},
        {"negative", shortDecimal(5, 2), "-1.5", 0, Stored<int16_t>(-150)},
        {"above maximum", shortDecimal(5, 0), "32768", 5, {}, "Exceeded the maximum Value!"},
        {"below minimum", shortDecimal(5, 0), "-32769", 6, {}, "Exceeded the minimum Value!"},
        {"unsigned short refuses negatives", Prop<uint16_t, 0>(5, false, 0, 65535, 0), "-1", 6, {},
         "Exceeded the minimum Value!"},
        {"unsigned short whole range", Prop<uint16_t, 0>(5, false, 0, 65535, 0), "65535", 0, Stored<uint16_t>(65535)},
        {"unsigned decimal refuses a sign", Prop<uint16_t, 1>(5, false, 0, 65535, 0), "-1", 2, {}},
        {"64 bits whole", Prop<uint64_t, 1>(20, false, 0, ~0ull, 0), "4294967296", 0, Stored<uint64_t>(1ull << 32)},
        {"64 bits top", Prop<uint64_t, 1>(20, false, 0, ~0ull, 0), "18446744073709551615", 0, Stored<uint64_t>(~0ull)},
        {"beyond 64 bits", Prop<uint64_t, 1>(25, false, 0, ~0ull, 0), "18446744073709551616", 5, {},
         "Exceeded the maximum Value!"},
        {"beyond signed 64 bits", Prop<int64_t, 0>(25, false, 0, INT64_MAX, INT64_MIN), "9223372036854775808", 5, {},
         "Exceeded the maximum Value!"},
        {"below signed 64 bits", Prop<int64_t, 0>(25, false, 0, INT64_MAX, INT64_MIN), "-9223372036854775809", 6, {},
         "Exceeded the minimum Value!"},
        {"signed 64 bits bottom", Prop<int64_t, 0>(25, false, 0, INT64_MAX, INT64_MIN), "-9223372036854775808", 0,
         Stored<int64_t>(INT64_MIN)},
        {"hex", shortHex, "7fFF", 0, Stored<int16_t>(0x7FFF)},
        {"hex above short maximum", shortHex, "8000", 5, {}, "Exceeded the maximum Value!"},
        {"hex too long", shortHex, "12345", 3, {}},
        {"hex too long and bad", shortHex, "1234G", 2, {}},
        {"hex sign", shortHex, "-1", 2, {}},
        {"hex empty", shortHex, "", 1, {}},
        {"hex lower case", Prop<uint16_t, 3>(4, true, 0, 65535, 0), "ab", 0, Stored<uint16_t>(0xAB)},
        {"hex beyond 64 bits", Prop<uint64_t, 3>(20, false, 0, ~0ull, 0), "1FFFFFFFFFFFFFFFF", 5, {},
         "Exceeded the maximum Value!"},
        {"octal", Prop<uint16_t, 2>(6, false, 0, 65535, 0), "177777", 0, Stored<uint16_t>(0xFFFF)},
        {"octal digit", Prop<uint16_t, 2>(6, false, 0, 65535, 0), "8", 2, {}},
        {"binary", Prop<uint16_t, 4>(16, false, 0, 65535, 0), "101", 0, Stored<uint16_t>(5)},
        {"binary digit", Prop<uint16_t, 4>(16, false, 0, 65535, 0), "102", 2, {}},
        {"BCD", wordBcd, "1234", 0, Stored<uint16_t>(0x1234)},
        {"BCD with places", Prop<uint16_t, 5>(4, false, 2, 0x9999, 0), "12.3", 0, Stored<uint16_t>(0x1230)},
        {"BCD too many places", Prop<uint16_t, 5>(4, false, 2, 0x9999, 0), "1.234", 4, {}},
        {"BCD point without places", wordBcd, "12.", 2, {}},
        {"BCD places beyond none", wordBcd, "1.5", 2, {}},
        {"BCD sign", wordBcd, "-12", 2, {}},
        {"BCD above maximum", Prop<uint16_t, 5>(5, false, 0, 0x9999, 0), "12345", 5, {}, "Exceeded the maximum Value!"},
        {"short BCD above maximum", Prop<int16_t, 5>(5, false, 0, static_cast<int16_t>(0x9999), 0), "12345", 5, {},
         "Exceeded the maximum Value!"},
        {"short BCD top", Prop<int16_t, 5>(5, false, 0, static_cast<int16_t>(0x9999), 0), "9999", 0,
         Stored<uint16_t>(0x9999)},
        {"BCD beyond 64 bits", Prop<uint64_t, 5>(20, false, 0, ~0ull, 0), "12345678901234567", 5, {},
         "Exceeded the maximum Value!"},
        {"float", floats, "1.005", 0, Stored<float>(1.005f)},
        {"float places unlimited", floats, "1.00001", 0, Stored<float>(1.00001f)},
        {"float digits", floats, "1234567", 3, {}},
        {"float exponent", floats, "1e5", 2, {}},
        {"float lone point", floats, ".", 0, Stored<float>(0.0f)},
        {"float below minimum", floats, "-5", 6, {}, "Exceeded the minimum Value."},
        {"float above maximum", floats, "101", 5, {}, "Exceeded the maximum Value!"},
        {"beyond double", Prop<double, 6>(400, false, 2, kDoubleMax, -kDoubleMax), kHugeText.c_str(), 5, {},
         "Exceeded the maximum Value!"},
        {"below double", Prop<double, 6>(400, false, 2, kDoubleMax, -kDoubleMax), kHugeNegative.c_str(), 6, {},
         "Exceeded the minimum Value."},
        {"double", Prop<double, 6>(6, false, 2, 1e300, -1e300), "-0.1", 0, Stored<double>(-0.1)},
        {"string", word, "AB", 0, {'A', 'B'}},
        {"string short", word, "A", 0, {'A', 0}},
        {"string too long", word, "ABC", 3, {}, "Exceeded the max length."},
        {"string empty", word, "", 1, {}, "No Input Data!"},
        {"string outside ANSI", word, "\u03A9", 0, {'?', 0}},
        {"string longer than the value", Prop<uint16_t, 16>(4, false, 0, 0, 0), "ABC", 3, {},
         "Exceeded the max length."},
        {"string of data size", Prop<uint8_t, 16>(8, false, 0, 0, 0, 4), "ABCD", 0, {'A', 'B', 'C', 'D'}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CAbstractNumProp> prop(c.make());
        Bytes value;
        // A filler other than zero, so that a written zero differs from an untouched byte.
        value.fill(0xCC);
        EXPECT_EQ(prop->StringToValue(QString::fromUtf8(c.text), value.data()), c.result);
        // A refused entry has no stored bytes, so the whole buffer must still hold the filler. For
        // 12 in a short, a little-endian machine expects 0C 00 and then CC to the end.
        std::vector<uint8_t> expected = c.stored;
        expected.resize(value.size(), 0xCC);  // nothing beyond the value is written
        EXPECT_EQ(std::vector<uint8_t>(value.begin(), value.end()), expected);
        EXPECT_EQ(MessageOf(*prop), QString::fromUtf8(c.message));
    }
}

TEST(NumericPropertyEntry, ResultsWithoutMessageKeepTheLastOne)
{
    CNumericProperty<int16_t, 0> prop(5, false, 2, kShortMax, kShortMin);
    Bytes value{};
    // With 2 places 400 becomes 40000, which is above 32767.
    EXPECT_EQ(prop.StringToValue(QStringLiteral("400"), value.data()), 5);
    const QString message = prop.GetErrorMessage();
    // In turn these give results 1, 2, 3, 4 and 0. Even the successful last entry leaves the old
    // message in place, so a message says nothing about the latest entry unless its result sets
    // one.
    for (const char* text : {"", "x", "123456", "1.234", "1.5"})
        prop.StringToValue(QString::fromLatin1(text), value.data());
    EXPECT_EQ(prop.GetErrorMessage(), message);
}

TEST(NumericPropertyEntry, ShownValuesReadBack)
{
    // With these settings -5 shows as -0000.005, which has exactly the 7 digits an entry may have,
    // as the sign is not counted. Zero must show without a sign, because -0 would be refused.
    CNumericProperty<int32_t, 0> prop(7, true, 3, INT32_MAX, INT32_MIN);
    for (int32_t v : {-1234567, -5, 0, 7, 1000, 9999999}) {
        // Starts as zeros because the whole buffer is compared, including the bytes after the four
        // of the value.
        Bytes value{};
        const QString shown = Show(prop, BytesOf(v));
        ASSERT_EQ(prop.StringToValue(shown, value.data()), 0) << shown.toStdString();
        EXPECT_EQ(value, BytesOf(v)) << shown.toStdString();
    }
}

}  // namespace
