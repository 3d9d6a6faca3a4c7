#include "farview/tests/FrameFixture.h"
#include "farview/tests/LocalFiles.h"

#include "farview/shell/AboutDlg.h"
#include "farview/shell/FarviewApp.h"
#include "farview/shell/NumberFormat.h"
#include "farview/shell/RecentFileList.h"
#include "farview/shell/UserGuide.h"
#include "include/UserMessages.h"
#include "kadkit/KadResourceUtil.h"
#include "kadkit/KadkitLibrary.h"
#include "kadkit/MainWindow.h"
#include "kernit/system/HWWrap.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Folders.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FarviewAppTest : public FrameEnvironment {
protected:
    void TearDown() override
    {
        CHWWrap::ResetForTesting();
        FrameEnvironment::TearDown();
    }
};

TEST_F(FarviewAppTest, TheStartDialogIsAskedForOnlyWithoutADocumentAndWhenTheOptionIsOn)
{
    struct Case {
        int showInitDlg;  // -1: not in the settings (default on)
        const char* document;
        std::vector<QString> afterShow;
        std::vector<QString> afterQueue;
    } cases[] = {
        {-1, "", {}, {QString()}},
        {1, "", {}, {QString()}},
        {0, "", {}, {}},
        // A document that cannot be opened is followed by the start dialog.
        {1, "/projects/line 3.xrt", {QStringLiteral("/projects/line 3.xrt")},
         {QStringLiteral("/projects/line 3.xrt"), QString()}},
    };
    for (const Case& c : cases) {
        if (c.showInitDlg >= 0) {
            ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, c.showInitDlg));
        }
        CFarviewApp app;
        ASSERT_TRUE(app.InitInstance(QLatin1String(c.document))) << c.showInitDlg;
        CMainFrame* frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        // The start dialog is posted, so it runs once the frame is up and the loop turns.
        EXPECT_EQ(frame->StartFlowRequests(), c.afterShow) << c.showInitDlg << c.document;
        QCoreApplication::sendPostedEvents(frame);
        EXPECT_EQ(frame->StartFlowRequests(), c.afterQueue) << c.showInitDlg << c.document;
        EXPECT_EQ(kadkit::MainWindow(), frame->WindowId());
        EXPECT_EQ(CProductInfo::GetMainWindow(), frame->WindowId());
        EXPECT_NE(CHWWrap::GetInstance(), nullptr);
        app.ExitInstance();
    }
}

TEST_F(FarviewAppTest, ShutdownDeletesTheFrameAndProjectThenTheHardwareThenTheLanguageLoaders)
{
    std::vector<std::string> order;
    {
        CFarviewApp app;
        ASSERT_TRUE(app.InitInstance(QString()));
        ASSERT_NE(project, nullptr);
        const platform::WindowId frameId = app.MainFrame()->WindowId();
        project->onDelete = [&] {
            order.push_back("online project");
            if (CHWWrap::GetInstance())
                order.push_back("hardware still there");
            if (CLanguageResources::GetInstance() && CLanguageResources::GetInstance()->Text().IsLoaded())
                order.push_back("language still there");
        };
        ASSERT_NE(CHWWrap::GetInstance(), nullptr);

        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(app.MainFrame(), nullptr);
        EXPECT_EQ(CHWWrap::GetInstance(), nullptr);
        ASSERT_NE(CLanguageResources::GetInstance(), nullptr);
        EXPECT_TRUE(CLanguageResources::GetInstance()->Text().IsLoaded());
        EXPECT_EQ(kadkit::MainWindow(), 0u);
        EXPECT_EQ(CProductInfo::GetMainWindow(), 0u);
        // Nothing reaches the gone frame.
        EXPECT_FALSE(platform::PostMsg(frameId, UM_SHOW_INIT_DLG));
        EXPECT_NE(platform::QtPoster::Installed(), nullptr);
        order.push_back("exit done");
    }
    EXPECT_EQ(CLanguageResources::GetInstance(), nullptr);
    EXPECT_EQ(kadkit::KadkitResources().IsValid(), 0);
    EXPECT_EQ(platform::QtPoster::Installed(), nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"online project", "hardware still there", "language still there",
                                               "exit done"}));
}

// A language folder the settings name wrongly costs the user nothing but a
// notice naming it: the program starts in English.
TEST_F(FarviewAppTest, AWrongLanguageFolderFallsBackToEnglishAndSaysSo)
{
    CAppProfile::WriteInt(profile::kShowInitDlg, 0);
    for (const char* folder : {"l.none", "../l.eng"}) {
        ASSERT_TRUE(CAppProfile::WriteString(profile::kLanguageDirectory, QLatin1String(folder)));
        boxes.clear();
        CFarviewApp app;
        EXPECT_TRUE(app.InitInstance(QString())) << folder;
        EXPECT_NE(app.MainFrame(), nullptr) << folder;
        EXPECT_EQ(CLanguageResources::Instance()->Folder(), QStringLiteral("l.eng")) << folder;
        ASSERT_EQ(boxes.size(), 1u) << folder;
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\"%1\"").arg(QLatin1String(folder))))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains("l.eng")) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        app.ExitInstance();
    }
}

// A termination signal that ends a box of the start-up before the frame is
// made (here the language notice) lets the program open nothing after it:
// the document named on the command line is not read, so the message that
// it is missing never comes.
TEST_F(FarviewAppTest, AnEndSignalAtAStartUpBoxLetsNoDocumentOpenAfterIt)
{
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, 0));
    ASSERT_TRUE(CAppProfile::WriteString(profile::kLanguageDirectory, QStringLiteral("l.none")));
    SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
        boxes.push_back({text, icon});
        if (boxes.size() == 1)
            CFarviewApp::EndOnSignal(128 + SIGTERM);
        return static_cast<int>(QMessageBox::Ok);
    });
    CFarviewApp app;
    ASSERT_TRUE(app.InitInstance(QStringLiteral("/projects/missing.xrt")));
    ASSERT_NE(app.MainFrame(), nullptr);
    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("\"l.none\"")) << boxes[0].text.toStdString();
    app.ExitInstance();
    // The signal ended the event loops; a loop that runs to its end lets
    // later loops of this process run again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Without even the English texts the program cannot start: it says so.
TEST_F(FarviewAppTest, WithoutTheLanguageBundleStartUpEndsWithTheFixedText)
{
    QTemporaryDir empty;
    platform::SetProgramDirForTesting(empty.path());
    ASSERT_TRUE(CAppProfile::WriteString(profile::kLanguageDirectory, QStringLiteral("l.none")));
    CFarviewApp app;
    const bool started = app.InitInstance(QString());
    platform::SetProgramDirForTesting({});
    EXPECT_FALSE(started);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.contains("\"l.none\"")) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[1].text, QStringLiteral("ProcessShellCommand failed"));
    EXPECT_EQ(app.MainFrame(), nullptr);
    EXPECT_EQ(CHWWrap::GetInstance(), nullptr);
    app.ExitInstance();
}

TEST(FarviewProgram, CommandLineWorksWithoutADisplayAndTheWindowSaysWhenItHasNone)
{
    struct Case {
        QStringList args;
        std::vector<std::pair<const char*, const char*>> env;
        int exitCode;
        const char* output;
    } cases[] = {
        {{QStringLiteral("--version")}, {}, 0, "Farview 2.10"},
        {{QStringLiteral("--help")}, {}, 0, "[document]"},
        {{}, {}, 3, "no display to open the main window on"},
        {{QStringLiteral("project.xrt")}, {}, 3, "QT_QPA_PLATFORM"},
        {{QStringLiteral("a.xrt"), QStringLiteral("b.xrt")}, {}, 2, "one document at most"},
        // A display that names no server, a platform that does not exist:
        // one plain line naming the variable, no abort.
        {{}, {{"DISPLAY", ":4711"}}, 3, "cannot open the display \":4711\" named by DISPLAY"},
        {{}, {{"QT_QPA_PLATFORM", "nosuchplatform"}}, 3, "\"nosuchplatform\" named by QT_QPA_PLATFORM"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        for (const auto& [name, value] : c.env)
            env.insert(QLatin1String(name), QLatin1String(value));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(platform::ProgramDir() + QStringLiteral("/farview"), c.args);
        ASSERT_TRUE(program.waitForFinished(60000)) << qPrintable(c.args.join(' '));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << qPrintable(err);
        EXPECT_EQ(program.exitCode(), c.exitCode) << qPrintable(err);
        EXPECT_TRUE((out + err).contains(QLatin1String(c.output))) << qPrintable(out + err);
        if (c.exitCode == 3) {
            EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << qPrintable(err);
            EXPECT_FALSE(err.contains(QLatin1String("Reinstalling"))) << qPrintable(err);
        }
    }
}

TEST_F(FarviewAppTest, ADocumentThatCannotBeOpenedIsNamedAndTheStartDialogFollows)
{
    QTemporaryDir files;
    QFile garbage(files.filePath(QStringLiteral("garbage.xrt")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not a project document");
    garbage.close();
    ASSERT_TRUE(QDir(files.path()).mkdir(QStringLiteral("folder.xrt")));
    struct Case {
        QString path;
        int showInitDlg;
        bool startDialog;
    } cases[] = {
        {files.filePath(QStringLiteral("missing.xrt")), 1, true},
        {files.filePath(QStringLiteral("folder.xrt")), 1, true},
        {garbage.fileName(), 1, true},
        {files.filePath(QStringLiteral("missing.xrt")), 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, c.showInitDlg));
        boxes.clear();
        CFarviewApp app;
        ASSERT_TRUE(app.InitInstance(c.path));
        CMainFrame* frame = app.MainFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(boxes.size(), 1u) << qPrintable(c.path);
        EXPECT_TRUE(boxes[0].text.contains(c.path)) << qPrintable(boxes[0].text);
        QCoreApplication::sendPostedEvents(frame);
        std::vector<QString> expected = {c.path};
        if (c.startDialog)
            expected.push_back(QString());
        EXPECT_EQ(frame->StartFlowRequests(), expected) << qPrintable(c.path);
        app.ExitInstance();
    }
}

// A relative path on the command line names a file of the folder the program
// was started in: it is found there, and the message and the start flow name
// it whole, so the name still holds when it is read from elsewhere.
TEST_F(FarviewAppTest, ARelativeDocumentPathIsTakenFromTheWorkingFolder)
{
    QTemporaryDir files;
    const QString absolute = files.filePath(QStringLiteral("docs/garbage.xrt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(absolute).absolutePath()));
    QFile garbage(absolute);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not a project document");
    garbage.close();
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, 0));

    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(files.path()));
    CFarviewApp app;
    const bool started = app.InitInstance(QStringLiteral("docs/garbage.xrt"));
    QDir::setCurrent(before);
    ASSERT_TRUE(started);
    ASSERT_NE(app.MainFrame(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("(") + absolute + QStringLiteral(")"))) << qPrintable(boxes[0].text);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("not a Farview project document"))) << qPrintable(boxes[0].text);
    EXPECT_EQ(app.MainFrame()->StartFlowRequests(), std::vector<QString>{absolute});
    app.ExitInstance();
}

TEST_F(FarviewAppTest, AboutBoxShowsVersionsFromItsOwnTextsAndTheBundle)
{
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Farview"));
    EXPECT_EQ(about.m_strVersion, QStringLiteral("Nim-Win 2.10(Apr 12 2018)"));
    EXPECT_EQ(about.ControlText(CAboutDlg::IDC_VERSION), QStringLiteral("Nim-Win 2.10(Apr 12 2018)"));
    EXPECT_EQ(about.ControlText(CAboutDlg::IDC_COMPATIBLE), QStringLiteral("Compatible with Orsa Panel version 2.10[B22]"));
    EXPECT_FALSE(about.ControlText(CAboutDlg::IDC_LINK).isEmpty());
}

// Help, and the About box's link, open the guide the build installs; without
// it, a message names the file that is missing.
TEST_F(FarviewAppTest, HelpAndTheAboutLinkOpenTheInstalledUserGuide)
{
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    CMainFrame frame;
    ASSERT_TRUE(frame.Create());
    frame.show();
    const QString installed = platform::ProgramDir() + QStringLiteral("/l.eng/Farview.html");
    ASSERT_TRUE(QFileInfo(installed).isFile()) << qPrintable(installed);
    auto guide = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(CUserGuide::kWindowName) && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };

    frame.OnCommand(CMainFrame::ID_HELP);
    QWidget* window = guide();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Farview User Guide"));
    auto* browser = window->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(installed));
    EXPECT_TRUE(browser->toPlainText().contains("Control Authority"));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(guide(), nullptr);

    // The About box's link, clicked: the box closes and the guide opens.
    QTimer::singleShot(0, [&] {
        auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        QLabel* link = nullptr;
        for (QLabel* label : about->findChildren<QLabel*>())
            if (label->text().contains("<a "))
                link = label;
        ASSERT_NE(link, nullptr);
        const QPoint at = link->mapTo(about, QPoint(4, link->height() / 2));
        ClickInWindow(about, at);
        if (about->isVisible())
            about->reject();  // the click missed: the test fails below without hanging
    });
    frame.OnCommand(CMainFrame::ID_APP_ABOUT);
    ASSERT_NE(guide(), nullptr);
    guide()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTemporaryDir bare;
    platform::SetProgramDirForTesting(bare.path());
    frame.OnCommand(CMainFrame::ID_HELP);
    platform::SetProgramDirForTesting({});
    EXPECT_EQ(guide(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(bare.path() + QStringLiteral("/l.eng/Farview.html")))
        << qPrintable(boxes[0].text);
}

}  // namespace

namespace {

TEST(NumberFormat, FillsOnlyNumberConversionsAndLeavesAnythingElseAlone)
{
    struct Case {
        const char* format;
        std::initializer_list<int> numbers;
        const char* expected;
    } cases[] = {
        {"Compatible with Orsa Panel version %d.%02d[B%d]", {2, 10, 22}, "Compatible with Orsa Panel version 2.10[B22]"},
        {"(Farview: %d.%02d <> Orsa Panel: %d.%02d)", {2, 10, 2, 5}, "(Farview: 2.10 <> Orsa Panel: 2.05)"},
        {"100%% at %3d", {7}, "100% at   7"},
        {"%s version %d", {2}, "%s version %d"},           // a text conversion: not a number text
        {"%d.%02d[B%d]", {2, 10}, "%d.%02d[B%d]"},         // more conversions than numbers
        {"%n%d", {1}, "%n%d"},                             // never writes through the format
        {"%999999999999d", {1}, "%999999999999d"},         // no endless width
        {"trailing %", {1}, "trailing %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNumbers(QLatin1String(c.format), c.numbers), QLatin1String(c.expected)) << c.format;
}

}  // namespace

namespace {

// The recent list as a start of the program reads it.
QStringList StoredRecentList()
{
    CRecentFileList list(CRecentFileList::kMaxSize);
    list.ReadList();
    return list.Entries();
}

// Makes the stored recent list `entries`, as an instance does that removed
// every entry it read and opened these documents, the first last.
::testing::AssertionResult StoreRecentList(const QStringList& entries)
{
    CRecentFileList list(CRecentFileList::kMaxSize);
    list.ReadList();
    while (!list.Entries().isEmpty())
        list.Remove(0);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        list.Add(*it);
    if (!list.WriteList())
        return ::testing::AssertionFailure() << "the recent list was not written";
    if (StoredRecentList() != entries)
        return ::testing::AssertionFailure() << "stored: " << StoredRecentList().join(' ').toStdString();
    return ::testing::AssertionSuccess();
}

// The list that earlier builds kept in the settings is taken over once: from
// the first write on, the list lives in its own file, and what is left in
// the settings is never read again.
TEST_F(FarviewAppTest, TheRecentListOfEarlierBuildsIsTakenOverOnce)
{
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(CAppProfile::WriteString("Recent File List", qPrintable(QStringLiteral("File%1").arg(i)),
                                             QStringLiteral("/projects/earlier%1.xrt").arg(i)));
    }
    ASSERT_FALSE(QFileInfo::exists(CRecentFileList::FileName()));
    CRecentFileList list(4);
    list.ReadList();
    EXPECT_EQ(list.Entries(), (QStringList{QStringLiteral("/projects/earlier1.xrt"),
                                           QStringLiteral("/projects/earlier2.xrt"),
                                           QStringLiteral("/projects/earlier3.xrt")}));
    list.Add(QStringLiteral("/projects/new.xrt"));
    list.Remove(int(list.Entries().indexOf(QStringLiteral("/projects/earlier2.xrt"))));
    ASSERT_TRUE(list.WriteList());
    ASSERT_TRUE(QFileInfo::exists(CRecentFileList::FileName()));
    EXPECT_EQ(QFileInfo(CRecentFileList::FileName()).absolutePath(), QFileInfo(CAppProfile::FileName()).absolutePath());
    const QStringList taken{QStringLiteral("/projects/new.xrt"), QStringLiteral("/projects/earlier1.xrt"),
                            QStringLiteral("/projects/earlier3.xrt")};
    EXPECT_EQ(StoredRecentList(), taken);

    // The settings' list changes (an earlier build still runs): no longer read.
    ASSERT_TRUE(CAppProfile::WriteString("Recent File List", "File1", QStringLiteral("/projects/elsewhere.xrt")));
    EXPECT_EQ(StoredRecentList(), taken);

    // A stored list that cannot be read is not written over.
    ASSERT_TRUE(QFile::remove(CRecentFileList::FileName()));
    ASSERT_TRUE(QDir().mkdir(CRecentFileList::FileName()));
    CRecentFileList unreadable(4);
    unreadable.ReadList();
    EXPECT_TRUE(unreadable.Entries().isEmpty());
    unreadable.Add(QStringLiteral("/projects/b.xrt"));
    EXPECT_FALSE(unreadable.WriteList());
    EXPECT_TRUE(QFileInfo(CRecentFileList::FileName()).isDir());
    ASSERT_TRUE(QDir().rmdir(CRecentFileList::FileName()));

    // A file that holds no whole list (cut off, written by hand) is read as
    // far as it holds whole paths and written anew at the next write.
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList read;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"cut off",
         QByteArray("[\"/projects/a.xrt\", \"/proj"),
         {QStringLiteral("/projects/a.xrt")}},
        {"not a list", QByteArray("{\"File1\": \"/projects/a.xrt\"}"), {}},
        {"other values among the paths",
         QByteArray("[1, \"/projects/a.xrt\", null, \"\", \"/projects/a.xrt\", [\"x\"]]"),
         {QStringLiteral("/projects/a.xrt")}},
    };
    for (const Case& c : cases) {
        QFile file(CRecentFileList::FileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(StoredRecentList(), c.read) << c.name;
        CRecentFileList next(4);
        next.ReadList();
        next.Add(QStringLiteral("/projects/b.xrt"));
        ASSERT_TRUE(next.WriteList()) << c.name;
        EXPECT_EQ(StoredRecentList(), QStringList{QStringLiteral("/projects/b.xrt")} + c.read) << c.name;
    }
}

// Reads the stored list as the start does, on a thread of its own within a
// bound: a read that waits on what stands in the list's place fails the test
// instead of holding it. Such a read is then let go on by a writer on the
// pipe, so that the thread ends.
::testing::AssertionResult ReadWithinBound(CRecentFileList& list)
{
    std::promise<void> read;
    std::future<void> done = read.get_future();
    std::thread reader([&list, &read] {
        list.ReadList();
        read.set_value();
    });
    const bool inTime = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(CRecentFileList::FileName()).constData(),
                                  O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    if (!inTime)
        return ::testing::AssertionFailure()
               << "the read waited on what stands in the list's place";
    return ::testing::AssertionSuccess();
}

// A stored list that cannot be read whole is never lost unseen. A damaged
// file gives the paths it holds before the damage, and is kept beside the
// list, byte for byte and without writing over a copy kept earlier, before
// the next write replaces it; so is a whole list with other entries among
// its paths, which gives all of its paths. A kept copy's name that is the
// list itself (a link to it, another name of its file) is no copy: the bytes
// are kept under the next name. A pipe or a folder in the list's place is not
// opened (the start does not wait on the pipe) and not written over.
TEST_F(FarviewAppTest, ARecentListThatCannotBeReadWholeIsKeptAndTheStartNeverWaitsOnIt)
{
    QStringList five;
    for (int i = 1; i <= 5; ++i)
        five << QStringLiteral("/projects/p%1.xrt").arg(i);
    ASSERT_TRUE(StoreRecentList(five));
    const QByteArray written = ReadLocal(CRecentFileList::FileName());
    const qsizetype fourth = written.indexOf("/projects/p4.xrt");
    ASSERT_GT(fourth, 0);
    const QByteArray cutOff = written.left(fourth + 5);
    const QString added = QStringLiteral("/projects/new.xrt");
    static constexpr char garbage[] = "\x89PNG\r\n\x1a\n\0\0[\"/projects/p1.xrt\"]";

    enum Place { file, pipe, folder };
    // What stands under the first kept copy's name before the write.
    enum Earlier { none, copy, linkToList, nameOfList };
    struct Case {
        const char* name;
        Place place;
        QByteArray bytes;
        Earlier earlier;
        QStringList read;
    } cases[] = {
        {"cut off inside its fourth entry", file, cutOff, none, five.mid(0, 3)},
        {"garbage", file, QByteArray(garbage, sizeof garbage - 1), copy, {}},
        {"a number and an object among the paths", file,
         QByteArray(R"(["/projects/p1.xrt", 7, {"path": "/projects/p9.xrt"}, "/projects/p2.xrt"])"),
         none, five.mid(0, 2)},
        {"cut off, the first kept name a link to the list", file, cutOff, linkToList,
         five.mid(0, 3)},
        {"cut off, the first kept name another name of the list's file", file, cutOff, nameOfList,
         five.mid(0, 3)},
        {"a pipe", pipe, {}, none, {}},
        {"a folder", folder, {}, none, {}},
    };
    const QString name = CRecentFileList::FileName();
    const QByteArray earlier("[\"/projects/earlier");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.place) {
        case file: {
            QFile stored(name);
            ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(stored.write(c.bytes), c.bytes.size());
            break;
        }
        case pipe: ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0); break;
        case folder: ASSERT_TRUE(QDir().mkdir(name)); break;
        }
        const QByteArray firstKept = QFile::encodeName(CRecentFileList::DamagedFileName(1));
        switch (c.earlier) {
        case none: break;
        case copy:
            ASSERT_NO_FATAL_FAILURE(WriteLocal(CRecentFileList::DamagedFileName(1), earlier));
            break;
        case linkToList:
            ASSERT_EQ(::symlink(QFile::encodeName(name).constData(), firstKept.constData()), 0);
            break;
        case nameOfList:
            ASSERT_EQ(::link(QFile::encodeName(name).constData(), firstKept.constData()), 0);
            break;
        }
        const QString keptAs = CRecentFileList::DamagedFileName(c.earlier == none ? 1 : 2);

        CRecentFileList list(CRecentFileList::kMaxSize);
        ASSERT_TRUE(ReadWithinBound(list));
        EXPECT_EQ(list.Entries(), c.read);
        list.Add(added);
        EXPECT_EQ(list.Entries(), QStringList{added} + c.read);
        if (c.place == file) {
            ASSERT_TRUE(list.WriteList());
            EXPECT_EQ(StoredRecentList(), QStringList{added} + c.read);
            EXPECT_EQ(ReadLocal(keptAs), c.bytes);
            EXPECT_EQ(QFileInfo(keptAs).size(), c.bytes.size());
        } else {
            EXPECT_FALSE(list.WriteList());
            EXPECT_FALSE(QFileInfo::exists(keptAs));
        }
        const QFileInfo place(name);
        EXPECT_EQ(place.isFile(), c.place == file);
        EXPECT_EQ(place.isDir(), c.place == folder);
        if (c.earlier == copy)
            EXPECT_EQ(ReadLocal(CRecentFileList::DamagedFileName(1)), earlier);

        // The next row starts with nothing stored.
        for (int n = 1; n <= 2; ++n)
            QFile::remove(CRecentFileList::DamagedFileName(n));
        if (c.place == folder)
            ASSERT_TRUE(QDir().rmdir(name));
        else
            ASSERT_TRUE(QFile::remove(name));
    }
}

// A damaged list that the new list cannot replace (on a read-only file
// system, or immutable) is damaged again at every write: its bytes are kept
// once, not once more each time. Other damage still gets a copy of its own,
// and once the list can be replaced, nothing more is kept.
TEST_F(FarviewAppTest, ADamagedRecentListThatCannotBeReplacedIsKeptOnce)
{
    const QString name = CRecentFileList::FileName();
    const auto write = [](int n) {
        CRecentFileList list(CRecentFileList::kMaxSize);
        list.ReadList();
        list.Add(QStringLiteral("/projects/new%1.xrt").arg(n));
        return list.WriteList();
    };
    const auto keptCopies = [] {
        int n = 0;
        while (QFileInfo::exists(CRecentFileList::DamagedFileName(n + 1)))
            ++n;
        return n;
    };
    const auto restore = qScopeGuard([] { CRecentFileList::SetBeforeReplaceHookForTesting({}); });
    CRecentFileList::SetBeforeReplaceHookForTesting([](QSaveFile& file) { file.cancelWriting(); });

    const QByteArray first("[\"/projects/a.xrt\", \"/proj");
    WriteLocal(name, first);
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(write(i)) << i;
    EXPECT_EQ(keptCopies(), 1);
    EXPECT_EQ(ReadLocal(CRecentFileList::DamagedFileName(1)), first);
    EXPECT_EQ(ReadLocal(name), first);

    const QByteArray second("[\"/projects/b.xrt\", 7");
    WriteLocal(name, second);
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(write(i)) << i;
    EXPECT_EQ(keptCopies(), 2);
    EXPECT_EQ(ReadLocal(CRecentFileList::DamagedFileName(1)), first);
    EXPECT_EQ(ReadLocal(CRecentFileList::DamagedFileName(2)), second);

    CRecentFileList::SetBeforeReplaceHookForTesting({});
    ASSERT_TRUE(write(6));
    EXPECT_EQ(StoredRecentList(), (QStringList{QStringLiteral("/projects/new6.xrt"),
                                               QStringLiteral("/projects/b.xrt")}));
    EXPECT_EQ(keptCopies(), 2);
}

TEST_F(FarviewAppTest, RecentListTakesItsSizeFromTheSettingsAndDropsEntriesWhoseFileIsMissing)
{
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(CAppProfile::WriteString("Recent File List", qPrintable(QStringLiteral("File%1").arg(i)),
                                             QStringLiteral("/projects/p%1.xrt").arg(i)));
    }
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kMRUCount, 3));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, 0));
    CFarviewApp app;
    ASSERT_TRUE(app.InitInstance(QString()));
    CMainFrame* frame = app.MainFrame();
    ASSERT_EQ(frame->RecentActions().size(), 3u);
    EXPECT_EQ(frame->RecentActions()[0]->text(), QStringLiteral("&1 /projects/p1.xrt"));
    EXPECT_FALSE(frame->Action(CRecentFileList::ID_FILE_MRU_FIRST)->isVisible());

    // Changed in the options: rebuilt at once, entries beyond the size leave the menu.
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kMRUCount, 2));
    app.RebuildRecentList();
    ASSERT_EQ(frame->RecentActions().size(), 2u);
    EXPECT_EQ(app.RecentFileList()->Entries(),
              (QStringList{QStringLiteral("/projects/p1.xrt"), QStringLiteral("/projects/p2.xrt")}));

    // Choosing the second entry asks the frame to open it; its file is missing, so it goes.
    frame->RecentActions()[1]->trigger();
    EXPECT_EQ(frame->StartFlowRequests(), std::vector<QString>{QStringLiteral("/projects/p2.xrt")});
    EXPECT_EQ(app.RecentFileList()->Entries(), QStringList{QStringLiteral("/projects/p1.xrt")});
    ASSERT_EQ(frame->RecentActions().size(), 1u);

    // A document that is there but does not open stays listed; the message names it.
    const QString broken = dir.filePath(QStringLiteral("broken.xrt"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a project");
    file.close();
    app.AddToRecentFileList(broken);
    boxes.clear();
    frame->RecentActions()[0]->trigger();
    EXPECT_EQ(app.RecentFileList()->Entries(), (QStringList{broken, QStringLiteral("/projects/p1.xrt")}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(broken)) << boxes[0].text.toStdString();
    app.ExitInstance();
    EXPECT_EQ(StoredRecentList(), (QStringList{broken, QStringLiteral("/projects/p1.xrt")}));
}

TEST_F(FarviewAppTest, OptionsClosedWithOkRebuildTheRecentListAndRestartTheIdleTimer)
{
    ASSERT_TRUE(CAppProfile::WriteString("Recent File List", "File1", QStringLiteral("/p1.xrt")));
    ASSERT_TRUE(CAppProfile::WriteString("Recent File List", "File2", QStringLiteral("/p2.xrt")));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, 0));
    CFarviewApp app;
    ASSERT_TRUE(app.InitInstance(QString()));
    CMainFrame* frame = app.MainFrame();
    ASSERT_EQ(frame->RecentActions().size(), 2u);
    project->connected = true;
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kMRUCount, 1));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kUseAutoDisconnect, 1));

    for (int button : {QDialog::Rejected, QDialog::Accepted}) {
        // Answers the sheet as soon as its loop runs.
        QTimer::singleShot(0, [button] {
            if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                sheet->done(button);
        });
        frame->OnCommand(CMainFrame::ID_OPTIONS);
        const size_t expected = button == QDialog::Accepted ? 1u : 2u;
        EXPECT_EQ(frame->RecentActions().size(), expected) << button;
        EXPECT_EQ(frame->AutoDisconnectTimer().isActive(), button == QDialog::Accepted) << button;
    }
    app.ExitInstance();
}

// A recent list that cannot be written (a full disk, a read-only folder,
// anything but a file in its place) is told in a box that names its file and
// why: when the options rebuild the list and when the program quits. The
// stored list stays as it was (a full disk never leaves an empty one in its
// place). The run's documents stay in the menu and go into the next write
// that works; a quit whose write fails still ends the program. A list the
// run did not change loses nothing, and nothing is said.
TEST_F(FarviewAppTest, ARecentListThatCannotBeWrittenIsToldAndTheRunsDocumentsGoIntoTheNextWrite)
{
    const QString old = QStringLiteral("/projects/old.xrt");
    const QString opened = QStringLiteral("/projects/opened.xrt");
    ASSERT_TRUE(StoreRecentList({old}));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, 0));
    const QString name = CRecentFileList::FileName();
    const QByteArray stored = ReadLocal(name);
    const auto restore = qScopeGuard([] { CRecentFileList::SetBeforeReplaceHookForTesting({}); });
    // The new file takes none of the list's bytes, as on a full disk, while
    // everything else about it works.
    const auto failWrites = [] {
        CRecentFileList::SetBeforeReplaceHookForTesting([](QSaveFile& file) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.handle());
            const int readOnly = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(readOnly, 0);
            ASSERT_EQ(::dup2(readOnly, file.handle()), file.handle());
            ::close(readOnly);
        });
    };
    const auto quit = [](CFarviewApp& app) {
        ASSERT_TRUE(app.MainFrame()->windowHandle()->close());
        app.ExitInstance();
    };
    const auto menu = [](const CMainFrame& frame) {
        QStringList texts;
        for (const QAction* action : frame.RecentActions())
            texts << action->toolTip();
        return texts;
    };

    {
        CFarviewApp app;
        ASSERT_TRUE(app.InitInstance(QString()));
        failWrites();
        ASSERT_NO_FATAL_FAILURE(quit(app));
        EXPECT_TRUE(boxes.empty()) << "nothing of the run was lost";
        EXPECT_EQ(ReadLocal(name), stored);
    }

    // The options' rebuild cannot write: told; the document stays listed,
    // and the quit, once the list can be written, stores it.
    {
        CFarviewApp app;
        ASSERT_TRUE(app.InitInstance(QString()));
        CMainFrame* frame = app.MainFrame();
        app.AddToRecentFileList(opened);
        failWrites();
        QTimer::singleShot(0, [] {
            if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                sheet->done(QDialog::Accepted);
        });
        frame->OnCommand(CMainFrame::ID_OPTIONS);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(boxes[0].text.startsWith(
            QStringLiteral("The recent file list cannot be saved: %1 cannot be written (").arg(name)))
            << boxes[0].text.toStdString();
        EXPECT_EQ(ReadLocal(name), stored);
        EXPECT_EQ(menu(*frame), (QStringList{opened, old}));

        CRecentFileList::SetBeforeReplaceHookForTesting({});
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(quit(app));
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(StoredRecentList(), (QStringList{opened, old}));
    }

    // A folder in the list's place: the quit says so and still ends.
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QDir().mkdir(name));
    {
        CFarviewApp app;
        ASSERT_TRUE(app.InitInstance(QString()));
        app.AddToRecentFileList(opened);
        ASSERT_NO_FATAL_FAILURE(quit(app));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  QStringLiteral("The recent file list cannot be saved: %1 is not a file "
                                 "that can be read.\n\nThe documents opened or saved since "
                                 "it was last saved are not in it.")
                      .arg(name));
        EXPECT_EQ(app.MainFrame(), nullptr);
        EXPECT_TRUE(QFileInfo(name).isDir());
    }
}

// Two instances started from the same settings each save a document; the
// one that quits first writes its list, and the one that quits last must
// not write over it: both documents stay listed, each instance's own first
// in what it writes, and the older entries after them.
TEST_F(FarviewAppTest, TwoInstancesQuittingOneAfterTheOtherKeepBothRecentDocuments)
{
    ASSERT_TRUE(CAppProfile::WriteString("Recent File List", "File1", QStringLiteral("/projects/old.xrt")));
    ASSERT_TRUE(CAppProfile::WriteString("Recent File List", "File2", QStringLiteral("/projects/older.xrt")));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kMRUCount, 3));
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kShowInitDlg, 0));
    CFarviewApp app;
    ASSERT_TRUE(app.InitInstance(QString()));
    // The other instance, as its application keeps its list.
    CRecentFileList other(3);
    other.ReadList();

    app.AddToRecentFileList(QStringLiteral("/projects/line1.xrt"));
    other.Add(QStringLiteral("/projects/line2.xrt"));
    other.Add(QStringLiteral("/projects/old.xrt"));
    ASSERT_TRUE(other.WriteList());
    EXPECT_EQ(StoredRecentList(), (QStringList{QStringLiteral("/projects/old.xrt"), QStringLiteral("/projects/line2.xrt"),
                                     QStringLiteral("/projects/older.xrt")}));

    app.ExitInstance();
    EXPECT_EQ(StoredRecentList(), (QStringList{QStringLiteral("/projects/line1.xrt"), QStringLiteral("/projects/old.xrt"),
                                     QStringLiteral("/projects/line2.xrt")}))
        << "within the size of three, the oldest entry goes";

    // Read again, as the next start reads it.
    CRecentFileList next(3);
    next.ReadList();
    next.Add(QStringLiteral("/projects/line2.xrt"));
    next.Remove(int(next.Entries().indexOf(QStringLiteral("/projects/old.xrt"))));
    ASSERT_TRUE(next.WriteList());
    EXPECT_EQ(StoredRecentList(), (QStringList{QStringLiteral("/projects/line2.xrt"), QStringLiteral("/projects/line1.xrt")}))
        << "an entry the writer removed stays out";
}

// An instance's document of a round; every such path has the same length.
QString RoundDocument(int round, int instance)
{
    return QStringLiteral("/projects/round-%1/instance-%2.xrt").arg(round, 3, 10, QLatin1Char('0')).arg(instance);
}

// One instance of the program in a recent-list race: this test run again
// as a program of its own. Told "start <round>" it reads the stored list, as
// an instance does at its start; told "quit <round>" it adds its document of
// the round and writes the list, as it does when it quits. Each step is
// answered on its own line. When `reading`, a thread of its own reads the
// settings from each start until the quit's write is done, as the
// program's other threads read them all along.
void RunRecentListInstance(int instance, const QString& settingsFolder, bool reading)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
    std::unique_ptr<CRecentFileList> list;
    std::atomic<bool> stop{false};
    std::thread reader;
    const auto stopReading = [&] {
        stop = true;
        if (reader.joinable())
            reader.join();
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        const int space = int(line.find(' '));
        const std::string step = line.substr(0, size_t(space));
        const int round = std::atoi(line.c_str() + space + 1);
        if (step == "start") {
            list = std::make_unique<CRecentFileList>(CAppProfile::GetInt(profile::kMRUCount));
            list->ReadList();
            if (reading && !reader.joinable()) {
                stop = false;
                reader = std::thread([&stop] {
                    while (!stop)
                        CAppProfile::GetInt(profile::kMonitorTimeout);
                });
            }
            std::cout << "instance: started " << round << std::endl;
        } else if (step == "quit" && list) {
            list->Add(RoundDocument(round, instance));
            const bool written = list->WriteList();
            stopReading();
            std::cout << "instance: " << (written ? "quit " : "failed ") << round << std::endl;
        }
    }
    stopReading();
}

// Waits for an instance's answer line; false when it ended or went silent.
bool Answered(QProcess& instance, const QByteArray& answer)
{
    for (;;) {
        while (instance.canReadLine()) {
            if (instance.readLine().trimmed() == "instance: " + answer)
                return true;
        }
        if (!instance.waitForReadyRead(60000))
            return false;
    }
}

// Holds the modification time of files at one value while it lives, as a
// file system with a coarse time step (a second or two on many network
// shares and older disks) shows every write within one step.
class FrozenFileTimes {
public:
    explicit FrozenFileTimes(const QStringList& paths)
    {
        for (const QString& path : paths) {
            if (!path.isEmpty())
                m_paths.push_back(QFile::encodeName(path));
        }
        m_thread = std::thread([this] {
            const timespec at{1700000000, 0};
            const timespec times[2] = {at, at};
            while (!m_stop) {
                for (const QByteArray& path : m_paths)
                    ::utimensat(AT_FDCWD, path.constData(), times, 0);
                std::this_thread::yield();
            }
        });
    }
    ~FrozenFileTimes()
    {
        m_stop = true;
        m_thread.join();
    }
    FrozenFileTimes(const FrozenFileTimes&) = delete;
    FrozenFileTimes& operator=(const FrozenFileTimes&) = delete;

private:
    std::vector<QByteArray> m_paths;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Instances of the program that quit at one moment (a logout ends them all
// together), each a program of its own, told each step all at once, round
// after round, so that their writes meet as often as the machine lets them.
class RecentListInstances {
public:
    static constexpr int kCount = 4;

    // Runs this process as one of the instances when it was started as one:
    // true then, and the test has nothing more to do.
    static bool RunAsInstance()
    {
        if (!qEnvironmentVariableIsSet(kInstance))
            return false;
        RunRecentListInstance(qEnvironmentVariableIntValue(kInstance), qEnvironmentVariable(kSettings),
                              qEnvironmentVariableIsSet(kReading));
        return true;
    }

    ~RecentListInstances()
    {
        for (auto& instance : m_instances) {
            if (instance->state() != QProcess::NotRunning) {
                instance->kill();
                instance->waitForFinished(60000);
            }
        }
    }

    // Starts the instances (this test again) with the settings of settingsFolder.
    ::testing::AssertionResult Start(const QString& settingsFolder, bool reading)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        for (int i = 0; i < kCount; ++i) {
            auto instance = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(kInstance), QString::number(i + 1));
            env.insert(QLatin1String(kSettings), settingsFolder);
            if (reading)
                env.insert(QLatin1String(kReading), QStringLiteral("1"));
            instance->setProcessEnvironment(env);
            instance->start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
            if (!instance->waitForStarted(60000))
                return ::testing::AssertionFailure() << "instance " << i + 1 << " did not start";
            m_instances.push_back(std::move(instance));
        }
        return ::testing::AssertionSuccess();
    }

    // Tells every instance `step` of `round` and waits for each one's answer.
    ::testing::AssertionResult Tell(const char* step, int round, const char* answer)
    {
        for (auto& instance : m_instances)
            instance->write(QByteArray(step) + ' ' + QByteArray::number(round) + '\n');
        // On its way to every instance before any answer is awaited: a wait
        // for one instance's answer moves no bytes to the others.
        for (auto& instance : m_instances) {
            if (!instance->waitForBytesWritten(60000))
                return ::testing::AssertionFailure() << "an instance took no orders";
        }
        for (size_t i = 0; i < m_instances.size(); ++i) {
            if (!Answered(*m_instances[i], QByteArray(answer) + ' ' + QByteArray::number(round)))
                return ::testing::AssertionFailure()
                       << "instance " << i + 1 << " did not answer " << step << ' ' << round << ": "
                       << m_instances[i]->readAllStandardError().constData();
        }
        return ::testing::AssertionSuccess();
    }

    // Ends the instances; whether each ended well.
    ::testing::AssertionResult Finish()
    {
        for (size_t i = 0; i < m_instances.size(); ++i) {
            QProcess& instance = *m_instances[i];
            instance.closeWriteChannel();
            if (!instance.waitForFinished(60000) || instance.exitStatus() != QProcess::NormalExit ||
                instance.exitCode() != 0)
                return ::testing::AssertionFailure()
                       << "instance " << i + 1 << " did not end well: " << instance.readAllStandardError().constData();
        }
        return ::testing::AssertionSuccess();
    }

    // Round after round the stored list is `stored`, every instance starts
    // and then all quit at once, the files' times frozen while they do when
    // asked; after each round every instance's document of the round comes
    // first in the stored list, in any order, once each, and then the newest
    // entry stored before.
    ::testing::AssertionResult PlayRounds(int rounds, const QStringList& stored, bool freezeTimes)
    {
        for (int round = 1; round <= rounds; ++round) {
            ::testing::AssertionResult done = StoreRecentList(stored);
            if (done)
                done = Tell("start", round, "started");
            if (done) {
                std::optional<FrozenFileTimes> frozen;
                if (freezeTimes)
                    frozen.emplace(QStringList{CAppProfile::FileName(), CRecentFileList::FileName()});
                done = Tell("quit", round, "quit");
            }
            if (done)
                done = KeptEveryDocument(round, stored.front());
            if (!done)
                return done;
        }
        return Finish();
    }

private:
    static ::testing::AssertionResult KeptEveryDocument(int round, const QString& newestStored)
    {
        const QStringList stored = StoredRecentList();
        QStringList opened = stored.mid(0, kCount);
        opened.sort();
        QStringList expected;
        for (int i = 1; i <= kCount; ++i)
            expected << RoundDocument(round, i);
        if (opened != expected || stored.mid(kCount) != QStringList{newestStored})
            return ::testing::AssertionFailure() << "round " << round << " stored " << stored.join(' ').toStdString();
        return ::testing::AssertionSuccess();
    }

    static constexpr const char* kInstance = "FARVIEW_TEST_RECENT_INSTANCE";
    static constexpr const char* kSettings = "FARVIEW_TEST_RECENT_SETTINGS";
    static constexpr const char* kReading = "FARVIEW_TEST_RECENT_READING";

    std::vector<std::unique_ptr<QProcess>> m_instances;
};

// Instances that quit at one moment each write the list they read at their
// start: every document each of them opened stays listed, once, the newest
// stored entry after them, however their writes meet.
TEST_F(FarviewAppTest, InstancesQuittingAtOneMomentKeepEveryRecentDocumentOnce)
{
    if (RecentListInstances::RunAsInstance())
        return;
    // Room for every instance's document and one stored entry.
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kMRUCount, RecentListInstances::kCount + 1));
    RecentListInstances instances;
    ASSERT_TRUE(instances.Start(dir.path(), false));
    QStringList older;
    for (int i = 1; i <= RecentListInstances::kCount + 1; ++i)
        older << QStringLiteral("/projects/old-%1.xrt").arg(i);
    EXPECT_TRUE(instances.PlayRounds(12, older, false));
}

// The same while other threads of each instance read the settings, as they
// do at any time. The paths all have one length, so every write leaves the
// stored list as long as it was: two writes within the file system's time
// step then differ in neither size nor time, and an instance whose thread
// read the first must still merge with the second. The step is made as long
// as the instances' quit, so that such writes meet in every round, not by
// chance.
TEST_F(FarviewAppTest, InstancesQuittingAtOneMomentWhileReadingTheirSettingsKeepEveryRecentDocument)
{
    if (RecentListInstances::RunAsInstance())
        return;
    ASSERT_TRUE(CAppProfile::WriteInt(profile::kMRUCount, RecentListInstances::kCount + 1));
    RecentListInstances instances;
    ASSERT_TRUE(instances.Start(dir.path(), true));
    QStringList stored;
    for (int i = 1; i <= RecentListInstances::kCount + 1; ++i)
        stored << RoundDocument(0, i);
    EXPECT_TRUE(instances.PlayRounds(40, stored, true));
}

TEST(RecentFileList, KeepsTheNewestFirstWithoutRepeatsWithinItsSize)
{
    CRecentFileList list(2);
    list.Add(QStringLiteral("/a.xrt"));
    list.Add(QStringLiteral("/b.xrt"));
    list.Add(QStringLiteral("/a.xrt"));
    list.Add(QStringLiteral("/c.xrt"));
    EXPECT_EQ(list.Entries(), (QStringList{QStringLiteral("/c.xrt"), QStringLiteral("/a.xrt")}));
    EXPECT_EQ(CRecentFileList(99).GetSize(), 16);
    EXPECT_EQ(CRecentFileList(-1).GetSize(), 0);
    CRecentFileList longPath(1);
    longPath.Add(QStringLiteral("/home/operator/projects/plant-north/line3.xrt"));
    const QString text = longPath.MenuText(0);
    EXPECT_TRUE(text.endsWith(QStringLiteral("/line3.xrt"))) << qPrintable(text);
    EXPECT_LE(text.size() - 3, CRecentFileList::kDisplayLength) << qPrintable(text);
}

}  // namespace
