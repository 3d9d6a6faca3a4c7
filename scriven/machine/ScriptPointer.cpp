#include "scriven/machine/ScriptPointer.h"

#include "scriven/machine/STKMC.h"

int32_t ScriptPointer::Check(int64_t at) const
{
    const int p = PointerWidth();
    const int e = ElementWidth();
    if (p == 0 || e == 0)
        return STKMC::ERR_MEMORY_TYPE;
    // Positions the array's byte image holds at this pointer's width (a
    // width of 1, 2 or 4: a shift where the bytes are not negative).
    const int64_t bytes = int64_t(length) * e;
    const int64_t positions = bytes >= 0 ? bytes >> (p == 4 ? 2 : p - 1) : bytes / p;
    if (at < base || at >= int64_t(base) + positions)
        return STKMC::ERR_POINTER_MEMORY;
    if (Space() == kSpaceGlobal && (at < 0 || at + p > STKMC::kGlobalDataSize))
        return STKMC::ERR_POINTER_MEMORY;
    if (Space() == kSpaceLocal && CellOf((at - base) * p) < 0)
        return STKMC::ERR_POINTER_MEMORY;
    return 0;
}

int32_t ScriptPointer::CheckRun(int64_t count) const
{
    if (const int32_t error = Check(index))
        return error;
    return count <= 0 ? 0 : Check(int64_t(index) + count - 1);
}
