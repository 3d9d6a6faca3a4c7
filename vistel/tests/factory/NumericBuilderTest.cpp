/*
 * Feeds hand-built numeric records to CGraphicFactory and checks the objects that come out.
 * Display() and Input() fill record structs, the testsupport writers turn them into bytes, and the
 * fixture passes those bytes either straight to a builder with an out pointer or, through Walk(),
 * to BuildScreen. The first way hands the object to the test and leaves the screen empty; the
 * second places it on the screen, where the child count is the result. The tests share one screen,
 * whose address also serves as the key given to the factory, so a test that needs a new count or
 * key must call Renew().
 */
#include "kernit/conditions/DataKind.h"
#include "kernit/project/ProjectProperty.h"
#include "platform/ByteReader.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/NumericRecordWriter.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/factory/NumericRecords.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/input/NumericAdapters.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/screens/EmbeddedScreen.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/values/NumOutObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testsupport::NumDisplayRecord;
using testsupport::NumInputRecord;
using testsupport::NumRange;
using testsupport::ObjectRecord;
using testsupport::RangeRecord;
using testsupport::RangeTerm;
using testsupport::WriteObjectList;

namespace {

// Positions count in the unit of the device type: a word device takes a word number, while a bit
// device takes word times 16 plus the bit, so 16 * 40 is bit 0 of word 40.
CDeviceInfo Hw(uint8_t type, uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, type, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

RangeRecord Equal(uint32_t value)
{
    RangeRecord range;
    range.dataKind = DATAKIND_U16;
    RangeTerm term;
    term.kind = 11;
    term.op = CMP_EQ;
    term.constant = value;
    range.terms = {term};
    return range;
}

NumDisplayRecord Display(uint8_t format, uint8_t dataKind, bool withDevice = true)
{
    NumDisplayRecord record;
    record.format = format;
    record.dataKind = dataKind;
    // The high digit of the data kind sets the device size: 0x21 & 0xF0 is 0x20 and gives 4 bytes,
    // whereas 0x12, 0x31 and 0x41 give 2.
    if (withDevice)
        record.value = Hw(DEV_TYPE_WORD, 30, (dataKind & 0xF0) == 0x20 ? 4 : 2);
    record.x = 11;
    record.y = 12;
    record.width = 50;
    record.height = 20;
    return record;
}

NumInputRecord Input(uint8_t format, uint8_t dataKind)
{
    NumInputRecord record;
    record.dataKind = dataKind;
    record.write = Hw(DEV_TYPE_WORD, 31, (dataKind & 0xF0) == 0x20 ? 4 : 2);
    // The display part is written without a value device, because the input builder gives the
    // display a copy of the write device instead.
    record.display = Display(format, dataKind, false);
    return record;
}

// The span only borrows the array's bytes, so the array must outlive it; callers keep it in a
// local variable across the factory call.
std::span<const uint8_t> Bytes(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

class NumericBuilderTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        Renew();
        // The returned gateway is not used; the call is made only for its effect, before a test
        // builds its first input.
        CKeyInputGateway::Instance();
    }
    void TearDown() override
    {
        // The screen and the objects on it go first, while the gateway and the project properties
        // still exist; resetting those earlier would leave the objects' destructors running
        // without them.
        screen.reset();
        CKeyInputGateway::ResetForTesting();
        CProjectProperty::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }
    // The key is the address of the current screen, so it changes with Renew(). Adapters report it
    // back cut to 32 bits, which is why the tests compare uint32_t(Key()).
    uintptr_t Key() const { return reinterpret_cast<uintptr_t>(screen.get()); }
    // Walks records as a base screen does; the screen keeps what was built.
    void Walk(const std::vector<ObjectRecord>& records)
    {
        // Nothing clears the screen between walks: objects placed by one walk still count in the
        // next until Renew() is called.
        const QByteArray list = WriteObjectList(records);
        DumpScreenSeed(list, false);
        factory.BuildScreen(screen.get(), Span(list), 0, Key());
    }
    std::unique_ptr<CGraphic> BuildDisplay(const NumDisplayRecord& record, bool* noPicture = nullptr)
    {
        bool flag = false;
        CGraphic* out = nullptr;
        const QByteArray bytes = testsupport::WriteNumDisplayRecord(record);
        // Both builders have the same signature, so one member pointer selects the raster or the
        // plain variant from the record's own flag.
        auto build = record.raster ? &CGraphicFactory::_CreateONumObjectRaster : &CGraphicFactory::_CreateONumObject;
        // A format and data kind with no display class still return true here and leave the out
        // pointer null, so the pointer, not the result, tells whether something was built. The 7
        // and the 3 come back as object ID and depth.
        EXPECT_TRUE((factory.*build)(screen.get(), Bytes(bytes), 7, 3, {}, flag, &out));
        if (noPicture)
            *noPicture = flag;
        // With an out pointer the screen does not take the object, so the caller has to own it.
        return std::unique_ptr<CGraphic>(out);
    }
    // Builds an input into the given out pointers as the data editor does.
    std::unique_ptr<CGraphic> BuildInput(const NumInputRecord& record, CInputBufferAdapter** adapter,
                                         uint16_t depth = 5, CGraphic* parent = nullptr, bool* result = nullptr)
    {
        // The result is handed on rather than checked, since one caller expects failure. The
        // adapter comes back as a plain pointer that belongs with the built object, so it must not
        // be used once the returned pointer is gone.
        bool flag = false;
        CGraphic* out = nullptr;
        const QByteArray bytes = testsupport::WriteNumInputRecord(record);
        const bool built = factory._CreateIONumObject(parent ? parent : screen.get(), Bytes(bytes), 9, depth, Key(), 0,
                                                      flag, &out, adapter);
        if (result)
            *result = built;
        return std::unique_ptr<CGraphic>(out);
    }

    CGraphicFactory factory;
    // A fresh, empty base screen.
    void Renew()
    {
        // The new screen is made before the assignment destroys the old one. Both exist for a
        // moment, so the new address, and with it Key(), is sure to differ from the old.
        screen = std::make_unique<CBaseScreen>(nullptr, 0x60001, 800, 600, nullptr);
        screen->SetScreenType(CGraphic::kScreenTypeBase);
    }

    std::unique_ptr<CBaseScreen> screen;
};

}  // namespace

// Each row builds a display from one pair of format and data kind and compares its exact template
// instance, so a wrong value type or a wrong format number fails alike.
TEST_F(NumericBuilderTest, TheFormatAndDataKindPickTheDisplayInstance)
{
    using Is = std::function<bool(CGraphic*)>;
    const struct {
        uint8_t format;
        uint8_t dataKind;
        Is is;  // null: nothing is built
        // Only the two byte-wide kinds have a mask: 0x31 takes the high byte and 0x41 the low byte
        // of a word. For 0x1234, masking with 0xFF00 and shifting by 8 gives 0x12, while 0x00FF
        // with no shift gives 0x34. Rows for whole words and double words expect 0 in both fields.
        uint32_t mask;
        uint32_t shift;
    } cases[] = {
        {1, 0x31, [](CGraphic* g) { return dynamic_cast<CNumOutObject<int16_t, 1>*>(g); }, 0xFF00, 8},
        {1, 0x41, [](CGraphic* g) { return dynamic_cast<CNumOutObject<int16_t, 1>*>(g); }, 0x00FF, 0},
        {1, 0x21, [](CGraphic* g) { return dynamic_cast<CNumOutObject<int32_t, 1>*>(g); }, 0, 0},
        {2, 0x12, [](CGraphic* g) { return dynamic_cast<CNumOutObject<uint16_t, 2>*>(g); }, 0, 0},
        {3, 0x22, [](CGraphic* g) { return dynamic_cast<CNumOutObject<uint32_t, 3>*>(g); }, 0, 0},
        {4, 0x12, [](CGraphic* g) { return dynamic_cast<CNumOutObject<uint16_t, 4>*>(g); }, 0, 0},
        {5, 0x22, [](CGraphic* g) { return dynamic_cast<CNumOutObject<uint32_t, 5>*>(g); }, 0, 0},
        {6, 0x13, [](CGraphic* g) { return dynamic_cast<CNumOutObject<uint16_t, 6>*>(g); }, 0, 0},
        {6, 0x23, [](CGraphic* g) { return dynamic_cast<CNumOutObject<uint32_t, 6>*>(g); }, 0, 0},
        {7, 0x24, [](CGraphic* g) { return dynamic_cast<CNumOutObject<float, 7>*>(g); }, 0, 0},
        {7, 0x14, nullptr, 0, 0},
        {6, 0x12, nullptr, 0, 0},
        {1, 0x12, nullptr, 0, 0},
        {8, 0x12, nullptr, 0, 0},
        {2, 0x52, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " kind 0x" << std::hex << int(c.dataKind));
        // Captures the builder's messages, so that a failed type check can print why nothing
        // fitting was built.
        testsupport::DebugLines log;
        std::unique_ptr<CGraphic> built = BuildDisplay(Display(c.format, c.dataKind));
        // A nullptr in the table makes an empty std::function, which tests as false and must be
        // caught before it is called.
        if (!c.is) {
            EXPECT_EQ(built, nullptr);
            continue;
        }
        ASSERT_TRUE(c.is(built.get())) << log.Lines().join(QLatin1Char('\n')).toStdString();
        // The dynamic_cast in the row's check has already proved the type, so a static_cast is
        // enough here.
        auto* object = static_cast<CAbstractNumOutObject*>(built.get());
        EXPECT_EQ(object->GetValueMask(), c.mask);
        EXPECT_EQ(object->GetValueShift(), c.shift);
        EXPECT_EQ(object->GetObjectID(), 7);
        EXPECT_EQ(object->GetDepth(), 3u);
    }
    EXPECT_EQ(screen->GetChildCount(), 0u) << "with an out pointer nothing is placed";
}

// The same object class is built once without and once with a picture, to show which fields of the
// record supply the rectangle.
TEST_F(NumericBuilderTest, ThePictureDecidesTheRectangleAndTheNoPictureFlag)
{
    bool noPicture = false;
    NumDisplayRecord plain = Display(2, 0x12);
    plain.flagsWord = NUMDISP_SHOW_ZERO;
    plain.displayMask = std::make_pair(uint8_t(4), QStringLiteral("**:**"));
    plain.ranges = {NumRange{Equal(5), {}, {}}, NumRange{Equal(6), {}, {}}};
    std::unique_ptr<CGraphic> built = BuildDisplay(plain, &noPicture);
    auto* object = dynamic_cast<CAbstractNumOutObject*>(built.get());
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(noPicture);
    EXPECT_EQ(object->GetRect(), QRect(11, 12, 50, 20));
    EXPECT_EQ(object->GetImageId(), -1);
    EXPECT_TRUE(object->IsShowZero());
    EXPECT_EQ(object->GetDisplayMaskPattern(), QStringLiteral("**:**"));
    EXPECT_EQ(object->GetRangeCount(), 2u);

    // Display() has already set the position to (11, 12) with size 50 x 20. Those values stay in
    // the record, so a builder that took them instead of the image fields would be found out.
    NumDisplayRecord raster = Display(1, 0x11);
    raster.raster = true;
    raster.imageKind = 2;
    raster.imageId = 77;
    raster.imageX = 100;
    raster.imageY = 110;
    raster.imageWidth = 30;
    raster.imageHeight = 15;
    raster.ranges = {NumRange{Equal(5), {}, {}}};
    noPicture = false;
    // This assignment destroys the first object, so the old pointer in object is dead until the
    // next line renews it.
    built = BuildDisplay(raster, &noPicture);
    object = dynamic_cast<CAbstractNumOutObject*>(built.get());
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(noPicture);
    EXPECT_EQ(object->GetRect(), QRect(100, 110, 30, 15)) << "the image's rectangle, not the position field";
    EXPECT_EQ(object->GetImageKind(), 2);
    EXPECT_EQ(object->GetImageId(), 77);
}

// An input is two things built together: the adapter that takes the typed text and the display
// that shows the value. The rows check the adapter's type; the lines after that check how the two
// are linked.
TEST_F(NumericBuilderTest, TheInputBuilderPicksTheAdapterAndSharesTheWriteDeviceWithTheDisplay)
{
    using Is = std::function<bool(CInputBufferAdapter*)>;
    // The format picks the adapter class and the data kind its value width. Formats 4 and 6 share
    // the hexadecimal adapter and differ only in IsBcd(), so those two rows need more than a cast.
    // Kind 0x42 covers one byte but still gets a 16-bit adapter.
    const struct {
        uint8_t format;
        uint8_t dataKind;
        Is is;
    } cases[] = {
        {1, 0x11, [](CInputBufferAdapter* a) { return dynamic_cast<CInputSignedAdapter<int16_t>*>(a); }},
        {1, 0x21, [](CInputBufferAdapter* a) { return dynamic_cast<CInputSignedAdapter<int32_t>*>(a); }},
        {2, 0x22, [](CInputBufferAdapter* a) { return dynamic_cast<CInputUnsignedAdapter<uint32_t>*>(a); }},
        {3, 0x12, [](CInputBufferAdapter* a) { return dynamic_cast<CInputOctalAdapter<uint16_t>*>(a); }},
        {4, 0x12,
         [](CInputBufferAdapter* a) {
             auto* hex = dynamic_cast<CInputHexAdapter<uint16_t>*>(a);
             return hex && !hex->IsBcd();
         }},
        {6, 0x23,
         [](CInputBufferAdapter* a) {
             auto* hex = dynamic_cast<CInputHexAdapter<uint32_t>*>(a);
             return hex && hex->IsBcd();
         }},
        {5, 0x42, [](CInputBufferAdapter* a) { return dynamic_cast<CInputBinaryAdapter<uint16_t>*>(a); }},
        {7, 0x24, [](CInputBufferAdapter* a) { return dynamic_cast<CInputFloatAdapter*>(a); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format));
        NumInputRecord record = Input(c.format, c.dataKind);
        // The offset becomes device 1 of the display; device 0 is the value, taken from the write
        // device at word 31.
        record.offset = Hw(DEV_TYPE_WORD, 32, 2);
        CInputBufferAdapter* adapter = nullptr;
        testsupport::DebugLines log;
        std::unique_ptr<CGraphic> built = BuildInput(record, &adapter);
        auto* object = dynamic_cast<CAbstractNumOutObject*>(built.get());
        ASSERT_NE(object, nullptr) << log.Lines().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(c.is(adapter));
        EXPECT_EQ(object->GetInputAdapter(), adapter);
        EXPECT_EQ(adapter->GetOwnerObject(), object);
        ASSERT_NE(object->GetDevice(0), nullptr);
        ASSERT_NE(object->GetDevice(1), nullptr);
        // Equal addresses but different pointers: the display and the adapter refer to the same
        // word, each through a device object of its own.
        EXPECT_EQ(object->GetDevice(0)->m_Device.m_nAddress, adapter->GetWriteDevice()->m_Device.m_nAddress);
        EXPECT_NE(object->GetDevice(0), adapter->GetWriteDevice()) << "the display reads its own copy";
        EXPECT_EQ(object->GetDevice(1)->m_Device.m_nAddress, MakeInternalAddress(DEV_AREA_HW, 32));
        EXPECT_NE(dynamic_cast<CNumericInputAction*>(object->GetAction()), nullptr);
    }
    bool result = true;
    // Starts as a non-null value that is never dereferenced, so the null check below proves that
    // the builder cleared it on failure.
    CInputBufferAdapter* adapter = reinterpret_cast<CInputBufferAdapter*>(1);
    EXPECT_EQ(BuildInput(Input(7, 0x14), &adapter, 5, nullptr, &result), nullptr);
    EXPECT_FALSE(result) << "a float of word width takes no adapter";
    EXPECT_EQ(adapter, nullptr);
}

// Covers how group, order and keypad fields of the record reach the adapter, with one input that
// is a group member, one with an auto-cursor device and one with neither.
TEST_F(NumericBuilderTest, OrderKeysGroupsAndKeypadScreensFollowTheRecord)
{
    // Keypad screen numbers of the project: decimal 11, hexadecimal 12, float 14.
    const uint8_t etc[15] = {0, 11, 0, 12, 0, 13, 0, 14, 0, 0, 0, 0, 0, 0, 0};
    platform::ByteReader properties(etc);
    CProjectProperty::Instance()->ParseEtcProperty(properties);

    // Format 4 is what selects the hexadecimal keypad. Number 12 from the project and keypad kind
    // 3 combine to 0x30000 + 12 = 0x3000C.
    NumInputRecord member = Input(4, 0x12);
    member.orderNumber = 2;
    member.group = 4;
    member.word = NUMIN_GROUP_MEMBER;
    member.keypadNumber = NUMIN_PROJECT_KEYPAD;
    member.keypadKind = 3;
    CInputBufferAdapter* adapter = nullptr;
    std::unique_ptr<CGraphic> built = BuildInput(member, &adapter);
    ASSERT_NE(adapter, nullptr);
    uint32_t key = 0, order = 0;
    uint8_t first = 0, group = 0;
    ASSERT_TRUE(adapter->GetGroupOrderInfo(key, first, group, order));
    // The order joins the record's order number with the depth: 2 in the top byte gives
    // 0x02000000, and BuildInput's default depth of 5 times 0x1000 gives 0x5000.
    EXPECT_EQ(order, 0x02005000u);
    EXPECT_EQ(group, 4);
    EXPECT_EQ(key, uint32_t(Key()));
    EXPECT_EQ(adapter->GetKeypadScreen(), 0x3000Cu) << "the project's hexadecimal keypad";
    EXPECT_TRUE(adapter->IsUseKeypad());

    // Group 6 is set on purpose although the auto-cursor device overrides it; the record is not
    // marked as a group member either, so 0xFF can only come from the device.
    NumInputRecord cursor = Input(1, 0x11);
    cursor.group = 6;
    cursor.autoCursor = Hw(DEV_TYPE_BIT, 16 * 40, 1);
    cursor.keypadNumber = NUMIN_PROJECT_KEYPAD;
    std::unique_ptr<CGraphic> second = BuildInput(cursor, &adapter);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(adapter->GetGroupOrderInfo(key, first, group, order));
    EXPECT_EQ(group, 0xFF) << "an auto-cursor device joins the object to group 0xFF";
    EXPECT_TRUE(adapter->HasAutoCursorDevice());
    EXPECT_EQ(adapter->GetKeypadScreen(), 0x3000Bu) << "the project's decimal keypad";

    NumInputRecord none = Input(1, 0x11);
    std::unique_ptr<CGraphic> third = BuildInput(none, &adapter);
    ASSERT_NE(adapter, nullptr);
    EXPECT_FALSE(adapter->GetGroupOrderInfo(key, first, group, order));
    EXPECT_FALSE(adapter->IsUseKeypad());
    // The three built objects are still held here, so they are destroyed at the end of the test,
    // after the screen they were built for.
    Renew();
}

TEST_F(NumericBuilderTest, TheWalkPlacesNumericObjectsAndPassesOverOtherSubtypes)
{
    NumDisplayRecord raster = Display(2, 0x12);
    raster.raster = true;
    NumInputRecord input = Input(1, 0x11);
    input.flags = NUMIN_PLATE_DISPLAY;
    // Five records go in and three objects come out: the unknown subtype 9 and the float display
    // of word width add nothing, and neither of them stops the walk before the end or spoils what
    // was placed already.
    Walk({testsupport::NumDisplayObject(1, 10, Display(1, 0x11)), testsupport::NumDisplayObject(2, 11, raster),
          testsupport::NumInputObject(3, 12, input), ObjectRecord(3, 9, QByteArray(12, '\x01')),
          testsupport::NumDisplayObject(5, 14, Display(7, 0x14))});
    EXPECT_EQ(screen->GetChildCount(), 3u);
}

// Every cut of a valid record, and records whose counts claim more than they
// hold, build nothing and leave nothing behind (the sanitizers watch).
TEST_F(NumericBuilderTest, ATruncatedOrLyingRecordBuildsNothing)
{
    // The optional parts (scaling, mask, plate, ranges, completion device, cases) are filled in so
    // that the cuts also fall inside them and not just in the fixed fields.
    NumDisplayRecord display = Display(2, 0x12);
    display.flagsWord = 0;
    display.scaling = std::array<uint32_t, 4>{0, 100, 0, 1000};
    display.displayMask = std::make_pair(uint8_t(4), QStringLiteral("**:**"));
    display.plate.imageId = 5;
    display.plate.colors = {testsupport::PlateColor{}};
    display.ranges = {NumRange{Equal(5), {testsupport::PlateColor{}}, {}}};
    NumInputRecord input = Input(2, 0x12);
    input.flags = NUMIN_PLATE_DISPLAY;
    input.completion = Hw(DEV_TYPE_BIT, 16 * 41, 1);
    input.scaling = std::array<uint32_t, 4>{0, 100, 0, 1000};
    input.cases = {Equal(3)};
    input.display = display;
    // The copied display has a value device of its own; an input's display takes the write device,
    // so it is removed as in Input().
    input.display.value.reset();
    const ObjectRecord whole[] = {testsupport::NumDisplayObject(1, 1, display),
                                  testsupport::NumInputObject(2, 2, input)};
    testsupport::DebugLines log;
    for (const ObjectRecord& record : whole) {
        // Runs over each proper prefix, from the empty body to one byte short of the whole. The
        // screen is reused, because a correct run leaves it empty.
        for (qsizetype cut = 0; cut < record.body.size(); ++cut) {
            Walk({ObjectRecord(record.category, record.subtype, record.body.left(cut))});
            ASSERT_EQ(screen->GetChildCount(), 0u) << "cut at " << cut << " of subtype " << int(record.subtype);
        }
        // The uncut record has to build. Otherwise the cuts might have failed for another reason
        // than their length.
        Walk({record});
        EXPECT_EQ(screen->GetChildCount(), 1u) << "the whole record of subtype " << int(record.subtype)
                                               << log.Lines().join(QLatin1Char('\n')).toStdString();
        // Drops the object just placed, so that the next record's cuts start from a count of 0
        // again.
        Renew();
    }
    // Counts that claim more than the record holds.
    QByteArray ranges = testsupport::NumDisplayObject(1, 1, Display(2, 0x12)).body;
    // Display() sets no ranges, so the record ends with its range count. Changing that last byte
    // to 200 claims ranges where no bytes follow.
    ranges[ranges.size() - 1] = char(200);
    NumDisplayRecord masked = Display(2, 0x12);
    masked.displayMask = std::make_pair(uint8_t(4), QStringLiteral("*"));
    QByteArray mask = testsupport::NumDisplayObject(1, 1, masked).body;
    mask[mask.indexOf(QByteArray("\x04\x01*", 3))] = 4;
    // The mask is stored as its number 4, the text length 1 and the text, so one past the 4 is the
    // length. Set to 255, it reaches beyond the end of the record.
    const qsizetype maskLength = mask.indexOf(QByteArray("\x04\x01", 2)) + 1;
    mask[maskLength] = char(255);
    NumInputRecord cases = Input(1, 0x11);
    QByteArray caseCount = testsupport::NumInputObject(1, 1, cases).body;
    // The display record closes the input's body and the case count is the byte before it. With a
    // body of 100 bytes and a display of 40, the display would start at 60 and the count lie at
    // 59.
    const qsizetype countAt = caseCount.size() - testsupport::WriteNumDisplayRecord(cases.display).size() - 1;
    caseCount[countAt] = char(9);
    for (const QByteArray& body : {ranges, mask}) {
        Walk({ObjectRecord(3, 1, body)});
        EXPECT_EQ(screen->GetChildCount(), 0u);
    }
    Walk({ObjectRecord(3, 3, caseCount)});
    EXPECT_EQ(screen->GetChildCount(), 0u);
    EXPECT_FALSE(log.Lines().empty());
}
