#include "scriven/machine/ScriptRun.h"

#include "scriven/machine/ScriptOp.h"

#include <bit>
#include <cmath>
#include <limits>

// Pointer instructions and the element access the standard functions share.

namespace {

uint32_t FloatBitsOf(uint32_t value)
{
    return std::bit_cast<uint32_t>(float(int32_t(value)));
}

// The float back as a cell's integer, truncated and held to the cell's range.
uint32_t IntegerOfFloatBits(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return uint32_t(std::numeric_limits<int32_t>::max());
    if (value < -2147483648.0f)
        return uint32_t(std::numeric_limits<int32_t>::min());
    return uint32_t(int32_t(std::trunc(value)));
}

uint32_t Mask(int width)
{
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

}  // namespace

bool CScriptRun::LoadPointer(int32_t slot, ScriptPointer& pointer)
{
    const int64_t first = int64_t(m.m_nBP) + slot;
    int32_t* cells[4];
    for (int i = 0; i < 4; ++i)
        if (!(cells[i] = Cell(first + i)))
            return false;
    // Growing the stack for a later cell may move the earlier ones.
    pointer = {*Cell(first), *Cell(first + 1), *Cell(first + 2), *Cell(first + 3)};
    return true;
}

bool CScriptRun::CheckPointer(const ScriptPointer& pointer, int64_t at)
{
    const int32_t error = pointer.Check(at);
    return error == 0 || Fail(error);
}

bool CScriptRun::ReadElement(const ScriptPointer& pointer, int64_t at, uint32_t& value)
{
    value = 0;
    return CheckPointer(pointer, at) && ReadCheckedElement(pointer, at, value);
}

bool CScriptRun::ReadCheckedElement(const ScriptPointer& pointer, int64_t at, uint32_t& value)
{
    value = 0;
    if (!ReadImage(pointer, at, value))
        return false;
    if (pointer.ConvertsCells())
        value = FloatBitsOf(value);
    return true;
}

bool CScriptRun::WriteElement(const ScriptPointer& pointer, int64_t at, uint32_t value, bool isFloat)
{
    if (!CheckPointer(pointer, at))
        return false;
    if (pointer.Type() == ScriptPointer::kTypeBool)
        value = value != 0;
    if (pointer.Type() == ScriptPointer::kTypeFloat && !isFloat)
        value = FloatBitsOf(value);
    if (pointer.ConvertsCells())
        value = IntegerOfFloatBits(value);
    return WriteImage(pointer, at, value);
}

// The P bytes at a position, little-endian and zero-extended: from the
// global memory, or from the low bytes of the local cells the position covers.
bool CScriptRun::ReadImage(const ScriptPointer& pointer, int64_t at, uint32_t& value)
{
    const int p = pointer.PointerWidth();
    if (pointer.Space() == ScriptPointer::kSpaceGlobal) {
        for (int k = 0; k < p; ++k) {
            uint8_t byte = 0;
            if (!STKMC::ReadGlobal8(int(at + k), byte))
                return Fail(STKMC::ERR_POINTER_MEMORY);
            value |= uint32_t(byte) << (8 * k);
        }
        return true;
    }
    if (pointer.Space() != ScriptPointer::kSpaceLocal)
        return Fail(STKMC::ERR_MEMORY_KIND);
    const int64_t offset = (at - pointer.base) * p;
    for (int k = 0; k < p; ++k) {
        const int32_t* cell = Cell(pointer.CellOf(offset + k));
        if (!cell)
            return false;
        const uint32_t byte = (uint32_t(*cell) >> (8 * pointer.ByteOf(offset + k))) & 0xFF;
        value |= byte << (8 * k);
    }
    return true;
}

bool CScriptRun::WriteImage(const ScriptPointer& pointer, int64_t at, uint32_t value)
{
    const int p = pointer.PointerWidth();
    const int e = pointer.ElementWidth();
    if (pointer.Space() == ScriptPointer::kSpaceGlobal) {
        for (int k = 0; k < p; ++k)
            if (!STKMC::WriteGlobal8(int(at + k), uint8_t(value >> (8 * k))))
                return Fail(STKMC::ERR_POINTER_MEMORY);
        return true;
    }
    if (pointer.Space() != ScriptPointer::kSpaceLocal)
        return Fail(STKMC::ERR_MEMORY_KIND);
    const int64_t offset = (at - pointer.base) * p;
    if (p == e) {
        int32_t* cell = Cell(pointer.CellOf(offset));
        if (!cell)
            return false;
        const uint32_t low = value & Mask(p);
        *cell = pointer.Type() == ScriptPointer::kTypeSigned16 ? int32_t(int16_t(low)) : int32_t(low);
        return true;
    }
    if (p < e) {
        // Only the covered bytes change; the cell keeps the others.
        for (int k = 0; k < p; ++k) {
            int32_t* cell = Cell(pointer.CellOf(offset + k));
            if (!cell)
                return false;
            const int shift = 8 * pointer.ByteOf(offset + k);
            const uint32_t kept = uint32_t(*cell) & ~(0xFFu << shift);
            *cell = int32_t(kept | (((value >> (8 * k)) & 0xFF) << shift));
        }
        return true;
    }
    // A wide pointer over narrow elements: each covered cell takes its share.
    for (int k = 0; k < p; k += e) {
        int32_t* cell = Cell(pointer.CellOf(offset + k));
        if (!cell)
            return false;
        *cell = int32_t((value >> (8 * k)) & Mask(e));
    }
    return true;
}

void CScriptRun::Pval(const ScriptOperands& o)
{
    ScriptPointer pointer;
    int32_t* top = Top();
    if (!top || !LoadPointer(o.w[0], pointer))
        return;
    const int64_t at = *Top();
    uint32_t value = 0;
    if (ReadElement(pointer, at, value))
        *Top() = int32_t(value);
}

// PPPP and PMMM: mode 0 pops the index cell's address, mode 1 steps the
// loaded index on top as well, mode 2 steps only the pointer.
void CScriptRun::PointerStep(const ScriptOperands& o)
{
    const int delta = m.m_nCurrentOpcode == int(ScriptOp::PPPP) ? 1 : -1;
    const int mode = o.b[0];
    int32_t address = 0;
    if (mode == 0 && !Pop(address))
        return;
    if (mode == 1 && !Top())
        return;
    ScriptPointer pointer;
    if (!LoadPointer(o.w[0], pointer))
        return;
    if (int32_t* scratch = Cell(m.m_nSP))
        *scratch = int32_t(int64_t(m.m_nBP) + o.w[0]);
    else
        return;
    const int64_t next = int64_t(pointer.index) + delta;
    if (!CheckPointer(pointer, next))
        return;
    *Cell(int64_t(m.m_nBP) + o.w[0]) = int32_t(next);
    if (mode == 1)
        *Top() = int32_t(uint32_t(*Top()) + uint32_t(delta));
}

void CScriptRun::Psta(const ScriptOperands& o)
{
    int32_t address = 0, value = 0;
    if (!PopWords({&address, &value}))
        return;
    const ScriptPointer pointer{value, ScriptPointer::MakeInfo(o.b[0], o.b[1], o.b[2]),
                                int32_t(uint32_t(m.m_nBP) + uint32_t(o.w[0])), o.w[1]};
    // Both ends of the four cells must be on the stack: the first is checked
    // too, since a negative address has a last cell that is.
    if (!CheckPointer(pointer, value) || !Cell(int64_t(address)) || !Cell(int64_t(address) + 3))
        return;
    const int32_t cells[4] = {pointer.index, pointer.info, pointer.base, pointer.length};
    for (int i = 0; i < 4; ++i)
        *Cell(int64_t(address) + i) = cells[i];
}

void CScriptRun::Pstr(const ScriptOperands& o)
{
    const int32_t* top = Top();
    if (!top)
        return;
    const ScriptPointer pointer{*top, ScriptPointer::MakeInfo(o.b[0], o.b[1], o.b[2]),
                                int32_t(uint32_t(m.m_nBP) + uint32_t(o.w[0])), o.w[1]};
    const bool valid = CheckPointer(pointer, pointer.index);
    const int64_t sp = m.m_nSP;
    if (valid && !Cell(sp + 2))
        return;
    if (valid) {
        *Cell(sp) = pointer.info;
        *Cell(sp + 1) = pointer.base;
        *Cell(sp + 2) = pointer.length;
    }
    SetSP(sp + 3);
}

// PSTC..PSTU: the pointer's index cell combined with a value, kept only when
// the new index is one the pointer at the slot may reach.
void CScriptRun::PointerCompound(const ScriptOperands& o)
{
    const int op = m.m_nCurrentOpcode - int(ScriptOp::PSTA);
    int32_t address = 0, value = 0;
    if (!PopWords({&address, &value}))
        return;
    ScriptPointer pointer;
    int32_t* cell = Cell(address);
    if (!cell || !LoadPointer(o.w[0], pointer))
        return;
    uint32_t result = 0;
    if (!Combine(op, uint32_t(*Cell(address)), uint32_t(value), false, result))
        return;
    if (CheckPointer(pointer, int32_t(result)))
        *Cell(address) = int32_t(result);
}

// RSTA..RSTU: the element at an index combined with a value and written back.
void CScriptRun::PointerStore(const ScriptOperands& o)
{
    const int op = m.m_nCurrentOpcode - int(ScriptOp::RSTA);
    int32_t index = 0, value = 0;
    if (!PopWords({&index, &value}))
        return;
    ScriptPointer pointer;
    if (!LoadPointer(o.w[0], pointer))
        return;
    uint32_t element = 0;
    if (op != OP_SET && !ReadElement(pointer, index, element))
        return;
    if (!CheckPointer(pointer, index))
        return;
    const bool isFloat = pointer.Type() == ScriptPointer::kTypeFloat &&
                         (op == OP_MUL || op == OP_DIV || op == OP_ADD || op == OP_SUB);
    uint32_t result = 0;
    if (Combine(op, element, uint32_t(value), isFloat, result))
        WriteElement(pointer, index, result, isFloat);
}
