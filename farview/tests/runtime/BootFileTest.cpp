/*
 * Exercises CPanelhostDlg, CBootFile and the updater launch against files on disk, then compares
 * offsets, texts, geometry and leftover files. BootFileTest prepares the clock, the frame and the
 * hooks. A test that wants the constructor to see a boot line writes the copies before it builds
 * the view, because the constructor already reads that line. Requests then go in through
 * OnMessage, InitSystem or direct calls on the view. ModuleUpdateTest adds a program folder and a
 * script, whose note file is the channel back from the started process. The closing tests run
 * without a fixture and go straight to the parser.
 */
#include "farview/tests/FrameFixture.h"

#include "farview/runtime/BootFile.h"
#include "farview/runtime/FontStatic.h"
#include "farview/runtime/HMIStatic.h"
#include "farview/runtime/ImageButton.h"
#include "farview/runtime/PanelhostDlg.h"
#include "fuzz/BootFileFuzzDriver.h"
#include "fuzz/RegressionInputs.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Clock.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Two bytes per character, low byte first, with no byte order mark and no terminator. File offsets
// in the tests follow from this: "A>1\n" is 4 characters and so 8 bytes.
QByteArray Utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A wide text as a sender allocates it for the handler to free.
char16_t* NewText(const QString& text)
{
    // The extra element holds the terminating zero, since the message passes a bare pointer and no
    // length.
    auto* buffer = new char16_t[size_t(text.size()) + 1];
    std::copy_n(text.utf16(), text.size(), buffer);
    buffer[text.size()] = 0;
    return buffer;
}

}  // namespace

// The frame and the runtime view over a mirror of the test's own, where the
// two copies of the boot file live in the temporary folder and on the flash
// disk, on a fake clock whose sleeps pass at once.
class BootFileTest : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        // The clock goes in before the frame and the view exist, so that waits made by either run
        // on fake time.
        platform::SetClock(&clock);
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        // The hook returns true for whatever step name it is given, so no test depends on a real
        // engine. It is static state and outlasts the view, which is why TearDown clears it.
        CPanelhostDlg::SetEngineStepHookForTesting([](std::string_view) { return true; });
    }
    void TearDown() override
    {
        // The view was built on the frame, so it goes first. The QPointer turns null if the view
        // is already gone, and deleting null does nothing.
        delete view.data();
        frame.reset();
        CPanelhostDlg::SetEngineStepHookForTesting({});
        platform::SetProgramDirForTesting(QString());
        // The fake clock is a member of this fixture, so the global pointer to it has to be
        // dropped before the fixture is destroyed.
        platform::SetClock(nullptr);
        FrameEnvironment::TearDown();
    }

    static QString Local(int pathType, const QString& name)
    {
        return CPanelPath::ToLocal(CProductInfo::PathText(pathType) + name);
    }
    static QString FirstCopy() { return Local(PATH_TEMP, QStringLiteral("bootup.inf")); }
    static QString SecondCopy() { return Local(PATH_FLASHDISK, QStringLiteral("bootup.inf")); }
    // Creates the folders on the way and replaces what the file held. The ASSERT macros return
    // from this helper alone: a failure here is recorded, but the calling test runs on.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_FALSE(path.isEmpty());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static void WriteBoth(const QString& text)
    {
        Write(FirstCopy(), Utf16(text));
        Write(SecondCopy(), Utf16(text));
    }
    // Building the view reads the boot file, so copies the constructor should see must be written
    // beforehand. The call overwrites the pointer without deleting an earlier view; a test that
    // needs a fresh one deletes the old one first.
    CPanelhostDlg& MakeView()
    {
        view = new CPanelhostDlg(frame.get());
        return *view;
    }
    QString ReadThroughMessage()
    {
        // Exactly the 260 characters the handler may fill, so an overrun shows.
        auto buffer = std::make_unique<char16_t[]>(CBootFile::kLineChars);
        // Request 1 reads the next line into the buffer. make_unique zeroes the array, so a
        // request that writes nothing comes back as an empty string, and fromUtf16 stops at the
        // first zero.
        view->OnMessage(UM_BOOTUP_INF, 1, reinterpret_cast<intptr_t>(buffer.get()));
        return QString::fromUtf16(buffer.get());
    }

    platform::FakeClock clock;
    std::unique_ptr<CMainFrame> frame;
    // A QPointer because the view can be destroyed by the frame as well as by a test; it then
    // reads as null and does not dangle.
    QPointer<CPanelhostDlg> view;
};

TEST_F(BootFileTest, LinesAreReadInTurnFromTheOffsetAndALongLineIsCut)
{
    WriteBoth(QStringLiteral("Project Download>\\FlashDisk\\Pkg\nOrsaPanel Update>\\FlashDisk\\Upd\n"));
    CPanelhostDlg& dlg = MakeView();
    // The construction took the first line and left it to be read again.
    EXPECT_TRUE(dlg.IsDownloadPending());
    EXPECT_FALSE(dlg.IsAutoStart());
    // The constructor has looked at the first line, yet the offset is still 0, so the first read
    // below returns that same line again.
    EXPECT_EQ(dlg.BootFile().Offset(), 0);
    EXPECT_EQ(ReadThroughMessage(), QStringLiteral("Project Download>\\FlashDisk\\Pkg"));
    EXPECT_EQ(ReadThroughMessage(), QStringLiteral("OrsaPanel Update>\\FlashDisk\\Upd"));
    QString line;
    // Both lines are used up. At the end of the file the read reports false and leaves the string
    // empty.
    EXPECT_FALSE(dlg.ReadBootLine(line));
    EXPECT_TRUE(line.isEmpty());

    // Without the first copy the second is read.
    QFile::remove(FirstCopy());
    // The long line is 300 characters and one read returns at most 259, which leaves room for the
    // terminator in 260. The reads therefore give 259, then the remaining 41, then "X>Y": the cut
    // loses nothing, it spreads the line over two reads.
    Write(SecondCopy(), Utf16(QString(300, QLatin1Char('L')) + QStringLiteral("\nX>Y\n")));
    // The offset belongs to the CBootFile object and not to a copy, so the earlier reads would
    // otherwise make this one start far into the new file.
    dlg.BootFile().SetOffset(0);
    EXPECT_EQ(ReadThroughMessage(), QString(CBootFile::kLineChars - 1, QLatin1Char('L')));
    EXPECT_EQ(ReadThroughMessage(), QString(300 - (CBootFile::kLineChars - 1), QLatin1Char('L')));
    EXPECT_EQ(ReadThroughMessage(), QStringLiteral("X>Y"));
}

TEST_F(BootFileTest, AnAppendMovesTheOffsetPastWhatItWrote)
{
    CPanelhostDlg& dlg = MakeView();
    // Written after the view was built, so the constructor does not act on this line.
    Write(FirstCopy(), Utf16(QStringLiteral("A>1\n")));
    QString line;
    ASSERT_TRUE(dlg.ReadBootLine(line));
    EXPECT_EQ(line, QStringLiteral("A>1"));
    // For this message the buffer stays with the test: it is sent twice more below and freed by
    // the unique_ptr, so the handler must not free it.
    const std::unique_ptr<char16_t[]> text(NewText(QStringLiteral("B>2")));
    view->OnMessage(UM_BOOTUP_INF, 0, reinterpret_cast<intptr_t>(text.get()));
    // Reading "A>1\n" moved the offset to 8. The append writes "B>2" plus a line break of its own,
    // another 8 bytes, and leaves the offset at 16, the end of the file.
    EXPECT_EQ(dlg.BootFile().Offset(), 16);
    EXPECT_FALSE(dlg.ReadBootLine(line)) << "the read starts after the appended bytes";
    QFile first(FirstCopy());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), Utf16(QStringLiteral("A>1\nB>2\n")));

    // The second copy takes lines only while the project runs.
    QDir().mkpath(QFileInfo(SecondCopy()).absolutePath());
    // The folder was made first, so the missing file shows that the request was refused and not
    // that the path could not be opened.
    view->OnMessage(UM_BOOTUP_INF, 2, reinterpret_cast<intptr_t>(text.get()));
    EXPECT_FALSE(QFileInfo::exists(SecondCopy()));
    // The same request with the same text is sent again, with the run state as the one difference,
    // so the state alone decides whether the file appears.
    dlg.SetRunState(CPanelhostDlg::kRunning);
    view->OnMessage(UM_BOOTUP_INF, 2, reinterpret_cast<intptr_t>(text.get()));
    EXPECT_TRUE(QFileInfo::exists(SecondCopy()));
    dlg.SetRunState(CPanelhostDlg::kStopped);

    // Any other request deletes the first copy only.
    view->OnMessage(UM_BOOTUP_INF, 3, 0);
    EXPECT_FALSE(QFileInfo::exists(FirstCopy()));
    EXPECT_TRUE(QFileInfo::exists(SecondCopy()));
}

TEST_F(BootFileTest, TheFirstLineDecidesAtConstruction)
{
    // copiesKept separates two kinds of command. An "Auto Start" line is settled in the
    // constructor and both copies go, whether it says TRUE or FALSE. Other lines leave the copies
    // in place, so InitSystem can still read them.
    struct Case {
        const char* line;
        bool autoStart, pending, copiesKept;
    };
    for (const Case& c : {Case{"Auto Start>TRUE\n", true, false, false}, Case{"Auto Start>FALSE\n", false, false, false},
                          Case{"Project Download>\\FlashDisk\\Pkg\n", false, true, true},
                          Case{"OrsaPanel Update>\\FlashDisk\\Upd\n", false, false, true},
                          Case{"Something>else\n", false, false, true}}) {
        SCOPED_TRACE(c.line);
        // Written afresh on each pass, because an "Auto Start" row has deleted both copies by the
        // time the next row begins.
        WriteBoth(QString::fromLatin1(c.line));
        // The decision is made in the constructor, so each row needs a new view. On the first pass
        // the pointer is null and the delete does nothing.
        delete view.data();
        CPanelhostDlg& dlg = MakeView();
        EXPECT_EQ(dlg.IsAutoStart(), c.autoStart);
        EXPECT_EQ(dlg.IsDownloadPending(), c.pending);
        EXPECT_EQ(QFileInfo::exists(FirstCopy()), c.copiesKept);
        EXPECT_EQ(QFileInfo::exists(SecondCopy()), c.copiesKept);
    }
}

TEST_F(BootFileTest, ThePostStartInitialisationCarriesOutTheBootCommand)
{
    // The package is there: the download waits, and both copies go.
    QDir().mkpath(Local(PATH_FLASHDISK, QStringLiteral("Pkg")));
    WriteBoth(QStringLiteral("Project Download>\\FlashDisk\\Pkg\n"));
    CPanelhostDlg& dlg = MakeView();
    dlg.InitSystem();
    EXPECT_TRUE(dlg.IsDownloadPending());
    EXPECT_FALSE(QFileInfo::exists(FirstCopy()));
    EXPECT_FALSE(QFileInfo::exists(SecondCopy()));
    EXPECT_FALSE(dlg.IsAutoStartPending());

    // A missing argument is waited for 50 x 200 ms, then the copies go and
    // the view is ready to start.
    WriteBoth(QStringLiteral("OrsaPanel Update>\\FlashDisk\\Missing\n"));
    // Fake time moves on when the code sleeps, so the difference is the total wait: 50 tries of
    // 200 ms make 10000 ms, with no real delay for the test.
    const uint64_t before = clock.TickCount64();
    // Puts the reader back at the start, so that the second InitSystem finds the new line wherever
    // the first one left the offset.
    dlg.BootFile().SetOffset(0);
    dlg.InitSystem();
    EXPECT_EQ(clock.TickCount64() - before, 50u * 200u);
    EXPECT_FALSE(QFileInfo::exists(FirstCopy()));
    EXPECT_FALSE(QFileInfo::exists(SecondCopy()));
    EXPECT_EQ(dlg.GetRunState(), CPanelhostDlg::kStopped);
}

TEST_F(BootFileTest, AnAutoStartLineStartsTheTimerAfterTheInitialisation)
{
    WriteBoth(QStringLiteral("Auto Start>TRUE\n"));
    CPanelhostDlg& dlg = MakeView();
    ASSERT_TRUE(dlg.IsAutoStart());
    dlg.InitSystem();
    // InitSystem leaves the start pending. The test does not run the event loop before the next
    // check, so the run state is still kStopped.
    EXPECT_TRUE(dlg.IsAutoStartPending());
    EXPECT_EQ(dlg.GetRunState(), CPanelhostDlg::kStopped);
}

TEST_F(BootFileTest, DownloadStepsShowTheirTextsAndTheProgress)
{
    CPanelhostDlg& dlg = MakeView();
    // The form's own texts and buttons.
    QLabel* status = dlg.DownloadStatusText();
    QLabel* warning = dlg.PowerWarningText();
    QWidget* start = dlg.FormControl(1005);
    ASSERT_TRUE(status && warning && start);
    // Disabled on purpose, so that isEnabled at the end of the test proves that the closing step
    // enabled the button again.
    start->setEnabled(false);
    // isHidden and not isVisible: the frame is not shown here, and a child of an unshown window
    // reports isVisible as false whatever its own flag says.
    ASSERT_TRUE(status->isHidden());
    ASSERT_TRUE(warning->isHidden());

    // Step 100 with detail 8 opens the download display and hides the buttons; the same step with
    // detail 9, further down, undoes this.
    view->OnMessage(UM_DOWNLOAD_PROGRESS, 100, 8);
    EXPECT_FALSE(status->isHidden());
    EXPECT_FALSE(warning->isHidden());
    EXPECT_TRUE(start->isHidden());
    EXPECT_TRUE(dlg.IsProgressShown());
    EXPECT_EQ(status->text(), QStringLiteral("Download project package file ..."));

    struct Case {
        uintptr_t step;
        QString text;  // null: none sent
        intptr_t detail;
        QString want;
    };
    // The rows run in order on one view and the status line carries over. The last row, 34 in the
    // upper word and zero in the lower, expects the line that the row before it set.
    const Case cases[] = {
        {100, {}, 3, QStringLiteral("Copy Font Files ...")},
        {100, {}, 15, QStringLiteral("Copy Font Files ...")},
        {100, {}, 10, QStringLiteral("Please wait a few miniute while processing flashdisk compaction.")},
        {102, QStringLiteral("pkg"), 0, QStringLiteral("Downloading project data package ...")},
        {103, QStringLiteral("Pkg.zip"), 0, QStringLiteral("Memory is not enough to download Pkg.zip.")},
        {103, {}, 0, QString()},
        {105, {}, 3, QStringLiteral("Download modules ...")},
        {101, {}, 34 << 16, QStringLiteral("Download modules ...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.toStdString());
        // One parameter carries either a number or a text pointer, depending on the step. A null
        // text selects the number. Texts are allocated anew for each row, because the handler
        // takes over the buffer and frees it.
        const intptr_t lParam = c.text.isNull() ? c.detail : reinterpret_cast<intptr_t>(NewText(c.text));
        view->OnMessage(UM_DOWNLOAD_PROGRESS, c.step, lParam);
        EXPECT_EQ(dlg.DownloadStatusLine(), c.want);
    }

    view->OnMessage(UM_DOWNLOAD_PROGRESS, 100, 9);
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(warning->isHidden());
    EXPECT_FALSE(dlg.IsProgressShown());
    EXPECT_TRUE(start->isEnabled());
}

TEST_F(BootFileTest, DownloadQuestionsAnswerWithTheUsersChoice)
{
    CPanelhostDlg& dlg = MakeView();
    // Answers each box with No and records it, so the test checks both the wording and the number
    // of boxes without a window waiting for input.
    SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
        boxes.push_back({text, icon});
        return static_cast<int>(QMessageBox::No);
    });
    const QString product = CProductInfo::ProductName(1);
    // 7 is the Win32 IDNO. QMessageBox::No has a different value, so the handler must translate
    // the answer before it returns it.
    EXPECT_EQ(dlg.OnMessage(UM_DOWNLOAD_PROGRESS, 106, 0), 7);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              product + QStringLiteral(" in storage device is old version.\r\nAre you sure to update with old version?"));
    EXPECT_EQ(dlg.OnMessage(UM_DOWNLOAD_PROGRESS, 108, 0), 0);
    EXPECT_EQ(boxes.size(), 1u) << "no text, no box";
    // The handler owns this text from here on, so the test keeps no pointer to it.
    dlg.OnMessage(UM_DOWNLOAD_PROGRESS, 108, reinterpret_cast<intptr_t>(NewText(QStringLiteral("Go on?"))));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Go on?"));
}

TEST_F(BootFileTest, AReloadRequestReloadsOnlyWhenAsked)
{
    CPanelhostDlg& dlg = MakeView();
    // Loads the project up front so that there is an instance to lose. The pointer is compared at
    // the end, and sending 3 as well as 0 shows that a nonzero value alone does not cause a
    // reload.
    CProjectProperty* first = dlg.LoadProjectProperty(false, 0);
    ASSERT_NE(first, nullptr);
    dlg.OnMessage(UM_RELOAD_PROJECT, 0, 0);
    dlg.OnMessage(UM_RELOAD_PROJECT, 3, 0);
    EXPECT_EQ(CProjectProperty::GetInstance(), first) << "nothing happens";
}

// The program's own updater, a script that notes its arguments, in a program
// folder of the test's own.
class ModuleUpdateTest : public BootFileTest {
protected:
    void SetUp() override
    {
        BootFileTest::SetUp();
        programDir = dir.filePath(QStringLiteral("program"));
        QDir().mkpath(programDir);
        // Redirects the program folder to the test's own directory. BootFileTest::TearDown sets it
        // back to empty, so this class needs no TearDown.
        platform::SetProgramDirForTesting(programDir);
        noted = dir.filePath(QStringLiteral("arguments.txt"));
    }
    // The script notes the number of its arguments, then one argument per line; without arguments
    // the note is "0\n". It writes to a ".part" file and renames it, so once the final name exists
    // the content is complete. Each %1 in the text becomes the path of the note file.
    void WriteUpdater(const QString& path)
    {
        Write(path, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.part'\nmv '%1.part' '%1'\n")
                        .arg(noted)
                        .toUtf8());
        // A freshly written file has no execute permission, and without it the script could not be
        // started.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    }
    // The updater is a separate process, so its note arrives later. The wait keeps handling events
    // for up to 10 seconds of real time, and "<nothing>" tells a script that left no note from one
    // that left an empty one.
    QString Noted()
    {
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(noted); }, 10000))
            return QStringLiteral("<nothing>");
        QFile file(noted);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString programDir;
    QString noted;
};

TEST_F(ModuleUpdateTest, ThePackagePathReachesTheProgramsOwnUpdaterAsOneArgument)
{
    WriteUpdater(programDir + QStringLiteral("/Update"));
    CPanelhostDlg& dlg = MakeView();
    // The blank would split the path into several arguments, and the quote, semicolon, $( ) and
    // backticks would take effect if a shell read it. Each touch would leave a file in the test
    // folder as evidence.
    const QString hostile = QStringLiteral("\\FlashDisk\\a b\"; touch %1/pwned; $(touch %1/pwned2) `touch %1/pwned3`")
                                .arg(dir.path());
    // Here the text pointer travels in the first message parameter, unlike the download steps,
    // which carry it in the second.
    dlg.OnMessage(UM_RUN_MODULE_UPDATE, reinterpret_cast<uintptr_t>(NewText(hostile)), 0);
    // The leading 1 is the argument count, so the path arrived in one piece and with its
    // characters unchanged.
    EXPECT_EQ(Noted(), QStringLiteral("1\n") + hostile + QLatin1Char('\n'));
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(name)))) << name;

    // Without a path the updater starts with no argument.
    QFile::remove(noted);
    // The old note had to be removed first, or Noted would return it at once without waiting for
    // the second run.
    EXPECT_TRUE(dlg.RunModuleUpdate(QString()));
    EXPECT_EQ(Noted(), QStringLiteral("0\n"));
}

// Once the updater runs, the close the view posts to the main window ends
// the program's event loop, as the user's close does.
TEST_F(ModuleUpdateTest, TheCloseAfterTheUpdaterStartsEndsTheEventLoop)
{
    WriteUpdater(programDir + QStringLiteral("/Update"));
    // The frame is the program's main window, as the application makes it.
    CProductInfo::SetMainWindow(frame->WindowId());
    // A destructor clears the main window, so this also happens when an assertion leaves the test
    // early. Otherwise the global would go on naming a frame that no longer exists.
    struct Forget {
        ~Forget() { CProductInfo::SetMainWindow(0); }
    } forget;
    // Shown first, so that isVisible being false at the end is the effect of the close.
    frame->show();
    CPanelhostDlg& dlg = MakeView();
    bool started = false;
    // Deferred until exec is running, so the close meets a live event loop. Writing to the local
    // through the reference is fine, as exec returns before it goes out of scope.
    QTimer::singleShot(0, frame.get(), [&] { started = dlg.RunModuleUpdate(QString()); });
    QTimer bound;
    bound.setSingleShot(true);
    // An upper bound of 30 seconds. If the close does not end the loop, exec returns 1 and the
    // check fails, where it would otherwise hang.
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    bound.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the event loop ran on";
    bound.stop();
    EXPECT_TRUE(started);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(Noted(), QStringLiteral("0\n"));
}

// The form laid out for a 900 x 600 view: three rows of two buttons, the
// download texts above the middle, the version text at the bottom right and
// the Exit button hidden in the corner. Its Update button, pressed through
// the window, starts the program's updater without a package.
TEST_F(ModuleUpdateTest, TheFormIsLaidOutForItsSizeAndItsUpdateButtonStartsTheUpdater)
{
    WriteUpdater(programDir + QStringLiteral("/Update"));
    // Made without a parent, so it is a window of its own that can be resized and shown. Storing
    // it in view lets TearDown delete it.
    view = new CPanelhostDlg();
    CPanelhostDlg& dlg = *view;
    dlg.InitSystem();
    dlg.resize(900, 600);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // b = 900 / 18 = 50, c = 600 / 5 = 120.
    const struct {
        int id;
        // The columns start at b = 50 and at 50 + 400 + 3 = 453. The rows are c + 3 = 123 apart:
        // 115, 238 and 361. A change to the gap of 3 moves the second column and the two lower
        // rows.
        QRect place;
    } buttons[] = {
        {1038, QRect(50, 115, 400, 120)},  {1036, QRect(453, 115, 400, 120)}, {1065, QRect(50, 238, 400, 120)},
        {1070, QRect(453, 238, 400, 120)}, {1075, QRect(50, 361, 400, 120)},  {1005, QRect(453, 361, 400, 120)},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(dlg.ViewButton(b.id)->geometry(), b.place) << b.id;
        EXPECT_TRUE(dlg.ViewButton(b.id)->isVisible()) << b.id;
    }
    // U = 45, R = 300, S = (300 - 80 - 10) / 2 = 105.
    EXPECT_EQ(dlg.PowerWarningText()->geometry(), QRect(45, 90, 810, 105));
    // The two texts are stacked and end at the middle: the warning covers 90 to 195 and the status
    // 195 to 300. The width is 900 less 45 on either side, 810.
    EXPECT_EQ(dlg.DownloadStatusText()->geometry(), QRect(45, 195, 810, 105));
    EXPECT_TRUE(dlg.PowerWarningText()->isHidden());
    EXPECT_TRUE(dlg.DownloadStatusText()->isHidden());
    const QRect version = dlg.VersionText()->geometry();
    // QRect::right() is left + width - 1, and bottom() likewise, so the 1 is added to get the true
    // edges, 855 and 538. The same convention makes the corner of the Exit button (899, 599).
    EXPECT_EQ(version.right() + 1, 900 - 45);
    EXPECT_EQ(version.bottom() + 1, 600 - 62);
    ASSERT_NE(dlg.ExitButton(), nullptr);
    EXPECT_EQ(dlg.ExitButton()->geometry().bottomRight(), QPoint(899, 599));
    EXPECT_TRUE(dlg.ExitButton()->isHidden());

    // A download's progress keeps its texts through a resize.
    dlg.OnMessage(UM_DOWNLOAD_PROGRESS, 100, 8);
    dlg.resize(720, 540);
    // Lets the resize be handled before the checks, which would otherwise see the old layout.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.PowerWarningText()->isHidden());
    EXPECT_TRUE(dlg.ViewButton(1070)->isHidden());
    dlg.OnMessage(UM_DOWNLOAD_PROGRESS, 100, 9);
    dlg.resize(900, 600);
    QCoreApplication::processEvents();
    // An assertion and not an expectation, because the click below needs the button to be visible
    // again after the download display closed.
    ASSERT_TRUE(dlg.ViewButton(1070)->isVisible());

    ClickInWindow(&dlg, dlg.ViewButton(1070)->geometry().center());
    EXPECT_EQ(Noted(), QStringLiteral("0\n"));
}

// An automatic start or a download on its way lays the form out with its
// buttons hidden.
TEST_F(BootFileTest, AnAutoStartOrAPendingDownloadLaysTheButtonsOutHidden)
{
    QDir().mkpath(Local(PATH_FLASHDISK, QStringLiteral("Pkg")));
    for (const char* line : {"Auto Start>TRUE\n", "Project Download>\\FlashDisk\\Pkg\n", ""}) {
        SCOPED_TRACE(line);
        // The last entry is an empty string, which leaves both copies in place but with no bytes:
        // the case without a command.
        WriteBoth(QLatin1String(line));
        // Held by the loop and not by view, so each window is gone before the next boot line is
        // tried.
        auto dlg = std::make_unique<CPanelhostDlg>();
        dlg->resize(900, 600);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        for (int id : CPanelhostDlg::kViewButtonIds) {
            // Buttons are expected to be hidden exactly when there is a boot line; *line is zero
            // for the empty entry alone. The width check next to it shows that hidden buttons are
            // laid out too: 400 for a 900 wide form.
            EXPECT_EQ(dlg->ViewButton(id)->isHidden(), *line != 0) << id;
            EXPECT_EQ(dlg->ViewButton(id)->width(), 400) << id;
        }
    }
}

TEST_F(ModuleUpdateTest, AnUpdaterElsewhereIsNeverStarted)
{
    // One planted in the mirror's temporary folder, where the package lands,
    // and none beside the program.
    WriteUpdater(Local(PATH_TEMP, QStringLiteral("Update.exe")));
    // Planted with and without the suffix, so neither spelling can be picked up from the temporary
    // folder.
    WriteUpdater(Local(PATH_TEMP, QStringLiteral("Update")));
    CPanelhostDlg& dlg = MakeView();
    EXPECT_FALSE(dlg.RunModuleUpdate(QStringLiteral("\\FlashDisk\\Pkg")));
    ASSERT_FALSE(boxes.empty());
    // The message has to name the place in the program folder where the updater was expected, not
    // the copies in the temporary folder.
    EXPECT_TRUE(boxes.back().text.contains(programDir + QStringLiteral("/Update"))) << boxes.back().text.toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(noted));
}

TEST_F(ModuleUpdateTest, AReplacementTakesTheOldNameInTheProgramFolderOnly)
{
    const auto write = [](const QString& path, const char* text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(programDir + QStringLiteral("/Renewer"), "new updater");
    write(programDir + QStringLiteral("/Update"), "old updater");
    // No Startup file exists beforehand, unlike Update, so the two pairs cover a target that is
    // present and one that is absent.
    write(programDir + QStringLiteral("/StartupNew"), "new start-up");
    CPanelhostDlg& dlg = MakeView();
    // One message handles both pairs: Renewer takes the name Update, and StartupNew the name
    // Startup. The checks below also want Renewer gone, so it is a move and not a copy.
    dlg.OnMessage(UM_INSTALL_RUNTIME_UPDATE, 0, 0);
    QFile updater(programDir + QStringLiteral("/Update"));
    ASSERT_TRUE(updater.open(QIODevice::ReadOnly));
    EXPECT_EQ(updater.readAll(), QByteArray("new updater"));
    EXPECT_FALSE(QFileInfo::exists(programDir + QStringLiteral("/Renewer")));
    QFile startup(programDir + QStringLiteral("/Startup"));
    ASSERT_TRUE(startup.open(QIODevice::ReadOnly));
    EXPECT_EQ(startup.readAll(), QByteArray("new start-up"));
    // Nothing to replace is no failure.
    EXPECT_TRUE(dlg.ReplaceModuleFile(QStringLiteral("Renewer.exe"), QStringLiteral("Update.exe")));
}

TEST(BootFileLines, ParseTakesOneBufferAtMost)
{
    struct Case {
        QByteArray bytes;
        QString line;
        // Bytes used up, not characters; a reader adds this to its offset to reach the next line.
        int moved;
    };
    // A line break counts as used, so "A>B\nC" moves 4 characters or 8 bytes, but a zero character
    // ends the line uncounted. A single byte left at the end is taken as a character with a zero
    // high byte, which gives 6 for 5 bytes. With exactly 259 characters the buffer is full before
    // the line break, so that break stays for the next read.
    const Case cases[] = {
        {Utf16(QStringLiteral("A>B\nC")), QStringLiteral("A>B"), 8},
        {Utf16(QStringLiteral("A>B")), QStringLiteral("A>B"), 6},
        {Utf16(QStringLiteral("\n")), QString(), 2},
        {Utf16(QStringLiteral("A")) + QByteArray("\0\0B\0", 4), QStringLiteral("A"), 2},
        {Utf16(QStringLiteral("AB")) + QByteArray("C", 1), QStringLiteral("ABC"), 6},
        {Utf16(QString(600, QLatin1Char('x'))), QString(259, QLatin1Char('x')), 518},
        {Utf16(QString(259, QLatin1Char('x')) + QLatin1Char('\n')), QString(259, QLatin1Char('x')), 518},
        {QByteArray(), QString(), 0},
    };
    for (const Case& c : cases) {
        QString line;
        EXPECT_EQ(CBootFile::ParseLine(reinterpret_cast<const uint8_t*>(c.bytes.constData()), size_t(c.bytes.size()),
                                       line),
                  c.moved)
            << c.bytes.toHex().toStdString();
        EXPECT_EQ(line, c.line);
    }
    EXPECT_EQ(CBootFile::Split(QStringLiteral("Auto Start>TRUE")).argument, QStringLiteral("TRUE"));
    // A doubled separator counts as one: the second ">" ends up neither in the name nor in the
    // argument.
    EXPECT_EQ(CBootFile::Split(QStringLiteral("Auto Start>>TRUE")).name, QStringLiteral("Auto Start"));
    EXPECT_EQ(CBootFile::Split(QStringLiteral("Auto Start>>TRUE")).argument, QStringLiteral("TRUE"));
    // Without a separator the argument is empty, so callers need no separate check for a malformed
    // line.
    EXPECT_TRUE(CBootFile::Split(QStringLiteral("Nothing")).argument.isEmpty());
}

TEST(BootFileFuzzRegressions, KeptInputsAreTakenCalmly)
{
    // Runs the stored inputs named boot_file through bootfuzz::ReadLines. The build has to define
    // FARVIEW_SOURCE_DIR, as the inputs are looked up from there.
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"boot_file", &bootfuzz::ReadLines}});
}
