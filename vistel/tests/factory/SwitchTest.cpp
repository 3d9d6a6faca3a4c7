/*
 * Tests how switch records become a lamp on the screen with an action attached. Helpers make a
 * SwitchRecord for each family of subtypes, and the fixture's Build numbers it, writes it into an
 * object list, walks the list and answers the object that was added, or null. The tests then ask
 * the action for its class and settings, and some run it and look at the internal memory or the
 * posted messages. Refused records have to leave the screen's child count as it was. The memory,
 * the switch manager, the project property and the screen list are shared by the whole process, so
 * what a test changes in them must be reset.
 */
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/Eventually.h"
#include "testsupport/SeedDump.h"
#include "testsupport/SwitchRecordWriter.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/BitActions.h"
#include "vistel/actions/MultiAction.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/actions/WordAction.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/values/WordLampObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

using testsupport::ObjectRecord;
using testsupport::SwitchCommon;
using testsupport::SwitchRecord;

namespace {

// The bits used in these tests are numbered from 80 * 16 = 1280 to 1285, all inside word 80.
// Writing to words 90 and 91 therefore cannot change them.
constexpr uint32_t kTargetBit = 80 * 16;
constexpr uint32_t kTargetWord = 90;
constexpr uint32_t kOtherWord = 91;

// Makes a device in the HW area of the internal memory. The position counts bits for a bit device
// and words for a word device, and the size is in bytes.
CDeviceInfo HwCode(uint8_t type, uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, type, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

CDeviceInfo TargetBit()
{
    return HwCode(DEV_TYPE_BIT, kTargetBit, 1);
}

CDeviceInfo TargetWord()
{
    return HwCode(DEV_TYPE_WORD, kTargetWord, 2);
}

uint16_t Hw(uint8_t type, uint32_t position)
{
    const CDeviceInfo device = HwCode(type, position, type == DEV_TYPE_BIT ? 1 : 2);
    // The start value makes bytes that were not filled in stand out. A bit read fills one byte, so
    // a set bit gives 0xEE01, and the mask below leaves 1.
    uint16_t value = 0xEEEE;
    // EXPECT is used since ASSERT returns without a value and does not compile in a function that
    // answers one.
    EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(device, &value, device.m_Device.m_nSize));
    return type == DEV_TYPE_BIT ? uint16_t(value & 0xFF) : value;
}

void SetHw(uint8_t type, uint32_t position, uint16_t value)
{
    const CDeviceInfo device = HwCode(type, position, type == DEV_TYPE_BIT ? 1 : 2);
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, device.m_Device.m_nSize));
}

// The condition watches the bit next to the target, so running the switch does not change its own
// condition.
QByteArray BitTrigger()
{
    platform::ByteWriter out;
    testsupport::WriteBitTrigger(out, 1, HwCode(DEV_TYPE_BIT, kTargetBit + 1, 1));
    return out.Take();
}

// The operation is the code that picks the action class: 1 set, 2 reset, 3 momentary, 4 alternate.
// Other values serve to get a refusal.
SwitchRecord BitSwitch(uint8_t operation, SwitchCommon common = {})
{
    SwitchRecord record;
    record.subtype = 1;
    record.part = testsupport::BitSwitchPart(operation, common, TargetBit());
    record.lamp.body.on.imageId = 21;
    record.lamp.body.off.imageId = 22;
    return record;
}

// The data type chooses the value type, the width and the part of the word that is written.
// Operation 17 is one the factory knows.
SwitchRecord WordSwitch(uint8_t dataType, uint32_t constant, uint8_t operation = 17)
{
    SwitchRecord record;
    record.subtype = 2;
    record.part = testsupport::WordSwitchPart(operation, {}, 1, dataType, TargetWord(), std::nullopt,
                                              testsupport::WordConstant(constant));
    return record;
}

SwitchRecord SimpleSwitch(uint8_t subtype, const QByteArray& parameters, SwitchCommon common = {})
{
    SwitchRecord record;
    record.subtype = subtype;
    record.part = testsupport::SimpleSwitchPart(common, parameters);
    return record;
}

// The 0x31 is the key code under which the hardware key test later looks the switch up.
SwitchRecord MultiSwitch(const std::vector<QByteArray>& members, SwitchCommon common = {})
{
    SwitchRecord record;
    record.subtype = 4;
    record.part = testsupport::MultiSwitchPart(common, 0x31, members);
    return record;
}

QByteArray Bytes(std::initializer_list<uint8_t> bytes)
{
    QByteArray out;
    for (uint8_t b : bytes)
        out.append(char(b));
    return out;
}

// The lines are joined first, so the text may stand in any of them. The comparison respects case.
bool Logged(const testsupport::DebugLines& log, const char* text)
{
    return log.Lines().join(QLatin1Char('\n')).contains(QLatin1String(text));
}

class SwitchTest : public DeviceMemoryTest {
protected:
    void TearDown() override
    {
        // The manager outlives the test and may still hold keys that were built here, so it is
        // emptied before the base fixture takes its own state down.
        CHWSwitchManager::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }

    // Builds the records on the screen; answers the last object added.
    CGraphic* Build(const std::vector<ObjectRecord>& records)
    {
        const QByteArray list = testsupport::WriteObjectList(records);
        const QByteArray seed = QByteArray(1, '\0') + list;
        testsupport::DumpSeed("screen_data", reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.constData()), size_t(list.size()));
        // A refused record leaves the object of an earlier build as the last one added. Only the
        // comparison with this pointer tells a new object from an old one.
        CGraphic* before = screen.GetLastAddedObject();
        factory.BuildScreen(&screen, bytes, kWindow, reinterpret_cast<uintptr_t>(&screen));
        CGraphic* added = screen.GetLastAddedObject();
        return added != before ? added : nullptr;
    }
    CGraphic* Build(SwitchRecord record)
    {
        // Several records are built on the same screen within a test, so each gets a depth of its
        // own. A test that calls the other overload with ready bytes has to number its records
        // itself.
        record.depth = m_depth++;
        return Build({testsupport::SwitchObject(record)});
    }

    static constexpr platform::WindowId kWindow = 0x66;
    CGraphicFactory factory;
    // Declared after the factory and so destroyed before it.
    CBaseScreen screen{nullptr, 0x60001, 640, 480, nullptr};

private:
    uint16_t m_depth = 1;
};

}  // namespace

TEST_F(SwitchTest, TheExtensionWordMovesEveryFieldAndSwitchesTheLogOn)
{
    // Trigger and security are set to values other than the defaults, so that a parser which did
    // not allow for the extra word would read them from the wrong place.
    SwitchCommon common;
    common.triggerKind = 2;
    common.trigger = BitTrigger();
    common.security = 3;
    // The same record is built without and with the extension word. All checks must give the same
    // result except for the log flag, which follows the word.
    for (bool extended : {false, true}) {
        SwitchRecord record = BitSwitch(3, common);
        if (extended)
            record.extension = 0x0001;
        CGraphic* lamp = Build(record);
        ASSERT_NE(lamp, nullptr) << extended;
        EXPECT_EQ(lamp->GetRect(), QRect(10, 20, 40, 30));
        CObjectAction* action = lamp->GetAction();
        ASSERT_NE(dynamic_cast<CBitMomentaryAction*>(action), nullptr);
        EXPECT_EQ(action->GetUseLog(), extended);
        EXPECT_EQ(action->GetSecurityLevel(), 3);
        EXPECT_NE(dynamic_cast<CBitTrigger*>(action->GetTrigger()), nullptr);
        EXPECT_NE(dynamic_cast<CDefaultTrigger*>(lamp->GetTrigger()), nullptr) << "the lamp's own condition";
        EXPECT_EQ(action->GetDevice(0)->m_Device.m_nAddress, TargetBit().m_Device.m_nAddress);
    }
}

TEST_F(SwitchTest, TheBitOperationChoosesTheAction)
{
    // A row without an action stands for a code that must be refused.
    const struct {
        uint8_t operation;
        const std::type_info* action;
    } cases[] = {
        {1, &typeid(CBitSetAction)},      {2, &typeid(CBitReSetAction)}, {3, &typeid(CBitMomentaryAction)},
        {4, &typeid(CBitAlternateAction)}, {5, nullptr},                  {0, nullptr},
    };
    for (const auto& c : cases) {
        const size_t children = screen.GetChildCount();
        CGraphic* lamp = Build(BitSwitch(c.operation));
        if (!c.action) {
            EXPECT_EQ(lamp, nullptr) << int(c.operation);
            EXPECT_EQ(screen.GetChildCount(), children);
            continue;
        }
        ASSERT_NE(lamp, nullptr) << int(c.operation);
        // typeid compares the exact class, where a dynamic_cast would also accept a derived one.
        // It needs a reference to the object, as a pointer would only give the pointer's type.
        const CObjectAction& action = *lamp->GetAction();
        EXPECT_EQ(typeid(action), *c.action);
    }
}

TEST_F(SwitchTest, ASetSwitchOfActivatorKindThreeReturnsItsBitAfterItsTime)
{
    platform::FakeClock clock;
    platform::SetClock(&clock);
    // With this off, sleeping does not move the time, so the return happens only when the test
    // advances the clock itself.
    clock.SetAutoAdvanceOnSleep(false);
    SetHw(DEV_TYPE_BIT, kTargetBit, 0);
    SwitchCommon common;
    // The time 20 counts tenths of a second, which gives the 2000 milliseconds checked below.
    common.activatorKind = 3;
    common.activatorTime = 20;
    {
        // The switch and its return worker go before the clock.
        CBaseScreen local(nullptr, 0x60002, 640, 480, nullptr);
        const QByteArray list = testsupport::WriteObjectList({testsupport::SwitchObject(BitSwitch(1, common))});
        factory.BuildScreen(&local, std::span(reinterpret_cast<const uint8_t*>(list.constData()), size_t(list.size())),
                            kWindow, 0);
        CGraphic* lamp = local.GetLastAddedObject();
        ASSERT_NE(lamp, nullptr);
        auto* action = dynamic_cast<CBitSetAction*>(lamp->GetAction());
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->GetAutoReturn());
        EXPECT_EQ(action->GetReturnDelay(), 2000u);
        EXPECT_EQ(action->GetActivatorType(), ACTIVATOR_TYPE_IMMEDIATE) << "kind 3 runs at once";
        // The bit is set at once in this call; only the return is left to the worker.
        action->DoAction(0, nullptr);
        EXPECT_EQ(Hw(DEV_TYPE_BIT, kTargetBit), 1);
        // The worker has to be waiting before the clock moves, or it would start its 2000
        // milliseconds from the later time.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        // One millisecond short of the delay: the worker must go back to waiting with the bit
        // still set, and the single step that follows completes the 2000.
        clock.Advance(1999);
        ASSERT_TRUE(clock.WaitForWaiters(1));
        EXPECT_EQ(Hw(DEV_TYPE_BIT, kTargetBit), 1);
        clock.Advance(1);
        // The worker clears the bit on its own thread, so the value may change a little after the
        // clock does and has to be polled.
        EXPECT_TRUE(testsupport::Eventually([] { return Hw(DEV_TYPE_BIT, kTargetBit) == 0; }));
    }
    // Comes after the inner block, whose end destroys the screen together with the worker that
    // still uses the fake clock.
    platform::SetClock(nullptr);
}

TEST_F(SwitchTest, TheWordDataTypeChoosesTheActionAndTheBytesWritten)
{
    // The target holds 0x1234 before each action. Type 0x31 writes the constant's low byte into
    // the high half, giving 0xAB34, and 0x42 into the low half, giving 0x12AB. Types 0x1_ replace
    // the whole word. A null action means that the type is refused.
    const struct {
        uint8_t dataType;
        uint32_t constant;
        const std::type_info* action;
        uint16_t written;
    } cases[] = {
        {0x12, 0x00AB, &typeid(CWordAction<uint16_t>), 0x00AB},
        {0x11, 0xFFFF, &typeid(CWordAction<int16_t>), 0xFFFF},
        {0x31, 0x00AB, &typeid(CWordAction<int16_t>), 0xAB34},
        {0x42, 0x00AB, &typeid(CWordAction<uint16_t>), 0x12AB},
        {0x24, 0, &typeid(CWordAction<float>), 0x1234},
        {0x21, 7, &typeid(CWordAction<int32_t>), 0x1234},
        {0x23, 7, &typeid(CWordAction<uint32_t>), 0x1234},
        {0x14, 7, nullptr, 0x1234},
        {0x52, 7, nullptr, 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "data type 0x" << std::hex << int(c.dataType));
        // Restored for each row, because the half that must stay untouched can only be judged
        // against a known value.
        SetHw(DEV_TYPE_WORD, kTargetWord, 0x1234);
        CGraphic* lamp = Build(WordSwitch(c.dataType, c.constant));
        if (!c.action) {
            EXPECT_EQ(lamp, nullptr);
            continue;
        }
        ASSERT_NE(lamp, nullptr);
        const CObjectAction& action = *lamp->GetAction();
        EXPECT_EQ(typeid(action), *c.action);
        EXPECT_EQ(lamp->GetAction()->GetDevice(0)->m_Device.m_nSize, (c.dataType & 0xF0) == 0x20 ? 4 : 2);
        // The types 0x2_ are four bytes wide and are checked for class and size only. Their action
        // is not run, so the value in their rows is not compared.
        if ((c.dataType & 0xF0) != 0x20) {
            lamp->GetAction()->DoAction(0, nullptr);
            EXPECT_EQ(Hw(DEV_TYPE_WORD, kTargetWord), c.written);
        }
    }
    EXPECT_EQ(Build(WordSwitch(0x12, 1, 20)), nullptr) << "an operation not known";
}

TEST_F(SwitchTest, AKeySwitchWithCodeZeroReadsItsCharacterAndItsTriggerLater)
{
    SwitchCommon common;
    common.triggerKind = 2;
    common.trigger = BitTrigger();
    // A key code other than zero takes two bytes. Code zero is followed by the character and two
    // bytes that are skipped, six in all. The trigger comes after the parameters, so it is found
    // only if the right length was used.
    for (const QByteArray& parameters : {Bytes({0x05, 0x01}), Bytes({0, 0, 'A', 0, 0xEE, 0xEE})}) {
        CGraphic* lamp = Build(SimpleSwitch(8, parameters, common));
        ASSERT_NE(lamp, nullptr);
        EXPECT_NE(dynamic_cast<CKeyAction*>(lamp->GetAction()), nullptr);
        EXPECT_NE(dynamic_cast<CBitTrigger*>(lamp->GetAction()->GetTrigger()), nullptr)
            << "the trigger was found where it lies";
    }
}

TEST_F(SwitchTest, TheSimpleAndSpecialSubtypesBuildTheirActions)
{
    // Four parameter bytes shared by the rows whose subtype needs nothing more specific.
    const QByteArray word = Bytes({1, 0, 0, 0});
    // A row without a check names a subtype that must not build. Subtypes 17, 18, 59 and 60 share
    // one class and differ in its mode: 1, 0, 2 and 3.
    const struct {
        uint8_t subtype;
        QByteArray parameters;
        std::function<bool(CObjectAction*)> is;
    } cases[] = {
        {5, Bytes({1, 0, 0}), [](CObjectAction* a) { return dynamic_cast<CPrintScreenAction*>(a) != nullptr; }},
        {6, Bytes({2}), [](CObjectAction* a) { return dynamic_cast<CChangeLangAction*>(a) != nullptr; }},
        {7, Bytes({1, 2}), [](CObjectAction* a) { return dynamic_cast<CChangeStationAction*>(a) != nullptr; }},
        {9, Bytes({1, 0}), [](CObjectAction* a) { return dynamic_cast<CPrintLogAction*>(a) != nullptr; }},
        {16, word, [](CObjectAction* a) { return dynamic_cast<CPrintAlarmAction*>(a) != nullptr; }},
        {17, word, [](CObjectAction* a) { return dynamic_cast<CExitAction*>(a)->GetMode() == 1; }},
        {18, word, [](CObjectAction* a) { return dynamic_cast<CExitAction*>(a)->GetMode() == 0; }},
        {54, word, [](CObjectAction* a) { return dynamic_cast<CCursorAction*>(a) != nullptr; }},
        {58, Bytes({9, 0, 0, 0, 0, 1, 2, 3}), [](CObjectAction* a) { return dynamic_cast<CNullAction*>(a) != nullptr; }},
        {59, Bytes({0x01, 3, 20, 0, 0}), [](CObjectAction* a) { return dynamic_cast<CExitAction*>(a)->GetMode() == 2; }},
        {60, Bytes({0x0A, 3, 0, 2, 0, 'a', 0, 'b', 0, 1, 0, 'x'}),
         [](CObjectAction* a) { return dynamic_cast<CExitAction*>(a)->GetMode() == 3; }},
        {91, Bytes({0, 0, 0, 0, 0x01, 2, 0, 9, 9}), [](CObjectAction* a) { return dynamic_cast<CNullAction*>(a) != nullptr; }},
        {92, word, [](CObjectAction* a) { return dynamic_cast<CNullAction*>(a) != nullptr; }},
        {77, word, nullptr},
        {90, word, nullptr},
        {10, word, nullptr},
        {93, word, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtype " << int(c.subtype));
        CGraphic* lamp = Build(SimpleSwitch(c.subtype, c.parameters));
        if (!c.is) {
            EXPECT_EQ(lamp, nullptr);
            continue;
        }
        ASSERT_NE(lamp, nullptr);
        EXPECT_TRUE(c.is(lamp->GetAction()));
    }
    SwitchRecord screenSwitch;
    screenSwitch.subtype = 3;
    // This flag goes with the device passed to ScreenSwitchPart on the next line; the two have to
    // be set together.
    screenSwitch.flags = 0x08;
    screenSwitch.part = testsupport::ScreenSwitchPart({}, 1, 7, HwCode(DEV_TYPE_WORD, kOtherWord, 2));
    CGraphic* lamp = Build(screenSwitch);
    ASSERT_NE(lamp, nullptr);
    auto* goTo = dynamic_cast<CGotoScreenAction*>(lamp->GetAction());
    ASSERT_NE(goTo, nullptr);
    EXPECT_EQ(goTo->GetScreenNumber(), 7u);

    SwitchRecord special = SimpleSwitch(18, word);
    // The flag announces the action device, which is written by building the part a second time
    // with that device added.
    special.flags = 0x40;
    special.part = testsupport::SimpleSwitchPart({}, word, HwCode(DEV_TYPE_BIT, kTargetBit + 2, 1));
    lamp = Build(special);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(lamp->GetActionDevice(), nullptr) << "the lamp keeps the action device";
    EXPECT_EQ(lamp->GetActionDevice()->m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, kTargetBit + 2));
}

TEST_F(SwitchTest, AMultiSwitchBuildsItsMembersOrFailsWhole)
{
    // The rows without built members each break one rule: no multi-switch inside another, a screen
    // change only as the last member, a known bit operation, and a kind that is allowed as a
    // member. Kind 7 is accepted as a switch of its own but not here.
    const CDeviceInfo bit = TargetBit();
    const QByteArray word = testsupport::WordMember(17, 1, 0x12, TargetWord(), testsupport::WordConstant(5));
    const QByteArray goTo = testsupport::ScreenMember(1, 3);
    const struct {
        const char* what;
        std::vector<QByteArray> members;
        size_t built;
    } cases[] = {
        {"bit, word and a screen change last", {testsupport::BitMember(1, bit), word, goTo}, 3},
        {"key with a character, null and memo-less exit", {testsupport::RawMember(8, Bytes({0, 0, 'x', 0, 0, 0})),
                                                            testsupport::RawMember(58, Bytes({0, 0, 0, 0})),
                                                            testsupport::RawMember(18, Bytes({0, 0, 0, 0}))},
         3},
        {"a member of kind 4", {testsupport::BitMember(1, bit), testsupport::RawMember(4, Bytes({0, 0, 0, 0}))}, 0},
        {"a screen change that is not last", {goTo, testsupport::BitMember(1, bit)}, 0},
        {"a bit member with operation 5", {testsupport::BitMember(5, bit)}, 0},
        {"a member of kind 7", {testsupport::RawMember(7, Bytes({1, 2}))}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t children = screen.GetChildCount();
        CGraphic* lamp = Build(MultiSwitch(c.members));
        // One bad member refuses the whole switch, even when the members before it were good.
        if (c.built == 0) {
            EXPECT_EQ(lamp, nullptr);
            EXPECT_EQ(screen.GetChildCount(), children);
            continue;
        }
        ASSERT_NE(lamp, nullptr);
        auto* multi = dynamic_cast<CMultiAction*>(lamp->GetAction());
        ASSERT_NE(multi, nullptr);
        for (size_t i = 0; i < c.built; ++i) {
            CObjectAction* member = multi->GetSubAction(i);
            ASSERT_NE(member, nullptr);
            EXPECT_TRUE(member->IsInMultiAction());
            // A member carries no condition or delay of its own; it runs at once when the
            // multi-switch runs.
            EXPECT_NE(dynamic_cast<CDefaultTrigger*>(member->GetTrigger()), nullptr);
            EXPECT_EQ(member->GetActivatorType(), ACTIVATOR_TYPE_IMMEDIATE);
        }
    }
}

TEST_F(SwitchTest, AMultiSwitchWithoutLampSourceBecomesAHardwareKey)
{
    CHWSwitchManager* manager = CHWSwitchManager::Instance(kWindow);
    // The manager is set up before the record is built, since the switch goes to it and not to the
    // screen.
    manager->InitializeHWKeyLamps(nullptr);
    SwitchCommon common;
    common.lampSource = 0;
    const size_t children = screen.GetChildCount();
    // Null does not mean refused in this test: nothing was added to the screen, but the manager
    // must now hold one key.
    EXPECT_EQ(Build(MultiSwitch({testsupport::BitMember(1, TargetBit())}, common)), nullptr);
    EXPECT_EQ(screen.GetChildCount(), children) << "nothing is drawn on the screen";
    const std::vector<CGraphic*> keys = manager->GetActiveKeys(0x31);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(dynamic_cast<CMultiAction*>(keys[0]->GetAction()), nullptr);
}

TEST_F(SwitchTest, ALampThatReadsNoDeviceShowsTheSwitchWhilePressed)
{
    SwitchRecord own = BitSwitch(1);
    // Flag 0x04 goes with the lamp's own device that is set below. Without it, a lamp of source 2
    // gets a copy of the switch's target, as in the record named copy.
    own.flags = 0x04;
    SwitchCommon reading;
    reading.lampSource = 2;
    own.part = testsupport::BitSwitchPart(1, reading, TargetBit());
    own.lamp.device = HwCode(DEV_TYPE_BIT, kTargetBit + 3, 1);
    SwitchRecord copy = BitSwitch(1, reading);
    SwitchRecord word = WordSwitch(0x12, 4);
    word.part = testsupport::WordSwitchPart(17, reading, 1, 0x12, TargetWord(), std::nullopt,
                                            testsupport::WordConstant(4));
    word.lamp.type = 2;
    // Type 0x22 is four bytes wide while the switch writes a two-byte word. The copied device must
    // take its size from the lamp, hence the 4 in the table.
    word.lamp.dataType = 0x20 | 0x02;
    const struct {
        const char* what;
        SwitchRecord record;
        bool touchMode;
        uint32_t lampPosition;
        uint16_t lampSize;
    } cases[] = {
        {"no lamp source", BitSwitch(1), true, 0, 0},
        {"its own lamp device", own, false, kTargetBit + 3, 1},
        {"a copy of the target", copy, false, kTargetBit, 1},
        {"a word lamp on a copy, sized by the lamp", word, false, kTargetWord, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The position and size in a row count only when the lamp has a device. For the first row
        // they are unused.
        CGraphic* lamp = Build(c.record);
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->GetAction()->GetTouchMode(), c.touchMode);
        CDeviceInfo* device = lamp->GetDevice(0);
        // Either the lamp reads a device or it follows the touch, never both and never neither.
        ASSERT_EQ(device != nullptr, !c.touchMode);
        if (device) {
            EXPECT_EQ(device->m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, c.lampPosition));
            EXPECT_EQ(device->m_Device.m_nSize, c.lampSize);
        }
    }
    auto* pressed = dynamic_cast<CBitLampObject*>(Build(BitSwitch(1)));
    ASSERT_NE(pressed, nullptr);
    // The lamp is opened and its region computed once while released, so that the state checked
    // next is one it worked out and the change afterwards comes from the touch alone.
    pressed->Open();
    QRegion region;
    pressed->MakeDrawRegion(&region, true);
    EXPECT_FALSE(pressed->GetState()) << "released";
    pressed->SetTouchMode(true);
    EXPECT_TRUE(pressed->GetState()) << "shows ON while pressed";
}

TEST_F(SwitchTest, AShortOrFailedSwitchRecordLeavesNothingAndFreesEverything)
{
    // A condition and a lamp source are set in this common part, so that each of the six records
    // carries these fields and gets cut inside them as well.
    SwitchCommon common;
    common.triggerKind = 2;
    common.trigger = BitTrigger();
    common.lampSource = 2;
    SwitchRecord bit = BitSwitch(2, common);
    // The flags bring optional fields into the record, and the extension word is there too. The
    // more a record holds, the more places a cut can fall on.
    bit.flags = 0x01 | 0x04 | 0x10;
    bit.extension = 1;
    bit.part = testsupport::BitSwitchPart(2, common, TargetBit(), HwCode(DEV_TYPE_WORD, kOtherWord, 2));
    bit.lamp.flags = 0x01 | 0x04 | 0x08;
    bit.lamp.triggerKind = 2;
    bit.lamp.trigger = BitTrigger();
    bit.lamp.device = HwCode(DEV_TYPE_BIT, kTargetBit + 4, 1);
    bit.lamp.offset = HwCode(DEV_TYPE_WORD, kOtherWord, 2);
    SwitchRecord word;
    word.subtype = 2;
    // The value comes from a device here and not from a constant, and the lamp below has a state
    // with its own condition. That takes the cuts through parts the bit switch does not have.
    word.part = testsupport::WordSwitchPart(18, common, 0, 0x22, TargetWord(), std::nullopt,
                                            testsupport::WordSourceDevice(HwCode(DEV_TYPE_WORD, kOtherWord, 4)));
    word.lamp.type = 4;
    word.lamp.dataType = 0x21;
    word.lamp.body.plateImage = 40;
    word.lamp.body.fallback.colors = {{0, 1, 0, 5}};
    word.lamp.body.states = {{testsupport::RangeRecord{}, 0, {}}};
    SwitchRecord multi = MultiSwitch({testsupport::BitMember(1, TargetBit()),
                                      testsupport::WordMember(32, 0, 0x12, TargetWord(), testsupport::WordScriptId(4)),
                                      testsupport::RawMember(60, Bytes({0x06, 1, 1, 0, 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0})),
                                      testsupport::ScreenMember(1, 2, HwCode(DEV_TYPE_WORD, kOtherWord, 2))},
                                     common);
    multi.flags = 0x08;
    multi.part = testsupport::MultiSwitchPart(common, 0x31, {testsupport::BitMember(1, TargetBit()),
                                                             testsupport::RawMember(91, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
                                                             testsupport::ScreenMember(1, 2)},
                                              std::make_pair(uint16_t(1), uint16_t(2)));
    multi.lamp.type = 3;
    multi.lamp.body.plateImage = 41;
    multi.lamp.body.on.colors = {{0, 1, 0, 5}};
    SwitchRecord special = SimpleSwitch(60, Bytes({0x0E, 3, 7, 1, 0, 'q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}), common);
    special.flags = 0x40;
    special.part = testsupport::SimpleSwitchPart(common, Bytes({0x0E, 3, 7, 1, 0, 'q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}),
                                                 HwCode(DEV_TYPE_BIT, kTargetBit + 5, 1));
    SwitchRecord viewer = SimpleSwitch(48, Bytes({0x81, 1, 0x02}), common);
    SwitchRecord memo = MultiSwitch({testsupport::RawMember(80, Bytes({1, 0, 0, 0, 2})),
                                     testsupport::RawMember(50, Bytes({0, 0, 0, 0, 5, 0}))},
                                    common);
    // This test writes its records directly and so does not get the depths that Build hands out.
    uint16_t depth = 100;
    // Taken by copy, because the depth is changed in the loop.
    for (SwitchRecord record : {bit, word, multi, special, viewer, memo}) {
        record.depth = depth++;
        const QByteArray whole = testsupport::WriteSwitchRecord(record);
        // The whole record has to build first. If it did not, each cut below would be refused as
        // well and would prove nothing.
        ASSERT_NE(Build({ObjectRecord(1, record.subtype, whole)}), nullptr)
            << "subtype " << int(record.subtype) << ": the whole record builds";
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "subtype " << int(record.subtype) << " cut at " << cut);
            testsupport::DebugLines log;
            const size_t children = screen.GetChildCount();
            // The list is written with the shortened length, so the walk itself finds a complete
            // record. The refusal has to come from the parsing of the switch.
            EXPECT_EQ(Build({ObjectRecord(1, record.subtype, whole.left(cut))}), nullptr);
            EXPECT_EQ(screen.GetChildCount(), children);
            EXPECT_TRUE(Logged(log, "refused")) << "a debug-log line";
        }
    }
}

TEST_F(SwitchTest, ViewerAndMemoCommandsCarryTheirParameters)
{
    // Filter 48 joins its bytes into one subcommand. As a single switch, 0x81 loses bit 7 and the
    // last byte 0x02 appears as 0x20, giving 0x21. As a member it keeps bit 7 and gives 0xA1. With
    // the single byte 0x05 nothing is added and the result is 5.
    const struct {
        const char* what;
        SwitchRecord record;
        std::function<bool(CObjectAction*)> is;
    } cases[] = {
        {"viewer command 19", SimpleSwitch(19, Bytes({4, 0, 0, 0})),
         [](CObjectAction* a) {
             auto* viewer = dynamic_cast<CDataViewerAction*>(a);
             return viewer && viewer->GetCommand() == 19 && viewer->GetSubCommand() == 4;
         }},
        {"filter 48 with a second byte, bit 7 cleared", SimpleSwitch(48, Bytes({0x81, 1, 0x02})),
         [](CObjectAction* a) {
             auto* viewer = dynamic_cast<CDataViewerAction*>(a);
             return viewer && viewer->GetSubCommand() == 0x21;
         }},
        {"filter 48 without flags", SimpleSwitch(48, Bytes({0x05})),
         [](CObjectAction* a) { return dynamic_cast<CDataViewerAction*>(a)->GetSubCommand() == 5; }},
        {"alarm group 49", SimpleSwitch(49, Bytes({7, 0, 0, 0})),
         [](CObjectAction* a) {
             auto* group = dynamic_cast<CSwitchAlarmGroupAction*>(a);
             return group && group->IsFixedGroup() && group->GetGroupIndex() == 7;
         }},
        {"log trend 50 with amount", SimpleSwitch(50, Bytes({0, 0, 0, 0, 0xFE, 0xFF})),
         [](CObjectAction* a) {
             // The bytes 0xFE 0xFF are stored low byte first and mean 0xFFFE, which is -2 once it
             // is read as a signed 16-bit number.
             auto* trend = dynamic_cast<CLogTrendAction*>(a);
             return trend && trend->GetCommand() == 50 && int16_t(trend->GetAmount()) == -2;
         }},
        {"memo pen 80", SimpleSwitch(80, Bytes({0xFF, 0, 0, 0, 3})),
         [](CObjectAction* a) {
             auto* memo = dynamic_cast<CMemoAction*>(a);
             return memo && memo->GetPen() && memo->GetPen()->width() == 3;
         }},
        {"memo undo 85", SimpleSwitch(85, Bytes({0})),
         [](CObjectAction* a) { return dynamic_cast<CMemoAction*>(a)->GetCommand() == 85; }},
        {"memo save 87", SimpleSwitch(87, Bytes({0, 0, 0, 0})),
         [](CObjectAction* a) { return dynamic_cast<CMemoAction*>(a)->GetCommand() == 87; }},
        {"members: viewer, filter keeping bit 7, group, trend with and without amount, memo",
         MultiSwitch({testsupport::RawMember(19, Bytes({4, 0, 0, 0})), testsupport::RawMember(48, Bytes({0x81, 1, 0x02})),
                      testsupport::RawMember(49, Bytes({2, 0, 0, 0})),
                      testsupport::RawMember(51, Bytes({0, 0, 0, 0, 5, 0})),
                      testsupport::RawMember(52, Bytes({0, 0, 0, 0})), testsupport::RawMember(80, Bytes({1, 0, 0, 0, 2})),
                      testsupport::RawMember(86, Bytes({0}))}),
         [](CObjectAction* a) {
             auto* multi = dynamic_cast<CMultiAction*>(a);
             // The indexes follow the order of the members above: 1 is the filter, 3 the trend
             // with an amount, 4 the trend without one, and 6 the memo command 86.
             auto* filter = dynamic_cast<CDataViewerAction*>(multi->GetSubAction(1));
             auto* trend = dynamic_cast<CLogTrendAction*>(multi->GetSubAction(3));
             return filter && filter->GetSubCommand() == 0xA1 && trend && trend->GetAmount() == 5 &&
                    dynamic_cast<CLogTrendAction*>(multi->GetSubAction(4)) &&
                    dynamic_cast<CMemoAction*>(multi->GetSubAction(6));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CGraphic* lamp = Build(c.record);
        ASSERT_NE(lamp, nullptr);
        EXPECT_TRUE(c.is(lamp->GetAction()));
    }
}

TEST_F(SwitchTest, APreviousScreenNumberFromTheRecordGoesBack)
{
    // Base screens 1 to 3; screen 2 is shown, screen 1 was shown before it.
    CScreenList* screens = CScreenList::Instance();
    for (uint16_t number : {1, 2, 3})
        screens->AddScreenInfoObj(6, number);
    CProjectProperty* property = CProjectProperty::Instance();
    // Setting screen 1 and then 2 makes 1 the previous screen. The order matters, as the expected
    // message carries the number 1.
    property->SetCurBaseScreen(0, 1);
    property->SetCurBaseScreen(0, 2);
    platform::RecordingPoster poster;
    // Declared after the poster it installs, so it is taken down before that poster is destroyed.
    platform::ScopedPoster scoped(poster);

    SwitchRecord single;
    single.subtype = 3;
    // The stored number 0xFFFF is no real screen. It has to arrive in the action as
    // kPreviousScreen and is resolved to a number only when the action runs.
    single.part = testsupport::ScreenSwitchPart({}, GOTO_BASE_SCREEN, 0xFFFF);
    const struct {
        const char* what;
        SwitchRecord record;
    } cases[] = {
        {"a screen switch", single},
        {"a multi-switch's screen member", MultiSwitch({testsupport::ScreenMember(GOTO_BASE_SCREEN, 0xFFFF)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message of the first case would otherwise be counted in the second. Running the
        // action only posts a request and leaves the current screen as it is, so both cases expect
        // the same number.
        poster.Clear();
        CGraphic* lamp = Build(c.record);
        ASSERT_NE(lamp, nullptr);
        CObjectAction* action = lamp->GetAction();
        // For the multi-switch the screen change is its only member, so the checks below serve
        // both cases.
        if (auto* multi = dynamic_cast<CMultiAction*>(action))
            action = multi->GetSubAction(0);
        auto* goTo = dynamic_cast<CGotoScreenAction*>(action);
        ASSERT_NE(goTo, nullptr);
        EXPECT_EQ(goTo->GetScreenNumber(), kPreviousScreen);
        goTo->DoAction(kWindow, nullptr);
        const std::vector<platform::PostedMessage> messages = poster.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].window, kWindow);
        EXPECT_EQ(messages[0].message, UM_GOTO_SCREEN);
        EXPECT_EQ(messages[0].wParam, 1u) << "the screen shown before";
    }
    // Both objects are shared by the process, so the screens and the history set up here would
    // otherwise reach later tests.
    CProjectProperty::ResetForTesting();
    CScreenList::ResetForTesting();
}
