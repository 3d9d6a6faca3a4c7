// The frame's session commands end to end against the panel simulator
// program on its own loopback address: connect from the start dialog,
// upload, monitor, disconnect, save, close, open from the recent list and
// from the command line, and the save question on close.

#include "farview/tests/DocumentProject.h"
#include "farview/tests/FrameFixture.h"
#include "farview/tests/LocalFiles.h"
#include "farview/tests/ShownBox.h"
#include "farview/tests/shell/ProgramRun.h"

#include "farview/discovery/PrjInitDlg.h"
#include "farview/documents/ProjectFile.h"
#include "farview/documents/ProjectRecord.h"
#include "farview/runtime/PanelhostDlg.h"
#include "farview/runtime/ScreenManager.h"
#include "include/UserMessages.h"
#include "farview/session/Farview.h"
#include "farview/session/ProgressDlg.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/RecentFileList.h"
#include "farview/shell/TerminationSignals.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/HWWrap.h"
#include "kadkit/ZipHelpers.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "testsupport/CodePageWriter.h"
#include "testsupport/Eventually.h"
#include "testsupport/ProjectFiles.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleProject.h"
#include "tools/sampleproject/SampleScreens.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <deque>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kBoundMs = 10000;

class FrameSessionTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        CMainFrame::SetOnlineProjectFactory(&CFarview::CreateOnlineProject);
        CAppProfile::WriteInt(profile::kShowInitDlg, 0);
        CAppProfile::WriteInt(profile::kMonitorTimeout, 3000);
        CAppProfile::WriteInt(profile::kMonitorRetry, 0);
        CMainFrame::SetDocumentFactoryForTesting(
            [this] { return std::make_unique<AnsweredProjectFile>(fileAnswers); });
        CMainFrame::SetStartDialogRunner([this](CPrjInitDlg& dialog) {
            dialog.m_nMode = CPrjInitDlg::ModeAddress;
            dialog.m_dwIPAddress = address;
            return static_cast<int>(QDialog::Accepted);
        });
        SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
            boxes.push_back({text, icon});
            return static_cast<int>(answer);
        });
        ASSERT_TRUE(sampleproject::WriteSample(dir.filePath("sample")));
    }
    void TearDown() override
    {
        app.reset();
        panel.terminate();
        panel.waitForFinished(kBoundMs);
        CMainFrame::SetDocumentFactoryForTesting({});
        CFarview::ResetForTesting();
        CNimLLinkManager::ResetForTesting();
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CProductInfo::ResetForTesting();
        CHWWrap::ResetForTesting();
        FrameEnvironment::TearDown();
    }

    // Each test its own panel address.
    void StartPanel(uint8_t last)
    {
        address = 0x7F000000u | last;
        dotted = QStringLiteral("127.0.0.%1").arg(last);
        const QString sample = dir.filePath("sample");
        panel.start(platform::ProgramDir() + QStringLiteral("/farview-panelsim"),
                    {QStringLiteral("--address"), dotted, QStringLiteral("--project"),
                     sample + QStringLiteral("/panel"), QStringLiteral("--nvram"),
                     sample + QStringLiteral("/nvram.img")});
        ASSERT_TRUE(panel.waitForStarted(kBoundMs));
        QByteArray said;
        while (!said.contains('\n') && panel.waitForReadyRead(kBoundMs))
            said += panel.readAllStandardOutput();
        ASSERT_TRUE(said.contains(("answering on " + dotted).toLatin1())) << said.constData();
    }

    CMainFrame* StartApp(const QString& document = QString())
    {
        app = std::make_unique<CFarviewApp>();
        EXPECT_TRUE(app->InitInstance(document));
        return app->MainFrame();
    }

    CFarview* Online() const { return CFarview::GetInstance(); }

    // Connected, uploaded, the monitor running and the runtime view up.
    void ExpectSession(CMainFrame* frame)
    {
        ASSERT_TRUE(frame->IsConnected());
        ASSERT_NE(Online(), nullptr);
        EXPECT_TRUE(Online()->IsMonitorRunning());
        EXPECT_EQ(Online()->GetPanelAddress(), address);
        EXPECT_TRUE(QFileInfo::exists(Online()->GetMirrorRoot() + "/FlashDisk/data/property.dat"));
        ASSERT_NE(frame->RuntimeView(), nullptr);
        EXPECT_EQ(frame->RuntimeView()->property("childId").toInt(), 0xE900);
        EXPECT_TRUE(frame->windowTitle().endsWith(" [" + dotted + "] - Farview"))
            << frame->windowTitle().toStdString();
        // The screen box lists the project's base screens.
        EXPECT_GT(frame->ScreenCombo()->count(), 0);
    }

    std::unique_ptr<CFarviewApp> app;
    QProcess panel;
    uint32_t address = 0;
    QString dotted;
    std::deque<QString> fileAnswers;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

TEST_F(FrameSessionTest, ConnectDisconnectSaveCloseAndOpenAgain)
{
    StartPanel(181);
    CMainFrame* frame = StartApp();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->Action(CMainFrame::ID_SAVE)->isEnabled());

    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    EXPECT_TRUE(frame->Action(CMainFrame::ID_SAVE)->isEnabled());
    EXPECT_TRUE(frame->Action(CMainFrame::ID_REQUEST_AUTHORITY)->isEnabled());
    EXPECT_FALSE(frame->Action(CMainFrame::ID_RELEASE_AUTHORITY)->isEnabled());
    EXPECT_NE(frame->LinkManager(), nullptr);

    // Disconnect keeps the project; a new connection asks about the changed one.
    frame->Disconnect(1);
    EXPECT_FALSE(frame->IsConnected());
    EXPECT_EQ(frame->RuntimeView(), nullptr);
    EXPECT_EQ(frame->LinkManager(), nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Farview"));
    boxes.clear();
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Project has been changed. Will you save?"));
    ExpectSession(frame);

    // Save: the document takes the project, the title names it, the recent list leads with it.
    const QString document = dir.filePath("line 3.xrt");
    fileAnswers.push_back(document);
    frame->OnCommand(CMainFrame::ID_SAVE);
    ASSERT_TRUE(QFileInfo::exists(document));
    EXPECT_FALSE(Online()->IsProjectModified());
    EXPECT_TRUE(frame->windowTitle().startsWith("line 3.xrt - ")) << frame->windowTitle().toStdString();
    ASSERT_FALSE(app->RecentFileList()->Entries().isEmpty());
    EXPECT_EQ(app->RecentFileList()->Entries()[0], QFileInfo(document).absoluteFilePath());

    // Close: saved, so no question; the project is gone.
    boxes.clear();
    frame->OnCommand(CMainFrame::ID_CLOSE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(frame->IsConnected());
    EXPECT_EQ(Online()->GetPanelAddress(), 0u);
    EXPECT_FALSE(frame->Action(CMainFrame::ID_CLOSE)->isEnabled());

    // The recent entry opens the document and connects to its panel; it stays listed.
    ASSERT_FALSE(frame->RecentActions().empty());
    frame->RecentActions()[0]->trigger();
    ExpectSession(frame);
    EXPECT_TRUE(frame->windowTitle().startsWith("line 3.xrt - "));
    // The runtime came up on the mirror the document held and wrote nothing into it.
    EXPECT_FALSE(Online()->IsProjectModified());
    EXPECT_EQ(app->RecentFileList()->Entries()[0], QFileInfo(document).absoluteFilePath());

    // The document named on the command line opens and connects the same way.
    answer = QMessageBox::No;
    app->ExitInstance();
    app.reset();
    frame = StartApp(document);
    ASSERT_NE(frame, nullptr);
    ExpectSession(frame);
}

TEST_F(FrameSessionTest, CancelOrAFailedSaveAtTheQuestionKeepsTheProject)
{
    StartPanel(182);
    CMainFrame* frame = StartApp();
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    CFarview* loaded = Online();
    const QString mirror = loaded->GetMirrorRoot();
    const QString title = frame->windowTitle();
    ASSERT_TRUE(loaded->IsProjectModified());

    struct Case {
        QMessageBox::StandardButton answer;
        const char* saveAs;  // the save dialog's answer; empty cancels it
    } cases[] = {{QMessageBox::Cancel, ""}, {QMessageBox::Yes, ""}, {QMessageBox::Yes, "/no/such/folder/p.xrt"}};
    for (const Case& c : cases) {
        answer = c.answer;
        fileAnswers = {QString::fromLatin1(c.saveAs)};
        boxes.clear();
        EXPECT_FALSE(frame->CloseProject()) << c.answer << c.saveAs;
        EXPECT_EQ(Online(), loaded);
        EXPECT_TRUE(QFileInfo(mirror + "/FlashDisk/data/property.dat").isFile());
        EXPECT_TRUE(loaded->IsProjectModified());
        // The session goes on as it was: connected, titled, Save at hand.
        EXPECT_TRUE(frame->IsConnected());
        EXPECT_TRUE(Online()->IsMonitorRunning());
        EXPECT_NE(frame->RuntimeView(), nullptr);
        EXPECT_EQ(frame->windowTitle(), title);
        for (int id : {CMainFrame::ID_SAVE, CMainFrame::ID_SAVE_AS, CMainFrame::ID_CLOSE})
            EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
    }

    answer = QMessageBox::No;
    EXPECT_TRUE(frame->CloseProject());
    EXPECT_FALSE(frame->IsConnected());
    EXPECT_NE(Online()->GetMirrorRoot(), mirror);
    EXPECT_FALSE(QFileInfo::exists(mirror + "/FlashDisk"));
}

// Through the frame's own save and open: a storage named like the flash
// disk's zip, which a save once wrote beside the mirror's folders, is saved,
// opened again, and the session saves again; a save that leaves out more
// files than its message lists shows every one behind Show Details. A
// document with a damaged log file among its storages opens its project and
// connects, with the recipe files beside that log, after a message that names
// it; one whose storages do not fit the mirror's disk opens without them. Save
// never writes either over with less unasked: it asks for a name, and the
// document's own name asks first. The earlier form of a document, the flash
// disk alone, opens as ever.
TEST_F(FrameSessionTest, DocumentsOpenWholeOrWithoutTheirStoragesAndSaveAgain)
{
    StartPanel(185);
    CMainFrame* frame = StartApp();
    ASSERT_NE(frame, nullptr);
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    const QString root = Online()->GetMirrorRoot();
    const QByteArray recipe("1,25,25,35\r\n");
    WriteLocal(root + "/FlashDisk.zip/Nim_Recipe/Fvr00001.CSV", recipe);
    // A disk with room for the flash disk and less than the storages.
    qint64 flashBytes = 0;
    for (QDirIterator it(root + "/FlashDisk", QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        flashBytes += it.fileInfo().size();
    }
    const qint64 roomMiB = (flashBytes >> 20) + 2;
    const QString log = "USB Storage/Logging/day 1.csv";
    WriteLocal(root + "/" + log, QByteArray((roomMiB + 1) << 20, 'L'));
    // Eleven files that a document cannot keep (sparse: never read).
    QStringList backups;
    for (int part = 1; part <= 11; ++part) {
        backups << QStringLiteral("USB Storage\\Backup\\part %1.bin")
                       .arg(part, 2, 10, QLatin1Char('0'));
        QFile backup(root + "/" + QString(backups.back()).replace('\\', '/'));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(backup).path()));
        ASSERT_TRUE(backup.open(QIODevice::WriteOnly) &&
                    backup.resize(qint64(CProjectRecord::kStorageBytes) + part));
    }
    const QString document = dir.filePath("line 5.xrt");
    fileAnswers.push_back(document);
    const MessageBoxHook answers = [this](const QString& text, QMessageBox::Icon icon) {
        boxes.push_back({text, icon});
        return static_cast<int>(answer);
    };
    const ShownBox leftOut = ReadBoxOf([&] { frame->OnCommand(CMainFrame::ID_SAVE); }, answers);
    ASSERT_TRUE(QFileInfo::exists(document));
    ASSERT_TRUE(leftOut.shown);
    EXPECT_TRUE(leftOut.text.endsWith(backups[9] +
                                      " (128.0 MiB)\nand 1 more: Show Details lists every one."))
        << leftOut.text.toStdString();
    EXPECT_FALSE(leftOut.text.contains(backups[10]));
    EXPECT_EQ(leftOut.details, backups.join(" (128.0 MiB)\n") + " (128.0 MiB)");

    boxes.clear();
    ASSERT_TRUE(frame->StartDialogFlow(document));
    ExpectSession(frame);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(ReadLocal(Online()->GetMirrorRoot() + "/FlashDisk.zip/Nim_Recipe/Fvr00001.CSV"),
              recipe);
    const QString again = dir.filePath("line 5 again.xrt");
    fileAnswers.push_back(again);
    frame->OnCommand(CMainFrame::ID_SAVE_AS);
    ASSERT_TRUE(QFileInfo::exists(again));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();

    // The check sum of the log file no longer matches its data.
    const QByteArray saved = ReadLocal(again);
    const qsizetype tagAt = saved.indexOf("Farview storages");
    ASSERT_GT(tagAt, 0);
    const QString card = QLatin1String(sampleproject::kStorageCardFolder);
    const QString cardRecipe = card + "/" + QLatin1String(sampleproject::kRecipeFileFolder) + "/" +
                               QLatin1String(sampleproject::kRecipeFileName);
    const QString logEntry = QString(log).replace('/', '\\');
    QByteArray damaged = saved;
    ASSERT_EQ(
        PatchEntryHeaders(damaged, logEntry.toUtf8(), 14, 16, QByteArray("\xEF\xBE\xAD\xDE", 4)),
        2);
    const QString damagedPath = dir.filePath("damaged.xrt");
    WriteLocal(damagedPath, damaged);
    boxes.clear();
    ASSERT_TRUE(frame->StartDialogFlow(damagedPath));
    ExpectSession(frame);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text,
              "Opened " + damagedPath +
                  ", but without these files of the storages kept beside its flash disk: their "
                  "entries in the document are damaged and cannot be read back whole. The rest of "
                  "the storages opened.\n\n\"" +
                  logEntry +
                  "\"\n\nSave asks for a new name, so that this document stays as it is.");
    // The recipe files beside the damaged log came from the document: the
    // connection copies the panel's user images again, never its recipe files.
    EXPECT_FALSE(QFileInfo::exists(Online()->GetMirrorRoot() + "/" + log));
    EXPECT_EQ(ReadLocal(Online()->GetMirrorRoot() + "/FlashDisk.zip/Nim_Recipe/Fvr00001.CSV"),
              recipe);
    EXPECT_TRUE(QFileInfo(Online()->GetMirrorRoot() + "/" + cardRecipe).isFile());

    // Save asks for a name: the document's own asks first, and No leaves it
    // as it was; a new name takes the session, whole but for the damaged log.
    boxes.clear();
    answer = QMessageBox::No;
    fileAnswers = {damagedPath};
    frame->OnCommand(CMainFrame::ID_SAVE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
    EXPECT_TRUE(boxes[0].text.startsWith("Save over " + damagedPath +
                                         "?\nIt opened without a damaged file of its storages."))
        << boxes[0].text.toStdString();
    EXPECT_EQ(ReadLocal(damagedPath), damaged);
    const QString mended = dir.filePath("mended.xrt");
    fileAnswers = {mended};
    boxes.clear();
    frame->OnCommand(CMainFrame::ID_SAVE);
    ASSERT_TRUE(QFileInfo::exists(mended));
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(ReadLocal(damagedPath), damaged);
    ASSERT_TRUE(frame->StartDialogFlow(mended));
    ExpectSession(frame);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(Online()->GetMirrorRoot() + "/" + cardRecipe).isFile());

    // The storages do not fit the room the mirror's disk has (it keeps a
    // margin of 16 MiB free): the project opens without them, and Save,
    // cancelled or answered No at the document's own name, leaves the
    // document as it was.
    kadkit::SetFreeSpaceForTesting((16 + roomMiB) << 20);
    const bool opened = frame->StartDialogFlow(again);
    kadkit::SetFreeSpaceForTesting(-1);
    ASSERT_TRUE(opened);
    ExpectSession(frame);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Opened " + again +
                                         ", but without the storages kept beside its flash disk: "
                                         "\"FlashDisk.zip\", \"" +
                                         card + "\", \"USB Storage\"."))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(
        QStringLiteral("more than the %1 MiB the disk of the folder %2 has room for")
            .arg(roomMiB)
            .arg(Online()->GetMirrorRoot())))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Online()->GetMirrorRoot() + "/" + cardRecipe));
    for (const QString& answered : {QString(), again}) {
        boxes.clear();
        fileAnswers = {answered};
        frame->OnCommand(CMainFrame::ID_SAVE);
        EXPECT_EQ(boxes.size(), answered.isEmpty() ? 0u : 1u);
        EXPECT_EQ(ReadLocal(again), saved);
    }

    // The document as earlier builds wrote it: the flash disk alone.
    const QString earlier = dir.filePath("earlier.xrt");
    WriteLocal(earlier, saved.left(tagAt));
    boxes.clear();
    ASSERT_TRUE(frame->StartDialogFlow(earlier));
    ExpectSession(frame);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Online()->GetMirrorRoot() + "/" + cardRecipe));
    EXPECT_FALSE(QFileInfo::exists(Online()->GetMirrorRoot() + "/FlashDisk.zip"));
}

// The program itself opens a document named on its command line whose
// storages' part is cut short, so the open shows a message, and the end
// signal comes while the message is up. The box ends with the program and
// the open goes no further: nothing connects, nothing is copied into the
// run's folder once the signal came, and when the program has ended no run
// folder is left.
TEST_F(FrameSessionTest, TheEndSignalWhileTheOpensMessageIsUpLeavesNoRunFolder)
{
    StartPanel(191);
    CMainFrame* frame = StartApp();
    ASSERT_NE(frame, nullptr);
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ASSERT_NO_FATAL_FAILURE(ExpectSession(frame));
    const QString saved = dir.filePath("line 7.xrt");
    fileAnswers.push_back(saved);
    frame->OnCommand(CMainFrame::ID_SAVE);
    const QByteArray bytes = ReadLocal(saved);
    const qsizetype tagAt = bytes.indexOf("Farview storages");
    ASSERT_GT(tagAt, 0);
    const QString document = dir.filePath("cut.xrt");
    WriteLocal(document, bytes.left(tagAt) + QByteArray("Farview storages\x10\x00", 18));
    // Opened here, the document shows the message and then connects.
    boxes.clear();
    ASSERT_TRUE(frame->StartDialogFlow(document));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("Opened " + document)) << boxes[0].text.toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectSession(frame));
    // The panel's session goes back for the program to take.
    app.reset();

    QTemporaryDir home;
    ProgramRun run(home.path());
    run.SetSetting(QStringLiteral("Option/MonitorTimeout"), 3000);
    run.SetSetting(QStringLiteral("Option/MonitorRetry"), 0);
    const QString temp = run.Temp();
    ASSERT_TRUE(QDir().mkpath(temp));
    run.Start({document});
    // The document's flash disk is in the run's folder before its message shows.
    const auto unpacked = [&] {
        for (const QString& name : QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(temp + '/' + name + "/FlashDisk"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(run.WaitUntil(temp, unpacked)) << run.Output();
    EXPECT_EQ(run.Signal(SIGTERM), 128 + SIGTERM) << run.Output();
    EXPECT_TRUE(QDir(temp).isEmpty())
        << qPrintable(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' '));
}

// Nothing answers at the address: the first status read waits on a worker
// thread, the window's own timers keep running, and the progress dialog's
// Cancel, clicked as a user clicks it, ends the attempt at once and quietly.
TEST_F(FrameSessionTest, ConnectToASilentAddressKeepsTheWindowAliveAndCancelEndsIt)
{
    // The longest time-out the settings take: a loaded machine's Cancel has
    // half of it.
    constexpr int kAttemptMs = 10000;
    CAppProfile::WriteInt(profile::kMonitorTimeout, kAttemptMs);
    CAppProfile::WriteInt(profile::kMonitorRetry, 7);
    address = 0x7F0000BD;  // 127.0.0.189: no panel
    CMainFrame* frame = StartApp();
    frame->show();
    ASSERT_TRUE(testsupport::Eventually([&] { return frame->windowHandle() && frame->windowHandle()->isExposed(); },
                                        testsupport::Between::kPumpEvents));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    int ticksAtShow = -1;
    bool clicked = false;
    QElapsedTimer sinceCancel;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CProgressDlg*>(QApplication::activeModalWidget());
        if (clicked || !dialog || !dialog->isVisible())
            return;
        if (ticksAtShow < 0)
            ticksAtShow = ticks;
        // The window lives on while the panel is waited for.
        if (ticks < ticksAtShow + 20)
            return;
        QPushButton* cancel = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible())
                cancel = b;
        ASSERT_NE(cancel, nullptr);
        clicked = true;
        sinceCancel.start();
        ClickInWindow(dialog, cancel->mapTo(dialog, cancel->rect().center()));
    });
    watcher.start(10);

    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ASSERT_TRUE(clicked);
    // Ended long before even one of the eight attempts could have.
    EXPECT_LT(sinceCancel.elapsed(), kAttemptMs / 2);
    EXPECT_GE(ticks, ticksAtShow + 20);
    EXPECT_FALSE(frame->IsConnected());
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty()) << "no time-out notice after Cancel";

    // The next connection, to a panel that answers, is not hindered.
    watcher.stop();
    CAppProfile::WriteInt(profile::kMonitorTimeout, 3000);
    CAppProfile::WriteInt(profile::kMonitorRetry, 0);
    StartPanel(188);
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
}

TEST_F(FrameSessionTest, ConnectControlRightRequestsTheAuthorityWithoutAClick)
{
    StartPanel(183);
    CAppProfile::WriteInt(profile::kConnectControlRight, 1);
    CMainFrame* frame = StartApp();
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    QCoreApplication::sendPostedEvents(frame);
    EXPECT_TRUE(Online()->HasCtrlRight());
    EXPECT_FALSE(frame->Action(CMainFrame::ID_REQUEST_AUTHORITY)->isEnabled());
    EXPECT_TRUE(frame->Action(CMainFrame::ID_RELEASE_AUTHORITY)->isEnabled());

    frame->OnCommand(CMainFrame::ID_RELEASE_AUTHORITY);
    EXPECT_FALSE(Online()->HasCtrlRight());
    EXPECT_TRUE(frame->Action(CMainFrame::ID_REQUEST_AUTHORITY)->isEnabled());
    EXPECT_FALSE(frame->Action(CMainFrame::ID_RELEASE_AUTHORITY)->isEnabled());
}

}  // namespace

namespace {

TEST_F(FrameSessionTest, ScreenBoxListsTheProjectsScreensAndMarksMissingOnes)
{
    StartPanel(184);
    CMainFrame* frame = StartApp();
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    QComboBox* box = frame->ScreenCombo();
    ASSERT_EQ(box->count(), sampleproject::kSampleScreenCount);
    EXPECT_EQ(box->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(box->itemText(box->count() - 1), QString::number(sampleproject::kSampleScreenCount));
    EXPECT_EQ(box->currentText(), QStringLiteral("1"));  // the start screen

    frame->GotoScreen(2);
    EXPECT_EQ(box->currentText(), QStringLiteral("2"));
    // A screen the project lacks keeps the current one and says so.
    const int missing = sampleproject::kSampleScreenCount + 2;
    frame->GotoScreen(uint16_t(missing));
    EXPECT_EQ(box->currentText(), QStringLiteral("%1 - NG").arg(missing));
    frame->OnCommand(CMainFrame::ID_SCREEN_DOWN);
    EXPECT_EQ(box->currentText(), QStringLiteral("%1 - NG").arg(missing - 1));
    frame->GotoScreen(3);
    frame->OnCommand(CMainFrame::ID_SCREEN_DOWN);
    EXPECT_EQ(box->currentText(), QStringLiteral("2"));
    frame->OnCommand(CMainFrame::ID_START_SCREEN);
    EXPECT_EQ(box->currentText(), QStringLiteral("1"));

    // Closed from the Project menu: no screen is shown, and the box names
    // none; the next connection fills it again.
    frame->GotoScreen(2);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame->windowHandle()));
    QTest::keyClick(frame->windowHandle(), Qt::Key_P, Qt::AltModifier);
    QMenu* project = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(project, nullptr);
    QTest::keyClick(project->windowHandle(), Qt::Key_C);
    ASSERT_FALSE(frame->IsConnected());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->currentText(), QString());
    EXPECT_EQ(box->count(), 0);
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    EXPECT_EQ(box->count(), sampleproject::kSampleScreenCount);
    EXPECT_EQ(box->currentText(), QStringLiteral("1"));
}

}  // namespace

namespace {

// What the user sees of the panel screen, in both size modes: the bitmap has
// the size of the screen as shown and its pixels (at the file's 15 bits of
// colour), taken from the screen window in the frame, not from a hidden view.
TEST_F(FrameSessionTest, CaptureHoldsThePanelScreenAsShownInBothSizeModes)
{
    // The first screen shows the count of the global script, which moves
    // every 50 ms. This panel's project has no global script.
    testsupport::Project project = sampleproject::SampleProject();
    project.property.globalScripts.clear();
    ASSERT_TRUE(testsupport::SaveBytes(dir.filePath(QStringLiteral("sample/%1/FlashDisk/data/property.dat")
                                                        .arg(QLatin1String(sampleproject::kPanelFolder))),
                                       testsupport::WritePropertyFile(project.property)));
    StartPanel(187);
    CMainFrame* frame = StartApp();
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    const QSize panel(int(CScreenList::GetInstance()->GetWidth()), int(CScreenList::GetInstance()->GetHeight()));
    ASSERT_FALSE(panel.isEmpty());

    struct Case {
        int mode;
        QSize frameSize;  // empty: as the mode leaves it
    } cases[] = {{0, {}}, {1, QSize(700, 500)}};
    for (const Case& c : cases) {
        frame->OnCommand(c.mode == 0 ? CMainFrame::ID_FIX_SIZE : CMainFrame::ID_ADJUST_SIZE);
        if (!c.frameSize.isEmpty())
            frame->resize(c.frameSize);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        CScreenManager* screen = frame->FirstScreenWindow();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->isVisible());
        // At the panel's size on a desktop too small for it, part of the
        // screen is scrolled out of sight: that part is not seen.
        if (c.mode == 0)
            screen->ScrollTo(QPoint(30, 20));
        const double zoom = c.mode == 1 ? screen->GetMemoryDC()->GetZoomFactor() : 1.0;
        const QPoint scrolled = screen->GetScrollPosition();
        const QSize shown = c.mode == 1 ? QSize(int(panel.width() * zoom), int(panel.height() * zoom))
                                        : panel - QSize(scrolled.x(), scrolled.y());
        const QSize expected = shown.boundedTo(screen->viewport()->size());

        const QString path = dir.filePath(QStringLiteral("capture%1.bmp").arg(c.mode));
        frame->SetCapturePath(path);
        // The capture and the picture it is compared with show the same
        // refresh: while this thread holds the window lock, the refresh and
        // the flow-alarm band wait, and the window paints what they drew last.
        std::unique_lock<std::recursive_mutex> still(screen->WindowLock(), std::defer_lock);
        ASSERT_TRUE(testsupport::Eventually([&] { return still.try_lock(); }, testsupport::Between::kPumpEvents));
        frame->OnMessage(UM_SAVE_SCREEN_CAPTURE, 0, 0);
        EXPECT_TRUE(testsupport::Eventually([&] { return QFileInfo::exists(path); }, testsupport::Between::kPumpEvents))
            << c.mode;
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        const QImage written(path);
        ASSERT_FALSE(written.isNull()) << c.mode;
        const QImage seen = screen->viewport()->grab(QRect(QPoint(0, 0), expected)).toImage();
        still.unlock();
        EXPECT_EQ(written.size(), seen.size()) << c.mode;
        EXPECT_EQ(written.size(), expected * frame->devicePixelRatio()) << c.mode;
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB555), seen.convertToFormat(QImage::Format_RGB555))
            << c.mode;
    }

    // A file that cannot be written is named in a warning.
    const QString unwritable = dir.filePath("missing/screen.bmp");
    frame->SetCapturePath(unwritable);
    frame->SaveScreenCapture();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(unwritable)) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
}

}  // namespace

namespace {

// The main window connected to the simulator, as the README shows it. The
// picture is written only when FARVIEW_SCREENSHOT_DIR names a folder (the
// repository's docs/), so an ordinary test run never changes the tree.
TEST_F(FrameSessionTest, MainWindowConnectedToTheSimulatorIsPictured)
{
    StartPanel(186);
    CMainFrame* frame = StartApp();
    frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
    ExpectSession(frame);
    // At least the size a person gives the window to see the panel's screen.
    frame->resize(frame->size().expandedTo(QSize(800, 600)));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QImage picture = frame->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), frame->size() * frame->devicePixelRatio());
    const QString folder = qEnvironmentVariable("FARVIEW_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        ASSERT_TRUE(picture.save(folder + QStringLiteral("/main-window-simulator.png")))
            << qPrintable(folder);
    }
}

// A termination signal (SIGTERM, SIGHUP, Ctrl+C) ends the program the way
// main ends it: the signal reaches the event loop through the signal pipe,
// the program stops waiting on the panel, removes the run's folders and
// leaves its event loops, and the shutdown after the loop releases the
// panel's session. The end is bounded by the program's own work, not by the
// link's time-outs of a panel that does not answer: here a panel that never
// answers holds one exchange for 40 s (eight tries of 5 s).
class FrameStopTest : public FrameSessionTest {
protected:
    // The longest a loaded machine may take from the signal to the end of
    // the shutdown.
    static constexpr uint32_t kEndBoundMs = 10000;
    // How long the test waits for the moment to send the signal.
    static constexpr uint32_t kDueBoundMs = 60000;

    void SetUp() override
    {
        FrameSessionTest::SetUp();
        CAppProfile::WriteInt(profile::kMonitorTimeout, 5000);
        CAppProfile::WriteInt(profile::kMonitorRetry, 7);
        ASSERT_TRUE(CTerminationSignals::Install());
    }

    // Runs the program's event loop as main runs it, the signals watched as
    // main watches them. `work` (if any) is posted into the loop and may run
    // loops of its own; SIGTERM goes to the process once `due` holds, and
    // once the loop has ended the program shuts down as main does. Whether
    // the shutdown was over within kEndBoundMs of the signal.
    bool RunUntilSignalled(CMainFrame* frame, const std::function<void()>& work,
                           const std::function<bool()>& due)
    {
        CTerminationSignals::Watch(frame,
                                   [](int number) { CFarviewApp::EndOnSignal(128 + number); });
        platform::Event sent(true, false);
        platform::Event over(true, false);
        std::atomic<bool> inTime{false};
        std::thread watchdog([&] {
            if (sent.Wait(kDueBoundMs) == platform::kWaitObject0)
                inTime = over.Wait(kEndBoundMs) == platform::kWaitObject0;
        });
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (signalled || !due())
                return;
            signalled = true;
            mirror = frame->OnlineProject()->GetMirrorRoot();
            sent.Set();
            ::kill(::getpid(), SIGTERM);
        });
        watcher.start(10);
        if (work) {
            QMetaObject::invokeMethod(
                frame,
                [&] {
                    work();
                    // Work that ended before its signal leaves nothing to wait for.
                    if (!signalled)
                        QCoreApplication::exit(-1);
                },
                Qt::QueuedConnection);
        }
        code = QCoreApplication::exec();
        watcher.stop();
        app->ExitInstance();
        over.Set();
        sent.Set();
        watchdog.join();
        return inTime;
    }

    bool signalled = false;
    int code = 0;
    // The run's mirror when the signal went.
    QString mirror;
};

// The connect waits on a worker thread for a panel that never answers; the
// signal ends the attempt quietly, and the program with it.
TEST_F(FrameStopTest, ASignalWhileConnectingToASilentPanelEndsTheProgramAtOnce)
{
    address = 0x7F00006D;  // 127.0.0.109: no panel
    CMainFrame* frame = StartApp();
    ASSERT_NE(frame, nullptr);
    const bool inTime = RunUntilSignalled(
        frame, [frame] { frame->OnCommand(CMainFrame::ID_NEW_CONNECTION); },
        [] {
            auto* dialog = dynamic_cast<CProgressDlg*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        });
    ASSERT_TRUE(signalled) << "the connect's progress dialog showed";
    EXPECT_TRUE(inTime) << "the program ended within " << kEndBoundMs << " ms of the signal";
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_FALSE(mirror.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mirror)) << "the run's mirror went";
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

// Connected, the program ends at a signal whether the panel still answers
// or has gone: neither the monitor's exchange under way nor the session's
// release waits out the link's tries. A panel that answers gets its session
// back: it takes the next connection at once, though it has room for one.
TEST_F(FrameStopTest, ASignalWhileConnectedEndsTheProgramAndGivesAPanelThatAnswersItsSession)
{
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the panel has gone" : "the panel answers");
        signalled = false;
        StartPanel(gone ? 113 : 123);
        CMainFrame* frame = StartApp();
        frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
        ASSERT_NO_FATAL_FAILURE(ExpectSession(frame));
        if (gone) {
            panel.terminate();
            ASSERT_TRUE(panel.waitForFinished(kBoundMs));
        }
        const bool inTime = RunUntilSignalled(frame, {}, [] { return true; });
        ASSERT_TRUE(signalled);
        EXPECT_TRUE(inTime) << "the program ended within " << kEndBoundMs << " ms of the signal";
        EXPECT_EQ(code, 128 + SIGTERM);
        EXPECT_FALSE(QFileInfo::exists(mirror)) << "the run's mirror went";
        app.reset();
        if (!gone) {
            CAppProfile::WriteInt(profile::kMonitorTimeout, 3000);
            CAppProfile::WriteInt(profile::kMonitorRetry, 0);
            frame = StartApp();
            boxes.clear();
            frame->OnCommand(CMainFrame::ID_NEW_CONNECTION);
            ASSERT_NO_FATAL_FAILURE(ExpectSession(frame));
            EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
            app.reset();
            panel.terminate();
            ASSERT_TRUE(panel.waitForFinished(kBoundMs));
            CAppProfile::WriteInt(profile::kMonitorTimeout, 5000);
            CAppProfile::WriteInt(profile::kMonitorRetry, 7);
        }
    }
}

}  // namespace
