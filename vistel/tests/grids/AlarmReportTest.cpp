/*
 * Checks how a history alarm report splits one group's alarms into pages and where it puts its
 * header and grid lines. The fixture registers alarms and stores them in memory, and the report
 * paints on an image. A report is prepared first, then opened, and then either printed page by
 * page or asked for its frame and column lines.
 */
#include "alertor/tests/AlarmFixture.h"
#include "testsupport/WidgetApp.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridHistoryAlarmReport.h"

#include <QImage>
#include <QPainter>

#include <vector>

namespace {

constexpr std::time_t kT0 = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr uint32_t kGroup = 0x01000000;
constexpr uint32_t kOtherGroup = 0x02000000;

// Reports over the in-memory history alarm storage, printed on an image.
class AlarmReportTest : public AlarmTest {
protected:
    void SetUp() override
    {
        // Printing lays text out with the platform's fonts.
        testsupport::EnsureWidgetApp();
        AlarmTest::SetUp();
        clock.SetWallTime(kT0 + 3600);
    }
    // Alarms first..last occur in the group; every one is known.
    static void Occur(uint32_t first, uint32_t last, uint32_t group)
    {
        // With first 1 and last 0 the body never runs, which gives the case of a group without
        // alarms.
        for (uint32_t id = first; id <= last; ++id) {
            CAlarmInfo::Instance()->AddAlarmExtraInfo(id, 0, false, AlarmDeviceBank::Device(0x10), nullptr, 0,
                                                      {}, {}, {});
            CHistoryAlarmStorage::Instance()->Insert(0, id, uint16_t(id), group, kT0 + id, 1, uint16_t(id),
                                                     QString());
        }
    }

    QImage page{800, 1200, QImage::Format_RGB32};
    // Declared after the image so that it is destroyed first; a painter must not outlive the
    // device it paints on.
    QPainter painter{&page};
};

TEST_F(AlarmReportTest, PagesHoldTheGroupsAlarmsAndAPageWithoutRowsPrintsNothing)
{
    // 25 alarms make pages of 10, 10 and 5 rows; 20 fill two pages exactly, so the last one counts
    // 10 rows, not 0.
    const struct {
        uint32_t alarms;
        uint16_t rowsPerPage;
        uint16_t pages;
        uint16_t lastPageRows;
    } cases[] = {
        {25, 10, 3, 5},
        {20, 10, 2, 10},
        {0, 10, 0, 0},
        {25, 0, 0, 0},
    };
    const uint16_t widths[] = {60, 300, 100, 150, 150, 150};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alarms << " alarms, " << c.rowsPerPage << " rows per page");
        CHistoryAlarmStorage::Instance()->Clear();
        Occur(1, c.alarms, kGroup);
        // Were these four counted too, the 20 alarms of the second case would need three pages
        // instead of two.
        Occur(100, 103, kOtherGroup);

        CDataGridHistoryAlarmReport report(&painter);
        EXPECT_EQ(report.PrepareReport(10, 20, 910, 1100, widths, 6, c.rowsPerPage, 30, kGroup), c.pages);
        EXPECT_EQ(report.GetLastPageRows(), c.lastPageRows);
        report.Open();
        uint16_t printed = 0;
        for (; report.CreateNextPage(); ++printed)
            report.Print();
        EXPECT_EQ(printed, c.pages);
    }
}

TEST_F(AlarmReportTest, HeaderNamesSixColumnsAndBandsShareTheHeight)
{
    const uint16_t widths[] = {60, 300, 100, 150, 150, 150, 40};
    CDataGridHistoryAlarmReport report(&painter);
    // The height of 100 is split among three rows and the header, 100 / 4 = 25, and the seven
    // widths add up to the 950 passed as the width.
    report.PrepareReport(10, 20, 950, 100, widths, 7, 3, 30, kGroup);

    EXPECT_EQ(report.GetBandHeight(), 25) << "one band for the header and one per row";
    std::vector<QString> texts;
    for (CGridComponent* cell : report.GetHeaderCells())
        texts.push_back(static_cast<CCellTextObj*>(cell)->GetShownText());
    EXPECT_EQ(texts, (std::vector<QString>{"Num.", "Message", "Group", "Occurred Time", "Checked Time",
                                           "Restored Time", ""}));
    EXPECT_EQ(report.GetHeaderCells()[1]->GetRect(), QRect(70, 20, 300, 25));

    report.Open();
    EXPECT_EQ(report.GetFrame(), QPolygon({{10, 20}, {960, 20}, {960, 120}, {10, 120}, {10, 20}}));
    // Seven columns have six inner boundaries with two points each. The second line starts at the
    // bottom, where the first ended, so the ends alternate.
    EXPECT_EQ(report.GetColumnLines().size(), 12u);
    EXPECT_EQ(report.GetColumnLines()[0], QPoint(70, 20));
    EXPECT_EQ(report.GetColumnLines()[1], QPoint(70, 120));
    EXPECT_EQ(report.GetColumnLines()[2], QPoint(370, 120));
}

}  // namespace
