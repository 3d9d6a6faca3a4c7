#include "linkwell/services/CommManager.h"
#include "linkwell/package/UpdateModuleInfo.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/package/DownloadInfo.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/Event.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"
#include "testsupport/Eventually.h"
#include "testsupport/ServiceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using linktest::TestMachine;

// Two session machines of different applications, registered as they are made.
class CommManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    CCommManager& manager() { return *CCommManager::GetInstance(); }

    linktest::FreshSingletons fresh;
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    TestMachine first{1};
    TestMachine second{2};
};

TEST_F(CommManager, AGlobalRequestThatOneMachineRefusesReleasesBothAndHoldsNothing)
{
    // The second machine is held already, so it refuses.
    ASSERT_TRUE(second.Hold(CCommManager::kHoldApplication, 2, 1));
    EXPECT_FALSE(manager().GetGlobalAuthority(&first, 0x55));
    EXPECT_EQ(manager().GlobalHolder(), 0u);
    // Both were released: each grants a hold again.
    EXPECT_TRUE(first.Hold(CCommManager::kHoldGlobal, 9, 0));
    EXPECT_TRUE(second.Hold(CCommManager::kHoldGlobal, 9, 0));
}

TEST_F(CommManager, AGrantedGlobalRequestHoldsTheOthersAndLateComers)
{
    ASSERT_TRUE(manager().GetGlobalAuthority(&first, 0x55));
    EXPECT_EQ(manager().GlobalHolder(), 1u);
    // The requester is not asked; the other answers commands by default.
    std::vector<uint8_t> reply;
    EXPECT_TRUE(first.ReceiveData(17, nullptr, 0, reply));
    EXPECT_FALSE(second.ReceiveData(17, nullptr, 0, reply));
    EXPECT_EQ(reply, std::vector<uint8_t>{linktest::kDefaultReply});

    TestMachine late{3};
    EXPECT_FALSE(late.ReceiveData(17, nullptr, 0, reply));

    // While it is held nobody else gets it, and the refusal lets no hold go.
    EXPECT_FALSE(manager().GetGlobalAuthority(&second, 0x66));
    EXPECT_EQ(manager().GlobalHolder(), 1u);
    EXPECT_FALSE(second.ReceiveData(17, nullptr, 0, reply));
    EXPECT_FALSE(late.ReceiveData(17, nullptr, 0, reply));

    manager().ReleaseGlobalAuthority();
    EXPECT_EQ(manager().GlobalHolder(), 0u);
    EXPECT_TRUE(second.ReceiveData(17, nullptr, 0, reply));
    EXPECT_TRUE(late.ReceiveData(17, nullptr, 0, reply));
}

TEST_F(CommManager, ApplicationAuthorityAsksOnlyThatApplicationOnceHeld)
{
    // The first request for an application asks nobody.
    ASSERT_TRUE(second.Hold(CCommManager::kHoldApplication, 2, 1));
    EXPECT_TRUE(manager().GetApplicationAuthority(2, 7));
    EXPECT_TRUE(manager().IsHeldApplication(2));
    // Held now: its machines must agree; the held one refuses and is released.
    EXPECT_FALSE(manager().GetApplicationAuthority(2, 8));
    EXPECT_TRUE(second.Hold(CCommManager::kHoldApplication, 2, 1));
    EXPECT_TRUE(manager().GetApplicationAuthority(1, 3));
    EXPECT_TRUE(manager().GetApplicationAuthority(1, 4));
    manager().ReleaseApplicationAuthority(1);
    EXPECT_FALSE(manager().IsHeldApplication(1));
    // IDs outside the table are refused, never looked up.
    EXPECT_FALSE(manager().GetApplicationAuthority(CCommManager::kApplicationCount, 1));
    EXPECT_FALSE(manager().IsHeldApplication(1000));
    manager().ReleaseApplicationAuthority(1000);
}

TEST_F(CommManager, ASecondRegistrationIsReportedAndKeepsOneEntry)
{
    CProductInfo::SetMainWindow(0x77);
    manager().RegisterManageable(&first);
    ASSERT_EQ(poster.Count(UM_DOWNLOAD_PROGRESS), 1u);
    const platform::PostedMessage report = poster.Messages().back();
    EXPECT_EQ(report.window, 0x77u);
    EXPECT_EQ(report.wParam, 101u);
    EXPECT_EQ(report.lParam, 0x240000);
    // One entry: after removing it once, a global request no longer asks it.
    manager().RemoveManageable(&first);
    ASSERT_TRUE(first.Hold(CCommManager::kHoldApplication, 1, 1));
    EXPECT_TRUE(manager().GetGlobalAuthority(&second, 0));
}

TEST_F(CommManager, EngineStateBytesAndPassword)
{
    struct Step {
        uint16_t value;
        uint16_t state;
    };
    const Step steps[] = {{0x100, 0x100}, {8, 0x108}, {2, 0x102}, {0x1000, 0x1002}, {0, 0x002}, {0x0408, 0x008}};
    for (const Step& step : steps) {
        manager().SetEngineState(step.value);
        EXPECT_EQ(manager().GetEngineState(), step.state) << std::hex << step.value;
    }
    EXPECT_FALSE(manager().UsePassword());
    manager().UsePassword(true);
    EXPECT_TRUE(manager().UsePassword());
}

TEST(CommManagerPassword, TheStoredUserFileSaysWhetherAPasswordIsInUse)
{
    linktest::FreshSingletons fresh;
    const QString userFile = CPanelPath::ToLocal(CCommUtility::ResourcePath(32));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userFile).path()));
    struct Case {
        const char* what;
        std::optional<QByteArray> file;  // absent: no file
        bool inUse;
    };
    const Case cases[] = {
        {"a password", testsupport::UserInfoFile(1, QStringLiteral("pw")), true},
        {"none", testsupport::UserInfoFile(0, QString()), false},
        {"a damaged flag", testsupport::UserInfoFile(2, QStringLiteral("pw")), false},
        {"an empty file", QByteArray(), false},
        {"no file", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(userFile);
        if (c.file) {
            QFile file(userFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        CCommManager::ResetForTesting();
        EXPECT_EQ(CCommManager::GetInstance()->UsePassword(), c.inUse);
    }
    // A user file that cannot be read leaves the flag as it was made.
    QFile::remove(userFile);
    ASSERT_TRUE(QDir().mkpath(userFile));
    CCommManager::ResetForTesting();
    EXPECT_FALSE(CCommManager::GetInstance()->UsePassword());
}

TEST_F(CommManager, ErrorTextsNameTheProducts)
{
    EXPECT_EQ(CCommManager::GetErrorMsg(42), QString());
    EXPECT_EQ(CCommManager::GetErrorMsg(5), QString());
    EXPECT_EQ(CCommManager::GetErrorMsg(0xFFFF), QString());
    EXPECT_EQ(CCommManager::GetErrorMsg(36), QStringLiteral("Failed to register manageable object."));
    const QString runtime = CProductInfo::ProductName(1);
    const QString tool = CProductInfo::ProductName(2);
    EXPECT_EQ(CCommManager::GetErrorMsg(29), QStringLiteral("Failed to execute startup program.\r\nPlease update %1.").arg(runtime));
    EXPECT_EQ(CCommManager::GetErrorMsg(34),
              QStringLiteral("Current project's version is not supported.\r\nPlease download project from %1 it's "
                             "version is same as %2.")
                  .arg(tool, runtime));
}

// ---- The manager's window ----

// A main window that keeps the numbered messages it is given.
class MessageSink : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != platform::MessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<platform::MessageEvent*>(event);
        received.push_back({message->Message(), message->WParam(), message->LParam()});
        return true;
    }
    struct Received {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Received> received;
};

// The Qt poster in force, a bound main window and a temporary mirror, as the
// program runs them when a download ends.
class CommManagerWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }
    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        CProductInfo::SetMainWindow(poster.Bind(&mainWindow));
    }
    void TearDown() override
    {
        CCommManager::SetUsbInstallBody({});
        CCommManager::SetUpdateFinishBody({});
    }

    bool MainWindowGot(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        return testsupport::Eventually(
            [&] {
                return std::any_of(mainWindow.received.begin(), mainWindow.received.end(), [&](const auto& m) {
                    return m.message == message && m.wParam == wParam && m.lParam == lParam;
                });
            },
            testsupport::Between::kPumpEvents);
    }

    QTemporaryDir mirror;
    // The manager's window and workers post and send through the poster to
    // the main window until the singletons go: both are listed first, so
    // that they go after them.
    platform::QtPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    MessageSink mainWindow;
    linktest::FreshSingletons fresh;
};

TEST_F(CommManagerWindow, ADownloadEndPostedToTheManagerInstallsOnAWorker)
{
    // A worker asks first, as the install does when no machine made the
    // manager: its window still serves on the application's thread.
    CCommManager* manager = nullptr;
    std::thread([&] { manager = CCommManager::GetInstance(); }).join();
    ASSERT_NE(manager, nullptr);
    const platform::WindowId window = manager->GetWindow();
    ASSERT_NE(window, 0u);
    manager->SetEngineState(CCommManager::kProjectDownload);
    manager->SetEngineState(CCommManager::kRunRunning);
    const QString project = CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE));
    ASSERT_TRUE(QDir().mkpath(project));
    QFile installed(project + QStringLiteral("/property.dat"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.close();

    // Another wParam carries no record: nothing starts, the record stays the sender's.
    _tagDOWNLOADINFO kept;
    kept.transferStatus = 3;
    ASSERT_TRUE(platform::PostMsg(window, CCommManager::kProjectDownloadMessage, 0, reinterpret_cast<intptr_t>(&kept)));
    // An abandoned transfer: the installed project goes, the main window is told.
    auto* record = new _tagDOWNLOADINFO;
    record->transferStatus = 3;
    ASSERT_TRUE(platform::PostMsg(window, CCommManager::kProjectDownloadMessage, CCommManager::kDownloadRecord,
                                  reinterpret_cast<intptr_t>(record)));
    ASSERT_TRUE(MainWindowGot(UM_DOWNLOAD_PROGRESS, 100, 9));
    EXPECT_FALSE(QFile::exists(installed.fileName()));
    EXPECT_EQ(mainWindow.received.size(), 1u);
    // The worker ends the download's activity and keeps the run state.
    EXPECT_TRUE(testsupport::Eventually([&] { return manager->GetEngineState() == CCommManager::kRunRunning; }));
}

TEST_F(CommManagerWindow, AResetWaitsForAWorkerThatAsksForTheManagerOnItsWay)
{
    platform::Event started(true, false);
    platform::Event go(true, false);
    std::atomic<intptr_t> argument{0};
    std::atomic<bool> finished{false};
    CCommManager::SetUsbInstallBody([&](uintptr_t wParam, intptr_t) {
        started.Set();
        go.Wait(10000);
        CCommManager::GetInstance()->SetEngineState(0);
        argument = static_cast<intptr_t>(wParam);
        finished = true;
    });
    ASSERT_TRUE(platform::PostMsg(CCommManager::GetInstance()->GetWindow(),
                                  CCommManager::kUsbProjectDownloadMessage, 0x5A, 0));
    ASSERT_TRUE(testsupport::Eventually([&] { return started.Wait(0) == platform::kWaitObject0; },
                                        testsupport::Between::kPumpEvents));
    go.Set();
    CCommManager::ResetForTesting();
    EXPECT_TRUE(finished);
    EXPECT_EQ(argument, 0x5A);
}

TEST_F(CommManagerWindow, AnUpdateFinishRunsWithItsRecordAndWithoutABodyStartsNothing)
{
    const platform::WindowId window = CCommManager::GetInstance()->GetWindow();
    // Nothing registered: the message is answered and nothing runs.
    EXPECT_EQ(platform::SendMsg(window, CCommManager::kFinishUpdateModuleMessage, 0, 0), 0);
    // What such a message carries is freed all the same (the leak check of
    // the test run sees it otherwise).
    EXPECT_EQ(platform::SendMsg(window, CCommManager::kFinishUpdateModuleMessage, 0,
                                reinterpret_cast<intptr_t>(new _tagUpdateModuleExt)),
              0);
    EXPECT_EQ(platform::SendMsg(window, CCommManager::kUsbProjectDownloadMessage,
                                reinterpret_cast<uintptr_t>(new uint8_t[16]{}), 0),
              0);

    std::atomic<intptr_t> record{0};
    CCommManager::SetUpdateFinishBody([&](uintptr_t, intptr_t lParam) { record = lParam; });
    EXPECT_EQ(platform::SendMsg(window, CCommManager::kFinishUpdateModuleMessage, 0, 0x1234), 0);
    CCommManager::ResetForTesting();
    EXPECT_EQ(record, 0x1234);
}

}  // namespace
