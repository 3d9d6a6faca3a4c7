#include "farview/tests/runtime/SampleScreenFixture.h"

#include "alertor/storage/FlowAlarmStorage.h"
#include "kernit/resources/TextManager.h"
#include "testsupport/Eventually.h"

namespace {

// COLORREF 0x00FFFF: yellow.
constexpr COLORREF kBandColour = 0x00FFFF;
constexpr QRgb kBandRgb = 0xFFFF00;
constexpr uint16_t kText = 852;

int BandPixels(const QImage& image, int y)
{
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += (image.pixel(x, y) & 0xFFFFFF) == kBandRgb ? 1 : 0;
    return n;
}

// The sample's first screen on a screen window, with one flow alarm in the
// alarm engine's store: the window's flow-alarm start makes the band through
// the screen factory and runs it along the window's foot.
class FlowAlarmBandTest : public SampleScreenTest {
protected:
    // The first screen with one flow alarm running along its foot.
    void StartBand()
    {
        WriteSample();
        CTextManager* texts = CTextManager::Instance();
        texts->Init();
        texts->AddTextContent(0, 0, kText, QStringLiteral("HW200.0 is on"));
        ShowFirstScreen();
        CScreenList::GetInstance()->UpdateDispHandle(0, manager->WindowId());
        CScreenManager::InstallFlowAlarmView(true);
        CFlowAlarmStorage* store = CFlowAlarmStorage::Instance();
        store->Init();
        store->SetBKColor(kBandColour);
        store->Insert(2, 0, 0, kText, uint16_t(-20));
        manager->StartFlowAlarm();
        ASSERT_TRUE(manager->IsFlowAlarmShown());
    }

    void TearDown() override
    {
        CScreenManager::SetFrameHookForTesting({});
        manager.reset();
        CFlowAlarmStorage::ResetForTesting();
        CTextManager::ResetForTesting();
        SampleScreenTest::TearDown();
    }
};

}  // namespace

TEST_F(FlowAlarmBandTest, TheWindowsFlowAlarmStartRunsTheBandAtItsFoot)
{
    StartBand();
    // The refresh keeps running, so the band moves on its own thread.
    ASSERT_TRUE(testsupport::Eventually([&] {
        ScanAndWait();
        return BandPixels(manager->PresentedImage(), kPanelHeight - 1) > kPanelWidth / 2;
    }));
    const QImage shown = manager->PresentedImage();
    EXPECT_EQ(BandPixels(shown, 0), 0) << "the band stands at the foot, not the top";

    // A screen change on the interface thread while the band's thread runs:
    // the band goes on over the new screen.
    ASSERT_EQ(manager->ShowScreen(kFirstScreenId), 0);
    ASSERT_TRUE(testsupport::Eventually([&] {
        ScanAndWait();
        return BandPixels(manager->PresentedImage(), kPanelHeight - 1) > kPanelWidth / 2;
    }));

    manager->StopFlowAlarm(false);
    EXPECT_FALSE(manager->IsFlowAlarmShown());
}

// A screen whose lamp changes every refresh: every frame the window shows
// has the band at its foot, whatever the refresh redrew.
TEST_F(FlowAlarmBandTest, EveryFrameShowsTheBandWhileALampChangesEveryCycle)
{
    StartBand();
    ASSERT_TRUE(testsupport::Eventually([&] {
        ScanAndWait();
        return BandPixels(manager->PresentedImage(), kPanelHeight - 1) > kPanelWidth / 2;
    }));
    int frames = 0;
    std::vector<int> missing;
    CScreenManager::SetFrameHookForTesting([&](const QImage& frame) {
        if (BandPixels(frame, kPanelHeight - 1) <= kPanelWidth / 2)
            missing.push_back(frames);
        ++frames;
    });
    uint8_t bit = 0;
    const bool enough = testsupport::Eventually(
        [&] {
            bit ^= 1;
            SetInternal<uint8_t>(sampleproject::InternalBit(), bit);
            ScanAndWait();
            QCoreApplication::processEvents();
            return frames >= 200;
        },
        testsupport::Between::kPumpEvents, std::chrono::seconds(120));
    CScreenManager::SetFrameHookForTesting({});
    ASSERT_TRUE(enough) << frames << " frames";
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << frames << " frames without the band, the first "
                                 << missing.front();
    manager->StopFlowAlarm(false);
}
