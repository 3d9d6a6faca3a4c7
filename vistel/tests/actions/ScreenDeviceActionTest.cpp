#include "kernit/tests/ProjectFixture.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/BitActions.h"
#include "vistel/actions/WordAction.h"

#include <gtest/gtest.h>

namespace {

// The project's base-screen device: a PLC word, so what a switch writes to
// it lands either in the PC's own screen number or goes to the panel,
// depending on synchronisation and control authority.
CDeviceInfo BaseScreenDevice()
{
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 0x40, 2);
}

class ScreenDeviceActionTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        testsupport::Project project;
        project.property.systemDevices = {{1, BaseScreenDevice()}};
        ASSERT_TRUE(Load(project));
        screens = CFvrScreenMgr::Instance();
        CSharedMemory::Instance()->Init();
    }
    void TearDown() override
    {
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ProjectTest::TearDown();
    }

    CFvrScreenMgr* screens = nullptr;
};

}  // namespace

TEST_F(ScreenDeviceActionTest, AToggleOfAValueNotYetReadWritesNothing)
{
    screens->SetScreenSyncMode(0);
    screens->SetBaseScreenID(2);
    CBitAlternateAction toggle;
    toggle.SetTargetDevice(new CDeviceInfo(BaseScreenDevice()));
    toggle.DoAction(0, nullptr);
    EXPECT_EQ(screens->GetBaseScreenID(), 2) << "the scan never read the device";

    // A set switch does not read: its write stays on the PC.
    CBitSetAction set;
    set.SetTargetDevice(new CDeviceInfo(BaseScreenDevice()));
    set.DoAction(0, nullptr);
    EXPECT_EQ(screens->GetBaseScreenID(), 1);
}

TEST_F(ScreenDeviceActionTest, StepsOfTheScreenNumberReadThePCsOwnNumberWhenNotSynchronised)
{
    screens->SetScreenSyncMode(0);
    screens->SetBaseScreenID(3);
    CWordAction<uint16_t> next(1, false, WORD_OP_ADD, 0);
    next.SetTargetDevice(new CDeviceInfo(BaseScreenDevice()));
    next.DoAction(0, nullptr);
    EXPECT_EQ(screens->GetBaseScreenID(), 4);
    next.DoAction(0, nullptr);
    EXPECT_EQ(screens->GetBaseScreenID(), 5);

    // Synchronised, the value comes from the scan, which has none yet.
    screens->SetScreenSyncMode(1);
    next.DoAction(0, nullptr);
    EXPECT_EQ(screens->GetBaseScreenID(), 5);
}

TEST_F(ScreenDeviceActionTest, WithoutControlAuthorityAScreenNumberWriteChangesNothing)
{
    screens->SetScreenSyncMode(1);
    screens->SetHasCtrlRight(0);
    screens->SetBaseScreenID(3);
    CWordAction<uint16_t> set(8, false, WORD_OP_SET, 0);
    set.SetTargetDevice(new CDeviceInfo(BaseScreenDevice()));
    set.DoAction(0, nullptr);
    EXPECT_EQ(screens->GetBaseScreenID(), 3);
}
