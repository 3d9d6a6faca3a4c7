#include "scriven/machine/ScriptPointer.h"

#include "scriven/machine/STKMC.h"

int ScriptPointer::PointerWidth() const
{
    switch (Type()) {
    case 11: return 1;
    case 12: case 13: return 2;
    case 10: case 14: case 15: case 17: return 4;
    default: return 0;
    }
}

int ScriptPointer::ElementWidth() const
{
    switch (Kind()) {
    case 2: return 1;
    case 3: case 4: return 2;
    case 1: case 5: case 6: case 8: return 4;
    default: return 0;
    }
}

int32_t ScriptPointer::Check(int64_t at) const
{
    const int p = PointerWidth();
    const int e = ElementWidth();
    if (p == 0 || e == 0)
        return STKMC::ERR_MEMORY_TYPE;
    // Positions the array's byte image holds at this pointer's width.
    const int64_t positions = int64_t(length) * e / p;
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
