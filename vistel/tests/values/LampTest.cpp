/*
 * Builds lamps from binary records and checks which value, state and image they take from device
 * memory. A test fills a record, has the factory read its bytes onto a small screen, writes values
 * to the hardware device area and lets the lamp read them through MakeDrawRegion. States count
 * from 1 in record order, and 0 means the default look. Other tests cover lamps kept by the
 * hardware-switch manager, vector plates, bit lamps, records cut short and inverted drawing. The
 * manager and the hardware wrapper are shared by the whole process, so the fixture resets them
 * after each test.
 */
#include "kernit/system/HWWrap.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/SeedDump.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/values/WordLampObject.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using testsupport::LampRecord;
using testsupport::LampStateRecord;
using testsupport::ObjectRecord;
using testsupport::RangeRecord;
using testsupport::RangeTerm;

namespace {

constexpr uint32_t kValueWord = 60;
// Position 1120. The n-state lamps take consecutive bits from here, up to 1136 in the test with
// seventeen devices.
constexpr uint32_t kBitBase = 70 * 16;

CDeviceInfo HwCode(uint8_t type, uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, type, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

// A bit device takes one byte and a word two, so for a bit just the first byte of `value` is
// stored, the low one on a little-endian machine. A failed write ends this helper but not the
// calling test.
void SetHw(uint8_t type, uint32_t position, uint16_t value)
{
    const CDeviceInfo device = HwCode(type, position, type == DEV_TYPE_BIT ? 1 : 2);
    ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, device.m_Device.m_nSize));
}

// "value < limit" on the object's value.
RangeRecord Below(uint32_t limit)
{
    RangeRecord range;
    range.referenceKind = 0;
    range.dataKind = DATAKIND_U16;
    RangeTerm term;
    term.kind = 11;
    term.op = CMP_LT;
    term.constant = limit;
    range.terms = {term};
    return range;
}

// Word lamps match a state by a range, n-state lamps by an exact value; StateEqual is the
// counterpart for those.
LampStateRecord StateBelow(uint32_t limit, uint32_t image)
{
    LampStateRecord state;
    state.range = Below(limit);
    state.look.imageId = image;
    return state;
}

LampStateRecord StateEqual(uint32_t value, uint32_t image)
{
    LampStateRecord state;
    state.value = value;
    state.look.imageId = image;
    return state;
}

// The ranges overlap below 10, so the order of the states decides: 5 satisfies both and must give
// the first, image 901. 15 gives 902, and from 20 up the lamp falls back to 900.
LampRecord WordLamp(uint8_t dataType = 0x12)
{
    LampRecord record;
    record.subtype = 2;
    record.dataType = dataType;
    record.device = HwCode(DEV_TYPE_WORD, kValueWord, 2);
    record.body.fallback.imageId = 900;
    record.body.states = {StateBelow(10, 901), StateBelow(20, 902)};
    return record;
}

// In mode 0 device i counts 1 << i and all set bits add up; in mode 1 just the lowest set bit
// counts. Bits 1, 0, 1 therefore make 5 in mode 0 and 1 in mode 1. Value 5 is state 1 and value 1
// is state 2, as the states stand in that order.
LampRecord NStateLamp(uint8_t mode, size_t bitCount)
{
    LampRecord record;
    record.subtype = 5;
    record.mode = mode;
    for (size_t i = 0; i < bitCount; ++i)
        record.bits.push_back(HwCode(DEV_TYPE_BIT, kBitBase + uint32_t(i), 1));
    record.body.fallback.imageId = 800;
    record.body.states = {StateEqual(5, 805), StateEqual(1, 801)};
    return record;
}

class LampTest : public DeviceMemoryTest {
protected:
    void TearDown() override
    {
        CHWSwitchManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        DeviceMemoryTest::TearDown();
    }

    // Builds the records on the screen; answers the last object added.
    CGraphic* Build(const std::vector<ObjectRecord>& records)
    {
        const QByteArray list = testsupport::WriteObjectList(records);
        // The dumped copy has one zero byte in front, which the factory does not get here. `bytes`
        // points into `list`, so `list` must live until BuildScreen returns.
        const QByteArray seed = QByteArray(1, '\0') + list;
        testsupport::DumpSeed("screen_data", reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.constData()), size_t(list.size()));
        // Objects of earlier builds stay on the screen, so a changed last object is the sign that
        // this build added one. Null comes back for a refused record, but also for a hardware
        // lamp, which goes to the manager instead.
        CGraphic* before = screen.GetLastAddedObject();
        factory.BuildScreen(&screen, bytes, 0, reinterpret_cast<uintptr_t>(&screen));
        CGraphic* added = screen.GetLastAddedObject();
        return added != before ? added : nullptr;
    }
    CGraphic* Build(const LampRecord& record) { return Build({testsupport::LampObject(record)}); }

    CGraphicFactory factory;
    CBaseScreen screen{nullptr, 0x60001, 320, 240, nullptr};
};

bool Logged(const testsupport::DebugLines& log, const char* text)
{
    return log.Lines().join(QLatin1Char('\n')).contains(QLatin1String(text));
}

// The selected state after the value device took `value`.
uint16_t SelectAfter(CWordLampAbstractObject& lamp, uint16_t value, bool* redraw = nullptr)
{
    SetHw(DEV_TYPE_WORD, kValueWord, value);
    QRegion region;
    // The lamp reads its device and picks its state in this call; the write above does not notify
    // it. The result tells whether it wants to be redrawn.
    const bool changed = lamp.MakeDrawRegion(&region, true);
    if (redraw)
        *redraw = changed;
    return lamp.GetSelectedState();
}

}  // namespace

TEST_F(LampTest, AWordLampShowsTheFirstStateThatHoldsOrItsDefault)
{
    auto* lamp = dynamic_cast<CWordLampObject<uint16_t>*>(Build(WordLamp()));
    ASSERT_NE(lamp, nullptr);
    lamp->Open();
    EXPECT_EQ(lamp->GetRect(), QRect(10, 20, 40, 30));
    EXPECT_EQ(lamp->GetStateCount(), 2u);
    // 15 fails the first range and meets the second, and 25 fails both. The final 9 checks the way
    // back from the default look to state 1.
    const struct {
        uint16_t value;
        uint16_t state;
        uint32_t image;
    } cases[] = {{5, 1, 901}, {15, 2, 902}, {25, 0, 900}, {9, 1, 901}};
    for (const auto& c : cases) {
        EXPECT_EQ(SelectAfter(*lamp, c.value), c.state) << c.value;
        EXPECT_EQ(lamp->GetCurrentImage(), c.image) << c.value;
        EXPECT_TRUE(lamp->IsValueValid());
    }
    bool redraw = false;
    SelectAfter(*lamp, 6, &redraw);
    EXPECT_TRUE(redraw) << "a new value in the same state restarts the look";
    EXPECT_TRUE(lamp->IsShown());
    SelectAfter(*lamp, 6, &redraw);
    EXPECT_FALSE(redraw) << "an unchanged value leaves the look alone";
}

TEST_F(LampTest, AnNStateLampComposesItsValueFromItsBits)
{
    const struct {
        uint8_t mode;
        std::vector<uint8_t> bits;
        uint16_t value;
        uint16_t state;
    } cases[] = {
        {0, {1, 0, 1}, 5, 1},
        {1, {1, 0, 1}, 1, 2},
        {1, {0, 0, 1}, 4, 0},
        {0, {0, 0, 0}, 0, 0},
    };
    uint16_t depth = 1;
    for (const auto& c : cases) {
        LampRecord record = NStateLamp(c.mode, c.bits.size());
        record.depth = depth++;
        // The lamps of this loop share the same bit positions, so the bits are written anew before
        // each lamp is read.
        for (size_t i = 0; i < c.bits.size(); ++i)
            SetHw(DEV_TYPE_BIT, kBitBase + uint32_t(i), c.bits[i]);
        auto* lamp = dynamic_cast<CWordLampObject<uint16_t>*>(Build(record));
        ASSERT_NE(lamp, nullptr);
        // A value that no case expects, so a ReadValue that answers true without filling it in is
        // caught.
        uint16_t value = 0xEEEE;
        EXPECT_TRUE(lamp->ReadValue(&value));
        EXPECT_EQ(value, c.value) << "mode " << int(c.mode);
        QRegion region;
        lamp->MakeDrawRegion(&region, true);
        EXPECT_EQ(lamp->GetSelectedState(), c.state) << "mode " << int(c.mode);
    }
}

TEST_F(LampTest, AnNStateLampKeepsSixteenBitsAndReadsPastTheRest)
{
    // Sixteen set bits already fill the value, 0xFFFF. The seventeenth device must still be
    // consumed from the record, or its bytes would be taken for the fields behind it.
    LampRecord record = NStateLamp(0, 17);
    for (uint32_t i = 0; i < 17; ++i)
        SetHw(DEV_TYPE_BIT, kBitBase + i, 1);
    auto* lamp = dynamic_cast<CWordLampObject<uint16_t>*>(Build(record));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetBitDeviceCount(), 16);
    EXPECT_EQ(lamp->GetStateCount(), 2u) << "the states after the seventeenth device are read";
    uint16_t value = 0;
    EXPECT_TRUE(lamp->ReadValue(&value));
    EXPECT_EQ(value, 0xFFFF);

    LampRecord none = NStateLamp(0, 0);
    none.depth = 2;
    auto* empty = dynamic_cast<CWordLampObject<uint16_t>*>(Build(none));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->ReadValue(&value)) << "without bit devices there is never a value";
}

TEST_F(LampTest, TheDataTypeChoosesTheLampOrNone)
{
    enum Kind { None, Short, UShort, Int, ULong, Float };
    // In these cases the low digit of the data type picks the format: 1 signed, 2 unsigned, 3 BCD
    // in an unsigned type, 4 float. The high digit picks the width: 1 for 16 bits, 2 for 32, 3 and
    // 4 for the upper and lower byte of a word, cut out by the mask. Float is accepted as 0x24
    // with subtype 2, but not with 4 or 5.
    const struct {
        uint8_t subtype;
        uint8_t dataType;
        Kind kind;
        uint32_t mask;
    } cases[] = {
        {2, 0x11, Short, 0},     {2, 0x12, UShort, 0},    {2, 0x13, UShort, 0}, {2, 0x14, None, 0},
        {2, 0x21, Int, 0},       {2, 0x23, ULong, 0},     {2, 0x24, Float, 0},  {2, 0x31, Short, 0xFF00},
        {2, 0x42, UShort, 0xFF}, {2, 0x52, None, 0},      {4, 0x24, None, 0},   {4, 0x13, UShort, 0},
        {5, 0x24, None, 0},      {5, 0x21, Int, 0},       {6, 0x22, ULong, 0},  {5, 0x14, None, 0},
    };
    uint16_t depth = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtype " << int(c.subtype) << " type 0x" << std::hex << int(c.dataType));
        // Subtypes 2 and 4 read a word device, 5 and 6 a list of bits, so a record with the
        // fitting devices is chosen before its subtype and data type are replaced.
        LampRecord record = c.subtype == 2 || c.subtype == 4 ? WordLamp(c.dataType) : NStateLamp(0, 2);
        record.subtype = c.subtype;
        record.dataType = c.dataType;
        record.depth = depth++;
        CGraphic* built = Build(record);
        // A lamp that is none of the four integer kinds is reported as Float.
        const Kind kind = !built                                                    ? None
                          : dynamic_cast<CWordLampObject<int16_t>*>(built)  ? Short
                          : dynamic_cast<CWordLampObject<uint16_t>*>(built) ? UShort
                          : dynamic_cast<CWordLampObject<int32_t>*>(built)  ? Int
                          : dynamic_cast<CWordLampObject<uint32_t>*>(built) ? ULong
                                                                            : Float;
        EXPECT_EQ(kind, c.kind);
        if (auto* lamp = dynamic_cast<CWordLampObject<int16_t>*>(built)) {
            EXPECT_EQ(lamp->Pipeline().GetMask(), c.mask);
        }
        if (auto* lamp = dynamic_cast<CWordLampObject<uint16_t>*>(built)) {
            EXPECT_EQ(lamp->Pipeline().GetMask(), c.mask);
            EXPECT_EQ(lamp->Pipeline().IsBcd(), (c.dataType & 0x0F) == 3);
        }
    }
}

TEST_F(LampTest, AHardwareLampIsRegisteredAndSendsItsImageToTheLampHardware)
{
    // The manager must exist before the build, because the lamp is registered there and not on the
    // screen. It is found under number 3 for a default look of kind 0 with image 0x0300.
    CHWSwitchManager::Instance(0x77);
    LampRecord record = NStateLamp(0, 1);
    record.body.fallback.kind = 0;
    record.body.fallback.imageId = 0x0300;
    SetHw(DEV_TYPE_BIT, kBitBase, 1);
    EXPECT_EQ(Build(record), nullptr) << "the lamp is not on the screen";
    auto* lamp = dynamic_cast<CWordLampAbstractObject*>(CHWSwitchManager::GetInstance()->GetLamp(3));
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->IsHardwareLamp());
    // Without the wrapper (or its library) the answer is 5; the PC's
    // stand-in library answers for hardware it does not have.
    for (bool withWrapper : {false, true}) {
        // The pass without the wrapper has to come first, since the wrapper, once created, stays
        // until the fixture resets it.
        if (withWrapper)
            CHWWrap::Instance();
        const int expected = CHWWrap::GetInstance() && CHWWrap::GetInstance()->HasLibrary() ? 50 : CHWWrap::kNoLibrary;
        lamp->Open();
        lamp->SetTrigger(new CDefaultTrigger);
        QRegion region;
        lamp->MakeDrawRegion(&region, true);
        lamp->Draw(&region);
        EXPECT_EQ(lamp->GetCurrentImage(), 801u) << "bit 0 alone gives 1";
        EXPECT_EQ(lamp->GetLastHardwareResult(), expected) << "a PC has no lamp hardware";
    }

    // `lamp` came from this manager and is not used after the reset. Build answers null for a
    // registered lamp too, so the log line is what shows the refusal.
    CHWSwitchManager::ResetForTesting();
    testsupport::DebugLines log;
    EXPECT_EQ(Build(record), nullptr);
    EXPECT_TRUE(Logged(log, "hardware-switch manager")) << "without the manager the lamp is refused";
}

TEST_F(LampTest, VectorLampsRecolourOnePlatePerState)
{
    LampRecord record = WordLamp();
    record.subtype = 4;
    // One plate serves the default look and both states, hence the state count of 3. Colours go to
    // the default and the second state only, so value 5 (state 1) has no image and 15 (state 2)
    // shows 4000.
    record.body.plateImage = 4000;
    record.body.categoryCount = 2;
    record.body.fallback.colors = {{0, 1, 0, 0xFF}, {1, 1, 0, 0xFF00}};
    record.body.states[1].look.colors = record.body.fallback.colors;
    auto* lamp = dynamic_cast<CWordLampAbstractObject*>(Build(record));
    ASSERT_NE(lamp, nullptr);
    CWMFPlate* plate = lamp->GetDrawObjImage()->GetWMFPlate();
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->GetStateCount(), 3);
    EXPECT_EQ(plate->GetImageID(), 4000u);
    EXPECT_EQ(SelectAfter(*lamp, 5), 1);
    EXPECT_EQ(lamp->GetCurrentImage(), kNoImage) << "a state without colours shows no image";
    EXPECT_EQ(SelectAfter(*lamp, 15), 2);
    EXPECT_EQ(lamp->GetCurrentImage(), 4000u);

    LampRecord bare = record;
    bare.depth = 2;
    bare.body.fallback.colors.clear();
    bare.body.states.clear();
    auto* plain = dynamic_cast<CWordLampAbstractObject*>(Build(bare));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(SelectAfter(*plain, 5), 0);
    EXPECT_EQ(plain->GetCurrentImage(), kNoImage) << "no default colours and no states: no image";
}

TEST_F(LampTest, ABitLampRecordGivesTheLampItsDevicesAndLooks)
{
    LampRecord record;
    record.subtype = 1;
    record.flags = 0x04 | 0x08 | 0x10;
    record.device = HwCode(DEV_TYPE_BIT, kBitBase, 1);
    record.body.on.imageId = 11;
    record.body.off.imageId = 0xFFFFFFFFu;
    SetHw(DEV_TYPE_BIT, kBitBase, 1);
    auto* lamp = dynamic_cast<CBitLampObject*>(Build(record));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetRect(), QRect(10, 20, 40, 30));
    lamp->Open();
    QRegion region;
    // The bit was set before the lamp was built, but the lamp's state is checked only after this
    // call, which reads the device.
    lamp->MakeDrawRegion(&region, true);
    EXPECT_TRUE(lamp->IsValid());
    EXPECT_TRUE(lamp->GetState());
    EXPECT_EQ(lamp->GetDevice(0)->m_Device.m_nSize, 1);
}

TEST_F(LampTest, AShortOrBrokenLampRecordLeavesNothingOnTheScreen)
{
    LampRecord texts = WordLamp();
    texts.flags = 0x04;
    texts.offset = HwCode(DEV_TYPE_WORD, kValueWord + 1, 2);
    texts.scriptId = 3;
    texts.triggerKind = 2;
    {
        // The trigger's bytes become part of the lamp record, so some of the cuts below fall
        // inside the trigger.
        platform::ByteWriter trigger;
        testsupport::WriteBitTrigger(trigger, 1, HwCode(DEV_TYPE_BIT, kBitBase, 1));
        texts.trigger = trigger.Take();
    }
    LampRecord vector = WordLamp();
    vector.subtype = 4;
    vector.body.plateImage = 4000;
    vector.body.categoryCount = 1;
    vector.body.fallback.colors = {{0, 1, 0, 0xFF}};
    LampRecord bitVector;
    bitVector.subtype = 3;
    bitVector.flags = 0x0C;
    bitVector.body.plateImage = 5;
    bitVector.body.on.colors = {{0, 1, 0, 1}};
    LampRecord nState = NStateLamp(1, 3);
    nState.subtype = 6;
    nState.body.categoryCount = 1;
    nState.body.plateImage = 7;
    nState.body.states[0].look.colors = {{0, 1, 0, 1}};
    uint16_t depth = 10;
    for (LampRecord record : {texts, vector, bitVector, nState, NStateLamp(0, 2)}) {
        record.depth = depth++;
        const QByteArray whole = testsupport::WriteLampRecord(record);
        // The full record has to build first; only then does a null for a shorter one show that
        // the cut was the cause.
        ASSERT_NE(Build({ObjectRecord(2, record.subtype, whole)}), nullptr) << "the whole record builds";
        // Tries each length from 0 to one byte short of the whole. The complete lamps are still on
        // the screen, so the child count is compared with the one taken just before, not with
        // zero.
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "subtype " << int(record.subtype) << " cut at " << cut);
            testsupport::DebugLines log;
            const size_t children = screen.GetChildCount();
            EXPECT_EQ(Build({ObjectRecord(2, record.subtype, whole.left(cut))}), nullptr);
            EXPECT_EQ(screen.GetChildCount(), children);
            EXPECT_TRUE(Logged(log, "refused")) << "a debug-log line";
        }
    }
    testsupport::DebugLines log;
    // The record itself is complete here; only the subtype it is listed under is unknown.
    EXPECT_EQ(Build({ObjectRecord(2, 7, testsupport::WriteLampRecord(WordLamp()))}), nullptr);
    EXPECT_TRUE(Logged(log, "subtype 7"));
}

TEST_F(LampTest, AMatchedStateIsDrawnInvertedWhenAskedAndAClosedLampDrawsNothing)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    auto* lamp = dynamic_cast<CWordLampAbstractObject*>(Build(WordLamp()));
    ASSERT_NE(lamp, nullptr);
    lamp->ChangeDrawDC(&painter);
    lamp->SetInvertWhenOn(true);
    lamp->SetTrigger(new CDefaultTrigger);
    // The lamp covers 40 by 30 pixels from (10, 20), so (15, 25) lies within it and (5, 5) does
    // not.
    const QPoint inside(15, 25);
    const QPoint outside(5, 5);
    // The closed case must come first, because the loop never closes the lamp again. It uses the
    // matching value 5, so the white pixel is due to the lamp being closed. 25 matches no state
    // and is not inverted; 5 on the open lamp turns white into black.
    const struct {
        bool open;
        uint16_t value;
        QRgb inside;
    } cases[] = {
        {false, 5, qRgb(255, 255, 255)},
        {true, 25, qRgb(255, 255, 255)},
        {true, 5, qRgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << (c.open ? " open" : " closed"));
        image.fill(Qt::white);
        if (c.open)
            lamp->Open();
        SelectAfter(*lamp, c.value);
        lamp->Draw(nullptr);
        // Ending the painter completes the drawing before the pixels are read. The lamp holds a
        // pointer to this painter, so the same object is begun again below for the next case.
        painter.end();
        EXPECT_EQ(image.pixel(inside), c.inside);
        EXPECT_EQ(image.pixel(outside), qRgb(255, 255, 255));
        painter.begin(&image);
    }
    EXPECT_EQ(lamp->GetCurrentImage(), 900u) << "inverted: the default image";
    // The screen and its lamp belong to the fixture and outlive the local painter, so the lamp
    // must let go of the pointer here.
    lamp->ChangeDrawDC(nullptr);
}
