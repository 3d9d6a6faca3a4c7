/*
 * Takes item lists through the whole drop cycle: a list is written to a block, placed on the
 * clipboard or in mime data, judged on drag enter and drag over, and read back into another list.
 * The fixture gives each test a manager that accepts one format and one item type, and puts a
 * known text on the clipboard, which the tests of a process share. Items made by a drop are
 * appended to the target list and belong to its owner from then on.
 */
#include "kadkit/ui/DragDropManager.h"

#include "kadkit/DropPayload.h"
#include "kadkit/KadkitItem.h"
#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"
#include "platform/ByteWriter.h"

#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kItemType = 3;

// An item whose class is not in the class list: a block naming it must not
// make one.
class CUnlistedItem : public CKadkitItem {
public:
    const CKadRuntimeClass* GetRuntimeClass() const override { return &kClass; }
    static constexpr CKadRuntimeClass kClass = {"CUnlistedItem", 1, nullptr, nullptr};
};

// Owns the items in its list, those given to Add as well as those a drop appends, and deletes them
// when it goes out of scope. It must not be copied, since both copies would delete the same items.
struct Items {
    std::vector<CKadkitItem*> list;
    ~Items() { qDeleteAll(list); }
    // The default argument is evaluated anew on each call, so Add without an item makes a fresh
    // one each time.
    CKadkitItem* Add(const QString& name, CKadkitItem* item = new CKadkitItem)
    {
        item->SetName(name);
        item->SetType(kItemType);
        list.push_back(item);
        return item;
    }
};

class DragDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // With a known text in place, a test can tell an untouched clipboard from one that was
        // cleared or filled.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        manager.AddDropFormat(_GetKadClipFormat());
        manager.AddDropKadItemType(kItemType);
    }

    // The caller owns the result. Where a test passes Carrying(...).get() straight to a call, the
    // temporary lives until that full expression ends, so the pointer stays good for the call.
    std::unique_ptr<QMimeData> Carrying(uint16_t format, const QByteArray& block)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(kadkit::ClipboardFormatMime(format), block);
        return data;
    }

    CDragDropManager manager;
};

TEST_F(DragDrop, AnEmptyListPreparesNothingAndLeavesTheClipboard)
{
    std::vector<CKadkitItem*> none;
    int effect = 0;
    // An empty list gives 0 for both values of the first argument, and neither the clipboard nor
    // effect changes.
    EXPECT_EQ(manager.PrepareDrop(1, _GetKadClipFormat(), kItemType, none, &effect), 0);
    EXPECT_EQ(manager.PrepareDrop(0, _GetKadClipFormat(), kItemType, none, &effect), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(effect, 0);
}

TEST_F(DragDrop, ItemsRoundTripThroughTheClipboardAndAreAppended)
{
    Items source;
    source.Add("Alpha")->SetDescription("first");
    source.Add("Beta");
    ASSERT_EQ(manager.PrepareDrop(1, _GetKadClipFormat(), kItemType, source.list, nullptr), 1);
    EXPECT_EQ(_IsPastableClipboardData(kItemType), 1);
    // The item type in the block counts, not just the format: the same clipboard contents are
    // refused when type 4 is asked for.
    EXPECT_EQ(_IsPastableClipboardData(kItemType + 1), 0);
    EXPECT_EQ(manager.IsAvailabePaste(), 1);

    Items target;
    target.Add("Already");
    // With null data DoDrop reads the clipboard that PrepareDrop filled. The new items go behind
    // "Already", so they start at index 1.
    EXPECT_EQ(manager.DoDrop(target.list, nullptr, _GetKadClipFormat()), 1);
    ASSERT_EQ(target.list.size(), 3u);
    EXPECT_EQ(target.list[1]->GetName(), "Alpha");
    EXPECT_EQ(target.list[1]->GetDescription(), "first");
    EXPECT_EQ(target.list[2]->GetName(), "Beta");
    EXPECT_EQ(target.list[2]->GetType(), kItemType);
}

TEST_F(DragDrop, EnterIsDecidedByTheFirstListedFormatAndTheItemType)
{
    Items items;
    items.Add("One");
    const uint16_t other = kadkit::RegisterClipboardFormat("Some other format");
    const auto data = Carrying(_GetKadClipFormat(), kadkit::WriteDropPayload(kItemType, items.list));
    EXPECT_EQ(manager.OnDragEnter(data.get()), 1);
    // The result is the drop effect: 1 with Control held and 2 without, the values Windows uses
    // for copy and move.
    EXPECT_EQ(manager.OnDragOver(data.get(), kadkit::kKeyControl | kadkit::kKeyLButton, {}), 1);
    EXPECT_EQ(manager.OnDragOver(data.get(), kadkit::kKeyLButton, {}), 2);

    const auto otherType = Carrying(_GetKadClipFormat(), kadkit::WriteDropPayload(kItemType + 1, items.list));
    EXPECT_EQ(manager.OnDragEnter(otherType.get()), 0);
    EXPECT_EQ(manager.OnDragOver(otherType.get(), kadkit::kKeyControl, {}), 0);

    // This manager accepts the carried format too, but lists another one first. The data lacks
    // that first format, so the drag is refused.
    CDragDropManager otherFirst;
    otherFirst.AddDropFormat(other);
    otherFirst.AddDropFormat(_GetKadClipFormat());
    otherFirst.AddDropKadItemType(kItemType);
    EXPECT_EQ(otherFirst.OnDragEnter(data.get()), 0);
    EXPECT_EQ(otherFirst.OnDragEnter(nullptr), 0);
}

TEST_F(DragDrop, FormatsAndTypesAreListedOnce)
{
    CDragDropManager fresh;
    EXPECT_EQ(fresh.AddDropFormat(0xC123), 1);
    EXPECT_EQ(fresh.AddDropFormat(0xC123), 0);
    // Zero is refused both as a format and as an item type. Repeats differ: a format listed twice
    // gives 0, while a repeated item type still gives 1, so that 1 does not mean the type was new.
    EXPECT_EQ(fresh.AddDropFormat(0), 0);
    EXPECT_EQ(fresh.AddDropKadItemType(0), 0);
    EXPECT_EQ(fresh.AddDropKadItemType(7), 1);
    EXPECT_EQ(fresh.AddDropKadItemType(7), 1);
    EXPECT_EQ(kadkit::RegisterClipboardFormat("Farview common clipboard format"), _GetKadClipFormat());
}

TEST_F(DragDrop, ACopiedFileListCarriesTheShellBlockAndTheUrls)
{
    EXPECT_EQ(_CopyFileToClipboard({"/a.b"}), 1);
    // The 32 bytes are the 20-byte header of the Windows file drop block, then "/a.b" as four
    // UTF-16 units with its ending zero (10 bytes) and the zero that ends the list (2 bytes).
    EXPECT_EQ(kadkit::FileDropBlock({"/a.b"}).size(), 32);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data("application/x-farview-file-drop"), kadkit::FileDropBlock({"/a.b"}));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toLocalFile(), "/a.b");
}

TEST_F(DragDrop, PlainTextIsCutAtCarriageReturnLineFeeds)
{
    QStringList lines{"kept"};
    auto data = std::make_unique<QMimeData>();
    // The length of 21 is 20 bytes of text and the literal's closing zero, which must not show up
    // in a line. The lone line feed does not cut, and the pair at the end leaves an empty last
    // line. The lines are added after "kept".
    data->setData("text/plain", QByteArray("one\r\ntwo\nstill two\r\n", 21));
    EXPECT_EQ(manager.GetCFText(&lines, data.get()), 1);
    EXPECT_EQ(lines, QStringList({"kept", "one", "two\nstill two", ""}));
    EXPECT_EQ(manager.GetCFText(nullptr, data.get()), 0);
    EXPECT_EQ(manager.GetCFText(&lines, Carrying(_GetKadClipFormat(), "x").get()), 0);
}

// Blocks from other processes that must make nothing, or stop where they go wrong.
TEST_F(DragDrop, HostileBlocksAreRefused)
{
    Items listed;
    listed.Add("Good");
    Items unlisted;
    unlisted.Add("Bad", new CUnlistedItem);
    Items mixed;
    mixed.Add("Good");
    mixed.Add("Bad", new CUnlistedItem);

    platform::ByteWriter huge;
    huge.WriteU32(kItemType);
    // The head announces 0x10000000 items while only 64 bytes follow, so a reader that believed
    // the count would run far past the block.
    huge.WriteU32(0x10000000);
    huge.WriteZeros(64);

    struct Case {
        const char* what;
        QByteArray block;
        // Items made before the block goes wrong stay in the list although DoDrop returns 0, so a
        // caller cannot take 0 to mean that the list is unchanged.
        size_t itemsMade;
    } cases[] = {
        {"an item type not accepted", kadkit::WriteDropPayload(kItemType + 1, listed.list), 0},
        {"a count beyond the block", huge.Data(), 0},
        {"a class not in the class list", kadkit::WriteDropPayload(kItemType, unlisted.list), 0},
        {"a good item, then one not in the list", kadkit::WriteDropPayload(kItemType, mixed.list), 1},
        {"a block cut inside the item", kadkit::WriteDropPayload(kItemType, listed.list).chopped(3), 0},
        {"a block cut inside the head", QByteArray("\x03\x00", 2), 0},
    };
    for (const Case& c : cases) {
        Items out;
        EXPECT_EQ(manager.DoDrop(out.list, Carrying(_GetKadClipFormat(), c.block).get(), _GetKadClipFormat()), 0)
            << c.what;
        EXPECT_EQ(out.list.size(), c.itemsMade) << c.what;
    }
}

}  // namespace
