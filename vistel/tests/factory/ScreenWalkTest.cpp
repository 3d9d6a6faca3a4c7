/*
 * Tests how the factory walks a list of object records: a 16-bit count, then per record a
 * category, a subtype, a stored length and a body. Build runs the walk of a base screen and
 * BuildEmbedded the embedded one, both on the same fixture screen, while the fixture's builders
 * note their calls in the shared calls vector. The tests read that vector, the screen's children
 * and the debug log to see which builders ran, with which arguments, and where the walk stopped.
 * As calls keeps growing, a test that counts again after another walk clears it first. The last
 * test covers the object container by itself.
 */
#include "vistel/factory/ObjectContainer.h"
#include "vistel/tests/factory/FactoryFixture.h"

using testsupport::ObjectRecord;
using testsupport::WriteObjectList;

namespace {

class ScreenWalkTest : public BuilderTableTest {
protected:
    ScreenWalkTest() { screen.SetScreenType(CGraphic::kScreenTypeBase); }

    // The window 0x77 and the context 0xC0 are marker values; the argument test looks for them
    // again in the recorded calls.
    bool Build(const QByteArray& list)
    {
        DumpScreenSeed(list, false);
        return factory.BuildScreen(&screen, Span(list), 0x77, 0xC0);
    }
    bool BuildEmbedded(const QByteArray& list, uint16_t extra = 9)
    {
        DumpScreenSeed(list, true);
        return factory.BuildScreenEmbedded(&screen, Span(list), 0x77, 0xC0, extra);
    }
    // Reduces the recorded calls to their categories in call order, so one comparison checks both
    // which builders ran and in what sequence.
    std::vector<uint8_t> Categories() const
    {
        std::vector<uint8_t> seen;
        for (const BuilderCall& call : calls)
            seen.push_back(call.category);
        return seen;
    }

    CGraphicFactory factory;
    CBaseScreen screen{nullptr, 0x60001, 800, 600, nullptr};
};

}  // namespace

TEST_F(ScreenWalkTest, AnEmptyListBuildsNothingAndOnlyTheEmbeddedWalkSucceeds)
{
    // This list still holds its count word, with the value zero. The default QByteArray further
    // down lacks even that, which is why only that walk has to leave a log line.
    const QByteArray empty = WriteObjectList({});
    EXPECT_FALSE(Build(empty));
    EXPECT_TRUE(BuildEmbedded(empty));
    EXPECT_EQ(screen.GetChildCount(), 0u);
    EXPECT_TRUE(calls.empty());

    testsupport::DebugLines log;
    EXPECT_FALSE(Build(QByteArray()));
    EXPECT_EQ(log.Lines().size(), 1);
}

TEST_F(ScreenWalkTest, TheProductFilterPostsOneNoticePerUnsupportedRecordAndPassesSwitch68Silently)
{
    // The two records of category 16 account for the two notices. Switch 68 gives neither a notice
    // nor a call, and switch 67 at the end shows that the walk went on past all of them.
    const QByteArray list = WriteObjectList({{16, 1, QByteArray(3, 'x')},
                                             {1, 68, QByteArray(1, 5)},
                                             {16, 2, QByteArray()},
                                             {1, 67, QByteArray(1, 6)}});
    Build(list);
    EXPECT_EQ(poster.Count(UM_UNSUPPORTED_ITEM), 2u);
    for (const platform::PostedMessage& message : poster.Messages())
        EXPECT_EQ(message.window, kMainWindow);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].subtype, 67);
}

TEST_F(ScreenWalkTest, CategoriesWithoutBuilderArePassedOverAndTheWalkStaysInStep)
{
    for (uint8_t category : {0, 8, 9, 10, 12, 17, 200}) {
        SCOPED_TRACE(category);
        calls.clear();
        // A new screen for each category keeps the child count at exactly the two objects of this
        // pass.
        CBaseScreen target(nullptr, 0x60002, 800, 600, nullptr);
        // The first body byte serves as the id of the built object. The middle record carries id
        // 7, so finding no child 7 shows that its body was skipped and not taken for an object.
        const QByteArray list = WriteObjectList({{2, 1, QByteArray("\x05\x01", 2)},
                                                 {category, 3, QByteArray("\x07\x07\x07", 3)},
                                                 {2, 4, QByteArray("\x06", 1)}});
        factory.BuildScreen(&target, Span(list), 0, 0);
        ASSERT_EQ(Categories(), (std::vector<uint8_t>{2, 2}));
        EXPECT_EQ(calls[1].body, QByteArray("\x06", 1));
        EXPECT_EQ(target.GetChildCount(), 2u);
        EXPECT_EQ(target.GetChild(7), nullptr);
    }
}

TEST_F(ScreenWalkTest, TheNextRecordStartsAfterTheStoredLengthWhateverTheBuilderRead)
{
    // The first builder reads nothing of its 12 bytes, the second would read
    // past its 2 bytes: each still gets exactly its own body.
    CGraphicFactory::SetBuilder(3, [this](CGraphicFactory&, const CGraphicFactory::RecordArgs& args) {
        // This builder replaces the one that records calls for category 3, so it has to add its
        // own entry or Categories() would miss it.
        calls.push_back({3, args.subtype, QByteArray(reinterpret_cast<const char*>(args.body.data()),
                                                     qsizetype(args.body.size()))});
        // Four bytes are asked for and only two are there, so the builder answers false. The third
        // record must be built all the same.
        platform::ByteReader in(args.body);
        in.ReadU32();
        return in.Ok();
    });
    const QByteArray list = WriteObjectList({{5, 1, QByteArray(12, '\x00')},
                                             {3, 1, QByteArray("\x01\x02", 2)},
                                             {5, 2, QByteArray("\x00\xAB", 2)}});
    Build(list);
    ASSERT_EQ(Categories(), (std::vector<uint8_t>{5, 3, 5}));
    EXPECT_EQ(calls[0].body.size(), 12);
    EXPECT_EQ(calls[1].body, QByteArray("\x01\x02", 2));
    EXPECT_EQ(calls[2].body, QByteArray("\x00\xAB", 2));
}

TEST_F(ScreenWalkTest, TheWalkHandsEachCategoryItsArguments)
{
    // The order 1, 2, 3, 13, 6 fixes the indexes used below: calls[2] is category 3 and calls[3]
    // is category 13, the two that are checked for the extra value.
    const QByteArray list = WriteObjectList({{1, 1, {}}, {2, 1, {}}, {3, 1, {}}, {13, 1, {}}, {6, 1, {}}});
    BuildEmbedded(list, 9);
    ASSERT_EQ(Categories(), (std::vector<uint8_t>{1, 2, 3, 13, 6}));
    EXPECT_EQ(calls[0].hwnd, 0x77u);
    EXPECT_EQ(calls[1].hwnd, 0u) << "lamps get no window";
    EXPECT_EQ(calls[2].extra, 9u);
    EXPECT_EQ(calls[3].extra, 9u);
    for (const BuilderCall& call : calls)
        EXPECT_EQ(call.context, 0xC0u);

    calls.clear();
    Build(list);
    EXPECT_EQ(calls[2].extra, 0u) << "a base screen's walk passes no extra";
    EXPECT_EQ(calls[3].extra, 0u);
}

TEST_F(ScreenWalkTest, TheWalkFlagAndWindowObjectsDependOnTheWalk)
{
    struct Case {
        ObjectRecord record;
        bool baseFlag;
        bool embeddedBuilds;
    };
    // The flag Build returns depends on the kind of record, not on whether it was built: category
    // 5 gives false, category 4 gives true, and category 14 gives true only for subtypes 2, 3 and
    // 5. The embedded walk answers true for each row but calls no builder for category 14.
    const Case cases[] = {
        {{4, 1, {}}, true, true},
        {{14, 1, {}}, false, false},
        {{14, 2, {}}, true, false},
        {{14, 3, {}}, true, false},
        {{14, 4, {}}, false, false},
        {{14, 5, {}}, true, false},
        {{5, 1, {}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.record.category) << "/" << int(c.record.subtype));
        const QByteArray list = WriteObjectList({c.record});
        EXPECT_EQ(Build(list), c.baseFlag);
        calls.clear();
        EXPECT_TRUE(BuildEmbedded(list));
        EXPECT_EQ(calls.size(), c.embeddedBuilds ? 1u : 0u);
        calls.clear();
    }
}

TEST_F(ScreenWalkTest, OnlyTheBaseWalkStampsWhatARecordBuilt)
{
    // Only the first record leaves an object, with id 4. Category 9 has no builder, and the
    // category 5 record with first byte 0 builds nothing.
    const QByteArray list = WriteObjectList({{6, 3, QByteArray("\x04", 1)}, {9, 1, QByteArray("\x05", 1)},
                                             {5, 2, QByteArray("\x00", 1)}});
    Build(list);
    uint8_t category = 0;
    uint8_t subtype = 0;
    ASSERT_NE(screen.GetChild(4), nullptr);
    screen.GetChild(4)->GetObjTypeEx(category, subtype);
    EXPECT_EQ(category, 6);
    EXPECT_EQ(subtype, 3) << "a later record that built nothing stamps nothing";

    // The variable category still holds 6 from the check above, so the 0 expected at the end must
    // have been written by GetObjTypeEx.
    CBaseScreen embedded(nullptr, 0x30001, 100, 100, nullptr);
    factory.BuildScreenEmbedded(&embedded, Span(list), 0, 0, 0);
    ASSERT_NE(embedded.GetChild(4), nullptr);
    embedded.GetChild(4)->GetObjTypeEx(category, subtype);
    EXPECT_EQ(category, 0);
}

TEST_F(ScreenWalkTest, AListThatRunsShortStopsAtTheLastWholeRecord)
{
    const QByteArray whole = WriteObjectList({{2, 1, QByteArray("\x00\x01\x02", 3)}, {2, 2, QByteArray(6, '\x00')}});
    struct Case {
        const char* what;
        QByteArray list;
        size_t built;
    };
    // A record head takes 4 bytes, so the first record ends at 2 + 4 + 3 = 9. Two bytes more cut
    // the second head in half, and dropping the last byte of the list cuts the second body.
    const Case cases[] = {
        {"count word cut", whole.left(1), 0},
        {"count larger than the records", WriteObjectList({{2, 1, {}}}, 5), 1},
        {"second head cut", whole.left(2 + 7 + 2), 1},
        {"second body cut", whole.left(whole.size() - 1), 1},
        {"length past the end", WriteObjectList({{2, 1, QByteArray(4, '\x00'), 0xFFFF}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // The log is opened anew for each case, so the line it must contain comes from this walk.
        testsupport::DebugLines log;
        // A copy of exactly the bytes given, so that ASan sees any over-read.
        std::vector<uint8_t> bytes(c.list.begin(), c.list.end());
        factory.BuildScreen(&screen, bytes, 0, 0);
        EXPECT_EQ(calls.size(), c.built);
        EXPECT_FALSE(log.Lines().isEmpty());
    }
}

TEST(ObjectContainerTest, AnIdIsTakenOnceAndTheNoIdIsNeverStored)
{
    TestObject first;
    TestObject second;
    CObjectContainer map;
    map.Insert(CObjectContainer::kNoId, &first);
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.Find(CObjectContainer::kNoId), nullptr);
    map.Insert(12, &first);
    // The id is already taken, so this insert must neither replace the first object nor raise the
    // count.
    map.Insert(12, &second);
    EXPECT_EQ(map.Find(12), &first);
    EXPECT_EQ(map.Find(13), nullptr);
    EXPECT_EQ(map.GetCount(), 1u);
}
