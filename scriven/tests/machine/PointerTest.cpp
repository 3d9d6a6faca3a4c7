/*
 * Assembles small script programs, runs them on the fixture's machine and compares the error code
 * and the temp value with what the pointer instructions must yield. Frame lays the pointer in
 * cells 0 to 3 and the array behind it, Point builds the pointer, and Read, Write and Cell then
 * reach the array through it or directly. The table test puts its bodies into Frame; the other
 * tests spell out their own programs. A program is loaded, then run, and only then are the error
 * code and the temp value looked at.
 */
#include "scriven/tests/ScriptFixture.h"

#include <bit>
#include <functional>

using testsupport::ScriptAssembler;
using Op = ScriptOp;

namespace {

constexpr uint8_t kInt = 6;
// The space decides what a base counts: cells of the frame for 2, bytes of the global memory for
// 9.
constexpr uint8_t kLocal = 2;
constexpr uint8_t kGlobal = 9;
constexpr int32_t kArray = 4;  // the array's first cell; cells 0..3 hold the pointer

// A frame of 16 cells with `cells` from cell 4 on; `body` leaves one value
// for the temp value.
ScriptAssembler Frame(const std::vector<int32_t>& cells, const std::function<void(ScriptAssembler&)>& body)
{
    ScriptAssembler a;
    // The pointer's four cells leave 12 of the 16 for `cells`; a longer list would be stored
    // outside the frame.
    a.Script(1).W(Op::DSP, 16);
    for (size_t i = 0; i < cells.size(); ++i)
        a.Adr(kArray + int32_t(i)).Lit(cells[i]).B(Op::STA, kInt);
    // TAD goes before the body and TTA after it, so the body must leave its one value between
    // them. A body that is expected to fail may leave none, because the machine stops before it
    // gets to TTA.
    a.B(Op::TAD, kInt);
    body(a);
    a.Op(Op::TTA).Op(Op::HLT);
    return a;
}

// The pointer at slot 0 over the local array, at position array + `at`.
void Point(ScriptAssembler& a, uint8_t type, uint8_t kind, int32_t length, int32_t at)
{
    // `length` counts array elements of `kind`, while `at` counts in steps of the pointer's own
    // type. Three 32-bit cells under a byte pointer give 3 * 4 = 12 positions, so `at` may be 0 to
    // 11.
    a.Adr(0).Adr(kArray + at).BBBWW(Op::PSTA, type, kLocal, kind, kArray, length);
}

// The position comes from the stack and not from the pointer's own index: a pointer built at 0 is
// read at 5 in the first case. Slot 0 supplies the type, base and length.
void Read(ScriptAssembler& a, int32_t at) { a.Adr(kArray + at).W(Op::PVAL, 0); }
void Write(ScriptAssembler& a, int32_t at, int32_t value) { a.Adr(kArray + at).Lit(value).W(Op::RSTA, 0); }
// Loads the cell without going through the pointer, which shows how a write left it: -32768 in the
// signed 16-bit case, where Read gives 0x8000.
void Cell(ScriptAssembler& a, int32_t cell) { a.Adr(kArray + cell).Op(Op::VAL); }

struct PointerCase {
    const char* name;
    std::vector<int32_t> cells;
    std::function<void(ScriptAssembler&)> body;
    int32_t error;  // 1: a normal stop
    int32_t expected;
};

}  // namespace

class PointerTest : public ScriptTest {};

TEST_F(PointerTest, ElementsOfOneWidthInArraysOfAnother)
{
    // Counted from the lowest byte of the first cell, byte n holds n + 1, so a wrong offset shows
    // in the value: byte 5 is 0x06 and byte 11 is 0x0C.
    const std::vector<int32_t> words = {0x04030201, 0x08070605, 0x0C0B0A09};
    // Five one-byte elements hold two whole 16-bit values. Position 1 joins elements 2 and 3,
    // which are 3 and 4, into 0x0403; position 2 would need elements 4 and 5, and element 5 does
    // not exist. In the += case 2 + 1.5 is 3.5, of which the integer cell keeps 3.
    const std::vector<PointerCase> cases = {
        {"a byte pointer reaches byte 1 of cell 1 at base+5", words,
         [](auto& a) { Point(a, 11, 6, 3, 0); Read(a, 5); }, 1, 0x06},
        {"a byte pointer reaches the last byte at base+11", words,
         [](auto& a) { Point(a, 11, 6, 3, 11); Read(a, 11); }, 1, 0x0C},
        {"a byte pointer stops at base+12", words, [](auto& a) { Point(a, 11, 6, 3, 12); }, 18, 0},
        {"a 16-bit pointer over five bytes takes base+1", {1, 2, 3, 4, 5},
         [](auto& a) { Point(a, 12, 2, 5, 1); Read(a, 1); }, 1, 0x0403},
        {"a 16-bit pointer over five bytes refuses base+2", {1, 2, 3, 4, 5},
         [](auto& a) { Point(a, 12, 2, 5, 2); }, 18, 0},
        {"a signed 16-bit write stores -32768", {0},
         [](auto& a) { Point(a, 13, 4, 1, 0); Write(a, 0, 0x8000); Cell(a, 0); }, 1, -32768},
        {"and reads back zero-extended", {0},
         [](auto& a) { Point(a, 13, 4, 1, 0); Write(a, 0, 0x8000); Read(a, 0); }, 1, 0x8000},
        {"a 32-bit write into bytes fills four cells lowest first", {0, 0, 0, 0},
         [](auto& a) { Point(a, 14, 2, 4, 0); Write(a, 0, 0x11223344); Cell(a, 0); }, 1, 0x44},
        {"and the fourth cell takes the highest byte", {0, 0, 0, 0},
         [](auto& a) { Point(a, 14, 2, 4, 0); Write(a, 0, 0x11223344); Cell(a, 3); }, 1, 0x11},
        {"a 32-bit read joins two 16-bit elements, the first low", {0x1234, 0x5678},
         [](auto& a) { Point(a, 14, 4, 2, 0); Read(a, 0); }, 1, 0x56781234},
        {"a byte write changes only its byte of the cell", {0x11223344},
         [](auto& a) { Point(a, 11, 6, 1, 2); Write(a, 2, 0xAA); Cell(a, 0); }, 1, 0x11AA3344},
        {"a float write into integer cells stores the integer", {0},
         [](auto& a) { Point(a, 17, 6, 1, 0); Write(a, 0, 7); Cell(a, 0); }, 1, 7},
        {"and reads back as the float", {0},
         [](auto& a) { Point(a, 17, 6, 1, 0); Write(a, 0, 7); Read(a, 0); }, 1,
         int32_t(std::bit_cast<uint32_t>(7.0f))},
        {"a float += adds as floats", {2},
         [](auto& a) { Point(a, 17, 6, 1, 0); a.Adr(kArray).Flit(1.5f).W(Op::RSTI, 0); Cell(a, 0); }, 1, 3},
        {"a bool write stores 1", {0},
         [](auto& a) { Point(a, 10, 6, 1, 0); Write(a, 0, 42); Cell(a, 0); }, 1, 1},
        {"type 16 is unknown", {0}, [](auto& a) { Point(a, 16, 6, 1, 0); }, 20, 0},
        {"kind 7 is unknown", {0}, [](auto& a) { Point(a, 14, 7, 1, 0); }, 20, 0},
        {"an unknown space fails on the read", {0},
         [](auto& a) { a.Adr(0).Adr(kArray).BBBWW(Op::PSTA, 14, 3, 6, kArray, 1); Read(a, 0); }, 19, 0},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load(Frame(c.cells, c.body));
        // A failing case stops before TTA, so the 0 it expects is the one set here.
        machine.SetTempValue(0);
        Run();
        EXPECT_EQ(machine.GetErrorCode(), c.error);
        EXPECT_EQ(Temp(), c.expected);
    }
}

TEST_F(PointerTest, SteppingPastTheEndStopsAndKeepsThePointer)
{
    // Three 32-bit elements: the pointer walks to the last, then one more
    // step fails; a trap reads the index it kept.
    ScriptAssembler a;
    a.Script(1).W(Op::DSP, 16);
    Point(a, 14, 6, 3, 1);
    a.BW(Op::PPPP, 2, 0);
    // The index is copied to the temp between the two steps: 4 + 1 became 4 + 2 = 6, the last
    // element. The second step fails and leaves the temp alone.
    a.B(Op::TAD, kInt).Adr(0).Op(Op::VAL).Op(Op::TTA);
    a.BW(Op::PPPP, 2, 0).Op(Op::HLT);
    Load(a);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_POINTER_MEMORY);
    EXPECT_EQ(Temp(), kArray + 2);

    // Mode 1 steps the index a load left on top together with the pointer.
    ScriptAssembler loaded;
    loaded.Script(1).W(Op::DSP, 16);
    Point(loaded, 14, 6, 3, 0);
    // The load leaves 4 on the stack; the step makes it 5, and that stepped copy is what TTA
    // stores.
    loaded.B(Op::TAD, kInt).Adr(0).Op(Op::VAL).BW(Op::PPPP, 1, 0).Op(Op::TTA).Op(Op::HLT);
    Load(loaded);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), kArray + 1);

    ScriptAssembler back;
    back.Script(1).W(Op::DSP, 16);
    Point(back, 14, 6, 3, 0);
    // The pointer stands on the first element, so a single step back would give 3, below the base
    // of 4.
    back.BW(Op::PMMM, 2, 0).Op(Op::HLT);
    Load(back);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_POINTER_MEMORY);
}

TEST_F(PointerTest, IndexArithmeticIsKeptOnlyInsideTheArray)
{
    // Cell 0 is the pointer's index: += 2 lands on the last element, += 3
    // would leave the array and changes nothing.
    const std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> cases = {
        {2, {1, kArray + 2}},
        {3, {18, kArray}},
    };
    for (const auto& [step, outcome] : cases) {
        ScriptAssembler a;
        a.Script(1).W(Op::DSP, 16);
        Point(a, 14, 6, 3, 0);
        a.Adr(0).Lit(step).W(Op::PSTI, 0);
        a.B(Op::TAD, kInt).Adr(0).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
        Load(a);
        // With step 2 the program runs on and stores 4 + 2 = 6. With step 3 it stops at PSTI,
        // before the load, and the temp still holds the 4 set here.
        machine.SetTempValue(kArray);
        Run();
        EXPECT_EQ(machine.GetErrorCode(), outcome.first) << step;
        EXPECT_EQ(Temp(), outcome.second) << step;
    }
}

TEST_F(PointerTest, GlobalPointersStayInsideTheGlobalMemory)
{
    // A byte array at global byte 100 (the frame's BP is 0): a 16-bit write
    // goes little-endian.
    ScriptAssembler a;
    a.Script(1).W(Op::DSP, 8);
    a.Adr(0).Lit(100).BBBWW(Op::PSTA, 12, kGlobal, 2, 100, 4);
    a.Lit(100).Lit(0xBEEF).W(Op::RSTA, 0).Op(Op::HLT);
    Load(a);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Global(100), 0xEF);
    EXPECT_EQ(Global(101), 0xBE);

    // The array's length would allow it, the memory's end does not.
    ScriptAssembler end;
    end.Script(1).W(Op::DSP, 8);
    // The element at 2046 would cover bytes 2046 to 2049. HLT follows directly, so the error has
    // to come from PSTA itself and not from a later access.
    end.Adr(0).Lit(2046).BBBWW(Op::PSTA, 14, kGlobal, 6, 2046, 4).Op(Op::HLT);
    Load(end);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_POINTER_MEMORY);
}

TEST_F(PointerTest, PstrLeavesADescriptorOnTheStack)
{
    // Index, info, base and length end on top; the temp takes the length.
    ScriptAssembler a;
    a.Script(1).W(Op::DSP, 8).B(Op::TAD, kInt).Adr(kArray + 1);
    a.BBBWW(Op::PSTR, 14, kLocal, 6, kArray, 3);
    // Dropping the top three cells uncovers the index, so TTA stores 4 + 1 = 5.
    a.W(Op::DSP, -3).Op(Op::TTA).Op(Op::HLT);
    Load(a);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
    EXPECT_EQ(Temp(), kArray + 1);
}
