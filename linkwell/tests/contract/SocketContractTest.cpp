// Every sequence of steps up to a depth, over a connecting, an accepted and a
// listening socket and the two kinds of channel (one test for each kind and
// mask), run against the real code (SocketContractDriver.h) and compared
// step by step with the model (SocketContractModel.h). A sequence stops at
// its first difference, and no longer sequence that starts with it is run:
// each difference is reported with the shortest sequence that shows it.
//
// The differences the code is known to have are rows of
// KnownDifferences.inc, each with its item of issue 127: a difference
// without a row fails the test, and so does a row that no longer differs
// (the code changed: the row goes). The test prints every difference, and a
// row for each new one.
//
// By hand: SOCKET_CONTRACT_DEPTH=N adds N steps to every depth (a deeper
// run); SOCKET_CONTRACT_VERBOSE=1 prints each sequence with its time;
// SOCKET_CONTRACT_SEQUENCE="accepted ALL: hold, libClose, send" runs the
// named sequences (separated by ';') step by step (SocketContractSequence).

#include "linkwell/tests/contract/SocketContractDriver.h"
#include "linkwell/tests/contract/SocketContractModel.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using contract::Kind;
using contract::SocketModel;
using contract::Step;

struct Fixture {
    Kind kind;
    long mask;
    // The steps after the set-up, in CI.
    int depth;
};

// Each kind with the mask its users give it, and one without the events a
// user may leave out (FD_CONNECT and FD_WRITE for a channel, Part 14.103).
// Depths chosen so that the whole enumeration takes about 30 s under ASan
// on an idle machine once the code agrees with the model (the time-outs of
// a Connect that does not return add 2 s each); the accepted socket's
// alphabet is the largest (depth 4 is 7,800 sequences, about 20 s more).
const Fixture kFixtures[] = {
    {Kind::connecting, FD_ALL_EVENTS, 4},       {Kind::connecting, FD_READ | FD_CLOSE, 4},
    {Kind::accepted, FD_ALL_EVENTS, 3},         {Kind::accepted, FD_READ | FD_CLOSE, 3},
    {Kind::listening, FD_ACCEPT | FD_CLOSE, 4}, {Kind::listening, FD_ALL_EVENTS, 4},
    {Kind::channel, FD_ALL_EVENTS, 4},          {Kind::channel, FD_READ | FD_OOB | FD_CLOSE, 4},
    {Kind::channelAccepted, FD_ALL_EVENTS, 4},
};

const Step kSteps[] = {
    Step::bytes,    Step::urgent,      Step::fin,     Step::reset,      Step::libClose,
    Step::dial,     Step::connect,     Step::refused, Step::unanswered, Step::connectAgain,
    Step::recvSome, Step::recvCounted, Step::send,    Step::shutDown,   Step::deselect,
    Step::reselect, Step::close,       Step::listen,  Step::accept,     Step::otherStarts,
    Step::take,     Step::timeOut,     Step::reopen,  Step::hold,       Step::release,
};

std::string FixtureName(const Fixture& fixture)
{
    return std::string(contract::Name(fixture.kind)) + " " + contract::MaskName(fixture.mask);
}

// How ctest and gtest show a fixture.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << FixtureName(fixture); }

// One difference: where the code and the model part, and the shortest
// sequence that led there.
struct Difference {
    std::string fixture;
    std::vector<Step> steps;  // up to and with the step that differs
    std::string step;         // its name ("set-up", or "release" at the end)
    std::string model;
    std::string code;

    std::string Sequence() const
    {
        std::string text;
        for (const Step step : steps)
            text += (text.empty() ? "" : ", ") + std::string(contract::Name(step));
        return text.empty() ? "(set-up)" : text;
    }
    // What the difference is, whatever led to it.
    std::string Signature() const { return fixture + " | " + step + " | " + model + " || " + code; }
};

// A difference the code is known to have: the item of issue 127 (or
// "other"), the fixture, the step where code and model part, what the model
// says and what the code does there (the test prints new rows in this form).
struct KnownDifference {
    const char* item;
    const char* fixture;
    const char* step;
    const char* model;
    const char* code;
};

const std::vector<KnownDifference> kKnownDifferences = {
#include "linkwell/tests/contract/KnownDifferences.inc"
};

class Enumeration {
public:
    Enumeration(HoldingSocketCalls& calls, platform::FakeClock& clock)
        : m_calls(calls), m_clock(clock)
    {
    }

    void Run(const Fixture& fixture, int depth)
    {
        m_fixture = fixture;
        m_depth = depth;
        std::vector<Step> path;
        // The set-up alone first: when it differs, nothing else is run.
        if (RunOne(path) >= 0)
            return;
        SocketModel model(fixture.kind, fixture.mask);
        model.SetUp();
        Visit(model, path);
    }

    int Sequences() const { return m_sequences; }
    const std::vector<Difference>& Differences() const { return m_differences; }

private:
    // Runs the sequence `path` and, unless it differs, every longer one
    // that starts with it (its own run first: the shortest sequence of a
    // difference is the one reported).
    void Visit(const SocketModel& model, std::vector<Step>& path)
    {
        if (!path.empty() && RunOne(path) >= 0)
            return;
        if (static_cast<int>(path.size()) >= m_depth)
            return;
        for (const Step step : kSteps) {
            if (!model.Allows(step))
                continue;
            SocketModel after = model;
            after.Apply(step);
            path.push_back(step);
            Visit(after, path);
            path.pop_back();
        }
    }

    int RunOne(const std::vector<Step>& path)
    {
        ++m_sequences;
        static const bool verbose = std::getenv("SOCKET_CONTRACT_VERBOSE") != nullptr;
        const auto started = std::chrono::steady_clock::now();
        struct Timing {
            const std::vector<Step>& path;
            std::chrono::steady_clock::time_point started;
            ~Timing()
            {
                if (!verbose)
                    return;
                std::string text;
                for (const Step step : path)
                    text += std::string(contract::Name(step)) + " ";
                std::cout << "[contract] " << text
                          << std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count()
                          << " us\n";
            }
        } timing{path, started};
        SocketModel model(m_fixture.kind, m_fixture.mask);
        contract::SequenceRun run(m_fixture.kind, m_fixture.mask, m_calls, m_clock);
        const auto differs = [&](int index, const std::string& step, const std::string& expected,
                                 const std::string& seen) {
            if (expected == seen)
                return false;
            m_differences.push_back(
                {FixtureName(m_fixture),
                 std::vector<Step>(path.begin(),
                                   path.begin() + std::min<size_t>(index, path.size())),
                 step, expected, seen});
            return true;
        };
        if (differs(0, "set-up", model.SetUp(), run.SetUp()))
            return 0;
        for (size_t i = 0; i < path.size(); ++i) {
            const std::string expected = model.Apply(path[i]);
            if (differs(static_cast<int>(i + 1), contract::Name(path[i]), expected,
                        run.Apply(path[i])))
                return static_cast<int>(i + 1);
        }
        // A sequence that ends held is released, and what was held is told.
        if (model.Held()) {
            const std::string expected = model.Apply(Step::release);
            if (differs(static_cast<int>(path.size()) + 1, "release", expected,
                        run.Apply(Step::release)))
                return static_cast<int>(path.size()) + 1;
        }
        return -1;
    }

    HoldingSocketCalls& m_calls;
    platform::FakeClock& m_clock;
    Fixture m_fixture{};
    int m_depth = 0;
    int m_sequences = 0;
    std::vector<Difference> m_differences;
};

int ExtraDepth()
{
    const char* text = std::getenv("SOCKET_CONTRACT_DEPTH");
    return text ? std::atoi(text) : 0;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
        quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return quoted + "\"";
}

std::string Signature(const std::string& fixture, const std::string& step, const std::string& model,
                      const std::string& code)
{
    return fixture + " | " + step + " | " + model + " || " + code;
}

// The sockets' clock and calls, installed for one test.
class SocketContract : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override { HoldingSocketCalls::DriverThread(); }

    // Every wait of the sockets and the channels is on this clock: the event
    // thread's pauses pass at once, and a time-out comes when the test says.
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock{clock};
    HoldingSocketCalls calls;
    const linkwell::ScopedSocketCalls scopedCalls{calls};
};

TEST_P(SocketContract, EverySequenceGivesWhatTheModelSays)
{
    const Fixture& fixture = GetParam();
    const std::string name = FixtureName(fixture);
    Enumeration enumeration(calls, clock);
    const auto started = std::chrono::steady_clock::now();
    enumeration.Run(fixture, fixture.depth + ExtraDepth());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();

    // The shortest sequence of each difference, and how many sequences show it.
    std::map<std::string, Difference> shortest;
    std::map<std::string, int> count;
    for (const Difference& difference : enumeration.Differences()) {
        const std::string signature = difference.Signature();
        ++count[signature];
        auto found = shortest.find(signature);
        if (found == shortest.end() || difference.steps.size() < found->second.steps.size())
            shortest[signature] = difference;
    }
    std::map<std::string, std::string> known;
    for (const KnownDifference& row : kKnownDifferences) {
        if (row.fixture == name)
            known[Signature(row.fixture, row.step, row.model, row.code)] = row.item;
    }
    int unknown = 0;
    for (const auto& [signature, difference] : shortest) {
        const auto item = known.find(signature);
        if (item != known.end())
            std::cout << "[contract] known (item " << item->second << "): ";
        else
            std::cout << "[contract] DIFFERS: ";
        std::cout << difference.fixture << ": " << difference.Sequence() << " (" << count[signature]
                  << " sequences)\n    at " << difference.step << ": model `" << difference.model
                  << "`, code `" << difference.code << "`\n";
        if (item == known.end()) {
            ++unknown;
            std::cout << "    row: {\"?\", " << Quoted(difference.fixture) << ", "
                      << Quoted(difference.step) << ", " << Quoted(difference.model) << ", "
                      << Quoted(difference.code) << "},\n";
        }
    }
    for (const auto& [signature, item] : known) {
        // The code changed here: the row goes (or becomes a new one).
        EXPECT_TRUE(shortest.count(signature))
            << "item " << item << " no longer differs this way: " << signature;
    }
    EXPECT_EQ(unknown, 0)
        << "differences from the model that the table of known ones does not hold (above)";
    std::cout << "[contract] " << name << ": depth " << fixture.depth + ExtraDepth() << ", "
              << enumeration.Sequences() << " sequences, " << shortest.size() << " differences, "
              << elapsed << " ms\n";
}

std::string ParamName(const ::testing::TestParamInfo<Fixture>& info)
{
    std::string name = FixtureName(info.param);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sockets, SocketContract, ::testing::ValuesIn(kFixtures), ParamName);

// Sequences, step by step, for a look at a difference by hand, one after
// the other in one process:
// SOCKET_CONTRACT_SEQUENCE="accepted ALL: hold, libClose, send; accepted ALL: reset".
TEST(SocketContractSequence, StepByStep)
{
    const char* text = std::getenv("SOCKET_CONTRACT_SEQUENCE");
    if (!text)
        GTEST_SKIP() << "SOCKET_CONTRACT_SEQUENCE names no sequence";
    HoldingSocketCalls::DriverThread();
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    HoldingSocketCalls calls;
    const linkwell::ScopedSocketCalls scopedCalls(calls);
    const std::string all(text);
    for (size_t from = 0; from < all.size();) {
        const size_t to = std::min(all.find(';', from), all.size());
        std::string sequence = all.substr(from, to - from);
        from = to + 1;
        sequence.erase(0, sequence.find_first_not_of(' '));
        const size_t colon = sequence.find(':');
        ASSERT_NE(colon, std::string::npos);
        const Fixture* fixture = nullptr;
        for (const Fixture& candidate : kFixtures) {
            if (FixtureName(candidate) == sequence.substr(0, colon))
                fixture = &candidate;
        }
        ASSERT_TRUE(fixture) << "no fixture " << sequence.substr(0, colon);
        std::vector<Step> steps;
        for (size_t at = colon + 1; at < sequence.size();) {
            const size_t end = std::min(sequence.find(',', at), sequence.size());
            std::string word = sequence.substr(at, end - at);
            word.erase(0, word.find_first_not_of(' '));
            word.erase(word.find_last_not_of(' ') + 1);
            at = end + 1;
            if (word.empty())
                continue;
            const Step* found = nullptr;
            for (const Step& step : kSteps) {
                if (word == contract::Name(step))
                    found = &step;
            }
            ASSERT_TRUE(found) << "no step " << word;
            steps.push_back(*found);
        }
        std::cout << sequence << "\n";
        SocketModel model(fixture->kind, fixture->mask);
        contract::SequenceRun run(fixture->kind, fixture->mask, calls, clock);
        std::cout << "  set-up: model `" << model.SetUp() << "`, code `" << run.SetUp() << "`\n";
        for (const Step step : steps) {
            EXPECT_TRUE(model.Allows(step)) << contract::Name(step) << " is pruned here";
            std::cout << "  " << contract::Name(step) << ": model `" << model.Apply(step)
                      << "`, code `" << run.Apply(step) << "`\n";
        }
        if (model.Held())
            std::cout << "  (release): model `" << model.Apply(Step::release) << "`, code `"
                      << run.Apply(Step::release) << "`\n";
    }
}

}  // namespace
