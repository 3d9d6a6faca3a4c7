/*
 * Scans a CRecipeFilter by hand, one DoVerification call at a time, and checks when a trigger or a
 * command word leads to a transfer request. Make sets up the filter with recording transfer
 * objects, a test puts values into the fake devices and scans, and the outcome is read from the
 * recorded requests and the state and report devices. The filter remembers the last trigger sample
 * between scans, so the sequence of samples counts and not just the latest one.
 */
#include "formulon/filter/RecipeExec.h"
#include "formulon/filter/RecipeFilter.h"
#include "formulon/model/RecipeInfo.h"
#include "formulon/tests/RecipeFixture.h"
#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

#include <optional>

using namespace recipedev;

namespace {

// Records each request; stays idle unless asked to go busy as a real one does.
class RecordingExec final : public CRecipeExec {
public:
    explicit RecordingExec(bool goBusy = false) : m_goBusy(goBusy) {}
    struct Request {
        uint16_t id;
        uint16_t number;
        bool internal;
        bool side;
        bool operator==(const Request&) const = default;
    };
    // The viewer's device setting is taken at the moment of the request, because it belongs to the
    // recipe and not to the call. The base class is called only with goBusy; otherwise the object
    // stays idle and the next scan is not held back.
    void RequestExec(CRecipeInfo* recipe, uint16_t number) override
    {
        bool side = false;
        const bool internal = recipe->IsEnabledIntrDev(side);
        requests.push_back({recipe->GetRecipeID(), number, internal, side});
        if (m_goBusy)
            CRecipeExec::RequestExec(recipe, number);
    }
    // Ends the busy state and reports success without moving data.
    uint8_t DoExec() override { return Finish(1); }
    std::vector<Request> requests;

private:
    bool m_goBusy;
};

}  // namespace

// A filter made by hand: memory recipe 5 (3 entries, 2 blocks), file recipe 7,
// its triggers and number devices, and recording transfer objects.
class RecipeFilterTest : public RecipeTest {
protected:
    // Replaces the filter of an earlier call. writeExec and readExec then point to the new
    // objects, so recorded requests have to be checked before the next Make.
    void Make(uint8_t writeLevel, bool goBusy = false)
    {
        filter = std::make_unique<CRecipeFilter>(writeLevel, 1, WT_POLLED, 1, QString(), 0, 0, 0);
        filter->SetRecipeInfo(0, new CInternalRecipeInfo(5, 0, 0x11, 2, 3, 2, 20));
        filter->SetCountFileRecipe(1);
        filter->SetFileRecipeInfo(0, new CRecipeInfo(7, 0x11, 2, 2, QStringLiteral("Paint"), false));
        filter->SetRecipeDevInfo(new CDeviceInfo(Word(kRecipeNumber)));
        filter->SetBlockDevInfo(new CDeviceInfo(Word(kBlockNumber)));
        filter->SetReportDevInfo(new CDeviceInfo(Bit(kReport)));
        filter->SetStateDevInfo(new CDeviceInfo(Word(kState)));
        filter->SetFileRcpDevInfo(new CDeviceInfo(Word(kFileId)), new CDeviceInfo(Word(kFileNumber)));
        writeExec = new RecordingExec(goBusy);
        readExec = new RecordingExec(goBusy);
        filter->SetWTDevInfo(new CDeviceInfo(Bit(kWriteTrigger)), writeExec);
        filter->SetRTDevInfo(new CDeviceInfo(Bit(kReadTrigger)), readExec);
        filter->SetDoFlag(true);
        devices.Set(kRecipeNumber, 5);
        devices.Set(kBlockNumber, 1);
        devices.Set(kReadTrigger, 0);
    }
    // The samples at which the write trigger fired.
    std::vector<int> Fired(const std::vector<std::optional<uint32_t>>& samples)
    {
        // Positions count from 1. An edge refused because of a bad number leaves no request and is
        // not listed, so an empty result does not mean that no edge was seen.
        std::vector<int> fired;
        for (size_t i = 0; i < samples.size(); ++i) {
            devices.Set(kWriteTrigger, samples[i]);
            const size_t before = writeExec->requests.size();
            filter->DoVerification();
            if (writeExec->requests.size() != before)
                fired.push_back(int(i) + 1);
        }
        return fired;
    }
    // Joins the two bytes, low byte first; 0 also stands for no state written at all. The cast is
    // needed because LastWrite cannot be called on a const object.
    uint16_t State() const
    {
        const std::vector<uint8_t> bytes = const_cast<FakeRecipeDevices&>(devices).LastWrite(kState);
        return bytes.size() == 2 ? uint16_t(bytes[0] | bytes[1] << 8) : 0;
    }

    RecordingExec* writeExec = nullptr;
    RecordingExec* readExec = nullptr;
};

TEST_F(RecipeFilterTest, ATriggerFiresOnTheEdgeIntoItsActiveLevel)
{
    struct Case {
        const char* name;
        uint8_t level;
        std::vector<std::optional<uint32_t>> samples;
        std::vector<int> fired;
    };
    // At level 1 the samples 0, 1, 1, 0, 1 rise at 2 and 5; at level 0 their only fall is at 4.
    // After a failed read at 2, the 1 at 3 has nothing to be compared with and acts like a first
    // sample.
    const std::vector<Case> cases = {
        {"level 1", 1, {0, 1, 1, 0, 1}, {2, 5}},
        {"level 0", 0, {0, 1, 1, 0, 1}, {4}},
        {"the first sample never fires", 1, {1, 1}, {}},
        {"a failed read leaves no previous value", 1, {0, std::nullopt, 1, 0, 1}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.level);
        EXPECT_EQ(Fired(c.samples), c.fired);
        for (const RecordingExec::Request& r : writeExec->requests)
            EXPECT_EQ(r, (RecordingExec::Request{5, 1, false, false}));
    }
}

TEST_F(RecipeFilterTest, ABadRequestIsReportedWithItsCodeAndNothingRuns)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> recipe, block, source, fileId, fileNumber;
        uint16_t state;
    };
    // The recipe, block and file recipe numbers have one code for unreadable and the next for a
    // value that does not exist. Blocks count from 0, so 2 is the first bad one for a recipe with
    // 2 blocks. With the source at 1 the file devices decide, even though recipe 5 and block 0 are
    // good.
    const std::vector<Case> cases = {
        {"unreadable recipe number", std::nullopt, 0, {}, {}, {}, 11},
        {"no memory recipe with the id", 6, 0, {}, {}, {}, 12},
        {"unreadable block number", 5, std::nullopt, {}, {}, {}, 13},
        {"block number equal to the block count", 5, 2, {}, {}, {}, 14},
        {"unreadable file recipe id", 5, 0, 1, std::nullopt, 3, 15},
        {"no file recipe with the id", 5, 0, 1, 8, 3, 16},
        {"unreadable file number", 5, 0, 1, 7, std::nullopt, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1);
        if (c.source) {
            filter->SetExtControlDevInfo(new CDeviceInfo(Word(kSource)));
            devices.Set(kSource, c.source);
        }
        devices.Set(kRecipeNumber, c.recipe);
        devices.Set(kBlockNumber, c.block);
        devices.Set(kFileId, c.fileId);
        devices.Set(kFileNumber, c.fileNumber);
        // Without this a report or state left from the previous case could pass for one of this
        // case.
        devices.writes.clear();
        EXPECT_EQ(Fired({0, 1}), std::vector<int>{});
        EXPECT_EQ(devices.LastWrite(kReport), std::vector<uint8_t>{1});
        EXPECT_EQ(State(), c.state);
    }

    // A file recipe request with every number readable goes to the transfer.
    Make(1);
    filter->SetExtControlDevInfo(new CDeviceInfo(Word(kSource)));
    devices.Set(kSource, 1);
    devices.Set(kFileId, 7);
    devices.Set(kFileNumber, 12345);
    EXPECT_EQ(Fired({0, 1}), std::vector<int>{2});
    EXPECT_EQ(writeExec->requests.back(), (RecordingExec::Request{7, 12345, false, false}));
}

TEST_F(RecipeFilterTest, CommandWordsAreTakenOnceAndAlwaysCleared)
{
    struct Case {
        const char* name;
        uint16_t command;
        uint16_t recipe;
        std::vector<RecordingExec::Request> reads, writes;
        uint16_t state;
    };
    // The commands are sums of bits: 1 for the explorer, 2 read, 4 write, 16 the viewer's device,
    // 32 side 1. So 19 = 16 + 2 + 1 reads with the viewer's device on side 0, and 53 = 32 + 16 + 4
    // + 1 writes with it on side 1. In 7 both 2 and 4 are set and only the read runs.
    const std::vector<Case> cases = {
        {"only the explorer's bit", 0x01, 5, {}, {}, 0},
        {"read", 3, 5, {{5, 1, false, false}}, {}, 0},
        {"write", 5, 5, {}, {{5, 1, false, false}}, 0},
        {"read with the viewer's device", 19, 5, {{5, 1, true, false}}, {}, 0},
        {"write to the viewer's device from the devices", 53, 5, {}, {{5, 1, true, true}}, 0},
        {"read wins over write", 7, 5, {{5, 1, false, false}}, {}, 0},
        {"no such recipe: the code alone", 3, 9, {}, {}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1);
        CProjectProperty::Instance()->EnableGraphicRecipe(true);
        devices.words[CRecipeFilter::HS_RECIPE_ID] = c.recipe;
        devices.words[CRecipeFilter::HS_RECIPE_BLOCK_ID] = 1;
        devices.words[CRecipeFilter::HS_RECIPE_COMMAND] = c.command;
        devices.writes.clear();
        // After a single scan the triggers have only a first sample and cannot fire, so any
        // request comes from the command word.
        filter->DoVerification();
        EXPECT_EQ(devices.words[CRecipeFilter::HS_RECIPE_COMMAND], 0);
        EXPECT_EQ(readExec->requests, c.reads);
        EXPECT_EQ(writeExec->requests, c.writes);
        EXPECT_EQ(State(), c.state);
        // Even code 12 leaves the report device untouched here, while a trigger with the same
        // mistake sets it to 1.
        EXPECT_TRUE(devices.LastWrite(kReport).empty());
    }

    // Without graphic recipes the word is not looked at.
    Make(1);
    CProjectProperty::Instance()->EnableGraphicRecipe(false);
    devices.words[CRecipeFilter::HS_RECIPE_COMMAND] = 3;
    filter->DoVerification();
    EXPECT_EQ(devices.words[CRecipeFilter::HS_RECIPE_COMMAND], 3);
}

TEST_F(RecipeFilterTest, NothingIsSampledWhileATransferIsBusy)
{
    Make(1, true);
    CProjectProperty::Instance()->EnableGraphicRecipe(true);
    EXPECT_EQ(Fired({0, 1}), std::vector<int>{2});
    ASSERT_TRUE(writeExec->IsBusy());
    // The edge 0 -> 1 and a command come while busy: neither is taken.
    devices.words[CRecipeFilter::HS_RECIPE_ID] = 5;
    devices.words[CRecipeFilter::HS_RECIPE_COMMAND] = 3;
    EXPECT_EQ(Fired({0, 1}), std::vector<int>{});
    EXPECT_EQ(devices.words[CRecipeFilter::HS_RECIPE_COMMAND], 3);
    writeExec->DoExec();
    EXPECT_FALSE(writeExec->IsBusy());
    // Idle again: the trigger was 1 before, so no edge; the command is taken now.
    EXPECT_EQ(Fired({1}), std::vector<int>{});
    // The block is 0 because this test does not set HS_RECIPE_BLOCK_ID. A command takes its
    // numbers from its own words and not from kBlockNumber, which holds 1.
    EXPECT_EQ(readExec->requests, (std::vector<RecordingExec::Request>{{5, 0, false, false}}));
}
