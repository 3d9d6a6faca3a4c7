#include "tagpool/tests/TagpoolFixture.h"

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using InternalMemoryTest = DeviceMemoryTest;

struct Access {
    const char* what;
    CDeviceInfo device;
    int length;
    bool allowed;
};

}  // namespace

TEST_F(InternalMemoryTest, EveryAreaAcceptsItsLastElementAndRefusesTheNext)
{
    const Access cases[] = {
        {"HX bit 1023", InternalBit(DEV_AREA_HX, 1023), 1, true},
        {"HX bit 1024", InternalBit(DEV_AREA_HX, 1024), 1, false},
        {"HX as a word is still a bit", InternalWord(DEV_AREA_HX, 1024), 1, false},
        {"HW word 0xFFFF", InternalWord(DEV_AREA_HW, 0xFFFF), 2, true},
        {"HW word 0x10000", InternalWord(DEV_AREA_HW, 0x10000), 2, false},
        {"HW double word 0xFFFF", InternalWord(DEV_AREA_HW, 0xFFFF, 4), 4, false},
        {"HW bit 0xFFFFF", InternalBit(DEV_AREA_HW, 0xFFFFF), 1, true},
        {"HW bit 0x100000", InternalBit(DEV_AREA_HW, 0x100000), 1, false},
        {"HS word 1024", InternalWord(DEV_AREA_HS, 1024), 2, false},
        {"HS bit 0x4000", InternalBit(DEV_AREA_HS, 0x4000), 1, false},
        {"HK word 0x1FFF", InternalWord(DEV_AREA_HK, 0x1FFF), 2, true},
        {"HK word 0x2000", InternalWord(DEV_AREA_HK, 0x2000), 2, false},
        {"HK bit 0x1FFFF", InternalBit(DEV_AREA_HK, 0x1FFFF), 1, true},
        {"HK bit 0x20000", InternalBit(DEV_AREA_HK, 0x20000), 1, false},
        {"area 4 (above 0x3FFFFFF)", InternalWord(4, 0), 2, false},
        {"area 0xFF", InternalWord(0xFF, 0), 2, false},
        {"access type 2", Internal(DEV_AREA_HW, 0, 2, 2), 2, false},
        {"no bytes", InternalWord(DEV_AREA_HW, 0), 0, false},
    };
    for (const Access& c : cases) {
        std::array<uint8_t, 8> value{};
        const std::array<uint8_t, 8> one{1, 0, 0, 0};
        EXPECT_EQ(internal->GetDevData(c.device, value.data(), c.length), c.allowed) << c.what;
        EXPECT_EQ(internal->GetDevCloneData(c.device, value.data(), c.length), c.allowed) << c.what;
        EXPECT_EQ(internal->SetHSDataBySpecial(c.device, one.data(), c.length),
                  c.allowed && (c.device.m_Device.m_nAddress >> 24) == DEV_AREA_HS)
            << c.what;
        if ((c.device.m_Device.m_nAddress >> 24) != DEV_AREA_HS) {
            EXPECT_EQ(internal->SetDevData(c.device, one.data(), c.length), c.allowed) << c.what;
        }
    }
}

TEST_F(InternalMemoryTest, KeepAreaWordsAndBitsLiveInTheArchiveRegionAt0xE0900)
{
    CNVRAMManager* nvram = CNVRAMManager::GetInstance();
    const uint16_t value = 0xBEEF;
    ASSERT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HK, 0), &value, 2));
    std::array<uint8_t, 2> stored{};
    ASSERT_TRUE(nvram->Read(0xE0900, stored.data(), 2));
    EXPECT_EQ(stored, (std::array<uint8_t, 2>{0xEF, 0xBE}));

    const uint8_t word1[] = {0x34, 0x12};
    ASSERT_TRUE(nvram->Write(0xE0902, word1, 2));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HK, 1)), 0x1234);
    // Bit 0x13 is bit 3 of archive byte 0xE0902 (0x34: set).
    EXPECT_EQ(ReadBit(InternalBit(DEV_AREA_HK, 0x12)), 1);
    EXPECT_EQ(ReadBit(InternalBit(DEV_AREA_HK, 0x13)), 0);
    const uint8_t on = 1;
    ASSERT_TRUE(internal->SetDevData(InternalBit(DEV_AREA_HK, 0x13), &on, 1));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HK, 1)), 0x123C) << "the neighbour bits stay";
    // The keep area is read straight from the battery-backed memory.
    EXPECT_EQ(internal->GetOffsetDevBuffer(InternalWord(DEV_AREA_HK, 1)), nvram->GetReadBuffer(0xE0902));
}

TEST_F(InternalMemoryTest, OnlyASourceByteOfOneSetsABit)
{
    const CDeviceInfo bits[] = {InternalBit(DEV_AREA_HX, 9), InternalBit(DEV_AREA_HW, 0x25),
                                InternalBit(DEV_AREA_HK, 0x25), Internal(DEV_AREA_HS, 500 * 16 + 5, DEV_TYPE_BIT, 1)};
    for (const CDeviceInfo& bit : bits) {
        const std::pair<uint8_t, uint8_t> writes[] = {{1, 1}, {2, 0}, {1, 1}, {0xFF, 0}, {1, 1}, {0, 0}};
        for (const auto& [source, expected] : writes) {
            ASSERT_TRUE(internal->SetDevData(bit, &source, 1));
            EXPECT_EQ(ReadBit(bit), expected) << std::hex << bit.m_Device.m_nAddress << " byte " << int(source);
        }
    }
}

TEST_F(InternalMemoryTest, SystemWordsTakeUserWritesOnlyInTheUserArea)
{
    const uint16_t value = 0x0102;
    EXPECT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HS, 600), &value, 2));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 600)), 0x0102);
    EXPECT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HS, 504), &value, 2));

    const std::pair<CDeviceInfo, int> refused[] = {
        {InternalWord(DEV_AREA_HS, 13), 2},
        {InternalWord(DEV_AREA_HS, 499), 2},
        {InternalWord(DEV_AREA_HS, 800), 2},
        {InternalWord(DEV_AREA_HS, 799, 4), 4},  // its second word is 800
        {InternalBit(DEV_AREA_HS, 800 * 16), 1},
    };
    const uint32_t word = 0x55555555;
    for (const auto& [device, length] : refused)
        EXPECT_FALSE(internal->SetDevData(device, &word, length)) << std::hex << device.m_Device.m_nAddress;

    // The security word is the system's own: only its writer reaches it.
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 13)), 0);
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 13), 7));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 13)), 7);
    EXPECT_TRUE(mirror.writes.empty()) << "system words are not sent to the panel";
}

TEST_F(InternalMemoryTest, OneNumberIsABitOrAWordByItsAccessType)
{
    static_assert(HS_BIT_N1_TOKEN_HELD == 0x2000460 && HSWordOfBit(HS_BIT_N1_TOKEN_HELD) == 70);
    static_assert(HS_BIT_SLOT_RELEASED == 0x2003B7B && HS_GLOBAL_WINDOW1_SCREEN == 0x200000B);
    const CDeviceInfo asBit = Internal(DEV_AREA_HS, HSIndex(HS_BIT_N1_TOKEN_HELD), DEV_TYPE_BIT, 1);
    const CDeviceInfo asWord = Internal(DEV_AREA_HS, HSIndex(HS_BIT_N1_TOKEN_HELD), DEV_TYPE_WORD, 2);
    const uint8_t on = 1;
    ASSERT_TRUE(internal->SetHSDataBySpecial(asBit, &on, 1));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 70)), 1) << "bit 70.0";
    uint16_t value = 0;
    EXPECT_FALSE(internal->GetDevData(asWord, &value, 2)) << "word 1120 is outside the area";
}

TEST_F(InternalMemoryTest, PanelDevicesAreEnrolledAndSystemWritesToThemDoNotLand)
{
    mirror.alwaysEnrolled = false;
    const CDeviceInfo hw = InternalWord(DEV_AREA_HW, 5);
    uint16_t value = 0;
    EXPECT_FALSE(internal->GetDevData(hw, &value, 2)) << "nothing fetched for a new device";
    EXPECT_TRUE(internal->GetDevData(hw, &value, 2));

    // The user's system words are the PC's own: read without enrolling.
    mirror.enrolled.clear();
    EXPECT_TRUE(internal->GetDevData(InternalWord(DEV_AREA_HS, 600), &value, 2));
    EXPECT_TRUE(mirror.enrolled.empty());

    // A word the panel owns is enrolled, and the system's write leaves it.
    mirror.panelDevices = {HS_CLOCK_YEAR};
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 4), 1999));
    EXPECT_FALSE(internal->GetDevData(InternalWord(DEV_AREA_HS, 4), &value, 2));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 4)), 0);
    // The mirror's own copy carries the panel mark and lands.
    CDeviceInfo fromPanel = InternalWord(DEV_AREA_HS, 4);
    fromPanel.m_Device.m_nAccessType |= CInternalMemory::kFromPanel;
    EXPECT_TRUE(WriteHS(fromPanel, 2026));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 4)), 2026);
}

// An engine reads its devices when it needs them, sometimes once: a device
// it registers is kept by the mirror from then on, so that first read finds
// a value. A screen's device is enrolled at its first read, as before.
TEST_F(InternalMemoryTest, EngineDevicesAreEnrolledWhenRegisteredScreenDevicesAtTheirFirstRead)
{
    mirror.alwaysEnrolled = false;
    std::vector<CDeviceInfo> engine = {InternalWord(DEV_AREA_HW, 371)};
    std::vector<CDeviceInfo> screen = {InternalWord(DEV_AREA_HW, 372)};
    shared->InsertGlobalDevices(engine);
    shared->InsertScreenDevices(screen);
    uint16_t value = 0;
    EXPECT_EQ(shared->GetGlobalDevData(engine[0], &value, 2), DEV_STATUS_VALID);
    EXPECT_EQ(shared->GetGlobalDevData(screen[0], &value, 2), DEV_STATUS_ERROR) << "nothing fetched yet";
    EXPECT_EQ(shared->GetGlobalDevData(screen[0], &value, 2), DEV_STATUS_VALID);
}

TEST_F(InternalMemoryTest, LocalWritesOutsideTheSystemAreaGoToThePanelUnlessTheyComeFromIt)
{
    const uint16_t value = 0x4242;
    ASSERT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HW, 9), &value, 2));
    ASSERT_EQ(mirror.writes.size(), 1u);
    EXPECT_EQ(mirror.writes[0].address, MakeInternalAddress(DEV_AREA_HW, 9));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HW, 9)), 0x4242) << "and the local copy shows it";

    CDeviceInfo fromPanel = InternalWord(DEV_AREA_HW, 10);
    fromPanel.m_Device.m_nAccessType |= CInternalMemory::kFromPanel;
    ASSERT_TRUE(internal->SetDevData(fromPanel, &value, 2));
    EXPECT_EQ(mirror.writes.size(), 1u) << "values from the panel are not sent back";
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HW, 10)), 0x4242);

    // A block goes to the panel alone, and a refused block leaves the area.
    mirror.writeResult = 0;
    const uint16_t block[] = {1, 2, 3};
    EXPECT_FALSE(internal->SetDevBulkData(InternalWord(DEV_AREA_HW, 20), 0, 3, block, 2));
    ASSERT_EQ(mirror.writes.size(), 2u);
    EXPECT_EQ(mirror.writes[1].count, 3);
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HW, 20)), 0);
}

TEST_F(InternalMemoryTest, BulkFormsReadAndWriteElementByElement)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);  // local writes only
    const uint16_t block[] = {0x11, 0x22, 0x33};
    ASSERT_TRUE(internal->SetDevBulkData(InternalWord(DEV_AREA_HW, 100), 2, 3, block, 2));
    std::array<uint16_t, 3> back{};
    uint8_t status = 9;
    ASSERT_TRUE(internal->GetDevBulkData(InternalWord(DEV_AREA_HW, 102), 3, back.data(), &status));
    EXPECT_EQ(status, DEV_STATUS_VALID);
    EXPECT_EQ(back, (std::array<uint16_t, 3>{0x11, 0x22, 0x33}));

    // Double words sit in 32-bit slots, two words apart.
    const uint32_t pair[] = {0xAAAA5555, 0x12345678};
    ASSERT_TRUE(internal->SetDevBulkData(InternalWord(DEV_AREA_HW, 200, 4), 0, 2, pair, 4));
    std::array<uint32_t, 2> pairBack{};
    ASSERT_TRUE(internal->GetDevBulkData(InternalWord(DEV_AREA_HW, 200, 4), 2, pairBack.data(), &status));
    EXPECT_EQ(pairBack, (std::array<uint32_t, 2>{0xAAAA5555, 0x12345678}));

    // An element length of 1 is no word: nothing is read.
    std::array<uint8_t, 4> untouched{7, 7, 7, 7};
    EXPECT_FALSE(internal->GetDevBulkData(InternalWord(DEV_AREA_HW, 102, 1), 2, untouched.data(), &status));
    EXPECT_EQ(status, DEV_STATUS_NONE);
    EXPECT_EQ(untouched, (std::array<uint8_t, 4>{7, 7, 7, 7}));

    // A block write to the system area reports success and changes nothing.
    const uint16_t system[] = {5, 6};
    EXPECT_TRUE(internal->SetDevBulkData(InternalWord(DEV_AREA_HS, 600), 0, 2, system, 2));
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 600)), 0);

    // Bits run to the end of HX and stop there: a bad address.
    const uint8_t ones[] = {1, 1, 1};
    ASSERT_TRUE(internal->SetDevBulkData(InternalBit(DEV_AREA_HX, 1020), 0, 3, ones, 1));
    std::array<uint8_t, 6> bits{};
    EXPECT_FALSE(internal->GetDevBulkData(InternalBit(DEV_AREA_HX, 1020), 6, bits.data(), &status));
    EXPECT_EQ(status, DEV_STATUS_BAD_ADDRESS);
    EXPECT_EQ(bits, (std::array<uint8_t, 6>{1, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(internal->SetDevBulkData(InternalBit(DEV_AREA_HX, 1023), 0, 2, ones, 1)) << "past bit 1023";
    EXPECT_FALSE(internal->GetDevBulkData(InternalWord(4, 0), 1, bits.data(), &status));
    EXPECT_EQ(status, DEV_STATUS_BAD_ADDRESS) << "above 0x3FFFFFF";
    std::array<uint16_t, 2> words{};
    EXPECT_FALSE(internal->GetDevBulkData(InternalWord(DEV_AREA_HS, 1023), 2, words.data(), &status));
    EXPECT_EQ(status, DEV_STATUS_BAD_ADDRESS) << "past the last system word";
}

// A block of words reads as one run of the area's bytes where it can, but
// the mirror still hears of each word, and a block running past the area's
// end reads the words before it and reports the bad address.
TEST_F(InternalMemoryTest, ABlockOfWordsEnrolsEachWordAndStopsAtTheAreasEnd)
{
    const uint16_t block[] = {0x101, 0x202, 0x303};
    CInternalMemoryCollectorBase::SetActive(nullptr);
    ASSERT_TRUE(internal->SetDevBulkData(InternalWord(DEV_AREA_HW, 40), 0, 3, block, 2));
    CInternalMemoryCollectorBase::SetActive(&mirror);
    mirror.enrolled.clear();
    std::array<uint16_t, 3> back{};
    uint8_t status = 9;
    ASSERT_TRUE(internal->GetDevBulkData(InternalWord(DEV_AREA_HW, 40), 3, back.data(), &status));
    EXPECT_EQ(back, (std::array<uint16_t, 3>{0x101, 0x202, 0x303}));
    const uint32_t first = MakeInternalAddress(DEV_AREA_HW, 40);
    EXPECT_EQ(mirror.enrolled, (std::vector<uint32_t>{first, first + 1, first + 2}));

    CInternalMemoryCollectorBase::SetActive(nullptr);
    const uint32_t last = CInternalMemory::kHWBytes / 2 - 1;
    ASSERT_TRUE(internal->SetDevBulkData(InternalWord(DEV_AREA_HW, last - 1), 0, 2, block, 2));
    std::array<uint16_t, 3> atEnd{7, 7, 7};
    ASSERT_TRUE(internal->GetDevBulkData(InternalWord(DEV_AREA_HW, last - 1), 2, atEnd.data(), &status));
    EXPECT_EQ(atEnd, (std::array<uint16_t, 3>{0x101, 0x202, 7}));
    atEnd.fill(7);
    EXPECT_FALSE(internal->GetDevBulkData(InternalWord(DEV_AREA_HW, last - 1), 3, atEnd.data(), &status));
    EXPECT_EQ(status, DEV_STATUS_BAD_ADDRESS);
    EXPECT_EQ(atEnd, (std::array<uint16_t, 3>{0x101, 0x202, 7}));
}

TEST_F(InternalMemoryTest, ClonesFollowOnlyAtTheCloneCopy)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);
    const uint16_t value = 0x7777;
    ASSERT_TRUE(internal->SetDevData(InternalWord(DEV_AREA_HW, 3), &value, 2));
    ASSERT_TRUE(internal->SetHSDataBySpecial(InternalWord(DEV_AREA_HS, 15), &value, 2));
    uint16_t clone = 0;
    ASSERT_TRUE(internal->GetDevCloneData(InternalWord(DEV_AREA_HW, 3), &clone, 2));
    EXPECT_EQ(clone, 0);
    ASSERT_TRUE(internal->GetDevCloneData(InternalWord(DEV_AREA_HS, 15), &clone, 2));
    EXPECT_EQ(clone, 0x7777) << "system words are read as they stand";
    internal->CopyCloneMemory();
    ASSERT_TRUE(internal->GetDevCloneData(InternalWord(DEV_AREA_HW, 3), &clone, 2));
    EXPECT_EQ(clone, 0x7777);
}

TEST_F(InternalMemoryTest, AGlobalWindowScreenWordIsReportedBeforeItIsStored)
{
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 11), 4));
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 12), 9));
    EXPECT_TRUE(WriteHS(InternalWord(DEV_AREA_HS, 11), 5));
    ASSERT_EQ(mirror.screenChanges.size(), 3u);
    EXPECT_EQ(mirror.screenChanges[0].address, HS_GLOBAL_WINDOW1_SCREEN);
    EXPECT_EQ(mirror.screenChanges[1].address, HS_GLOBAL_WINDOW2_SCREEN);
    EXPECT_EQ(mirror.screenChanges[2].value, 5);
    EXPECT_EQ(mirror.screenChanges[2].before, 4);
    EXPECT_EQ(ReadWord(InternalWord(DEV_AREA_HS, 11)), 5);
}

// ---- Devices resolved once ----

namespace {

// What one write and the read after it did, and what the mirror was told.
struct Outcome {
    bool written = false;
    bool read = false;
    std::array<uint8_t, 4> value{};
    std::vector<uint32_t> enrolled;
    std::vector<std::string> sent;

    bool operator==(const Outcome&) const = default;
};

std::string Sent(const FakeCollector::Write& write)
{
    std::string text = std::to_string(write.address) + "x" + std::to_string(write.count) + ":";
    for (uint8_t byte : write.bytes)
        text += std::to_string(byte) + ",";
    return text;
}

}  // namespace

class ResolvedPlaceTest : public DeviceMemoryTest {
protected:
    // Writes a value to the device and reads it back, through its record or
    // through its resolved place, on fresh device memory.
    Outcome Exercise(const CDeviceInfo& device, int length, bool resolved)
    {
        StopDeviceMemory();
        StartDeviceMemory(1);
        mirror.enrolled.clear();
        mirror.writes.clear();
        const uint8_t value[4] = {1, 0x5A, 0xC3, 0x7E};  // a first byte of 1 sets a bit
        const CInternalMemory::Place place = CInternalMemory::Resolve(device, length);
        Outcome o;
        o.written = resolved ? internal->WritePlace(device, place, value)
                             : internal->SetDevData(device, value, length);
        o.value.fill(0xEE);
        o.read = resolved ? internal->ReadPlace(device, place, o.value.data())
                          : internal->GetDevData(device, o.value.data(), length);
        o.enrolled = mirror.enrolled;
        for (const FakeCollector::Write& write : mirror.writes)
            o.sent.push_back(Sent(write));
        return o;
    }
};

TEST_F(ResolvedPlaceTest, AResolvedPlaceReadsAndWritesAsItsRecordDoes)
{
    struct Case {
        const char* what;
        CDeviceInfo device;
        int length;
        bool panelOwned;  // an HS device the mirror says is the panel's
        bool writable;
        bool readable;
    };
    const Case cases[] = {
        {"HX bit 9", InternalBit(DEV_AREA_HX, 9), 1, false, true, true},
        {"HX named as a word is a bit", InternalWord(DEV_AREA_HX, 12), 2, false, true, true},
        {"HX bit 1024", InternalBit(DEV_AREA_HX, 1024), 1, false, false, false},
        {"HW word 10", InternalWord(DEV_AREA_HW, 10), 2, false, true, true},
        {"HW double word 20", InternalWord(DEV_AREA_HW, 20, 4), 4, false, true, true},
        {"HW low byte of word 30", InternalWord(DEV_AREA_HW, 30), 1, false, true, true},
        {"HW bit 0x25", InternalBit(DEV_AREA_HW, 0x25), 1, false, true, true},
        {"HW double word 0xFFFF", InternalWord(DEV_AREA_HW, 0xFFFF, 4), 4, false, false, false},
        {"HW bit 0x100000", InternalBit(DEV_AREA_HW, 0x100000), 1, false, false, false},
        {"HS user word 500", InternalWord(DEV_AREA_HS, 500), 2, false, true, true},
        {"HS user bit", Internal(DEV_AREA_HS, 500 * 16 + 3, DEV_TYPE_BIT, 1), 1, false, true, true},
        {"HS system word 10", InternalWord(DEV_AREA_HS, 10), 2, false, false, true},
        {"HS system word the panel owns", InternalWord(DEV_AREA_HS, 10), 2, true, false, true},
        {"HS system bit 5", InternalBit(DEV_AREA_HS, 5), 1, false, false, true},
        {"HS words 799 and 800", InternalWord(DEV_AREA_HS, 799, 4), 4, false, false, true},
        {"HK word 3", InternalWord(DEV_AREA_HK, 3), 2, false, true, true},
        {"HK bit 0x13", InternalBit(DEV_AREA_HK, 0x13), 1, false, true, true},
        {"area 4", InternalWord(4, 0), 2, false, false, false},
        {"access type 2", Internal(DEV_AREA_HW, 0, 2, 2), 2, false, false, false},
        {"no bytes", InternalWord(DEV_AREA_HW, 0), 0, false, false, false},
    };
    for (const Case& c : cases) {
        mirror.panelDevices.clear();
        if (c.panelOwned)
            mirror.panelDevices.insert(c.device.m_Device.m_nAddress);
        const Outcome plain = Exercise(c.device, c.length, false);
        const Outcome resolved = Exercise(c.device, c.length, true);
        EXPECT_EQ(plain.written, c.writable) << c.what;
        EXPECT_EQ(plain.read, c.readable) << c.what;
        EXPECT_TRUE(resolved == plain) << c.what;
    }
}

TEST_F(ResolvedPlaceTest, TheMirrorAndTheAreasAreAskedOnEveryAccess)
{
    const CDeviceInfo word = InternalWord(DEV_AREA_HW, 40);
    const CInternalMemory::Place place = CInternalMemory::Resolve(word, 2);
    ASSERT_EQ(place.form, CInternalMemory::Place::Form::Bytes);
    uint16_t value = 0;

    // A value not fetched from the panel yet is not read; once enrolled it is.
    mirror.alwaysEnrolled = false;
    EXPECT_FALSE(internal->ReadPlace(word, place, &value));
    EXPECT_TRUE(internal->ReadPlace(word, place, &value));
    EXPECT_EQ(mirror.enrolled.size(), 2u);

    // Values the mirror copies in are not sent back; other writes are.
    value = 0x1234;
    CDeviceInfo fromPanel = word;
    fromPanel.m_Device.m_nAccessType |= CInternalMemory::kFromPanel;
    EXPECT_TRUE(internal->WritePlace(fromPanel, place, &value));
    EXPECT_TRUE(mirror.writes.empty());
    EXPECT_TRUE(internal->WritePlace(word, place, &value));
    EXPECT_EQ(mirror.writes.size(), 1u);
    // The clone follows at its copy, as after any write.
    uint16_t clone = 0;
    internal->CopyCloneMemory();
    EXPECT_TRUE(internal->GetDevCloneData(word, &clone, 2));
    EXPECT_EQ(clone, 0x1234);

    // Without a mirror the local areas are all there is.
    CInternalMemoryCollectorBase::SetActive(nullptr);
    mirror.enrolled.clear();
    value = 0;
    EXPECT_TRUE(internal->ReadPlace(word, place, &value));
    EXPECT_EQ(value, 0x1234);
    EXPECT_TRUE(mirror.enrolled.empty());

    // A place outlives the areas it points into: closed, nothing is read or
    // written; opened again, the areas start at zero.
    internal->Close();
    EXPECT_FALSE(internal->ReadPlace(word, place, &value));
    EXPECT_FALSE(internal->WritePlace(word, place, &value));
    internal->Init();
    EXPECT_TRUE(internal->ReadPlace(word, place, &value));
    EXPECT_EQ(value, 0);
}

// Writers of double words through places and records, readers through both
// and through the clone: every value read is one that was written whole.
TEST_F(ResolvedPlaceTest, ConcurrentDoubleWordsAreNeverSeenTorn)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);
    const CDeviceInfo pair = InternalWord(DEV_AREA_HW, 101, 4);  // not 4-byte aligned
    const CInternalMemory::Place place = CInternalMemory::Resolve(pair, 4);
    constexpr uint32_t kWrites = 20000;
    std::atomic<int> writing{2};
    std::atomic<int> torn{0};
    const auto whole = [](uint32_t v) { return (v & 0xFFFF) == (v >> 16); };
    const auto writer = [&](bool resolved, uint32_t first) {
        for (uint32_t i = 0; i < kWrites; ++i) {
            const uint32_t v = ((first + i) & 0xFFFF) * 0x10001u;
            resolved ? internal->WritePlace(pair, place, &v) : internal->SetDevData(pair, &v, 4);
        }
        --writing;
    };
    const auto reader = [&](int how) {
        do {
            uint32_t v = 0;
            if (how == 0)
                internal->ReadPlace(pair, place, &v);
            else if (how == 1)
                internal->GetDevData(pair, &v, 4);
            else {
                internal->CopyCloneMemory();
                internal->GetDevCloneData(pair, &v, 4);
            }
            if (!whole(v))
                ++torn;
        } while (writing > 0);
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer, true, 1);
    threads.emplace_back(writer, false, 0x8001);
    for (int how = 0; how < 3; ++how)
        threads.emplace_back(reader, how);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn, 0);
}

// A run that keeps the lock over its accesses against a thread that writes a
// neighbouring bit and reads the run's double word with the plain forms: each
// side reads back every bit it wrote (no write lost to the other's change of
// the same byte), and every double word read is one written whole.
TEST_F(ResolvedPlaceTest, AHeldRunAndPlainAccessesLoseAndTearNothing)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);
    const CDeviceInfo pair = InternalWord(DEV_AREA_HW, 121, 4);
    const CDeviceInfo heldBit = InternalBit(DEV_AREA_HW, 0x40);
    const CDeviceInfo plainBit = InternalBit(DEV_AREA_HW, 0x41);  // the same byte
    const CInternalMemory::Place pairPlace = CInternalMemory::Resolve(pair, 4);
    const CInternalMemory::Place bitPlace = CInternalMemory::Resolve(heldBit, 1);
    constexpr uint32_t kWrites = 20000;
    std::atomic<bool> running{true};
    std::atomic<int> lost{0}, torn{0};
    std::thread plain([&] {
        uint32_t i = 0;
        do {
            const uint8_t bit = uint8_t(i++ & 1);
            uint8_t back = 0xEE;
            internal->SetDevData(plainBit, &bit, 1);
            if (!internal->GetDevData(plainBit, &back, 1) || back != bit)
                ++lost;
            uint32_t v = 0;
            internal->GetDevData(pair, &v, 4);
            if ((v & 0xFFFF) != (v >> 16))
                ++torn;
        } while (running);
    });
    CInternalMemory::Hold hold;
    for (uint32_t i = 0; i < kWrites; ++i) {
        const uint32_t v = (i & 0xFFFF) * 0x10001u;
        const uint8_t bit = uint8_t(i & 1);
        uint8_t back = 0xEE;
        ASSERT_TRUE(internal->WritePlace(pair, pairPlace, &v, hold));
        ASSERT_TRUE(internal->WritePlace(heldBit, bitPlace, &bit, hold));
        ASSERT_TRUE(internal->ReadPlace(heldBit, bitPlace, &back, hold));
        if (back != bit)
            ++lost;
        // As a script's loop does at each look at its clock.
        if (i % 64 == 63)
            hold.Release();
    }
    hold.Release();
    running = false;
    plain.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(torn, 0);
}

// The holder never gives the lock back itself within a round; a thread that
// starts waiting for it meanwhile gets it from the holder's next access.
TEST_F(ResolvedPlaceTest, AHeldRunGivesTheLockToAThreadThatWaitsForIt)
{
    CInternalMemoryCollectorBase::SetActive(nullptr);
    const CDeviceInfo word = InternalWord(DEV_AREA_HW, 130);
    const CDeviceInfo other = InternalWord(DEV_AREA_HW, 131);
    const CInternalMemory::Place place = CInternalMemory::Resolve(word, 2);
    constexpr int kRounds = 200;
    constexpr uint64_t kGiveUp = 50'000'000;  // accesses: far more than a hand-over takes
    std::atomic<int> started{0}, done{0};
    std::thread waiter([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (started.load() < round)
                std::this_thread::yield();
            const uint16_t value = uint16_t(round);
            internal->SetDevData(other, &value, 2);
            done = round;
        }
    });
    int handedOver = 0;
    for (int round = 1; round <= kRounds; ++round) {
        CInternalMemory::Hold hold;
        uint16_t value = 0;
        ASSERT_TRUE(internal->ReadPlace(word, place, &value, hold));
        ASSERT_TRUE(hold.Held());
        started = round;
        for (uint64_t access = 0; done.load() < round && access < kGiveUp; ++access) {
            ++value;
            internal->WritePlace(word, place, &value, hold);
        }
        const bool handed = done.load() == round;
        handedOver += handed ? 1 : 0;
        hold.Release();
        while (done.load() < round)
            std::this_thread::yield();
        if (!handed) {
            started = kRounds;  // the waiter's remaining rounds need no holder
            break;
        }
    }
    waiter.join();
    EXPECT_EQ(handedOver, kRounds);
    EXPECT_EQ(ReadWord(other), kRounds);
}
