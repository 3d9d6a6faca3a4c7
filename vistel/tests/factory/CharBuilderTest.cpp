/*
 * Builds character display, input and hooking objects from written records and checks their
 * devices, adapters, keypads, pictures and text sources. Most tests fill a record, have it written
 * as an ObjectRecord and pass it to Build, which calls the factory's dispatcher; Object then finds
 * the result on the host screen by its depth. The host lasts for a whole test and gathers the
 * objects of several builds, so objects that are looked up need depths of their own. The project
 * property and the key input gateway are shared by the whole process and are reset after each
 * test.
 */
#include "kernit/project/ProjectProperty.h"
#include "testsupport/CharRecordWriter.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ProjectFiles.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/texts/TextDirectElem.h"

#include <memory>

using testsupport::CharDisplayObject;
using testsupport::CharDisplayRecord;
using testsupport::CharHookObject;
using testsupport::CharHookRecord;
using testsupport::CharInputObject;
using testsupport::CharInputRecord;
using testsupport::ObjectRecord;
using testsupport::WriteObjectList;

namespace {

// The size is 2 whatever string the record describes. A test that finds another size, such as 6
// for a string of six bytes, thereby shows that the builder set it.
CDeviceInfo Word(uint32_t address)
{
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, address, 2, false);
}

CDeviceInfo Bit(uint32_t address)
{
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, address, 1, false);
}

class CharBuilderTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        // The result is dropped; the call is made so that the gateway is there before the screen
        // and its objects.
        CKeyInputGateway::Instance();
        host = std::make_unique<CBaseScreen>(nullptr, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
    }
    void TearDown() override
    {
        // The screen goes while the gateway and the project property still stand, and the base
        // class comes last, in the reverse of SetUp's order.
        host.reset();
        CKeyInputGateway::ResetForTesting();
        CProjectProperty::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // The project's own keypad screens: decimal and ASCII.
    static void ProjectKeypads(uint16_t decimal, uint16_t ascii)
    {
        testsupport::PropertyFile file;
        // The decimal keypad is the first entry and the ASCII keypad the third. A 0 means that the
        // project has no such keypad.
        file.keypadScreens = {decimal, 0, ascii, 0};
        const QByteArray bytes = testsupport::WritePropertyFile(file);
        uint32_t version = 0;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(CProjectProperty::Instance()->ParsePropertyData(Span(bytes), version));
    }
    // Builds through the category's dispatcher, as the screen walk does.
    void Build(const ObjectRecord& record)
    {
        DumpScreenSeed(WriteObjectList({record}), false);
        bool noPicture = false;
        // The call's result and noPicture are not passed on; a test sees a failed build by the
        // missing child.
        CGraphicFactory()._CreateIndirectIOObject(host.get(), Span(record.body), record.subtype,
                                                  reinterpret_cast<uintptr_t>(host.get()), 0, noPicture);
    }
    CCharOutObject* Object(uint32_t depth) const { return dynamic_cast<CCharOutObject*>(host->GetChild(depth)); }
    // Sets a write device at address 100 but no display device, so a test that needs a separate
    // one must add it.
    static CharInputRecord Input(uint16_t depth, uint8_t length)
    {
        CharInputRecord record;
        record.depth = depth;
        record.write = Word(100);
        record.display.length = length;
        return record;
    }

    std::unique_ptr<CBaseScreen> host;
};

}  // namespace

TEST_F(CharBuilderTest, TheStringLengthSizesTheDisplayAndWriteDevicesAndLimitsTyping)
{
    struct Case {
        uint8_t length;
        uint16_t displaySize;
        uint16_t writeSize;
    };
    // The write size is the length rounded up to an even number, so 5 gives 6. The display size
    // rounds 1 up to 2 and 3 up to 4, but leaves 5 as it is.
    const Case cases[] = {{1, 2, 2}, {3, 4, 4}, {4, 4, 4}, {5, 5, 6}, {20, 20, 20}};
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.length));
        Build(CharInputObject(Input(depth, c.length)));
        CCharOutObject* object = Object(depth++);
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->GetDevice(0), nullptr);
        EXPECT_EQ(object->GetDevice(0)->m_Device.m_nSize, c.displaySize);
        EXPECT_EQ(object->GetDevice(0)->m_Device.m_nAddress, 100u) << "the display shows the written device";
        auto* adapter = dynamic_cast<CInputASCIIAdapter*>(object->GetInputAdapter());
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->GetWriteDevice()->m_Device.m_nSize, c.writeSize);
        // A device whose fields were changed without renewing a key that depends on them would
        // fail here.
        EXPECT_EQ(adapter->GetWriteDevice()->m_Device.Key(), adapter->GetWriteDevice()->m_Device.ComputeKey());
        // Typing is limited by the length in the record, not by the rounded size: a length of 5
        // allows 5 although the write device has 6 bytes.
        EXPECT_EQ(adapter->GetDigits(), c.length);
        EXPECT_EQ(adapter->GetOwnerObject(), object);
        EXPECT_NE(dynamic_cast<CNumericInputAction*>(object->GetAction()), nullptr);
    }
}

TEST_F(CharBuilderTest, DisplayRecordsReadTheirOwnDevicesFlagsAndBackgrounds)
{
    CharDisplayRecord plain;
    plain.depth = 1;
    plain.length = 6;
    // Two bits are set, 0x08 and 0x10, and the checks on the first object expect both hiding and
    // byte swapping.
    plain.flags = 0x18;
    plain.value = Word(200);
    plain.offset = Word(300);
    plain.x = 3, plain.y = 4, plain.width = 90, plain.height = 22;
    // The other three records start as copies of plain, so what is not changed here, such as the
    // rectangle, is the same in all of them.
    CharDisplayRecord longest = plain;
    longest.depth = 2;
    longest.flags = 0;
    longest.offset.reset();
    longest.length = 255;
    longest.value = Word(210);
    // A size of 40 fits neither the length of 255 nor Word's own 2, so the check can tell where
    // the builder took it from.
    longest.value->m_Device.m_nSize = 40;
    longest.valueWithSize = true;
    longest.codePageMarker = 17;
    longest.codePage = 0;
    CharDisplayRecord raster = plain;
    raster.subtype = 6;
    raster.depth = 3;
    raster.imageKind = 2;
    raster.imageId = 77;
    raster.triggerKind = TRIGGER_DEFAULT;
    CharDisplayRecord plated = plain;
    plated.depth = 4;
    plated.plate.imageId = 55;
    plated.plate.colors = {{1, 1, 0, 0xFF}};
    for (const CharDisplayRecord& record : {plain, longest, raster, plated})
        Build(CharDisplayObject(record));

    CCharOutObject* first = Object(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDevice(0)->m_Device.m_nAddress, 200u);
    EXPECT_EQ(first->GetDevice(0)->m_Device.m_nSize, 6);
    ASSERT_NE(first->GetDevice(1), nullptr);
    // Only the value device takes its size from the string; the offset device stays a word of 2
    // bytes.
    EXPECT_EQ(first->GetDevice(1)->m_Device.m_nSize, 2);
    EXPECT_TRUE(first->IsHidden());
    EXPECT_TRUE(first->IsSwapBytes());
    // A plain display takes no typing, so it has neither the adapter nor the action that an input
    // record brings.
    EXPECT_EQ(first->GetInputAdapter(), nullptr);
    EXPECT_EQ(first->GetAction(), nullptr);
    EXPECT_EQ(first->GetRect(), QRect(3, 4, 90, 22));
    EXPECT_EQ(first->GetImageId(), 0xFFFFFFFFu);
    EXPECT_EQ(first->GetTextElement()->GetAlignment(), 0x11);
    // A 255-byte string takes its size from the device code's ninth byte.
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(Object(2)->GetDevice(0)->m_Device.m_nSize, 40);
    EXPECT_EQ(Object(2)->GetConverter(), nullptr) << "marker 17 with code page 0";
    ASSERT_NE(Object(3), nullptr);
    EXPECT_EQ(Object(3)->GetImageKind(), 2);
    EXPECT_EQ(Object(3)->GetImageId(), 77u);
    ASSERT_NE(Object(4), nullptr);
    // A plate gives picture kind 16 and its own image number, although the record sets no
    // imageKind.
    EXPECT_EQ(Object(4)->GetImageKind(), 16);
    EXPECT_EQ(Object(4)->GetImageId(), 55u);
}

TEST_F(CharBuilderTest, TheKeypadComesFromTheRecordOrTheProject)
{
    struct Case {
        const char* what;
        uint16_t asciiScreen;
        uint16_t keypadScreen;
        bool keyboard;
        bool useKeypad;
        uint32_t keypadId;
    };
    // A keypad id holds 4 in its upper half and the screen number in its lower: screen 12 gives 4
    // * 65536 + 12 = 262156. A record value of 0xFFFF asks for the project's keypad. The virtual
    // keyboard takes the project's screen 12 even though the record names 7.
    const Case cases[] = {
        {"no keypad", 12, 0, false, false, 0},
        {"project keypad, none in the project", 0, 0xFFFF, false, false, 0},
        {"project keypad", 12, 0xFFFF, false, true, 4u << 16 | 12},
        {"own keypad", 12, 7, false, true, 4u << 16 | 7},
        {"virtual keyboard", 12, 7, true, true, 4u << 16 | 12},
    };
    uint16_t depth = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the properties of the case before, so that each case sees only its own keypad
        // screens.
        CProjectProperty::ResetForTesting();
        // The decimal screen 3 appears in no expected id, so a builder that took the decimal entry
        // would be found out.
        ProjectKeypads(3, c.asciiScreen);
        CharInputRecord record = Input(depth, 8);
        record.keypadScreen = c.keypadScreen;
        record.extended = c.keyboard ? 0x0100 : 0;
        Build(CharInputObject(record));
        CCharOutObject* object = Object(depth++);
        ASSERT_NE(object, nullptr);
        CInputBufferAdapter* adapter = object->GetInputAdapter();
        EXPECT_EQ(adapter->IsUseKeypad(), c.useKeypad);
        EXPECT_EQ(adapter->GetKeypadScreen(), c.keypadId);
        auto* keyboard = dynamic_cast<CInputVKeypadAdapter*>(adapter);
        EXPECT_EQ(keyboard != nullptr, c.keyboard);
        if (keyboard) {
            EXPECT_NE(keyboard->GetTextElement(), nullptr) << "the keyboard edits in the object's font";
        }
    }
}

TEST_F(CharBuilderTest, InputRecordsSetTheirAdapterDevicesOrderAndKeypadPlace)
{
    CharInputRecord own = Input(1, 4);
    own.flags = 0x08;
    // The display device at 500 differs from the write device at 100, unlike in the records that
    // leave it out.
    own.display.value = Word(500);
    own.offset = Word(301);
    own.completion = Bit(400);
    own.interlock = Bit(401);
    own.completionResetMs = 250;
    own.keypadPosition = std::make_pair(uint16_t(30), uint16_t(40));
    own.extended = 0x0004 | 0x0020 | 0x0040;
    CharInputRecord cursor = Input(2, 4);
    cursor.autoCursor = Bit(402);
    cursor.order = 3;
    // The record names group 9, yet the adapter is expected in group 255, since the record does
    // not put the input in a group.
    cursor.group = 9;
    for (const CharInputRecord& record : {own, cursor})
        Build(CharInputObject(record));

    CCharOutObject* first = Object(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDevice(0)->m_Device.m_nAddress, 500u) << "the display reads its own device";
    EXPECT_EQ(first->GetDevice(1), nullptr) << "the input's offset device stays with the input";
    EXPECT_EQ(first->GetKeypadPoint(), QPoint(30, 40));
    CInputBufferAdapter* adapter = first->GetInputAdapter();
    EXPECT_TRUE(adapter->IsHidden());
    EXPECT_TRUE(adapter->IsPrefillValue());
    EXPECT_FALSE(adapter->IsInGroup());
    int x = 0, y = 0, width = 0, height = 0;
    // Starts at 9, a value that neither check expects, so that a call which left it alone would
    // fail.
    uint8_t use = 9;
    adapter->GetKeypadPosition(x, y, width, height, use);
    EXPECT_EQ(QRect(x, y, width, height), QRect(30, 40, 80, 20));
    EXPECT_EQ(use, 0);

    CCharOutObject* second = Object(2);
    ASSERT_NE(second, nullptr);
    // (-1000, -1000) is what an object reports when its record gives no keypad place.
    EXPECT_EQ(second->GetKeypadPoint(), QPoint(-1000, -1000));
    uint32_t key = 0, order = 0;
    uint8_t kind = 0, group = 0;
    ASSERT_TRUE(second->GetInputAdapter()->GetGroupOrderInfo(key, kind, group, order));
    EXPECT_EQ(group, 255) << "an auto-cursor input outside a group joins group 255";
    // The record's order is kept in the top byte, so 3 becomes 0x03000000; the lower 24 bits are
    // not compared here.
    EXPECT_EQ(order >> 24, 3u);
    second->GetInputAdapter()->GetKeypadPosition(x, y, width, height, use);
    EXPECT_EQ(use, 1) << "without a place the keypad opens beside the object";
}

TEST_F(CharBuilderTest, AGridCellGetsItsObjectAndAdapterBackInsteadOfTheScreen)
{
    ProjectKeypads(21, 12);
    CharInputRecord record = Input(1, 10);
    record.keypadScreen = 0xFFFF;
    record.flags = 0x04;
    const ObjectRecord built = CharInputObject(record);
    CGraphic* cell = nullptr;
    CInputBufferAdapter* adapter = nullptr;
    // Starts as false, so the check at the end shows that the builder set it.
    bool noPicture = false;
    // Calls the input builder directly, without the dispatcher, and starts four bytes into the
    // body. The two pointers at the end receive the object and its adapter.
    EXPECT_TRUE(CGraphicFactory()._CreateIOCharObject(host.get(), Span(built.body).subspan(4), 1, 1, 0, 0,
                                                      noPicture, &cell, &adapter));
    // The screen did not take the cell, so the test owns it and must delete it.
    std::unique_ptr<CGraphic> owned(cell);
    EXPECT_EQ(host->GetChildCount(), 0u);
    auto* gridObject = dynamic_cast<CCharOutObjForGrid*>(cell);
    ASSERT_NE(gridObject, nullptr);
    EXPECT_NE(dynamic_cast<CInputASCIIAdapterForGrid*>(adapter), nullptr);
    EXPECT_EQ(gridObject->GetInputAdapter(), adapter);
    // The project has 21 as decimal and 12 as ASCII keypad; a cell gets 21, while an ordinary
    // character input gets the ASCII one.
    EXPECT_EQ(adapter->GetKeypadScreen(), 4u << 16 | 21) << "grid cells use the decimal keypad";
    EXPECT_TRUE(noPicture);
}

TEST_F(CharBuilderTest, InputHookingDisplaysMirrorOrShowTheDeviceName)
{
    // The source kind decides what is shown: the base record mirrors the input, 3 shows a device
    // name and 1 the maximum. Of the three, only the device name record brings a device.
    CharHookRecord monitor;
    monitor.depth = 1;
    CharHookRecord name = monitor;
    name.depth = 2;
    name.subtype = 8;
    name.sourceKind = 3;
    name.source = Word(700);
    name.imageId = 5;
    name.codePageMarker = 17;
    CharHookRecord maximum = monitor;
    maximum.depth = 3;
    maximum.sourceKind = 1;
    maximum.triggerKind = TRIGGER_DEFAULT;
    for (const CharHookRecord& record : {monitor, name, maximum})
        Build(CharHookObject(record));
    ASSERT_NE(Object(1), nullptr);
    EXPECT_EQ(Object(1)->GetSourceKind(), CHAR_SOURCE_INPUT);
    EXPECT_EQ(Object(1)->GetDevice(0), nullptr);
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(Object(2)->GetSourceKind(), CHAR_SOURCE_DEVICE_NAME);
    ASSERT_NE(Object(2)->GetDevice(0), nullptr);
    EXPECT_EQ(Object(2)->GetDevice(0)->m_Device.m_nAddress, 700u);
    EXPECT_EQ(Object(2)->GetImageId(), 5u);
    ASSERT_NE(Object(3), nullptr);
    EXPECT_EQ(Object(3)->GetSourceKind(), CHAR_SOURCE_MAX);
}

TEST_F(CharBuilderTest, ShortRecordsAddNothingAndAreLogged)
{
    // Must exist before the first build to catch its messages; it gathers those of all the cuts.
    testsupport::DebugLines log;
    CharDisplayRecord display;
    display.value = Word(200);
    display.offset = Word(201);
    CharDisplayRecord raster = display;
    raster.subtype = 6;
    raster.imageId = 8;
    CharInputRecord input = Input(1, 6);
    input.offset = Word(301);
    input.completionResetMs = 10;
    input.keypadPosition = std::make_pair(uint16_t(1), uint16_t(2));
    CharHookRecord hook;
    hook.sourceKind = 3;
    hook.source = Word(700);
    for (const ObjectRecord& whole : {CharDisplayObject(display), CharDisplayObject(raster), CharInputObject(input),
                                      CharHookObject(hook)}) {
        // Takes 1, 3, 5 and so on bytes off the end, so every second length is tried, and the body
        // never becomes empty.
        for (qsizetype cut = 1; cut < whole.body.size(); cut += 2) {
            // The chop works in place, so each cut starts from a fresh copy of the whole record.
            ObjectRecord shortened = whole;
            shortened.body.chop(cut);
            Build(shortened);
        }
    }
    // All builds share one host, so a single count at the end covers every cut of the four
    // records.
    EXPECT_EQ(host->GetChildCount(), 0u);
    EXPECT_FALSE(log.Lines().isEmpty());
}
