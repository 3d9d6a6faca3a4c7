/*
 * Runs small assembled scripts on the stack machine to check its numbered built-in functions:
 * checksums, number and text conversion, string handling, messages, screen changes and device
 * access. Most tests go through one frame runner, which fills local cells, lets a body push
 * parameters and call a function by number, and returns the value left on top of the stack. That
 * value is either the function's own result or a cell fetched after the call, so a test can check
 * both what a function answers and what it wrote. Effects outside the stack are checked through
 * recorded window messages, the fixture's clock, and the device values and block accesses that the
 * fixture logs.
 */
#include "scriven/tests/ScriptFixture.h"

#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "platform/Poster.h"

#include <functional>
#include <string>
#include <vector>

using testsupport::ScriptAssembler;
using Op = ScriptOp;

namespace {

constexpr uint8_t kInt = 6;
// The three areas lie back to back: cells 4 to 9, 10 to 13, and 14. Making one longer means moving
// the ones after it and enlarging the image built by Cells.
constexpr int32_t kFirst = 4;    // a text array of 6 cells
constexpr int32_t kSecond = 10;  // a second one of 4 cells
constexpr int32_t kTarget = 14;  // one 32-bit cell

// Builds the frame image that RunFrame stores from kFirst on. The 11 zeroed cells cover both
// arrays and the target (6 + 4 + 1), so a shorter text is followed by zeros that end it. `first`
// starts at index 0 and `second` at index 6; a `second` of five characters already takes the
// target's cell at index 10, and a sixth would leave the vector.
std::vector<int32_t> Cells(const std::string& first, const std::string& second = {})
{
    std::vector<int32_t> cells(11, 0);
    // The cast to uint8_t keeps a character such as 0xE0 as 224; a signed char would be stored as
    // a negative cell.
    for (size_t i = 0; i < first.size(); ++i)
        cells[i] = uint8_t(first[i]);
    for (size_t i = 0; i < second.size(); ++i)
        cells[size_t(kSecond - kFirst) + i] = uint8_t(second[i]);
    return cells;
}

// Byte elements, one per cell, from `cell` to the array's end.
void Bytes(ScriptAssembler& a, int32_t array, int32_t length, int32_t at = 0)
{
    // The pushed address moves with `at`, while the descriptor keeps naming the whole array. With
    // array 4, length 6 and at 2 the parameter starts at cell 6 and has four elements left.
    a.Adr(array + at).BBBWW(Op::PSTR, 11, 2, 2, array, length);
}
// A one-element descriptor over the 32-bit cell, for functions that write a number through a
// parameter instead of answering it.
void Target(ScriptAssembler& a) { a.Adr(kTarget).BBBWW(Op::PSTR, 14, 2, 6, kTarget, 1); }
void Call(ScriptAssembler& a, int number) { a.W(Op::FNC, number); }
// Drops the function's result and leaves a cell instead.
void ThenCell(ScriptAssembler& a, int32_t cell) { a.W(Op::DSP, -1).Adr(cell).Op(Op::VAL); }

// One call and the value it must leave. A body ending in ThenCell is judged by what the function
// wrote; a body ending in Call is judged by the function's own answer, which is 0 in the cases
// named as failing.
struct FunctionCase {
    const char* name;
    std::vector<int32_t> cells;
    std::function<void(ScriptAssembler&)> body;
    int32_t expected;
};

}  // namespace

// Machine and devices are kept between the runs of one test, so stack growth or device values left
// by one RunFrame are seen by the next.
class FunctionTest : public ScriptTest {
protected:
    // `cells` from cell `from` on, then the body.
    int32_t RunFrame(const std::vector<int32_t>& cells, const std::function<void(ScriptAssembler&)>& body,
                     int32_t from = kFirst)
    {
        ScriptAssembler a;
        // Reserves cells 0 to 15, enough for the target at 14 and for the STRCPY cases, whose
        // second array of 6 elements reaches cell 15.
        a.Script(1).W(Op::DSP, 16);
        for (size_t i = 0; i < cells.size(); ++i)
            a.Adr(from + int32_t(i)).Lit(cells[i]).B(Op::STA, kInt);
        a.B(Op::TAD, kInt);
        body(a);
        // TTA moves the top of the stack into the temp value, which is how the result leaves the
        // script. The body must therefore leave the value of interest on top.
        a.Op(Op::TTA).Op(Op::HLT);
        Load(a);
        // A marker that no case expects: a run that stops before TTA returns -99 and not the value
        // of an earlier run.
        machine.SetTempValue(-99);
        Run();
        // Reaching HLT is reported as ERR_STOPPED, so this code means the script ran to its end; a
        // function that merely answers 0 still gets here.
        EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_STOPPED);
        return Temp();
    }
};

TEST_F(FunctionTest, ChecksumsNumbersAndTexts)
{
    // Some expected values worked out: 0x80 + 0x90 is 0x110, and SUM keeps the low byte 0x10. For
    // SUM_NEG 0x80 + 0x80 has a low byte of 0, so the negation is 256 - 0 = 256, which a 32-bit
    // target holds and a byte target cuts to 0. NUM_TO_HEX of 0xBEEF with two digits writes "EF".
    // STRCPY of five characters needs a sixth element for the closing 0.
    const std::vector<FunctionCase> cases = {
        {"CRC-16/MODBUS of 123456789", Cells("123456"),
         [](auto& a) {
             // Nine digits over both arrays' cells: the first array runs on.
             for (int i = 0; i < 9; ++i)
                 a.Adr(kFirst + i).Lit('1' + i).B(Op::STA, kInt);
             // Nine elements from cell 4 reach cell 12, past the first array's six and into the
             // second's cells. 0x4B37 is the usual check value of this CRC for the text 123456789.
             Bytes(a, kFirst, 9); a.Lit(9); Target(a); Call(a, 18); ThenCell(a, kTarget);
         }, 0x4B37},
        {"SUM of 0x80 and 0x90", {0x80, 0x90},
         [](auto& a) { Bytes(a, kFirst, 2); a.Lit(2); Target(a); Call(a, 19); ThenCell(a, kTarget); }, 0x10},
        {"SUM_NEG of a zero sum writes 256", {0x80, 0x80},
         [](auto& a) { Bytes(a, kFirst, 2); a.Lit(2); Target(a); Call(a, 21); ThenCell(a, kTarget); }, 256},
        {"SUM_NEG into a byte keeps 0", {0x80, 0x80},
         [](auto& a) { Bytes(a, kFirst, 2); a.Lit(2); Bytes(a, kTarget, 1); Call(a, 21); ThenCell(a, kTarget); }, 0},
        {"a checksum past the source array fails", {1, 2},
         [](auto& a) { Bytes(a, kFirst, 2); a.Lit(3); Target(a); Call(a, 19); }, 0},
        {"HEX_TO_NUM stops at a lower-case letter", Cells("1aF"),
         [](auto& a) { Bytes(a, kFirst, 6); Target(a); a.Lit(3); Call(a, 29); ThenCell(a, kTarget); }, 1},
        {"DEC_TO_NUM reads the leading digits", Cells("907x"),
         [](auto& a) { Bytes(a, kFirst, 6); Target(a); a.Lit(4); Call(a, 35); ThenCell(a, kTarget); }, 907},
        {"NUM_TO_DEC writes leading zeros", Cells(""),
         [](auto& a) { a.Lit(42); Bytes(a, kFirst, 6); a.Lit(4); Call(a, 36); ThenCell(a, kFirst + 1); }, '0'},
        {"NUM_TO_DEC ends with the units", Cells(""),
         [](auto& a) { a.Lit(42); Bytes(a, kFirst, 6); a.Lit(4); Call(a, 36); ThenCell(a, kFirst + 3); }, '2'},
        {"NUM_TO_HEX of 0xBEEF in upper case", Cells(""),
         [](auto& a) { a.Lit(0xBEEF); Bytes(a, kFirst, 6); a.Lit(2); Call(a, 30); ThenCell(a, kFirst); }, 'E'},
        {"NUM_TO_HEX with 9 digits fails", Cells(""),
         [](auto& a) { a.Lit(1); Bytes(a, kFirst, 6); a.Lit(9); Call(a, 30); }, 0},
        {"MAKE_WORD takes the low bytes", {}, [](auto& a) { a.Lit(0x1234).Lit(0x56); Call(a, 32); }, 0x5634},
        {"SWAP_BYTES", {}, [](auto& a) { a.Lit(0x123456); Call(a, 27); }, 0x5634},
        {"SWAP_WORDS", {}, [](auto& a) { a.Lit(0x12345678); Call(a, 28); }, 0x56781234},
        {"STRLEN", Cells("abc"), [](auto& a) { Bytes(a, kFirst, 6); Call(a, 38); }, 3},
        {"STRLEN reads the cells' low bytes", {0x141, 0x242, 0x100, 'C'},
         [](auto& a) { Bytes(a, kFirst, 6); Call(a, 38); }, 2},
        {"STRCMP reads the cells' low bytes", {0x141, 0x100, 0, 0, 0, 0, 'A', 0},
         [](auto& a) { Bytes(a, kFirst, 6); Bytes(a, kSecond, 4); Call(a, 40); }, 0},
        {"NUM_TO_DEC of a negative value writes its magnitude", Cells(""),
         [](auto& a) { a.Lit(-907); Bytes(a, kFirst, 6); a.Lit(4); Call(a, 36); ThenCell(a, kFirst + 1); }, '9'},
        {"NUM_TO_DEC writes whole cells", {0x7F00, 0x7F00},
         [](auto& a) { a.Lit(42); Bytes(a, kFirst, 6); a.Lit(2); Call(a, 36); ThenCell(a, kFirst); }, '4'},
        {"STRCMP AB, AC", Cells("AB", "AC"),
         [](auto& a) { Bytes(a, kFirst, 6); Bytes(a, kSecond, 4); Call(a, 40); }, -1},
        {"STRCMP AB, AB", Cells("AB", "AB"),
         [](auto& a) { Bytes(a, kFirst, 6); Bytes(a, kSecond, 4); Call(a, 40); }, 0},
        {"STRCMP compares unsigned bytes", Cells("\xE0", "A"),
         [](auto& a) { Bytes(a, kFirst, 6); Bytes(a, kSecond, 4); Call(a, 40); }, 1},
        {"STRCPY of 5 characters into 5 elements fails", Cells("", "ABCDE"),
         [](auto& a) { Bytes(a, kFirst, 5); Bytes(a, kSecond, 6); Call(a, 39); }, 0},
        {"and writes nothing", Cells("xy", "ABCDE"),
         [](auto& a) { Bytes(a, kFirst, 5); Bytes(a, kSecond, 6); Call(a, 39); ThenCell(a, kFirst); }, 'x'},
        {"STRCAT appends after the target's text", Cells("AB", "CD"),
         [](auto& a) { Bytes(a, kFirst, 6); Bytes(a, kSecond, 4); Call(a, 41); ThenCell(a, kFirst + 3); }, 'D'},
        {"COMPARE writes 1 at a difference", Cells("ABC", "ABD"),
         [](auto& a) {
             // The first two characters match and the third differs, C against D, so a count of 2
             // would not see the difference.
             Bytes(a, kFirst, 6); Bytes(a, kSecond, 4); a.Lit(3); Target(a); Call(a, 31); ThenCell(a, kTarget);
         }, 1},
        {"FILL writes count elements", Cells(""),
         [](auto& a) { Bytes(a, kFirst, 6); a.Lit(7).Lit(3); Call(a, 23); ThenCell(a, kFirst + 2); }, 7},
        {"a switched-off I/O call answers its connection", {},
         [](auto& a) { a.Lit(5).Lit(0).Lit(0).Lit(0).Lit(0).Lit(0); Call(a, 16); }, 5},
        {"function 46 takes nothing and does nothing", {}, [](auto& a) { a.Lit(5); Call(a, 46); }, 5},
    };
    for (const FunctionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is filled again for each case, so nothing a function wrote into the cells
        // carries over to the next one.
        EXPECT_EQ(RunFrame(c.cells, c.body), c.expected);
    }
}

namespace {

// Where a text lies: in a local byte array, one character a cell, read and
// written straight from the stack's cells; or in the global memory's bytes,
// through the general element access.
enum class Space { Local, Global };
// The global bytes mirror the local layout at the same distances: cell 4 corresponds to address
// 300 and cell 10 to 306.
constexpr int32_t kGlobalFirst = 300;  // the global twins of the two arrays
[[maybe_unused]] constexpr int32_t kGlobalSecond = kGlobalFirst + (kSecond - kFirst);

void Text(ScriptAssembler& a, Space space, int32_t array, int32_t length, int32_t at = 0)
{
    if (space == Space::Local) {
        Bytes(a, array, length, at);
        return;
    }
    // The frame's BP is 0: the descriptor's base is the global address.
    const int32_t global = kGlobalFirst + (array - kFirst);
    // Here the address is pushed as a plain number, not as a stack address. As in Bytes, `at`
    // shifts the start and leaves the array's bounds alone.
    a.Lit(global + at).BBBWW(Op::PSTR, 11, 9, 2, global, length);
}

// The body receives the space as a parameter, so one description runs twice and both runs must
// give the same expected value.
struct TextCase {
    const char* name;
    std::string first, second;
    std::function<void(ScriptAssembler&, Space)> body;
    int32_t expected;
};

}  // namespace

// Each string function gives the same over a text in the stack's cells as
// over the same text in the global memory.
TEST_F(FunctionTest, StringFunctionsAgreeOverLocalCellsAndGlobalBytes)
{
    // Leaves STRCMP's -1, 0 or 1 on the stack; cases that change a text call it afterwards to
    // check the whole text at once.
    const auto compare = [](auto& a, Space s) {
        Text(a, s, kFirst, 6);
        Text(a, s, kSecond, 4);
        Call(a, 40);
    };
    // Removes the first call's result, so that a second call in the same body starts from a stack
    // without leftovers.
    const auto drop = [](auto& a) { a.W(Op::DSP, -1); };
    // Several cases sit on a boundary. A text of six characters has no closing 0, and its length
    // is then the array's. NUM_TO_DEC from element 3 with 4 digits would need elements 3 to 6 of
    // an array that ends at 5, so it answers 0.
    const std::vector<TextCase> cases = {
        {"STRLEN", "abc", "", [](auto& a, Space s) { Text(a, s, kFirst, 6); Call(a, 38); }, 3},
        {"STRLEN of a text filling its array", "abcdef", "",
         [](auto& a, Space s) { Text(a, s, kFirst, 6); Call(a, 38); }, 6},
        {"STRLEN from inside the array", "abcdef", "",
         [](auto& a, Space s) { Text(a, s, kFirst, 6, 2); Call(a, 38); }, 4},
        {"STRCMP less", "AB", "AC", compare, -1},
        {"STRCMP equal", "AB", "AB", compare, 0},
        {"STRCMP greater", "ABD", "ABC", compare, 1},
        {"STRCMP of a prefix", "AB", "ABC", compare, -1},
        {"STRCMP of a longer text", "ABCD", "ABC", compare, 1},
        {"STRCMP of unsigned bytes", "\xE0", "A", compare, 1},
        {"STRCMP of empty texts", "", "", compare, 0},
        {"STRCMP of texts ending with their arrays", "ABCD", "AB",
         [](auto& a, Space s) { Text(a, s, kFirst, 2); Text(a, s, kSecond, 2); Call(a, 40); }, 0},
        {"STRCPY, then the copy compared", "xyzw", "ABC",
         [&](auto& a, Space s) {
             // The old text is longer than the new one on purpose: if the copy left out the
             // closing 0, the result would read "ABCw" and compare as 1.
             Text(a, s, kFirst, 6); Text(a, s, kSecond, 4); Call(a, 39); drop(a); compare(a, s);
         }, 0},
        {"STRCAT, then the length", "AB", "CDE",
         [&](auto& a, Space s) {
             // "AB" and "CDE" with the closing 0 take exactly the six elements, the longest result
             // that fits.
             Text(a, s, kFirst, 6); Text(a, s, kSecond, 4); Call(a, 41); drop(a);
             Text(a, s, kFirst, 6); Call(a, 38);
         }, 5},
        {"STRCAT that would not fit", "ABC", "DEF",
         [&](auto& a, Space s) {
             // Six characters and a closing 0 need seven elements. The length of 3 read afterwards
             // shows that the target was left as it was and not filled partway.
             Text(a, s, kFirst, 6); Text(a, s, kSecond, 4); Call(a, 41); drop(a);
             Text(a, s, kFirst, 6); Call(a, 38);
         }, 3},
        {"NUM_TO_DEC read back by DEC_TO_NUM", "", "",
         [&](auto& a, Space s) {
             // Only the magnitude is written, so -40907 becomes "40907" and comes back positive.
             a.Lit(-40907); Text(a, s, kFirst, 6); a.Lit(5); Call(a, 36); drop(a);
             Text(a, s, kFirst, 6); Target(a); a.Lit(5); Call(a, 35); ThenCell(a, kTarget);
         }, 40907},
        {"NUM_TO_HEX read back by HEX_TO_NUM", "", "",
         [&](auto& a, Space s) {
             a.Lit(0xBEEF); Text(a, s, kFirst, 6); a.Lit(4); Call(a, 30); drop(a);
             Text(a, s, kFirst, 6); Target(a); a.Lit(4); Call(a, 29); ThenCell(a, kTarget);
         }, 0xBEEF},
        {"NUM_TO_DEC past the array", "", "",
         [](auto& a, Space s) { a.Lit(1); Text(a, s, kFirst, 6, 3); a.Lit(4); Call(a, 36); }, 0},
        {"DEC_TO_NUM of the leading digits", "12x4", "",
         [](auto& a, Space s) { Text(a, s, kFirst, 6); Target(a); a.Lit(4); Call(a, 35); ThenCell(a, kTarget); },
         12},
        {"READ_STRING writes no end of its own", "wxyz", "ABC",
         [&](auto& a, Space s) {
             // Three characters replace "wxy" and the old z stays behind them. The text is then
             // "ABCz", longer than "ABC", hence the expected 1.
             a.Dad(1, ScriptDevices::Device(500)).Lit(3); Text(a, s, kFirst, 6); Call(a, 43); drop(a);
             compare(a, s);
         }, 1},
        {"READ_STRING stops at the text's end", "wx", "AB",
         [&](auto& a, Space s) {
             a.Dad(1, ScriptDevices::Device(502)).Lit(4); Text(a, s, kFirst, 6); Call(a, 43); drop(a);
             compare(a, s);
         }, 0},
    };
    // Each word carries two characters, the first in the low byte. The word at 503 is 0 and ends
    // the text that starts at 502.
    devices.Set(500, 'A' | 'B' << 8);
    devices.Set(501, 'C');
    devices.Set(502, 'A' | 'B' << 8);
    devices.Set(503, 0);
    for (const TextCase& c : cases) {
        for (const Space space : {Space::Local, Space::Global}) {
            SCOPED_TRACE(std::string(c.name) + (space == Space::Local ? ", local" : ", global"));
            std::vector<int32_t> cells = Cells(c.first, c.second);
            // Global memory outlives a run and the bodies change it, so it is written again before
            // each one, zeros included. This must come before the cells are overwritten below, or
            // the global text would be 0x55 as well.
            for (size_t i = 0; i < cells.size(); ++i)
                ASSERT_TRUE(STKMC::WriteGlobal8(kGlobalFirst + int(i), uint8_t(cells[i])));
            if (space == Space::Global)
                cells.assign(cells.size(), 0x55);  // nothing the functions could take for the text
            EXPECT_EQ(RunFrame(cells, [&](auto& a) { c.body(a, space); }), c.expected);
        }
    }
}

// A text array may run past the stack's end: what the functions touch grows
// the stack as any access does, and what they do not touch leaves it.
TEST_F(FunctionTest, TextsAcrossTheStacksEndGrowItOnlyWhereTouched)
{
    // Read from the machine instead of being a constant, so the array straddles the end whatever
    // the starting size is: three cells inside and five beyond.
    const int32_t size = machine.GetStackSize();
    const int32_t first = size - 3;  // the array's cells run from here to size + 4
    const auto frame = [&](const std::function<void(ScriptAssembler&)>& body) {
        return RunFrame({'a', 'b'}, body, first);
    };
    // The letters lie at size - 3 and size - 2, and the 0 at size - 1 ends the text on the stack's
    // last cell, so STRLEN has no reason to look further.
    EXPECT_EQ(frame([&](auto& a) { Bytes(a, first, 8); Call(a, 38); }), 2);
    EXPECT_EQ(machine.GetStackSize(), size) << "the text ends inside the stack";
    EXPECT_EQ(frame([&](auto& a) { a.Lit(1234); Bytes(a, first, 8); a.Lit(6); Call(a, 36); }), 1);
    // Six digits end at first + 5, which is size + 2, so the new size is size + 514. Growth set
    // off by the first cell beyond the end would have given size + 512 instead.
    EXPECT_EQ(machine.GetStackSize(), first + 5 + 512) << "grown for the last digit's cell";
    // The stack keeps its grown size: the same text is now all on it.
    EXPECT_EQ(frame([&](auto& a) {
                  // The six digits are "001234"; measuring from element 2 skips the two leading
                  // zeros and finds four characters.
                  a.Lit(1234); Bytes(a, first, 8); a.Lit(6); Call(a, 36); a.W(Op::DSP, -1);
                  Bytes(a, first, 8, 2); Call(a, 38);
              }),
              4);
}

TEST_F(FunctionTest, MessagesGoToTheMainWindowAndSleepUsesTheClock)
{
    // The recorder has to be in place before the run, because the messages posted by the script
    // are read from it afterwards.
    platform::RecordingPoster poster;
    platform::ScopedPoster installed(poster);
    const uint64_t before = clock.TickCount64();
    RunFrame({}, [](auto& a) {
        a.Lit(3);
        Call(a, 14);
        Call(a, 13);
        a.Lit(250);
        Call(a, 8);
        Call(a, 44);
    });
    const auto messages = poster.Messages();
    // Two calls, two messages in call order: function 14 passes its parameter 3 on as lParam, and
    // function 13 follows with wParam 2.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_CLEAR_STORAGE);
    EXPECT_EQ(messages[0].wParam, 1u);
    EXPECT_EQ(messages[0].lParam, 3);
    EXPECT_EQ(messages[1].wParam, 2u);
    // An exact difference can be expected because the time comes from the fixture's clock: the
    // sleep of 250 is the whole advance.
    EXPECT_EQ(clock.TickCount64() - before, 250u);
    // The script's value has 32 bits and the clock 64, so both are cut to 32 bits without sign
    // before they are compared.
    EXPECT_EQ(uint32_t(Temp()), uint32_t(clock.TickCount64()));
}

TEST_F(FunctionTest, TooFewParametersStopTheRun)
{
    // Assembled by hand because RunFrame reserves 16 cells first and expects ERR_STOPPED. Here
    // function 32, which takes two values, finds a single one on the stack.
    ScriptAssembler a;
    a.Script(1).Lit(1);
    Call(a, 32);
    a.Op(Op::HLT);
    Load(a);
    Run();
    EXPECT_EQ(machine.GetErrorCode(), STKMC::ERR_FUNCTION);
}

TEST_F(FunctionTest, GotoScreenPostsToTheScreenManagerUnlessTheScreenIsShown)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster installed(poster);
    CProjectProperty* project = CProjectProperty::Instance();
    CScreenList* screens = CScreenList::Instance();
    project->SetScrMngWnd(7);
    // Screen 3 counts as the one shown, so the first call below asks for it in vain and the second
    // asks for another.
    project->SetCurBaseScreen(0, 3);
    const uint64_t before = clock.TickCount64();

    // The closing Lit(0) puts a known value on top for RunFrame's TTA.
    RunFrame({}, [](auto& a) { a.Lit(3); Call(a, 11); a.Lit(0); });
    EXPECT_TRUE(poster.Messages().empty());
    EXPECT_EQ(screens->GetGotoBaseCount(), 0);

    RunFrame({}, [](auto& a) { a.Lit(5); Call(a, 11); a.Lit(0); });
    const auto messages = poster.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // One request is posted twice with the same screen, first with lParam 1 and then with 0, yet
    // it counts as a single goto.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(messages[i].window, 7u);
        EXPECT_EQ(messages[i].message, UM_GOTO_SCREEN);
        EXPECT_EQ(messages[i].wParam, 5u);
        EXPECT_EQ(messages[i].lParam, i == 0 ? 1 : 0);
    }
    EXPECT_EQ(screens->GetGotoBaseCount(), 1);
    // The clock was read before both runs, so these 100 ticks also show that the refused call did
    // not wait.
    EXPECT_EQ(clock.TickCount64() - before, 100u);
    // Both objects are reached through Instance() and outlive the test; without the reset, window
    // 7 and screen 3 would still be set for a later one.
    CScreenList::ResetForTesting();
    CProjectProperty::ResetForTesting();
}

namespace {

constexpr uint8_t kWord = 1;        // a 16-bit device
constexpr uint8_t kSignedWord = 3;  // a 16-bit device read as signed
constexpr uint8_t kDouble = 6;      // a 32-bit device

// The kind goes into the script beside the address and tells the function the unit's size and
// sign, so one address can be read as a word or as a signed word.
void Device(ScriptAssembler& a, uint32_t address, uint8_t kind = kWord)
{
    a.Dad(kind, ScriptDevices::Device(address));
}

}  // namespace

TEST_F(FunctionTest, DeviceBlocksAreCopiedWholeOrNotAtAll)
{
    devices.Set(100, 11);
    devices.Set(101, 22);
    devices.Set(102, 33);

    // COPY_DEVICES: three words from 100 to 200, read and written as one block.
    RunFrame({}, [](auto& a) {
        Device(a, 100);
        Device(a, 200);
        a.Lit(3);
        Call(a, 10);
    });
    ASSERT_EQ(devices.blockWrites.size(), 1u);
    EXPECT_EQ(devices.blockWrites[0].count, 3);
    // Each word lies low byte first, so 11, 22 and 33 become six bytes.
    EXPECT_EQ(devices.blockWrites[0].bytes, (std::vector<uint8_t>{11, 0, 22, 0, 33, 0}));
    EXPECT_EQ(devices.Get(202), 33u);

    // COPY_OFFSET_DEVICES from a device of a kind at an offset to device 300.
    struct Copy {
        const char* name;
        uint32_t source;
        uint8_t kind;
        int32_t sourceOffset;
        int32_t targetOffset;
        int32_t count;
        int32_t result;
    };
    const auto copy = [this](const Copy& c) {
        return RunFrame({}, [&c](auto& a) {
            Device(a, c.source, c.kind);
            a.Lit(c.sourceOffset);
            Device(a, 300);
            a.Lit(c.targetOffset).Lit(c.count);
            Call(a, 15);
        });
    };
    // The offsets count in units: 100 + 1 is the source and 300 + 5 the target, so 22 and 33 land
    // in 305 and 306.
    EXPECT_EQ(copy({"two words from 101 to 305", 100, kWord, 1, 5, 2, 1}), 1);
    EXPECT_EQ(devices.Get(305), 22u);
    EXPECT_EQ(devices.Get(306), 33u);

    // What reads nothing writes nothing; only the unreadable block is asked for.
    devices.blockWrites.clear();
    devices.blockReads.clear();
    // Three words from 101 include 103, which has no value, so that read fails as a whole. The
    // last case asks for 40000 units of 4 bytes, 160000 bytes. The other cases fail on their count
    // or offset.
    const std::vector<Copy> refused{
        {"a unit that cannot be read", 101, kWord, 0, 10, 3, 0},
        {"a count that is not positive", 100, kWord, 0, 10, 0, 0},
        {"a negative offset", 100, kWord, -1, 10, 1, 0},
        {"an offset past 16 bits", 100, kWord, 0, 0x10000, 1, 0},
        {"more bytes than the wrappers carry", 100, kDouble, 0, 10, 40000, 0},
    };
    for (const Copy& c : refused)
        EXPECT_EQ(copy(c), c.result) << c.name;
    // The single read belongs to the first case; the other four are turned down from their
    // parameters before a device is asked.
    EXPECT_EQ(devices.blockReads.size(), 1u);
    EXPECT_TRUE(devices.blockWrites.empty());
}

TEST_F(FunctionTest, OneValueAtAnOffsetIsWrittenAndReadInTheDevicesSize)
{
    // WRITE_DEVICE_AT writes the device's two bytes at 300 + 4.
    EXPECT_EQ(RunFrame({},
                       [](auto& a) {
                           Device(a, 300);
                           a.Lit(4).Lit(0x12345);
                           Call(a, 33);
                       }),
              1);
    ASSERT_EQ(devices.blockWrites.size(), 1u);
    EXPECT_EQ(devices.blockWrites[0].offset, 4);
    // A word device takes the low 16 bits: 0x12345 is cut to 0x2345 and written low byte first.
    EXPECT_EQ(devices.blockWrites[0].bytes, (std::vector<uint8_t>{0x45, 0x23}));

    // READ_DEVICE_AT reads it back at once, signed for a signed kind.
    devices.Set(305, 0xFFFE);
    EXPECT_EQ(RunFrame({},
                       [](auto& a) {
                           Device(a, 300, kSignedWord);
                           a.Lit(5);
                           Target(a);
                           Call(a, 34);
                           ThenCell(a, kTarget);
                       }),
              -2);
    EXPECT_EQ(RunFrame({},
                       [](auto& a) {
                           Device(a, 300);
                           a.Lit(9);
                           Target(a);
                           Call(a, 34);
                       }),
              0);

    // Stays on until the test ends, so cases that need a working write belong above this line.
    devices.failWrites = true;
    EXPECT_EQ(RunFrame({},
                       [](auto& a) {
                           Device(a, 300);
                           a.Lit(4).Lit(1);
                           Call(a, 33);
                       }),
              0);
}

TEST_F(FunctionTest, TextsGoToDevicesAsWordsAndComeBackUpToTheirLength)
{
    // WRITE_STRING: "ABC" as two words, the last padded with 0.
    EXPECT_EQ(RunFrame(Cells("ABC"),
                       [](auto& a) {
                           Device(a, 400);
                           a.Lit(2);
                           Bytes(a, kFirst, 6);
                           Call(a, 42);
                       }),
              1);
    ASSERT_EQ(devices.blockWrites.size(), 1u);
    const auto& write = devices.blockWrites[0];
    EXPECT_EQ(write.offset, 2);
    EXPECT_EQ(write.bytes, (std::vector<uint8_t>{'A', 'B', 'C', 0}));
    // The size is in bytes: three characters are rounded up to two whole words.
    EXPECT_EQ(write.device.m_Device.m_nSize, 4);
    EXPECT_EQ(write.device.m_Device.m_nAccessType, DEV_TYPE_WORD);
    // An empty text gives no words to write, and the function answers 0.
    EXPECT_EQ(RunFrame(Cells(""),
                       [](auto& a) {
                           Device(a, 400);
                           a.Lit(2);
                           Bytes(a, kFirst, 6);
                           Call(a, 42);
                       }),
              0);

    // READ_STRING: the words at 500 hold "ABC".
    devices.Set(500, 'A' | 'B' << 8);
    devices.Set(501, 'C');
    struct Case {
        const char* name;
        int32_t length;
        int32_t elements;
        int32_t result;
        std::string text;
    };
    // A result of 0 does not mean that nothing was written: characters read before the text or the
    // array ended stay in the cells. With two elements, "AB" arrives and the third cell keeps its
    // 0.
    const std::vector<Case> cases{
        {"all three", 3, 6, 1, "ABC"},
        {"the text ends before the length", 4, 6, 0, "ABC"},
        {"the array ends before the length", 3, 2, 0, "AB"},
        {"no length", 0, 6, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = [&c](ScriptAssembler& a) {
            Device(a, 500);
            a.Lit(c.length);
            Bytes(a, kFirst, c.elements);
            Call(a, 43);
        };
        EXPECT_EQ(RunFrame(Cells(""), read), c.result);
        // A run hands back one value, so the same read is repeated for each cell to be looked at.
        // Cells beyond the text must still hold the 0 from the empty frame.
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t expected = size_t(i) < c.text.size() ? c.text[size_t(i)] : 0;
            EXPECT_EQ(RunFrame(Cells(""),
                               [&](auto& a) {
                                   read(a);
                                   ThenCell(a, kFirst + i);
                               }),
                      expected)
                << i;
        }
    }
}

TEST_F(FunctionTest, ShowScreenAsksAnotherDisplayThroughItsDeviceOrItsWindow)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster installed(poster);
    CScreenList* screens = CScreenList::Instance();
    // Display 1 has a window and shows screen 2; display 2 has a screen
    // device; display 3 has no window of its own on this PC.
    _tagDispDevInfo withWindow;
    withWindow.displayId = 1;
    withWindow.window = 21;
    withWindow.currentScreen = 2;
    _tagDispDevInfo withDevice;
    withDevice.displayId = 2;
    withDevice.window = 22;
    withDevice.screenChangeDev = new CDeviceInfo(ScriptDevices::Device(700));
    _tagDispDevInfo noWindow;
    noWindow.displayId = 3;
    ASSERT_TRUE(screens->InsertDisplayInfo(&withWindow));
    ASSERT_TRUE(screens->InsertDisplayInfo(&withDevice));
    ASSERT_TRUE(screens->InsertDisplayInfo(&noWindow));
    // Each display gets screens 2 and 4, so the refused call for display 3 cannot be put down to
    // an unknown screen.
    for (const uint8_t display : {1, 2, 3})
        for (const uint16_t screen : {2, 4})
            ASSERT_TRUE(screens->AddScreenInfoObj(uint8_t(0x10 | display), screen));

    const auto show = [this](int32_t screen, int32_t display) {
        RunFrame({}, [=](auto& a) {
            a.Lit(screen).Lit(display);
            Call(a, 45);
            a.Lit(0);
        });
    };
    // The refused calls come first because the recorder keeps adding up: an empty list here covers
    // all four.
    show(4, 9);  // no such display
    show(5, 1);  // no such screen
    show(2, 1);  // already shown
    show(4, 3);  // no window
    EXPECT_TRUE(poster.Messages().empty());

    show(4, 1);
    const auto messages = poster.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].window, 21u);
    EXPECT_EQ(messages[0].message, UM_GOTO_SCREEN);
    EXPECT_EQ(messages[0].wParam, 4u);
    EXPECT_EQ(messages[0].lParam, 16);

    // The device, not the window, when the display has one.
    show(7, 2);
    EXPECT_EQ(poster.Messages().size(), 1u);
    EXPECT_EQ(devices.Get(700), 7u);
    CScreenList::ResetForTesting();
}
