/*
 * Builds message objects from binary records and checks which text, case and redraw region a
 * device value gives them. A test describes a MessageRecord and puts the value into internal
 * memory; Build serializes the record and lets the factory add the object to the screen. After
 * Open, each Refresh makes the object look at memory again. The value word and the trigger bit sit
 * at fixed addresses, so a test drives a message just by writing there. The last two tests send
 * damaged records down the same path.
 */
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/MessageRecordWriter.h"
#include "testsupport/SeedDump.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/BitMsgObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/texts/TextIndirectElem.h"
#include "vistel/values/WordMsgObject.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

using testsupport::MessageCase;
using testsupport::MessageRecord;
using testsupport::ObjectRecord;
using testsupport::RangeRecord;
using testsupport::RangeTerm;

namespace {

constexpr uint32_t kValueWord = 60;
// Bit addresses count sixteen to a word, so this is bit 1440, the start of word 90. A four-byte
// value at word 60 reaches only word 61 and leaves the trigger alone.
constexpr uint32_t kTriggerBit = 90 * 16;

CDeviceInfo HwCode(uint8_t type, uint32_t position, uint16_t size)
{
    return testsupport::MakeDevice(0, 0, 0, type, MakeInternalAddress(DEV_AREA_HW, position), size, true);
}

// Copies the first size bytes of value, so with size 2 on a little-endian host only the low half
// is stored. A failed write ends just this helper, not the calling test.
void SetWord(uint32_t value, uint16_t size)
{
    const CDeviceInfo device = HwCode(DEV_TYPE_WORD, kValueWord, size);
    ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, size));
}

void SetFloat(float value)
{
    // The bit pattern is stored, not a converted number; the message has to read the same four
    // bytes as a float.
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    SetWord(word, 4);
}

void SetTriggerBit(uint8_t value)
{
    const CDeviceInfo device = HwCode(DEV_TYPE_BIT, kTriggerBit, 1);
    ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, 1));
}

// "value op constant" on the object's value, compared as dataKind.
RangeRecord Compare(uint8_t dataKind, uint8_t op, uint32_t constant)
{
    // One term makes the whole condition a single comparison: Compare(DATAKIND_U16, CMP_GE, 10)
    // holds for 10 and 25 but not for 5.
    RangeRecord range;
    range.referenceKind = 0;
    range.dataKind = dataKind;
    RangeTerm term;
    term.kind = 11;
    term.op = op;
    term.constant = constant;
    range.terms = {term};
    return range;
}

MessageCase Case(RangeRecord range, std::optional<uint16_t> textId)
{
    MessageCase messageCase;
    messageCase.range = range;
    messageCase.text.textId = textId;
    return messageCase;
}

MessageRecord WordMessage(uint8_t dataType)
{
    MessageRecord record;
    record.subtype = 4;
    record.dataType = dataType;
    record.value = HwCode(DEV_TYPE_WORD, kValueWord, 2);
    record.text = QRect(10, 20, 60, 16);
    // The text lies inside the picture, 10..69 by 20..35 within 5..84 by 15..44, so a region shows
    // whether only the text or the whole message was redrawn.
    record.picture = QRect(5, 15, 80, 30);
    return record;
}

class WordMessageTest : public DeviceMemoryTest {
protected:
    // Builds the records on the screen; answers the last object added.
    CGraphic* Build(const std::vector<ObjectRecord>& records)
    {
        const QByteArray list = testsupport::WriteObjectList(records);
        // The leading zero byte goes only into the dumped seed; the factory gets the bare list.
        const QByteArray seed = QByteArray(1, '\0') + list;
        testsupport::DumpSeed("screen_data", reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.constData()), size_t(list.size()));
        // Objects from earlier builds stay on the screen, so only a change of the last object
        // shows that this build added one. A refused record thus answers null, not the object
        // before it.
        CGraphic* before = screen.GetLastAddedObject();
        factory.BuildScreen(&screen, bytes, 0, reinterpret_cast<uintptr_t>(&screen));
        CGraphic* added = screen.GetLastAddedObject();
        return added != before ? added : nullptr;
    }
    CGraphic* Build(const MessageRecord& record) { return Build({testsupport::MessageObject(record)}); }

    CGraphicFactory factory;
    CBaseScreen screen{nullptr, 0x60001, 320, 240, nullptr};
};

// One refresh; answers the region the message added.
QRegion Refresh(CGraphic& message, bool* changed = nullptr)
{
    QRegion region;
    const bool answer = message.MakeDrawRegion(&region, true);
    if (changed)
        *changed = answer;
    return region;
}

}  // namespace

TEST_F(WordMessageTest, TheValueChoosesTheTextByCasesInRecordOrderOrNamesItItself)
{
    const auto atLeast = [](uint32_t limit) { return Compare(DATAKIND_U16, CMP_GE, limit); };
    // A case number counts from 1 in record order, and 0 means the default. With limits 10 and 20,
    // value 25 satisfies both and the first wins; with 20 listed first, 15 fails it and takes case
    // 2. Where the chosen entry has no id, the low 16 bits of the value are the id: 65541 is
    // 0x10005, which gives 5.
    const struct {
        const char* name;
        uint8_t dataType;
        std::vector<MessageCase> cases;
        std::optional<uint16_t> fallbackId;
        uint32_t raw;
        uint16_t size;
        uint16_t textId;
        int caseNumber;
    } rows[] = {
        {"no case, default without id", 0x12, {}, std::nullopt, 300, 2, 300, 0},
        {"first of two holding cases", 0x12, {Case(atLeast(10), 101), Case(atLeast(20), 102)}, 7, 25, 2, 101, 1},
        {"second case", 0x12, {Case(atLeast(20), 102), Case(atLeast(10), 101)}, 7, 15, 2, 101, 2},
        {"no case holds: default id", 0x12, {Case(atLeast(20), 102)}, 7, 5, 2, 7, 0},
        {"32-bit case without id: low half", 0x22, {Case(Compare(DATAKIND_U32, CMP_GE, 0), std::nullopt)}, 9,
         65541, 4, 5, 1},
        {"signed 32-bit case below 0", 0x21, {Case(Compare(DATAKIND_S32, CMP_LT, 0), 44)}, 9, 0xFFFFFFFFu, 4, 44,
         1},
        {"signed 16-bit case below 0", 0x11, {Case(Compare(DATAKIND_S16, CMP_LT, 0), 45)}, 9, 0xFFFF, 2, 45, 1},
        {"BCD digits", 0x13, {}, std::nullopt, 0x0123, 2, 123, 0},
        {"32-bit BCD digits", 0x23, {}, std::nullopt, 0x00012345, 4, 12345 & 0xFFFF, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MessageRecord record = WordMessage(row.dataType);
        record.value.m_Device.m_nSize = row.size;
        record.cases = row.cases;
        record.fallback.textId = row.fallbackId;
        // All rows build on one screen, so the row index gives each message its own depth, 1 to 9.
        record.depth = uint16_t(&row - rows + 1);
        SetWord(row.raw, row.size);
        CGraphic* built = Build(record);
        ASSERT_NE(built, nullptr);
        auto* message = dynamic_cast<CAbstractWordMsgObject*>(built);
        ASSERT_NE(message, nullptr);
        message->Open();
        Refresh(*message);
        uint16_t textId = 0;
        int caseNumber = -1;
        bool hasValue = false;
        // The getters are reached through the typed class, so the chain tries each integer type
        // until one matches what the factory made of the data type. A float message would match
        // none and fail the test.
        if (auto* m16 = dynamic_cast<CWordMsgObject<uint16_t>*>(message)) {
            textId = m16->GetCurrentTextId(), caseNumber = m16->GetCurrentCaseNumber(), hasValue = m16->HasValue();
            EXPECT_EQ(m16->IsBcd(), (row.dataType & 0x0F) == 3);
        } else if (auto* s16 = dynamic_cast<CWordMsgObject<int16_t>*>(message)) {
            textId = s16->GetCurrentTextId(), caseNumber = s16->GetCurrentCaseNumber(), hasValue = s16->HasValue();
        } else if (auto* s32 = dynamic_cast<CWordMsgObject<int32_t>*>(message)) {
            textId = s32->GetCurrentTextId(), caseNumber = s32->GetCurrentCaseNumber(), hasValue = s32->HasValue();
        } else if (auto* u32 = dynamic_cast<CWordMsgObject<uint32_t>*>(message)) {
            textId = u32->GetCurrentTextId(), caseNumber = u32->GetCurrentCaseNumber(), hasValue = u32->HasValue();
        } else {
            FAIL() << "no message of an integer type";
        }
        EXPECT_TRUE(hasValue);
        EXPECT_EQ(textId, row.textId);
        EXPECT_EQ(caseNumber, row.caseNumber);
    }
}

TEST_F(WordMessageTest, AFloatValueNamesTheTextOfItsIntegerPart)
{
    // The fraction is dropped towards zero and the low 16 bits stay: -2.7 gives -2, which is 65534
    // as an id, and 65541.5 gives 5. A value far beyond the integer range, 1e20, gives id 0.
    const struct {
        float value;
        uint16_t textId;
    } rows[] = {{3.9f, 3}, {-2.7f, uint16_t(-2)}, {65541.5f, 5}, {1e20f, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        MessageRecord record = WordMessage(0x24);
        record.value.m_Device.m_nSize = 4;
        record.depth = uint16_t(&row - rows + 1);
        SetFloat(row.value);
        auto* message = dynamic_cast<CWordMsgObject<float>*>(Build(record));
        ASSERT_NE(message, nullptr);
        message->Open();
        Refresh(*message);
        EXPECT_EQ(message->GetCurrentTextId(), row.textId);
    }
}

TEST_F(WordMessageTest, AValueChangeRedrawsTheTextAndABadBcdDigitTakesTheTextAway)
{
    MessageRecord record = WordMessage(0x13);
    record.pictureId = 77;
    record.cases = {Case(Compare(DATAKIND_U16, CMP_GE, 100), 500)};
    SetWord(0x0123, 2);
    auto* message = dynamic_cast<CWordMsgObject<uint16_t>*>(Build(record));
    ASSERT_NE(message, nullptr);
    message->Open();
    // The first refresh shows the whole message, frame margin included.
    EXPECT_EQ(Refresh(*message), QRegion(QRect(5, 15, 80, 30).adjusted(-5, -5, 5, 5)));
    EXPECT_EQ(message->GetCurrentTextId(), 500);
    // The text takes the current language on its first look.
    Refresh(*message);
    bool changed = true;
    EXPECT_EQ(Refresh(*message, &changed), QRegion());
    EXPECT_FALSE(changed);

    // Another value in the same case, with the same text: the text is drawn again.
    SetWord(0x0124, 2);
    EXPECT_EQ(Refresh(*message, &changed), QRegion(QRect(10, 20, 60, 16)));
    EXPECT_TRUE(changed);
    // The stored value is the decoded number 124, not the raw word 0x0124, which would be 292.
    EXPECT_EQ(message->GetLastValue(), 124);

    // A is no decimal digit, so the word decodes to no value; the text's area is still redrawn
    // once so that the old text disappears.
    SetWord(0x01A3, 2);
    EXPECT_EQ(Refresh(*message, &changed), QRegion(QRect(10, 20, 60, 16)));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(message->HasValue());
    // The picture stays: the message is still shown, only without its text.
    EXPECT_TRUE(message->IsVisible());
    EXPECT_EQ(message->GetImageId(), 77u);
}

TEST_F(WordMessageTest, ATriggerThatTurnsFalseRedrawsTheEnlargedRectangle)
{
    MessageRecord record = WordMessage(0x12);
    record.triggerKind = TRIGGER_BIT;
    platform::ByteWriter trigger;
    testsupport::WriteBitTrigger(trigger, 1, HwCode(DEV_TYPE_BIT, kTriggerBit, 1));
    record.trigger = trigger.Take();
    SetTriggerBit(1);
    SetWord(3, 2);
    auto* message = dynamic_cast<CWordMsgObject<uint16_t>*>(Build(record));
    ASSERT_NE(message, nullptr);
    message->Open();
    // Two refreshes settle the message: the first shows it, the second lets the text take the
    // current language. After that a region can be put down to the trigger.
    Refresh(*message);
    Refresh(*message);
    SetTriggerBit(0);
    // With no picture the message covers the text's rectangle, here grown by 5 on each side to (5,
    // 15, 70, 26).
    const QRect enlarged = QRect(10, 20, 60, 16).adjusted(-5, -5, 5, 5);
    EXPECT_EQ(Refresh(*message), QRegion(enlarged));
    EXPECT_FALSE(message->IsVisible());
    // While the trigger stays false nothing changes, whatever the value does.
    SetWord(4, 2);
    bool changed = true;
    EXPECT_EQ(Refresh(*message, &changed), QRegion());
    EXPECT_FALSE(changed);
    // The value written while the message was hidden counts now: 4 becomes the text id, not the 3
    // shown before.
    SetTriggerBit(1);
    EXPECT_EQ(Refresh(*message), QRegion(enlarged));
    EXPECT_EQ(message->GetCurrentTextId(), 4);
}

TEST_F(WordMessageTest, EverySubtypeBuildsAndAnyOtherBuildsNothing)
{
    MessageRecord bit = WordMessage(0);
    bit.value = HwCode(DEV_TYPE_BIT, kTriggerBit, 1);
    bit.on.textId = 11;
    bit.off.textId = 12;
    bit.frameColor = 0x0000FF;
    MessageRecord vectorBit = bit;
    vectorBit.subtype = 1;
    vectorBit.pictureId = 5;
    vectorBit.categoryCount = 1;
    vectorBit.on.colors = {{0, 1, 0, 0xFF}};
    vectorBit.off.colors = {{0, 1, 0, 0xFF00}};
    MessageRecord rasterBit = bit;
    rasterBit.subtype = 2;
    rasterBit.depth = 2;
    MessageRecord plated = WordMessage(0x12);
    plated.subtype = 3;
    plated.depth = 3;
    plated.plate.imageId = 6;
    plated.plate.width = 40;
    plated.plate.height = 20;
    plated.plate.colors = {{0, 1, 0, 0}};
    plated.cases = {Case(Compare(DATAKIND_U16, CMP_GE, 1), 1), Case(Compare(DATAKIND_U16, CMP_GE, 2), 2)};
    plated.cases[0].text.colors = {{0, 1, 0, 0xFF}};
    plated.cases[1].text.colors = {{0, 1, 0, 0xFF00}};
    MessageRecord raster = WordMessage(0x22);
    raster.depth = 4;
    raster.scriptId = 3;

    auto* b1 = dynamic_cast<CBitMsgObject*>(Build(vectorBit));
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b1->GetDrawObjImage()->GetWMFPlate(), nullptr);
    EXPECT_EQ(b1->GetDrawObjImage()->GetWMFPlate()->GetStateCount(), 2);
    EXPECT_EQ(b1->GetRect(), QRect(5, 15, 80, 30));
    auto* b2 = dynamic_cast<CBitMsgObject*>(Build(rasterBit));
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->GetDrawObjImage()->GetWMFPlate(), nullptr);
    // Without a picture the message takes the text's rectangle.
    EXPECT_EQ(b2->GetRect(), QRect(10, 20, 60, 16));
    auto* w3 = dynamic_cast<CWordMsgObject<uint16_t>*>(Build(plated));
    ASSERT_NE(w3, nullptr);
    ASSERT_NE(w3->GetDrawObjImage()->GetWMFPlate(), nullptr);
    // The default state and one state per case.
    EXPECT_EQ(w3->GetDrawObjImage()->GetWMFPlate()->GetStateCount(), 3);
    EXPECT_EQ(w3->GetCaseCount(), 2u);
    EXPECT_EQ(w3->GetImageId(), 6u);
    // With a plate the rectangle is the plate's own 40 by 20 size at the origin, not the record's
    // text or picture rectangle.
    EXPECT_EQ(w3->GetRect(), QRect(0, 0, 40, 20));
    auto* w4 = dynamic_cast<CWordMsgObject<uint32_t>*>(Build(raster));
    ASSERT_NE(w4, nullptr);
    // The record's device was made two bytes wide; data type 0x22 makes the message read four.
    EXPECT_EQ(w4->GetDevice(0)->m_Device.m_nSize, 4);
    EXPECT_EQ(w4->GetRect(), QRect(10, 20, 60, 16));

    // Subtypes 1 to 4 have each built one object by now, so the refused 5 must leave the child
    // count at 4.
    MessageRecord unknown = WordMessage(0x12);
    unknown.subtype = 5;
    unknown.depth = 9;
    EXPECT_EQ(Build(unknown), nullptr);
    EXPECT_EQ(screen.GetChildCount(), 4u);
}

// Every cut of a record's body is refused with nothing added (and, under the
// sanitizers, nothing leaked or freed twice).
TEST_F(WordMessageTest, ATruncatedRecordAddsNothing)
{
    // Offset, script, frame colour and cases with and without an id are all filled in, so that
    // cuts fall inside these parts too.
    MessageRecord word = WordMessage(0x12);
    word.offset = HwCode(DEV_TYPE_WORD, 61, 2);
    word.scriptId = 2;
    word.frameColor = 0xFF;
    word.cases = {Case(Compare(DATAKIND_U16, CMP_GE, 1), 1), Case(Compare(DATAKIND_U16, CMP_GE, 2), std::nullopt)};
    MessageRecord plated = word;
    plated.subtype = 3;
    plated.plate.imageId = 6;
    plated.plate.colors = {{0, 1, 0, 0}};
    plated.cases[0].text.colors = {{0, 1, 0, 0xFF}};
    plated.cases[1].text.colors = {{0, 1, 0, 0xFF00}};
    MessageRecord bit = WordMessage(0);
    bit.subtype = 1;
    bit.value = HwCode(DEV_TYPE_BIT, kTriggerBit, 1);
    bit.pictureId = 5;
    bit.on.colors = {{0, 1, 0, 0xFF}};
    bit.off.colors = {{0, 1, 0, 0xFF00}};
    testsupport::DebugLines log;
    for (const MessageRecord& record : {word, plated, bit}) {
        const qsizetype full = testsupport::WriteMessageBody(record).size();
        for (qsizetype cut = 1; cut < full; ++cut) {
            MessageRecord shorter = record;
            shorter.cut = size_t(cut);
            ASSERT_EQ(Build(shorter), nullptr) << "subtype " << int(record.subtype) << " cut " << cut;
        }
    }
    EXPECT_EQ(screen.GetChildCount(), 0u);
    // Searches all the lines joined together: at least one refusal must give this reason, not each
    // of them.
    EXPECT_TRUE(log.Lines().join(QLatin1Char('\n')).contains(QLatin1String("runs past the end of the record")));
}

// Any byte of a record set to 0x00 or 0xFF builds a message or nothing, and
// the messages built refresh and draw without reading past anything.
TEST_F(WordMessageTest, AHostileByteBuildsAMessageOrNothing)
{
    MessageRecord plated = WordMessage(0x12);
    plated.subtype = 3;
    plated.plate.imageId = 6;
    plated.plate.colors = {{0, 1, 0, 0}};
    plated.cases = {Case(Compare(DATAKIND_U16, CMP_GE, 1), 1), Case(Compare(DATAKIND_U16, CMP_GE, 2), std::nullopt)};
    plated.cases[0].text.colors = {{0, 1, 0, 0xFF}};
    plated.cases[1].text.colors = {{0, 1, 0, 0xFF00}};
    MessageRecord bit = WordMessage(0);
    bit.subtype = 1;
    bit.value = HwCode(DEV_TYPE_BIT, kTriggerBit, 1);
    bit.pictureId = 5;
    bit.on.colors = {{0, 1, 0, 0xFF}};
    bit.off.colors = {{0, 1, 0, 0xFF00}};
    QImage target(64, 64, QImage::Format_RGB32);
    // Declared after the image, so the painter is destroyed first; a QPainter must not outlive the
    // device it paints on.
    QPainter painter(&target);
    SetWord(2, 2);
    for (const MessageRecord& record : {plated, bit}) {
        const QByteArray body = testsupport::WriteMessageBody(record);
        // Each byte is changed alone, twice, so a body of 100 bytes gives 200 builds. Where a byte
        // already has the value, the record stays as it was.
        for (qsizetype at = 0; at < body.size(); ++at) {
            for (const char value : {'\x00', '\xFF'}) {
                QByteArray changed = body;
                changed[at] = value;
                // A new screen for each try starts empty, so its last object is null unless this
                // build added one.
                CBaseScreen hostile(&painter, 0x60003, 64, 48, nullptr);
                // The changed body is wrapped directly in an object record; going through
                // MessageRecord would write the undamaged fields again.
                const QByteArray list = testsupport::WriteObjectList({ObjectRecord(5, record.subtype, changed)});
                const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(list.constData()),
                                                     size_t(list.size()));
                factory.BuildScreen(&hostile, bytes, 0, reinterpret_cast<uintptr_t>(&hostile));
                CGraphic* message = hostile.GetLastAddedObject();
                // Building nothing is an accepted outcome. No result is compared here: the test
                // passes if opening, refreshing and drawing all get through.
                if (!message)
                    continue;
                message->Open();
                Refresh(*message);
                message->Draw(nullptr);
            }
        }
    }
}
