#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/tests/MirrorFixture.h"
#include "testsupport/GridRecordWriter.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridFileExpObj.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/RecordFileObj.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QDir>
#include <QFile>
#include <QRegion>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using testsupport::ExplorerRecord;

namespace {

// A trigger a test switches, as a device bit would hide the explorer.
class SwitchTrigger : public CActionTrigger {
public:
    explicit SwitchTrigger(std::atomic<bool>& on) : m_on(on) {}
    bool IsTriggered() override { return m_on; }

private:
    std::atomic<bool>& m_on;
};

// The file explorer built from its screen record over a mirror with two
// storages.
class FileTaskTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        for (const char* folder : {"/FlashDisk/Data", "/Storage Card/dest", "/USB Storage"})
            MakeFolder(QString::fromLatin1(folder));
        CStorageManager::Instance();
        CProjectProperty::Instance();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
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
        record.columns.resize(2);
        record.columns[1].kind = CRecordFileObj::kSizeText;
        const QByteArray body = testsupport::WriteExplorerRecord(record);
        bool touched = false;
        CGraphicFactory()._CreateIndirectDataGridObject(
            host.get(), {reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size())}, GRID_FILEVIEWER,
            0, 0, touched);
        grid = dynamic_cast<CDataGridFileExpObj*>(host->GetViewer(CScreen::FileExpObj));
        ASSERT_NE(grid, nullptr) << "the file explorer record builds the explorer with file tasks";
        grid->SetTrigger(new SwitchTrigger(shown));
        grid->Open();
        files = dynamic_cast<CFileExpProvider*>(grid->GetDataProvider());
        ASSERT_NE(files, nullptr);
    }
    void TearDown() override
    {
        if (grid)
            grid->StopTask();
        host.reset();
        painter.end();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        CProjectProperty::ResetForTesting();
        MirrorTest::TearDown();
    }

    // Enters a folder below the top, one name at a time.
    void Enter(std::initializer_list<const char*> names)
    {
        ASSERT_TRUE(files->ChangeFolder(QString()));
        for (const char* name : names)
            ASSERT_TRUE(files->ChangeFolder(QString::fromUtf8(name))) << name;
    }
    // Selects the listed entries with these names (folders by their name).
    void Select(std::initializer_list<const char*> names)
    {
        files->ClearSelection();
        for (const char* name : names) {
            bool found = false;
            for (uint32_t i = 0; i < files->GetEntryCount(); ++i) {
                const QString shown = files->NewEntryRecord(i)->Name();
                if (shown == QLatin1String(name) || shown == QStringLiteral("<DIR> ") + QLatin1String(name)) {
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
        QRegion region;
        if (grid->MakeDrawRegion(&region, true))
            grid->Draw(&region);
    }
    // Waits for the worker to end by itself, as the refresh cycle reaps it.
    void WaitForTask()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!grid->ReapFinishedTask() && grid->IsTaskRunning()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file task never ended";
            std::this_thread::yield();
        }
    }
    QByteArray Read(const QString& rest) const
    {
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool Has(const QString& rest) const { return QFileInfo::exists(Local(rest)); }

    QImage image;
    QPainter painter;
    std::unique_ptr<CBaseScreen> host;
    std::atomic<bool> shown{true};
    CDataGridFileExpObj* grid = nullptr;
    CFileExpProvider* files = nullptr;
};

TEST_F(FileTaskTest, PastingOntoTakenNamesGivesEachPasteItsOwnCopyNameAndNeverOverwrites)
{
    MakeFile(QStringLiteral("/Storage Card/a.txt"), "new");
    MakeFile(QStringLiteral("/Storage Card/dest/a.txt"), "old");
    Enter({"Storage Card"});
    Select({"a.txt"});
    grid->MarkCopy();
    EXPECT_EQ(grid->GetClipboard().size(), 1u);
    Enter({"Storage Card", "dest"});

    const struct {
        const char* created;
    } pastes[] = {{"/Storage Card/dest/copy_(1)_a.txt"}, {"/Storage Card/dest/copy_(2)_a.txt"}};
    for (const auto& paste : pastes) {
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
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/copy_(10)_a.txt")), "taken");
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/dest/copy_(11)_a.txt")));
    ASSERT_EQ(grid->GetSkipped().size(), 1u);
    EXPECT_TRUE(grid->GetSkipped().front().contains(QStringLiteral("no free name")));
}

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
    grid->SetFileStepHook([&](uint32_t) { progress.push_back(grid->ProgressText()); });
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(progress, (std::vector<QString>{QStringLiteral("1/2 Files Copying..."),
                                              QStringLiteral("2/2 Files Copying...")}));
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/src/one.txt")), "1");
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/dest/src/sub/two.txt")), "2");
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("/Storage Card/dest/src/sub/empty"))).isDir());
    EXPECT_TRUE(QFileInfo(Local(QStringLiteral("/Storage Card/dest/src/alsoempty"))).isDir());
    EXPECT_TRUE(Has(QStringLiteral("/Storage Card/src/one.txt"))) << "a copy keeps its source";
    EXPECT_EQ(grid->ProgressText(), QString()) << "no progress once the task is reaped";
}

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
    grid->SetFileStepHook([&](uint32_t done) {
        if (done != 1)
            return;
        {
            std::lock_guard lock(m);
            reached = true;
        }
        cv.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (grid->GetTaskKind() != CDataGridFileExpObj::kStopping && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    grid->Paste();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return reached; }));
    }
    Refresh();
    auto* footer = dynamic_cast<CCellTextObj*>(grid->GetFooterCells().at(0));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->GetShownText(), QStringLiteral("1/4 Files Copying..."));
    grid->CancelFileTask();
    EXPECT_FALSE(grid->IsTaskRunning());
    Refresh();
    EXPECT_EQ(footer->GetShownText(), QStringLiteral("<*> Favorite"));
    EXPECT_EQ(QDir(Local(QStringLiteral("/Storage Card/dest/src"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(grid->GetDone(), 0u);
    EXPECT_EQ(grid->GetTotal(), 0u);
    EXPECT_EQ(grid->GetTaskKind(), uint32_t(CDataGridFileExpObj::kNoTask));
    EXPECT_TRUE(grid->GetClipboard().empty());

    // Hiding: the trigger goes false during the first file; the worker
    // ends by itself before the next one.
    Enter({"Storage Card"});
    Select({"src"});
    grid->MarkCopy();
    Enter({"Storage Card", "dest"});
    grid->SetFileStepHook([&](uint32_t done) {
        if (done == 1)
            shown = false;
    });
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(QDir(Local(QStringLiteral("/Storage Card/dest/copy_(1)_src"))).entryList(QDir::Files).size(), 1);
}

TEST_F(FileTaskTest, MovesAndDeletesStayInsideTheirTrees)
{
    MakeFolder(QStringLiteral("/Storage Card/src/inner"));
    MakeFile(QStringLiteral("/Storage Card/src/inner/f.txt"), "f");
    MakeFile(QStringLiteral("/Storage Card/src/g.txt"), "g");
    const QString outside = m_tmp.path() + QStringLiteral("/outside.txt");
    {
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
    grid->Paste();
    WaitForTask();
    EXPECT_EQ(Read(QStringLiteral("/Storage Card/src/g.txt")), "g");
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/src/inner/src")));
    ASSERT_EQ(grid->GetSkipped().size(), 1u);
    EXPECT_TRUE(grid->GetSkipped().front().contains(QStringLiteral("own tree")));

    // Moved elsewhere it arrives whole and its source goes; the link is
    // not followed.
    Enter({"Storage Card", "dest"});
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
    grid->DeleteSelected();
    WaitForTask();
    EXPECT_FALSE(Has(QStringLiteral("/Storage Card/dest/src")));
    EXPECT_TRUE(QFileInfo::exists(outside));
    Enter({});
    Select({"Storage Card"});
    grid->DeleteSelected();
    EXPECT_FALSE(grid->IsTaskRunning());
    EXPECT_TRUE(Has(QStringLiteral("/Storage Card/dest")));
}

}  // namespace
