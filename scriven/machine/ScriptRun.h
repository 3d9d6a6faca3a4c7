#pragma once

#include "include/DeviceInfo.h"
#include "scriven/machine/ActionMemWrapAccess.h"
#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptCode.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "scriven/machine/ScriptPointer.h"
#include "tagpool/access/ResolvedDevice.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <limits>
#include <string>

namespace platform {
class ByteReader;
}

// Operators of the compound stores, by their letter A..U.
enum StoreOp { OP_SET, OP_MUL, OP_DIV, OP_MOD, OP_ADD, OP_SUB, OP_AND, OP_XOR, OP_OR, OP_SHL, OP_SHR };

// One run of the loop on a machine: the state that lives only for the run
// (call level, watchdog start, warning) and the instructions themselves. The
// monitored and the direct loop differ only in the points `m_direct` decides.
class CScriptRun {
public:
    using Handler = void (CScriptRun::*)(const ScriptOperands&);
    struct Instruction {
        const char* name;
        OperandLayout layout;
        Handler handler;
    };
    // The instruction set, by opcode.
    static const Instruction& At(int opcode);

    CScriptRun(STKMC& machine, bool direct, std::istream* in, std::ostream* out, bool trace);
    void Execute();

    // Parameter words that standard function `number` takes from the stack.
    static int FunctionParameterCount(int number);
    static constexpr int kMostParameters = 13;

private:
    friend class CScriptFunctions;

    struct Device {
        CDeviceInfo info;
        int32_t kind = 0;
    };

    // The loop's own steps. With tracing on every instruction is fetched
    // from the code bytes as it runs; otherwise the loop steps through the
    // decoded instructions, with quick forms for the common ones that fall
    // back to the handler wherever a check would fail, so both loops do
    // exactly the same.
    void ExecuteFetching();
    void ExecuteDecoded();
    void Step();
    bool Fetch(ScriptOperands& operands);
    void RunDecoded(const CScriptCode::Decoded& instruction);
    void FinishStep();
    void CheckWatchdog();
    void CatchError();
    uint64_t Now() const;
    // Instructions the run may take before the loop must look at the clock
    // or the step bound.
    int32_t StepsBeforeCheck(uint64_t limit) const;

    // Stack cells; each returns false (error 2 set) where the machine may not go.
    // The common cases are inline: every instruction takes several of them.
    bool Fail(int32_t code)
    {
        m.m_nErrorCode = code;
        return false;
    }
    [[gnu::always_inline]] int32_t* Cell(int64_t index)
    {
        if (index >= 0 && index < m.m_nStackSize)
            return &m.m_stack[size_t(index)];
        return GrowTo(index);
    }
    [[gnu::noinline]] int32_t* GrowTo(int64_t index);
    [[gnu::always_inline]] bool Push(int32_t value)
    {
        int32_t* cell = Cell(m.m_nSP);
        if (!cell)
            return false;
        *cell = value;
        return SetSP(int64_t(m.m_nSP) + 1);
    }
    [[gnu::always_inline]] bool Pop(int32_t& value)
    {
        const int32_t* cell = Need(1) ? Cell(int64_t(m.m_nSP) - 1) : nullptr;
        if (!cell)
            return false;
        value = *cell;
        --m.m_nSP;
        return true;
    }
    bool PopWords(std::initializer_list<int32_t*> places);
    int32_t* Top() { return Below(1); }
    // The cell `depth` places down from the free one: 1 is the top. Touching
    // the deepest cell first grows the stack over all of them.
    [[gnu::always_inline]] int32_t* Below(int depth)
    {
        return Need(depth) ? Cell(int64_t(m.m_nSP) - depth) : nullptr;
    }
    [[gnu::always_inline]] bool Need(int words)
    {
        return m.m_nSP >= words || Fail(STKMC::ERR_MEMORY);
    }
    // `count` cells from `first` when all of them are on the stack as it is
    // (none would grow it), else null.
    int32_t* CellsOnStack(int64_t first, int64_t count)
    {
        if (first < 0 || count < 0 || first + count > m.m_nStackSize)
            return nullptr;
        return m.m_stack.data() + first;
    }
    bool SetSP(int64_t sp)
    {
        if (sp < std::numeric_limits<int32_t>::min() || sp > std::numeric_limits<int32_t>::max())
            return Fail(STKMC::ERR_MEMORY);
        m.m_nSP = int32_t(sp);
        return true;
    }

    // Devices, the temp value and the code bytes before the instruction. A
    // device's kind sets its data size in bytes.
    static int DataSizeOfKind(int32_t kind)
    {
        switch (kind) {
        case 0: return 1;
        case 1: case 3: case 5: return 2;
        default: return 4;
        }
    }
    static Device MakeDevice(int32_t kind, int32_t low, int32_t high);
    // The value of a device's bytes as a script sees it (kind 3 is signed).
    static uint32_t ValueOf(int32_t kind, const uint8_t (&bytes)[4])
    {
        const uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                             uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        switch (DataSizeOfKind(kind)) {
        case 1: return raw & 0xFF;
        case 2: return kind == 3 ? uint32_t(int32_t(int16_t(raw))) : raw & 0xFFFF;
        default: return raw;
        }
    }
    // A device named by the machine's own instructions (kind and the two code
    // words), resolved the first time the run meets it: a loop names the same
    // few devices on every pass. The table is small and each device has one
    // row, so a run that names more devices resolves some of them again.
    struct KnownDevice {
        bool valid = false;
        int32_t kind = 0, low = 0, high = 0;
        CResolvedDevice device;
    };
    static constexpr size_t kKnownDevices = 8;
    const KnownDevice& CachedDevice(int32_t kind, int32_t low, int32_t high)
    {
        const uint32_t mixed =
            (uint32_t(low) ^ uint32_t(high) * 31u ^ uint32_t(kind) << 5) * 0x9E3779B1u;
        KnownDevice& row = m_knownDevices[mixed >> 29];
        static_assert(kKnownDevices == 8, "the row is the top three bits");
        if (row.valid && row.kind == kind && row.low == low && row.high == high)
            return row;
        return Resolve(row, kind, low, high);
    }
    [[gnu::noinline]] static const KnownDevice& Resolve(KnownDevice& row, int32_t kind, int32_t low,
                                                        int32_t high);
    // The device of a decoded DAD, resolved the first time the run meets it
    // and kept with it: its operands never change, so it needs no look-up.
    const KnownDevice& DecodedDevice(CScriptCode::Decoded& dad)
    {
        if (!dad.device) {
            KnownDevice& row = m_decodedDevices.emplace_back();
            Resolve(row, dad.operands.b[0], dad.operands.w[0], dad.operands.w[1]);
            dad.device = &row;
        }
        return *static_cast<const KnownDevice*>(dad.device);
    }
    // A device's value read or written through the access, which also says
    // whether the clock is due. Inline: the loop's device forms take them on
    // every pass, with the loop's hold of the internal memory's lock.
    [[gnu::always_inline]] bool ReadDevice(const KnownDevice& device, uint32_t& value, bool forStep,
                                           CInternalMemory::Hold* hold = nullptr)
    {
        value = 0;
        if (device.kind < 0 || device.kind >= 8)
            return false;
        uint8_t bytes[4] = {0, 0, 0, 0};
        bool mayWait = true;
        const bool read =
            m_wrappers ? m_wrappers->CActionMemWrapAccess::ReadResolvedNoting(
                             device.device, bytes, m_direct, forStep, mayWait, hold)
                       : m_devices.ReadResolvedNoting(device.device, bytes, m_direct, forStep,
                                                      mayWait, hold);
        m_clockDue = m_clockDue || mayWait;
        if (!read)
            return false;
        value = ValueOf(device.kind, bytes);
        return true;
    }
    [[gnu::always_inline]] bool WriteDevice(const KnownDevice& device, uint32_t value,
                                            CInternalMemory::Hold* hold = nullptr)
    {
        if (device.kind < 0 || device.kind >= 8)
            return false;
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        bool mayWait = true;
        const bool written =
            m_wrappers ? m_wrappers->CActionMemWrapAccess::WriteResolvedNoting(device.device, bytes,
                                                                               mayWait, hold)
                       : m_devices.WriteResolvedNoting(device.device, bytes, mayWait, hold);
        m_clockDue = m_clockDue || mayWait;
        return written;
    }
    bool CodeBefore(int back, platform::ByteReader& code) const;
    bool CodeWordBefore(int back, int32_t& value) const;
    bool CodeByteBefore(int back, uint8_t& value) const;
    bool GlobalAddress(int32_t address);

    // Quotient and remainder truncated toward zero; the one quotient that
    // does not fit wraps, as the machine's arithmetic does everywhere.
    static int32_t SignedDivide(int32_t left, int32_t right)
    {
        return right == -1 ? int32_t(0u - uint32_t(left)) : left / right;
    }
    static int32_t SignedRemainder(int32_t left, int32_t right)
    {
        return right == -1 ? 0 : left % right;
    }
    // A shift as the machine does it: a count outside 0..31 leaves the value.
    static uint32_t Shifted(uint32_t value, int32_t count, bool left)
    {
        if (count < 0 || count > 31)
            return value;
        return left ? value << count : uint32_t(int32_t(value) >> count);
    }

    // Arithmetic shared by the binary instructions and the store families.
    bool Combine(int op, uint32_t left, uint32_t right, bool isFloat, uint32_t& result);
    uint32_t Shift(uint32_t value, int32_t count, bool left);
    static uint32_t Step(uint32_t value, bool isFloat, int delta);
    void StepTop(bool isFloat, int delta);

    // Pointers: the descriptor at a frame slot, a position's check (the error
    // set when it fails) and one element read or written at a position.
    bool LoadPointer(int32_t slot, ScriptPointer& pointer);
    bool CheckPointer(const ScriptPointer& pointer, int64_t at);
    bool ReadElement(const ScriptPointer& pointer, int64_t at, uint32_t& value);
    // The same for a position a check of the pointer's whole run has passed.
    bool ReadCheckedElement(const ScriptPointer& pointer, int64_t at, uint32_t& value);
    // `isFloat` says the value already holds float bits (a float combination).
    bool WriteElement(const ScriptPointer& pointer, int64_t at, uint32_t value, bool isFloat = false);
    bool ReadImage(const ScriptPointer& pointer, int64_t at, uint32_t& value);
    bool WriteImage(const ScriptPointer& pointer, int64_t at, uint32_t value);

    void BranchKeeping(int32_t target, bool onZero);
    void BranchPopping(int32_t target, bool onZero);

    // Output.
    void Print(const std::string& text);
    void PrintItem(const std::string& text);
    void WriteTrace(const ScriptOperands& operands);
    void WriteTail(const char* text);

public:
    // Instructions (the table names them).
    void Nop(const ScriptOperands&);
    void Illegal(const ScriptOperands&);
    void Cal(const ScriptOperands&);
    void Fnc(const ScriptOperands&);
    void Ret(const ScriptOperands&);
    void Adr(const ScriptOperands&);
    void Dad(const ScriptOperands&);
    void Tad(const ScriptOperands&);
    void Lit(const ScriptOperands&);
    void Dsp(const ScriptOperands&);
    void Brn(const ScriptOperands&);
    void Ban(const ScriptOperands&);
    void Bor(const ScriptOperands&);
    void Bze(const ScriptOperands&);
    void Bzn(const ScriptOperands&);
    void Prs(const ScriptOperands&);
    void Nfn(const ScriptOperands&);
    void Mst(const ScriptOperands&);
    void Ind(const ScriptOperands&);
    void Dmp(const ScriptOperands&);
    void Hlt(const ScriptOperands&);
    void Inn(const ScriptOperands&);
    void Inb(const ScriptOperands&);
    void Ich(const ScriptOperands&);
    void Prn(const ScriptOperands&);
    void Prb(const ScriptOperands&);
    void Prc(const ScriptOperands&);
    void Nln(const ScriptOperands&);
    template <int Op> void Binary(const ScriptOperands&);
    void Not(const ScriptOperands&);
    void Neg(const ScriptOperands&);
    void Lng(const ScriptOperands&);
    void Val(const ScriptOperands&);
    void Vad(const ScriptOperands&);
    void Vat(const ScriptOperands&);
    void Vag(const ScriptOperands&);
    template <int Delta> void StepLocal(const ScriptOperands&);
    template <int Delta> void StepGlobal(const ScriptOperands&);
    template <int Delta> void StepDevice(const ScriptOperands&);
    template <int Delta> void StepTemp(const ScriptOperands&);
    template <int Op> void StoreLocal(const ScriptOperands&);
    template <int Op> void StoreDevice(const ScriptOperands&);
    template <int Op> void StoreTemp(const ScriptOperands&);
    template <int Op> void StoreGlobal(const ScriptOperands&);
    void Ers(const ScriptOperands&);
    void Flit(const ScriptOperands&);
    void IntToFloat(const ScriptOperands&);
    void IntToFloatBelow(const ScriptOperands&);
    void FloatToInt(const ScriptOperands&);
    void Fneg(const ScriptOperands&);
    template <int Op> void FloatBinary(const ScriptOperands&);
    void Gad(const ScriptOperands&);
    void Pval(const ScriptOperands&);
    void PointerStep(const ScriptOperands&);
    void Psta(const ScriptOperands&);
    void Pstr(const ScriptOperands&);
    void PointerCompound(const ScriptOperands&);
    void PointerStore(const ScriptOperands&);
    void Frt(const ScriptOperands&);

private:
    STKMC& m;
    CScriptDeviceAccess& m_devices;
    // The same access when it is the wrappers': the loop then calls its
    // inline accesses by name instead of through the table.
    CActionMemWrapAccess* const m_wrappers;
    const bool m_direct;
    std::istream* m_in;
    std::ostream* m_out;
    const bool m_trace;
    int m_callLevel = 0;
    const Instruction* m_instruction = nullptr;  // the one fetched last
    KnownDevice m_knownDevices[kKnownDevices];
    std::deque<KnownDevice> m_decodedDevices;  // each kept by its decoded DAD
    // The internal memory's lock kept over the decoded loop's run of device
    // forms, given back whenever its registers go back to the machine.
    CInternalMemory::Hold m_hold;
    static constexpr int kClockEvery = 1024;
    int m_sinceClock = 0;
    bool m_clockDue = false;  // the last instruction may have waited
    uint64_t m_steps = 0;
    int32_t m_window = 0;  // instructions the decoded loop may run between checks
    uint64_t m_startTick = 0;
    bool m_warning = false;
    int32_t m_opcodePC = 0;
};
