/*
 * Checks how the script bindings stored with a screen become runnable conditions. Bindings are
 * added to a screen in the global screen list, the factory looks the screen up by its ID and
 * inserts one condition per usable binding into a manager, and the test then reads the manager's
 * conditions directly. The manager is never resumed, so no thread tests the conditions and the
 * test steps them by hand.
 */
#include "kernit/project/ScrScriptInfo.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "timekeep/scripts/LocalScriptFactory.h"
#include "timekeep/tests/scripts/ScreenScriptFixture.h"

namespace {

// The manager's conditions, open to the test.
class OpenManager : public CLocalScriptManager {
public:
    using CLocalScriptManager::Conditions;
};

// The device is allocated for the binding it is passed to; the test keeps no pointer to it.
CDeviceInfo* Bit(uint32_t address)
{
    return new CDeviceInfo(testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, address, 1));
}

}  // namespace

// The seven bindings cover the trigger types 1 to 6 and 0. Their script keys run from 11 to 17, so
// a key found later tells which binding a condition came from.
TEST_F(ScreenScriptTest, AScreensBindingsBecomeConditionsEachWithItsOwnScript)
{
    CScreenInfo* screen = CScreenList::Instance()->AddScreenInfoObj(SCREEN_TYPE_BASE, 12);
    ASSERT_NE(screen, nullptr);
    // Execution order, trigger type, trigger bit, timer, script.
    screen->InsertScrScriptInfo(new CScrScriptInfo(1, 1, nullptr, 0, 11));
    screen->InsertScrScriptInfo(new CScrScriptInfo(2, 2, Bit(801), 0, 12));
    screen->InsertScrScriptInfo(new CScrScriptInfo(3, 3, Bit(802), 0, 13));
    screen->InsertScrScriptInfo(new CScrScriptInfo(4, 4, Bit(803), 0, 14));
    screen->InsertScrScriptInfo(new CScrScriptInfo(5, 5, nullptr, 1500, 15));
    screen->InsertScrScriptInfo(new CScrScriptInfo(6, 6, nullptr, 0, 16));
    screen->InsertScrScriptInfo(new CScrScriptInfo(7, 0, nullptr, 0, 17));

    OpenManager screenManager;
    screenManager.Init();
    // The result is 0 for screen 12 and for the unknown screen 13 alike, so it does not tell
    // whether conditions were made; the count below does.
    EXPECT_EQ(CLocalScriptFactory::CreateLocalScriptFilter(&screenManager,
                                                           MakeScreenId(SCREEN_TYPE_BASE, 12)),
              0);
    EXPECT_EQ(CLocalScriptFactory::CreateLocalScriptFilter(&screenManager,
                                                           MakeScreenId(SCREEN_TYPE_BASE, 13)),
              0);
    const std::vector<CCondition*>& conditions = screenManager.Conditions();
    ASSERT_EQ(conditions.size(), 5u) << "types 6 and 0 are skipped, an unknown screen brings none";

    for (size_t i = 0; i < conditions.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(conditions[i]->GetExecObjs().size(), 1u);
        const auto* script = dynamic_cast<const CScriptSchExec*>(conditions[i]->GetExecObjs()[0]);
        ASSERT_NE(script, nullptr);
        // Holds because conditions keep the order of the bindings and the two skipped ones come
        // last: index 0 has key 11, index 4 has key 15.
        EXPECT_EQ(script->GetScriptKey(), 11 + i);
        ASSERT_NE(script->GetMachine(), nullptr);
        EXPECT_EQ(script->GetMachine()->GetCallerType(), 1) << "a screen script's machine";
    }
    EXPECT_NE(dynamic_cast<CLSContinuousCondition*>(conditions[0]), nullptr);
    EXPECT_NE(dynamic_cast<CLSTimerCondition*>(conditions[4]), nullptr);

    // The bit conditions watch their own bits with their own edges: all three
    // bits are 1 at the first test.
    for (uint32_t address : {801u, 802u, 803u})
        store.Set(address, {1});
    // At the first test a rising edge counts a bit at 1 as risen. The falling and the any-change
    // condition just note the level, which the next step needs.
    EXPECT_TRUE(conditions[1]->IsVerified(false, 0)) << "rising";
    EXPECT_FALSE(conditions[2]->IsVerified(false, 0)) << "falling";
    EXPECT_FALSE(conditions[3]->IsVerified(false, 0)) << "any change";
    // Falls from the 1 noted by the test above; without that earlier call there would be no level
    // to fall from.
    store.Set(802, {0});
    EXPECT_TRUE(conditions[2]->IsVerified(false, 0));
    EXPECT_TRUE(conditions[4]->IsVerified(false, 0)) << "a timer fires at its first test";
    // A fired timer stays quiet until it is re-armed, and the period counts from there: 1499 is
    // one millisecond short, 1500 is enough.
    conditions[4]->ReArm();
    EXPECT_FALSE(conditions[4]->IsVerified(false, 1499));
    EXPECT_TRUE(conditions[4]->IsVerified(false, 1500)) << "after the binding's 1500 ms";

    screenManager.Close();
    // The screen list is global, so screen 12 and its bindings would otherwise still be there for
    // a later test.
    CScreenList::ResetForTesting();
}
