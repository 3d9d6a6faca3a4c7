/*
 * Checks that the alarm group navigator keeps one group row selected and passes its choice on.
 * SetUp() wires trigger, provider and rows before Open(), and each test then calls Refresh(),
 * after which the first row is selected. The tests compare the navigator's selected row with the
 * provider's selected tag, and the first one also checks the viewer's group.
 */
#include "vistel/actions/ActionTrigger.h"
#include "vistel/grids/DataGridHistoryAlarmNavi.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/grids/GridFixture.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <set>

namespace {

using namespace gridtest;

// Reports its condition as met at each query, so the navigator's trigger cannot hold it back.
class Shown : public CActionTrigger {
public:
    bool IsTriggered() override { return true; }
};

// A navigator of three group rows on a screen that also shows a viewer,
// over three groups.
class AlarmNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen.SetHistoryAlarmViewer(&viewer);
        // Differs from the expected group 0, so a viewer left at its default would not pass the
        // first test.
        viewer.SetDefaultDataGroup(5);
        navigator.SetTrigger(new Shown);
        provider = new TestProvider(3, &log);
        provider->entries = {{11, 1}, {12, 2}, {13, 3}};
        navigator.SetDataProvider(provider);
        for (int i = 0; i < 3; ++i)
            navigator.AddComponent(new TestRow);
        navigator.Open();
    }
    void TearDown() override
    {
        navigator.Close();
        // The viewer is declared after the screen and so destroyed before it; the screen must let
        // go of the pointer first.
        screen.SetHistoryAlarmViewer(nullptr);
    }
    CGridComponent* Row(int i) const { return navigator.GetCompAt(i); }
    void Refresh()
    {
        QRegion region;
        navigator.MakeDrawRegion(&region, true);
        navigator.Draw(&region);
    }

    QImage image{400, 300, QImage::Format_RGB32};
    QPainter painter{&image};
    RecordLog log;
    CBaseScreen screen{&painter, 1, 400, 300, nullptr};
    TestGrid viewer{&painter, false, 1, 3};
    CDataGridHistoryAlarmNavi navigator{&painter, 0, &screen, true, false, 1, 3};
    TestProvider* provider = nullptr;
};

TEST_F(AlarmNavigatorTest, FirstShownSelectsTheFirstGroupAndTheViewerListsAllGroups)
{
    Refresh();
    EXPECT_EQ(navigator.GetSelectedComp(), std::vector<CGridComponent*>{Row(0)});
    EXPECT_EQ(provider->GetSelection(), std::set<uint32_t>{11});
    EXPECT_EQ(navigator.GetDataGroup(), 0u);
    EXPECT_EQ(viewer.GetDataGroup(), 0u);
}

TEST_F(AlarmNavigatorTest, OneGroupRowIsEverSelected)
{
    Refresh();
    // The steps build on one another: each starts from the row the previous one left selected.
    const struct {
        int row;
        int selected;
        uint32_t tag;
    } steps[] = {
        {0, 0, 11},  // the selected row again changes nothing
        {2, 2, 13},
        {1, 1, 12},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        navigator.AddSelectedComp(Row(step.row));
        EXPECT_EQ(navigator.GetSelectedComp(), std::vector<CGridComponent*>{Row(step.selected)});
        EXPECT_EQ(provider->GetSelection(), std::set<uint32_t>{step.tag});
    }
}

}  // namespace
