/*
 * Drives the checkable group box and the check box tree as live widgets and compares the states
 * they end in. Group boxes and edits are laid out side by side on a Page, which records the
 * messages that title clicks send, so the tests can check both which edits are enabled and who was
 * told. The tree tests share one small tree in which a single item carries the image marked as
 * uncheckable. Both fixtures have WithApplication as a base because their widget members need the
 * application object first.
 */
#include "kadkit/ui/CheckBoxTree.h"
#include "kadkit/ui/CheckableGroupBox.h"

#include "include/UserMessages.h"
#include "kadkit/tests/TestApplication.h"
#include "platform/QtPoster.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A dialog page that counts the group box messages it gets.
class Page : public QWidget {
public:
    bool event(QEvent* e) override
    {
        // The type check makes the cast below valid. Other platform messages are swallowed without
        // being recorded, while ordinary Qt events must still reach QWidget for the page to show
        // and take input.
        if (e->type() == platform::MessageEvent::EventType()) {
            auto* m = static_cast<platform::MessageEvent*>(e);
            if (m->Message() == UM_CHECKABLE_GROUP_CLICKED)
                groups.push_back(m->LParam());
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<intptr_t> groups;
};

class GroupBox : public ::testing::Test, WithApplication {
protected:
    // A box at 10,10 200x100 with two edits inside (the second disabled
    // from the start) and one outside.
    CCheckableGroupBox* AddBox(int top, uint32_t group, int style)
    {
        auto* box = new CCheckableGroupBox("Logging", &page);
        box->setGeometry(10, top, 200, 100);
        // The edits are children of the page, not of the box, so only their geometry puts them
        // inside it: with top 10 the box spans y 10 to 110 and the edits start at 40 and 70.
        auto* inside = new QLineEdit(&page);
        inside->setGeometry(20, top + 30, 100, 20);
        auto* stays = new QLineEdit(&page);
        stays->setGeometry(20, top + 60, 100, 20);
        stays->setEnabled(false);
        box->SetTitleStyle(style);
        box->SetGroupID(group);
        boxes.push_back({box, inside, stays});
        return box;
    }
    struct Box {
        CCheckableGroupBox* box;
        QLineEdit* inside;
        QLineEdit* stays;
    };
    // Owns the widgets AddBox creates, through Qt parenting, so the raw pointers in boxes hold as
    // long as the fixture does.
    Page page;
    std::vector<Box> boxes;
};

TEST_F(GroupBox, TheTitleEnablesTheControlsInsideButNotThoseDisabledBefore)
{
    AddBox(10, 1, CCheckableGroupBox::kCheckBoxStyle);
    auto* outside = new QLineEdit(&page);
    outside->setGeometry(300, 10, 50, 20);
    const Box& b = boxes[0];
    ASSERT_NE(b.box->TitleButton(), nullptr);
    EXPECT_EQ(b.box->TitleButton()->property("controlId").toInt(), 0xFFFF);

    b.box->SetCheck(0);
    EXPECT_FALSE(b.inside->isEnabled());
    EXPECT_TRUE(outside->isEnabled());
    b.box->TitleButton()->click();
    EXPECT_EQ(b.box->GetCheck(), 1);
    EXPECT_TRUE(b.inside->isEnabled());
    EXPECT_FALSE(b.stays->isEnabled());
    // One entry only: SetCheck above sent nothing, the click did. No event loop runs in between,
    // so the message has to arrive before click() returns.
    EXPECT_EQ(page.groups, std::vector<intptr_t>{1});

    EXPECT_EQ(b.box->EnableWindow(0), 0);
    EXPECT_FALSE(b.inside->isEnabled());
    // The title is still checked from the click, so enabling the box must bring the inside edit
    // back.
    EXPECT_EQ(b.box->EnableWindow(1), 1);
    EXPECT_TRUE(b.inside->isEnabled());
}

TEST_F(GroupBox, ALockedTitleUndoesTheClickAndTellsNoOne)
{
    AddBox(10, 1, CCheckableGroupBox::kCheckBoxStyle);
    const Box& b = boxes[0];
    b.box->SetCheck(0);
    b.box->SetClickLock(1);
    b.box->TitleButton()->click();
    EXPECT_EQ(b.box->GetCheck(), 0);
    EXPECT_FALSE(b.inside->isEnabled());
    EXPECT_TRUE(page.groups.empty());
}

TEST_F(GroupBox, ALockedTitleKeepsItsStateWhenTheUserClicksIt)
{
    AddBox(10, 1, CCheckableGroupBox::kCheckBoxStyle);
    AddBox(120, 2, CCheckableGroupBox::kRadioButtonStyle);
    page.resize(240, 240);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (const Box& b : boxes) {
        for (int state : {1, 0}) {
            // From the second state on the lock is already set, so this also needs SetCheck to
            // work on a locked title.
            b.box->SetCheck(state);
            b.box->SetClickLock(1);
            QAbstractButton* title = b.box->TitleButton();
            // Unlike click(), this goes through the window's hit testing and the button's own
            // mouse handling, hence the exposed window and the position in page coordinates.
            QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              title->mapTo(&page, QPoint(8, title->height() / 2)));
            EXPECT_EQ(b.box->GetCheck(), state) << b.box->GetGroupID();
            EXPECT_EQ(b.inside->isEnabled(), state == 1) << b.box->GetGroupID();
        }
    }
    EXPECT_TRUE(page.groups.empty());

    // Unlocked, the same click goes through.
    boxes[1].box->SetClickLock(0);
    // The loop left this title unchecked, so the click has a state to change.
    QAbstractButton* radio = boxes[1].box->TitleButton();
    QTest::mouseClick(page.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      radio->mapTo(&page, QPoint(8, radio->height() / 2)));
    EXPECT_EQ(boxes[1].box->GetCheck(), 1);
    EXPECT_TRUE(boxes[1].inside->isEnabled());
    EXPECT_EQ(page.groups, std::vector<intptr_t>{2});
}

TEST_F(GroupBox, RadioTitlesOfOneGroupExcludeEachOther)
{
    AddBox(10, 7, CCheckableGroupBox::kRadioButtonStyle);
    AddBox(120, 7, CCheckableGroupBox::kRadioButtonStyle);
    AddBox(230, 8, CCheckableGroupBox::kRadioButtonStyle);
    // Both can be checked at once because their group IDs, 7 and 8, differ. The click on the first
    // box then clears only the other box of group 7.
    boxes[1].box->SetCheck(1);
    boxes[2].box->SetCheck(1);
    boxes[0].box->TitleButton()->click();
    EXPECT_EQ(boxes[0].box->GetCheck(), 1);
    EXPECT_EQ(boxes[1].box->GetCheck(), 0);
    EXPECT_FALSE(boxes[1].inside->isEnabled());
    EXPECT_EQ(boxes[2].box->GetCheck(), 1);
    // A second click leaves a radio title checked.
    boxes[0].box->TitleButton()->click();
    EXPECT_EQ(boxes[0].box->GetCheck(), 1);
}

class CheckTree : public ::testing::Test, WithApplication {
protected:
    void SetUp() override
    {
        // Of the items below, only locked is given image 9.
        tree.SetUncheckableImage(9);
        root = tree.InsertItem("Project", 0);
        screens = tree.InsertItem("Screens", 0, root);
        main = tree.InsertItem("Main", 0, screens);
        locked = tree.InsertItem("Locked", 9, screens);
        alarms = tree.InsertItem("Alarms", 0, root);
        // An item under a collapsed parent has no visible rectangle, which the click test needs.
        tree.expandAll();
    }
    CCheckBoxTree tree;
    QTreeWidgetItem* root;
    QTreeWidgetItem* screens;
    QTreeWidgetItem* main;
    QTreeWidgetItem* locked;
    QTreeWidgetItem* alarms;
};

TEST_F(CheckTree, PreOrderWalksStayInsideTheirRoot)
{
    std::vector<QTreeWidgetItem*> all;
    for (QTreeWidgetItem* i = root; i; i = tree.GetNextItem(i))
        all.push_back(i);
    EXPECT_EQ(all, (std::vector<QTreeWidgetItem*>{root, screens, main, locked, alarms}));
    // locked is the last item below screens, so a walk bounded by screens ends there, while one
    // bounded by root climbs on to alarms.
    EXPECT_EQ(tree.GetNextChildItem(locked, screens), nullptr);
    EXPECT_EQ(tree.GetNextChildItem(locked, root), alarms);
}

TEST_F(CheckTree, AnUncheckableChildStaysUncheckedAndKeepsItsParentsUnchecked)
{
    // The toggled item takes the new state itself, even though its child locked stays at 0. Root
    // remains unchecked, with alarms still unchecked as well.
    EXPECT_TRUE(tree.ToggleItem(screens));
    EXPECT_EQ(tree.GetCheck(screens), 1);
    EXPECT_EQ(tree.GetCheck(main), 1);
    EXPECT_EQ(tree.GetCheck(locked), 0);
    EXPECT_EQ(tree.GetCheck(root), 0);

    EXPECT_FALSE(tree.ToggleItem(locked));
    EXPECT_EQ(tree.GetCheck(locked), 0);

    // All children checked checks the parent; one unchecked clears it again.
    tree.SetUncheckableImage(-1);
    // main is still checked from the first toggle, so locked completes screens and alarms then
    // completes root. Clearing main undoes both levels.
    tree.ToggleItem(locked);
    EXPECT_EQ(tree.GetCheck(screens), 1);
    tree.ToggleItem(alarms);
    EXPECT_EQ(tree.GetCheck(root), 1);
    tree.ToggleItem(main);
    EXPECT_EQ(tree.GetCheck(screens), 0);
    EXPECT_EQ(tree.GetCheck(root), 0);
}

TEST_F(CheckTree, AClickOnTheBoxTogglesWithoutSelecting)
{
    tree.resize(300, 200);
    tree.show();
    const QRect row = tree.visualItemRect(main);
    // Clicks along the row, from the left, until one lands on the box.
    bool toggled = false;
    for (int x = row.left(); x < row.right() && !toggled; ++x) {
        // Set again before each press, since a press beside the box may select the row it hits.
        tree.setCurrentItem(alarms);
        const QPointF at(x, row.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // Only a press is sent, without a release, so the box has to react to the press. The loop
        // ends at the first toggle, as another press would undo it.
        QCoreApplication::sendEvent(tree.viewport(), &press);
        toggled = tree.GetCheck(main) == 1;
    }
    ASSERT_TRUE(toggled);
    EXPECT_EQ(tree.currentItem(), alarms);
    // locked is still unchecked, so checking main alone does not check their parent.
    EXPECT_EQ(tree.GetCheck(screens), 0);
}

}  // namespace
