/*
 * Runs the word and bit recorders directly on rings whose descriptors the tests write themselves:
 * filling, wrapping, clearing, reading back and taking over a ring left in memory. A record is
 * written in a fixed order, first its samples, then the header, then MoveNext, which commits the
 * slot or refuses it. Offsets and counts are kept in the region memory beside the records, so a
 * test can look at or change those bytes between calls, and a later recorder can carry on from
 * them.
 */
#include "diarist/tests/LoggingFixture.h"

#include "diarist/recorder/BitLoggingRecorder.h"
#include "diarist/recorder/WordLoggingRecorder.h"

#include <memory>

namespace {

namespace lg = logging_region;

class LoggingRecorderTest : public LoggingTest {
protected:
    // The descriptor of id as the factory writes it.
    static void MakeRing(uint8_t id, uint32_t start, uint32_t size)
    {
        // Start and size are followed by zeros for the offsets and counts, which makes the ring
        // empty. The descriptor must be in place before a recorder is constructed on it.
        const uint32_t fields[6] = {start, size, 0, 0, 0, 0};
        CNVRAMManager::GetInstance()->Write(lg::DescriptorOffset(id), fields, sizeof fields);
    }

    // A word recorder of one 32-bit element whose ring has `slotCount` slotCount.
    static std::unique_ptr<CLoggingRecorder> WordRing(uint32_t slotCount, bool loop, bool reinit = true,
                                                      uint8_t width = 4, uint8_t count = 1)
    {
        // One slot is 16 bytes of header plus the values: with the default width of 4 and one
        // element that is 20 bytes, so ten slots need 200.
        MakeRing(1, 0, (16 + count * width) * slotCount);
        return std::make_unique<CWordLoggingRecorder>(reinit, lg::DescriptorOffset(1), 1, count, loop, false, false,
                                                      true, 0, width);
    }

    static std::unique_ptr<CLoggingRecorder> BitRing(uint32_t slotCount, uint8_t count, bool loop)
    {
        // A bit record takes 24 bytes here whatever the number of bits.
        MakeRing(1, 0, 24 * slotCount);
        return std::make_unique<CBitLoggingRecorder>(true, lg::DescriptorOffset(1), 1, count, loop, false, false,
                                                     true, 0);
    }

    // Writes one record holding value; MoveNext's result.
    static bool Put(CLoggingRecorder& ring, uint32_t value)
    {
        // Every element gets the same value. A width below 4 takes the low bytes, as the host is
        // little-endian.
        for (unsigned k = 0; k < ring.GetEntryCount(); ++k)
            ring.WriteSample(k, true, reinterpret_cast<const uint8_t*>(&value), ring.GetValueWidth());
        ring.WriteLoggingDataHeader();
        // MoveNext comes last because it leaves the slot just filled; samples written after it
        // would belong to the next record.
        return ring.MoveNext();
    }

    static uint32_t ValueAt(CLoggingRecorder& ring, uint8_t order, uint32_t k, bool* refused = nullptr)
    {
        uint8_t when[6] = {};
        uint32_t value = 0;
        uint8_t status = 0;
        bool valid = false;
        // GetData counts elements, not records, so record k begins at k times the entry count:
        // with three elements, record 2 begins at index 6.
        const bool found = ring.GetData(order, k * ring.GetEntryCount(), 0, CDeviceInfo{}, when, value, status, valid);
        // A refusal needs all three signs, so a record that exists but is not valid does not pass
        // for one.
        if (refused)
            *refused = !found && status == lg::kStatusRefused && !valid;
        return value;
    }
};

TEST_F(LoggingRecorderTest, RingWithoutLoopKeepsOneSlotFreeAndRefusesTheTenthRecord)
{
    for (const bool bits : {false, true}) {
        SCOPED_TRACE(bits ? "bit recorder" : "word recorder");
        auto ring = bits ? BitRing(10, 3, false) : WordRing(10, false);
        // One slot always stays empty, which keeps a full ring apart from an empty one: ten slots
        // hold nine records.
        EXPECT_EQ(ring->GetRecordableLoggingCount(), 9u);
        for (uint32_t n = 1; n <= 9; ++n) {
            // The ring must not be full before any of the first eight writes; before the ninth the
            // check leaves it open.
            EXPECT_FALSE(ring->IsFull() && n < 9) << n;
            EXPECT_TRUE(Put(*ring, n)) << n;
        }
        EXPECT_TRUE(ring->IsFull());
        EXPECT_FALSE(Put(*ring, 10)) << "the tenth record has no slot";
        // The refused record changes nothing: both counts and the rear offset stay at nine.
        EXPECT_EQ(ring->GetCurrLogCount(), 9u);
        EXPECT_EQ(ring->GetTotalLogCount(), 9u);
        EXPECT_EQ(ring->GetRearOffset(), 9u * ring->GetRecordSize());
    }
}

TEST_F(LoggingRecorderTest, LoopingRingAfterTwentyFiveRecordsHoldsTheLastNine)
{
    auto ring = WordRing(10, true);
    // Sixteen of the 25 records are overwritten, leaving 17 to 25. Ascending order starts at 17,
    // the oldest, and descending order at 25.
    for (uint32_t n = 1; n <= 25; ++n)
        ASSERT_TRUE(Put(*ring, n));
    EXPECT_EQ(ring->GetCurrLogCount(), 9u);
    // The total goes on counting overwritten records, while the current count stops at what the
    // ring can hold.
    EXPECT_EQ(ring->GetTotalLogCount(), 25u);
    EXPECT_TRUE(ring->IsFull()) << "a ring that wrapped reports full until cleared";
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(ValueAt(*ring, lg::kAscending, k), 17 + k) << k;
        EXPECT_EQ(ValueAt(*ring, lg::kDescending, k), 25 - k) << k;
    }
    // Past the records held, both orders refuse rather than come round again.
    for (const uint32_t k : {9u, 10u, 19u}) {
        // Taken modulo the ten slots, index 10 would land on a held record again, and 9 and 19 on
        // the slot kept free.
        for (const uint8_t order : {lg::kAscending, lg::kDescending}) {
            bool refused = false;
            ValueAt(*ring, order, k, &refused);
            EXPECT_TRUE(refused) << "order " << int(order) << " index " << k;
        }
    }
}

TEST_F(LoggingRecorderTest, DescriptorsLieBelowTheRecordAreaAndKeepTheRing)
{
    EXPECT_EQ(lg::DescriptorOffset(1), 0x90Au);
    // 42 descriptors of 24 bytes each, starting at 0x90A, end at 0xCFA.
    EXPECT_EQ(lg::DescriptorOffset(lg::kMaxLoggingId) + lg::kDescriptorBytes, 0xCFAu);
    EXPECT_LE(0xCFAu, lg::kRecordAreaAt);

    {
        // The inner scope ends this recorder before the next one opens the same ring, so what is
        // found later can only come from the region memory.
        auto ring = WordRing(10, false);
        Put(*ring, 7);
        Put(*ring, 8);
        // Two records of 20 bytes put the rear at 40.
        EXPECT_EQ(MemoryU32(0x90A + lg::kRearAt), 2u * ring->GetRecordSize());
        EXPECT_EQ(MemoryU32(0x90A + lg::kCurrentAt), 2u);
        // The record's bytes sit in the record area at the ring's start.
        EXPECT_EQ(Memory(lg::kRecordAreaAt, 2), (std::vector<uint8_t>{1, 0x80}));
    }
    // Without reinit a new recorder takes the ring as it was.
    auto again = std::make_unique<CWordLoggingRecorder>(false, lg::DescriptorOffset(1), 1, 1, false, false, false,
                                                        true, 0, 4);
    EXPECT_EQ(again->GetCurrLogCount(), 2u);
    // The newest record is still the 8 written by the first recorder, so the rear offset was taken
    // over along with the count.
    EXPECT_EQ(ValueAt(*again, lg::kDescending, 0), 8u);
}

TEST_F(LoggingRecorderTest, IsClearedTellsOnceAfterARingThatHeldRecordsWasCleared)
{
    auto ring = WordRing(10, false);
    EXPECT_FALSE(ring->IsCleared()) << "a ring that starts empty reports nothing";
    Put(*ring, 1);
    EXPECT_FALSE(ring->IsCleared());
    // Only a clear of a ring that held records sets the signal, and the first IsCleared call that
    // reports it also takes it back.
    ring->ClearLoggingRegion();
    EXPECT_TRUE(ring->IsCleared());
    EXPECT_FALSE(ring->IsCleared());
    EXPECT_EQ(ring->GetCurrLogCount(), 0u);
    EXPECT_EQ(ring->GetTotalLogCount(), 0u);
}

TEST_F(LoggingRecorderTest, RecordWithoutAGoodDateComesBackNotValid)
{
    auto ring = WordRing(10, false);
    Put(*ring, 42);
    uint8_t when[6] = {};
    uint32_t value = 0;
    uint8_t status = 0;
    bool valid = false;
    ASSERT_TRUE(ring->GetData(lg::kAscending, 0, 0, CDeviceInfo{}, when, value, status, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(value, 42u);
    // The date comes from the test clock as year in two digits, month, day, hour, minute and
    // second.
    EXPECT_EQ(std::vector<uint8_t>(when, when + 6), (std::vector<uint8_t>{24, 3, 15, 9, 41, 0}));

    const uint8_t month = 13;
    // The month is the fourth byte of a record, and this ring's first record lies at the start of
    // the record area. 13 is no month, so the whole date is bad.
    CNVRAMManager::GetInstance()->Write(lg::kRecordAreaAt + 3, &month, 1);
    uint8_t values[4] = {};
    // The call still succeeds, because the record exists; only the valid flag and a fixed
    // substitute date tell that its own date was unusable.
    EXPECT_TRUE(ring->GetDataSet(lg::kAscending, 0, 0, CDeviceInfo{}, when, values, status, valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(std::vector<uint8_t>(when, when + 6), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
}

TEST_F(LoggingRecorderTest, SixteenBitSampleIsZeroExtended)
{
    auto ring = WordRing(4, false, true, 2, 2);
    const uint8_t first[2] = {0xFF, 0xFF};
    const uint8_t second[2] = {0x34, 0x12};
    ring->WriteSample(0, true, first, 2);
    ring->WriteSample(1, true, second, 2);
    ring->WriteLoggingDataHeader();
    ASSERT_TRUE(ring->MoveNext());
    EXPECT_EQ(ring->GetLoggingType(), lg::kTypeWords16);
    uint8_t when[6] = {};
    // Filled beforehand so that upper bytes left untouched would show. The sample FF FF must read
    // as 0x0000FFFF, neither sign-extended nor mixed with the old value.
    uint32_t value = 0xDEADBEEF;
    uint8_t status = 0;
    bool valid = false;
    ASSERT_TRUE(ring->GetData(lg::kAscending, 0, 0, CDeviceInfo{}, when, value, status, valid));
    EXPECT_EQ(value, 0x0000FFFFu);
    ASSERT_TRUE(ring->GetData(lg::kAscending, 1, 0, CDeviceInfo{}, when, value, status, valid));
    // The bytes 34 12 are stored low byte first and give 0x1234.
    EXPECT_EQ(value, 0x1234u);
}

// An element that could not be read is marked on its own in a bit record;
// a word record has one flag for the set, so the set is not valid.
TEST_F(LoggingRecorderTest, ElementNotReadIsMarkedWhateverItsPlace)
{
    struct Case {
        bool bits;
        std::vector<bool> ok;
        std::vector<bool> validAfter;
    };
    // With the second of three reads failing, a bit record loses only that element, while a word
    // record loses all three, even the two that were read.
    const Case cases[] = {
        {true, {true, false, true}, {true, false, true}},
        {true, {false, true, true}, {false, true, true}},
        {false, {true, false, true}, {false, false, false}},
        {false, {true, true, false}, {false, false, false}},
        {false, {true, true, true}, {true, true, true}},
    };
    for (const Case& c : cases) {
        auto ring = c.bits ? BitRing(4, 3, false) : WordRing(4, false, true, 2, 3);
        const uint8_t one[4] = {1, 0, 0, 0};
        // WriteSample hands back the flag it was given. A failed element does not stop the record:
        // the header and MoveNext still follow, and the slot is used.
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(ring->WriteSample(k, c.ok[k], one, ring->GetValueWidth()), bool(c.ok[k]));
        ring->WriteLoggingDataHeader();
        ASSERT_TRUE(ring->MoveNext());
        for (unsigned k = 0; k < 3; ++k) {
            uint8_t when[6] = {};
            uint32_t value = 0;
            uint8_t status = 0;
            bool valid = false;
            // Finding a record and its being valid are separate answers, so the call must succeed
            // for the marked elements too.
            ASSERT_TRUE(ring->GetData(lg::kAscending, k, 0, CDeviceInfo{}, when, value, status, valid));
            EXPECT_EQ(valid, bool(c.validAfter[k])) << (c.bits ? "bits" : "words") << " element " << k;
        }
    }
}

TEST_F(LoggingRecorderTest, RingPastTheRegionOrWithForeignOffsetsIsNotUsed)
{
    // A ring reaching past the record area takes nothing.
    MakeRing(1, lg::kRecordAreaSize - 40, 80);
    // 80 bytes starting 40 before the end reach 40 bytes too far. The recorder then reports a
    // region of 0 and MoveNext refuses, although looping would otherwise make room.
    CWordLoggingRecorder outside(true, lg::DescriptorOffset(1), 1, 1, true, false, false, true, 0, 4);
    EXPECT_EQ(outside.GetLogRegionSize(), 0u);
    EXPECT_FALSE(outside.MoveNext());

    // Offsets stored off the record grid are not trusted: the ring starts empty.
    MakeRing(1, 0, 200);
    // Records take 20 bytes here, so an offset of 13 falls inside one. The count of 5 would fit
    // the ring by itself but is dropped together with the offset.
    const uint32_t rear = 13;
    const uint32_t current = 5;
    CNVRAMManager::GetInstance()->Write(lg::DescriptorOffset(1) + lg::kRearAt, &rear, 4);
    CNVRAMManager::GetInstance()->Write(lg::DescriptorOffset(1) + lg::kCurrentAt, &current, 4);
    // Constructed without reinit, so the recorder has to judge the stored offsets; with it they
    // would not be kept anyway.
    CWordLoggingRecorder foreign(false, lg::DescriptorOffset(1), 1, 1, false, false, false, true, 0, 4);
    EXPECT_EQ(foreign.GetRearOffset(), 0u);
    EXPECT_EQ(foreign.GetCurrLogCount(), 0u);
}

}  // namespace
