// The contrast dialog: steps through the hardware wrapper and keeps a
// changed value in the environment settings when it is closed.

#include "farview/tests/LocalFiles.h"
#include "farview/tests/MirrorEnvironment.h"

#include "farview/runtime/RuntimeContrastDlg.h"
#include "include/UserMessages.h"
#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"
#include "tagpool/tests/TagpoolFixture.h"

#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace {

constexpr platform::WindowId kOwner = 0x5151;

// A contrast dialog whose hardware answers as the test says and whose
// settings saves are counted.
class ContrastDlg : public CRuntimeContrastDlg {
public:
    using CRuntimeContrastDlg::CRuntimeContrastDlg;

    bool fakeHardware = false;
    int answer = 0;
    std::vector<uint32_t> writes;
    int saves = 0;

protected:
    int WriteContrast(uint32_t value) override
    {
        if (!fakeHardware)
            return CRuntimeContrastDlg::WriteContrast(value);
        writes.push_back(value);
        return answer;
    }
    void SaveSettings() override
    {
        ++saves;
        CRuntimeContrastDlg::SaveSettings();
    }
};

class ContrastDlgTest : public MirrorEnvironment {
protected:
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        platform::SetPoster(&recorder);
    }
    void TearDown() override
    {
        platform::SetPoster(nullptr);
        MirrorEnvironment::TearDown();
    }

    void WriteContrastSetting(uint16_t contrast)
    {
        CEngineEnvSettings settings;
        ASSERT_EQ(settings.ReadDataFromFile(), 1);
        settings.SetContrast(contrast);
        const auto record = settings.Record();
        WriteLocal(Local(QStringLiteral("/FlashDisk/hmipc_conn.inf")),
                   QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())));
    }

    platform::RecordingPoster recorder;
};

TEST_F(ContrastDlgTest, StepsWriteTheNextValueAndHoldAtTheBounds)
{
    const struct {
        uint16_t stored;
        bool up;
        uint32_t written;
    } cases[] = {
        {100, true, 100}, {1, false, 1}, {50, true, 51}, {50, false, 49},
        // A stored value beyond the bounds steps either way.
        {150, true, 151}, {150, false, 149},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteContrastSetting(c.stored);
        ContrastDlg dlg(nullptr, kOwner);
        dlg.fakeHardware = true;
        dlg.show();
        ASSERT_EQ(dlg.GetCurrentContrast(), c.stored);
        EXPECT_EQ(c.up ? dlg.OnContrastUp() : dlg.OnContrastDown(), 0);
        EXPECT_EQ(dlg.writes, std::vector<uint32_t>{c.written});
        EXPECT_EQ(dlg.GetCurrentContrast(), c.written);
        EXPECT_EQ(dlg.GetInitialContrast(), c.stored);
    }
}

TEST_F(ContrastDlgTest, ClosingKeepsOnlyAChangedValueAndTellsTheOwner)
{
    WriteContrastSetting(100);
    const struct {
        int ups;
        int downs;
        int answer;
        int saves;
        uint16_t kept;
    } cases[] = {
        {0, 0, 0, 0, 100},  // no step
        {1, 0, 0, 0, 100},  // at 100 up writes 100: no change
        {0, 2, 0, 1, 98},
        {1, 1, 0, 0, 100},  // down and up again
        {0, 1, 5, 0, 100},  // refused by the hardware
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ups << " up, " << c.downs << " down, answer " << c.answer);
        recorder.Clear();
        ContrastDlg dlg(nullptr, kOwner);
        dlg.fakeHardware = true;
        dlg.answer = c.answer;
        dlg.show();
        for (int i = 0; i < c.downs; ++i)
            dlg.OnContrastDown();
        for (int i = 0; i < c.ups; ++i)
            dlg.OnContrastUp();
        dlg.close();
        EXPECT_EQ(dlg.saves, c.saves);
        EXPECT_EQ(dlg.Settings().GetContrast(), c.kept);
        // The owner destroys the dialog; closing only tells it.
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(recorder.Count(UM_CLOSE_CONTRAST_DLG), 1u);
        EXPECT_EQ(recorder.Messages()[0].window, kOwner);
    }
}

TEST_F(ContrastDlgTest, OnThePcTheWrapperRefusesAndNothingIsSaved)
{
    WriteContrastSetting(40);
    ASSERT_NE(CHWWrap::Instance(), nullptr);
    ContrastDlg dlg(nullptr, 0);
    dlg.show();
    EXPECT_EQ(dlg.OnContrastUp(), CHWWrap::kNoLibrary);
    EXPECT_EQ(dlg.OnContrastDown(), CHWWrap::kNoLibrary);
    EXPECT_EQ(dlg.GetCurrentContrast(), 40u);
    dlg.reject();  // Escape closes as the close button does
    EXPECT_EQ(dlg.saves, 0);
    // Without an owner no one is told.
    EXPECT_EQ(recorder.Count(UM_CLOSE_CONTRAST_DLG), 0u);

    // Without any wrapper nothing is written either.
    CHWWrap::ResetForTesting();
    EXPECT_EQ(dlg.OnContrastUp(), CHWWrap::kNoLibrary);
    EXPECT_EQ(dlg.GetCurrentContrast(), 40u);
}

TEST_F(ContrastDlgTest, UnreadableSettingsEndTheDialogWithAMessage)
{
    // A folder where the settings file belongs: it can be neither read nor made.
    ASSERT_TRUE(QDir().mkpath(Local(QStringLiteral("/FlashDisk/hmipc_conn.inf"))));
    ContrastDlg dlg(nullptr, kOwner);
    dlg.show();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not found configuration file.");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace

namespace {

// The panel's device memory running, with its idle-time word.
class ContrastIdleTest : public MirrorEnvironment, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        // The device memory keeps its archive in the hardware library beside the program.
        platform::SetProgramDirForTesting({});
        StartDeviceMemory(1);
    }
    void TearDown() override
    {
        StopDeviceMemory();
        MirrorEnvironment::TearDown();
    }

    uint16_t IdleTime()
    {
        uint16_t value = 0xEEEE;
        EXPECT_TRUE(manager.GetWordDeviceValue(HS_IDLE_TIME, &value, 2));
        return value;
    }
    void SetIdleTime(uint16_t value) { ASSERT_TRUE(manager.SetWordDeviceValue(HS_IDLE_TIME, &value, 2)); }

    CSpecialDevManager manager;
};

TEST_F(ContrastIdleTest, PressAndReleaseOnTheDialogStartTheIdleTimeAgain)
{
    ContrastDlg dlg(nullptr, kOwner);
    dlg.show();
    QWidget* up = dlg.findChild<QPushButton*>();
    ASSERT_NE(up, nullptr);
    const struct {
        QWidget* target;
        QEvent::Type type;
        uint16_t after;
    } cases[] = {
        {up, QEvent::MouseButtonPress, 0},
        {up, QEvent::MouseButtonRelease, 0},
        {&dlg, QEvent::MouseButtonPress, 0},
        {&dlg, QEvent::MouseMove, 77},
    };
    for (const auto& c : cases) {
        SetIdleTime(77);
        QMouseEvent event(c.type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          c.type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.target, &event);
        EXPECT_EQ(IdleTime(), c.after) << c.type;
    }
}

TEST_F(ContrastIdleTest, APressOnTheDialogStartsTheIdleCountFromZero)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    ContrastDlg dlg(nullptr, kOwner);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QWidget* key = dlg.findChild<QPushButton*>();
    ASSERT_NE(key, nullptr);
    // Five idle seconds, then a press half a second into the sixth.
    for (uint32_t now = 1000; now <= 5000; now += 1000)
        manager.DoCounterJob(now);
    ASSERT_EQ(IdleTime(), 5);
    clock.Advance(5500);
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, key->geometry().center());
    EXPECT_EQ(IdleTime(), 0);
    // The count starts again at the press, not at the second the old count was in.
    manager.DoCounterJob(6000);
    EXPECT_EQ(IdleTime(), 0);
    manager.DoCounterJob(6500);
    EXPECT_EQ(IdleTime(), 1);
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, key->geometry().center());
}

}  // namespace
