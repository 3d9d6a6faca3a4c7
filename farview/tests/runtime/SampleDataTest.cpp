// The sample's data screen running in the program against the panel
// simulator: the data list shows the PLC words D10 to D19 as the panel holds
// them, read as one block through the acquisition, the logging viewer fills
// with the periodic logging's samples, and a number typed on the keypad into
// a cell of the device editor reaches the panel's word of that cell.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "vistel/grids/CellDelegateDCObj.h"
#include "vistel/grids/CellNumTmplObj.h"
#include "vistel/grids/DataGridDataEditor.h"
#include "vistel/grids/DataGridDataList.h"
#include "vistel/grids/DataGridLoggingViewer.h"
#include "vistel/grids/DeviceProviders.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/screens/Screen.h"
#include "vistel/values/NumOutObject.h"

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

// A touch on a cell of the device editor opens the keypad window; the keys
// typed and Enter write the number into the word of the cell's entry on the
// panel, and the cell shows it. The entries run line by line after the
// number of each line's first word.
TEST_F(SampleDataTest, ANumberTypedIntoADeviceEditorCellReachesItsWord)
{
    CScreenManager* screen = ConnectWithAuthority(116);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kDataScreen));
    auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetChildCount(), sampleproject::DataScreenObjects().size()) << "no record left out";
    auto* editor = shown->GetViewerAs<CDataGridDataEditor>(CScreen::DevDataEditor);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->GetValueCells().size(), size_t(sampleproject::kDeviceEditorWords));

    // The cells follow the panel's words: D12 is the third cell.
    const auto shownText = [&](size_t cell) {
        std::lock_guard lock(screen->ElementLock());
        auto* number = dynamic_cast<CAbstractNumOutObject*>(editor->GetValueCells()[cell]->GetHostedObject());
        return number ? number->GetText() : QString();
    };
    const QRect d12 = editor->GetValueCells()[2]->GetScreenRect();
    ASSERT_TRUE(Eventually([&] { return shownText(2) == QStringLiteral("0"); }, Between::kPumpEvents))
        << shownText(2).toStdString();
    const QImage zero = screen->PresentedImage().copy(d12);
    panel->Devices().SetPlcWord(0, 12, 4321);
    EXPECT_TRUE(Eventually([&] { return shownText(2) == QStringLiteral("4321"); }, Between::kPumpEvents))
        << shownText(2).toStdString();
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(d12) != zero; }, Between::kPumpEvents))
        << "the cell is drawn with the panel's new value";
    panel->Devices().SetPlcWord(0, 12, 0);

    const struct {
        size_t cell;
        uint32_t word;
        const char* keys;
        uint16_t value;
    } cases[] = {
        {0, 10, "407", 407},
        {7, 17, "65000", 65000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const QRect cell = editor->GetValueCells()[c.cell]->GetScreenRect();
        const QImage before = screen->PresentedImage().copy(cell);
        ClickOnWindow(screen, cell.center());
        QPointer<CPopupWndDlg> keypad;
        ASSERT_NO_FATAL_FAILURE(WaitForDrawnPopup(sampleproject::kKeypadScreen, keypad))
            << "the cell opens the keypad";
        QStringList keys = QString::fromLatin1(c.keys).split(QString(), Qt::SkipEmptyParts);
        keys << QStringLiteral("Enter");
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_NO_FATAL_FAILURE(ClickOn(keypad, sampleproject::KeypadKeyRect(key).center()));
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(Eventually([&] { return panel->Devices().PlcWord(0, c.word) == c.value; }, Between::kPumpEvents))
            << panel->Devices().PlcWord(0, c.word);
        EXPECT_TRUE(Eventually([&] { return PopupsOf(sampleproject::kKeypadScreen).empty(); }, Between::kPumpEvents));
        EXPECT_TRUE(Eventually([&] { return shownText(c.cell) == QString::number(c.value); }, Between::kPumpEvents))
            << shownText(c.cell).toStdString();
        EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(cell) != before; }, Between::kPumpEvents))
            << "the cell is drawn with the new value";
    }
    for (uint32_t word = 10; word < 20; ++word) {
        uint16_t typed = 0;
        for (const auto& c : cases)
            typed = c.word == word ? c.value : typed;
        EXPECT_EQ(panel->Devices().PlcWord(0, word), typed) << "D" << word;
    }
}

}  // namespace
