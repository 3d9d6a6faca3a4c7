/*
 * Feeds hand-written window records to CGraphicFactory and checks which window objects end up as
 * children of a base screen. Writer structs hold a record's fields, are turned into object records
 * and joined into one byte list, which Build hands to the factory's screen walk. Built objects are
 * then looked up in the host by the depth written in their record, cast to the expected class and
 * asked for their screen id and devices. The refusal tests skip the walk and call the factory's
 * single-record methods, so that the answer for one record can be seen.
 */
#include "testsupport/WindowRecordWriter.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/tests/windows/WndObjFixture.h"
#include "vistel/windows/BEmbeddedWndObj.h"
#include "vistel/windows/BPopupWndObj.h"
#include "vistel/windows/FixedEmbeddedWndObj.h"
#include "vistel/windows/ValueWndObj.h"

#include <functional>
#include <memory>

using testsupport::BitWindowRecord;
using testsupport::FixedWindowRecord;
using testsupport::ObjectRecord;
using testsupport::WindowCase;
using testsupport::WordWindowRecord;
using testsupport::WriteObjectList;

namespace {

class WindowBuilderTest : public WndObjTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the host screen exists and torn down after the host is
        // gone, so the screen lives wholly inside the fixture's lifetime.
        WndObjTest::SetUp();
        host = std::make_unique<CBaseScreen>(nullptr, 0x60001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
    }
    void TearDown() override
    {
        host.reset();
        WndObjTest::TearDown();
    }

    // Builds the records as a base screen's walk does; answers the walk flag.
    bool Build(const std::vector<ObjectRecord>& records)
    {
        const QByteArray list = WriteObjectList(records);
        DumpScreenSeed(list, false);
        // The answer is the walk flag and not a success code: a list holding one popup gives false
        // although the popup is built.
        return CGraphicFactory().BuildScreen(host.get(), Span(list), kScreenWindow,
                                             reinterpret_cast<uintptr_t>(host.get()));
    }
    // The last argument is the device size in bytes; the builder may replace it, as the expected
    // sizes in the first test show.
    static CDeviceInfo Word() { return HwDevice(DEV_TYPE_WORD, 210, 2); }

    std::unique_ptr<CBaseScreen> host;
};

}  // namespace

TEST_F(WindowBuilderTest, EachSubtypeBuildsItsObjectWithTheRecordsFields)
{
    BitWindowRecord popup;
    popup.id = 31;
    popup.depth = 1;
    popup.bit = HwBit(1);
    popup.screenNumber = 6;
    // Copied after the popup's fields are set, so id, bit and screen number 6 carry over and only
    // what makes it an embedded window differs.
    BitWindowRecord embedded = popup;
    embedded.subtype = 2;
    embedded.depth = 2;
    // This offset device is what GetDevice(1) later returns. The popup has none, so its second
    // device is null.
    embedded.offset = Word();
    embedded.screenKind = 2;
    struct WordCase {
        uint8_t subtype;
        bool indirect;
        uint8_t valueType;
        std::function<bool(CGraphic*)> isExpected;
        uint16_t size;
    };
    // Subtype 4 gives popup classes and subtype 3 embedded ones; the indirect flag picks between
    // the indirect and the case-list class, and the value type picks the template argument. The
    // last column is the size the value device must end up with: each record is written with a
    // 2-byte device, so the rows expecting 4 show that the value type widens it.
    const WordCase words[] = {
        {4, true, 0x12, [](CGraphic* g) { return dynamic_cast<CWPopIndirectWndObj<uint16_t>*>(g) != nullptr; }, 2},
        {4, false, 0x24, [](CGraphic* g) { return dynamic_cast<CWPopCaseWndObj<float>*>(g) != nullptr; }, 4},
        {4, true, 0x23, [](CGraphic* g) { return dynamic_cast<CWPopIndirectWndObj<uint32_t>*>(g) != nullptr; }, 4},
        {3, false, 0x21, [](CGraphic* g) { return dynamic_cast<CWEmbCaseWndObj<int32_t>*>(g) != nullptr; }, 4},
        {3, true, 0x13, [](CGraphic* g) { return dynamic_cast<CWEmbIndirectWndObj<uint16_t>*>(g) != nullptr; }, 2},
        {3, true, 0x11, [](CGraphic* g) { return dynamic_cast<CWEmbIndirectWndObj<int16_t>*>(g) != nullptr; }, 2},
    };
    std::vector<ObjectRecord> records = {BitWindowObject(popup), BitWindowObject(embedded)};
    // Depths run from 10 to 15 in table order, so row i is found again as child 10 + i, clear of
    // depths 1, 2 and 30.
    uint16_t depth = 10;
    for (const WordCase& w : words) {
        WordWindowRecord record;
        record.subtype = w.subtype;
        record.depth = depth++;
        record.indirect = w.indirect;
        record.valueType = w.valueType;
        record.value = Word();
        record.scriptId = 4;
        // Every word record carries its case list; indirect objects free it.
        record.cases = {WindowCase{Below(10), 1}, WindowCase{Below(20), 2}};
        records.push_back(WordWindowObject(record));
    }
    FixedWindowRecord fixed;
    fixed.depth = 30;
    fixed.screenNumber = 8;
    records.push_back(FixedWindowObject(fixed));

    EXPECT_TRUE(Build(records));
    // Two bit windows, six word windows and one fixed window make nine children. This must hold
    // before the lookups by depth mean anything.
    ASSERT_EQ(host->GetChildCount(), records.size());
    auto* bitPopup = dynamic_cast<CBPopupWndObj*>(host->GetChild(1));
    ASSERT_NE(bitPopup, nullptr);
    EXPECT_EQ(bitPopup->GetObjectID(), 31);
    // The screen kind sits in the high half of the id and the screen number in the low half: a
    // popup of screen 6 is 0x30006, the embedded one 0x20006.
    EXPECT_EQ(bitPopup->GetScreenID(), 0x30006u);
    EXPECT_EQ(bitPopup->GetWindowHandle(), kScreenWindow);
    EXPECT_EQ(bitPopup->GetDevice(0)->m_Device.m_nSize, 1);
    EXPECT_EQ(bitPopup->GetDevice(1), nullptr);
    uint8_t category = 0;
    uint8_t subtype = 0;
    bitPopup->GetObjTypeEx(category, subtype);
    EXPECT_EQ(category, OBJCAT_WINDOW);
    auto* bitEmbedded = dynamic_cast<CBEmbeddedWndObj*>(host->GetChild(2));
    ASSERT_NE(bitEmbedded, nullptr);
    EXPECT_EQ(bitEmbedded->GetScreenID(), 0x20006u);
    ASSERT_NE(bitEmbedded->GetDevice(1), nullptr);
    EXPECT_EQ(bitEmbedded->GetDevice(1)->m_Device.m_nSize, 2);
    for (size_t i = 0; i < std::size(words); ++i) {
        CGraphic* object = host->GetChild(uint32_t(10 + i));
        SCOPED_TRACE(i);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(words[i].isExpected(object));
        EXPECT_EQ(object->GetDevice(0)->m_Device.m_nSize, words[i].size);
    }
    auto* fixedObject = dynamic_cast<CFixedEmbeddedWndObj*>(host->GetChild(30));
    ASSERT_NE(fixedObject, nullptr);
    EXPECT_EQ(fixedObject->GetScreenID(), 0x20008u);

    // A fresh host starts without children, so the count of 1 below belongs to the second build
    // alone.
    host = std::make_unique<CBaseScreen>(nullptr, 0x60001, 320, 240, nullptr);
    EXPECT_FALSE(Build({BitWindowObject(popup)})) << "only embedded kinds set the walk flag";
    EXPECT_EQ(host->GetChildCount(), 1u);
}

TEST_F(WindowBuilderTest, ARecordThatNamesNoObjectOrRunsShortAddsNothing)
{
    testsupport::DebugLines log;
    CGraphicFactory factory;
    // Calls the dispatcher for one record, so false here means the record was refused, unlike the
    // walk flag that Build answers.
    const auto build = [&](const ObjectRecord& record) {
        return factory._CreateIndirectWindowObject(host.get(), Span(record.body), record.subtype, kScreenWindow);
    };
    // None of these four codes is among the value types that built an object in the test above.
    for (uint8_t valueType : {uint8_t(0x14), uint8_t(0x30), uint8_t(0x10), uint8_t(0x25)}) {
        WordWindowRecord record;
        record.valueType = valueType;
        record.value = Word();
        record.cases = {WindowCase{Below(10), 1}};
        EXPECT_FALSE(build(WordWindowObject(record))) << std::hex << int(valueType);
        DumpScreenSeed(WriteObjectList({WordWindowObject(record)}), false);
    }
    WordWindowRecord word;
    word.value = Word();
    // The subtype is passed by hand, apart from the record, so the word builder itself has to
    // refuse 5.
    EXPECT_FALSE(factory._CreateWordWindowObject(host.get(), Span(WordWindowObject(word).body), 5, kScreenWindow));
    EXPECT_FALSE(build(ObjectRecord(14, 6, WordWindowObject(word).body)));
    EXPECT_TRUE(factory._CreateFixedWindowObject(host.get(), Span(WordWindowObject(word).body), 1, kScreenWindow))
        << "another subtype builds nothing and answers true";

    BitWindowRecord bit;
    bit.bit = HwBit(1);
    ObjectRecord shortBit = BitWindowObject(bit);
    shortBit.body.chop(1);
    EXPECT_FALSE(build(shortBit));
    FixedWindowRecord fixed;
    ObjectRecord shortFixed = FixedWindowObject(fixed);
    shortFixed.body.chop(1);
    EXPECT_FALSE(build(shortFixed));
    ObjectRecord noCount = WordWindowObject(word);
    // The record has no cases, so its body ends with the case count and cutting one byte leaves
    // that count incomplete.
    noCount.body.chop(1);
    EXPECT_FALSE(build(noCount));
    DumpScreenSeed(WriteObjectList({shortBit, shortFixed, noCount}), false);

    // Every attempt above used the same host, so this one check covers them all, including the
    // fixed builder's true answer.
    EXPECT_EQ(host->GetChildCount(), 0u);
    EXPECT_FALSE(log.Lines().isEmpty());
}

TEST_F(WindowBuilderTest, ACaseListEndsAtAConditionTheParserRefuses)
{
    AddScreen(3, 1, 100, 60);
    AddScreen(3, 2, 100, 60);
    const CDeviceInfo value = Word();
    WordWindowRecord record;
    record.indirect = false;
    record.value = value;
    // The middle case has a reference kind that the parser refuses. Reading stops there, yet the
    // object is still built and keeps the case before it.
    testsupport::RangeRecord refused = Below(1000);
    refused.referenceKind = 99;
    record.cases = {WindowCase{Below(10), 1}, WindowCase{refused, 2}, WindowCase{Below(100), 2}};
    // The answer is ignored because a popup does not set the walk flag.
    Build({WordWindowObject(record)});
    auto* object = dynamic_cast<CWPopCaseWndObj<uint16_t>*>(host->GetChild(1));
    ASSERT_NE(object, nullptr);

    // 50 is not below 10 but is below 100, so a window would appear if the third case had been
    // read. Polling twice also rules out one that would show up a poll late.
    Set<uint16_t>(value, 50);
    object->MakeDrawRegion(nullptr, true);
    object->MakeDrawRegion(nullptr, true);
    EXPECT_EQ(object->GetTicket(), nullptr) << "the case after the refused condition was not read";
    // 5 satisfies the one case that was kept, which shows screen 1 as a popup: 0x30001.
    Set<uint16_t>(value, 5);
    object->MakeDrawRegion(nullptr, true);
    ASSERT_NE(object->GetTicket(), nullptr);
    EXPECT_EQ(object->GetTicket()->GetScreenID(), 0x30001u);
}

TEST_F(WindowBuilderTest, ScreensShownInsideWindowsOrPopupsHoldNoWindowObjects)
{
    BitWindowRecord record;
    record.subtype = 2;
    record.bit = HwBit(1);
    const QByteArray list = WriteObjectList({BitWindowObject(record), FixedWindowObject(FixedWindowRecord{})});
    DumpScreenSeed(list, true);
    // Both records are of kinds that Build turns into objects. Here they are passed over without
    // counting as a failure, hence true with no children.
    EXPECT_TRUE(CGraphicFactory().BuildScreenEmbedded(host.get(), Span(list), kScreenWindow, 0, 0));
    EXPECT_EQ(host->GetChildCount(), 0u);
}
