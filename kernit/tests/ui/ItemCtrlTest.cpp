#include "kernit/ui/ItemCtrl.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint32_t Rules(int left, int right, int top, int bottom)
{
    return static_cast<uint32_t>(left | right << 4 | top << 8 | bottom << 12);
}

// The dialog was laid out first at 200 x 100; its control sits at x 20..60,
// y 10..30.
const QRect kInit(0, 0, 200, 100);
const QRect kControl(20, 10, 40, 20);
constexpr unsigned kRightBottom = MOVED_RIGHT | MOVED_BOTTOM;

struct RuleCase {
    const char* name;
    uint32_t rules;
    double ratioX, ratioCx;
    unsigned moved;
    QRect newClient;
    QRect expected;
    QRect storedAfter;
};

TEST(ItemCtrl, RulesPlaceTheControl)
{
    const RuleCase cases[] = {
        // The far edges follow the growth of 40 by 20.
        {"1 far edge follows", Rules(0, 1, 0, 1), 1, 1, kRightBottom, QRect(0, 0, 240, 120), QRect(20, 10, 80, 40),
         QRect(20, 10, 80, 40)},
        // A rule on the near side counts only when the near edge moved; the far
        // side's rule 0 then holds.
        {"1 on an edge that did not move", Rules(1, 0, 1, 0), 1, 1, kRightBottom, QRect(0, 0, 240, 120), kControl,
         kControl},
        {"1 on the near edge that moved", Rules(1, 0, 0, 0), 1, 1, MOVED_LEFT, QRect(-40, 0, 240, 100),
         QRect(20, 10, 80, 20), QRect(20, 10, 80, 20)},
        {"2 both edges follow", Rules(2, 2, 2, 2), 1, 1, kRightBottom, QRect(0, 0, 240, 120), QRect(60, 30, 40, 20),
         QRect(60, 30, 40, 20)},
        // Centre at 0.2 of 240 = 48, less half the width of 40.
        {"3 centred", Rules(3, 3, 0, 0), 0.2, 1, kRightBottom, QRect(0, 0, 240, 120), QRect(28, 10, 40, 20),
         QRect(28, 10, 40, 20)},
        // 20 and 60 times 215 / 200 are 21.5 and 64.5: both truncate. 10 and 30
        // times 130 / 100 are 13 and 39. The initial layout stays stored.
        {"4 proportional", Rules(4, 4, 4, 4), 1, 1, kRightBottom, QRect(0, 0, 215, 130), QRect(21, 13, 43, 26),
         kControl},
        // Growth 40: left 20 + 40 x 0.5, right 60 + 40 x 0.75.
        {"5 growth by ratios", Rules(5, 5, 0, 0), 0.5, 0.25, kRightBottom, QRect(0, 0, 240, 120),
         QRect(40, 10, 50, 20), kControl},
        // Growth -10 with ratio 0.33: left 20 - 3.3 truncates to 16.
        {"5 shrinking truncates", Rules(5, 5, 0, 0), 0.33, 0, kRightBottom, QRect(0, 0, 190, 100),
         QRect(16, 10, 40, 20), kControl},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        CItemCtrl item;
        item.m_dwRules = c.rules;
        item.m_rcCtrl = kControl;
        item.m_dRatioX = c.ratioX;
        item.m_dRatioCx = c.ratioCx;
        QRect target;
        const bool moves = item.Place(kControl, c.moved, c.newClient, kInit, kInit, &target);
        EXPECT_EQ(target, c.expected);
        EXPECT_EQ(moves, c.expected != kControl);
        EXPECT_EQ(item.m_rcCtrl, c.storedAfter);
    }
}

TEST(ItemCtrl, MovingWithoutResizingMovesNothing)
{
    // The same client area somewhere else on the screen: no edge counts as
    // moved, whatever the rules.
    const QRect moved(50, 70, 200, 100);
    for (int rule = 0; rule <= 5; ++rule) {
        SCOPED_TRACE(rule);
        CItemCtrl item;
        item.m_dwRules = Rules(rule, rule, rule, rule);
        item.m_rcCtrl = kControl;
        item.m_dRatioX = item.m_dRatioY = 0.2;
        QRect target;
        EXPECT_FALSE(item.Place(kControl, 0, moved, kInit, kInit, &target));
        EXPECT_EQ(target, kControl);
        EXPECT_EQ(item.m_rcCtrl, kControl);
    }
}

TEST(ItemCtrl, ProportionalAxesScaleFromTheInitialLayout)
{
    CItemCtrl item;
    item.m_dwRules = Rules(4, 4, 4, 4);
    item.m_rcCtrl = kControl;
    QRect current = kControl;
    // Growing and shrinking back lands where the control started, without
    // the rounding of each step adding up.
    const QRect steps[] = {QRect(0, 0, 215, 130), QRect(0, 0, 333, 177), QRect(0, 0, 200, 100)};
    QRect last = kInit;
    for (const QRect& client : steps) {
        QRect target;
        if (item.Place(current, kRightBottom, client, last, kInit, &target)) {
            current = target;
            last = client;
        }
    }
    EXPECT_EQ(current, kControl);

    // Beside a proportional side, a rule-0 axis takes the control's current
    // position and keeps the initial layout stored.
    item.m_dwRules = Rules(0, 4, 0, 0);
    const QRect elsewhere(30, 10, 40, 20);
    QRect target;
    EXPECT_FALSE(item.Place(elsewhere, MOVED_LEFT, QRect(-10, 0, 210, 100), kInit, kInit, &target));
    EXPECT_EQ(target, elsewhere);
    EXPECT_EQ(item.m_rcCtrl, kControl);
}

TEST(ItemCtrl, NewEntryAndAssign)
{
    CItemCtrl fresh;
    EXPECT_EQ(fresh.m_nID, 0);
    EXPECT_EQ(fresh.m_dwRules, ITEMCTRL_EXCLUDE_ERASE);
    EXPECT_EQ(fresh.m_dRatioX, 1.0);
    EXPECT_EQ(fresh.m_dRatioCy, 1.0);

    CItemCtrl other;
    other.m_nID = 7;
    other.m_dwRules = Rules(1, 2, 3, 4) | ITEMCTRL_REPAINT;
    other.m_rcCtrl = kControl;
    other.m_dRatioX = 0.1;
    other.m_dRatioCx = 0.2;
    other.m_dRatioY = 0.3;
    other.m_dRatioCy = 0.4;
    fresh.Assign(other);
    EXPECT_EQ(fresh.m_nID, 7);
    EXPECT_EQ(fresh.GetRule(0), 1);
    EXPECT_EQ(fresh.GetRule(1), 2);
    EXPECT_EQ(fresh.GetRule(2), 3);
    EXPECT_EQ(fresh.GetRule(3), 4);
    EXPECT_EQ(fresh.m_dwRules & ITEMCTRL_REPAINT, ITEMCTRL_REPAINT);
    EXPECT_EQ(fresh.m_rcCtrl, kControl);
    EXPECT_EQ(fresh.m_dRatioCy, 0.4);
}

}  // namespace
