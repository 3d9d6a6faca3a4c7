/*
 * Checks the word helpers that take a masked field out of a word, put one back, add and subtract
 * with wrap-around, and step one digit of a value. SetField chains SplitWord and JoinWord the way
 * a masked write does, and Param packs the parameter of a digit step. In the digit tables an empty
 * optional means that the step is refused.
 */
#include "vistel/actions/WordArithmetic.h"

#include <gtest/gtest.h>

namespace {

// Only the bits of current outside the mask survive. For 0x12AB, mask 0xFF00 and shift 8, 0xAB is
// kept and operand 0x34 moves up, giving 0x34AB.
template <class T>
T SetField(T current, T operand, uint32_t mask, uint32_t shift)
{
    const WordField<T> split = SplitWord(current, mask, shift);
    return JoinWord(operand, split, mask, shift);
}

// The flag fills bits 0-7, the digit position (1 is the lowest digit) bits 8-15 and the step bits
// 16-31, so Param(1, 2, 1) is 0x00010201.
uint32_t Param(uint8_t bcd, uint8_t position, uint16_t step)
{
    return bcd | (uint32_t(position) << 8) | (uint32_t(step) << 16);
}

}  // namespace

TEST(WordArithmeticTest, MaskedFieldsKeepTheOtherByte)
{
    EXPECT_EQ(uint16_t(SetField<int16_t>(0x12AB, 0x34, 0xFF00, 8)), 0x34AB);
    EXPECT_EQ(uint16_t(SetField<int16_t>(0x12AB, -1, 0xFF00, 8)), 0xFFAB)
        << "a negative signed result is cut to its byte";
    EXPECT_EQ(uint16_t(SetField<int16_t>(0x12AB, 0x34, 0x00FF, 0)), 0x1234);
    EXPECT_EQ(SetField<uint16_t>(0x12AB, 0x34, 0xFF00, 8), 0x34AB);
    EXPECT_EQ(SetField<uint16_t>(0x12AB, 0x5678, 0, 0), 0x5678) << "no mask: the whole value";

    const WordField<int16_t> split = SplitWord<int16_t>(int16_t(0x80AB), 0xFF00, 8);
    EXPECT_EQ(split.field, 0x80) << "the field moves down unsigned";
    EXPECT_EQ(uint16_t(split.kept), 0x00AB);
    // The sum 0x81 goes back above the kept 0xAB; a sign-extended field would have started from
    // -128.
    const int16_t added = AddWrapped<int16_t>(split.field, 1);
    EXPECT_EQ(uint16_t(JoinWord(added, split, 0xFF00, 8)), 0x81AB);
}

TEST(WordArithmeticTest, AdditionAndSubtractionWrapInTheirType)
{
    EXPECT_EQ(SubtractWrapped<uint16_t>(0, 1), 0xFFFF);
    EXPECT_EQ(AddWrapped<int16_t>(0x7FFF, 1), int16_t(-32768));
    EXPECT_EQ(AddWrapped<uint32_t>(0xFFFFFFFF, 2), 1u);
    EXPECT_FLOAT_EQ(SubtractWrapped<float>(1.5f, 2.0f), -0.5f);
}

TEST(WordArithmeticTest, DigitStepTable)
{
    struct Case {
        const char* what;
        uint32_t value;
        uint32_t parameter;
        int digits;
        std::optional<uint32_t> result;
    } cases[] = {
        {"BCD 9 + 1 wraps without carry", 0x0019, Param(1, 1, 1), 4, 0x0010},
        {"BCD 0 - 1 wraps to 9", 0x0010, Param(1, 1, 0xFFFF), 4, 0x0019},
        {"BCD digit above 9", 0x001A, Param(1, 1, 1), 4, std::nullopt},
        {"BCD second digit", 0x0095, Param(1, 2, 1), 4, 0x0005},
        {"hexadecimal F + 1 wraps", 0x00F0, Param(0, 2, 1), 4, 0x0000},
        {"hexadecimal step of 3", 0x1234, Param(0, 4, 3), 4, 0x4234},
        {"flag above 1", 0x0001, Param(2, 1, 1), 4, std::nullopt},
        {"position 0", 0x0001, Param(0, 0, 1), 4, std::nullopt},
        {"position 5 of a 16-bit value", 0x0001, Param(0, 5, 1), 4, std::nullopt},
        {"position 8 of a 32-bit value", 0x10000000, Param(0, 8, 1), 8, 0x20000000},
        {"position 9 of a 32-bit value", 0x0001, Param(0, 9, 1), 8, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepDigit(c.value, c.parameter, c.digits), c.result) << c.what;
}

TEST(WordArithmeticTest, DigitStepOfTypedValues)
{
    EXPECT_EQ(StepDigitOf<int16_t>(int16_t(0x0019), Param(1, 1, 1)), int16_t(0x0010));
    EXPECT_EQ(StepDigitOf<int16_t>(int16_t(0x0019), Param(1, 5, 1)), std::nullopt);
    EXPECT_EQ(StepDigitOf<int32_t>(0x00100000, Param(1, 6, 1)), 0x00200000);
    // 25.7 is cut to 25, which is 0x19; its last hexadecimal digit steps to A, and 0x1A is 26.
    EXPECT_EQ(StepDigitOf<float>(25.7f, Param(0, 1, 1)), 26.0f) << "the integer part steps";
}
