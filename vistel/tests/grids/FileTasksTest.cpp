/*
 * Drives a file explorer grid through copying, moving, deleting, favourites and recipe loading,
 * and checks the results on disk, in the grid's state and in the text its cells show. A templated
 * fixture builds the grid from a written record on a real screen; the tests then give commands to
 * the grid and use its provider for folders, selection and favourites. The usual path is to enter
 * a folder, select by name, mark, enter the destination, paste, and wait until the worker is
 * reaped before looking at files. The fixture starts no refresh thread, so a test refreshes by
 * hand or runs a thread of its own. The recipe test puts the same fixture on a recipe engine base
 * and reads back engine memory and error devices.
 */
#include "formulon/tests/RecipeFixture.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/tests/MirrorFixture.h"
#include "testsupport/GridRecordWriter.h"
#include "testsupport/RecipeDumpFileWriter.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridFileExpObj.h"
#include "vistel/grids/FavoritesFile.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/RecordFileObj.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QDir>
#include <QStringList>
#include <QFile>
#include <QRegion>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using testsupport::ExplorerRecord;

namespace {

// A trigger a test switches, as a device bit would hide the explorer.
class SwitchTrigger : public CActionTrigger {
public:
    // Holds a reference, not a copy, so the flag must outlive the trigger, and a change to it
    // counts from the next query on.
    explicit SwitchTrigger(std::atomic<bool>& on) : m_on(on) {}
    bool IsTriggered() override { return m_on; }

private:
    // Atomic because a test clears the flag from the file step hook, on the worker, while other
    // threads may query the trigger.
    std::atomic<bool>& m_on;
};

// The file explorer built from its screen record over a mirror with two
// storages (Base: the mirror, alone or with the recipe engine).
template <class Base>
class ExplorerFixture : public Base {
protected:
    // Sets up in order of dependence: mirror and folders, singletons, painter and screen, then the
    // grid. A fatal failure here makes gtest skip the test body but still run TearDown, which
    // therefore has to cope with a half-built fixture.
    void SetUp() override
    {
        Base::SetUp();
        // The tests rely on all three folders: the favourites file lives in FlashDisk/Data, while
        // Storage Card and USB Storage are the two entries the top of the explorer lists.
        for (const char* folder : {"/FlashDisk/Data", "/Storage Card/dest", "/USB Storage"})
            this->MakeFolder(QString::fromLatin1(folder));
        CStorageManager::Instance();
        CProjectProperty::Instance();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        // Drawing goes into memory, so no window is needed; the image has the same 320 by 240 size
        // as the screen.
        image = QImage(320, 240, QImage::Format_RGB32);
        painter.begin(&image);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);

        ExplorerRecord record;
        record.kind = 3;
        record.footer = true;
        record.table.rows = 5;
        record.table.height = 140;
        record.table.columnWidths = {150, 60};
        // One column entry for each of the two widths above. The first keeps the record's default
        // kind, the second is set to the size text.
        record.columns.resize(2);
        record.columns[1].kind = CRecordFileObj::kSizeText;
        const QByteArray body = testsupport::WriteExplorerRecord(record);
        bool touched = false;
        // The call gets a pointer and length into body, so body has to stay alive and unchanged
        // until it returns. The new grid is not taken from the call but looked up in the host
        // afterwards.
        CGraphicFactory()._CreateIndirectDataGridObject(
            host.get(), {reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size())}, GRID_FILEVIEWER,
            0, 0, touched);
        grid = dynamic_cast<CDataGridFileExpObj*>(host->GetViewer(CScreen::FileExpObj));
        ASSERT_NE(grid, nullptr) << "the file explorer record builds the explorer with file tasks";
        // The flag behind the trigger starts out true, so the explorer counts as shown until a
        // test clears it.
        grid->SetTrigger(new SwitchTrigger(shown));
        grid->Open();
        files = dynamic_cast<CFileExpProvider*>(grid->GetDataProvider());
        ASSERT_NE(files, nullptr);
    }
    // Takes things down in the reverse order of use: the task first while its grid still exists,
    // then the screen, which was given the painter, then the painter before its image goes. The
    // singletons are reset after that so the next test starts with fresh ones, and the base comes
    // last.
    void TearDown() override
    {
        // The pointer is still null when SetUp failed before the grid was found. A test that broke
        // off at an assertion may leave a worker running, which is stopped here.
        if (grid)
            grid->StopTask();
        host.reset();
        painter.end();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        CProjectProperty::ResetForTesting();
        Base::TearDown();
    }

    // Enters a folder below the top, one name at a time.
    void Enter(std::initializer_list<const char*> names)
    {
        // An empty name leads to the top, so the names that follow do not depend on the folder
        // shown before, and Enter({}) shows the list of storages. A failed assertion only leaves
        // this helper; the calling test goes on.
        ASSERT_TRUE(files->ChangeFolder(QString()));
        for (const char* name : names)
            ASSERT_TRUE(files->ChangeFolder(QString::fromUtf8(name))) << name;
    }
    // Selects the listed entries with these names (folders by their name).
    void Select(std::initializer_list<const char*> names)
    {
        // Each call replaces the earlier selection instead of adding to it.
        files->ClearSelection();
        for (const char* name : names) {
            bool found = false;
            for (uint32_t i = 0; i < files->GetEntryCount(); ++i) {
                // Folders are listed with a prefix, so the name src has to match the row text
                // "<DIR> src" as well as a plain src.
                const QString shown = files->NewEntryRecord(i)->Name();
                if (shown == QLatin1String(name) || shown == QStringLiteral("<DIR> ") + QLatin1String(name)) {
                    // The entry's index in the current listing serves as its selection tag, so a
                    // selection only makes sense for the folder it was made in.
                    files->SelectRecord(true, i);
                    found = true;
                }
            }
            ASSERT_TRUE(found) << name;
        }
    }
    // One refresh cycle, drawn as the screen draws it (the cycle hands the
    // grid's lock to Draw).
    void Refresh()
    {
        // Draw has to follow when the region call returns true, and only then: leaving it out
        // would keep the grid's lock held.
        QRegion region;
        if (grid->MakeDrawRegion(&region, true))
            grid->Draw(&region);
    }
    // Waits for the worker to end by itself, as the refresh cycle reaps it.
    void WaitForTask()
    {
        // The limit turns a worker that hangs into a failed test instead of a test run that stands
        // still.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends as soon as this call reaps the task, or when there is none to reap, so waiting
        // after a paste that started nothing returns at once.
        while (!grid->ReapFinishedTask() && grid->IsTaskRunning()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file task never ended";
            std::this_thread::yield();
        }
    }
    // A touch at a point of the grid as drawn, as the screen hands it on:
    // the actions the grid finds there run.
    void Touch(QPoint point)
    {
        // The refresh brings the cells up to date with the current folder or view before the point
        // is looked up in them.
        Refresh();
        // The actions are collected first and run only after the search has returned, in the order
        // found. A point without any action does nothing.
        std::vector<CObjectAction*> actions;
        bool hit = false;
        grid->FindAction(point, &hit, actions, nullptr, nullptr);
        for (CObjectAction* action : actions)
            action->DoAction(0, nullptr);
    }
    // The point is worked out before Touch refreshes, so this relies on the footer keeping its
    // place from one draw to the next.
    void TouchFooter() { Touch(grid->GetFooterCells().at(0)->GetScreenRect().center()); }
    CCellTextObj* FooterCell() const { return dynamic_cast<CCellTextObj*>(grid->GetFooterCells().at(0)); }
    CCellTextObj* TitleCell() const { return dynamic_cast<CCellTextObj*>(grid->GetHeaderCells().at(0)); }
    // What the rows show after a refresh, empty rows left out.
    QStringList Shown()
    {
        // Without this the rows could still hold the records of the view shown before the last
        // command.
        Refresh();
        QStringList names;
        for (uint32_t row = 0; row < grid->GetRowCount(); ++row) {
            CRecordObj* record = nullptr;
            grid->GetCompAt(row)->GetRecord(&record);
            // A row with no record, or with one of another type, gives null here and is left out
            // like an unfilled one. In a folder the names carry the "<DIR> " prefix for folders;
            // in the favourites view they are the favourites' paths.
            auto* file = dynamic_cast<CRecordFileObj*>(record);
            if (file && file->IsFilled())
                names << file->Name();
        }
        return names;
    }
    QByteArray Read(const QString& rest) const
    {
        // A file that cannot be opened reads as "<missing>", which keeps it apart from an empty
        // file; the favourites tests need that difference.
        QFile file(this->Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // True for folders as well as files. For a link it tells whether the target exists.
    bool Has(const QString& rest) const { return QFileInfo::exists(this->Local(rest)); }

    // Declared before the painter so that it is destroyed after it; a painter must not outlive the
    // image it draws on.
    QImage image;
    QPainter painter;
    std::unique_ptr<CBaseScreen> host;
    // Declared after the host, so it would be destroyed before it. TearDown resets the host
    // explicitly, and the trigger goes while the flag it refers to still exists.
    std::atomic<bool> shown{true};
    // Both pointers are looked up by SetUp rather than created by the fixture, and must not be
    // used once TearDown has reset the host.
    CDataGridFileExpObj* grid = nullptr;
    CFileExpProvider* files = nullptr;
};

using FileTaskTest = ExplorerFixture<MirrorTest>;

// A taken name is replaced by the first free one of the form copy_(n)_name, with n counting up
// from 1. Here a.txt is taken, so the first paste lands in copy_(1)_a.txt, and the second finds
// that taken too and lands in copy_(2)_a.txt.
TEST_F(FileTaskTest, PastingOntoTakenNamesGivesEachPasteItsOwnCopyNameAndNeverOverwrites)
{
    MakeFile(QStringLiteral("/Storage Card/a.txt"), "new");
    MakeFile(QStringLiteral("/Storage Card/dest/a.txt"), "old");
    Enter({"Storage Card"});
    Select({"a.txt"});
    // Marking puts the selection on the clipboard, where it survives the change of folder that
    // follows.
    grid->MarkCopy();
    EXPECT_EQ(grid->GetClipboard().size(), 1u);
    Enter({"Storage Card", "dest"});

    const struct {
        const char* created;
    } pastes[] = {{"/Storage Card/dest/copy_(1)_a.txt"}, {"/Storage Card/dest/copy_(2)_a.txt"}};
    for (const auto& paste : pastes) {
        // Each paste is waited for before the next, so the second one finds the first one's copy
        // on disk and moves on to the next number.
        grid->Paste();
        WaitForTask();
        EXPECT_EQ(Read(QString::fromLatin1(paste.created)), "new") << paste.created;
    }
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/a.txt")), "old");
    EXPECT_EQ(grid->GetClipboard().size(), 1u) << "the clipboard stays filled after a paste";

    // With every rename taken the entry is skipped and reported, not
    // written over the tenth copy.
    for (int n = 3; n <= CDataGridFileExpObj::kMaxRenames; ++n)
        MakeFile(QStringLiteral("/Storage Card/dest/copy_(%1)_a.txt").arg(n), "taken");
    // Copies 1 and 2 come from the pastes above and 3 to 10 were just planted, so no name is left.
    // The numbers 10 and 11 checked below are tied to kMaxRenames and have to change with it.
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/copy_(10)_a.txt")), "taken");
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/dest/copy_(11)_a.txt")));
    // Fatal on purpose: front() on an empty list would be undefined.
    ASSERT_EQ(grid->GetSkipped().size(), 1u);
    EXPECT_TRUE(grid->GetSkipped().front().contains(QStringLiteral("no free name")));
}

// As on a screen: the refresh thread draws the explorer and reaps each task
// that has finished, while the user-interface thread pastes, and cancels a
// task the refresh thread may be reaping at that moment.
TEST_F(FileTaskTest, TasksStartAndEndWhileTheRefreshThreadDrawsAndReapsThem)
{
    MakeFile(QStringLiteral("/Storage Card/a.txt"), "new");
    Enter({"Storage Card"});
    Select({"a.txt"});
    grid->MarkCopy();
    Enter({"Storage Card", "dest"});

    // From the start of the thread to its join the checks are non-fatal. A fatal one would return
    // from the test and destroy a thread that is still joinable, which ends the whole process.
    std::atomic<bool> stop{false};
    std::thread refresh([&] {
        while (!stop)
            Refresh();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    constexpr int kPastes = 3;
    for (int i = 0; i < kPastes; ++i) {
        grid->Paste();
        // This thread only looks and does not reap, so the task going away here is the work of the
        // refresh cycle.
        while (grid->IsTaskRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(grid->IsTaskRunning()) << "paste " << i + 1 << " was never reaped";
    }
    // Cancelled straight away, this fourth paste may or may not have written its file, so no check
    // below looks at copy_(3)_a.txt.
    grid->Paste();
    grid->CancelFileTask();
    EXPECT_FALSE(grid->IsTaskRunning());
    EXPECT_EQ(grid->GetTaskKind(), uint32_t(CDataGridFileExpObj::kNoTask));
    stop = true;
    refresh.join();
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/a.txt")), "new");
    // The destination started empty, so the first of the three pastes took a.txt itself, the
    // second copy_(1)_a.txt and the third copy_(2)_a.txt. Hence the loop stops one short of
    // kPastes.
    for (int n = 1; n < kPastes; ++n)
        EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/copy_(%1)_a.txt").arg(n)), "new") << n;
}

// As on a screen: rows are touched on the user-interface thread while the
// refresh thread fills them; a touch on a row that shows no entry selects
// nothing.
TEST_F(FileTaskTest, RowsTouchedWhileTheRefreshThreadFillsThemSelectOnlyShownEntries)
{
    for (const char* name : {"a.txt", "b.txt"})
        MakeFile(QStringLiteral("/Storage Card/dest/") + QLatin1String(name), name);
    Enter({"Storage Card", "dest"});
    Refresh();
    const uint32_t entries = files->GetEntryCount();
    // Needs to hold before the thread starts: with the grid full there would be no empty row to
    // touch, and the test would prove nothing.
    ASSERT_LT(entries, grid->GetRowCount()) << "some rows stay empty";

    std::atomic<bool> stop{false};
    std::thread refresh([&] {
        while (!stop)
            Refresh();
    });
    for (int round = 0; round < 20; ++round) {
        for (uint32_t row = 0; row < grid->GetRowCount(); ++row) {
            // A row may offer no action, so the pointer is checked before use. The many rounds
            // raise the chance that a touch falls in the middle of a fill.
            if (CObjectAction* select = grid->GetCompAt(int(row))->GetAction())
                select->DoAction(0, nullptr);
        }
    }
    stop = true;
    refresh.join();
    // The set is copied under the provider's lock and checked after it is released, so a failing
    // check cannot leave the lock held.
    files->Lock();
    const std::set<uint32_t> selected = files->GetSelection();
    files->Unlock();
    // Tags are entry indices, so with two files only 0 and 1 are valid. Which of them ends up
    // selected after twenty rounds is left open, and an empty set passes too.
    for (uint32_t tag : selected)
        EXPECT_LT(tag, entries) << "an empty row was selected";
}

// The source holds two files among four folders, src itself included, so a total of 2 shows that
// folders are left out of the count.
TEST_F(FileTaskTest, AFolderCopyTakesItsWholeTreeAndCountsFilesOnly)
{
    MakeFolder(QStringLiteral("/Storage Card/src/sub/empty"));
    MakeFile(QStringLiteral("/Storage Card/src/one.txt"), "1");
    MakeFile(QStringLiteral("/Storage Card/src/sub/two.txt"), "2");
    MakeFolder(QStringLiteral("/Storage Card/src/alsoempty"));
    Enter({"Storage Card"});
    Select({"src"});
    grid->MarkCopy();
    Enter({"Storage Card", "dest"});

    std::vector<QString> progress;
    // The hook takes the text at each file step, while the task still runs; afterwards the text is
    // empty. The list is compared only once the task has been waited for.
    grid->SetFileStepHook([&](uint32_t) { progress.push_back(grid->ProgressText()); });
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(progress, (std::vector<QString>{QStringLiteral("1/2 Files Copying..."),
                                              QStringLiteral("2/2 Files Copying...")}));
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/src/one.txt")), "1");
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/src/sub/two.txt")), "2");
    // An empty folder has no file whose copying would bring it along, so these two show that
    // folders are created for their own sake.
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("/Storage Card/dest/src/sub/empty"))).isDir());
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("/Storage Card/dest/src/alsoempty"))).isDir());
    EXPECT_TRUE(Has(QStringLiteral("/Storage Card/src/one.txt"))) << "a copy keeps its source";
    EXPECT_EQ(grid->ProgressText(), QString()) << "no progress once the task is reaped";
}

// Copies the same four-file folder twice, breaking off after one file each time: first by a cancel
// from this thread, then by the trigger going false.
TEST_F(FileTaskTest, CancelAndHidingStopTheWorkerAfterTheCurrentFile)
{
    MakeFolder(QStringLiteral("/Storage Card/src"));
    for (const char* name : {"a", "b", "c", "d"})
        MakeFile(QStringLiteral("/Storage Card/src/") + QLatin1String(name), name);
    Enter({"Storage Card"});
    Select({"src"});
    grid->MarkCopy();
    Enter({"Storage Card", "dest"});

    // Cancel: the worker is held after its first file until the stop is
    // under way, then must not start the second file.
    std::mutex m;
    std::condition_variable cv;
    bool reached = false;
    // Holds the worker at a known point. After the first file it reports that it got there and
    // then spins until the task kind turns to stopping, which makes the refresh and the cancel
    // below meet a task with exactly one file done. Later steps pass straight through.
    grid->SetFileStepHook([&](uint32_t done) {
        if (done != 1)
            return;
        {
            std::lock_guard lock(m);
            reached = true;
        }
        cv.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The cancel has to announce the stopping state before it waits for the worker; otherwise
        // each would wait for the other until the limit runs out.
        while (grid->GetTaskKind() != CDataGridFileExpObj::kStopping && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    grid->Paste();
    {
        std::unique_lock lock(m);
        // The flag is tested as well as the signal, so a worker that arrives before this wait
        // begins is not missed.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return reached; }));
    }
    // The worker is held in the hook, so the count drawn now is 1 of 4 and does not depend on
    // timing.
    Refresh();
    auto* footer = dynamic_cast<CCellTextObj*>(grid->GetFooterCells().at(0));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->GetShownText(), QStringLiteral("1/4 Files Copying..."));
    // The progress stands out: white on red, in place of the footer's own
    // colours.
    const COLORREF footerBackground = footer->GetDefaultBkColor(), footerText = footer->GetDefaultFontColor();
    // If the footer's own background were the progress colour, the checks before and after the
    // cancel could not tell the two states apart.
    ASSERT_NE(footerBackground, CDataGridFileExpObj::kProgressBackground);
    EXPECT_EQ(footer->GetBkClr(), CDataGridFileExpObj::kProgressBackground);
    EXPECT_EQ(footer->GetFontClr(), CDataGridFileExpObj::kProgressText);
    grid->CancelFileTask();
    EXPECT_FALSE(grid->IsTaskRunning());
    Refresh();
    EXPECT_EQ(footer->GetShownText(), QStringLiteral("<*> Favorite"));
    EXPECT_EQ(footer->GetBkClr(), footerBackground);
    EXPECT_EQ(footer->GetFontClr(), footerText);
    // One file means the second was not started after the stop. The partly copied folder stays,
    // which decides the name used by the second run.
    EXPECT_EQ(QDir(Local(QStringLiteral("/Storage Card/dest/src"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(grid->GetDone(), 0u);
    EXPECT_EQ(grid->GetTotal(), 0u);
    EXPECT_EQ(grid->GetTaskKind(), uint32_t(CDataGridFileExpObj::kNoTask));
    // Unlike a paste that runs to its end, a cancelled one empties the clipboard, so the source is
    // marked again below.
    EXPECT_TRUE(grid->GetClipboard().empty());

    // Hiding: the trigger goes false during the first file; the worker
    // ends by itself before the next one.
    Enter({"Storage Card"});
    Select({"src"});
    grid->MarkCopy();
    Enter({"Storage Card", "dest"});
    // Replaces the first hook, which refers to the mutex and flag above and waits for a stop that
    // no one requests in this run.
    grid->SetFileStepHook([&](uint32_t done) {
        if (done == 1)
            shown = false;
    });
    grid->Paste();
    WaitForTask();
    // The cancelled run left dest/src behind, so this copy goes to copy_(1)_src, and again only
    // one file is in it.
    EXPECT_EQ(QDir(Local(QStringLiteral("/Storage Card/dest/copy_(1)_src"))).entryList(QDir::Files).size(), 1);
}

// Follows one folder through a refused move, a move that succeeds and a delete, with a link in it
// that points to a file outside the tree.
TEST_F(FileTaskTest, MovesAndDeletesStayInsideTheirTrees)
{
    MakeFolder(QStringLiteral("/Storage Card/src/inner"));
    MakeFile(QStringLiteral("/Storage Card/src/inner/f.txt"), "f");
    MakeFile(QStringLiteral("/Storage Card/src/g.txt"), "g");
    const QString outside = m_tmp.path() + QStringLiteral("/outside.txt");
    {
        // The block closes the file at its end, so the content is on disk before the link to it is
        // made.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    ASSERT_TRUE(QFile::link(outside, Local(QStringLiteral("/Storage Card/src/link.txt"))));

    // A folder moved into its own tree is refused and stays whole.
    Enter({"Storage Card"});
    Select({"src"});
    grid->MarkMove();
    Enter({"Storage Card", "src", "inner"});
    // The destination src/inner lies below the marked folder src; carrying on would mean moving
    // the tree into a part of itself.
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/src/g.txt")), "g");
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/src/inner/src")));
    ASSERT_EQ(grid->GetSkipped().size(), 1u);
    EXPECT_TRUE(grid->GetSkipped().front().contains(QStringLiteral("own tree")));

    // Moved elsewhere it arrives whole and its source goes; the link is
    // not followed.
    Enter({"Storage Card", "dest"});
    // The refused move left the clipboard filled, so the same folder can be pasted again without a
    // new mark.
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/src/inner/f.txt")), "f");
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/src/g.txt")), "g");
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/dest/src/link.txt")));
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/src/g.txt")));
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/src/inner/f.txt")));

    // Delete removes the tree and leaves the link's target alone; nothing
    // starts at the list of storages.
    Select({"src"});
    // The view is still dest, so the src selected here is the folder that has just been moved.
    grid->DeleteSelected();
    WaitForTask();
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/dest/src")));
    EXPECT_TRUE(QFileInfo::exists(outside));
    Enter({});
    Select({"Storage Card"});
    grid->DeleteSelected();
    // Checked without waiting, because no task may have been started at all. A storage is an entry
    // in the list but must not be deleted like a folder.
    EXPECT_FALSE(grid->IsTaskRunning());
    EXPECT_TRUE(Has(QStringLiteral("/Storage Card/dest")));
}

TEST_F(FileTaskTest, TheFooterShowsTheFavouritesWhereAFavouriteOpensItsFolder)
{
    MakeFolder(QStringLiteral("/Storage Card/keep"));
    MakeFile(QStringLiteral("/Storage Card/file.txt"), "x");
    // Nothing selected: the folder shown is added, the top of the storages
    // too; selected entries are added when they are folders.
    Refresh();
    // The grid was opened at the top and no folder has been entered yet, so this adds the top
    // itself, listed as a single backslash.
    grid->AddToFavorites();
    Enter({"Storage Card"});
    Select({"dest", "file.txt"});
    grid->AddToFavorites();
    // Adding uses the selection up. The next add, made in keep with nothing selected, therefore
    // takes the folder shown.
    EXPECT_TRUE(files->GetSelection().empty());
    Enter({"Storage Card", "keep"});
    grid->AddToFavorites();
    Refresh();
    EXPECT_EQ(TitleCell()->GetShownText(), QStringLiteral("keep")) << "the title names the folder shown";

    // The favourites keep the panel's own paths, whichever folder the
    // mirror lives in.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("\\"), QStringLiteral("C:\\NimPanelWin")},
        {QStringLiteral("dest"), QStringLiteral("C:\\NimPanelWin\\Storage Card\\dest")},
        {QStringLiteral("keep"), QStringLiteral("C:\\NimPanelWin\\Storage Card\\keep")}};
    std::vector<std::pair<QString, QString>> kept;
    for (const CFavoritesFile::Favorite& favorite : files->GetFavorites())
        kept.emplace_back(favorite.name, favorite.path);
    EXPECT_EQ(kept, expected);
    // The file already matches the list although the grid has not been closed, so favourites are
    // written when they are added.
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/Data/Favorate.txt")), CFavoritesFile::Format(files->GetFavorites()));

    // The footer, touched and opened, lists the favourites and then offers
    // the way back.
    TouchFooter();
    // A touch only selects; it takes the open command to act on it. The footer is selected and
    // opened like any row.
    ASSERT_TRUE(grid->OpenSelected());
    EXPECT_TRUE(grid->IsFavoritesView());
    // The rows show the paths, not the short names that were compared above.
    EXPECT_EQ(Shown(), (QStringList{expected[0].second, expected[1].second, expected[2].second}));
    EXPECT_EQ(FooterCell()->GetShownText(), QStringLiteral("File Explorer"));
    EXPECT_EQ(TitleCell()->GetShownText(), QStringLiteral("<*> Favorite"));
    EXPECT_TRUE(grid->GetSelectedComp().empty()) << "the footer's touch is spent";

    // A favourite opens its folder.
    Touch(grid->GetCompAt(1)->GetScreenRect().center());
    // Row 1 is dest, the second favourite in the order they were added.
    ASSERT_TRUE(grid->OpenSelected());
    EXPECT_FALSE(grid->IsFavoritesView());
    EXPECT_EQ(files->GetCurrentFolder(), Panel(QStringLiteral("\\Storage Card\\dest")));
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_EQ(FooterCell()->GetShownText(), QStringLiteral("<*> Favorite"));
    EXPECT_EQ(TitleCell()->GetShownText(), QStringLiteral("dest"));

    // Over and back through the footer: the folder view is where it was.
    for (bool favorites : {true, false}) {
        // The first pass goes to the favourites and the second comes back, as the same footer
        // leads in both directions.
        TouchFooter();
        ASSERT_TRUE(grid->OpenSelected());
        EXPECT_EQ(grid->IsFavoritesView(), favorites);
    }
    EXPECT_EQ(files->GetCurrentFolder(), Panel(QStringLiteral("\\Storage Card\\dest")));
    Refresh();
    EXPECT_EQ(FooterCell()->GetShownText(), QStringLiteral("<*> Favorite"));

    // The top's favourite leads to the list of storages; opening nothing
    // selected does nothing.
    TouchFooter();
    ASSERT_TRUE(grid->OpenSelected());
    // Row 0 holds the favourite for the top, which was added first.
    Touch(grid->GetCompAt(0)->GetScreenRect().center());
    ASSERT_TRUE(grid->OpenSelected());
    EXPECT_TRUE(files->IsAtTop());
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("<DIR> Storage Card"), QStringLiteral("<DIR> USB Storage")}));
    // Opening used up the selection, so a second open finds nothing to act on and reports false.
    EXPECT_FALSE(grid->OpenSelected());
}

// The folder behind the favourites view stays Storage Card for the whole test, so a command that
// wrongly acted on it would show there.
TEST_F(FileTaskTest, TheFavouritesViewLeavesFilesAloneAndDeleteRemovesOnlyFavourites)
{
    MakeFile(QStringLiteral("/Storage Card/dest/a.txt"), "a");
    Enter({"Storage Card"});
    Select({"dest"});
    grid->AddToFavorites();
    // Selected again because adding to the favourites cleared the selection.
    Select({"dest"});
    // Fills the clipboard beforehand, so that the paste tried in the favourites view has something
    // it could copy.
    grid->MarkCopy();
    ASSERT_EQ(grid->GetClipboard().size(), 1u);
    TouchFooter();
    ASSERT_TRUE(grid->OpenSelected());
    ASSERT_TRUE(grid->IsFavoritesView());
    const QString favorite = QStringLiteral("C:\\NimPanelWin\\Storage Card\\dest");

    // With a favourite selected, the commands that act on entries of a
    // folder do nothing: no copy lands, the view and the list stay.
    const std::pair<const char*, void (CDataGridFileExpObj::*)()> commands[] = {
        {"mark copy", &CDataGridFileExpObj::MarkCopy},   {"mark move", &CDataGridFileExpObj::MarkMove},
        {"paste", &CDataGridFileExpObj::Paste},          {"up a folder", &CDataGridFileExpObj::GoUpFolder},
        {"the top", &CDataGridFileExpObj::GoTopFolder}, {"add to favourites", &CDataGridFileExpObj::AddToFavorites},
    };
    for (const auto& [what, command] : commands) {
        SCOPED_TRACE(what);
        // Each command gets a freshly selected favourite, so it cannot do nothing merely for lack
        // of a selection.
        Touch(grid->GetCompAt(0)->GetScreenRect().center());
        ASSERT_EQ(files->GetSelection().size(), 1u);
        (grid->*command)();
        EXPECT_FALSE(grid->IsTaskRunning());
        EXPECT_TRUE(grid->IsFavoritesView());
        EXPECT_EQ(grid->GetClipboard().size(), 1u);
        EXPECT_EQ(files->GetFavorites().size(), 1u);
        EXPECT_EQ(Shown(), QStringList{favorite});
        // Starts the next round with nothing selected, so its touch gives exactly one selected row
        // again.
        grid->ClearSelectedList();
    }
    // The name a stray paste would have taken: Storage Card already holds dest, so the copy would
    // have been renamed.
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/copy_(1)_dest")));

    // Delete removes the favourite; its folder stays.
    Touch(grid->GetCompAt(0)->GetScreenRect().center());
    grid->DeleteSelected();
    EXPECT_FALSE(grid->IsTaskRunning());
    EXPECT_TRUE(files->GetFavorites().empty());
    // Deleting a favourite empties the clipboard too, although what it held was a folder marked
    // for copying.
    EXPECT_TRUE(grid->GetClipboard().empty());
    EXPECT_TRUE(grid->IsFavoritesView());
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/a.txt")), "a");
    // An empty result and not "<missing>": the file is kept and written with no entries when the
    // last favourite goes.
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/Data/Favorate.txt")), QByteArray());
}

TEST_F(FileTaskTest, AFavouritesFileAsThePanelWritesItOpensInTheMirror)
{
    const std::vector<CFavoritesFile::Favorite> planted{
        {QStringLiteral("USB"), QStringLiteral("C:\\NimPanelWin\\USB Storage")},
        {QStringLiteral("gone"), QStringLiteral("C:\\NimPanelWin\\Storage Card\\gone")},
        {QStringLiteral("card"), QStringLiteral("\\Storage Card\\dest")},
        {QStringLiteral("elsewhere"), QStringLiteral("C:\\Windows")},
    };
    MakeFile(QStringLiteral("/FlashDisk/Data/Favorate.txt"), CFavoritesFile::Format(planted));
    // The file is planted after SetUp has opened the grid, so it has to be loaded explicitly.
    files->LoadFavorites();
    // Of the four planted entries only C:\Windows is dropped. The folder that does not exist is
    // kept, and so is the path written without the panel's prefix.
    ASSERT_EQ(files->GetFavorites().size(), 3u) << "a drive folder outside the storages is left out";

    struct Case {
        int row;
        const char* opens;  // empty: the favourites stay shown
    };
    // Rows follow the order in the file: 0 is USB, 1 is the folder that does not exist, 2 is the
    // card's dest.
    for (const Case& c : {Case{0, "\\USB Storage"}, Case{1, ""}, Case{2, "\\Storage Card\\dest"}}) {
        SCOPED_TRACE(c.row);
        // Each case starts from the top, so the folder opened by the case before cannot pass for
        // this one's result.
        Enter({});
        TouchFooter();
        ASSERT_TRUE(grid->OpenSelected());
        Touch(grid->GetCompAt(c.row)->GetScreenRect().center());
        // Reports true for the missing folder as well: the selected row was handled, even though
        // the view does not change.
        EXPECT_TRUE(grid->OpenSelected());
        EXPECT_EQ(grid->IsFavoritesView(), !*c.opens);
        if (*c.opens)
            EXPECT_EQ(files->GetCurrentFolder(), Panel(QLatin1String(c.opens)));
        else
            EXPECT_EQ(Shown().size(), 3);
        if (grid->IsFavoritesView()) {
            // Only the missing folder leaves the favourites open. Going back here matters because
            // the next case's footer touch would otherwise close the favourites instead of opening
            // them.
            TouchFooter();
            ASSERT_TRUE(grid->OpenSelected());
        }
    }
}

// Close alone has to end the task, so the test neither waits for the worker nor refreshes.
TEST_F(FileTaskTest, ClosingStopsTheTaskAndSwitchesTheRecipeAndMoviePlayerFunctionsOff)
{
    MakeFolder(QStringLiteral("/Storage Card/src"));
    for (const char* name : {"a", "b"})
        MakeFile(QStringLiteral("/Storage Card/src/") + QLatin1String(name), name);
    Enter({"Storage Card"});
    Select({"src"});
    grid->MarkCopy();
    Enter({"Storage Card", "dest"});
    CProjectProperty* property = CProjectProperty::GetInstance();
    // Both are switched on first, so finding them off afterwards is the effect of closing.
    property->EnableGraphicRecipe(true);
    property->EnableGraphicMoviePlayer(true);
    grid->Paste();
    // Nothing has refreshed since the paste, so a worker that is already through with its two
    // files has not been reaped and still counts as running.
    ASSERT_TRUE(grid->IsTaskRunning());
    grid->Close();
    EXPECT_FALSE(grid->IsTaskRunning());
    EXPECT_EQ(grid->GetTaskKind(), uint32_t(CDataGridFileExpObj::kNoTask));
    EXPECT_FALSE(property->IsEnabledGraphicRecipe());
    EXPECT_FALSE(property->IsEnabledMoviePlayer());
}

// The explorer beside the recipe engine's memory recipe (id 5, three 16-bit
// entries; block 0 holds 1, 2, 3) and its error devices.
class ApplyRecipeTest : public ExplorerFixture<RecipeTest> {
protected:
    void SetUp() override
    {
        ExplorerFixture<RecipeTest>::SetUp();
        // The recipe is built and the filter started before the mediator is fetched, and each
        // failure stops the setup before a null pointer is used.
        ASSERT_NE(Build(MemorySection(kSync)), nullptr);
        filter->StartFilter(nullptr, nullptr);
        mediator = CRcpInfoMediator::GetInstance();
        ASSERT_NE(mediator, nullptr);
        // The mediator gets plain pointers to devices this fixture owns, so TearDown has to take
        // them back before the devices are destroyed.
        mediator->SetErrorBitDev(errorBit.get());
        mediator->SetErrorDev(errorWord.get());
        // Values the explorer must leave alone unless a file fails.
        const uint8_t bit = 0;
        // A value other than zero, so that even an error word cleared to 0 would be noticed.
        const uint16_t word = 0x7777;
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*errorBit, &bit, 1));
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*errorWord, &word, 2));
    }
    void TearDown() override
    {
        // Still null if the setup failed early. The devices are detached while the mediator
        // exists, before the base takes the rest down.
        if (mediator) {
            mediator->SetErrorBitDev(nullptr);
            mediator->SetErrorDev(nullptr);
        }
        ExplorerFixture<RecipeTest>::TearDown();
    }

    // A recipe backup file of block 0 with these values; recipe 6 is one
    // the engine does not know.
    void MakeBackup(const char* name, std::vector<int64_t> values, uint16_t recipe = 5)
    {
        testsupport::RecipeDumpFile dump;
        // The same id the recipe was built with, so a file differs from the engine's recipe only
        // in what a test changes on purpose.
        dump.syncId = kSync;
        dump.recipe = recipe;
        dump.blocks = 1;
        dump.entries = 3;
        // One block of three entries needs exactly three values; callers have to keep to that.
        dump.values = std::move(values);
        MakeFile(QStringLiteral("/Storage Card/") + QLatin1String(name), dump.Unicode());
    }
    std::vector<uint8_t> Block0()
    {
        std::vector<uint8_t> data;
        uint64_t sync = 0;
        // A result of 0 means success. The bytes are the raw block, three 16-bit entries and so
        // six bytes, which the test compares with Words.
        EXPECT_EQ(mediator->GetRecipeData(0, 5, 0, data, sync), 0);
        return data;
    }
    std::pair<uint8_t, uint16_t> Errors() const
    {
        // Both start with values that no case expects, so a read that fills in nothing cannot look
        // like a correct result.
        uint8_t bit = 0xFF;
        uint16_t word = 0;
        EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(*errorBit, &bit, 1));
        EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(*errorWord, &word, 2));
        return {bit, word};
    }

    static constexpr uint64_t kSync = 0x1122334455667788ull;
    CRcpInfoMediator* mediator = nullptr;
    // Owned here and only lent to the mediator, as are the bytes of the word device below.
    std::unique_ptr<CDeviceInfo> errorBit{HwDevice(400, DEV_TYPE_BIT)};
    std::unique_ptr<CDeviceInfo> errorWord{HwDevice(401, DEV_TYPE_WORD)};
};

// The cases build on one another: the recipe memory and the error devices are not reset between
// them, so the case that fails has to come last.
TEST_F(ApplyRecipeTest, SelectedBackupFilesFillTheRecipeMemoryUpToTheFirstFailure)
{
    MakeBackup("R00005_00001.CSV", {10, 20, 30});
    // The name says recipe 5 but the content says 6, so it is the content that makes this file
    // fail.
    MakeBackup("R00005_00002.CSV", {40, 50, 60}, 6);
    MakeBackup("R00005_00003.CSV", {70, 80, 90});
    // The content would be accepted; only the name is not that of a backup file. It is passed over
    // without an error and the memory keeps 1, 2, 3.
    MakeBackup("notes.CSV", {11, 12, 13});
    Enter({"Storage Card"});

    struct Case {
        const char* what;
        std::initializer_list<const char*> selected;
        std::vector<uint8_t> block;
        std::pair<uint8_t, uint16_t> errors;
    };
    const Case cases[] = {
        {"not a recipe backup file", {"notes.CSV"}, Words({1, 2, 3}), {0, 0x7777}},
        {"every file accepted", {"R00005_00001.CSV"}, Words({10, 20, 30}), {0, 0x7777}},
        // The files go in list order, whichever was selected first; the
        // first failure is reported and the files after it are not written.
        {"a recipe the engine does not know", {"R00005_00003.CSV", "R00005_00002.CSV", "R00005_00001.CSV"},
         Words({10, 20, 30}), {1, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case file 1 is written again, file 2 fails and sets the errors to 1 and 24,
        // and file 3 is not reached, so the block holds 10, 20, 30 and not 70, 80, 90.
        Select(c.selected);
        // Runs to its end before returning, with no worker to wait for, so memory and errors can
        // be read right away.
        grid->ApplyRecipeFiles();
        EXPECT_EQ(Block0(), c.block);
        EXPECT_EQ(Errors(), c.errors);
    }
}

}  // namespace
