/*
 * Tests the parsers for the parts inside an object record: text properties, texts, plates,
 * conditions, triggers, rulers and background images, and also the activators. Each parser gets a
 * span and answers the number of bytes it took, or -1 when it refuses. Cases() pairs a writer with
 * a parser and the length both must agree on; one test runs these cases whole with a byte to
 * spare, another cuts them at every position. The remaining tests look at the objects that come
 * out. The parsers hand back raw pointers, which the helpers and tests delete or put into a
 * unique_ptr.
 */
#include "testsupport/DebugLines.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ScreenDataWriter.h"
#include "testsupport/SeedDump.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/conditions/RangeTrigger.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/tests/objects/ObjectFixture.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using platform::ByteWriter;
using testsupport::PlateRecord;
using testsupport::RangeRecord;
using testsupport::RangeTerm;
using testsupport::TextProps;

namespace {

// These devices are only encoded into records here. A device code takes 8 bytes in a record, which
// accounts for many of the lengths in Cases().
const CDeviceInfo kWord = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 100, 2);
const CDeviceInfo kBit = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, 1600, 1);

// A parser run over exactly the bytes given (a vector of that size, so that
// ASan reports any read past them); answers the bytes it consumed.
using Parser = std::function<int(CGraphicFactory&, std::span<const uint8_t>)>;

// The field expected serves twice: as the count the writer returns and as the number of bytes the
// parser must consume.
struct SubRecordCase {
    const char* what;
    std::function<size_t(ByteWriter&)> write;
    Parser parse;
    int expected;
};

// Sets each of the five optional two-byte fields and a face name, so that the direct form has its
// longest layout: 13 + 2 + 5 * 2 + 3 + 5 * 2 = 38 bytes with the five letters of Arial.
TextProps FullProps()
{
    TextProps props;
    props.width = 7;
    props.margin = 3;
    props.lineSpacing = 2;
    props.charSpacing = 1;
    props.escapement = -900;
    props.faceName = QStringLiteral("Arial");
    return props;
}

// Builds a condition of reference kind 11, which is stored with a constant. Its head takes 8
// bytes, and a term of kind 11 adds 6.
RangeRecord ConstRange(std::vector<RangeTerm> terms)
{
    RangeRecord range;
    range.referenceKind = 11;
    range.constant = 5;
    range.terms = std::move(terms);
    return range;
}

int ParseDirectProps(CGraphicFactory& f, std::span<const uint8_t> bytes)
{
    // The parser fills an element that exists already, so the unique_ptr keeps ownership and only
    // a plain copy of the pointer is passed.
    auto element = std::make_unique<CTextDirectElem>();
    CTextDirectElem* raw = element.get();
    return f._MakeTextPropDirect(&raw, bytes, true);
}

int ParseText(CGraphicFactory& f, std::span<const uint8_t> bytes, int direct)
{
    CTextElement* text = nullptr;
    const int used = f.MakeText(&text, bytes, direct);
    // A text must come back exactly when the parse succeeds; a refused record may not leave a
    // half-read element behind.
    EXPECT_EQ(text != nullptr, used >= 0);
    delete text;
    return used;
}

int ParseRange(CGraphicFactory& f, std::span<const uint8_t> bytes)
{
    CRange* range = nullptr;
    const int used = f._MakeRange(&range, bytes, nullptr);
    // Deleted whatever the result: unlike a text, a condition can be refused and still leave an
    // object with the terms read so far.
    delete range;
    return used;
}

Parser Trigger(uint8_t kind)
{
    // The kind is not part of the bytes, so it is bound here to give the Parser signature. The
    // trigger may be null even on success, as for value type 0x14, and deleting null does nothing.
    return [kind](CGraphicFactory& f, std::span<const uint8_t> bytes) {
        CActionTrigger* trigger = nullptr;
        const int used = f._MakeTrigger(&trigger, kind, bytes);
        delete trigger;
        return used;
    };
}

int ParsePlate(CGraphicFactory& f, std::span<const uint8_t> bytes)
{
    CWMFPlate* plate = nullptr;
    const int used = f._MakeWmfPlate(&plate, bytes, false);
    delete plate;
    return used;
}

// The cases whose length the table fixes; each also serves the truncation
// table below.
std::vector<SubRecordCase> Cases()
{
    // The writers of the cases capture these conditions by value, because they run after this
    // function has returned.
    const auto range11 = ConstRange({{11, 5, 1, {}}, {11, 3, 2, {}}});
    // Kind 10 stores a device where kind 11 stores a constant. That makes the head 4 + 8 = 12
    // bytes instead of 8, and the term 2 + 8 = 10 instead of 6.
    RangeRecord range10;
    range10.referenceKind = 10;
    range10.device = kWord;
    range10.terms = {{10, 4, 0, kWord}};
    // The sums follow the layout. Direct text has a 2-byte character count, 2 bytes per character
    // and then the properties, so "abc" takes 2 + 6 + 38 = 46. A plate has 13 bytes and 10 per
    // colour entry, but only 4 when there is none. A multi-bit trigger has 2 bytes and 9 per bit.
    // A reference text stores three of the optional fields instead of five, because the two
    // spacings are left out.
    return {
        {"direct properties, flags 0", [](ByteWriter& o) { return testsupport::WriteTextPropDirect(o, {}); },
         ParseDirectProps, 13},
        {"direct properties, every field and a face of 5",
         [](ByteWriter& o) { return testsupport::WriteTextPropDirect(o, FullProps()); }, ParseDirectProps,
         13 + 2 + 2 * 5 + 3 + 2 * 5},
        {"direct text of no characters", [](ByteWriter& o) { return testsupport::WriteDirectText(o, {}, 5, {}); },
         [](CGraphicFactory& f, auto b) { return ParseText(f, b, 1); }, 2 + 13},
        {"direct text of 3 characters",
         [](ByteWriter& o) { return testsupport::WriteDirectText(o, QStringLiteral("abc"), 5, FullProps()); },
         [](CGraphicFactory& f, auto b) { return ParseText(f, b, 1); }, 2 + 6 + 38},
        {"reference text with a face",
         [](ByteWriter& o) { return testsupport::WriteReferenceText(o, 4, 0x11, FullProps()); },
         [](CGraphicFactory& f, auto b) { return ParseText(f, b, 0); }, 3 + 13 + 2 + 3 * 2 + 3 + 10},
        {"no plate", [](ByteWriter& o) { return testsupport::WriteWmfPlate(o, {}); }, ParsePlate, 4},
        {"plate of two colours",
         [](ByteWriter& o) { return testsupport::WriteWmfPlate(o, {7, 1, 2, 30, 40, {{1, 1, 2, 3}, {2, 4, 5, 6}}}); },
         ParsePlate, 13 + 20},
        {"constant condition, two terms", [=](ByteWriter& o) { return testsupport::WriteRange(o, range11); },
         ParseRange, 8 + 12},
        {"device condition, one device term", [=](ByteWriter& o) { return testsupport::WriteRange(o, range10); },
         ParseRange, 12 + 10},
        {"object-value condition, one term",
         [](ByteWriter& o) { return testsupport::WriteRange(o, {0, 0, 0, {}, {{0, 5, 0, {}}}}); }, ParseRange,
         4 + 2},
        {"bit trigger", [](ByteWriter& o) { return testsupport::WriteBitTrigger(o, 1, kBit); }, Trigger(2), 9},
        {"multi-bit trigger of none", [](ByteWriter& o) { return testsupport::WriteMultiBitTrigger(o, 0, {}); },
         Trigger(3), 2},
        {"multi-bit trigger of two",
         [](ByteWriter& o) { return testsupport::WriteMultiBitTrigger(o, 1, {{1, kBit}, {0, kBit}}); }, Trigger(3),
         2 + 18},
        {"range trigger 0x12", [=](ByteWriter& o) { return testsupport::WriteRangeTrigger(o, 0x12, kWord, range11); },
         Trigger(4), 9 + 20},
        {"range trigger 0x14 (no such class)",
         [=](ByteWriter& o) { return testsupport::WriteRangeTrigger(o, 0x14, kWord, range11); }, Trigger(4), 9 + 20},
        {"straight ruler without scales",
         [](ByteWriter& o) { return testsupport::WriteStraightRuler(o, {}); },
         [](CGraphicFactory& f, auto b) {
             // This parser answers a bool and moves a position, so the result is turned into the
             // common form: bytes taken, or -1.
             int position = 0;
             return f._MakeStraightRuler(nullptr, nullptr, b, position) ? position : -1;
         },
         6},
        {"straight ruler without scales, with a tick length",
         [](ByteWriter& o) { return testsupport::WriteStraightRuler(o, {0, 0, 0, 0, 5, {}, {}}); },
         [](CGraphicFactory& f, auto b) {
             // A tick length other than zero is stored in two bytes of its own, so this ruler
             // takes 8 bytes where the one above takes 6.
             int position = 0;
             return f._MakeStraightRuler(nullptr, nullptr, b, position) ? position : -1;
         },
         8},
        {"background image",
         [](ByteWriter& o) { return testsupport::WriteBackgroundImage(o, 4, 9, 1, 2, 3, 4); },
         [](CGraphicFactory& f, auto b) {
             // The length is one byte of kind, four of id and four 16-bit values: 1 + 4 + 8 = 13.
             // The field checks run only after a successful parse, so the truncation test can use
             // this parser too.
             unsigned position = 0;
             uint8_t kind = 0;
             uint32_t id = 0;
             int16_t x = 0, y = 0;
             uint16_t w = 0, h = 0;
             if (!f._MakeBackgroundImage(nullptr, b, position, 0, kind, id, x, y, w, h))
                 return -1;
             EXPECT_EQ(id, 9u);
             EXPECT_EQ(h, 4u);
             return int(position);
         },
         13},
    };
}

// Returns a vector of exactly the written size. Spare room at the end would hide a read past the
// record from ASan.
std::vector<uint8_t> Written(const SubRecordCase& c, size_t* count = nullptr)
{
    ByteWriter out;
    const size_t written = c.write(out);
    if (count)
        *count = written;
    return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace

TEST(SubRecordTest, EachSubRecordConsumesItsStoredLength)
{
    CGraphicFactory factory;
    for (const SubRecordCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        size_t count = 0;
        std::vector<uint8_t> bytes = Written(c, &count);
        // Checking the writer first tells a wrong test record apart from a wrong parser.
        EXPECT_EQ(int(count), c.expected) << "the writer's count";
        // The seed is dumped before the spare byte is added, so it holds a leading 0 and the plain
        // record only.
        std::vector<uint8_t> seed{0};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        testsupport::DumpSeed("screen_data", seed.data(), seed.size());
        // Trailing bytes of the next field are not taken.
        bytes.push_back(0xEE);
        EXPECT_EQ(c.parse(factory, bytes), c.expected);
    }
}

TEST(SubRecordTest, ARecordCutAnywhereIsRefusedWithALogLineAndNoOverRead)
{
    CGraphicFactory factory;
    for (const SubRecordCase& c : Cases()) {
        const std::vector<uint8_t> whole = Written(c);
        // Each shorter length is tried, from 0 to one byte less than the whole. A new case in the
        // table must therefore have no shorter prefix that is a complete record by itself.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << c.what << ", cut at " << cut);
            // Made inside the loop so that each cut has to write a line of its own.
            testsupport::DebugLines log;
            const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            EXPECT_EQ(c.parse(factory, bytes), -1);
            EXPECT_FALSE(log.Lines().isEmpty());
        }
    }
}

TEST(SubRecordTest, TextPropertiesBecomeTheElementsFont)
{
    struct Case {
        int16_t stored;
        int32_t escapement;
    };
    // Negative angles are brought into the positive range by adding a full turn of 3600 tenths of
    // a degree: -2700 becomes 900 and -900 becomes 2700. Zero and positive values stay as stored.
    for (const Case c : {Case{-2700, 900}, Case{-1800, 1800}, Case{-900, 2700}, Case{0, 0}, Case{450, 450}}) {
        SCOPED_TRACE(c.stored);
        TextProps props = FullProps();
        props.escapement = c.stored;
        // Style 0x09 has to come out as bold (weight 700) and italic together.
        props.style = 0x09;
        // The face name array of LOGFONTW holds 32 characters with the terminating zero, so of
        // these 40 letters 31 remain.
        props.faceName = QString(40, QLatin1Char('F'));
        ByteWriter out;
        testsupport::WriteDirectText(out, QStringLiteral("Hi"), 0x12, props);
        CGraphicFactory factory;
        CTextElement* text = nullptr;
        ASSERT_GT(factory.MakeText(&text, out.Bytes(), 1), 0);
        std::unique_ptr<CTextElement> owned(text);
        const LOGFONTW& font = text->GetLogFont();
        EXPECT_EQ(font.lfEscapement, c.escapement);
        EXPECT_EQ(font.lfOrientation, c.escapement);
        EXPECT_EQ(font.lfWeight, 700);
        EXPECT_EQ(font.lfItalic, 1);
        EXPECT_EQ(font.lfQuality, 4);
        EXPECT_EQ(QString::fromUtf16(font.lfFaceName), QString(31, QLatin1Char('F')));
        EXPECT_EQ(text->GetText(0, 0), QStringLiteral("Hi"));
        EXPECT_EQ(text->GetAlignment(), 0x12);
    }
}

// One build gives a text it read before as a shared copy: each element
// still shows its own record's text, more texts than the build keeps are
// read as usual, and an element that changes its text changes only its own.
TEST(SubRecordTest, DirectTextsOfOneBuildKeepTheirOwnWords)
{
    // The words are chosen to be easy to mix up: equal ones, one that begins with another, two of
    // the same length that differ in one letter, one that differs only in case, and an empty one.
    std::vector<QString> words = {QStringLiteral("ON"),  QStringLiteral("ON"), QStringLiteral("ONE"),
                                  QStringLiteral("OM"),  QString(),            QStringLiteral("on"),
                                  QStringLiteral("O"),   QStringLiteral("ON")};
    for (int i = 0; i < 20; ++i)
        words.push_back(QStringLiteral("text %1").arg(i));
    // This repeats the word read just before, while ONE on the next line comes back after more
    // than twenty other texts. Both a recent and a long past repeat must read correctly.
    words.push_back(QStringLiteral("text 19"));
    words.push_back(QStringLiteral("ONE"));
    // Both characters lie outside Latin-1 and the next word has them swapped, so a comparison that
    // ignored order or looked at only one byte per character could confuse the two.
    words.push_back(QString(QChar(0x20AC)) + QChar(0x0141));
    words.push_back(QString(QChar(0x0141)) + QChar(0x20AC));
    // One factory reads all the words, since sharing happens within a single build. A factory per
    // word would test nothing of it.
    CGraphicFactory factory;
    std::vector<std::unique_ptr<CTextElement>> elements;
    for (const QString& word : words) {
        ByteWriter out;
        testsupport::WriteDirectText(out, word, 0x12, FullProps());
        CTextElement* text = nullptr;
        ASSERT_GT(factory.MakeText(&text, out.Bytes(), 1), 0) << word.toStdString();
        elements.emplace_back(text);
    }
    // Compared only after the last word was read, so that a later text overwriting an earlier one
    // would show.
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(elements[i]->GetText(0, 0), words[i]) << i;
    auto* first = dynamic_cast<CTextDirectElem*>(elements[0].get());
    ASSERT_NE(first, nullptr);
    // Elements 1 and 7 were read from the same word as element 0, so they are the ones that would
    // change with it if the text were altered in place.
    first->SetText(QStringLiteral("OFF"));
    EXPECT_EQ(elements[0]->GetText(0, 0), QStringLiteral("OFF"));
    EXPECT_EQ(elements[1]->GetText(0, 0), QStringLiteral("ON"));
    EXPECT_EQ(elements[7]->GetText(0, 0), QStringLiteral("ON"));
}

TEST(SubRecordTest, AReferenceRecordHasNoSpacingFieldsAndSkipsTheByteBeforeItsFace)
{
    TextProps props;
    props.faceName = QStringLiteral("Ab");
    ByteWriter out;
    testsupport::WriteTextPropReference(out, props);
    QByteArray bytes = out.Take();
    bytes[2] = char(bytes[2] | 0x30);  // spacing bits: no fields follow in this form
    bytes[13] = char(0x7F);            // the byte before the face-name length is not read
    CGraphicFactory factory;
    auto element = std::make_unique<CTextIndirectElem>();
    CTextIndirectElem* raw = element.get();
    // The vector ends with the face name, at 13 + 3 + 2 * 2 = 20 bytes. A parser that took fields
    // for the spacing bits would run out of data.
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    EXPECT_EQ(factory._MakeTextPropReference(&raw, exact, 3), 13 + 3 + 4);
}

TEST(SubRecordTest, ConditionsWithAnUnknownKindAreRefused)
{
    CGraphicFactory factory;
    testsupport::DebugLines log;
    ByteWriter unknownReference;
    // Kind 12 is not a known reference, so the parse fails before a condition exists and the
    // pointer stays null.
    testsupport::WriteRange(unknownReference, {12, 0, 0, {}, {}});
    CRange* range = nullptr;
    EXPECT_EQ(factory._MakeRange(&range, unknownReference.Bytes(), nullptr), -1);
    EXPECT_EQ(range, nullptr);

    ByteWriter unknownTerm;
    // Here the head and the first term are good and only the second term has the unknown kind. The
    // caller gets -1 together with an object it must delete.
    testsupport::WriteRange(unknownTerm, ConstRange({{11, 5, 1, {}}, {12, 5, 0, {}}}));
    EXPECT_EQ(factory._MakeRange(&range, unknownTerm.Bytes(), nullptr), -1);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->GetTermCount(), 1u) << "the terms before the bad one stay";
    delete range;

    // A range trigger whose condition is refused fails the record.
    ByteWriter trigger;
    trigger.WriteU8(0x12);
    testsupport::WriteDeviceCode(trigger, kWord, false);
    testsupport::WriteRange(trigger, {12, 0, 0, {}, {}});
    CActionTrigger* made = nullptr;
    EXPECT_EQ(factory._MakeTrigger(&made, TRIGGER_RANGE, trigger.Bytes()), -1);
    EXPECT_EQ(made, nullptr);
    // One line at least for each of the three refused parses above.
    EXPECT_GE(log.Lines().size(), 3);
}

TEST(SubRecordTest, TriggerKindsMakeTheirClasses)
{
    CGraphicFactory factory;
    struct Case {
        uint8_t kind;
        uint8_t valueType;
        bool made;
    };
    // The value types 0x14 and 0x31 have no trigger class, yet the full length is returned: 1 + 8
    // bytes for type and device and 8 for a condition without terms. The caller can so go on with
    // the field behind it.
    for (const Case c : {Case{4, 0x11, true}, Case{4, 0x13, true}, Case{4, 0x22, true}, Case{4, 0x24, true},
                         Case{4, 0x14, false}, Case{4, 0x31, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.valueType));
        ByteWriter out;
        testsupport::WriteRangeTrigger(out, c.valueType, kWord, ConstRange({}));
        CActionTrigger* trigger = nullptr;
        EXPECT_EQ(factory._MakeTrigger(&trigger, c.kind, out.Bytes()), 9 + 8);
        EXPECT_EQ(trigger != nullptr, c.made);
        delete trigger;
    }
    // These kinds store no bytes: the span is empty, the parser answers 0, and a default trigger
    // is made even for the unknown kind 200.
    for (uint8_t kind : {0, 1, 5, 200}) {
        CActionTrigger* trigger = nullptr;
        EXPECT_EQ(factory._MakeTrigger(&trigger, kind, {}), 0);
        EXPECT_NE(dynamic_cast<CDefaultTrigger*>(trigger), nullptr);
        delete trigger;
    }
}

TEST(SubRecordTest, AMultiBitTriggerOfNoneHoldsOnlyInAndMode)
{
    CGraphicFactory factory;
    // Mode 0 joins the bits with AND, which holds when there are none to fail. Mode 1 joins them
    // with OR, which needs at least one bit that is set.
    for (const auto& [combine, holds] : {std::pair{0, true}, std::pair{1, false}}) {
        ByteWriter out;
        testsupport::WriteMultiBitTrigger(out, uint8_t(combine), {});
        CActionTrigger* trigger = nullptr;
        ASSERT_EQ(factory._MakeTrigger(&trigger, TRIGGER_MULTIBIT, out.Bytes()), 2);
        std::unique_ptr<CActionTrigger> owned(trigger);
        EXPECT_EQ(trigger->IsTriggered(), holds);
    }
}

TEST(SubRecordTest, ActivatorKindsMakeTheirClassesAndReadNothing)
{
    CGraphicFactory factory;
    // The expected 0 is the number of bytes taken: an activator is made from the arguments alone,
    // which the caller has already read.
    auto make = [&](uint8_t kind) {
        CActionActivator* activator = nullptr;
        EXPECT_EQ(factory._MakeActivator(&activator, kind, 7, 10, 20), 0);
        return std::unique_ptr<CActionActivator>(activator);
    };
    for (uint8_t kind : {0, 1, 3, 6})
        EXPECT_NE(dynamic_cast<CDefaultActivator*>(make(kind).get()), nullptr) << int(kind);
    auto delay = make(2);
    ASSERT_NE(dynamic_cast<CDelayActivator*>(delay.get()), nullptr);
    // The time argument counts tenths of a second, so 7 becomes 700 milliseconds.
    EXPECT_EQ(static_cast<CDelayActivator*>(delay.get())->GetDelay(), 700u);
    EXPECT_NE(dynamic_cast<CDialogActivator*>(make(4).get()), nullptr);
    EXPECT_NE(dynamic_cast<CContinuityActivator*>(make(5).get()), nullptr);
}

TEST(SubRecordTest, APlateKeepsItsRectangleAndColoursAndAGraphTakesItAsBackground)
{
    CGraphicFactory factory;
    ByteWriter out;
    testsupport::WriteWmfPlate(out, {0x1234, 3, 4, 50, 60, {{2, 3, 0x111111, 0x222222}}});
    CWMFPlate* plate = nullptr;
    // One colour entry gives 13 + 10 = 23 bytes.
    ASSERT_EQ(factory._MakeWmfPlate(&plate, out.Bytes(), false), 23);
    std::unique_ptr<CWMFPlate> owned(plate);
    EXPECT_EQ(plate->GetImageID(), 0x1234u);
    EXPECT_EQ(plate->GetCategoryCount(), 1);
    EXPECT_EQ(plate->GetStateCount(), 1);
    EXPECT_EQ(plate->GetWidth(), 50);

    TestObject graph;
    unsigned position = 0;
    uint8_t kind = 0;
    uint32_t id = 0;
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
    // The same bytes are now read as a graph's background. The position has to end at 23 again,
    // and the kind is reported as 16, a value that is not taken from the record.
    ASSERT_TRUE(factory._MakeBackgroundImage(&graph, out.Bytes(), position, 1, kind, id, x, y, w, h));
    EXPECT_EQ(position, 23u);
    EXPECT_EQ(kind, 16);
    EXPECT_EQ(id, 0x1234u);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(h, 60);

    // In this form the four 16-bit values follow even when the id says there is no plate, so 4 + 8
    // = 12 bytes are taken. _MakeWmfPlate stops after the 4 bytes of the id.
    ByteWriter none;
    none.WriteU32(0xFFFFFFFFu);
    for (int16_t v : {1, 2, 3, 4})
        none.WriteI16(v);
    // The position still holds 23 from the call before and must go back to the start of the new
    // bytes.
    position = 0;
    ASSERT_TRUE(factory._MakeBackgroundImage(&graph, none.Bytes(), position, 1, kind, id, x, y, w, h));
    EXPECT_EQ(position, 12u);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(w, 3);
}
