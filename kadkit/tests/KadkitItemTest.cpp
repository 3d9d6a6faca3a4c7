/*
 * Checks items, arrays of items, the class registry and the result list through return values,
 * stored bytes and recorded messages. An item stores a head of type, state word, name and
 * description, then hands the archive to OnSerialize for a derived body. An array keeps its
 * children under unique names and passes queries down to them, but its stored form leaves them
 * out. Window messages land in a RecordingPoster, which a ScopedPoster puts in place before
 * anything is sent.
 */
#include "kadkit/KadArchive.h"
#include "kadkit/KadItemArray.h"
#include "kadkit/KadResults.h"
#include "kadkit/KadkitItem.h"
#include "kadkit/MainWindow.h"

#include "kadkit/tests/QtPrint.h"

#include "include/UserMessages.h"
#include "platform/Poster.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A derived item as the online project is one: its own body after the head.
class BodyItem : public CKadkitItem {
public:
    uint32_t m_body = 0;
    int m_bodyCalls = 0;
    int m_parentChanges = 0;

protected:
    // Runs after the head in both directions. On loading it is reached only if the whole head was
    // read, which m_bodyCalls makes visible.
    void OnSerialize(CKadArchive& ar) override
    {
        ++m_bodyCalls;
        if (ar.IsStoring())
            ar.WriteU32(m_body);
        else
            m_body = ar.ReadU32();
    }
    void OnSetParent() override { ++m_parentChanges; }
};

// A child that counts what the array passes down.
class CountingItem : public CKadkitItem {
public:
    explicit CountingItem(const QString& name, unsigned answer = 1) : m_answer(answer) { SetName(name); }
    unsigned Find(void*, CKadResults*) override { return m_answer; }
    // Ten times the Find answer, so a sum built from the wrong call shows: answers 2 and 3 give 5
    // for Find and 50 here.
    unsigned XRef(CKadResults*) override { return m_answer * 10; }
    void MessageToDescendants(uint32_t, uintptr_t, intptr_t, int) override { ++m_messages; }
    void PostSerialize() override { ++m_postSerialize; }
    int m_messages = 0;
    int m_postSerialize = 0;

private:
    unsigned m_answer;
};

QByteArray Store(CKadkitItem& item)
{
    CKadArchive ar;
    item.Serialize(ar);
    return ar.Data();
}

TEST(KadkitItem, FreshItemStoresItsHeadByteForByte)
{
    BodyItem item;
    item.SetType(3);
    item.m_body = 0xA1B2C3D4;
    // Type in four bytes, state word 0x81 in eight, two empty strings of four each, then the body:
    // 24 bytes, numbers low byte first.
    EXPECT_EQ(Store(item).toHex(), QByteArray("03000000" "8100000000000000" "fffeff00" "fffeff00" "d4c3b2a1"));

    item.SetName(QString(300, 'n'));
    item.SetDescription(QStringLiteral("d"));
    const QByteArray bytes = Store(item);
    // The name starts at 12, after type and state word. Its head ends at 18 and 300 characters
    // take 600 bytes, so the description starts at 618.
    EXPECT_EQ(bytes.mid(12, 6).toHex(), QByteArray("fffeffff2c01"));
    EXPECT_EQ(bytes.mid(18 + 600, 6).toHex(), QByteArray("fffeff016400"));
}

TEST(KadkitItem, HeadRoundTripsAndTheStateWordIsTakenWhole)
{
    BodyItem source;
    source.SetType(3);
    source.SetName(QString::fromUtf16(u"Projekt \u00e9\u4e2d"));
    source.SetDescription(QStringLiteral("panel 192.168.0.5"));
    // From the fresh 0x81, setting bit 2 gives 0x85 and clearing bit 7 leaves 0x05. The copy also
    // starts at 0x81, so it reaches 0x05 only if loading replaces the word instead of adding bits.
    source.SetState(2, 1);
    source.SetState(7, 0);
    source.m_body = 42;
    const QByteArray bytes = Store(source);

    BodyItem copy;
    CKadArchive in(bytes);
    copy.Serialize(in);
    EXPECT_TRUE(in.IsOk());
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(copy.GetType(), 3u);
    EXPECT_EQ(copy.GetName(), source.GetName());
    EXPECT_EQ(copy.GetDescription(), source.GetDescription());
    EXPECT_EQ(copy.GetStateWord(), 0x05u);
    EXPECT_EQ(copy.m_body, 42u);
    EXPECT_EQ(Store(copy), bytes);

    // A stored high half comes back as it was written.
    QByteArray high = bytes;
    // The state word takes bytes 4 to 11, so byte 8 holds its bits 32 to 39.
    high[8] = 0x12;
    CKadArchive in2(high);
    copy.Serialize(in2);
    EXPECT_EQ(copy.GetStateWord(), 0x1200000005ull);
}

TEST(KadkitItem, TruncatedHeadLeavesTheItemAsItWas)
{
    BodyItem source;
    source.SetType(9);
    source.SetName(QStringLiteral("new name"));
    const QByteArray bytes = Store(source);
    // The body is the last 4 of 40 bytes, so the cuts from 0 to 35 all fall in the head. Even a
    // cut after the complete name leaves the old one: the head is taken over whole or not at all.
    for (qsizetype cut = 0; cut < bytes.size() - 4; ++cut) {
        BodyItem target;
        target.SetName(QStringLiteral("old"));
        CKadArchive in(bytes.left(cut));
        target.Serialize(in);
        EXPECT_FALSE(in.IsOk()) << cut;
        EXPECT_EQ(target.GetName(), QStringLiteral("old")) << cut;
        EXPECT_EQ(target.GetType(), 0u) << cut;
        EXPECT_EQ(target.m_bodyCalls, 0) << cut;
    }
}

TEST(KadkitItem, StateBits)
{
    CKadkitItem item;
    EXPECT_EQ(item.GetStateWord(), 0x81u);
    EXPECT_EQ(item.GetState(0), 1);
    EXPECT_EQ(item.GetState(7), 1);
    EXPECT_EQ(item.SetState(31, 1), 1);
    EXPECT_EQ(item.GetState(31), 1);
    // The result tells whether the call worked, not the old bit. Bit 40 cannot be set but reads as
    // 0, since loading may fill the high half; 64 lies outside the word and reads as -1.
    EXPECT_EQ(item.SetState(40, 1), 0);
    EXPECT_EQ(item.SetState(64, 1), 0);
    EXPECT_EQ(item.GetStateWord(), 0x80000081u);
    EXPECT_EQ(item.GetState(40), 0);
    EXPECT_EQ(item.GetState(64), -1);
    EXPECT_EQ(item.SetState(0, 0), 1);
    EXPECT_EQ(item.GetStateWord(), 0x80000080u);
}

TEST(KadkitItem, ModifiedNotificationFollowsBitSevenAndSeesTheOldFlag)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster scoped(poster);
    kadkit::SetMainWindow(77);
    CKadkitItem item;
    // Starts at -1 so that a handler that did not run cannot pass for an old flag of 0.
    int seen = -1;
    poster.SetSendHandler([&](const platform::PostedMessage&) {
        seen = item.IsModified();
        return 0;
    });

    item.SetModifiedFlag(1);
    ASSERT_EQ(poster.Count(UM_ITEM_MODIFIED), 1u);
    const platform::PostedMessage m = poster.Messages().front();
    EXPECT_EQ(m.window, 77u);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_TRUE(m.sent);
    // The message goes out before the flag changes, so a receiver finds the new value in wParam
    // while the item still answers with the old one.
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(item.IsModified(), 1);

    // With bit 7 clear the flag changes but nothing is sent; further down, window 0 keeps it
    // silent even with the bit set.
    item.SetState(7, 0);
    item.SetModifiedFlag(0);
    EXPECT_EQ(poster.Count(UM_ITEM_MODIFIED), 1u);
    EXPECT_EQ(item.IsModified(), 0);

    kadkit::SetMainWindow(0);
    item.SetState(7, 1);
    item.SetModifiedFlag(1);
    EXPECT_EQ(poster.Count(UM_ITEM_MODIFIED), 1u);
}

TEST(KadkitItem, AssignmentComparisonAndAncestors)
{
    CKadItemArray root;
    root.SetType(3);
    auto* child = new BodyItem;
    child->SetName("screen");
    child->SetType(5);
    ASSERT_EQ(root.Add(child), 0);
    EXPECT_EQ(child->m_parentChanges, 1);
    // The search starts at the item itself: type 5 finds the child, type 3 its parent.
    EXPECT_EQ(child->GetAncestor(3), &root);
    EXPECT_EQ(child->GetAncestor(5), child);
    EXPECT_EQ(child->GetAncestor(8), nullptr);

    CKadkitItem other;
    child->SetModifiedFlag(1);
    // Assignment from a pointer copies the parent link too, though root does not gain a child. The
    // modified flag is neither copied nor compared: child has 1, other has 0, and they count as
    // equal.
    other = child;
    EXPECT_EQ(other == child, 1);
    EXPECT_EQ(other.GetParent(), &root);
    EXPECT_EQ(other.IsModified(), 0);
    other.SetName("Screen");
    EXPECT_EQ(other == child, 0);
    EXPECT_EQ(other != child, 1);
    EXPECT_EQ(other.OpenView(), 0);
    EXPECT_EQ(other.GetDecoratedName(), "Screen");
}

TEST(KadItemArray, ChildrenAreIndexedByUniqueNames)
{
    CKadItemArray array;
    auto* a = new CountingItem("a");
    auto* b = new CountingItem("b");
    EXPECT_EQ(array.Add(a), 0);
    EXPECT_EQ(array.Add(b), 1);
    EXPECT_EQ(array.Add(nullptr), -1);

    // On the stack, because a refused item stays with the caller and gets no parent.
    CountingItem duplicate("a");
    EXPECT_EQ(array.Add(&duplicate), -1);
    EXPECT_EQ(duplicate.GetParent(), nullptr);
    EXPECT_EQ(array.InsertAt(0, &duplicate), 0);

    auto* c = new CountingItem("c");
    EXPECT_EQ(array.InsertAt(5, c), 0);  // past the end
    EXPECT_EQ(array.InsertAt(-1, c), 0);
    EXPECT_EQ(array.InsertAt(1, c), 1);
    EXPECT_EQ(array.GetAt(0), a);
    EXPECT_EQ(array.GetAt(1), c);
    EXPECT_EQ(array.GetAt(2), b);
    EXPECT_EQ(array.GetAt(3), nullptr);
    EXPECT_EQ(array.GetAt(-1), nullptr);
    EXPECT_EQ(array.IsModified(), 0);  // adding does not mark

    EXPECT_EQ(array.Rename("a", "b"), 0);
    EXPECT_EQ(array.Rename("zz", "y"), 0);
    EXPECT_EQ(array.IsModified(), 0);
    // Names differ by case, so "A" is free. The lookup entry and the item's own name change
    // together.
    EXPECT_EQ(array.Rename("a", "A"), 1);
    EXPECT_EQ(array.Lookup("A"), a);
    EXPECT_EQ(array.Lookup("a"), nullptr);
    EXPECT_EQ(a->GetName(), "A");
    EXPECT_EQ(array.IsModified(), 1);

    array.SetModifiedFlag(0);
    EXPECT_EQ(array.Remove(QStringLiteral("missing")), 0);
    EXPECT_EQ(array.Remove(c), 1);
    EXPECT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.Lookup("c"), nullptr);
    EXPECT_EQ(array.IsModified(), 1);

    // Cleared first so that the check below sees RemoveAll alone, which does not mark the array,
    // unlike Remove.
    array.SetModifiedFlag(0);
    array.RemoveAll();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.Lookup("A"), nullptr);
    EXPECT_EQ(array.IsModified(), 0);
}

TEST(KadItemArray, ModifiedFlagsAndAggregation)
{
    CKadItemArray parent;
    auto* inner = new CKadItemArray;
    inner->SetName("inner");
    auto* x = new CountingItem("x", 2);
    auto* y = new CountingItem("y", 3);
    parent.Add(inner);
    parent.Add(x);
    inner->Add(y);

    // y lies under inner, and inner under parent. A child's flag shows in both arrays above it;
    // clearing runs down to y, while setting stays at the array.
    y->SetModifiedFlag(1);
    EXPECT_EQ(parent.IsModified(), 1);
    EXPECT_EQ(inner->IsModified(), 1);
    parent.SetModifiedFlag(0);
    EXPECT_EQ(y->IsModified(), 0);
    parent.SetModifiedFlag(1);
    EXPECT_EQ(x->IsModified(), 0);  // setting marks the array alone

    EXPECT_EQ(parent.Find(nullptr, nullptr), 5u);
    EXPECT_EQ(parent.XRef(nullptr), 50u);
    parent.PostSerialize();
    EXPECT_EQ(x->m_postSerialize, 1);
    EXPECT_EQ(y->m_postSerialize, 1);

    // With a last argument of 0 not even the direct child x is called; with 1 the call passes
    // through inner to y.
    parent.MessageToDescendants(1, 2, 3, 0);
    EXPECT_EQ(x->m_messages + y->m_messages, 0);
    parent.MessageToDescendants(1, 2, 3, 1);
    EXPECT_EQ(x->m_messages, 1);
    EXPECT_EQ(y->m_messages, 1);

    EXPECT_EQ(parent.GetFirstChild(0), inner);
    EXPECT_EQ(parent.GetKadItemArray(), &parent);
    EXPECT_EQ(x->GetKadItemArray(), nullptr);
    // The children are not part of the array's document form.
    CKadArchive ar;
    parent.Serialize(ar);
    // The head alone: 4 bytes of type, 8 of state and 4 for each empty string.
    EXPECT_EQ(ar.Data().size(), 20);
}

TEST(KadItemArray, ClassesAreRegisteredByName)
{
    const CKadRuntimeClass* cls = CKadRuntimeClass::FromName("CKadItemArray");
    ASSERT_EQ(cls, CKadItemArray::GetThisClass());
    EXPECT_TRUE(cls->IsDerivedFrom(CKadkitItem::GetThisClass()));
    EXPECT_EQ(cls->m_wSchema, 1u);
    // The new object belongs to the caller, which deletes it through the base pointer.
    CKadkitItem* made = cls->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), cls);
    EXPECT_NE(made->GetKadItemArray(), nullptr);
    delete made;
    EXPECT_EQ(CKadRuntimeClass::FromName("CKadkitItem"), CKadkitItem::GetThisClass());
    EXPECT_EQ(CKadRuntimeClass::FromName("CNothing"), nullptr);
}

TEST(KadResults, ListOwnsResultsAndTellsItsWindow)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster scoped(poster);
    CKadkitItem item;
    CKadResults list;
    list.Add(new CKadResult(1, 2, &item, nullptr, "first"), 1);  // no window yet
    EXPECT_EQ(poster.Messages().size(), 0u);

    list.SetParentWnd(9);
    auto* second = new CKadResult(3, 4, &item, nullptr, "second", "D100");
    list.Add(second, 1);
    // The 0 keeps this addition silent, so the only message is the one for second.
    list.Add(new CKadResult, 0);
    ASSERT_EQ(poster.Messages().size(), 1u);
    EXPECT_EQ(poster.Messages()[0].message, UM_RESULT_ADDED);
    EXPECT_EQ(poster.Messages()[0].wParam, reinterpret_cast<uintptr_t>(second));

    CKadResults other;
    // Append makes new result objects with the same fields, while the item they point to is
    // shared.
    other.Append(list, 0);
    ASSERT_EQ(other.GetSize(), 3);
    EXPECT_NE(other.GetAt(1), second);
    EXPECT_EQ(other.GetAt(1)->GetDevice(), "D100");
    EXPECT_EQ(other.GetAt(1)->GetItem(), &item);
    EXPECT_EQ(other.GetAt(1)->GetPostion(), 4u);
    EXPECT_EQ(other.GetAt(3), nullptr);
    EXPECT_EQ(other.GetAt(-1), nullptr);

    // Appending a list to itself has to stop at the 3 results it began with, or it would go on
    // copying its own additions.
    list.Append(list, 0);  // each result once
    EXPECT_EQ(list.GetSize(), 6);

    poster.Clear();
    list.Reset();
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>({UM_RESULTS_RESET}));
}

}  // namespace
