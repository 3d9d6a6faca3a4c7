/*
 * Exercises the memo pad from touch to stored file. Touch points gather into strokes while the pen
 * is down, a refresh paints them onto the pad's canvas and from there to the screen, and SaveMemo
 * hands the picture to the backup service, which writes it to the memo folder. The pad reports its
 * mode and the last save or delete in a status word, which the tests read back from internal
 * memory. Viewing mode walks and deletes the stored files. The last two tests run commands on a
 * second thread to check shutdown and locking.
 */
#include "vistel/objects/Memopad.h"

#include "kernit/backup/AbstractDocumentBuilder.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/files/FileManager.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/Clock.h"
#include "testsupport/Eventually.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The index of the internal-memory word that SetUp gives the pad as its status device and that
// Status reads back.
constexpr uint32_t kStatusWord = 20;

// A pad of 100 x 80 at (10, 10) in a mirror whose memo folder lies on the USB
// storage, with the backup service, device memory for the status word and a
// fake clock that names the saved memos.
class MemopadTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/USB Storage"));
        // The pad's folder is given as a panel path; the tests look at the same place through the
        // mirror as /USB Storage/Memo.
        CProductInfo::SetPath(PATH_MEMO, Panel(QStringLiteral("\\USB Storage\\Memo\\")));
        CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });
        CStorageManager::Instance();
        CFileManager::Instance()->Init({});
        CSafeBackupManager::Instance();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        pad = std::make_unique<CMemopad>(&painter, 1, false);
        pad->SetTrigger(new CDefaultTrigger);
        pad->SetPosition(10, 10, 100, 80);
        pad->SetFrameRect(10, 10, 100, 80);
        pad->SetFrameFill({0xFFFFFF, 1, 0});
        QPen pen(QColor(Qt::red), 3);
        pad->SetPen(&pen, 3, true);
        pad->SetStatusDevice(Word(kStatusWord));
        pad->SetAction(new CMemoAction(nullptr, CMemoAction::kTouch, nullptr));
        // Comes last because it already writes the mode to the status word, which needs both the
        // device memory and the status device.
        pad->Open();
    }
    void TearDown() override
    {
        // The pad goes first, while the services it works with still exist.
        pad.reset();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        CSafeBackupManager::ResetForTesting();
        CFileManager::ResetForTesting();
        CAbstractDocumentBuilder::SetPathCodeSource({});
        MirrorTest::TearDown();
    }

    static CDeviceInfo* Word(uint32_t index) { return HwDevice(index, DEV_TYPE_WORD); }
    static uint16_t Status()
    {
        std::unique_ptr<CDeviceInfo> device(Word(kStatusWord));
        // Starts from a value the pad does not write, so a read that delivers nothing is not
        // mistaken for a cleared status word.
        uint16_t value = 0xFFFF;
        CInternalMemory::GetInstance()->GetDevData(*device, &value, 2);
        return value;
    }

    // One stroke of n touch points (the pad takes at most one point per touch).
    void Stroke(int points)
    {
        pad->SetTouchState(true);
        for (int n = 0; n < points; ++n) {
            bool hit = false;
            std::vector<CObjectAction*> actions;
            // Points are in screen coordinates. They stay within x 20 to 69 and y 20 to 59, inside
            // the pad, and each differs from the one before.
            pad->FindAction(QPoint(20 + n % 50, 20 + n % 40), &hit, actions, nullptr, nullptr);
        }
        pad->SetTouchState(false);
        Refresh();
    }
    void Refresh()
    {
        // The same two steps as a screen's refresh: the object first works out what changed, then
        // draws.
        QRegion region;
        pad->MakeDrawRegion(&region, true);
        pad->Draw(nullptr);
    }
    QStringList Memos() const { return FilesBelow(QStringLiteral("/USB Storage/Memo")); }
    void SaveAt(int minute)
    {
        // Memo names come from the clock, so a different minute gives a different file and a later
        // minute a newer memo.
        clock.SetWallTime(1710495660 + minute * 60);
        pad->SaveMemo();
    }

    // The order of these members matters: they are destroyed from the bottom up, so the painter
    // goes before the image it paints on and the clock outlasts the scope that installed it.
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    QImage screen{200, 200, QImage::Format_RGB32};
    QPainter painter{&screen};
    std::unique_ptr<CMemopad> pad;
};

}  // namespace

TEST_F(MemopadTest, LongStrokesAreCutIntoStrokesOf200Points)
{
    // A stroke is closed at 200 points and the next point opens a new one: 450 gives 200, 200 and
    // 50. Exactly 200 must not leave an empty stroke behind.
    const struct {
        int points;
        std::vector<int> strokes;
    } table[] = {
        {450, {200, 200, 50}},
        {200, {200}},
        {201, {200, 1}},
        {1, {1}},
    };
    for (const auto& row : table) {
        pad->Clear();
        Stroke(row.points);
        EXPECT_EQ(pad->GetStrokeSizes(), row.strokes) << row.points;
    }
}

TEST_F(MemopadTest, TouchesAddPointsOnlyWhileThePenIsDownAndForTheFirstTouch)
{
    bool hit = false;
    std::vector<CObjectAction*> actions;
    EXPECT_EQ(pad->FindAction(QPoint(30, 30), &hit, actions, nullptr, nullptr),
              CGraphic::kStopSearch);
    EXPECT_TRUE(hit);
    ASSERT_EQ(actions.size(), 1u);
    // Here the pen is down, so only the second-touch flag keeps the five points out. It is cleared
    // again so that the next miss is due to the position alone.
    CGlobalObjectContainer::GetInstance()->SetIsSecondTouch(true);
    Stroke(5);
    CGlobalObjectContainer::GetInstance()->SetIsSecondTouch(false);
    hit = false;
    EXPECT_EQ(pad->FindAction(QPoint(5, 5), &hit, actions, nullptr, nullptr), 0u)
        << "outside the pad";
    EXPECT_FALSE(hit);
    EXPECT_TRUE(pad->GetStrokeSizes().empty()) << "no pen down, or a second touch";
}

TEST_F(MemopadTest, UndoAndRedoMoveStrokesAndANewStrokeEndsRedo)
{
    Stroke(3);
    Stroke(4);
    Stroke(5);
    pad->UndoRedo(true, 1);
    EXPECT_EQ(pad->GetStrokeSizes(), (std::vector<int>{3, 4}));
    EXPECT_EQ(pad->GetUndoneSizes(), std::vector<int>{5});
    // Asks for five although one stroke was undone; redo stops when nothing is left.
    pad->UndoRedo(false, 5);
    EXPECT_EQ(pad->GetStrokeSizes(), (std::vector<int>{3, 4, 5}));
    // Leaves only the stroke of 3. The new stroke of 6 then follows it, and the undone 4 and 5 are
    // discarded.
    pad->UndoRedo(true, 2);
    Stroke(6);
    EXPECT_EQ(pad->GetStrokeSizes(), (std::vector<int>{3, 6}));
    EXPECT_TRUE(pad->GetUndoneSizes().empty());
    pad->UndoRedo(false, 1);
    EXPECT_EQ(pad->GetStrokeSizes(), (std::vector<int>{3, 6})) << "nothing left to redo";
}

TEST_F(MemopadTest, StrokesAreDrawnWithTheirPenOnTheFilledFrame)
{
    screen.fill(Qt::black);
    Stroke(30);
    const QImage& canvas = pad->GetCanvas();
    // The first point is (20, 20) on the screen and the pad lies at (10, 10), which gives (10, 10)
    // on the canvas.
    EXPECT_EQ(canvas.pixel(10, 10), QColor(Qt::red).rgb())
        << "the first touch point, relative to the pad";
    // Inside the pad but clear of the stroke, which runs diagonally from (10, 10) to (39, 39) on
    // the canvas.
    EXPECT_EQ(canvas.pixel(90, 70), qRgb(255, 255, 255)) << "the frame's fill";
    EXPECT_EQ(screen.pixel(20, 20), QColor(Qt::red).rgb()) << "copied to the pad's place";
    EXPECT_EQ(screen.pixel(5, 5), qRgb(0, 0, 0));
}

TEST_F(MemopadTest, TheFillColourThatMeansNoneMakesThePadKeyed)
{
    // The style decides which colour counts: the first value for style 1, the last for style 2.
    // The two lower rows put the special colour in the field that is not used, where it must have
    // no effect.
    const struct {
        FillRecord fill;
        bool transparent;
    } table[] = {
        {{CMemopad::kNoFillColor, 1, 0xFF}, true},
        {{0xFF, 2, CMemopad::kNoFillColor}, true},
        {{CMemopad::kNoFillColor, 2, 0xFF}, false},
        {{0xFF, 1, CMemopad::kNoFillColor}, false},
    };
    for (const auto& row : table) {
        pad->SetFrameFill(row.fill);
        EXPECT_EQ(pad->IsTransparent(), row.transparent) << row.fill.style;
        EXPECT_EQ(pad->GetFrameBrush().style() == Qt::NoBrush, row.transparent) << row.fill.style;
    }
}

TEST_F(MemopadTest, ASavedMemoSetsBit1AndKeepsTheModeBit)
{
    EXPECT_EQ(Status(), CMemopad::kStatusEditMode) << "Open writes the mode";
    Stroke(10);
    SaveAt(0);
    EXPECT_EQ(Memos().size(), 1);
    EXPECT_EQ(Status(), CMemopad::kStatusEditMode | CMemopad::kStatusSaved);
    // Bit 0x01 is the mode and 0x02 a successful save, so edit mode with code 0 gives 0x03. Any
    // other code clears the saved bit, which the second row checks against the bit the first row
    // left set.
    const struct {
        bool editMode;
        unsigned long code;
        uint16_t status;
    } table[] = {
        {true, 0, 0x03},
        {true, 0x10002, 0x01},
        {false, 0, 0x02},
        {false, 1, 0x00},
    };
    for (const auto& row : table) {
        if (pad->IsEditMode() != row.editMode)
            pad->ToggleEditMode();
        pad->OnSaveCompleted(row.code);
        EXPECT_EQ(Status(), row.status) << row.code;
    }
}

TEST_F(MemopadTest, ViewingWalksTheSavedMemosAndDeletingTheOnlyOneLeavesNothing)
{
    Stroke(10);
    SaveAt(0);
    SaveAt(1);
    pad->ToggleEditMode();
    // Leaving edit mode clears the saved bit along with the mode bit, although two saves came
    // before.
    EXPECT_EQ(Status(), 0) << "viewing";
    ASSERT_EQ(Memos().size(), 2);
    pad->SelectMemoFile(CMemopadTarget::kNewestMemo);
    const QString newest = pad->GetMemoFile();
    EXPECT_TRUE(newest.endsWith(Memos()[1].split(QLatin1Char('/')).last()));
    pad->SelectMemoFile(CMemopadTarget::kPreviousMemo);
    const QString oldest = pad->GetMemoFile();
    EXPECT_NE(oldest, newest);
    pad->SelectMemoFile(CMemopadTarget::kPreviousMemo);
    EXPECT_EQ(pad->GetMemoFile(), oldest) << "the oldest stays shown";

    // Removes the memo shown, here the oldest, and moves on to the one after it. Once the last is
    // deleted no file is shown, but the status still reports the deletion.
    pad->DeleteMemo(false);
    EXPECT_EQ(pad->GetMemoFile(), newest) << "the next one is shown";
    EXPECT_EQ(Status(), CMemopad::kStatusDeleted);
    pad->DeleteMemo(false);
    EXPECT_TRUE(pad->GetMemoFile().isEmpty());
    EXPECT_EQ(Status(), CMemopad::kStatusDeleted);
    EXPECT_TRUE(Memos().isEmpty());
}

TEST_F(MemopadTest, DeletingAllMemosRemovesTheFolder)
{
    SaveAt(0);
    pad->ToggleEditMode();
    pad->SelectMemoFile(CMemopadTarget::kNewestMemo);
    // With true the whole folder goes, not just the memo on display.
    pad->DeleteMemo(true);
    EXPECT_TRUE(pad->GetMemoFile().isEmpty());
    EXPECT_EQ(Status(), CMemopad::kStatusDeleted);
    EXPECT_FALSE(QDir(Local(QStringLiteral("/USB Storage/Memo"))).exists());
}

TEST_F(MemopadTest, AShownMemoIsDrawnStretchedToTheFrame)
{
    Stroke(30);
    SaveAt(0);
    pad->ToggleEditMode();
    pad->SelectMemoFile(CMemopadTarget::kNewestMemo);
    // Wipes the strokes drawn while editing, so the red checked below can only come from the
    // stored memo.
    screen.fill(Qt::black);
    Refresh();
    EXPECT_EQ(screen.pixel(20, 20), QColor(Qt::red).rgb());
    EXPECT_EQ(screen.pixel(100, 80), qRgb(255, 255, 255));
}

// A save that the backup service drops unbuilt at shutdown leaves the job to
// the queue that holds it: the sanitizer fails this test on a second delete.
TEST_F(MemopadTest, ASaveDroppedAtShutdownIsDeletedOnlyByItsQueue)
{
    Stroke(10);
    CSafeBackupManager* backups = CSafeBackupManager::GetInstance();
    // Holds the service back so that the job stays in its queue unbuilt.
    ASSERT_EQ(backups->PauseBackup(1), 1);
    // SaveMemo waits for its job, so it needs a thread of its own while this one shuts the service
    // down.
    auto saving = std::async(std::launch::async, [&] { pad->SaveMemo(); });
    // The job must be in the queue before the reset, or there would be nothing to drop.
    ASSERT_TRUE(testsupport::Eventually([&] { return backups->GetQueue(2)->Pending() == 1; }));
    CSafeBackupManager::ResetForTesting();
    // The reset must also wake the waiting saver; the limit turns a saver left waiting into a
    // failed check.
    ASSERT_EQ(saving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(Memos().isEmpty());
    EXPECT_EQ(Status(), CMemopad::kStatusEditMode) << "no save reported";
}

// The commands that change the memo shown and the mode wait for the element
// lock, which the refresh thread holds while it reads them for a cycle.
TEST_F(MemopadTest, TheMemoAndModeCommandsWaitForTheRefreshToLeaveTheElementLock)
{
    std::recursive_mutex elementLock;
    pad->SetElementLockObj(&elementLock);
    Stroke(10);
    SaveAt(0);
    SaveAt(1);
    pad->ToggleEditMode();
    pad->SelectMemoFile(CMemopadTarget::kNewestMemo);
    // The cases build on each other: from the newest memo back to the older one, forward again,
    // then into edit mode. Reordering them would break the check that a command is not yet done.
    const struct {
        const char* what;
        std::function<void()> command;
        std::function<bool()> done;
    } cases[] = {
        {"previous memo", [&] { pad->SelectMemoFile(CMemopadTarget::kPreviousMemo); },
         [&] { return pad->GetMemoFile().endsWith(Memos()[0].split(QLatin1Char('/')).last()); }},
        {"next memo", [&] { pad->SelectMemoFile(CMemopadTarget::kNextMemo); },
         [&] { return pad->GetMemoFile().endsWith(Memos()[1].split(QLatin1Char('/')).last()); }},
        {"edit mode", [&] { pad->ToggleEditMode(); }, [&] { return pad->IsEditMode(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.done());
        // This thread plays the refresh. The command must run on another one, since a recursive
        // mutex would let its own holder straight through.
        std::unique_lock refresh(elementLock);
        auto command = std::async(std::launch::async, c.command);
        EXPECT_EQ(command.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_FALSE(c.done()) << "nothing changed while the refresh holds the lock";
        // Must come before the get below, which waits for a command that is itself waiting for
        // this lock.
        refresh.unlock();
        command.get();
        EXPECT_TRUE(c.done());
    }
}
