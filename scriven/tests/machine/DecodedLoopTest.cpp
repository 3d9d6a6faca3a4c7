/*
 * Assembles small scripts, runs each on a new machine with fetching switched on and then off, and
 * compares what the two runs leave behind. RunOnce turns one run into an Outcome, and
 * ExpectBothLoopsAlike pairs such runs for the monitored and the direct loop. A test must call
 * Load before either of them, because the machine built inside RunOnce loads the script that Load
 * put in place. The fetching switch and the step limit belong to STKMC as a whole, not to one
 * machine, so they are put back after use. Agreement alone does not prove a result right, so some
 * tests also check a temp value worked out by hand.
 */
#include "scriven/tests/ScriptFixture.h"

#include <climits>
#include <functional>
#include <sstream>
#include <string>

// A run steps through decoded instructions, with quick forms for the common
// ones; the loop that fetches every instruction from the code bytes is the
// measure of what the machine does. Every script here runs in both, in the
// monitored and the direct loop, and must leave the same behind: the output
// (a stack dump, or the error and where it happened), errors, temp value,
// stack size, device writes and global memory. A dump shows the cells from
// the stack's top down to SP, so the scripts move SP far below zero first:
// the dump then holds every cell, and SP's own value in its head.

using testsupport::ScriptAssembler;
using Op = ScriptOp;

namespace {

// Kind codes as the scripts carry them: a byte operand of STA, TAD and the steps PPP and MMM, and
// the first argument of a device push. They must match the machine's own numbering, or both loops
// would agree on the wrong case.
constexpr uint8_t kInt = 6;
constexpr uint8_t kBool = 1;
constexpr uint8_t kFloat = 8;
constexpr uint8_t kWord = 4;
constexpr uint8_t kUnsigned32 = 2;

// What one run leaves behind, in a form that compares with ==. The writes keep the address and
// length of each device write in order but not its value, so a case that cares about the value
// must read the device back into the stack.
struct Outcome {
    std::string output;
    int32_t error = 0;
    int32_t lastError = 0;
    int32_t stackSize = 0;
    int temp = 0;
    std::vector<std::pair<uint32_t, int>> writes;
    std::vector<uint8_t> globals;
};

// The fetched outcome is the expected side. Each field is checked on its own and none stops the
// rest, so one failure shows all the differences at once.
void ExpectSame(const Outcome& fetched, const Outcome& decoded)
{
    EXPECT_EQ(decoded.output, fetched.output);
    EXPECT_EQ(decoded.error, fetched.error);
    EXPECT_EQ(decoded.lastError, fetched.lastError);
    EXPECT_EQ(decoded.stackSize, fetched.stackSize);
    EXPECT_EQ(decoded.temp, fetched.temp);
    EXPECT_EQ(decoded.writes, fetched.writes);
    EXPECT_EQ(decoded.globals, fetched.globals);
}

using Body = std::function<void(ScriptAssembler&)>;

// The integer operators that have quick forms.
const Op kOperators[] = {Op::ADD, Op::SUB, Op::MUL, Op::BAD, Op::BEO, Op::BBR,
                         Op::EQL, Op::NEQ, Op::LSS, Op::GEQ, Op::GTR, Op::LEQ};

// Pushes the result of each operator on each pair of operands.
Body AllBinaries(std::vector<Op> ops, std::vector<std::pair<int32_t, int32_t>> pairs)
{
    // Captures by value, since the returned body runs long after the parameters are gone. Nothing
    // pops the results, so they pile up for the final dump: 12 operators on 5 pairs leave 60
    // cells.
    return [ops, pairs](ScriptAssembler& a) {
        for (Op op : ops)
            for (const auto& [left, right] : pairs)
                a.Lit(left).Lit(right).Op(op);
    };
}

// Calls "f" from the main level; the body is f's.
Body InCall(const Body& f)
{
    // The six cells reserved before the mark keep f's frame away from cell 0. The dump after the
    // call is reached only if f returns; a body that does not return runs on into whatever the
    // test appends after it. The label "f" is taken, so the body must not define it again.
    return [f](ScriptAssembler& a) {
        a.W(Op::DSP, 6).Op(Op::MST).Call("f").Op(Op::DMP).Op(Op::HLT).Label("f");
        f(a);
    };
}

}  // namespace

// Builds a new machine for every run instead of using the fixture's own, so that no stack, error
// or temp value carries over from the run it is compared with.
class DecodedLoopTest : public ScriptTest {
protected:
    // A test may stop halfway with the step limit set, and RunOnce leaves fetching on when no
    // script loads. Both settings outlive the machine, so without this they would change the tests
    // that follow.
    void TearDown() override
    {
        STKMC::SetFetchingForTesting(false);
        STKMC::SetStepLimitForTesting(0);
        ScriptTest::TearDown();
    }

    // Runs key 1 on a fresh machine, with fresh devices and global memory.
    Outcome RunOnce(bool fetching, bool direct, const std::function<void(ScriptDevices&)>& setup)
    {
        // Replacing the devices also empties their list of writes, which is copied into the
        // outcome below. Device 100 reads as 7 in the scripts, and 102 holds a value wider than 16
        // bits. The setup comes last so that it can override these.
        devices = ScriptDevices{};
        devices.Set(100, 7);
        devices.Set(102, 0xFFFF9);
        if (setup)
            setup(devices);
        // Global memory outlives a machine, so it is made anew here; otherwise the second run
        // would start from what the first one wrote and the comparison would mean nothing.
        STKMC::CreateGlobalData();
        STKMC::SetFetchingForTesting(fetching);
        STKMC fresh;
        // A temp value of -1 tells a script that never stored one from a script that stored 0.
        fresh.SetTempValue(-1);
        Outcome o;
        if (!fresh.LoadCode({})) {
            ADD_FAILURE() << "no script file";
            return o;
        }
        // The dumps and the error text go to this stream. Both branches start at key 1 with the
        // same arguments, so the loop is the only thing that differs.
        std::ostringstream out;
        if (direct)
            fresh.emulator_direct(fresh.EntryPoint(1), nullptr, &out, 0);
        else
            fresh.emulator(fresh.EntryPoint(1), nullptr, &out, 0);
        // Switched back as soon as the run is over, so that a later run on any machine is a
        // decoded one unless it asks otherwise.
        STKMC::SetFetchingForTesting(false);
        o.output = out.str();
        o.error = fresh.GetErrorCode();
        o.lastError = fresh.GetLastError();
        o.stackSize = fresh.GetStackSize();
        fresh.GetTempValue(o.temp);
        for (const auto& write : devices.writes)
            o.writes.emplace_back(write.device.m_Device.m_nAddress, write.length);
        for (int i = 0; i < STKMC::kGlobalDataSize; ++i)
            o.globals.push_back(Global(i));
        return o;
    }

    // Makes four runs in all. The setup is passed to each of them and must do the same every time,
    // as a difference between calls would look like a difference between the loops.
    void ExpectBothLoopsAlike(const std::function<void(ScriptDevices&)>& setup = {})
    {
        for (bool direct : {false, true}) {
            SCOPED_TRACE(direct ? "direct" : "monitored");
            // The outcome is a copy and holds nothing of its machine or devices, so it stays valid
            // when the next run replaces them.
            const Outcome fetched = RunOnce(true, direct, setup);
            ExpectSame(fetched, RunOnce(false, direct, setup));
        }
    }
};

TEST_F(DecodedLoopTest, EveryQuickFormDoesWhatItsHandlerDoesAtTheEdges)
{
    // RunOnce gives device 100 a value and leaves 101 without one, which is what makes 101
    // unreadable. The case bodies hold both by reference, so these must live as long as the list
    // of cases.
    const CDeviceInfo device = ScriptDevices::Device(100);
    const CDeviceInfo missing = ScriptDevices::Device(101);
    struct Case {
        const char* name;
        Body body;
    };
    // Each body is assembled as script 1 and starts on the empty stack. The cases near the stack's
    // end count on 512 cells: after DSP 508 four pushes fill cells 508 to 511, and the fifth needs
    // cell 512. If the stack's starting size changes, the numbers from 504 to 510 have to move
    // with it.
    const std::vector<Case> cases = {
        {"pushes up to the stack's end and past it",
         [](auto& a) { a.W(Op::DSP, 508).Lit(1).Adr(2).Gad(3).B(Op::TAD, 4).Lit(5); }},
        {"a device pushed across the stack's end",
         [&](auto& a) { a.W(Op::DSP, 509).Dad(kWord, device); }},
        {"a push from a negative SP", [](auto& a) { a.W(Op::DSP, -1).Lit(1); }},
        {"a device pushed from a negative SP",
         [&](auto& a) { a.W(Op::DSP, -2).Dad(kWord, device); }},
        {"a mark at the stack's end", [](auto& a) { a.W(Op::DSP, 506).Op(Op::MST).Op(Op::MST); }},
        {"a mark from a negative SP", [](auto& a) { a.W(Op::DSP, -4).Op(Op::MST).Lit(1); }},
        {"a mark below the stack", [](auto& a) { a.W(Op::DSP, -5).Op(Op::MST); }},
        {"SP moved to its ends",
         [](auto& a) {
             // SP goes from 0 to INT32_MAX, back to 0 and then to 2. It must end at zero or above,
             // or the INT32_MIN added before the final dump would overflow.
             a.W(Op::DSP, INT32_MAX).W(Op::DSP, -INT32_MAX);
             a.W(Op::DSP, 1).W(Op::DSP, 1);
         }},
        {"SP moved past its end", [](auto& a) { a.W(Op::DSP, INT32_MAX).W(Op::DSP, 1); }},
        {"a word dropped, and one too many", [](auto& a) { a.Lit(1).Op(Op::FRT).Op(Op::FRT); }},
        {"a load from the empty stack", [](auto& a) { a.Op(Op::VAL); }},
        {"a load of a negative cell", [](auto& a) { a.Adr(-1).Op(Op::VAL); }},
        {"a load beyond the stack grows it", [](auto& a) { a.Adr(600).Op(Op::VAL); }},
        {"a load with SP beyond the stack", [](auto& a) { a.W(Op::DSP, 520).Op(Op::VAL); }},
        {"a local's value whose cell is where its address goes",
         [](auto& a) { a.W(Op::DSP, 5).Lit(6).Op(Op::FRT).Adr(5).Op(Op::VAL); }},
        {"a local's value pushed at the stack's end",
         [](auto& a) { a.W(Op::DSP, 510).Adr(0).Op(Op::VAL).Adr(0).Op(Op::VAL); }},
        {"an operator with a literal at the stack's end",
         [](auto& a) { a.W(Op::DSP, 510).Lit(2).Op(Op::ADD).Lit(3).Op(Op::SUB); }},
        {"an operator with a literal on the empty stack", [](auto& a) { a.Lit(2).Op(Op::MUL); }},
        {"literal comparisons and the branch after them",
         [](auto& a) {
             const Op comparisons[] = {Op::EQL, Op::NEQ, Op::LSS, Op::GEQ, Op::GTR, Op::LEQ};
             // The left values 2, 3 and 4 lie below, at and above the literal 3. Where the branch
             // is not taken, a number of its own is pushed, from 1 to 18, so the dump tells which
             // branches fell through: for EQL only the second does, and pushes 2.
             int label = 0;
             for (const Op op : comparisons) {
                 for (const int32_t left : {2, 3, 4}) {
                     const std::string skip = "skip" + std::to_string(label++);
                     a.Lit(left).Lit(3).Op(op).To(Op::BZE, skip).Lit(label).Label(skip);
                 }
             }
         }},
        {"a literal comparison and its branch at the stack's end",
         [](auto& a) { a.W(Op::DSP, 510).Lit(1).Op(Op::LSS).To(Op::BZE, "x").Lit(7).Label("x"); }},
        {"a literal comparison and its branch on the empty stack",
         [](auto& a) { a.Lit(1).Op(Op::LSS).To(Op::BZE, "x").Label("x"); }},
        {"locals' values and the operator after each",
         [](auto& a) {
             // The three locals hold INT32_MIN, -1 and 5, so that adding a local to itself or to
             // -3 also covers a sum outside the int range, and the comparisons see both signs.
             a.W(Op::DSP, 3).Adr(0).Lit(INT32_MIN).B(Op::STA, kInt);
             a.Adr(1).Lit(-1).B(Op::STA, kInt).Adr(2).Lit(5).B(Op::STA, kInt);
             for (const Op op : kOperators) {
                 for (const int32_t local : {0, 1, 2}) {
                     // The local is the right operand here, both operands on the next line, and
                     // the left operand of a literal on the last. Each line leaves one result, 108
                     // in all, which still fits on the stack.
                     a.Lit(3).Adr(local).Op(Op::VAL).Op(op);
                     a.Adr(local).Op(Op::VAL).Adr(local).Op(Op::VAL).Op(op);
                     a.Adr(local).Op(Op::VAL).Lit(-3).Op(op);
                 }
             }
         }},
        {"a local's value and an operator on the empty stack",
         [](auto& a) { a.Adr(0).Op(Op::VAL).Op(Op::ADD); }},
        {"a local's value and an operator at the stack's end",
         [](auto& a) {
             // The first pair fills cells 510 and 511 and leaves one result, so SP is 511. On the
             // next line the second address needs cell 512, so the end of the stack falls inside
             // the sequence and not before it.
             a.W(Op::DSP, 510).Adr(0).Op(Op::VAL).Adr(0).Op(Op::VAL).Op(Op::ADD);
             a.Adr(1).Op(Op::VAL).Adr(1).Op(Op::VAL).Op(Op::SUB);
         }},
        {"a local's value and an operator, its cell where the value goes",
         [](auto& a) { a.W(Op::DSP, 5).Lit(1).Adr(6).Op(Op::VAL).Op(Op::ADD); }},
        {"a local's value and an operator, the local off the stack",
         [](auto& a) {
             a.Lit(1).Adr(-1).Op(Op::VAL).Op(Op::ADD).Adr(800).Op(Op::VAL).Op(Op::SUB);
         }},
        {"a local's value and a literal's operator at the stack's end",
         [](auto& a) {
             // The value and the literal just fit in cells 510 and 511. The second time the value
             // goes to cell 511 and it is the literal that finds no room.
             a.W(Op::DSP, 510).Adr(0).Op(Op::VAL).Lit(1).Op(Op::ADD);
             a.Adr(0).Op(Op::VAL).Lit(2).Op(Op::SUB);
         }},
        {"a local's value and a literal's operator, its cell where the literal goes",
         [](auto& a) {
             // The 4 is left in cell 7 above SP, where the literal 3 goes next. The local must be
             // read before the literal is written: 4 - 3 gives 1, while the other order would give
             // 3 - 3. On the next line the address itself lands on cell 7 before the load.
             a.W(Op::DSP, 7).Lit(4).W(Op::DSP, -2).Adr(7).Op(Op::VAL).Lit(3).Op(Op::SUB);
             a.Adr(7).Op(Op::VAL).Lit(3).Op(Op::SUB);
         }},
        {"a local's address and a local's value, their cells where they go",
         [](auto& a) {
             // The second address goes to cell 6, the very cell it names, so the load finds that
             // address. On the next line the load reads cell 5, which the first address has just
             // filled. A form that read the local before writing the addresses would store stale
             // values.
             a.W(Op::DSP, 5).Adr(0).Adr(6).Op(Op::VAL).B(Op::STA, kInt);
             a.Adr(1).Adr(5).Op(Op::VAL).B(Op::STA, kInt);
         }},
        {"a local's address and a local's value at the stack's end",
         [](auto& a) {
             a.W(Op::DSP, 510).Adr(0).Adr(1).Op(Op::VAL).B(Op::STA, kInt);
             a.W(Op::DSP, 1).Adr(0).Adr(1).Op(Op::VAL).B(Op::STA, kInt);
             a.W(Op::DSP, -600).Adr(0).Adr(1).Op(Op::VAL);
         }},
        {"locals compared with literals and the branch after them",
         [](auto& a) {
             const Op comparisons[] = {Op::EQL, Op::NEQ, Op::LSS, Op::GEQ, Op::GTR, Op::LEQ};
             a.W(Op::DSP, 1);
             int label = 0;
             for (const Op op : comparisons) {
                 // Same three values around the literal 3 as in the literal comparisons, but taken
                 // from local 0, which is stored anew each time. The numbers pushed again mark the
                 // branches not taken.
                 for (const int32_t left : {2, 3, 4}) {
                     const std::string skip = "skip" + std::to_string(label++);
                     a.Adr(0).Lit(left).B(Op::STA, kInt);
                     a.Adr(0).Op(Op::VAL).Lit(3).Op(op).To(Op::BZE, skip).Lit(label).Label(skip);
                 }
             }
         }},
        {"a local compared and its branch at the stack's end",
         [](auto& a) {
             a.W(Op::DSP, 510).Adr(0).Op(Op::VAL).Lit(1).Op(Op::LSS).To(Op::BZE, "x");
             a.Lit(7).Label("x").Adr(0).Op(Op::VAL).Lit(1).Op(Op::GEQ).To(Op::BZE, "y");
             a.Label("y");
         }},
        {"a local compared, its cell where the value or the literal goes",
         [](auto& a) {
             // The address overwrites cell 5 before the load, so the comparison with 5 holds only
             // when the steps keep that order. Then a 4 lies in cell 7 where the literal 3 goes,
             // and reading it too late would compare 3 with 3.
             a.W(Op::DSP, 5).Adr(5).Op(Op::VAL).Lit(5).Op(Op::EQL).To(Op::BZE, "x");
             a.Label("x").W(Op::DSP, 2).Lit(4).W(Op::DSP, -2).Adr(7).Op(Op::VAL).Lit(3);
             a.Op(Op::NEQ).To(Op::BZE, "y").Label("y");
         }},
        {"a local compared from a negative SP",
         [](auto& a) {
             a.W(Op::DSP, -1).Adr(0).Op(Op::VAL).Lit(1).Op(Op::LSS).To(Op::BZE, "x").Label("x");
         }},
        {"stores of an int, a bool and beyond the stack",
         [](auto& a) {
             // One store goes through a bool kind with a value that does not fit in a byte, and
             // one through an int kind with a negative one. The store to cell 700 is loaded back,
             // so that a cell beyond the starting size shows both its value and the growth of the
             // stack.
             a.W(Op::DSP, 2).Adr(0).Lit(300).B(Op::STA, kBool).Adr(1).Lit(-5).B(Op::STA, kInt);
             a.Adr(700).Lit(9).B(Op::STA, kInt).Adr(700).Op(Op::VAL);
         }},
        {"stores of a literal's operator on each local",
         [](auto& a) {
             a.W(Op::DSP, 2);
             for (const Op op : kOperators) {
                 // Both stores begin with SP at 2, so the address goes to cell 2 and the operands
                 // to cells 3 and 4, clear of the two locals. The equal operands for the bool give
                 // a 0 for SUB and a 14 for ADD.
                 a.Adr(0).Lit(7).Lit(-3).Op(op).B(Op::STA, kInt);
                 a.Adr(1).Lit(7).Lit(7).Op(op).B(Op::STA, kBool);
                 // Moves SP down to 0 so that the dump includes both locals, then back up to 2.
                 // The next operator overwrites them, so without a dump on each pass only the last
                 // operator's results would be compared.
                 a.W(Op::DSP, -2).Op(Op::DMP).W(Op::DSP, 2);
             }
         }},
        {"a literal's operator stored where its own words lie",
         [](auto& a) {
             // The address goes to cell 4, the 5 to cell 5 and the 2 to cell 6, so the sum 7 is
             // stored over the literal. On the next line SP starts at 7 and the target is cell 8,
             // where the 5 lay and where the difference 3 is formed. The cells left above SP must
             // match too, since the dump shows them.
             a.W(Op::DSP, 4).Adr(6).Lit(5).Lit(2).Op(Op::ADD).B(Op::STA, kInt);
             a.W(Op::DSP, 3).Adr(8).Lit(5).Lit(2).Op(Op::SUB).B(Op::STA, kInt);
         }},
        {"a literal's operator stored off the stack and with too few words",
         [](auto& a) {
             a.Adr(-3).Lit(1).Lit(2).Op(Op::ADD).B(Op::STA, kInt);
             a.Adr(800).Lit(1).Lit(2).Op(Op::ADD).B(Op::STA, kInt).Adr(800).Op(Op::VAL);
             a.W(Op::DSP, INT32_MIN).W(Op::DSP, INT32_MAX).W(Op::DSP, 1 - INT32_MAX);
             a.Lit(1).Lit(2).Op(Op::ADD).B(Op::STA, kInt);
         }},
        // A literal times one first, so that the operator runs on its own.
        {"operators' results stored, as ints and bools",
         [](auto& a) {
             a.W(Op::DSP, 2);
             for (const Op op : kOperators) {
                 a.Adr(0).Lit(7).Lit(-3).Lit(1).Op(Op::MUL).Op(op).B(Op::STA, kInt);
                 a.Adr(1).Lit(7).Lit(7).Lit(1).Op(Op::MUL).Op(op).B(Op::STA, kBool);
                 a.W(Op::DSP, -2).Op(Op::DMP).W(Op::DSP, 2);
             }
         }},
        {"an operator's result stored where its operands lie",
         [](auto& a) {
             // The cells are the same as in the literal case: the multiplication leaves 2 in cell
             // 6, the operator leaves 7 in cell 5, and the store goes to cell 6. Only the way to
             // the operator's right operand is different.
             a.W(Op::DSP, 4).Adr(6).Lit(5).Lit(2).Lit(1).Op(Op::MUL).Op(Op::ADD);
             a.B(Op::STA, kInt).W(Op::DSP, 3).Adr(8).Lit(5).Lit(2).Lit(1).Op(Op::MUL);
             a.Op(Op::SUB).B(Op::STA, kInt);
         }},
        {"an operator's result stored off the stack",
         [](auto& a) { a.Adr(-3).Lit(1).Lit(2).Lit(1).Op(Op::MUL).Op(Op::ADD).B(Op::STA, kInt); }},
        {"an operator's result stored with too few words",
         [](auto& a) { a.Lit(2).Lit(3).Lit(1).Op(Op::MUL).Op(Op::ADD).B(Op::STA, kInt); }},
        {"a store of one word", [](auto& a) { a.Lit(1).B(Op::STA, kInt); }},
        {"a store to a negative cell", [](auto& a) { a.Adr(-2).Lit(1).B(Op::STA, kInt); }},
        {"the temp value stored and loaded",
         [](auto& a) { a.B(Op::TAD, kInt).Lit(42).Op(Op::TTA).Lit(0).Op(Op::VAT); }},
        {"the temp value stored with one word", [](auto& a) { a.Lit(42).Op(Op::TTA); }},
        {"the temp value loaded on the empty stack", [](auto& a) { a.Op(Op::VAT); }},
        {"integer operators on edge values",
         AllBinaries({Op::ADD, Op::SUB, Op::MUL, Op::BAD, Op::BEO, Op::BBR, Op::EQL, Op::NEQ,
                      Op::LSS, Op::GEQ, Op::GTR, Op::LEQ},
                     {{INT32_MIN, -1}, {5, 3}, {3, 5}, {-8, -8}, {INT32_MAX, 2}})},
        {"shifts by counts in and out of range",
         AllBinaries({Op::TLS, Op::TGT}, {{-8, 1}, {1, 31}, {1, 32}, {1, 33}, {7, -1}, {-1, 0}})},
        {"signed division and remainder",
         AllBinaries({Op::DVD, Op::MOD}, {{-7, 2}, {7, -2}, {INT32_MIN, -1}, {INT32_MAX, 1}})},
        {"unsigned division under an unsigned 32-bit kind",
         [](auto& a) {
             // Read as unsigned, -10 is 4294967286, and a division by 3 gives 1431655762 with
             // remainder 0. Signed it would be -3 with remainder -1, so the two readings cannot be
             // mistaken for each other. The kind and the two zeros stand below the operands like
             // the words of a pushed value.
             a.Lit(kUnsigned32).Lit(0).Lit(0).Lit(-10).Lit(3).Op(Op::DVD);
             a.Lit(kUnsigned32).Lit(0).Lit(0).Lit(-10).Lit(3).Op(Op::MOD);
         }},
        {"a division by zero", [](auto& a) { a.Lit(1).Lit(0).Op(Op::DVD); }},
        {"a remainder by zero", [](auto& a) { a.Lit(1).Lit(0).Op(Op::MOD); }},
        {"an operator with one word", [](auto& a) { a.Lit(1).Op(Op::ADD); }},
        {"unary operators",
         [](auto& a) {
             a.Lit(0).Op(Op::NOT).Lit(INT32_MIN).Op(Op::NEG).Lit(0).Op(Op::LNG).Lit(3).Op(Op::LNG);
         }},
        {"a unary operator on the empty stack", [](auto& a) { a.Op(Op::NEG); }},
        {"branches that keep and pop",
         [](auto& a) {
             // Each branch is tried on a zero and on a nonzero value. The literals 11 to 18 mark
             // the branches not taken, and between them the dump shows whether the tested value
             // was kept or popped.
             a.Lit(0).To(Op::BAN, "a").Lit(11).Label("a");
             a.Lit(5).To(Op::BAN, "b").Lit(12).Label("b");
             a.Lit(0).To(Op::BOR, "c").Lit(13).Label("c");
             a.Lit(6).To(Op::BOR, "d").Lit(14).Label("d");
             a.Lit(0).To(Op::BZE, "e").Lit(15).Label("e");
             a.Lit(1).To(Op::BZE, "f").Lit(16).Label("f");
             a.Lit(0).To(Op::BZN, "g").Lit(17).Label("g");
             a.Lit(1).To(Op::BZN, "h").Lit(18).Label("h");
         }},
        {"a branch on the empty stack", [](auto& a) { a.To(Op::BOR, "x").Label("x"); }},
        {"a branch out of the file", [](auto& a) { a.W(Op::BRN, 1 << 20); }},
        {"a jump into an instruction's operands",
         [](auto& a) {
             // The literal's four bytes are equal, so a jump to any of them reads the same opcode.
             // The first branch skips the literal, so those bytes are first reached as
             // instructions and not as an operand.
             a.To(Op::BRN, "over").Label("lit").Lit(0x18181818).Label("over");
             a.W(Op::BRN, a.OffsetOf("lit") + 2);
         }},
        {"steps of a local, plain and float",
         [](auto& a) {
             // Local 0 goes to 1, 2 and back to 1, while local 1 is stepped up from INT32_MAX, the
             // edge of the int range. The float step then works on a cell that was last written as
             // an int.
             a.W(Op::DSP, 2).Adr(0).BB(Op::PPP, kInt, 0).Adr(0).BB(Op::PPP, kInt, 0);
             a.Adr(0).BB(Op::MMM, kInt, 0).Adr(1).Lit(INT32_MAX).B(Op::STA, kInt);
             a.Adr(1).BB(Op::PPP, kInt, 0);
             a.Adr(0).BB(Op::PPP, kFloat, 0).Adr(0).Op(Op::VAL).Adr(1).Op(Op::VAL);
         }},
        {"locals stepped and the branch after each",
         [](auto& a) {
             a.W(Op::DSP, 2).Adr(0).BB(Op::PPP, kInt, 0).To(Op::BRN, "a").Lit(1).Label("a");
             a.Adr(1).BB(Op::MMM, kInt, 0).To(Op::BRN, "b").Lit(2).Label("b");
             a.Adr(-1).BB(Op::PPP, kInt, 0).To(Op::BRN, "c").Label("c");
         }},
        // Eleven instructions a pass: the checks every 1,024 fall on each of them.
        {"a counted loop stepped at its end, over many windows",
         [](auto& a) {
             // Since 1,024 is 93 times 11 plus 1, each check falls one instruction later in the
             // pass than the last. The 1,200 passes run about 13,200 instructions, which gives 12
             // checks and so covers all eleven places. Adding or removing an instruction here can
             // break that.
             a.W(Op::DSP, 2).Label("top").Adr(0).Op(Op::VAL).Lit(1200).Op(Op::LSS);
             a.To(Op::BZE, "end").Op(Op::NOP).Adr(1).BB(Op::MMM, kInt, 0);
             a.Adr(0).BB(Op::PPP, kInt, 0).To(Op::BRN, "top").Label("end");
         }},
        {"a local stepped beyond the stack and the branch after it",
         [](auto& a) {
             a.Adr(900).BB(Op::MMM, kInt, 0).To(Op::BRN, "x").Label("x").Adr(900).Op(Op::VAL);
         }},
        {"a stepped local's address left above the stack",
         [](auto& a) { a.W(Op::DSP, 1).Lit(9).Op(Op::FRT).Adr(0).BB(Op::MMM, kInt, 0); }},
        {"steps that read the code before them",
         [](auto& a) { a.W(Op::DSP, 1).Adr(0).BB(Op::PPP, kInt, 1).Adr(0).BB(Op::MMM, kInt, 2); }},
        {"a step of a negative cell", [](auto& a) { a.Adr(-1).BB(Op::PPP, kInt, 0); }},
        {"a step beyond the stack",
         [](auto& a) { a.Adr(900).BB(Op::MMM, kInt, 0).Adr(900).Op(Op::VAL); }},
        {"calls to the deepest level and one more",
         [](auto& a) { a.Label("again").Op(Op::MST).Call("again"); }},
        {"a call whose frame is below the stack",
         [](auto& a) { a.W(Op::DSP, -4).Op(Op::MST).Call("x").Label("x"); }},
        {"a call after a mark that grew the stack",
         [](auto& a) { a.W(Op::DSP, 509).Op(Op::MST).Call("x").Label("x"); }},
        {"a return keeping a result",
         InCall([](auto& a) { a.Adr(0).Lit(77).B(Op::STA, kInt).Ret(1); })},
        {"a return to the outermost level", [](auto& a) { a.Ret(0); }},
        {"a return keeping too much", InCall([](auto& a) { a.Ret(INT32_MAX); })},
        {"a return to an address the script wrote",
         InCall([](auto& a) {
             // Cell 3 of the frame holds the return address. The script puts the offset of "back"
             // there, so the return must read the cell and not rely on what the call remembered.
             // The 99 in the dump shows that it arrived.
             a.Adr(3).To(Op::LIT, "back").B(Op::STA, kInt).Op(Op::DMP).Ret(0);
             a.Label("back").Lit(99);
         })},
        {"a return out of the file",
         InCall([](auto& a) { a.Adr(3).Lit(-5).B(Op::STA, kInt).Ret(0); })},
        {"device reads and writes",
         [&](auto& a) {
             a.Dad(kWord, device).Op(Op::VAD).Dad(3, ScriptDevices::Device(102)).Op(Op::VAD);
             a.Dad(kWord, device).Lit(300).Op(Op::DTA).Dad(kWord, device).Op(Op::VAD);
         }},
        {"a device's value stored in locals, as an int and a bool",
         [&](auto& a) {
             a.W(Op::DSP, 2).Adr(0).Dad(kWord, device).Op(Op::VAD).B(Op::STA, kInt);
             a.Adr(1).Dad(3, ScriptDevices::Device(102)).Op(Op::VAD).B(Op::STA, kBool);
         }},
        {"a device's value stored in a local off the stack",
         [&](auto& a) {
             a.Adr(-1).Dad(kWord, device).Op(Op::VAD).B(Op::STA, kInt);
             a.Adr(700).Dad(kWord, device).Op(Op::VAD).B(Op::STA, kInt).Adr(700).Op(Op::VAL);
         }},
        {"a device's value stored, the device unreadable",
         [&](auto& a) { a.W(Op::DSP, 1).Adr(0).Dad(kWord, missing).Op(Op::VAD).B(Op::STA, kInt); }},
        {"a device's value stored at the stack's end",
         [&](auto& a) {
             a.W(Op::DSP, 508).Adr(0).Dad(kWord, device).Op(Op::VAD).B(Op::STA, kInt);
             a.W(Op::DSP, 1).Adr(1).Dad(kWord, device).Op(Op::VAD).B(Op::STA, kInt);
         }},
        {"a device write and read whose words changed after their push",
         [&](auto& a) {
             // The store changes cell 0, the first word of the device just pushed, before the
             // device is used. A form that went by the device named in the push, and not by the
             // words on the stack, would miss the change. The read on the next line has the same
             // trap.
             a.Dad(kWord, device).Adr(0).Lit(3).B(Op::STA, kInt).Lit(-7).Op(Op::DTA);
             a.Dad(kWord, device).Adr(0).Lit(3).B(Op::STA, kInt).Op(Op::VAD);
         }},
        {"a device that cannot be read", [&](auto& a) { a.Dad(kWord, missing).Op(Op::VAD); }},
        {"a device read with too few words", [](auto& a) { a.Lit(1).Lit(2).Op(Op::VAD); }},
        {"a device write with too few words", [](auto& a) { a.Lit(1).Lit(2).Lit(3).Op(Op::DTA); }},
        {"pointers pushed up to the stack's end and past it",
         [](auto& a) {
             // The last two operands give the lowest index and the count, so 4 and 8 allow 4 to
             // 11; the cases below try 12 and 3, just outside on either side. Starting from 504,
             // the pushes here run up to the end of the stack.
             a.W(Op::DSP, 504).Adr(4).BBBWW(Op::PSTR, 11, 2, 2, 4, 8);
             a.Adr(5).BBBWW(Op::PSTR, 14, 2, 6, 4, 3).Adr(4).BBBWW(Op::PSTR, 11, 2, 2, 4, 8);
         }},
        {"a pointer's index outside its array",
         [](auto& a) { a.Adr(12).BBBWW(Op::PSTR, 11, 2, 2, 4, 8); }},
        {"a pointer's index below its array",
         [](auto& a) { a.Adr(3).BBBWW(Op::PSTR, 11, 2, 2, 4, 8); }},
        {"a pointer of an unknown type and of an unknown kind",
         [](auto& a) {
             a.Adr(4).BBBWW(Op::PSTR, 16, 2, 2, 4, 8).Op(Op::DMP);
             a.Adr(4).BBBWW(Op::PSTR, 11, 2, 7, 4, 8);
         }},
        {"a pointer on the empty stack", [](auto& a) { a.BBBWW(Op::PSTR, 11, 2, 2, 4, 8); }},
        {"a pointer from a negative SP",
         [](auto& a) { a.W(Op::DSP, -1).BBBWW(Op::PSTR, 11, 2, 2, 4, 8); }},
        {"global pointers inside and past the memory's end",
         [](auto& a) {
             // Index 2047 is the last of the eight from 2040 up, so both pass the index check.
             // Only the type differs, and with it whether the element still lies within global
             // memory.
             a.Lit(2047).BBBWW(Op::PSTR, 11, 9, 2, 2040, 8);
             a.Lit(2047).BBBWW(Op::PSTR, 12, 9, 2, 2040, 8);
         }},
        {"a trap catching what a quick form left to its handler",
         [](auto& a) {
             // The load of cell -1 fails, so the run must go on at the handler and the dump and
             // halt after the load must not happen. The handler keeps the result of function 7 in
             // the temp value, then loads again to show that the machine still works after the
             // trap.
             a.To(Op::ERS, "handler").Adr(-1).Op(Op::VAL).Op(Op::DMP).Op(Op::HLT);
             a.Label("handler").B(Op::TAD, kInt).W(Op::FNC, 7).Op(Op::TTA).Lit(1).Op(Op::VAL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAssembler a;
        a.Script(1);
        c.body(a);
        // Brings SP far below zero so that the closing dump shows the whole stack, including what
        // lies above the last SP. A body that stops with an error never gets here, and its error
        // output is compared instead.
        a.W(Op::DSP, INT32_MIN).Op(Op::DMP).Op(Op::HLT);
        Load(a);
        ExpectBothLoopsAlike();
    }

    // Stands apart from the list because it needs a setup of its own; the cases above all run with
    // writable devices.
    SCOPED_TRACE("a device that cannot be written");
    ScriptAssembler a;
    a.Script(1).Dad(kWord, device).Lit(1).Op(Op::DTA).Op(Op::DMP).Op(Op::HLT);
    Load(a);
    ExpectBothLoopsAlike([](ScriptDevices& d) { d.failWrites = true; });
}

// The loop steps to the instruction after the current one in memory where
// that one is its follower. Code that falls through into an instruction
// decoded before it (here the test of a loop, reached first by a jump) must
// still go on to that instruction, whether the last step before it was a
// single instruction, a pair or a literal's comparison and branch.
TEST_F(DecodedLoopTest, CodeThatFallsIntoCodeDecodedEarlierGoesOnThere)
{
    // "check" is decoded first, through the jump, and "bump" only afterwards, so the follower of
    // the last step in "bump" lies earlier in memory. Stepping to the next place in memory would
    // run the wrong instruction.
    const struct {
        const char* what;
        Body tail;  // after "bump" adds 1 to the counter, falling into "check"
    } cases[] = {
        {"a single instruction", [](ScriptAssembler& a) { a.Op(Op::NOP); }},
        {"a pair", [](ScriptAssembler&) {}},
        {"a literal branch", [](ScriptAssembler& a) {
             // The counter never gets to 100, so this branch is never taken and the run falls
             // through it into "check".
             a.Adr(5).Op(Op::VAL).Lit(100).Op(Op::LSS).To(Op::BZE, "done");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptAssembler a;
        a.Script(1).W(Op::DSP, 6).Adr(5).Lit(0).B(Op::STA, kInt).To(Op::BRN, "check");
        a.Label("bump").Adr(5).BB(Op::PPP, kInt, 0);
        c.tail(a);
        a.Label("check").Adr(5).Op(Op::VAL).Lit(3).Op(Op::LSS).To(Op::BZE, "done");
        a.To(Op::BRN, "bump");
        a.Label("done").B(Op::TAD, kInt).Adr(5).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
        Load(a);
        ExpectBothLoopsAlike();
        // The two loops could agree and both be wrong, so the count is checked as well: the
        // counter goes 0, 1, 2, 3, and the test against 3 then leaves the loop.
        EXPECT_EQ(RunOnce(false, true, {}).temp, 3);
    }
}

// Decoded instructions are kept in blocks of a few hundred, and the one that
// ends a block steps on into the next. Straight code longer than two blocks,
// of singles, pairs and literal branches, shifted by a few instructions so
// that each kind meets a block's end, goes on there; so does a step bound
// that falls around a block's end.
TEST_F(DecodedLoopTest, StraightCodeLongerThanABlockOfDecodedInstructionsRunsThrough)
{
    for (int shift = 0; shift < 6; ++shift) {
        SCOPED_TRACE(testing::Message() << shift << " instructions before");
        ScriptAssembler a;
        a.Script(1);
        for (int i = 0; i < shift; ++i)
            a.Op(Op::NOP);
        a.W(Op::DSP, 6).Adr(5).Lit(0).B(Op::STA, kInt);
        // Each round is 11 instructions, six to add 1 and five to compare, so 100 rounds make
        // 1,100, more than two blocks of about 460. The counter stays below 1,000, so no branch
        // leaves early and the temp value must be 100.
        for (int i = 0; i < 100; ++i) {
            a.Adr(5).Adr(5).Op(Op::VAL).Lit(1).Op(Op::ADD).B(Op::STA, kInt);
            a.Adr(5).Op(Op::VAL).Lit(1000).Op(Op::LSS).To(Op::BZE, "done");
        }
        a.Label("done").B(Op::TAD, kInt).Adr(5).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
        Load(a);
        ExpectBothLoopsAlike();
        EXPECT_EQ(RunOnce(false, true, {}).temp, 100);
        // The first block ends after some 460 instructions.
        for (uint64_t limit = 455; limit <= 472; ++limit) {
            SCOPED_TRACE(testing::Message() << "bound " << limit);
            // The limit holds for every machine made from here on, so it is cleared after the
            // loop; otherwise the next shift's unbounded check would stop at the last bound.
            STKMC::SetStepLimitForTesting(limit);
            ExpectBothLoopsAlike();
        }
        STKMC::SetStepLimitForTesting(0);
    }
}

TEST_F(DecodedLoopTest, TheClockAndTheStepBoundComeAfterTheSameInstructions)
{
    // Quick forms, pairs of instructions and handlers mixed; the temp value
    // counts the passes. The bound falls on every instruction of the loop.
    const CDeviceInfo device = ScriptDevices::Device(100);
    ScriptAssembler a;
    a.Script(1).W(Op::DSP, 8).Label("loop").Adr(5).BB(Op::PPP, kInt, 0).B(Op::TAD, kInt);
    // Cell 5 counts the passes. The temp value becomes that count plus 3 plus the device's 7, as
    // the product with zero adds nothing: 11 after the first pass. The two device reads in each
    // pass matter to the clock checks further down.
    a.Adr(5).Op(Op::VAL).Lit(3).Op(Op::ADD).Dad(kWord, device).Op(Op::VAD).Op(Op::ADD);
    a.Lit(0).Adr(5).Op(Op::VAL).Op(Op::MUL).Op(Op::ADD).Op(Op::TTA);
    a.Adr(6).Dad(kWord, device).Op(Op::VAD).B(Op::STA, kInt);
    a.Adr(7).Adr(5).Op(Op::VAL).Lit(1).Op(Op::ADD).B(Op::STA, kInt);
    a.Adr(7).Lit(1).Lit(2).Lit(3).Op(Op::MUL).Op(Op::ADD).B(Op::STA, kInt);
    a.Adr(5).Op(Op::VAL).Lit(1 << 30).Op(Op::LSS).To(Op::BZE, "out");
    a.Adr(7).BB(Op::MMM, kInt, 0).To(Op::BRN, "loop").Label("out").Op(Op::HLT);
    Load(a);
    std::vector<uint64_t> limits = {255, 256, 257, 1023, 1024, 1025, 2047, 2048, 2049};
    // One instruction before the loop and 41 in a pass make 42, so bounds from 1 to 48 stop at
    // each instruction of the first pass and a few of the second. The larger bounds sit just
    // before, at and after multiples of 256 and 1,024.
    for (uint64_t limit = 1; limit <= 48; ++limit)
        limits.push_back(limit);
    // A device access that may have waited makes the clock due at once; one
    // that stayed in memory leaves it to the count.
    for (bool mayWait : {true, false}) {
        for (uint64_t limit : limits) {
            SCOPED_TRACE(testing::Message() << limit << (mayWait ? " waiting" : " in memory"));
            STKMC::SetStepLimitForTesting(limit);
            ExpectBothLoopsAlike([&](ScriptDevices& d) { d.mayWait = mayWait; });
        }
    }
    STKMC::SetStepLimitForTesting(0);

    // Until the watchdog ends it, with and without a trap that starts it over.
    ScriptAssembler trapped;
    // When the watchdog fires, the trap sends the run back into the loop instead of ending it. The
    // run must still end with the watchdog error, which is checked below for this script too.
    trapped.Script(1).W(Op::DSP, 8).To(Op::ERS, "handler");
    trapped.Label("loop").Adr(5).BB(Op::PPP, kInt, 0).B(Op::TAD, kInt).Adr(5).Op(Op::VAL);
    trapped.Lit(3).Op(Op::ADD).Op(Op::TTA).To(Op::BRN, "loop");
    trapped.Label("handler").To(Op::BRN, "loop");
    // The device loop's passes until its watchdog (each read of the ticking
    // clock moves it on), by whether its accesses may have waited.
    int deviceLoopPasses[2] = {0, 0};
    for (const ScriptAssembler* script : {&a, &trapped}) {
        Load(*script);
        for (bool direct : {false, true}) {
            for (bool mayWait : {true, false}) {
                SCOPED_TRACE(testing::Message() << (direct ? "direct" : "monitored")
                                                << (mayWait ? " waiting" : " in memory"));
                // Indexed by whether the run fetched, so [true] is the reference here and in the
                // outcomes.
                uint64_t reads[2] = {0, 0};
                Outcome outcomes[2];
                for (bool fetching : {true, false}) {
                    // Every run gets a clock of its own that starts afresh. Since the clock moves
                    // on only by being read, its final value tells how often the run looked, and
                    // equal values mean that both loops looked equally often. The scoped clock
                    // must end before the ticking one, which the order of these declarations
                    // ensures.
                    TickingClock ticking;
                    platform::ScopedClock scoped(ticking);
                    outcomes[fetching] =
                        RunOnce(fetching, direct, [&](ScriptDevices& d) { d.mayWait = mayWait; });
                    reads[fetching] = ticking.m_now;
                }
                // Makes sure that the watchdog ended the run; two runs that stopped early for some
                // other reason would also agree.
                EXPECT_EQ(outcomes[true].error, STKMC::ERR_WATCHDOG);
                EXPECT_EQ(reads[false], reads[true]);
                ExpectSame(outcomes[true], outcomes[false]);
                if (script == &a && direct)
                    deviceLoopPasses[mayWait] = outcomes[true].temp;
            }
        }
    }
    // The loop reads a device every pass of a dozen instructions: looking
    // after each read looks many times more often than the count does.
    EXPECT_GT(deviceLoopPasses[false], 10 * deviceLoopPasses[true]);
}

// Any byte offset may be jumped to, so code is judged only where a run goes:
// damage the run never reaches stops nothing.
TEST_F(DecodedLoopTest, DamagedCodeStopsTheRunOnlyWhenReached)
{
    // Every tail has to give the same illegal-opcode error, be it a byte with no meaning, an
    // opcode that is not run here, or an instruction whose operands are missing.
    struct Case {
        const char* name;
        QByteArray tail;
    } cases[] = {
        {"an unknown opcode", QByteArray(1, char(200))},
        {"a process opcode", QByteArray(1, char(ScriptOp::FRK))},
        {"operands cut short", QByteArray("\x09\x01", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptAssembler a;
        // The branch jumps over the tail, so the damaged bytes lie in the middle of a script that
        // otherwise runs to its end. Script 2 begins with the same bytes and meets them at once.
        a.Script(1).B(Op::TAD, kInt).Lit(5).Op(Op::TTA).To(Op::BRN, "end").Bytes(c.tail);
        a.Label("end").Op(Op::HLT);
        a.Script(2).Label("bad").Bytes(c.tail);
        Load(a);
        for (bool direct : {false, true}) {
            // This test uses the fixture's own machine for all its runs, so the temp value is
            // cleared first. Without that, the 5 left by the monitored run would let the direct
            // run pass even if it stored nothing.
            machine.SetTempValue(0);
            Run(direct, 1);
            EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
            EXPECT_EQ(Temp(), 5);
            Run(direct, 2);
            EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_ILLEGAL_OPCODE);
        }
    }
}
