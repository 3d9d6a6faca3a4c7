/*
 * Tests of single instructions, each run in a small script put together by the assembler. A script
 * leaves its result in the temp value, in global memory or in a fake device, and the test compares
 * that with a worked value. The machine is a stack machine: addresses and operands are pushed
 * first, and the instruction then takes them from the top, so the order of the assembler calls is
 * the order on the stack. Most tests also check for the stopped code, which shows that the script
 * got to its halt and did not end in a fault.
 */
#include "scriven/tests/ScriptFixture.h"

#include <bit>
#include <functional>

using testsupport::ScriptAssembler;
using Op = ScriptOp;

namespace {

constexpr uint8_t kInt = 6;
constexpr uint8_t kByte = 2;
constexpr uint8_t kBool = 1;
constexpr uint8_t kFloat = 8;

// A script that leaves one value in the temp value: the type word goes below
// whatever `body` computes, and TTA takes both.
ScriptAssembler ToTemp(const std::function<void(ScriptAssembler&)>& body)
{
    ScriptAssembler a;
    // The type word has to be pushed before the body runs, because TTA expects it directly below
    // the value. A body must therefore leave exactly one word on the stack.
    a.Script(1).B(Op::TAD, kInt);
    body(a);
    a.Op(Op::TTA).Op(Op::HLT);
    return a;
}

struct ValueCase {
    const char* name;
    std::function<void(ScriptAssembler&)> body;
    int32_t expected;
};

void Binary(ScriptAssembler& a, int32_t left, int32_t right, Op op)
{
    // The left operand is pushed first and so lies below the right one: Binary(a, -7, 2, Op::DVD)
    // computes -7 / 2.
    a.Lit(left).Lit(right).Op(op);
}

}  // namespace

class InstructionTest : public ScriptTest {};

TEST_F(InstructionTest, ArithmeticAndStorageGiveTheMachinesResults)
{
    // The table favours inputs that plain C++ leaves undefined, such as INT32_MIN / -1, a shift by
    // 32 or -1, or NaN turned into an int; the machine must give a fixed result for them. Width
    // matters too: 300 stored in a global byte becomes 300 - 256 = 44, but a byte local keeps 300,
    // while a bool becomes 1 in both places. The remainder follows the left operand's sign, so 7
    // by -4 gives 3.
    const std::vector<ValueCase> cases = {
        {"DVD truncates toward zero", [](auto& a) { Binary(a, -7, 2, Op::DVD); }, -3},
        {"MOD keeps the sign of the left", [](auto& a) { Binary(a, -7, 2, Op::MOD); }, -1},
        {"DVD of the lowest int by -1 wraps", [](auto& a) { Binary(a, INT32_MIN, -1, Op::DVD); }, INT32_MIN},
        {"TLS by 31 moves bit 0 to 31", [](auto& a) { Binary(a, 1, 31, Op::TLS); }, INT32_MIN},
        {"TLS by 32 changes nothing", [](auto& a) { Binary(a, 1, 32, Op::TLS); }, 1},
        {"TLS by -1 changes nothing", [](auto& a) { Binary(a, 1, -1, Op::TLS); }, 1},
        {"TGT shifts arithmetically", [](auto& a) { Binary(a, -8, 1, Op::TGT); }, -4},
        {"LSS compares signed", [](auto& a) { Binary(a, -1, 1, Op::LSS); }, 1},
        {"TF2I of 2.9", [](auto& a) { a.Flit(2.9f).Op(Op::TF2I); }, 2},
        {"TF2I of -2.9", [](auto& a) { a.Flit(-2.9f).Op(Op::TF2I); }, -2},
        {"TF2I of NaN", [](auto& a) { a.Flit(std::bit_cast<float>(0x7FC00000u)).Op(Op::TF2I); }, 0},
        {"TF2I saturates", [](auto& a) { a.Flit(1e12f).Op(Op::TF2I); }, INT32_MAX},
        {"TTI2F converts the word below",
         [](auto& a) { a.Lit(3).Lit(0).Op(Op::TTI2F).Op(Op::FRT).Op(Op::TF2I); }, 3},
        {"FADD then back", [](auto& a) { a.Flit(1.5f).Flit(2.0f).Op(Op::FADD).Flit(2.0f).Op(Op::FMUL).Op(Op::TF2I); },
         7},
        {"GTA 300 reads back 44",
         [](auto& a) { a.Gad(5).Lit(300).B(Op::GTA, kByte).Gad(5).Op(Op::VAG); }, 44},
        {"GTA of a bool keeps 1",
         [](auto& a) { a.Gad(5).Lit(300).B(Op::GTA, kBool).Gad(5).Op(Op::VAG); }, 1},
        {"PPG on 255 gives 0",
         [](auto& a) { a.Gad(5).Lit(255).B(Op::GTA, kByte).Gad(5).BB(Op::PPG, kByte, 0).Gad(5).Op(Op::VAG); },
         0},
        {"STA of a byte local keeps 300",
         [](auto& a) { a.W(Op::DSP, 1).Adr(0).Lit(300).B(Op::STA, kByte).Adr(0).Op(Op::VAL); }, 300},
        {"STA of a bool local keeps 1",
         [](auto& a) { a.W(Op::DSP, 1).Adr(0).Lit(300).B(Op::STA, kBool).Adr(0).Op(Op::VAL); }, 1},
        {"STG by a negative remainder",
         [](auto& a) { a.W(Op::DSP, 1).Adr(0).Lit(7).B(Op::STA, kInt).Adr(0).Lit(-4).B(Op::STG, kInt).Adr(0).Op(Op::VAL); },
         3},
        {"STS by 33 changes nothing",
         [](auto& a) { a.W(Op::DSP, 1).Adr(0).Lit(5).B(Op::STA, kInt).Adr(0).Lit(33).B(Op::STS, kInt).Adr(0).Op(Op::VAL); },
         5},
        {"IND adds an index inside the length", [](auto& a) { a.Lit(100).Lit(2).Lit(3).Op(Op::IND); }, 102},
        {"BAN keeps a zero and jumps",
         [](auto& a) { a.Lit(0).To(Op::BAN, "j").Lit(9).Label("j"); }, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        STKMC::CreateGlobalData();
        Load(ToTemp(c.body));
        // No case expects 12345, so a script that never stored its result cannot pass by chance.
        machine.SetTempValue(12345);
        Run();
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
        EXPECT_EQ(Temp(), c.expected);
    }
}

TEST_F(InstructionTest, DevicesNamedInTurnEachReadAndWriteTheirOwnValue)
{
    // temp = A * 10 + B; B = A; A = 5, then the same again with A and B of
    // another kind: each device read or written is the one the code names.
    devices.Set(100, 7);
    devices.Set(200, 9);
    const CDeviceInfo a100 = ScriptDevices::Device(100), b200 = ScriptDevices::Device(200);
    ScriptAssembler a;
    // A is read first: 7 * 10 = 70, and adding B, which is 9, gives the 79 checked below.
    a.Script(1).B(Op::TAD, kInt).Dad(4, a100).Op(Op::VAD).Lit(10).Op(Op::MUL);
    a.Dad(4, b200).Op(Op::VAD).Op(Op::ADD).Op(Op::TTA);
    // The target device is pushed before the value, as DTA needs both. A must be copied to B
    // before 5 overwrites it, so B ends at 7 and A at 5.
    a.Dad(4, b200).Dad(4, a100).Op(Op::VAD).Op(Op::DTA).Dad(4, a100).Lit(5).Op(Op::DTA);
    // These reads use kind 0 and their sum is not stored, so they must change neither the temp
    // value nor the list of writes.
    a.Dad(0, a100).Op(Op::VAD).Dad(0, b200).Op(Op::VAD).Op(Op::ADD).Op(Op::FRT).Op(Op::HLT);
    Load(a);
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 79);
    EXPECT_EQ(devices.Get(100), 5u);
    EXPECT_EQ(devices.Get(200), 7u);
    // Exactly two writes in program order: B at 200 first, then A at 100. A swapped or repeated
    // device would show here even if the final values happened to match.
    ASSERT_EQ(devices.writes.size(), 2u);
    EXPECT_EQ(devices.writes[0].device.m_Device.m_nAddress, 200u);
    EXPECT_EQ(devices.writes[1].device.m_Device.m_nAddress, 100u);
}

TEST_F(InstructionTest, DivisionIsUnsignedOnlyForAnUnsignedDeviceBelowTheOperand)
{
    const CDeviceInfo word = ScriptDevices::Device(100);
    for (uint8_t kind : {uint8_t(2), uint8_t(4)}) {
        SCOPED_TRACE(int(kind));
        devices.Set(100, 0xFFFFFFFEu);
        ScriptAssembler a;
        // The first device stays on the stack as the target of DTA and lies below both operands
        // while DVD runs. With kind 2, 0xFFFFFFFE / 2 is unsigned and gives 0x7FFFFFFF; with kind
        // 4 the same bits are -2, and -2 / 2 = -1 is 0xFFFFFFFF.
        a.Script(1).Dad(kind, word).Dad(kind, word).Op(Op::VAD).Lit(2).Op(Op::DVD).Op(Op::DTA).Op(Op::HLT);
        Load(a);
        Run();
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
        EXPECT_EQ(devices.Get(100), kind == 2 ? 0x7FFFFFFFu : 0xFFFFFFFFu);
    }
}

TEST_F(InstructionTest, DeviceKindsWidenAndWriteTheirOwnSize)
{
    // Each kind has its own width and sign. Kind 0 keeps the low byte of 0x1FF, which is 0xFF;
    // kind 1 keeps the low 16 bits of 0x18000, which is 0x8000. Kind 3 reads the same 0x8000 as
    // signed, giving -32768, while kind 5 reads 0xFFFF without a sign. Kind 7 loads the bits of a
    // float unchanged, so 1.5 appears as 0x3FC00000.
    struct Case {
        uint8_t kind;
        uint32_t stored;
        int32_t read;
        int writeLength;
    } cases[] = {
        {0, 0x1FF, 0xFF, 1}, {1, 0x18000, 0x8000, 2}, {3, 0x8000, -32768, 2},
        {5, 0xFFFF, 0xFFFF, 2}, {4, 0xFFFFFFFF, -1, 4}, {7, std::bit_cast<uint32_t>(1.5f), 0x3FC00000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Assigning a new object clears the values and the recorded writes of the case before, so
        // a single write can be expected below.
        devices = ScriptDevices{};
        devices.Set(100, c.stored);
        ScriptAssembler a;
        a.Script(1).B(Op::TAD, kInt).Dad(c.kind, ScriptDevices::Device(100)).Op(Op::VAD).Op(Op::TTA);
        a.Dad(c.kind, ScriptDevices::Device(100)).Lit(0).Op(Op::DTA).Op(Op::HLT);
        Load(a);
        Run();
        EXPECT_EQ(Temp(), c.read);
        ASSERT_EQ(devices.writes.size(), 1u);
        EXPECT_EQ(devices.writes[0].length, c.writeLength);
        EXPECT_EQ(devices.writes[0].device.m_Device.m_nAddress, 100u);
        // The size must be right in the device description as well as in the length argument,
        // since the description is passed on with the write.
        EXPECT_EQ(devices.writes[0].device.m_Device.m_nSize, c.writeLength);
    }
}

TEST_F(InstructionTest, CompoundStoresOnTheTempValueAndFloats)
{
    // The temp value starts at 2.5 (float) and is multiplied and divided as a
    // float, then an integer store family works on its bits.
    ScriptAssembler a;
    // TTC multiplies and TTE divides the temp value in place: 2.5 * 4 = 10, then 10 / 2 = 5. The
    // type word chooses float arithmetic.
    a.Script(1).B(Op::TAD, kFloat).Flit(4.0f).Op(Op::TTC).B(Op::TAD, kFloat).Flit(2.0f).Op(Op::TTE).Op(Op::HLT);
    Load(a);
    machine.SetTempValue(2.5f);
    Run();
    float result = 0;
    machine.GetTempValue(result);
    EXPECT_FLOAT_EQ(result, 5.0f);

    ScriptAssembler bits;
    // With the int type word TTM masks the bits: 0x1234 & 0xFF = 0x34.
    bits.Script(1).B(Op::TAD, kInt).Lit(0xFF).Op(Op::TTM).Op(Op::HLT);
    Load(bits);
    machine.SetTempValue(0x1234);
    Run();
    EXPECT_EQ(Temp(), 0x34);
}

// Increments and decrements as a statement (mode 0), a prefix (mode 1: the
// expression sees the new value) and a postfix (mode 2: the old value), on
// each kind of target. The expression's value lands in global byte 0.
TEST_F(InstructionTest, IncrementModesOnEveryTarget)
{
    const CDeviceInfo device = ScriptDevices::Device(100);
    struct Case {
        const char* name;
        int mode;
        int delta;
        int32_t target;
        int32_t expression;  // -1: mode 0 leaves none
    } cases[] = {
        {"statement", 0, 1, 6, -1}, {"prefix", 1, 1, 6, 6}, {"postfix", 2, 1, 6, 5},
        {"prefix down", 1, -1, 4, 4}, {"postfix down", 2, -1, 4, 5},
    };
    enum Target { Local, GlobalByte, Device, TempValue };
    for (const Case& c : cases) {
        for (Target target : {Local, GlobalByte, Device, TempValue}) {
            SCOPED_TRACE(std::string(c.name) + " on target " + std::to_string(target));
            STKMC::CreateGlobalData();
            devices.Set(100, 5);
            machine.SetTempValue(5);
            const bool up = c.delta > 0;
            const auto mode = uint8_t(c.mode);
            ScriptAssembler a;
            // All targets start at 5, the local and global byte 3 from inside the script, so one
            // pair of expected values serves them all.
            a.Script(1).W(Op::DSP, 1).Adr(0).Lit(5).B(Op::STA, kInt).Gad(3).Lit(5).B(Op::GTA, kInt);
            // The address for the expression's value must lie below that value when the closing
            // GTA runs, so it is pushed before the target is touched. Mode 0 leaves no value and
            // needs no address.
            if (c.mode != 0)
                a.Gad(0);
            // In mode 0 the instruction finds the target's address on top. In modes 1 and 2 the
            // target has already been loaded by VAL, VAG, VAD or VAT, so its old value is on top
            // and is replaced by what the expression sees: for postfix up that is 5, while the
            // target becomes 6.
            switch (target) {
            case Local:
                (c.mode == 0 ? a.Adr(0) : a.Adr(0).Op(Op::VAL)).BB(up ? Op::PPP : Op::MMM, kInt, mode);
                break;
            case GlobalByte:
                (c.mode == 0 ? a.Gad(3) : a.Gad(3).Op(Op::VAG)).BB(up ? Op::PPG : Op::MMG, kInt, mode);
                break;
            case Device:
                a.Dad(4, device);
                (c.mode == 0 ? a : a.Op(Op::VAD)).B(up ? Op::PPD : Op::MMD, mode);
                break;
            case TempValue:
                a.B(Op::TAD, kInt);
                (c.mode == 0 ? a : a.Op(Op::VAT)).B(up ? Op::PPT : Op::MMT, mode);
                break;
            }
            if (c.mode != 0)
                a.B(Op::GTA, kInt);
            // The local's value, for the test to see.
            a.Gad(1).Adr(0).Op(Op::VAL).B(Op::GTA, kInt).Op(Op::HLT);
            Load(a);
            Run();
            ASSERT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
            const int32_t changed = c.delta > 0 ? 6 : 4;
            switch (target) {
            case Local: EXPECT_EQ(Global(1), changed); break;
            case GlobalByte: EXPECT_EQ(Global(3), changed); break;
            case Device: EXPECT_EQ(devices.Get(100), uint32_t(changed)); break;
            case TempValue: EXPECT_EQ(Temp(), changed); break;
            }
            // Mode 0 writes nothing to global byte 0, so the -1 in the table is only a marker and
            // is not compared.
            if (c.mode != 0) {
                EXPECT_EQ(Global(0), c.expression);
            }
        }
    }
}

TEST_F(InstructionTest, IncrementOfTheTempValueAndOfAFloatDevice)
{
    ScriptAssembler a;
    a.Script(1).B(Op::TAD, kInt).B(Op::PPT, 0).Op(Op::HLT);
    Load(a);
    machine.SetTempValue(41);
    Run();
    EXPECT_EQ(Temp(), 42);

    devices.Set(100, std::bit_cast<uint32_t>(2.5f));
    ScriptAssembler f;
    // Kind 7 must step by 1.0 as a float: 2.5 becomes 1.5. Taking 1 from the bits would turn
    // 0x40200000 into 0x401FFFFF, which is still almost 2.5.
    f.Script(1).Dad(7, ScriptDevices::Device(100)).B(Op::MMD, 0).Op(Op::HLT);
    Load(f);
    Run();
    EXPECT_FLOAT_EQ(std::bit_cast<float>(devices.Get(100)), 1.5f);
}

TEST_F(InstructionTest, CallsPassFramesAndReturnValues)
{
    // main: push a frame, call f(20) which returns 20 + 1 in BP+0.
    ScriptAssembler a;
    // MST opens the frame before the argument 20 is pushed, and the type word pushed ahead of both
    // waits below the frame for TTA.
    a.Script(1).B(Op::TAD, kInt).Op(Op::MST).Lit(20).Call("f").Op(Op::TTA).Op(Op::HLT);
    // The frame takes cells 0 to 4 above BP, so the argument is at 5. The result goes to cell 0,
    // and after the return it is on top of the caller's stack: 20 + 1 = 21.
    a.Label("f").Adr(0).Adr(5).Op(Op::VAL).Lit(1).Op(Op::ADD).B(Op::STA, kInt).Ret(1);
    Load(a);
    // The direct loop is needed here, because the monitored loop refuses a return to the outermost
    // level.
    Run(true);
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), 21);
}
