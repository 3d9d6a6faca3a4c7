/*
 * Pins down what CGraphic gives every screen object, mostly through TestObject, which counts its
 * draws. An object needs a trigger before it can be seen, drawn or touched, and a refresh
 * evaluates that trigger. Touches are reported to the global object container, devices sit in
 * numbered slots, and actions belong to the object and are freed with it. The later tests cover
 * what an object leaves with shared services, namely registered index devices and blink clocks,
 * and inner scopes there force destruction before the final checks.
 */
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/objects/DeviceSlots.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <map>
#include <memory>
#include <vector>

namespace {

class GraphicTest : public DeviceMemoryTest {};

std::vector<CGraphic*> Touched()
{
    // The container keeps one entry per touch, so an object hit three times is listed three times.
    std::vector<CGraphic*> objects;
    CGlobalObjectContainer::GetInstance()->GetTouchedObj(objects);
    return objects;
}

// Asks the object as the screen does; answers whether it reported a hit.
bool Touch(CGraphic& object, QPoint point, std::vector<CObjectAction*>* actions = nullptr)
{
    // Takes the actions when the caller does not ask for them. The hit flag starts false because a
    // miss leaves it untouched.
    std::vector<CObjectAction*> found;
    bool hit = false;
    object.FindAction(point, &hit, actions ? *actions : found, nullptr, nullptr);
    return hit;
}

}  // namespace

TEST_F(GraphicTest, TheTouchTestTakesTheLeftAndTopEdgesButNotTheRightAndBottom)
{
    // Position and size, not corners: the object covers x 10 to 39 and y 20 to 59. So (39, 59) is
    // its last point, while x 40 or y 60 is already outside.
    TestObject object(QRect(10, 20, 30, 40));
    object.SetTrigger(new CDefaultTrigger);
    object.SetAction(new RecordingAction);
    // Evaluates the trigger; an object that is not visible cannot be touched.
    object.Refresh();
    struct Case {
        QPoint point;
        bool in;
    };
    const Case cases[] = {
        {{10, 20}, true},  {{39, 59}, true},  {{25, 40}, true},  {{40, 30}, false},
        {{20, 60}, false}, {{9, 30}, false},  {{20, 19}, false}, {{40, 60}, false},
    };
    for (const Case& c : cases) {
        std::vector<CObjectAction*> actions;
        EXPECT_EQ(Touch(object, c.point, &actions), c.in) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(actions.size(), c.in ? 1u : 0u);
    }
    EXPECT_EQ(Touched().size(), 3u) << "each hit registers with the container";
}

TEST_F(GraphicTest, TheBaseRegistersATouchButReportsNoHit)
{
    TestObject object(QRect(0, 0, 10, 10));
    std::vector<CObjectAction*> actions;
    bool hit = false;
    // The qualified call bypasses the override in TestObject. The base adds the object to the
    // touched list but leaves hit and the return value to derived classes.
    EXPECT_EQ(object.CGraphic::FindAction(QPoint(0, 0), &hit, actions, nullptr, nullptr), 0u);
    EXPECT_FALSE(hit);
    EXPECT_EQ(Touched(), std::vector<CGraphic*>{&object});
    // The object spans x 0 to 9, so x 10 is just past its right edge and the list stays at one
    // entry.
    object.CGraphic::FindAction(QPoint(10, 0), &hit, actions, nullptr, nullptr);
    EXPECT_EQ(Touched().size(), 1u);
}

TEST_F(GraphicTest, AnObjectWithoutItsTriggerIsNeverShownDrawnOrTouched)
{
    TestObject object;
    object.SetAction(new RecordingAction);
    object.Refresh();
    object.Refresh();
    EXPECT_FALSE(object.IsTriggered());
    EXPECT_FALSE(object.IsVisible());
    EXPECT_EQ(object.draws, 0);
    EXPECT_FALSE(Touch(object, QPoint(15, 25)));
    EXPECT_TRUE(Touched().empty());
}

TEST_F(GraphicTest, ATriggerShowsTheObjectAndItsChangesAloneAreRedrawn)
{
    TestObject object;
    // HwBit writes the value into device memory and returns a device for it, so the bit is already
    // 1 when the trigger is first evaluated.
    auto* trigger = new CBitTrigger(1, HwBit(40, 1));
    object.SetTrigger(trigger);
    object.Refresh();
    EXPECT_TRUE(object.IsVisible());
    EXPECT_EQ(object.draws, 1);
    QRegion region;
    EXPECT_FALSE(object.MakeDrawRegion(&region, true)) << "nothing changed";
    EXPECT_TRUE(region.isEmpty());
    EXPECT_EQ(object.IsRectInRegion(&region, true, true), 0);
    // Without a region to compare against, and with the second argument false, the answer is yes
    // even though nothing changed.
    EXPECT_EQ(object.IsRectInRegion(nullptr, false, true), 1) << "a full redraw";

    delete HwBit(40, 0);  // only its write matters
    // Hiding is a change as well: the object's rectangle must join the region so that what lies
    // beneath it is painted again.
    EXPECT_TRUE(object.MakeDrawRegion(&region, true));
    EXPECT_EQ(region, QRegion(object.GetRect()));
    EXPECT_FALSE(object.IsVisible());
}

TEST_F(GraphicTest, GetDevicesListsTheObjectsSlotsAndItsActionsFromTen)
{
    // Three slots, of which the third stays empty; the action below likewise leaves its slot 1
    // empty. Empty slots are not listed, so 2 and 11 are missing from the keys and the action's
    // slot 2 appears as 10 + 2 = 12.
    TestObject object(QRect(0, 0, 1, 1), 3);
    EXPECT_EQ(object.GetDevices(nullptr), 0u);
    object.SetBaseDevice(new CDeviceInfo);
    object.SetOffsetDevice(new CDeviceInfo);
    auto* action = new RecordingAction(3);
    action->SetDevice(0, new CDeviceInfo);
    action->SetDevice(2, new CDeviceInfo);
    object.SetAction(action);

    std::map<uint32_t, CDeviceInfo*> devices;
    EXPECT_EQ(object.GetDevices(&devices), 4u);
    std::vector<uint32_t> keys;
    for (const auto& [key, device] : devices)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 10, 12}));
    EXPECT_EQ(devices.at(1), object.GetDevice(1));
    EXPECT_EQ(devices.at(12), action->GetDevice(2));
}

TEST_F(GraphicTest, DeviceSlotsIgnoreNullAndReplaceOnRequest)
{
    TestObject object(QRect(0, 0, 1, 1), 2);
    auto* base = new CDeviceInfo;
    object.SetBaseDevice(base);
    // The plain setters ignore null, so the device set before stays. Emptying a slot takes the
    // Replace call below.
    object.SetBaseDevice(nullptr);
    object.SetOffsetDevice(nullptr);
    EXPECT_EQ(object.GetDevice(0), base);
    EXPECT_EQ(object.GetDevice(1), nullptr);

    object.ReplaceBaseDevice(nullptr, true);
    EXPECT_EQ(object.GetDevice(0), nullptr);
    // Lives on the stack, so it must never be deleted by the object. Passing false for the second
    // argument leaves the device that is being replaced alone.
    CDeviceInfo kept;
    object.ReplaceOffsetDevice(&kept, false);
    object.ReplaceOffsetDevice(new CDeviceInfo, false);  // the old one is left to its holder
    EXPECT_NE(object.GetDevice(1), nullptr);

    TestObject without(QRect(0, 0, 1, 1));
    without.SetBaseDevice(new CDeviceInfo);  // no slot: refused and freed
    EXPECT_EQ(without.GetDeviceCount(), 0u);
}

// The first slots are held inline and the rest on the heap: a slot list
// grown in steps across that boundary keeps each device at its own slot.
TEST_F(GraphicTest, DeviceSlotsPastTheInlineOnesKeepTheirDevices)
{
    // Each pass ends with six slots but splits the growth differently, such as 2 + 4 or 5 + 1, so
    // that the step to the heap falls in the first Add, in the second or between them.
    for (const size_t first : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5)}) {
        SCOPED_TRACE(first);
        CDeviceSlots owned;
        owned.Add(first);
        owned.Add(6 - first);
        ASSERT_EQ(owned.Count(), 6u);
        std::vector<CDeviceInfo*> stored;
        for (size_t i = 0; i < 6; ++i) {
            auto* device = new CDeviceInfo;
            // All devices start as internal, so the single one switched to external further down
            // decides what AnyExternal answers.
            device->m_bInternal = 1;
            device->m_Device.m_nAddress = uint32_t(100 + i);
            ASSERT_TRUE(owned.Set(i, device));
            stored.push_back(device);
        }
        EXPECT_FALSE(owned.Set(6, new CDeviceInfo)) << "past the slots: refused and freed";
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(owned.Get(i), stored[i]) << i;
        EXPECT_EQ(owned.Get(6), nullptr);
        EXPECT_FALSE(owned.AnyExternal());
        stored[4]->m_bInternal = 0;
        EXPECT_TRUE(owned.AnyExternal()) << "a PLC device in a heap slot counts";

        CDeviceInfo held;
        // This frees the device stored in slot 5 before. The next call passes true so that held, a
        // stack object, is released without being deleted.
        ASSERT_TRUE(owned.Set(5, &held));
        ASSERT_TRUE(owned.Set(5, new CDeviceInfo, true)) << "the old one is left to its holder";
        // Unlike the setters of CGraphic, a null here empties the slot.
        ASSERT_TRUE(owned.Set(1, nullptr));
        std::map<uint32_t, CDeviceInfo*> devices{{12, nullptr}};
        // Slots 0, 2, 3, 4 and 5 are filled and map to keys 10, 12, 13, 14 and 15. Key 12 is
        // already taken, so four are inserted.
        EXPECT_EQ(owned.InsertInto(devices, 10), 4u);
        std::vector<uint32_t> keys;
        for (const auto& [key, device] : devices)
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<uint32_t>{10, 12, 13, 14, 15}));
        EXPECT_EQ(devices.at(14), stored[4]);
        EXPECT_EQ(devices.at(12), nullptr) << "a key already present keeps its entry";

        owned.Clear();
        EXPECT_EQ(owned.Count(), 0u);
        EXPECT_EQ(owned.Get(0), nullptr);
        owned.Add(4);
        EXPECT_EQ(owned.Get(3), nullptr) << "owned added after a clear start empty";
    }
}

TEST_F(GraphicTest, TheActiveCounterReportsEachChangeOnce)
{
    TestObject object;
    EXPECT_FALSE(object.IsActiveStateChanged());
    object.SetActive(1);
    EXPECT_TRUE(object.IsActiveStateChanged());
    // Asking resets the report, so a caller that needs the answer twice has to keep it.
    EXPECT_FALSE(object.IsActiveStateChanged());
    object.SetActive(1);
    EXPECT_FALSE(object.IsActiveStateChanged()) << "the same value is no change";
    object.SetActive(0);
    EXPECT_TRUE(object.IsActiveStateChanged());
}

TEST_F(GraphicTest, AGestureActionUnderATakenKeyIsRefusedAndFreed)
{
    int deleted = 0;
    {
        // The scope ends before the last check, so that the object's destructor frees the one
        // action it accepted.
        TestObject object;
        auto* first = new RecordingAction(0, &deleted);
        EXPECT_TRUE(object.InsertGestAction(5, first));
        EXPECT_FALSE(object.InsertGestAction(5, new RecordingAction(0, &deleted)));
        EXPECT_EQ(deleted, 1) << "the refused action is freed at once";
        EXPECT_EQ(object.GetGestAction(5), first);
        EXPECT_EQ(first->GetOwner(), &object);
        EXPECT_EQ(object.GetGestAction(6), nullptr);
        EXPECT_TRUE(object.IsValidObjAction(first));
        EXPECT_FALSE(object.IsValidObjAction(nullptr));

        object.SetAuthAction(new RecordingAction(0, &deleted));
        EXPECT_EQ(deleted, 2) << "only screens keep a login action; the others free it";
        EXPECT_EQ(object.GetAuthAction(), nullptr);
    }
    // The refused gesture action, the login action and the accepted gesture action, each freed
    // once.
    EXPECT_EQ(deleted, 3);
}

TEST_F(GraphicTest, TheFlowAlarmRedrawRequestStaysLatched)
{
    TestObject object;
    object.SetFlowAlarmChanged(true, false);
    EXPECT_TRUE(object.FlowAlarmChanged());
    EXPECT_FALSE(object.RedrawAllRequested());
    // The first argument simply replaces the flag, while the second can only switch the redraw
    // request on. Passing false later does not take it back.
    object.SetFlowAlarmChanged(false, true);
    EXPECT_FALSE(object.FlowAlarmChanged());
    EXPECT_TRUE(object.RedrawAllRequested());
    object.SetFlowAlarmChanged(false, false);
    EXPECT_TRUE(object.RedrawAllRequested());
}

TEST_F(GraphicTest, PositionsAndRectangles)
{
    TestObject object(QRect(10, 20, 30, 40));
    object.GetRect(nullptr);
    QRect rect;
    object.GetRect(&rect);
    EXPECT_EQ(rect, QRect(10, 20, 30, 40));
    object.UpdateOffset(5, 6);
    EXPECT_EQ(object.GetRect().topLeft(), QPoint(15, 26));
    object.UpdateOffset(1, 1);
    EXPECT_EQ(object.GetRect().topLeft(), QPoint(11, 21)) << "from the origin, not the last offset";
    // Moves the origin itself, from (10, 20) to (12, 23). The offset of (1, 1) set before is not
    // included, as the zero offset afterwards shows.
    object.UpdateOffsetEx(2, 3);
    object.UpdateOffset(0, 0);
    EXPECT_EQ(object.GetRect().topLeft(), QPoint(12, 23));
}

TEST_F(GraphicTest, DestroyingAPressedObjectReleasesItsActionFirst)
{
    int deleted = 0;
    auto* object = new TestObject;
    auto* action = new RecordingAction(0, &deleted);
    object->SetAction(action);
    // Leaves the action pressed, so the destructor has to release it while it still exists and
    // then free it exactly once.
    action->DoAction(0, nullptr);
    delete object;
    EXPECT_EQ(deleted, 1);

    object = new TestObject;
    action = new RecordingAction(0, &deleted);
    object->SetAction(action);
    delete object;  // never pressed: nothing to release
    EXPECT_EQ(deleted, 2);
}

namespace {

// Remembers the release calls on the way out of its object.
class ReleaseProbe : public RecordingAction {
public:
    ReleaseProbe(int* aborts, int* ends) : m_aborts(aborts), m_ends(ends) {}
    // The counters live in the action, which is gone by the time the test can look. They are
    // copied out here, where the base part still exists.
    ~ReleaseProbe() override
    {
        *m_aborts = aborts;
        *m_ends = ends;
    }

private:
    int* m_aborts;
    int* m_ends;
};

}  // namespace

TEST_F(GraphicTest, AnUnfinishedActionIsAbortedAndEndedWithoutAView)
{
    int aborts = 0;
    int ends = 0;
    {
        TestObject object;
        auto* action = new ReleaseProbe(&aborts, &ends);
        // The delay keeps the action waiting after DoAction, so the object is destroyed with it
        // unfinished. Both an abort and an end are then due, once each.
        action->SetActivator(new CDelayActivator(1000));
        object.SetAction(action);
        action->DoAction(0, nullptr);
    }
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(TestObject().directDraws, 0);
}

TEST_F(GraphicTest, TheIndexedDeviceIsRegisteredOnlyWithAnOffsetDeviceAndWithdrawnOnDestruction)
{
    // Counts the registered index devices over all connections, so a test need not know which
    // connection a device belongs to.
    const auto count = [] {
        std::vector<_tagOFFSETDEV> registered[DEV_MAX_CONNECTIONS];
        std::vector<_tabSHAREDMEM_PARAM> where[DEV_MAX_CONNECTIONS];
        CSharedMemory::GetInstance()->GetOffsetObjDevices(registered, where);
        size_t n = 0;
        for (const auto& list : registered)
            n += list.size();
        return n;
    };
    {
        TestObject plain(QRect(0, 0, 1, 1), 2);
        plain.SetBaseDevice(UnreadPlcBit(0x300));
        // A PLC device makes the object want the call, but the call registers nothing unless an
        // offset device is set too.
        EXPECT_TRUE(plain.IsCallInsertDevsToAcqList());
        plain.InsertDevsToAcqList();
        EXPECT_EQ(count(), 0u) << "no offset device: nothing to register";
        plain.RemoveDevsFromAcqList();

        TestObject indexed(QRect(0, 0, 1, 1), 2);
        indexed.SetBaseDevice(UnreadPlcBit(0x301));
        indexed.SetOffsetDevice(UnreadPlcBit(0x302));
        indexed.InsertDevsToAcqList();
        // Repeated on purpose: a second call must not add a second entry.
        indexed.InsertDevsToAcqList();
        EXPECT_EQ(count(), 1u) << "registered once";
    }
    // The registry refers to a buffer inside the object, so an entry that outlived the object
    // would point to freed memory.
    EXPECT_EQ(count(), 0u) << "the buffer is withdrawn before it is freed";

    TestObject internal(QRect(0, 0, 1, 1), 2);
    // Internal memory needs no acquisition from a PLC, so the object does not ask for the call.
    internal.SetBaseDevice(HwBit(1, 1));
    EXPECT_FALSE(internal.IsCallInsertDevsToAcqList());
}

TEST_F(GraphicTest, ObjectsWithTheSameTimesBlinkOnOneSharedClock)
{
    // Set up before the manager exists. It gets no clock and therefore does not blink, rather than
    // staying hidden.
    TestObject alone;
    alone.SetBlinkTime(300, 200);
    EXPECT_EQ(alone.BlinkClock(), -1) << "no manager: no clock";
    EXPECT_TRUE(alone._IsShowStatus()) << "and the object stays shown";

    CSpecialDevManager* manager = CSpecialDevManager::Instance();
    {
        TestObject a;
        TestObject b;
        TestObject other;
        a.SetBlinkTime(300, 200);
        b.SetBlinkTime(300, 200);
        other.SetBlinkTime(1100, 300);
        ASSERT_GE(a.BlinkClock(), 0);
        EXPECT_EQ(a.BlinkClock(), b.BlinkClock());
        EXPECT_NE(a.BlinkClock(), other.BlinkClock());
        // The earlier times gave this object a different clock; it must now leave that one and
        // share the clock of a and b.
        other.SetBlinkTime(300, 200);
        EXPECT_EQ(other.BlinkClock(), a.BlinkClock()) << "a second call takes the clock of its new times";

        const bool before = a._IsShowStatus();
        // Stops at the first change. The upper bound makes a clock that never moves fail the check
        // below instead of looping forever.
        for (uint32_t now = 0; now <= 1000 && a._IsShowStatus() == before; now += 10)
            manager->DoUserClockJob(now);
        EXPECT_NE(a._IsShowStatus(), before) << "the shared clock moved";
        EXPECT_EQ(b._IsShowStatus(), a._IsShowStatus());
        EXPECT_EQ(manager->GetUserClock(a.BlinkClock()), a._IsShowStatus());
    }
    // The objects that hold clocks were destroyed with the scope above, before their manager goes.
    CSpecialDevManager::ResetForTesting();
}
