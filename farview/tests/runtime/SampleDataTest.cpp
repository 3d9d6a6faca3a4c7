// The sample's data screen running in the program against the panel
// simulator: the data list shows the PLC words D10 to D19 as the panel holds
// them, read as one block through the acquisition, and the logging viewer
// fills with the periodic logging's samples.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "vistel/grids/CellNumTmplObj.h"
#include "vistel/grids/DataGridDataList.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/screens/Screen.h"

#include <mutex>

namespace {

using testsupport::Between;
using testsupport::Eventually;

// The data list's cell of D15: the second column (D15 to D19), first row
// below the titles.
constexpr QRect kD15Cell{600, 84, 120, 30};

class SampleDataTest : public SamplePlantTest {
protected:
    // What `read` answers with the window lock held: the refresh thread fills
    // the grids' cells and records under it.
    template <typename Read>
    static auto Locked(CScreenManager* screen, Read read)
    {
        std::lock_guard lock(screen->WindowLock());
        return read();
    }
    static CDataGridDataList* DataList(CScreenManager* screen)
    {
        auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
        if (!shown)
            return nullptr;
        for (uint32_t depth = 1; depth <= shown->GetHighestDepth(); ++depth) {
            if (auto* list = dynamic_cast<CDataGridDataList*>(shown->GetChild(depth)))
                return list;
        }
        return nullptr;
    }
    static CDataGridLoggingViewer* Viewer(CScreenManager* screen)
    {
        auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
        return shown ? shown->GetViewerAs<CDataGridLoggingViewer>(CScreen::LoggingViewer) : nullptr;
    }
};

TEST_F(SampleDataTest, TheDataListShowsThePanelsWordsAndFollowsThem)
{
    CScreenManager* screen = ConnectWithAuthority(20);
    ASSERT_NE(screen, nullptr);
    panel->Devices().SetPlcWord(0, 15, 0);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kDataScreen));
    CDataGridDataList* list = DataList(screen);
    ASSERT_NE(list, nullptr);
    auto* provider = dynamic_cast<CDataListProvider*>(list->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(provider->IsRegistered()) << "the PLC block is read through the acquisition";
    auto* d15 = dynamic_cast<CCellNumTmplObj<uint16_t>*>(list->GetCompAt(5));
    ASSERT_NE(d15, nullptr);
    auto d15Value = [&] { return Locked(screen, [&] { return d15->IsEmptyComponent() ? -1 : int(d15->GetValue()); }); };
    ASSERT_TRUE(Eventually([&] { return d15Value() == 0; }, Between::kPumpEvents));
    const QImage before = screen->PresentedImage().copy(kD15Cell);

    panel->Devices().SetPlcWord(0, 15, 4321);
    EXPECT_TRUE(Eventually([&] { return d15Value() == 4321; }, Between::kPumpEvents)) << d15Value();
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(kD15Cell) != before; }, Between::kPumpEvents))
        << "the cell is drawn again with the new value";
}

TEST_F(SampleDataTest, TheLoggingViewerFillsWithTheTriggeredSamples)
{
    CScreenManager* screen = ConnectWithAuthority(21);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kDataScreen));
    CDataGridLoggingViewer* viewer = Viewer(screen);
    ASSERT_NE(viewer, nullptr);
    CLoggingInfo* loggings = CLoggingInfo::GetInstance();
    ASSERT_NE(loggings, nullptr);
    CLoggingRecorder* ring = loggings->GetLoggingRecorderObj(sampleproject::kTriggeredLogging);
    ASSERT_NE(ring, nullptr);
    auto firstRowFilled = [&] {
        return Locked(screen, [&] {
            CRecordObj* record = nullptr;
            viewer->GetCompAt(0)->GetRecord(&record);
            return record && record->IsFilled();
        });
    };
    EXPECT_TRUE(Locked(screen, [&] { return viewer->HasSource(); }));
    EXPECT_FALSE(firstRowFilled()) << "nothing logged yet";
    const QRect firstRow = viewer->GetCompAt(0)->GetScreenRect();
    const QImage empty = screen->PresentedImage().copy(firstRow);

    // The plant's bit rises: the logging takes its sample.
    panel->Devices().SetInternalWord(DEV_AREA_HW, panelsim::plant::kToggleWord, 1);
    ASSERT_TRUE(Eventually([&] { return ring->GetTotalLogCount() == 1; }, Between::kPumpEvents));
    EXPECT_TRUE(Eventually(firstRowFilled, Between::kPumpEvents)) << "the sample shows in the first row";
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(firstRow) != empty; }, Between::kPumpEvents));
}

}  // namespace
