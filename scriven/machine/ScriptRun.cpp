/*
 * Runs a script's byte code on the stack machine held in STKMC. Execute picks a loop; each
 * instruction is fetched or taken already decoded, and its opcode picks a handler from the table
 * in At. Handlers work on the machine's stack cells, registers, temp value, global memory and
 * devices, and report trouble by setting the machine's error code instead of throwing. FinishStep
 * then looks at the watchdog and lets an armed trap turn the error back into a running state, and
 * the loop ends on an error code that is left. SP names the next free cell, so the top word lies
 * at SP - 1.
 */
#include "scriven/machine/ScriptRun.h"

#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "kernit/storage/ProductInfo.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "scriven/machine/ScriptFunctions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <optional>
#include <span>
#include <ostream>
#include <vector>

namespace {

// Operators of the binary instructions, in the order of their opcodes.
enum IntOp { ADD, SUB, MUL, DVD, MOD, BAD, BEO, BBR, TLS, TGT, EQL, NEQ, LSS, GEQ, GTR, LEQ };
// These values are template arguments that select a case in FloatBinary. They are neither opcode
// numbers nor the OP_ values that Combine takes.
enum FloatOp { FMUL, FDVD, FADD, FSUB, FEQL, FNEQ, FLSS, FLEQ, FGTR, FGEQ };

constexpr int32_t kTypeBool = kScriptTypeBool;
constexpr int32_t kTypeFloat = kScriptTypeFloat;
// Types and kinds are separate numberings. A type comes with local, global and temp stores, a kind
// comes with a device address, so device handlers must compare against the kKind values.
constexpr int32_t kKindUnsigned32 = 2;
constexpr int32_t kKindFloat = 7;
// GlobalAddress accepts 0 to 1023. Pointer access does not use this bound; ScriptPointer checks
// against STKMC::kGlobalDataSize.
constexpr int32_t kGlobalVariables = 1024;

// A float shares the 32-bit integer cells as its bit pattern, so 1.0f is held as 0x3F800000. These
// two reinterpret the bits; an ordinary cast would convert the value.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// The attribute lets the compiler check the arguments against the format string as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts the text at 159 characters and the final zero. Longer output, such as the
    // stack dump, is therefore appended from several calls.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// m_wrappers is null when the current device access is not a CActionMemWrapAccess, because the
// pointer form of dynamic_cast gives null instead of throwing.
CScriptRun::CScriptRun(STKMC& machine, bool direct, std::istream* in, std::ostream* out, bool trace)
    : m(machine), m_devices(CScriptDeviceAccess::Current()),
      m_wrappers(dynamic_cast<CActionMemWrapAccess*>(&m_devices)), m_direct(direct), m_in(in),
      m_out(out), m_trace(trace)
{
    // The watchdog's time starts at construction, so any delay before Execute counts against it.
    m_startTick = Now();
}

// The watchdog counts seconds and looks often (after every device access):
// the cheap reading serves it.
uint64_t CScriptRun::Now() const
{
    return platform::CurrentClock().CoarseTickCount64();
}

void CScriptRun::Execute()
{
    // RunDecoded writes no trace line, so a traced run has to take the loop that goes through
    // Step.
    if (m_trace || STKMC::t_fetching.load(std::memory_order_relaxed))
        ExecuteFetching();
    else
        ExecuteDecoded();
    // A regular halt leaves ERR_STOPPED and prints nothing; any other end is reported with the
    // position of the last instruction.
    if (m.m_nErrorCode != STKMC::ERR_STOPPED)
        WriteTail(STKMC::ErrorText(m.m_nErrorCode));
}

// Fetches each instruction from the code bytes just before running it, and can stop after a fixed
// number of steps.
void CScriptRun::ExecuteFetching()
{
    const uint64_t limit = STKMC::t_stepLimit.load();
    // Counting from 1 makes a limit of 3 run exactly three instructions: the fourth pass finds 4 >
    // 3. A limit of 0 means no limit. The break skips FinishStep, so a trap cannot catch this
    // stop, whereas it can catch the timed watchdog.
    for (m_steps = 1;; ++m_steps) {
        if (limit != 0 && m_steps > limit) {
            m.m_nErrorCode = STKMC::ERR_WATCHDOG;
            break;
        }
        Step();
        // The error code is tested after this call and not before, because a trap may have set it
        // back to running.
        FinishStep();
        if (m.m_nErrorCode != STKMC::ERR_RUNNING)
            break;
    }
}

// What follows every instruction, however it ran.
void CScriptRun::FinishStep()
{
    // A warning comes from a shift count out of range. It changes no error code, and it is cleared
    // even without tracing so that it does not carry over to the next instruction.
    if (m_warning) {
        m_warning = false;
        if (m_trace)
            WriteTail(STKMC::ErrorText(STKMC::ERR_VALUE_RANGE));
    }
    // The watchdog goes first so that its error can still be trapped in the same step.
    CheckWatchdog();
    CatchError();
}

// When the fetch fails no handler runs; the error code is already set and m_nPC still points at
// the instruction.
void CScriptRun::Step()
{
    ScriptOperands operands;
    if (!Fetch(operands))
        return;
    if (m_trace)
        WriteTrace(operands);
    (this->*m_instruction->handler)(operands);
}

bool CScriptRun::Fetch(ScriptOperands& operands)
{
    // Error messages and the look-back of the increments count from the opcode's own position,
    // which m_nPC loses once it is advanced.
    m_opcodePC = m.m_nPC;
    uint8_t opcode = 0;
    int32_t next = 0;
    const CScriptCode::Read read = CScriptCode::ReadInstruction(
        std::span<const uint8_t>(m.m_pCodeBase, m.m_nCodeSize), m.m_nPC, opcode, operands, next);
    if (read == CScriptCode::Read::BadOpcode)
        return Fail(STKMC::ERR_ILLEGAL_OPCODE);
    // The opcode is recorded before the operands are judged, so after a short read the machine
    // still names the instruction that failed.
    m.m_nCurrentOpcode = opcode;
    m_instruction = &At(opcode);
    if (read == CScriptCode::Read::ShortOperands)
        return Fail(STKMC::ERR_ILLEGAL_OPCODE);
    // m_nPC moves on before the handler runs. Branches can then simply overwrite it, and CAL can
    // save it as the return address.
    m.m_nPC = next;
    return true;
}

// A decoded instruction run by its handler, as Step would run it: a
// position that cannot be fetched from is fetched again, to fail the same way.
void CScriptRun::RunDecoded(const CScriptCode::Decoded& instruction)
{
    if (instruction.form == CScriptCode::kFetchFails) {
        m.m_nPC = instruction.pc;
        Step();
        return;
    }
    // This sets the same state as Fetch, so a handler need not know which loop called it.
    m_opcodePC = instruction.pc;
    m.m_nPC = instruction.next;
    m.m_nCurrentOpcode = instruction.opcode;
    m_instruction = &At(instruction.opcode);
    (this->*m_instruction->handler)(instruction.operands);
}

// Turns a run that takes too long into ERR_WATCHDOG. An error that is already set is kept and not
// replaced.
void CScriptRun::CheckWatchdog()
{
    if (m.m_nErrorCode != STKMC::ERR_RUNNING)
        return;
    // Reading the clock costs more than most instructions; a watchdog of
    // seconds loses nothing when it looks once every thousand or so of them.
    // An instruction that may have waited (a standard function, a device
    // access) is followed by a look at once: a loop of sleeps or slow reads
    // would otherwise run far past its watchdog.
    if (++m_sinceClock < kClockEvery && !m_clockDue)
        return;
    m_sinceClock = 0;
    m_clockDue = false;
    const uint64_t elapsed = Now() - m_startTick;
    // The monitored loop counts whole seconds, the direct loop exact ones.
    const double seconds = m_direct ? double(elapsed) / 1000.0 : double(elapsed / 1000);
    // The comparison is strict. With a limit of 2 and 2500 ms elapsed, the direct loop sees 2.5
    // and stops, while the monitored loop sees 2 and goes on until 3000 ms.
    if (seconds > STKMC::GetWatchDogTime())
        Fail(STKMC::ERR_WATCHDOG);
}

// Gives an error to the trap of the current call level. Outer levels are not searched, so an error
// in a called function is not caught by a trap its caller armed.
void CScriptRun::CatchError()
{
    const int32_t error = m.m_nErrorCode;
    if (error == STKMC::ERR_RUNNING || error == STKMC::ERR_STOPPED)
        return;
    // The monitored loop leaves the first two call levels to the error.
    if (!m_direct && m_callLevel < 2)
        return;
    if (!m.m_process.trapArmed[size_t(m_callLevel)])
        return;
    m.m_nLastError = error;
    m.m_nErrorCode = STKMC::ERR_RUNNING;
    // The trap is spent before its handler starts. A second error at this level ends the run
    // unless ERS arms the trap again, which keeps a failing handler from looping.
    m.m_process.trapArmed[size_t(m_callLevel)] = false;
    // The handler gets the full watchdog time. Without this restart a trapped watchdog error would
    // come back at the next look at the clock.
    m_startTick = Now();
    // With handler 0 the run goes on from m_nPC, which after a successful fetch is normally the
    // instruction behind the failing one.
    if (const int32_t handler = m.m_process.trapHandler[size_t(m_callLevel)])
        m.m_nPC = handler;
}

// Stack cells.

int32_t* CScriptRun::GrowTo(int64_t index)
{
    // Makes the cell at `index` exist and returns it, or fails with null. New cells are 0.
    if (index < 0) {
        Fail(STKMC::ERR_MEMORY);
        return nullptr;
    }
    // The 512 cells of headroom count toward the ceiling, so the highest index that can be reached
    // this way is kMaxStackSize - 512. Index 1000 gives a stack size of 1512.
    if (index + 512 > STKMC::kMaxStackSize) {
        Fail(STKMC::ERR_MEMORY);
        return nullptr;
    }
    // The grown size stays with the machine for its later runs.
    m.m_nStackSize = int32_t(index + 512);
    // The resize may move the cells in memory. A pointer to a cell taken before a call that can
    // grow the stack must be looked up again afterwards.
    m.m_stack.resize(size_t(m.m_nStackSize) + 1, 0);
    m.m_process.stackLimit = m.m_nStackSize;
    return &m.m_stack[size_t(index)];
}

// Pops words into the given places, deepest first; with too few words on
// the stack nothing is popped.
bool CScriptRun::PopWords(std::initializer_list<int32_t*> places)
{
    // Both ends are looked up before anything is written. The deepest shows whether enough words
    // exist, and the top makes the stack grow if DSP moved SP past its end, so the loop can
    // dereference the words between.
    const int count = int(places.size());
    const int32_t* deepest = Below(count);
    if (!deepest || !Below(1))
        return false;
    // The depth runs down while the places run forward: for {&address, &value}, address takes
    // Below(2) and value takes Below(1).
    int depth = count;
    for (int32_t* place : places)
        *place = *Below(depth--);
    m.m_nSP -= count;
    return true;
}

// Devices, the temp value, code look-back and global addresses.

CScriptRun::Device CScriptRun::MakeDevice(int32_t kind, int32_t low, int32_t high)
{
    // Rebuilds the eight code bytes from the two words, lowest byte first whatever the host's byte
    // order: a low word of 0x04030201 gives 01 02 03 04.
    uint8_t code[8];
    for (int i = 0; i < 4; ++i) {
        code[i] = uint8_t(uint32_t(low) >> (8 * i));
        code[4 + i] = uint8_t(uint32_t(high) >> (8 * i));
    }
    Device device;
    device.kind = kind;
    DecodeDeviceCode(code, sizeof code, device.info, DataSizeOfKind(kind));
    device.info.m_Device.MakeDeviceKey();
    return device;
}

// Overwrites the row and returns it by reference, so the result changes if the same row is
// resolved again for another device. The three raw words stay beside the resolved device as its
// identity.
const CScriptRun::KnownDevice& CScriptRun::Resolve(KnownDevice& row, int32_t kind, int32_t low,
                                                   int32_t high)
{
    const Device device = MakeDevice(kind, low, high);
    row.valid = true;
    row.kind = kind;
    row.low = low;
    row.high = high;
    row.device = CResolvedDevice::Resolve(device.info, uint16_t(DataSizeOfKind(kind)));
    return row;
}

// The increments of an expression read their target back from the fixed
// sequence the code generator put before them; `back` counts bytes before
// the opcode.
bool CScriptRun::CodeBefore(int back, platform::ByteReader& code) const
{
    code = platform::ByteReader(m.m_pCodeBase, m.m_nCodeSize);
    // The subtraction is done in 64 bits, and a position before the start of the code is refused
    // ahead of the seek, where it would turn into a huge unsigned offset.
    const int64_t at = int64_t(m_opcodePC) - back;
    return at >= 0 && code.Seek(size_t(at));
}

bool CScriptRun::CodeWordBefore(int back, int32_t& value) const
{
    platform::ByteReader code;
    if (CodeBefore(back, code))
        value = code.ReadI32();
    return code.Ok();
}

bool CScriptRun::CodeByteBefore(int back, uint8_t& value) const
{
    platform::ByteReader code;
    if (CodeBefore(back, code))
        value = code.ReadU8();
    return code.Ok();
}

// An address in range ends the test at once; otherwise Fail records the error and its result
// becomes the answer, so callers just return.
bool CScriptRun::GlobalAddress(int32_t address)
{
    return (address >= 0 && address < kGlobalVariables) || Fail(STKMC::ERR_GLOBAL_MEMORY);
}

// Arithmetic.

uint32_t CScriptRun::Shift(uint32_t value, int32_t count, bool left)
{
    // A count of 0 to 32 passes silently. Others only raise the warning; the value still comes
    // from Shifted and the run goes on.
    if (count < 0 || count > 32)
        m_warning = true;
    return Shifted(value, count, left);
}

// Computes `left op right` for the compound stores on raw 32-bit words. On false the error is
// already set and `result` is untouched, so callers must not store it.
bool CScriptRun::Combine(int op, uint32_t left, uint32_t right, bool isFloat, uint32_t& result)
{
    // The divisor is tested as bits and before the float branch, so a float store divided by +0.0
    // fails too. FDVD has no such test.
    if ((op == OP_DIV || op == OP_MOD) && right == 0)
        return Fail(STKMC::ERR_DIVISION_BY_ZERO);
    // For these five operators a float target is computed as float. The remaining ones fall
    // through and work on its bit pattern as an integer.
    if (isFloat && (op == OP_SET || op == OP_MUL || op == OP_DIV || op == OP_ADD || op == OP_SUB)) {
        const float l = AsFloat(left), r = AsFloat(right);
        switch (op) {
        case OP_SET: result = right; break;
        case OP_MUL: result = Bits(l * r); break;
        case OP_DIV: result = Bits(l / r); break;
        case OP_ADD: result = Bits(l + r); break;
        default: result = Bits(l - r); break;
        }
        return true;
    }
    // Unsigned operands make overflow wrap, where signed ones would be undefined: 0x7FFFFFFF + 1
    // gives 0x80000000. Division depends on the sign and goes through the signed helpers.
    switch (op) {
    case OP_SET: result = right; break;
    case OP_MUL: result = left * right; break;
    case OP_DIV: result = uint32_t(SignedDivide(int32_t(left), int32_t(right))); break;
    case OP_MOD: result = uint32_t(SignedRemainder(int32_t(left), int32_t(right))); break;
    case OP_ADD: result = left + right; break;
    case OP_SUB: result = left - right; break;
    case OP_AND: result = left & right; break;
    case OP_XOR: result = left ^ right; break;
    case OP_OR: result = left | right; break;
    case OP_SHL: result = Shift(left, int32_t(right), true); break;
    default: result = Shift(left, int32_t(right), false); break;
    }
    return true;
}

// Adding uint32_t(-1) is the same as subtracting 1 modulo 2^32, so one addition serves both
// directions and 0 stepped down becomes 0xFFFFFFFF.
uint32_t CScriptRun::Step(uint32_t value, bool isFloat, int delta)
{
    return isFloat ? Bits(AsFloat(value) + float(delta)) : value + uint32_t(delta);
}

// Output: only when the host gave a stream.

void CScriptRun::Print(const std::string& text)
{
    if (m_out)
        *m_out << text;
}

void CScriptRun::WriteTail(const char* text)
{
    // m_opcodePC is printed because m_nPC has usually moved past the instruction by now.
    Print(Format("\n%s at %4d in process %d\n", text, m_opcodePC, m.m_nCurrentProcess));
}

void CScriptRun::WriteTrace(const ScriptOperands& o)
{
    std::string line = Format("CPU:%4d PC:%4d BP:%4d", m.m_nCurrentProcess, m_opcodePC, m.m_nBP);
    line += Format(" SP:%4d TOS:", m.m_nSP);
    // SP can point past the cells that exist, so the top word is read only inside the vector. The
    // ten blanks are as wide as a printed word and keep the columns aligned.
    if (m.m_nSP > 0 && m.m_nSP - 1 < int32_t(m.m_stack.size()))
        line += Format("0x%08X", uint32_t(m.m_stack[size_t(m.m_nSP - 1)]));
    else
        line += "          ";
    line += Format(" %s", At(m.m_nCurrentOpcode).name);
    switch (At(m.m_nCurrentOpcode).layout) {
    case OperandLayout::None: break;
    case OperandLayout::B: line += Format("%28d", o.b[0]); break;
    case OperandLayout::W: line += Format("%28d", o.w[0]); break;
    case OperandLayout::BB: line += Format("%8d%20d", o.b[0], o.b[1]); break;
    case OperandLayout::BW: line += Format("%8d%20d", o.b[0], o.w[0]); break;
    case OperandLayout::BWW:
        // The second word is the high half of a device code, so printing it first makes the two
        // read as one 64-bit number.
        line += Format("  0x%04X  0x%08X%08X", o.b[0], uint32_t(o.w[1]), uint32_t(o.w[0]));
        break;
    case OperandLayout::F: line += Format("%28f", double(o.f)); break;
    case OperandLayout::BBBWW:
        line += Format("  %4d  %4d  %4d  %8d  %8d", o.b[0], o.b[1], o.b[2], o.w[0], o.w[1]);
        break;
    }
    Print(line + "\n");
}

// Control and calls.

void CScriptRun::Nop(const ScriptOperands&) {}

// Handles opcodes that have a number and a name but do nothing on this machine.
void CScriptRun::Illegal(const ScriptOperands&)
{
    Fail(STKMC::ERR_ILLEGAL_OPCODE);
}

// Completes the frame that MST opened at the mark. Cell +1 takes the display entry, +2 the
// caller's BP, +3 the return position; +4 already holds the caller's mark. BP, m_nPC and the level
// change only after all three writes succeed, so a failed call leaves the caller's registers as
// they were.
void CScriptRun::Cal(const ScriptOperands& o)
{
    if (m_callLevel >= STKMC::kCallLevels) {
        Fail(STKMC::ERR_CALL_LEVEL);
        return;
    }
    const int64_t mark = m.m_nMP;
    int32_t* cell = nullptr;
    if (!(cell = Cell(mark + 1)))
        return;
    *cell = m.m_process.display[size_t(m_callLevel)];
    if (!(cell = Cell(mark + 2)))
        return;
    *cell = m.m_nBP;
    if (!(cell = Cell(mark + 3)))
        return;
    *cell = m.m_nPC;
    // The entry is stored under the level before it is raised, which is why RET lowers the level
    // before it restores the entry.
    m.m_process.display[size_t(m_callLevel)] = m.m_nMP;
    m.m_nBP = m.m_nMP;
    m.m_nPC = o.w[0];
    ++m_callLevel;
}

void CScriptRun::Ret(const ScriptOperands& o)
{
    // The monitored loop treats a return to the outermost level as an error.
    const int floor = m_direct ? 1 : 2;
    if (m_callLevel < floor) {
        Fail(STKMC::ERR_MEMORY);
        return;
    }
    // The index equals the cell's offset in the frame, so saved[0] is unused. The cells are copied
    // out before SP moves below them.
    int32_t saved[5];
    for (int i = 1; i <= 4; ++i) {
        const int32_t* cell = Cell(int64_t(m.m_nBP) + i);
        if (!cell)
            return;
        saved[i] = *cell;
    }
    --m_callLevel;
    m.m_process.display[size_t(m_callLevel)] = saved[1];
    // The operand says what stays of the frame: 1 leaves the cell at BP on top as the result, 0
    // removes the frame entirely.
    if (!SetSP(int64_t(m.m_nBP) + o.w[0]))
        return;
    m.m_nMP = saved[4];
    m.m_nPC = saved[3];
    m.m_nBP = saved[2];
}

// Pops the parameter words, calls the standard function over a copy of them and pushes its result
// if it has one.
void CScriptRun::Fnc(const ScriptOperands& o)
{
    const int number = o.w[0];
    const int count = FunctionParameterCount(number);
    if (m.m_nSP < count) {
        Fail(STKMC::ERR_FUNCTION);
        return;
    }
    // No function takes more than kMostParameters words: no allocation a call.
    std::array<int32_t, kMostParameters> params{};
    // The usual case copies the words in one go, with the deepest, which was pushed first, at
    // index 0.
    if (const int32_t* cells = CellsOnStack(int64_t(m.m_nSP) - count, count)) {
        std::copy_n(cells, count, params.begin());
    } else {
        // DSP may have left cells above the stack's end: each is reached
        // through the checked cell access, which grows the stack or fails.
        for (int i = 0; i < count; ++i) {
            const int32_t* cell = Below(count - i);
            if (!cell)
                return;
            params[size_t(i)] = *cell;
        }
    }
    // This has to be read before SP is lowered. A word swap whose parameter was the only word on
    // the stack pushes no result.
    const bool onlyWord = m.m_nSP == 1;
    m.m_nSP -= count;
    // The flag is joined with its old value so that a look already due is not lost when this
    // function does not wait.
    m_clockDue = m_clockDue || CScriptFunctions::MayWait(number);
    // The parameters are gone by now, so an unavailable function still leaves the stack balanced.
    if (CProductInfo::IsUnavailableScriptFunc(number)) {
        // The I/O functions answer with their connection number.
        if (number == SF_WRITE_TO_IO || number == SF_READ_FROM_IO)
            Push(params[0]);
        return;
    }
    // The span covers just the words popped, so a function sees as many parameters as the table
    // grants it.
    const std::optional<int32_t> result =
        CScriptFunctions(*this, std::span<const int32_t>(params.data(), size_t(count))).Call(number);
    if (result && !(number == SF_SWAP_WORDS && onlyWord))
        Push(*result);
}

// Gives the words a function pops; SF_FILL, number 23, takes 6. A number outside 1 to 45 pops
// nothing and is still passed on to Call. The assertion keeps a larger count from overrunning the
// fixed array in Fnc.
int CScriptRun::FunctionParameterCount(int number)
{
    // Every count is at most kMostParameters (checked below).
    static constexpr int8_t counts[46] = {
        0, 0, 0, 1, 1, 1, 0, 0, 1, 6,   // 0-9
        7, 1, 1, 0, 1, 9, 6, 6, 9, 9,   // 10-19
        9, 9, 9, 6, 9, 1, 1, 1, 1, 9,   // 20-29
        6, 13, 2, 5, 8, 9, 6, 0, 4, 8,  // 30-39
        8, 8, 8, 8, 0, 2,               // 40-45
    };
    static_assert(*std::max_element(std::begin(counts), std::end(counts)) <= kMostParameters);
    return number >= 1 && number <= 45 ? counts[number] : 0;
}

void CScriptRun::Hlt(const ScriptOperands&)
{
    // The loop ends on this code, and CatchError leaves it alone, so a trap cannot keep a halted
    // script running.
    m.m_nErrorCode = STKMC::ERR_STOPPED;
}

void CScriptRun::Nfn(const ScriptOperands&)
{
    Fail(STKMC::ERR_NO_RETURN_VALUE);
}

void CScriptRun::Ers(const ScriptOperands& o)
{
    // The trap belongs to the current call level. ERS 0 clears the handler but does not disarm: if
    // the trap was armed before, the next error is recorded and the run goes on without a jump.
    m.m_process.trapHandler[size_t(m_callLevel)] = o.w[0];
    if (o.w[0] != 0)
        m.m_process.trapArmed[size_t(m_callLevel)] = true;
}

void CScriptRun::Brn(const ScriptOperands& o)
{
    m.m_nPC = o.w[0];
}

// BAN and BOR keep the word they jump on; BZE and BZN pop it either way.
void CScriptRun::BranchKeeping(int32_t target, bool onZero)
{
    // This serves short-circuit logic. In `a && b`, a value of 0 for a jumps with that 0 as the
    // result, while 5 is popped so that b's value takes its place.
    int32_t value = 0;
    if (const int32_t* top = Top(); top && (*top == 0) == onZero)
        m.m_nPC = target;
    else if (top)
        Pop(value);
}

void CScriptRun::BranchPopping(int32_t target, bool onZero)
{
    // If the pop fails there is no jump, and the error it set decides what happens next.
    int32_t value = 0;
    if (Pop(value) && (value == 0) == onZero)
        m.m_nPC = target;
}

void CScriptRun::Ban(const ScriptOperands& o) { BranchKeeping(o.w[0], true); }
void CScriptRun::Bor(const ScriptOperands& o) { BranchKeeping(o.w[0], false); }
void CScriptRun::Bze(const ScriptOperands& o) { BranchPopping(o.w[0], true); }
void CScriptRun::Bzn(const ScriptOperands& o) { BranchPopping(o.w[0], false); }

// Literals, addresses and frames.

void CScriptRun::Lit(const ScriptOperands& o) { Push(o.w[0]); }
void CScriptRun::Flit(const ScriptOperands& o) { Push(int32_t(Bits(o.f))); }
// The operand may be negative to release cells. The sum is made in 64 bits so that it cannot wrap
// before SetSP sees it.
void CScriptRun::Dsp(const ScriptOperands& o) { SetSP(int64_t(m.m_nSP) + o.w[0]); }
// The sum may wrap without harm to this step, since the address is checked when a later
// instruction uses it.
void CScriptRun::Adr(const ScriptOperands& o) { Push(int32_t(uint32_t(m.m_nBP) + uint32_t(o.w[0]))); }
void CScriptRun::Gad(const ScriptOperands& o) { Push(o.w[0]); }
void CScriptRun::Tad(const ScriptOperands& o) { Push(o.b[0]); }

void CScriptRun::Dad(const ScriptOperands& o)
{
    // The chain stops at the first push that fails. The order of kind, low word and high word is
    // the one the device handlers pop.
    Push(o.b[0]) && Push(o.w[0]) && Push(o.w[1]);
}

// Opens a frame before the arguments are pushed. With SP 100 the old mark goes to cell 104, the
// mark becomes 100 and SP 105; arguments start at 105, and CAL later fills 101 to 103.
void CScriptRun::Mst(const ScriptOperands&)
{
    int32_t* cell = Cell(int64_t(m.m_nSP) + 4);
    if (!cell)
        return;
    *cell = m.m_nMP;
    m.m_nMP = m.m_nSP;
    SetSP(int64_t(m.m_nSP) + 5);
}

void CScriptRun::Frt(const ScriptOperands&)
{
    int32_t value = 0;
    Pop(value);
}

// Loads.

void CScriptRun::Val(const ScriptOperands&)
{
    int32_t* top = Top();
    if (!top)
        return;
    const int32_t* cell = Cell(*top);
    // Top is asked for again because Cell may have grown the stack and moved it, leaving the
    // earlier pointer stale.
    if (cell)
        *Top() = *cell;
}

void CScriptRun::Vad(const ScriptOperands&)
{
    int32_t kind = 0, low = 0, high = 0;
    if (!PopWords({&kind, &low, &high}))
        return;
    uint32_t value = 0;
    const bool read = ReadDevice(CachedDevice(kind, low, high), value, false);
    // A value is pushed even when the read failed. If a trap lets the script go on, the stack then
    // has the depth the following code expects.
    Push(int32_t(value));
    if (!read)
        Fail(STKMC::ERR_DIRECT_MEMORY);
}

void CScriptRun::Vat(const ScriptOperands&)
{
    if (int32_t* top = Top())
        *top = int32_t(m.m_nTempValue);
}

void CScriptRun::Vag(const ScriptOperands&)
{
    int32_t* top = Top();
    if (!top || !GlobalAddress(*top))
        return;
    // One byte is read and widened without sign, so 0xFF loads as 255.
    uint8_t value = 0;
    if (!STKMC::ReadGlobal8(*top, value))
        Fail(STKMC::ERR_GLOBAL_MEMORY);
    *top = value;
}

// Turns base, index and length, with the length on top, into an element address: 200, 3 and 10
// give 203. The subscript is checked before anything is popped, so a failure leaves the three
// words in place.
void CScriptRun::Ind(const ScriptOperands&)
{
    const int32_t* lengthCell = Below(3) ? Below(1) : nullptr;
    const int32_t* indexCell = lengthCell ? Below(2) : nullptr;
    if (!indexCell)
        return;
    const int32_t length = *lengthCell;
    const int32_t index = *indexCell;
    if (index < 0 || index >= length) {
        Fail(STKMC::ERR_SUBSCRIPT);
        return;
    }
    m.m_nSP -= 2;
    int32_t* base = Top();
    *base = int32_t(uint32_t(*base) + uint32_t(index));
}

// Integer and float arithmetic.

template <int Op>
void CScriptRun::Binary(const ScriptOperands&)
{
    if (!Need(2))
        return;
    // A division is unsigned when the kind of an unsigned 32-bit device lies
    // three cells below the left operand: the operand was loaded from the
    // device that the result is assigned to.
    const int32_t* kindBelow = m.m_nSP >= 5 ? Below(5) : nullptr;
    // This is looked up before the pop, which would shift the depths. In `device = device / x` the
    // stack holds kind, low, high, left, right, so the kind is the fifth word down. The sign
    // matters: 0x80000000 / 2 is 0x40000000 unsigned, but 0xC0000000 signed.
    const bool unsignedDivision = kindBelow && *kindBelow == kKindUnsigned32;
    int32_t right = 0;
    int32_t* top = Pop(right) ? Top() : nullptr;
    if (!top)
        return;
    int32_t& left = *top;
    const uint32_t l = uint32_t(left), r = uint32_t(right);
    // Op is a template argument, so each instruction gets its own function with the case settled
    // at compile time. The result replaces the left operand in its cell.
    switch (Op) {
    case ADD: left = int32_t(l + r); break;
    case SUB: left = int32_t(l - r); break;
    case MUL: left = int32_t(l * r); break;
    case DVD:
    case MOD:
        if (r == 0) {
            Fail(STKMC::ERR_DIVISION_BY_ZERO);
            return;
        }
        if (unsignedDivision)
            left = int32_t(Op == DVD ? l / r : l % r);
        else
            left = Op == DVD ? SignedDivide(left, right) : SignedRemainder(left, right);
        break;
    case BAD: left = int32_t(l & r); break;
    case BEO: left = int32_t(l ^ r); break;
    case BBR: left = int32_t(l | r); break;
    case TLS: left = int32_t(Shift(l, right, true)); break;
    case TGT: left = int32_t(Shift(l, right, false)); break;
    // The comparisons are signed and leave 1 or 0.
    case EQL: left = left == right; break;
    case NEQ: left = left != right; break;
    case LSS: left = left < right; break;
    case GEQ: left = left >= right; break;
    case GTR: left = left > right; break;
    case LEQ: left = left <= right; break;
    }
}

void CScriptRun::Not(const ScriptOperands&)
{
    // This flips bits, so 5 becomes -6. LNG is the logical form, where 5 becomes 0 and 0 becomes
    // 1.
    if (int32_t* top = Top())
        *top = ~*top;
}

void CScriptRun::Neg(const ScriptOperands&)
{
    // Subtracting from an unsigned 0 avoids signed overflow; the smallest negative number,
    // 0x80000000, maps to itself.
    if (int32_t* top = Top())
        *top = int32_t(0u - uint32_t(*top));
}

void CScriptRun::Lng(const ScriptOperands&)
{
    if (int32_t* top = Top())
        *top = *top == 0;
}

template <int Op>
void CScriptRun::FloatBinary(const ScriptOperands&)
{
    if (!Need(2))
        return;
    int32_t rightBits = 0;
    int32_t* top = Pop(rightBits) ? Top() : nullptr;
    if (!top)
        return;
    int32_t& left = *top;
    const float l = AsFloat(uint32_t(left)), r = AsFloat(uint32_t(rightBits));
    // Arithmetic leaves float bits, comparisons leave the integer 1 or 0 that branches test.
    // Division by zero is no error here and gives infinity or NaN. With a NaN operand FNEQ alone
    // yields 1.
    switch (Op) {
    case FMUL: left = int32_t(Bits(l * r)); break;
    case FDVD: left = int32_t(Bits(l / r)); break;
    case FADD: left = int32_t(Bits(l + r)); break;
    case FSUB: left = int32_t(Bits(l - r)); break;
    case FEQL: left = l == r; break;
    case FNEQ: left = l != r; break;
    case FLSS: left = l < r; break;
    case FLEQ: left = l <= r; break;
    case FGTR: left = l > r; break;
    case FGEQ: left = l >= r; break;
    }
}

void CScriptRun::Fneg(const ScriptOperands&)
{
    if (int32_t* top = Top())
        *top = int32_t(Bits(-AsFloat(uint32_t(*top))));
}

// The word is taken as signed. A float has 24 significant bits, so larger integers may be rounded:
// 16777217 becomes 16777216.
void CScriptRun::IntToFloat(const ScriptOperands&)
{
    if (int32_t* top = Top())
        *top = int32_t(Bits(float(*top)));
}

// Converts the left operand after the right one has been pushed, as needed when an integer meets a
// float on its right.
void CScriptRun::IntToFloatBelow(const ScriptOperands&)
{
    if (int32_t* below = Below(2))
        *below = int32_t(Bits(float(*below)));
}

// Truncated toward zero; a value outside the signed 32-bit range takes the
// nearest end of it, and NaN gives 0.
void CScriptRun::FloatToInt(const ScriptOperands&)
{
    int32_t* top = Top();
    if (!top)
        return;
    const float value = AsFloat(uint32_t(*top));
    // NaN must be sorted out first: it fails both range tests and would reach the cast, which is
    // undefined for it. The bound 2147483648.0f is exactly 2^31, the first value that no longer
    // fits. Inside the range 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(value))
        *top = 0;
    else if (value >= 2147483648.0f)
        *top = std::numeric_limits<int32_t>::max();
    else if (value <= -2147483648.0f)
        *top = std::numeric_limits<int32_t>::min();
    else
        *top = int32_t(std::trunc(value));
}

// Compound stores.

template <int Op>
void CScriptRun::StoreLocal(const ScriptOperands& o)
{
    int32_t address = 0, value = 0;
    if (!PopWords({&address, &value}))
        return;
    int32_t* cell = Cell(address);
    uint32_t result = 0;
    // The variable is written only after Combine succeeds, so a division by zero leaves it
    // unchanged. A bool target is reduced to 0 or 1, so storing 6 gives 1.
    if (!cell || !Combine(Op, uint32_t(*cell), uint32_t(value), o.b[0] == kTypeFloat, result))
        return;
    *cell = o.b[0] == kTypeBool ? result != 0 : int32_t(result);
}

template <int Op>
void CScriptRun::StoreDevice(const ScriptOperands&)
{
    int32_t kind = 0, low = 0, high = 0, value = 0;
    if (!PopWords({&kind, &low, &high, &value}))
        return;
    const KnownDevice& device = CachedDevice(kind, low, high);
    uint32_t left = 0, result = 0;
    // A plain assignment does not read the device first, which spares an access and lets it work
    // where only writing succeeds.
    if (Op != OP_SET && !ReadDevice(device, left, false)) {
        Fail(STKMC::ERR_DIRECT_MEMORY);
        return;
    }
    // Devices carry a kind instead of a type operand, so the float test uses that. A failed
    // combination returns before the write and the device keeps its value.
    if (!Combine(Op, left, uint32_t(value), kind == kKindFloat, result))
        return;
    if (!WriteDevice(device, result))
        Fail(STKMC::ERR_DIRECT_MEMORY);
}

template <int Op>
void CScriptRun::StoreTemp(const ScriptOperands&)
{
    // The type, as TAD pushes it, lies under the value. The temp value itself is just 32 bits, so
    // this word alone decides whether they are treated as a float.
    int32_t type = 0, value = 0;
    if (!PopWords({&type, &value}))
        return;
    uint32_t result = 0;
    if (Combine(Op, m.m_nTempValue, uint32_t(value), type == kTypeFloat, result))
        m.m_nTempValue = result;
}

template <int Op>
void CScriptRun::StoreGlobal(const ScriptOperands& o)
{
    int32_t address = 0, value = 0;
    if (!PopWords({&address, &value}))
        return;
    if (!GlobalAddress(address))
        return;
    const bool isFloat = o.b[0] == kTypeFloat;
    bool combined = true;
    // The operator is handed to UpdateGlobal as a function, so reading, combining and writing make
    // up one call. A float covers four bytes, other types one.
    const bool stored = STKMC::UpdateGlobal(address, isFloat ? 4 : 1, [&](uint32_t left) {
        uint32_t result = 0;
        // When the combination fails the old value is handed back, so the write changes nothing;
        // Combine has already set the error.
        combined = Combine(Op, left, uint32_t(value), isFloat, result);
        if (!combined)
            return left;
        return o.b[0] == kTypeBool ? uint32_t(result != 0) : result;
    });
    if (!stored)
        Fail(STKMC::ERR_GLOBAL_MEMORY);
}

// Increments and decrements. Modes 1 and 2 find the target again in the code
// before the instruction; mode 1 also steps the value the load left on top.

void CScriptRun::StepTop(bool isFloat, int delta)
{
    if (int32_t* top = Top())
        *top = int32_t(Step(uint32_t(*top), isFloat, delta));
}

template <int Delta>
void CScriptRun::StepLocal(const ScriptOperands& o)
{
    const bool isFloat = o.b[0] == kTypeFloat;
    // Mode 0 pops the address. Modes 1 and 2 come after a load that has used the address up, so it
    // has to be found in the code again. Any other mode does nothing and pops nothing.
    const int mode = o.b[1];
    int32_t address = 0;
    if (mode == 0) {
        if (!Pop(address))
            return;
    } else if (mode == 1 || mode == 2) {
        int32_t offset = 0;
        // The code before is ADR (opcode, byte, four-byte word) and then VAL (opcode). VAL sits 1
        // byte back and the word fills bytes 5 to 2 back, hence the 5.
        if (!CodeWordBefore(5, offset)) {
            Fail(STKMC::ERR_ILLEGAL_OPCODE);
            return;
        }
        address = int32_t(uint32_t(m.m_nBP) + uint32_t(offset));
        // The address is also left in the free cell at SP. SP does not move, so the next push
        // overwrites it.
        int32_t* scratch = Cell(m.m_nSP);
        if (!scratch)
            return;
        *scratch = address;
    } else {
        return;
    }
    int32_t* cell = Cell(address);
    if (!cell)
        return;
    *cell = int32_t(Step(uint32_t(*cell), isFloat, Delta));
    // With x at 5, mode 1 leaves x and the top at 6, as `++x` needs; mode 2 leaves x at 6 and the
    // loaded 5 on top, as `x++` needs.
    if (mode == 1)
        StepTop(isFloat, Delta);
}

template <int Delta>
void CScriptRun::StepGlobal(const ScriptOperands& o)
{
    const bool isFloat = o.b[0] == kTypeFloat;
    const int mode = o.b[1];
    int32_t address = 0;
    if (mode == 0) {
        if (!Pop(address))
            return;
    } else if (mode == 1 || mode == 2) {
        // GAD and VAG are laid out like ADR and VAL, so the word is again 5 bytes back. It is a
        // global address already and BP is not added.
        if (!CodeWordBefore(5, address)) {
            Fail(STKMC::ERR_ILLEGAL_OPCODE);
            return;
        }
    } else {
        return;
    }
    if (!GlobalAddress(address))
        return;
    // Integer globals are single bytes and the mask makes them wrap within the byte: 255 steps up
    // to 0, and 0 steps down to 255.
    const bool stepped = STKMC::UpdateGlobal(address, isFloat ? 4 : 1, [&](uint32_t value) {
        return isFloat ? Step(value, true, Delta) : Step(value, false, Delta) & 0xFF;
    });
    if (!stepped) {
        Fail(STKMC::ERR_GLOBAL_MEMORY);
        return;
    }
    if (mode == 1)
        StepTop(isFloat, Delta);
}

template <int Delta>
void CScriptRun::StepDevice(const ScriptOperands& o)
{
    const int mode = o.b[0];
    int32_t kind = 0, low = 0, high = 0;
    if (mode == 0) {
        if (!PopWords({&kind, &low, &high}))
            return;
    } else if (mode == 1 || mode == 2) {
        uint8_t kindByte = 0;
        // DAD is opcode, kind byte and two four-byte words, followed by the one-byte VAD. Counting
        // back from the increment, the kind is at 10, the low word at 9 and the high word at 5.
        if (!CodeByteBefore(10, kindByte) || !CodeWordBefore(9, low) || !CodeWordBefore(5, high)) {
            Fail(STKMC::ERR_ILLEGAL_OPCODE);
            return;
        }
        kind = kindByte;
    } else {
        return;
    }
    const bool isFloat = kind == kKindFloat;
    const KnownDevice& device = CachedDevice(kind, low, high);
    uint32_t value = 0;
    // The write is tried only after a successful read, so a failed read cannot store a step from a
    // made-up value.
    if (!ReadDevice(device, value, true) || !WriteDevice(device, Step(value, isFloat, Delta)))
        Fail(STKMC::ERR_DIRECT_MEMORY);
    // The expression sees the stepped value even when the device failed.
    if (mode == 1)
        StepTop(isFloat, Delta);
}

template <int Delta>
void CScriptRun::StepTemp(const ScriptOperands& o)
{
    const int mode = o.b[0];
    int32_t type = 0;
    if (mode == 0) {
        if (!Pop(type))
            return;
    } else if (mode == 1 || mode == 2) {
        uint8_t typeByte = 0;
        // TAD is an opcode and a type byte, followed by the one-byte VAT, which puts the type 2
        // bytes back.
        if (!CodeByteBefore(2, typeByte)) {
            Fail(STKMC::ERR_ILLEGAL_OPCODE);
            return;
        }
        type = typeByte;
    } else {
        return;
    }
    const bool isFloat = type == kTypeFloat;
    m.m_nTempValue = Step(m.m_nTempValue, isFloat, Delta);
    if (mode == 1)
        StepTop(isFloat, Delta);
}

// Input and output.

void CScriptRun::Inn(const ScriptOperands&)
{
    const int32_t* top = Top();
    if (!top)
        return;
    // The address is copied but stays on the stack until the value is stored, so bad input or a
    // missing stream leaves it there.
    const int32_t address = *top;
    int32_t value = 0;
    if (!m_in || !(*m_in >> value)) {
        Fail(STKMC::ERR_INVALID_DATA);
        return;
    }
    if (int32_t* cell = Cell(address)) {
        *cell = value;
        --m.m_nSP;
    }
}

void CScriptRun::Inb(const ScriptOperands&)
{
    const int32_t* top = Top();
    if (!top)
        return;
    const int32_t address = *top;
    std::string word;
    if (!m_in || !(*m_in >> word)) {
        Fail(STKMC::ERR_INVALID_DATA);
        return;
    }
    word.resize(std::min<size_t>(word.size(), 9));
    // Unlike INN, the address is popped before the word is judged, so a wrong letter still removes
    // it. word[0] exists because a successful extraction yields at least one character.
    --m.m_nSP;
    // The cast matters because toupper is undefined for a negative char.
    const char letter = char(std::toupper(static_cast<unsigned char>(word[0])));
    if (letter != 'F' && letter != 'N' && letter != 'T' && letter != 'Y') {
        Fail(STKMC::ERR_INVALID_DATA);
        return;
    }
    if (int32_t* cell = Cell(address))
        *cell = letter == 'T' || letter == 'Y';
}

void CScriptRun::Ich(const ScriptOperands&)
{
    const int32_t* top = Top();
    if (!top)
        return;
    const int32_t address = *top;
    char c = 0;
    // get does not skip white space, so blanks and line ends reach the script as characters,
    // stored as 0 to 255.
    if (!m_in || !m_in->get(c)) {
        Fail(STKMC::ERR_INVALID_DATA);
        return;
    }
    if (int32_t* cell = Cell(address)) {
        *cell = static_cast<unsigned char>(c);
        --m.m_nSP;
    }
}

// With tracing on a print stands on its own line, under the trace columns.
void CScriptRun::PrintItem(const std::string& text)
{
    static const std::string pad(46, ' ');
    Print(m_trace ? pad + text + "\n" : text);
}

void CScriptRun::Prn(const ScriptOperands&)
{
    int32_t value = 0;
    if (Pop(value))
        PrintItem(Format(" %d", value));
}

void CScriptRun::Prb(const ScriptOperands&)
{
    int32_t value = 0;
    if (Pop(value))
        PrintItem(value ? " TRUE " : " FALSE ");
}

void CScriptRun::Prc(const ScriptOperands&)
{
    int32_t value = 0;
    // Only the low byte is printed: 0x141 comes out as the character 0x41, 'A'.
    if (Pop(value))
        PrintItem(std::string(1, char(value)));
}

void CScriptRun::Prs(const ScriptOperands& o)
{
    std::string text;
    // The text ends at the first 0 or at the end of the data segment. A start outside the segment
    // gives an empty text and no error.
    for (int32_t i = o.w[0]; i >= 0 && i < STKMC::kDataSegmentSize && m.m_dataSegment[size_t(i)]; ++i)
        text += char(m.m_dataSegment[size_t(i)]);
    PrintItem(text);
}

void CScriptRun::Nln(const ScriptOperands&)
{
    Print("\n");
}

void CScriptRun::Dmp(const ScriptOperands&)
{
    if (!m_out)
        return;
    std::string dump = Format("\nStack dump at %4d CPU:%4d", m_opcodePC, m.m_nCurrentProcess);
    dump += Format(" SP:%4d BP:%4d", m.m_nSP, m.m_nBP);
    dump += Format(" SM:%4d\n", m.m_process.stackMark);
    int column = 0;
    // GrowTo makes the vector one cell larger than the stack limit, so the two can differ; the
    // smaller one keeps the index inside both.
    const int32_t top = std::min<int32_t>(m.m_process.stackLimit, int32_t(m.m_stack.size())) - 1;
    for (int32_t i = top; i >= m.m_nSP && i >= 0; --i) {
        dump += Format("%7d:%5d", i, m.m_stack[size_t(i)]);
        if (++column % 6 == 0)
            dump += "\n";
    }
    dump += "\nDisplay";
    for (int32_t entry : m.m_process.display)
        dump += Format("%4d", entry);
    Print(dump + "\n");
}

// The instruction set.

const CScriptRun::Instruction& CScriptRun::At(int opcode)
{
    using L = OperandLayout;
    using R = CScriptRun;
    // A row's position is its opcode, so rows must stay in the order of ScriptOp. A row left off
    // the end would still compile and leave a null handler. The layout tells how the operands are
    // printed in a trace. Conversions that differ just in their integer type share a handler,
    // since a cell is 32 bits wide for each of them.
    static const Instruction table[STKMC::kOpcodeCount] = {
        {"NOP", L::None, &R::Nop},            {"CAL", L::BW, &R::Cal},
        {"FNC", L::W, &R::Fnc},               {"RET", L::BW, &R::Ret},
        {"ADR", L::BW, &R::Adr},              {"DAD", L::BWW, &R::Dad},
        {"TAD", L::B, &R::Tad},               {"FRK", L::None, &R::Illegal},
        {"CBG", L::None, &R::Illegal},        {"LIT", L::W, &R::Lit},
        {"DSP", L::W, &R::Dsp},               {"BRN", L::W, &R::Brn},
        {"BAN", L::W, &R::Ban},               {"BOR", L::W, &R::Bor},
        {"BZE", L::W, &R::Bze},               {"BZN", L::W, &R::Bzn},
        {"PRS", L::W, &R::Prs},               {"WGT", L::None, &R::Illegal},
        {"SIG", L::None, &R::Illegal},        {"CND", L::None, &R::Illegal},
        {"NFN", L::None, &R::Nfn},            {"MST", L::None, &R::Mst},
        {"IND", L::None, &R::Ind},            {"DMP", L::None, &R::Dmp},
        {"HLT", L::None, &R::Hlt},            {"INN", L::None, &R::Inn},
        {"INU", L::None, &R::Inn},            {"INB", L::None, &R::Inb},
        {"ICH", L::None, &R::Ich},            {"PRN", L::None, &R::Prn},
        {"PRU", L::None, &R::Illegal},        {"PRB", L::None, &R::Prb},
        {"PRC", L::None, &R::Prc},            {"NLN", L::None, &R::Nln},
        {"ADD", L::None, &R::Binary<ADD>},    {"SUB", L::None, &R::Binary<SUB>},
        {"MUL", L::None, &R::Binary<MUL>},    {"DVD", L::None, &R::Binary<DVD>},
        {"MOD", L::None, &R::Binary<MOD>},    {"BAD", L::None, &R::Binary<BAD>},
        {"BEO", L::None, &R::Binary<BEO>},    {"BBR", L::None, &R::Binary<BBR>},
        {"NOT", L::None, &R::Not},            {"TLS", L::None, &R::Binary<TLS>},
        {"TGT", L::None, &R::Binary<TGT>},    {"EQL", L::None, &R::Binary<EQL>},
        {"NEQ", L::None, &R::Binary<NEQ>},    {"LSS", L::None, &R::Binary<LSS>},
        {"GEQ", L::None, &R::Binary<GEQ>},    {"GTR", L::None, &R::Binary<GTR>},
        {"LEQ", L::None, &R::Binary<LEQ>},    {"NEG", L::None, &R::Neg},
        {"LNG", L::None, &R::Lng},            {"VAL", L::None, &R::Val},
        {"VAD", L::None, &R::Vad},            {"VAT", L::None, &R::Vat},
        {"PPP", L::BB, &R::StepLocal<1>},     {"MMM", L::BB, &R::StepLocal<-1>},
        {"STA", L::B, &R::StoreLocal<OP_SET>}, {"STC", L::B, &R::StoreLocal<OP_MUL>},
        {"STE", L::B, &R::StoreLocal<OP_DIV>}, {"STG", L::B, &R::StoreLocal<OP_MOD>},
        {"STI", L::B, &R::StoreLocal<OP_ADD>}, {"STK", L::B, &R::StoreLocal<OP_SUB>},
        {"STM", L::B, &R::StoreLocal<OP_AND>}, {"STO", L::B, &R::StoreLocal<OP_XOR>},
        {"STQ", L::B, &R::StoreLocal<OP_OR>}, {"STS", L::B, &R::StoreLocal<OP_SHL>},
        {"STU", L::B, &R::StoreLocal<OP_SHR>}, {"PPD", L::B, &R::StepDevice<1>},
        {"MMD", L::B, &R::StepDevice<-1>},    {"DTA", L::None, &R::StoreDevice<OP_SET>},
        {"DTC", L::None, &R::StoreDevice<OP_MUL>}, {"DTE", L::None, &R::StoreDevice<OP_DIV>},
        {"DTG", L::None, &R::StoreDevice<OP_MOD>}, {"DTI", L::None, &R::StoreDevice<OP_ADD>},
        {"DTK", L::None, &R::StoreDevice<OP_SUB>}, {"DTM", L::None, &R::StoreDevice<OP_AND>},
        {"DTO", L::None, &R::StoreDevice<OP_XOR>}, {"DTQ", L::None, &R::StoreDevice<OP_OR>},
        {"DTS", L::None, &R::StoreDevice<OP_SHL>}, {"DTU", L::None, &R::StoreDevice<OP_SHR>},
        {"PPT", L::B, &R::StepTemp<1>},       {"MMT", L::B, &R::StepTemp<-1>},
        {"TTA", L::None, &R::StoreTemp<OP_SET>}, {"TTC", L::None, &R::StoreTemp<OP_MUL>},
        {"TTE", L::None, &R::StoreTemp<OP_DIV>}, {"TTG", L::None, &R::StoreTemp<OP_MOD>},
        {"TTI", L::None, &R::StoreTemp<OP_ADD>}, {"TTK", L::None, &R::StoreTemp<OP_SUB>},
        {"TTM", L::None, &R::StoreTemp<OP_AND>}, {"TTO", L::None, &R::StoreTemp<OP_XOR>},
        {"TTQ", L::None, &R::StoreTemp<OP_OR>}, {"TTS", L::None, &R::StoreTemp<OP_SHL>},
        {"TTU", L::None, &R::StoreTemp<OP_SHR>}, {"ERS", L::W, &R::Ers},
        {"ERR", L::None, &R::Hlt},            {"FLIT", L::F, &R::Flit},
        {"TB2F", L::None, &R::IntToFloat},    {"TUS2F", L::None, &R::IntToFloat},
        {"TS2F", L::None, &R::IntToFloat},    {"TUI2F", L::None, &R::IntToFloat},
        {"TI2F", L::None, &R::IntToFloat},    {"TTB2F", L::None, &R::IntToFloatBelow},
        {"TTUS2F", L::None, &R::IntToFloatBelow}, {"TTS2F", L::None, &R::IntToFloatBelow},
        {"TTUI2F", L::None, &R::IntToFloatBelow}, {"TTI2F", L::None, &R::IntToFloatBelow},
        {"TF2B", L::None, &R::FloatToInt},    {"TF2US", L::None, &R::FloatToInt},
        {"TF2S", L::None, &R::FloatToInt},    {"TF2UI", L::None, &R::FloatToInt},
        {"TF2I", L::None, &R::FloatToInt},    {"FNEG", L::None, &R::Fneg},
        {"FMUL", L::None, &R::FloatBinary<FMUL>}, {"FDVD", L::None, &R::FloatBinary<FDVD>},
        {"FADD", L::None, &R::FloatBinary<FADD>}, {"FSUB", L::None, &R::FloatBinary<FSUB>},
        {"FEQL", L::None, &R::FloatBinary<FEQL>}, {"FNEQ", L::None, &R::FloatBinary<FNEQ>},
        {"FLSS", L::None, &R::FloatBinary<FLSS>}, {"FLEQ", L::None, &R::FloatBinary<FLEQ>},
        {"FGTR", L::None, &R::FloatBinary<FGTR>}, {"FGEQ", L::None, &R::FloatBinary<FGEQ>},
        {"TC2F", L::None, &R::IntToFloat},    {"TTC2F", L::None, &R::IntToFloatBelow},
        {"TF2C", L::None, &R::FloatToInt},    {"PPG", L::BB, &R::StepGlobal<1>},
        {"MMG", L::BB, &R::StepGlobal<-1>},   {"GTA", L::B, &R::StoreGlobal<OP_SET>},
        {"GTC", L::B, &R::StoreGlobal<OP_MUL>}, {"GTE", L::B, &R::StoreGlobal<OP_DIV>},
        {"GTG", L::B, &R::StoreGlobal<OP_MOD>}, {"GTI", L::B, &R::StoreGlobal<OP_ADD>},
        {"GTK", L::B, &R::StoreGlobal<OP_SUB>}, {"GTM", L::B, &R::StoreGlobal<OP_AND>},
        {"GTO", L::B, &R::StoreGlobal<OP_XOR>}, {"GTQ", L::B, &R::StoreGlobal<OP_OR>},
        {"GTS", L::B, &R::StoreGlobal<OP_SHL>}, {"GTU", L::B, &R::StoreGlobal<OP_SHR>},
        {"GAD", L::BW, &R::Gad},              {"VAG", L::None, &R::Vag},
        {"PVAL", L::W, &R::Pval},             {"PPPP", L::BW, &R::PointerStep},
        {"PMMM", L::BW, &R::PointerStep},     {"PSTA", L::BBBWW, &R::Psta},
        {"PSTC", L::W, &R::PointerCompound},  {"PSTE", L::W, &R::PointerCompound},
        {"PSTG", L::W, &R::PointerCompound},  {"PSTI", L::W, &R::PointerCompound},
        {"PSTK", L::W, &R::PointerCompound},  {"PSTM", L::W, &R::PointerCompound},
        {"PSTO", L::W, &R::PointerCompound},  {"PSTQ", L::W, &R::PointerCompound},
        {"PSTS", L::W, &R::PointerCompound},  {"PSTU", L::W, &R::PointerCompound},
        {"RSTA", L::W, &R::PointerStore},     {"RSTC", L::W, &R::PointerStore},
        {"RSTE", L::W, &R::PointerStore},     {"RSTG", L::W, &R::PointerStore},
        {"RSTI", L::W, &R::PointerStore},     {"RSTK", L::W, &R::PointerStore},
        {"RSTM", L::W, &R::PointerStore},     {"RSTO", L::W, &R::PointerStore},
        {"RSTQ", L::W, &R::PointerStore},     {"RSTS", L::W, &R::PointerStore},
        {"RSTU", L::W, &R::PointerStore},     {"PSTR", L::BBBWW, &R::Pstr},
        {"FRT", L::None, &R::Frt},            {"NUL", L::None, &R::Illegal},
    };
    // There is no range check here; Fetch calls this only after ReadInstruction has accepted the
    // opcode.
    return table[opcode];
}
