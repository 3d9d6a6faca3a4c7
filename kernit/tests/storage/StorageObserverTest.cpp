/*
 * Pins down how CStorageManager hands out observer slots, matches events to them and queues tasks.
 * The tests take the manager from Instance(), register observers, feed events by hand through
 * NotifyObserver, then read the slot state with ObserveStorage and the queued name and code pairs
 * with DrainTasks. The asserted states are 0 for a free slot, 1 for an idle one, 2 with tasks
 * queued and 3 after a folder of the watched path was reported. Literal ids are expected, so a
 * test has to start with no observers registered.
 */
#include "kernit/tests/MirrorFixture.h"

#include "platform/Event.h"

using StorageObserverTest = MirrorTest;

namespace {

using Tasks = std::vector<std::pair<QString, uint8_t>>;

}  // namespace

TEST_F(StorageObserverTest, IdsGoRoundAndRunOut)
{
    CStorageManager& storage = *CStorageManager::Instance();
    // There are 20 slots, ids 0 to 19; 255 is the answer once none is free.
    for (uint8_t expected = 0; expected < 20; ++expected)
        EXPECT_EQ(storage.RegisterObserver("\\x", false, true, 0, 0, nullptr), expected);
    EXPECT_EQ(storage.RegisterObserver("\\x", false, true, 0, 0, nullptr), 255);

    storage.DeregisterObserver(3);
    storage.DeregisterObserver(7);
    EXPECT_EQ(storage.ObserveStorage(3), 0);
    // After 19 the search starts again at 0 and takes the first free slot.
    EXPECT_EQ(storage.RegisterObserver("\\x", false, true, 0, 0, nullptr), 3);
    EXPECT_EQ(storage.RegisterObserver("\\x", false, true, 0, 0, nullptr), 7);
    // Only slot 5 free, behind the last id issued: still found.
    storage.DeregisterObserver(5);
    EXPECT_EQ(storage.RegisterObserver("\\x", false, true, 0, 0, nullptr), 5);
    EXPECT_EQ(storage.RegisterObserver("\\x", false, true, 0, 0, nullptr), 255);
}

TEST_F(StorageObserverTest, FolderObserverSeesItsOwnEntriesOnly)
{
    CStorageManager& storage = *CStorageManager::Instance();
    // The first flag lets events marked FSEVT_ALL_ONLY through, the second chooses between
    // watching a folder's entries (false) and one file (true).
    const uint8_t id = storage.RegisterObserver("C:\\M\\data", false, false, 0, 0, nullptr);
    const uint8_t slash = storage.RegisterObserver("C:\\M\\data\\", false, false, 0, 0, nullptr);

    // The file lies one level deeper, in sub, so it is no direct entry of data and the state stays
    // 1.
    storage.NotifyObserver("C:\\M\\data\\sub\\report.csv", FSEVT_FILE_ADDED);
    EXPECT_EQ(storage.ObserveStorage(id), 1);
    // The folder is matched without regard to case, and the task carries only the entry's name.
    storage.NotifyObserver("C:\\M\\DATA\\report.csv", FSEVT_FILE_ADDED);
    EXPECT_EQ(storage.ObserveStorage(id), 2);
    EXPECT_EQ(DrainTasks(storage, id), (Tasks{{"report.csv", FSEVT_FILE_ADDED}}));
    EXPECT_EQ(storage.ObserveStorage(id), 1);
    // Registered with a trailing backslash, the folder never matches its entries.
    EXPECT_EQ(storage.ObserveStorage(slash), 1);

    // A folder named in the watched path: state 3, the name as the task.
    storage.NotifyObserver("C:\\M", FSEVT_FOLDER_REMOVED);
    EXPECT_EQ(storage.ObserveStorage(id), 3);
    EXPECT_EQ(DrainTasks(storage, id), (Tasks{{"M", FSEVT_FOLDER_REMOVED}}));
    // Only folder events and the exact case count for that rule.
    storage.NotifyObserver("C:\\m", FSEVT_FOLDER_REMOVED);
    storage.NotifyObserver("C:\\M", FSEVT_FILE_REMOVED);
    EXPECT_EQ(storage.ObserveStorage(id), 1);
}

TEST_F(StorageObserverTest, FileObserverLearnsOfItsFolderAndItself)
{
    CStorageManager& storage = *CStorageManager::Instance();
    // A file observer gets the whole reported path, not the bare name. Removal of its folder
    // arrives as FSEVT_FILE_REMOVED with the folder's path; A.CSV matches despite the case, b.csv
    // does not.
    const uint8_t id = storage.RegisterObserver("C:\\M\\data\\a.csv", false, true, 0, 0, nullptr);
    storage.NotifyObserver("C:\\M\\data", FSEVT_FOLDER_REMOVED);
    storage.NotifyObserver("C:\\M\\data\\A.CSV", FSEVT_FILE_CHANGED);
    storage.NotifyObserver("C:\\M\\data\\b.csv", FSEVT_FILE_CHANGED);
    storage.NotifyObserver("C:\\M\\data", 0x22);  // neither added nor removed
    EXPECT_EQ(DrainTasks(storage, id),
              (Tasks{{"C:\\M\\data", FSEVT_FILE_REMOVED}, {"C:\\M\\data\\A.CSV", FSEVT_FILE_CHANGED}}));
}

TEST_F(StorageObserverTest, AllEventsFlagAndHowObserversAreTold)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster scope(poster);
    platform::Event event(true);
    CStorageManager& storage = *CStorageManager::Instance();
    const uint8_t plain = storage.RegisterObserver("\\d", false, false, 0, 0, nullptr);
    const uint8_t all = storage.RegisterObserver("\\d", true, false, 0, 0, &event);
    const uint8_t window = storage.RegisterObserver("\\d", false, false, 99, 0x8001, nullptr);

    // Only the observer registered for all events takes this one, so the window observer gets no
    // message either.
    storage.NotifyObserver("\\d\\x", FSEVT_ALL_ONLY | FSEVT_FILE_ADDED);
    EXPECT_EQ(storage.ObserveStorage(plain), 1);
    EXPECT_EQ(storage.ObserveStorage(all), 2);
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(poster.Messages().empty());

    storage.NotifyObserver("\\d\\y", FSEVT_FILE_REMOVED);
    ASSERT_EQ(poster.Messages().size(), 1u);
    const platform::PostedMessage m = poster.Messages().front();
    EXPECT_EQ(m.window, 99u);
    EXPECT_EQ(m.message, 0x8001u);
    // The message carries the observer id and the event code but no path; the path has to be
    // fetched from the slot.
    EXPECT_EQ(m.wParam, window);
    EXPECT_EQ(m.lParam, FSEVT_FILE_REMOVED);

    storage.NotifyObserver("", FSEVT_FILE_REMOVED);
    EXPECT_EQ(poster.Messages().size(), 1u);
}

TEST_F(StorageObserverTest, CollectingAndSlotStates)
{
    CStorageManager& storage = *CStorageManager::Instance();
    const uint8_t id = storage.RegisterObserver("\\d\\f", false, true, 0, 0, nullptr);
    QString path = "untouched";
    uint8_t code = 0;
    // True with an empty queue: the result only says that the slot is registered, and the outputs
    // keep their old values. Check ObserveStorage before using them.
    EXPECT_TRUE(storage.GetObservedTask(id, path, code));
    EXPECT_EQ(path, QStringLiteral("untouched"));
    EXPECT_FALSE(storage.GetObservedTask(12, path, code));
    // An id past the 20 slots reads as idle, not as free.
    EXPECT_EQ(storage.ObserveStorage(25), 1);

    storage.NotifyObserver("\\d\\f", FSEVT_FILE_CHANGED);
    storage.NotifyObserver("\\d\\f", FSEVT_FILE_REMOVED);
    ASSERT_TRUE(storage.GetObservedTask(id, path, code));
    EXPECT_EQ(code, FSEVT_FILE_CHANGED);
    EXPECT_EQ(storage.ObserveStorage(id), 2);  // one still queued
    ASSERT_TRUE(storage.GetObservedTask(id, path, code));
    EXPECT_EQ(code, FSEVT_FILE_REMOVED);
    EXPECT_EQ(storage.ObserveStorage(id), 1);

    storage.NotifyObserver("\\d\\f", FSEVT_FILE_CHANGED);
    // The queued change can no longer be collected after this. The slot search goes on behind the
    // last id issued, so the next registration gets 1 although 0 is free again.
    storage.DeregisterObserver(id);
    EXPECT_EQ(storage.ObserveStorage(id), 0);
    EXPECT_FALSE(storage.GetObservedTask(id, path, code));
    // A fresh registration in that slot starts empty.
    EXPECT_EQ(storage.RegisterObserver("\\d\\f", false, true, 0, 0, nullptr), 1);
}
