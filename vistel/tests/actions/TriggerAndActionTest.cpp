/*
 * Pins down when triggers hold and how an action's status changes over a press and its release.
 * The trigger tests place devices in memory, either already read with a chosen bit or never read,
 * and then ask a trigger for its verdict. The action tests drive a RecordingAction directly or
 * through an owning TestObject. They follow two separate pieces of state, the status and the
 * finished flag, which DoAction and EndAction move.
 */
#include "vistel/tests/objects/ObjectFixture.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// One row of the single-bit truth table. When valid is false the value is not used, because the
// unread device is made from an address alone.
struct BitCase {
    const char* name;
    bool valid;       // the device has been read
    uint8_t value;    // its value when read
    uint8_t level;    // the level the trigger expects
    bool holds;
};

class TriggerTest : public DeviceMemoryTest {};

}  // namespace

TEST_F(TriggerTest, ABitTriggerHoldsOnlyOnAValidValueAtItsLevel)
{
    const BitCase cases[] = {
        {"on expected on", true, 1, 1, true},
        {"off expected off", true, 0, 0, true},
        {"off expected on", true, 0, 1, false},
        {"on expected off", true, 1, 0, false},
        {"unread expected off", false, 0, 0, false},
        {"unread expected on", false, 0, 1, false},
    };
    uint32_t index = 0;
    for (const BitCase& c : cases) {
        // The index advances on both branches, so no two rows share a device and a bit set for one
        // row cannot decide another.
        CDeviceInfo* device = c.valid ? HwBit(index++, c.value) : UnreadPlcBit(0x100 + index++);
        CBitTrigger trigger(c.level, device);
        EXPECT_EQ(trigger.IsTriggered(), c.holds) << c.name;
    }
    // Level 0 is the telling choice here: if a missing device counted as an off bit, this trigger
    // would hold.
    EXPECT_FALSE(CBitTrigger(0, nullptr).IsTriggered()) << "a trigger without its device";
    EXPECT_TRUE(CDefaultTrigger().IsTriggered());
}

TEST_F(TriggerTest, AMultiBitTriggerCombinesItsBitsByMode)
{
    struct Bit {
        bool valid;
        uint8_t value;
        uint8_t level;
    };
    struct Case {
        const char* name;
        uint8_t mode;
        std::vector<Bit> bits;
        bool holds;
    };
    // Mode 1 needs every bit to match, while modes 0 and 2 both expect a single match to be
    // enough. With no bits, AND holds and OR does not. An unread bit fails AND even where level
    // and value are both 0, but OR merely passes over it and can still hold on another bit.
    const Case cases[] = {
        {"AND with no bits", 1, {}, true},
        {"OR with no bits", 0, {}, false},
        {"AND all match", 1, {{true, 1, 1}, {true, 0, 0}}, true},
        {"AND one mismatch", 1, {{true, 1, 1}, {true, 1, 0}}, false},
        {"AND one unread", 1, {{true, 1, 1}, {false, 0, 0}}, false},
        {"OR one match", 2, {{true, 0, 1}, {true, 1, 1}}, true},
        {"OR skips the unread", 2, {{false, 0, 0}, {true, 1, 1}}, true},
        {"OR none match", 2, {{true, 0, 1}, {false, 0, 0}}, false},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        CMultiBitTrigger trigger(c.mode);
        for (const Bit& bit : c.bits)
            trigger.AddBit(bit.valid ? HwBit(index++, bit.value) : UnreadPlcBit(0x200 + index++), bit.level);
        EXPECT_EQ(trigger.IsTriggered(), c.holds) << c.name;
    }
}

TEST_F(TriggerTest, AMultiBitTriggerTakesEachDeviceOnce)
{
    CMultiBitTrigger trigger(1);
    CDeviceInfo* device = HwBit(3, 1);
    trigger.AddBit(device, 1);
    // Had this second entry been kept, AND would need the same bit to be 1 and 0 at once and could
    // not hold. The null device below is dropped as well, so the count stays at 1.
    trigger.AddBit(device, 0);
    trigger.AddBit(nullptr, 1);
    EXPECT_EQ(trigger.GetBitCount(), 1u);
    EXPECT_TRUE(trigger.IsTriggered()) << "the first level stays";
}

TEST(ObjectAction, StartsUnrunWithItsEndFinished)
{
    RecordingAction action;
    EXPECT_EQ(action.GetStatus(), ACTION_STATUS_NONE);
    EXPECT_TRUE(action.GetFinishedEndAction());
    EXPECT_TRUE(action.GetTouchMode());
    EXPECT_FALSE(action.IsTriggered()) << "no trigger";
    EXPECT_EQ(action.GetActivatorType(), 0);
    EXPECT_TRUE(action.IsNextActionAllowed());
}

TEST(ObjectAction, HandsOutItsDevicesFromKeyTen)
{
    RecordingAction action(3);
    EXPECT_EQ(action.GetActionDevices(nullptr), 0u);
    action.SetDevice(0, new CDeviceInfo);
    action.SetDevice(2, new CDeviceInfo);
    EXPECT_FALSE(action.SetDevice(3, new CDeviceInfo)) << "past the slots: refused and freed";

    // The key is 10 plus the slot number, so slot 2 belongs at 12. That key is already taken,
    // which leaves only slot 0 to be added and counted. Slot 1 was never filled and gets no entry
    // in either map.
    std::map<uint32_t, CDeviceInfo*> devices{{12, nullptr}};
    EXPECT_EQ(action.GetActionDevices(&devices), 1u) << "an existing key keeps its entry";
    std::map<uint32_t, CDeviceInfo*> fresh;
    EXPECT_EQ(action.GetActionDevices(&fresh), 2u);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh.at(10), action.GetDevice(0));
    EXPECT_EQ(fresh.at(12), action.GetDevice(2));
}

TEST(ObjectAction, PressAndReleaseFramesMoveStatusAndDrawFeedback)
{
    TestObject owner;
    auto* action = new RecordingAction;
    owner.SetAction(action);
    ASSERT_EQ(action->GetOwner(), &owner);
    QWidget* view = nullptr;

    action->DoAction(0, view);
    EXPECT_EQ(action->GetStatus(), ACTION_STATUS_DONE);
    EXPECT_FALSE(action->GetFinishedEndAction()) << "pressed until released";
    action->EndAction(view);
    EXPECT_TRUE(action->GetFinishedEndAction());
    EXPECT_EQ(owner.directDraws, 0) << "a null view draws nothing";
    EXPECT_TRUE(owner.touchMode.empty());
}

TEST(ObjectAction, AMemberOfAMultiActionKeepsItsStatus)
{
    RecordingAction action;
    // Membership holds back only the status. The finished flag still drops on the press and comes
    // back on the release.
    action.SetIsInMultiAction(true);
    action.DoAction(0, nullptr);
    EXPECT_EQ(action.GetStatus(), ACTION_STATUS_NONE);
    EXPECT_FALSE(action.GetFinishedEndAction());
    action.EndAction(nullptr);
    EXPECT_EQ(action.GetStatus(), ACTION_STATUS_NONE);
    EXPECT_TRUE(action.GetFinishedEndAction());
}
