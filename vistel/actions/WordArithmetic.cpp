/*
 * Steps one 4-bit digit of a word and leaves the others alone, with no carry or borrow between
 * digits.
 */
#include "vistel/actions/WordArithmetic.h"

std::optional<uint32_t> StepDigit(uint32_t value, uint32_t parameter, int digits)
{
    const DigitStepParameter step = DigitStepParameter::Decode(parameter);
    if (step.bcd > 1 || step.position == 0 || step.position > digits)
        return std::nullopt;
    const unsigned at = 4u * (step.position - 1u);
    uint32_t digit = (value >> at) & 0xF;
    if (step.bcd == 1) {
        if (digit > 9)
            return std::nullopt;
        digit = (digit + step.step) & 0xF;
        // Stepping 9 up by one gives 10, which wraps to 0; stepping 0 down gives 15, which wraps
        // to 9.
        if (digit == 10)
            digit = 0;
        else if (digit == 15)
            digit = 9;
    } else {
        digit = (digit + step.step) & 0xF;
    }
    return (value & ~(0xFu << at)) | (digit << at);
}
