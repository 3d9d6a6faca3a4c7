/*
 * Checks the screen manager, which holds the numbers of the base screen and two global windows
 * and, in asynchronous mode, answers reads and writes of the project's screen devices from them.
 * The tests load a project that names three screen devices, then write through a device and read
 * through a getter, or the other way round. The mode matters: in synchronous mode the devices are
 * still recognised, but not served.
 */
#include "kernit/tests/ProjectFixture.h"

#include <gtest/gtest.h>

using testsupport::Project;

namespace {

// Words 102 and 103 are neighbours, so an offset of 1 leads from window 1 to window 2. Word 101
// belongs to no screen.
constexpr uint32_t kBaseWord = 100;
constexpr uint32_t kGWin1Word = 102;
constexpr uint32_t kGWin2Word = 103;

class FvrScreenMgrTest : public ProjectTest {
protected:
    // Loads a project whose screen devices are the given words, and makes the
    // manager in asynchronous mode.
    void LoadScreenDevices(uint32_t base, uint32_t gwin1, uint32_t gwin2)
    {
        Project project;
        project.property.systemDevices = {{1, Word(base)}, {2, Word(gwin1)}, {3, Word(gwin2)}};
        ASSERT_TRUE(Load(project));
        m_mgr = CFvrScreenMgr::Instance();
        // The manager starts in synchronous mode, where it neither stores nor answers device
        // values, so the switch is needed before most of the tests.
        m_mgr->SetScreenSyncMode(0);
    }

    CFvrScreenMgr* m_mgr = nullptr;
};

}  // namespace

TEST_F(FvrScreenMgrTest, InSyncModeNothingIsStoredOrAnswered)
{
    LoadScreenDevices(kBaseWord, kGWin1Word, kGWin2Word);
    m_mgr->SetScreenSyncMode(1);
    m_mgr->SetBaseScreenID(4);
    // True does not mean that the value was stored: the base screen stays 4.
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(Word(kBaseWord), 0, 12));
    EXPECT_EQ(m_mgr->GetBaseScreenID(), 4);
    uint16_t value = 99;
    EXPECT_FALSE(m_mgr->GetScreenDeviceValue(Word(kBaseWord), 0, value));
    EXPECT_EQ(value, 99);
    EXPECT_TRUE(m_mgr->IsScreenDevice(Word(kBaseWord), 0));
}

TEST_F(FvrScreenMgrTest, InAsyncModeTheScreenDevicesAreServedHere)
{
    LoadScreenDevices(kBaseWord, kGWin1Word, kGWin2Word);
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(Word(kBaseWord), 0, 12));
    EXPECT_EQ(m_mgr->GetBaseScreenID(), 12);
    uint16_t value = 0;
    EXPECT_TRUE(m_mgr->GetScreenDeviceValue(Word(kBaseWord), 0, value));
    EXPECT_EQ(value, 12);

    // The offset moves the device onto global window 2's word.
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(Word(kGWin1Word), 1, 30));
    EXPECT_EQ(m_mgr->GetGWin2ScreenID(), 30);
    EXPECT_EQ(m_mgr->GetGWin1ScreenID(), 0);
    EXPECT_TRUE(m_mgr->GetScreenDeviceValue(Word(kGWin2Word), 0, value));
    EXPECT_EQ(value, 30);
}

TEST_F(FvrScreenMgrTest, BitDevicesSetAndClearTheirBitOfTheScreenNumber)
{
    LoadScreenDevices(kBaseWord, kGWin1Word, kGWin2Word);
    m_mgr->SetBaseScreenID(0x0005);
    // 0x0005 is binary 0101. Setting bit 3 gives 1101, or 0x000D, and clearing bit 0 then gives
    // 1100, or 0x000C.
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(BitOf(kBaseWord, 3), 0, 1));
    EXPECT_EQ(m_mgr->GetBaseScreenID(), 0x000D);
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(BitOf(kBaseWord, 0), 0, 0));
    EXPECT_EQ(m_mgr->GetBaseScreenID(), 0x000C);
    // Bit 1 moved by 2 is bit 3.
    uint16_t value = 0;
    EXPECT_TRUE(m_mgr->GetScreenDeviceValue(BitOf(kBaseWord, 1), 2, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(m_mgr->GetScreenDeviceValue(BitOf(kBaseWord, 0), 0, value));
    EXPECT_EQ(value, 0);
    // Bit 15 moved by 1 is bit 0 of the next word: global window 1's.
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(BitOf(kBaseWord + 1, 15), 1, 1));
    EXPECT_EQ(m_mgr->GetGWin1ScreenID(), 0x0001);
}

TEST_F(FvrScreenMgrTest, OnlyTheSameConnectionStationAndSizeMatch)
{
    LoadScreenDevices(kBaseWord, kGWin1Word, kGWin2Word);
    // The last entry is word 110, which is none of 100, 102 and 103. The others keep address 100
    // and differ elsewhere.
    const CDeviceInfo others[] = {
        Word(kBaseWord, 1),
        Word(kBaseWord, 0, 2),
        testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, kBaseWord, 4),
        testsupport::MakeDevice(0, 3, 1, DEV_TYPE_WORD, kBaseWord, 2),
        testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, kBaseWord, 2),
        Word(kBaseWord + 10),
    };
    for (const CDeviceInfo& other : others) {
        EXPECT_FALSE(m_mgr->IsScreenDevice(other, 0));
        uint16_t value = 0;
        EXPECT_FALSE(m_mgr->GetScreenDeviceValue(other, 0, value));
        // Writing to a foreign device reports true as well; the zeros checked after the loop show
        // that nothing was stored.
        EXPECT_TRUE(m_mgr->SetScreenDeviceValue(other, 0, 9));
    }
    EXPECT_EQ(m_mgr->GetBaseScreenID(), 0);
    EXPECT_EQ(m_mgr->GetGWin1ScreenID(), 0);
    EXPECT_EQ(m_mgr->GetGWin2ScreenID(), 0);
}

TEST_F(FvrScreenMgrTest, ADeviceUsedTwiceStoresBothAndAnswersFromTheBase)
{
    // Base screen and window 1 share word 100. A read stops at the base and gives 2, not 3, while
    // a write reaches both.
    LoadScreenDevices(kBaseWord, kBaseWord, kGWin2Word);
    m_mgr->SetGWin1ScreenID(3);
    m_mgr->SetBaseScreenID(2);
    uint16_t value = 0;
    EXPECT_TRUE(m_mgr->GetScreenDeviceValue(Word(kBaseWord), 0, value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(m_mgr->SetScreenDeviceValue(Word(kBaseWord), 0, 8));
    EXPECT_EQ(m_mgr->GetBaseScreenID(), 8);
    EXPECT_EQ(m_mgr->GetGWin1ScreenID(), 8);
    EXPECT_EQ(m_mgr->GetGWin2ScreenID(), 0);
}

TEST(FvrScreenMgrStartTest, StartsSynchronousWithoutControlRight)
{
    CFvrScreenMgr* mgr = CFvrScreenMgr::Instance();
    EXPECT_EQ(CFvrScreenMgr::GetInstance(), mgr);
    EXPECT_EQ(mgr->IsScreenSyncMode(), 1);
    EXPECT_EQ(mgr->HasCtrlRight(), 0);
    EXPECT_EQ(mgr->GetBaseScreenID(), 0);
    // Without a project nothing is a screen device.
    EXPECT_FALSE(mgr->IsScreenDevice(Word(1), 0));
    // No fixture cleans up after this test, so it drops the singleton itself.
    CFvrScreenMgr::ResetForTesting();
    EXPECT_EQ(CFvrScreenMgr::GetInstance(), nullptr);
}
