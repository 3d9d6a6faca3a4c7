// script_bench: the script machine against Lua 5.4 on the same host, the two
// alternating, on three workloads with the same algorithm on each side. Lua is
// the one the build names in SCRIPT_BENCH_LUA: built from its source with our
// compiler and flags when the build was given the source, else the system's.
//
//  - a loop of integer arithmetic with one device read and one device write
//    per iteration; the machine reaches an internal word of the device memory
//    (the in-memory store the running project uses), Lua calls a C function
//    over an array of words;
//  - a text loop with the standard string functions: each iteration turns
//    its counter into five decimal digits (its last five), counts them, reads a text of four
//    characters from two internal words and compares the two texts; Lua
//    does the same with string.format, #, a C function that reads the text
//    from its array of words, and its string comparison;
//  - fib 25 by the plain recursion. The machine allows ten nested calls, so
//    the top of fib 25's call tree is unrolled into two loops: every path of
//    that tree meets fib 9 or fib 8 first, F(17) = 1597 and F(16) = 987 times,
//    and fib 25 = 1597 * fib 9 + 987 * fib 8 makes 240,202 of the recursion's
//    242,785 calls.
//
// script_bench [runs]          iterations/s of each side (median of the runs),
//                              the median ratio with its range over the runs
//                              and one table row per workload (default 5 runs)
// script_bench --smoke         one short run of each workload on each side;
//                              fails when the results differ
// script_bench --only ours|lua loop|text|fib [iterations]
//                              one run of one side, for callgrind: only
//                              RunMeasured* is collected

#include "bench/BenchSupport.h"
#include "include/DeviceInfo.h"
#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ScriptAssembler.h"

#include <lua.hpp>

#ifndef SCRIPT_BENCH_LUA
#define SCRIPT_BENCH_LUA "the system's liblua5.4"
#endif

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ScriptAssembler;
using Op = ScriptOp;

constexpr uint8_t kInt = 6;
constexpr uint8_t kUnsignedWord = 1;
constexpr uint32_t kWord = 10;  // the internal word the loop reads and writes
constexpr int kLoopDefault = 200000;
constexpr int kLoopSmoke = 1000;
constexpr int kFibNineCalls = 1597;
constexpr int kFibEightCalls = 987;
constexpr int kFibCalls = kFibNineCalls * 109 + kFibEightCalls * 67;
constexpr int kFib25 = 75025;

constexpr uint32_t kTextWord = 20;  // the two internal words that hold the text
constexpr char kText[] = "0123";

enum Key : uint16_t { kLoopKey = 1, kFibKey = 2, kTextKey = 3 };

// Frame cells of the scripts' main level: the loop counter, the accumulator
// and the value read.
constexpr int32_t kI = 5, kAcc = 6, kValue = 7;

CDeviceInfo Word()
{
    return testsupport::MakeDevice(0, 0xFF, 0xFF, DEV_TYPE_WORD,
                                   MakeInternalAddress(DEV_AREA_HW, kWord), 2, true);
}

struct Result {
    int32_t value = 0;  // the accumulator, or fib 25
    uint16_t word = 0;  // the device word after the loop
    bool ok = false;
};

// ---- The script machine ----

// i = 0; acc = 0; while (i < n) { v = D; acc = ((acc + v * 3) ^ i) & 0xFFFFFF;
// D = (v + i) & 0xFFFF; i++; } temp = acc
void LoopScript(ScriptAssembler& a, int iterations)
{
    const CDeviceInfo word = Word();
    a.Script(kLoopKey).W(Op::DSP, 8);
    a.Adr(kAcc).Lit(0).B(Op::STA, kInt).Adr(kI).Lit(0).B(Op::STA, kInt);
    a.Label("loop").Adr(kI).Op(Op::VAL).Lit(iterations).Op(Op::LSS).To(Op::BZE, "done");
    a.Adr(kValue).Dad(kUnsignedWord, word).Op(Op::VAD).B(Op::STA, kInt);
    a.Adr(kAcc).Adr(kAcc).Op(Op::VAL).Adr(kValue).Op(Op::VAL).Lit(3).Op(Op::MUL).Op(Op::ADD);
    a.Adr(kI).Op(Op::VAL).Op(Op::BEO).Lit(0xFFFFFF).Op(Op::BAD).B(Op::STA, kInt);
    a.Dad(kUnsignedWord, word).Adr(kValue).Op(Op::VAL).Adr(kI).Op(Op::VAL).Op(Op::ADD);
    a.Lit(0xFFFF).Op(Op::BAD).Op(Op::DTA);
    a.Adr(kI).BB(Op::PPP, kInt, 0).To(Op::BRN, "loop");
    a.Label("done").B(Op::TAD, kInt).Adr(kAcc).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
}

// Cells of the text script's two byte arrays of eight cells each.
constexpr int32_t kDigits = 10, kRead = 20;

// A pointer to the byte array at `array` (one byte a cell), as the compiler
// pushes it for a string function.
void Bytes(ScriptAssembler& a, int32_t array)
{
    a.Adr(array).BBBWW(Op::PSTR, 11, 2, 2, array, 8);
}

CDeviceInfo TextWords()
{
    return testsupport::MakeDevice(0, 0xFF, 0xFF, DEV_TYPE_WORD,
                                   MakeInternalAddress(DEV_AREA_HW, kTextWord), 2, true);
}

// acc = 0; i = 0; while (i < n) { NUM_TO_DEC(i, digits, 5); acc += STRLEN(digits);
// READ_STRING(T, 4, read); acc = (acc + STRCMP(digits, read)) & 0xFFFFFF; i++; } temp = acc
void TextScript(ScriptAssembler& a, int iterations)
{
    a.Script(kTextKey).W(Op::DSP, 30);
    a.Adr(kAcc).Lit(0).B(Op::STA, kInt).Adr(kI).Lit(0).B(Op::STA, kInt);
    // The texts' ends: the functions write the characters only.
    a.Adr(kDigits + 5).Lit(0).B(Op::STA, kInt).Adr(kRead + 4).Lit(0).B(Op::STA, kInt);
    a.Label("text").Adr(kI).Op(Op::VAL).Lit(iterations).Op(Op::LSS).To(Op::BZE, "text.done");
    a.Adr(kI).Op(Op::VAL);
    Bytes(a, kDigits);
    a.Lit(5).W(Op::FNC, 36).W(Op::DSP, -1);
    a.Adr(kAcc).Adr(kAcc).Op(Op::VAL);
    Bytes(a, kDigits);
    a.W(Op::FNC, 38).Op(Op::ADD).B(Op::STA, kInt);
    a.Dad(kUnsignedWord, TextWords()).Lit(4);
    Bytes(a, kRead);
    a.W(Op::FNC, 43).W(Op::DSP, -1);
    a.Adr(kAcc).Adr(kAcc).Op(Op::VAL);
    Bytes(a, kDigits);
    Bytes(a, kRead);
    a.W(Op::FNC, 40).Op(Op::ADD).Lit(0xFFFFFF).Op(Op::BAD).B(Op::STA, kInt);
    a.Adr(kI).BB(Op::PPP, kInt, 0).To(Op::BRN, "text");
    a.Label("text.done").B(Op::TAD, kInt).Adr(kAcc).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);
}

// sum += fib(n), `times` times; the counter and the sum live in the frame.
void CallFibRepeatedly(ScriptAssembler& a, const std::string& label, int32_t n, int times)
{
    a.Adr(kI).Lit(0).B(Op::STA, kInt);
    a.Label(label).Adr(kI).Op(Op::VAL).Lit(times).Op(Op::LSS).To(Op::BZE, label + ".done");
    a.Adr(kAcc).Adr(kAcc).Op(Op::VAL).Op(Op::MST).Lit(n).Call("fib").Op(Op::ADD).B(Op::STA, kInt);
    a.Adr(kI).BB(Op::PPP, kInt, 0).To(Op::BRN, label);
    a.Label(label + ".done");
}

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2); the result in BP+0, n in BP+5.
void FibScript(ScriptAssembler& a)
{
    a.Script(kFibKey).W(Op::DSP, 8).Adr(kAcc).Lit(0).B(Op::STA, kInt);
    CallFibRepeatedly(a, "nine", 9, kFibNineCalls);
    CallFibRepeatedly(a, "eight", 8, kFibEightCalls);
    a.B(Op::TAD, kInt).Adr(kAcc).Op(Op::VAL).Op(Op::TTA).Op(Op::HLT);

    a.Label("fib").Adr(5).Op(Op::VAL).Lit(2).Op(Op::LSS).To(Op::BZE, "fib.recurse");
    a.Adr(0).Adr(5).Op(Op::VAL).B(Op::STA, kInt).Ret(1);
    a.Label("fib.recurse").Adr(0);
    a.Op(Op::MST).Adr(5).Op(Op::VAL).Lit(1).Op(Op::SUB).Call("fib");
    a.Op(Op::MST).Adr(5).Op(Op::VAL).Lit(2).Op(Op::SUB).Call("fib");
    a.Op(Op::ADD).B(Op::STA, kInt).Ret(1);
}

class Machine {
public:
    explicit Machine(int iterations)
    {
        ScriptAssembler a;
        LoopScript(a, iterations);
        FibScript(a);
        TextScript(a, iterations);
        m_file = a.Build();
        STKMC::CreateGlobalData();
        STKMC::SetScriptLoader([this](const QString&, STKMC::ScriptFile& file) {
            file.bytes = std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(m_file.constData()), size_t(m_file.size()));
            file.count = 3;
            return !m_file.isEmpty();
        });
        CScriptDeviceAccess::Install(nullptr);
        // The longest a project may allow: a run under callgrind is slow.
        STKMC::SetWatchDogTime(60.0);
    }
    ~Machine()
    {
        STKMC::SetScriptLoader({});
        STKMC::DeleteGlobalData();
    }

    // Runs one script as a screen's open script does (immediate device reads).
    Result Run(Key key)
    {
        uint16_t zero = 0;
        CInternalMemory* internal = CInternalMemory::GetInstance();
        internal->SetDevData(Word(), &zero, 2);
        const uint16_t text[2] = {uint16_t(kText[0] | kText[1] << 8), uint16_t(kText[2] | kText[3] << 8)};
        internal->SetDevData(TextWords(), &text[0], 2);
        CDeviceInfo second = TextWords();
        second.m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, kTextWord + 1);
        internal->SetDevData(second, &text[1], 2);
        m_machine.SetTempValue(0);
        m_machine.FileEmulator_Direct({}, {}, key);
        Result r;
        m_machine.GetTempValue(r.value);
        r.ok = m_machine.GetErrorCode() == STKMC::ERR_STOPPED &&
               internal->GetDevData(Word(), &r.word, 2);
        if (!r.ok)
            std::fprintf(stderr, "script_bench: the script stopped with error %d (%s)\n",
                         m_machine.GetErrorCode(), STKMC::ErrorText(m_machine.GetErrorCode()));
        return r;
    }

private:
    QByteArray m_file;
    STKMC m_machine;
};

// ---- Lua ----

std::array<uint16_t, 64> t_luaWords{};

int LuaRead(lua_State* L)
{
    const lua_Integer address = luaL_checkinteger(L, 1);
    luaL_argcheck(L, address >= 0 && address < lua_Integer(t_luaWords.size()), 1, "no such word");
    lua_pushinteger(L, t_luaWords[size_t(address)]);
    return 1;
}

int LuaWrite(lua_State* L)
{
    const lua_Integer address = luaL_checkinteger(L, 1);
    luaL_argcheck(L, address >= 0 && address < lua_Integer(t_luaWords.size()), 1, "no such word");
    t_luaWords[size_t(address)] = uint16_t(luaL_checkinteger(L, 2));
    return 0;
}

// read_string(word, length): up to `length` bytes of the words from `word`
// on, low byte first, ending at a 0.
int LuaReadString(lua_State* L)
{
    const lua_Integer address = luaL_checkinteger(L, 1);
    const lua_Integer length = luaL_checkinteger(L, 2);
    luaL_argcheck(L, address >= 0 && length >= 0 &&
                         address + (length + 1) / 2 <= lua_Integer(t_luaWords.size()),
                  1, "no such words");
    char text[128];
    lua_Integer n = 0;
    for (; n < length && n < lua_Integer(sizeof text); ++n) {
        const uint16_t w = t_luaWords[size_t(address + n / 2)];
        const char c = char(n % 2 ? w >> 8 : w & 0xFF);
        if (c == 0)
            break;
        text[n] = c;
    }
    lua_pushlstring(L, text, size_t(n));
    return 1;
}

const char* const kLuaSource = R"(
local read, write = dev_read, dev_write
function loop(n, word)
  local acc = 0
  for i = 0, n - 1 do
    local v = read(word)
    acc = ((acc + v * 3) ~ i) & 0xFFFFFF
    write(word, (v + i) & 0xFFFF)
  end
  return acc
end
function text(n, word)
  local format, read_string = string.format, dev_read_string
  local acc = 0
  for i = 0, n - 1 do
    local digits = format("%05d", i % 100000)
    acc = acc + #digits
    local read = read_string(word, 4)
    local order = 0
    if digits < read then order = -1 elseif digits > read then order = 1 end
    acc = (acc + order) & 0xFFFFFF
  end
  return acc
end
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function fib25()
  local sum = 0
  for i = 1, 1597 do sum = sum + fib(9) end
  for i = 1, 987 do sum = sum + fib(8) end
  return sum
end
)";

class Lua {
public:
    explicit Lua(int iterations) : m_iterations(iterations), m_state(luaL_newstate(), lua_close)
    {
        lua_State* L = m_state.get();
        luaL_openlibs(L);
        lua_register(L, "dev_read", LuaRead);
        lua_register(L, "dev_write", LuaWrite);
        lua_register(L, "dev_read_string", LuaReadString);
        m_ok = luaL_dostring(L, kLuaSource) == LUA_OK;
        if (!m_ok)
            std::fprintf(stderr, "script_bench: Lua: %s\n", lua_tostring(L, -1));
    }

    Result Run(Key key)
    {
        Result r;
        if (!m_ok)
            return r;
        lua_State* L = m_state.get();
        t_luaWords.fill(0);
        t_luaWords[kTextWord] = uint16_t(kText[0] | kText[1] << 8);
        t_luaWords[kTextWord + 1] = uint16_t(kText[2] | kText[3] << 8);
        lua_getglobal(L, key == kLoopKey ? "loop" : key == kTextKey ? "text" : "fib25");
        int arguments = 0;
        if (key != kFibKey) {
            lua_pushinteger(L, m_iterations);
            lua_pushinteger(L, key == kLoopKey ? kWord : kTextWord);
            arguments = 2;
        }
        if (lua_pcall(L, arguments, 1, 0) != LUA_OK) {
            std::fprintf(stderr, "script_bench: Lua: %s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
            return r;
        }
        r.value = int32_t(lua_tointeger(L, -1));
        lua_pop(L, 1);
        r.word = t_luaWords[kWord];
        r.ok = true;
        return r;
    }

private:
    int m_iterations;
    bool m_ok = false;
    std::unique_ptr<lua_State, void (*)(lua_State*)> m_state;
};

// ---- Measuring ----

// The runs callgrind counts (--toggle-collect=*RunMeasured*).
__attribute__((noinline)) Result RunMeasuredOurs(Machine& machine, Key key)
{
    return machine.Run(key);
}
__attribute__((noinline)) Result RunMeasuredLua(Lua& lua, Key key) { return lua.Run(key); }

bool Same(const char* name, const Result& ours, const Result& lua, int32_t expected)
{
    const bool same = ours.ok && lua.ok && ours.value == lua.value && ours.word == lua.word &&
                      ours.value == expected;
    std::printf("%-5s ours %d (word %u)  Lua %d (word %u)  %s\n", name, ours.value, ours.word,
                lua.value, lua.word, same ? "the same" : "DIFFERENT");
    return same;
}

// The loop's result for n iterations, computed here: both sides must give it.
int32_t ExpectedLoop(int iterations)
{
    uint32_t acc = 0;
    uint16_t word = 0;
    for (int i = 0; i < iterations; ++i) {
        const uint32_t v = word;
        acc = ((acc + v * 3) ^ uint32_t(i)) & 0xFFFFFF;
        word = uint16_t(v + uint32_t(i));
    }
    return int32_t(acc);
}

// The text loop's result for n iterations, computed here.
int32_t ExpectedText(int iterations)
{
    uint32_t acc = 0;
    for (int i = 0; i < iterations; ++i) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%05d", i % 100000);
        acc += uint32_t(std::strlen(digits));
        const int order = std::strcmp(digits, kText);
        acc = (acc + uint32_t(order < 0 ? -1 : order > 0 ? 1 : 0)) & 0xFFFFFF;
    }
    return int32_t(acc);
}

int Smoke()
{
    Machine machine(kLoopSmoke);
    Lua lua(kLoopSmoke);
    const bool loop =
        Same("loop", machine.Run(kLoopKey), lua.Run(kLoopKey), ExpectedLoop(kLoopSmoke));
    const bool fib = Same("fib", machine.Run(kFibKey), lua.Run(kFibKey), kFib25);
    const bool text =
        Same("text", machine.Run(kTextKey), lua.Run(kTextKey), ExpectedText(kLoopSmoke));
    return loop && fib && text ? 0 : 1;
}

int Only(const std::string& side, const std::string& workload, int iterations)
{
    const Key key = workload == "fib" ? kFibKey : workload == "text" ? kTextKey : kLoopKey;
    if (side == "ours") {
        Machine machine(iterations);
        return RunMeasuredOurs(machine, key).ok ? 0 : 1;
    }
    Lua lua(iterations);
    return RunMeasuredLua(lua, key).ok ? 0 : 1;
}

std::string Rate(double perSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fM/s", perSecond / 1e6);
    return text;
}

// Each run times both sides, taking turns to go first; a run's ratio is ours
// over Lua's rate in that run.
void Compare(const char* name, Key key, double perRun, int runs, Machine& machine, Lua& lua)
{
    std::vector<double> ours, baseline;
    bench::Ratios ratios;
    for (int run = 0; run < runs; ++run) {
        double mine = 0, theirs = 0;
        const auto timeOurs = [&] { mine = bench::Seconds([&] { RunMeasuredOurs(machine, key); }); };
        const auto timeLua = [&] { theirs = bench::Seconds([&] { RunMeasuredLua(lua, key); }); };
        if (run % 2 == 0) {
            timeOurs();
            timeLua();
        } else {
            timeLua();
            timeOurs();
        }
        ours.push_back(perRun / mine);
        baseline.push_back(perRun / theirs);
        ratios.Add(theirs / mine);
    }
    // The rates of the run at the median ratio, so that their ratio is the row's.
    const size_t middle = ratios.MiddleRun();
    std::printf("%-28s ours %12.0f/s  Lua %12.0f/s  ratio %5.2f (the run at the median; runs %4.2f-%4.2f)\n",
                name, ours[middle], baseline[middle], ratios.Middle(), ratios.Low(), ratios.High());
    bench::PrintRow(name, Rate(ours[middle]), Rate(baseline[middle]), ratios, 1.0);
}

int Measure(int runs, int processor)
{
    Machine machine(kLoopDefault);
    Lua lua(kLoopDefault);
    const bool loop =
        Same("loop", machine.Run(kLoopKey), lua.Run(kLoopKey), ExpectedLoop(kLoopDefault));
    const bool fib = Same("fib", machine.Run(kFibKey), lua.Run(kFibKey), kFib25);
    const bool text =
        Same("text", machine.Run(kTextKey), lua.Run(kTextKey), ExpectedText(kLoopDefault));
    if (!loop || !fib || !text)
        return 1;
    const std::string where = processor >= 0 ? "both sides on processor " + std::to_string(processor)
                                             : std::string("both sides where the system puts them (it refused a pin)");
    const std::string definition = std::string(SCRIPT_BENCH_LUA) +
                                   " in the same process, running the same algorithm; its device reads and "
                                   "writes are C functions over an array of words; " + where;
    bench::PrintBaseline("script", definition.c_str());
    Compare("script loop (iterations)", kLoopKey, kLoopDefault, runs, machine, lua);
    Compare("script fib 25 (calls)", kFibKey, kFibCalls, runs, machine, lua);
    Compare("script text (iterations)", kTextKey, kLoopDefault, runs, machine, lua);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The two sides take turns on one thread; held to one processor, they
    // meet the same one (a virtual machine's processors need not run at one
    // speed, and a side moved to a slower one would time the machine).
    const int processor = bench::StayOnThisProcessor();
    bench::DeviceMemory memory(1);
    if (!memory.Ok()) {
        std::fprintf(stderr,
                     "script_bench: the battery-backed memory (libBoardkit.so beside the program) "
                     "could not be opened\n");
        return 1;
    }
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--smoke")
        return Smoke();
    if (first == "--only" && argc > 3)
        return Only(argv[2], argv[3], argc > 4 ? std::max(1, std::atoi(argv[4])) : kLoopDefault);
    return Measure(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5, processor);
}
