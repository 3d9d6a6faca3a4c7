/*
 * Exercises CStorageManager on whole folder trees and on names: creating, deleting, copying,
 * moving, measuring and listing, then splitting paths, tokens and file kinds. The tests lay out
 * real files in a temporary mirror, hand the manager backslash paths, mostly made by Panel(), and
 * check the result on disk through Local(). Where notices matter, an observer is registered before
 * the call and Tasks() compares what it collected, in order. Fake clocks take the place of the
 * pauses in the tree walks, so a test loses no time and can even act during a pause.
 */
#include "kernit/storage/FileType.h"
#include "kernit/tests/MirrorFixture.h"

#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <QFileInfo>

#include <functional>

using namespace win32;

namespace {

using Tasks_t = std::vector<std::pair<QString, uint8_t>>;

// A fake clock that lets a test act during a pause of the code under test.
class HookedClock : public platform::FakeClock {
public:
    std::function<void(int)> onSleep;  // gets the number of the pause, from 1
    int sleeps = 0;
    // The hook runs before the fake time moves on, so it sees the tick count from before the
    // pause. The test clears the hook halfway, and calling an empty std::function would throw,
    // hence the check.
    void Sleep(uint32_t ms) override
    {
        ++sleeps;
        if (onSleep)
            onSleep(sleeps);
        FakeClock::Sleep(ms);
    }
};

}  // namespace

// Gives each test a mirror with an empty FlashDisk folder, the manager and a clock on which pauses
// cost nothing. A test that needs to act during a pause puts its own ScopedClock on top.
class TreeTest : public MirrorTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because MakeFolder writes into the mirror it prepares.
        MirrorTest::SetUp();
        m_storage = CStorageManager::Instance();
        MakeFolder(QStringLiteral("/FlashDisk"));
    }

    void TearDown() override
    {
        // The model query is static and would carry over into the next test. Empty functions bring
        // back the default figures.
        CStorageManager::SetPanelModelQuery({}, {});
        MirrorTest::TearDown();
    }

    Tasks_t Tasks(uint8_t id) { return DrainTasks(*m_storage, id); }

    // A file that cannot be opened yields a marker text, so a failed comparison tells a missing
    // file from an empty one.
    QByteArray Read(const QString& rest) const
    {
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Takes a real path of the host, for files outside the mirror. ASSERT_TRUE needs a void
    // function and leaves only this helper, so the calling test goes on after a failure.
    static void MakeFileAt(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }

    bool IsDir(const QString& rest) const { return QFileInfo(Local(rest)).isDir(); }
    bool IsFile(const QString& rest) const { return QFileInfo(Local(rest)).isFile(); }

    CStorageManager* m_storage = nullptr;
    // The tree walks pause before each folder and each second attempt: on this clock the pauses take no time.
    platform::FakeClock m_clock;
    // Declared after m_clock on purpose: members are destroyed in reverse order, so the clock
    // outlives the object that refers to it.
    platform::ScopedClock m_scopedClock{m_clock};
};

TEST_F(TreeTest, NestedFoldersAreCreatedLevelByLevelAndOnlyOnce)
{
    // One row per way to create a nested folder. MakeDirectoryReverse gives no result to compare,
    // so its row returns a fixed 1 and only the look at the disk proves anything there. The static
    // variant is expected to send no notices.
    struct Case {
        const char* name;
        std::function<int(CStorageManager&, const QString&)> create;
        bool notifies;
    };
    const Case cases[] = {
        {"M1", [](CStorageManager& s, const QString& p) { return s.NimCreateNestedDirectory(p, nullptr); }, true},
        {"M2",
         [](CStorageManager&, const QString& p) { return CStorageManager::NimCreateNestedDirectoryEx(p, nullptr); },
         false},
        {"M3", [](CStorageManager& s, const QString& p) { s.MakeDirectoryReverse(p); return 1; }, true},
    };
    for (const Case& c : cases) {
        // Each row works under its own base folder, so nothing created by the row before can make
        // it pass.
        const QString base = QStringLiteral("\\FlashDisk\\") + QLatin1String(c.name);
        MakeFolder(base);
        const QString deep = Panel(base + QStringLiteral("\\a\\b\\c"));
        // An observer of the deepest folder hears of every folder on the way to it.
        const uint8_t id = m_storage->RegisterObserver(deep, true, false, 0, 0, nullptr);
        EXPECT_EQ(c.create(*m_storage, deep), 1) << c.name;
        EXPECT_TRUE(IsDir(QString(base).replace(QLatin1Char('\\'), QLatin1Char('/')) + QStringLiteral("/a/b/c")))
            << c.name;
        // The names a, b and c all occur in the watched path, so each level's notice reaches the
        // observer as it is created, from the top down.
        const Tasks_t expected = c.notifies ? Tasks_t{{"a", FSEVT_FOLDER_ADDED}, {"b", FSEVT_FOLDER_ADDED},
                                                      {"c", FSEVT_FOLDER_ADDED}}
                                            : Tasks_t{};
        EXPECT_EQ(Tasks(id), expected) << c.name;
        // Again: nothing to create, nothing to report.
        EXPECT_EQ(c.create(*m_storage, deep), 1) << c.name;
        EXPECT_EQ(Tasks(id), Tasks_t{}) << c.name;
        m_storage->DeregisterObserver(id);
    }

    // A file in the way, or a path that would leave the mirror, fails.
    MakeFile(QStringLiteral("/FlashDisk/file"), "x");
    // A file cannot hold folders, so the walk ends at "file" with 0.
    EXPECT_EQ(m_storage->NimCreateNestedDirectory(Panel("\\FlashDisk\\file\\x\\y"), nullptr), 0);
    // From \FlashDisk\p the three steps up go to FlashDisk, to the mirror root and then one above
    // it. The folder would land in m_tmp, which is where the next line looks.
    EXPECT_EQ(m_storage->NimCreateNestedDirectory(Panel("\\FlashDisk\\p\\..\\..\\..\\out"), nullptr), 0);
    EXPECT_FALSE(QFileInfo::exists(m_tmp.path() + QStringLiteral("/out")));
    EXPECT_EQ(m_storage->NimCreateNestedDirectory(QString(), nullptr), 0);
}

TEST_F(TreeTest, DeleteFilesStopsAtAMatchingSubFolder)
{
    MakeFolder(QStringLiteral("/FlashDisk/d/sub"));
    MakeFile(QStringLiteral("/FlashDisk/d/a.txt"), "abc");
    MakeFile(QStringLiteral("/FlashDisk/d/b.txt"), "defg");
    MakeFile(QStringLiteral("/FlashDisk/d/z.txt"), "z");
    const uint8_t id = m_storage->RegisterObserver(Panel("\\FlashDisk\\d"), true, false, 0, 0, nullptr);

    DWORD freed = 0;
    // The walk meets a.txt, b.txt, sub and z.txt in this order. "*" matches the folder sub as
    // well, which ends the call with 0, while the two files before it are already gone: 3 + 4 = 7
    // bytes.
    EXPECT_EQ(m_storage->NimDeleteFiles(Panel("\\FlashDisk\\d\\"), QStringLiteral("*"), freed, false), 0);
    EXPECT_EQ(freed, 7u);
    EXPECT_EQ(Tasks(id), (Tasks_t{{"a.txt", FSEVT_FILE_REMOVED}, {"b.txt", FSEVT_FILE_REMOVED}}));
    EXPECT_TRUE(IsFile(QStringLiteral("/FlashDisk/d/z.txt")));  // after the sub-folder: not reached

    freed = 0;
    // "*.txt" does not match sub, so the walk now gets past it and removes z.txt.
    EXPECT_EQ(m_storage->NimDeleteFiles(Panel("\\FlashDisk\\d\\"), QStringLiteral("*.txt"), freed, true), 1);
    EXPECT_EQ(freed, 1u);
    // A missing folder counts as success, since there is nothing to delete; an empty path is an
    // error.
    EXPECT_EQ(m_storage->NimDeleteFiles(Panel("\\FlashDisk\\none\\"), QStringLiteral("*"), freed, false), 1);
    EXPECT_EQ(m_storage->NimDeleteFiles(QString(), QStringLiteral("*"), freed, false), 0);
}

TEST_F(TreeTest, RemoveTreeClearsAttributesOnlyWhenAsked)
{
    MakeFolder(QStringLiteral("/FlashDisk/t/sub"));
    MakeFile(QStringLiteral("/FlashDisk/t/a.txt"), "abc");
    MakeFile(QStringLiteral("/FlashDisk/t/sub/ro.txt"), "12345");
    ASSERT_TRUE(m_storage->NimSetFileAttributes(Panel("\\FlashDisk\\t\\sub\\ro.txt"), FILE_ATTRIBUTE_READONLY));
    const uint8_t top = m_storage->RegisterObserver(Panel("\\FlashDisk"), true, false, 0, 0, nullptr);
    const uint8_t inner = m_storage->RegisterObserver(Panel("\\FlashDisk\\t"), true, false, 0, 0, nullptr);

    DWORD freed = 0;
    // With the last argument 0 the read-only attribute is left alone and stops the removal. The
    // call does not undo anything: what went before the failure stays deleted and is counted in
    // freed.
    EXPECT_FALSE(m_storage->NimRemoveNestedDirectory(Panel("\\FlashDisk\\t"), freed, 0, 0, 0));
    EXPECT_EQ(freed, 3u);  // a.txt went before the walk reached the read-only file
    EXPECT_TRUE(IsFile(QStringLiteral("/FlashDisk/t/sub/ro.txt")));

    // Throws away the notices of the failed attempt, so that the comparisons below see only those
    // of the second call.
    Tasks(inner);
    Tasks(top);
    freed = 0;
    EXPECT_TRUE(m_storage->NimRemoveNestedDirectory(Panel("\\FlashDisk\\t"), freed, 0, 0, 1));
    // Only ro.txt with its 5 bytes was left to delete.
    EXPECT_EQ(freed, 5u);
    EXPECT_FALSE(QFileInfo::exists(Local("/FlashDisk/t")));
    // The folder observer hears of the sub-folder's removal; the one above of the tree's.
    // (A folder notice also reaches an observer whose path merely holds the name.)
    EXPECT_EQ(Tasks(inner), (Tasks_t{{"sub", FSEVT_FOLDER_REMOVED}, {"t", FSEVT_FOLDER_REMOVED}}));
    EXPECT_EQ(Tasks(top), (Tasks_t{{"t", FSEVT_FOLDER_REMOVED}}));
    EXPECT_TRUE(m_storage->NimRemoveNestedDirectory(Panel("\\FlashDisk\\t"), freed, 0, 0, 1));  // gone: done
}

TEST_F(TreeTest, RemoveTreeWithoutNoticesKeepsListedFiles)
{
    MakeFolder(QStringLiteral("/FlashDisk/k/sub"));
    MakeFile(QStringLiteral("/FlashDisk/k/Font.TTF"), "f");
    MakeFile(QStringLiteral("/FlashDisk/k/a.txt"), "a");
    MakeFile(QStringLiteral("/FlashDisk/k/sub/b.txt"), "b");
    ASSERT_TRUE(m_storage->NimSetFileAttributes(Panel("\\FlashDisk\\k\\a.txt"), FILE_ATTRIBUTE_READONLY));
    const uint8_t id = m_storage->RegisterObserver(Panel("\\FlashDisk\\k"), true, false, 0, 0, nullptr);

    // The pattern is matched without regard to case, so "*.ttf" protects Font.TTF.
    const std::vector<QString> keep{QStringLiteral("*.ttf")};
    std::vector<QString> failures;
    // Keeping a listed file is not a failure: the call returns true and reports none, although the
    // folder k has to stay for the sake of the font. The folder sub holds nothing listed and goes
    // completely.
    EXPECT_TRUE(CStorageManager::NimRemoveNestedDirectoryEx(Panel("\\FlashDisk\\k"), 1, &keep, &failures));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(QDir(Local("/FlashDisk/k")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Font.TTF"});
    // This static variant tells observers nothing, unlike NimRemoveNestedDirectory.
    EXPECT_EQ(Tasks(id), Tasks_t{});

    // Without a keep list the kept file goes too, and the folder with it.
    EXPECT_TRUE(CStorageManager::NimRemoveNestedDirectoryEx(Panel("\\FlashDisk\\k"), 1, nullptr, nullptr));
    EXPECT_FALSE(QFileInfo::exists(Local("/FlashDisk/k")));
    EXPECT_FALSE(CStorageManager::NimRemoveNestedDirectoryEx(QString(), 1, nullptr, nullptr));
}

TEST_F(TreeTest, CopyTreeIntoAnExistingTargetRetriesOnce)
{
    MakeFolder(QStringLiteral("/FlashDisk/src/sub/deep"));
    MakeFolder(QStringLiteral("/FlashDisk/dst"));
    MakeFile(QStringLiteral("/FlashDisk/src/a.txt"), "A");
    MakeFile(QStringLiteral("/FlashDisk/src/sub/b.txt"), "B");
    MakeFile(QStringLiteral("/FlashDisk/src/sub/deep/c.txt"), "C");
    MakeFile(QStringLiteral("/FlashDisk/dst/a.txt"), "old");
    ASSERT_TRUE(m_storage->NimSetFileAttributes(Panel("\\FlashDisk\\dst\\a.txt"), FILE_ATTRIBUTE_READONLY));

    // The first copy of a.txt fails on the read-only target; during the pause
    // before the second attempt the target becomes writable again.
    HookedClock clock;
    platform::ScopedClock scoped(clock);
    // Pause 1 comes on entering src, pause 2 before the second attempt at a.txt. This count holds
    // only because a.txt is copied before the walk enters sub, which would bring a pause of its
    // own.
    clock.onSleep = [this](int n) {
        if (n == 2)
            CStorageManager::NimSetFileAttributes(Panel("\\FlashDisk\\dst\\a.txt"), FILE_ATTRIBUTE_NORMAL);
    };
    // The first two numbers after the pattern are fail-if-exists and continue-on-error; the last
    // one is 1 here, where a second attempt is expected.
    EXPECT_EQ(m_storage->NimCopyNestedDirectory(Panel("\\FlashDisk\\src"), Panel("\\FlashDisk\\dst"),
                                                QStringLiteral("*.*"), 0, 0, 1),
              1);
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/dst/a.txt")), QByteArray("A"));
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/dst/sub/b.txt")), QByteArray("B"));
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/dst/sub/deep/c.txt")), QByteArray("C"));
    // The folders src, sub and deep make three pauses and the retry a fourth, at 100 ms each.
    EXPECT_EQ(clock.TickCount64(), 4u * 100u);  // a pause per folder and one before the retry
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/src/a.txt")), QByteArray("A"));

    // A file that keeps failing: skipped with continue-on-error, fatal without.
    clock.onSleep = nullptr;
    // a.txt is read-only again and comes before the new b.txt. Whether b.txt arrives in dst
    // therefore shows if the walk went on after the error.
    ASSERT_TRUE(m_storage->NimSetFileAttributes(Panel("\\FlashDisk\\dst\\a.txt"), FILE_ATTRIBUTE_READONLY));
    MakeFile(QStringLiteral("/FlashDisk/src/b.txt"), "new");
    EXPECT_EQ(m_storage->NimCopyNestedDirectory(Panel("\\FlashDisk\\src\\"), Panel("\\FlashDisk\\dst\\"),
                                                QStringLiteral("*.*"), 0, 0, 0),
              0);
    EXPECT_FALSE(IsFile(QStringLiteral("/FlashDisk/dst/b.txt")));
    // Continue-on-error turns the result into 1 even though a.txt was not copied, so a caller
    // cannot learn of skipped files from it.
    EXPECT_EQ(m_storage->NimCopyNestedDirectory(Panel("\\FlashDisk\\src\\"), Panel("\\FlashDisk\\dst\\"),
                                                QStringLiteral("*.*"), 0, 1, 0),
              1);
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/dst/b.txt")), QByteArray("new"));

    // Fail-if-exists keeps what is there; a missing source copies nothing.
    EXPECT_EQ(m_storage->NimCopyNestedDirectory(Panel("\\FlashDisk\\src"), Panel("\\FlashDisk\\dst"),
                                                QStringLiteral("*.*"), 1, 0, 1),
              0);
    EXPECT_EQ(m_storage->NimCopyNestedDirectory(Panel("\\FlashDisk\\none"), Panel("\\FlashDisk\\dst"),
                                                QStringLiteral("*.*"), 0, 0, 1),
              0);
}

TEST_F(TreeTest, TreeWalksStayInsideTheirFolders)
{
    MakeFolder(QStringLiteral("/FlashDisk/src"));
    MakeFile(QStringLiteral("/FlashDisk/src/ok.txt"), "ok");
    // On this file system a backslash is an ordinary character of a name.
    {
        // To the host this is a single file name inside src. Read as a panel path, its three steps
        // up would lead from src past FlashDisk and the mirror root, so that a copy would land
        // beside the mirror.
        QFile odd(m_root + QStringLiteral("/FlashDisk/src/..\\..\\..\\escaped.txt"));
        ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
        odd.write("bad");
    }
    // A link to a folder outside the mirror is neither entered nor emptied.
    ASSERT_TRUE(QDir().mkpath(m_tmp.path() + QStringLiteral("/outside")));
    MakeFileAt(m_tmp.path() + QStringLiteral("/outside/precious.txt"));
    ASSERT_TRUE(QFile::link(m_tmp.path() + QStringLiteral("/outside"), Local("/FlashDisk/src/link")));
    QStringList lines;
    // The sink refers to the local list, so the old one must be back before this test ends. Only
    // EXPECT checks stand in between; an ASSERT there could return early and leave a dangling
    // reference.
    const auto old = platform::SetDebugSink([&](const QString& line) { lines.append(line); });

    // The skipped entries do not count as errors: the copy still returns 1. It also creates dst,
    // which does not exist yet.
    EXPECT_EQ(m_storage->NimCopyNestedDirectory(Panel("\\FlashDisk\\src"), Panel("\\FlashDisk\\dst"),
                                                QStringLiteral("*.*"), 0, 0, 1),
              1);
    uint64_t moved = 0, overwritten = 0;
    MakeFolder(QStringLiteral("/FlashDisk/dst2"));
    EXPECT_TRUE(m_storage->NimMoveFiles(Panel("\\FlashDisk\\src\\"), Panel("\\FlashDisk\\dst2\\"),
                                        QStringLiteral("*"), moved, overwritten, false));
    std::vector<QString> files;
    EXPECT_EQ(m_storage->NimGetNestedFileNames(Panel("\\FlashDisk\\src"), &files), 1);
    platform::SetDebugSink(old);

    EXPECT_EQ(QDir(Local("/FlashDisk/dst")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"ok.txt"});
    EXPECT_EQ(QDir(Local("/FlashDisk/dst2")).entryList(QDir::Files), QStringList{"ok.txt"});
    DWORD freed = 0;
    // Both removals report failure here, and the file behind the link must survive them even with
    // the last argument set to clear attributes.
    EXPECT_FALSE(m_storage->NimRemoveNestedDirectory(Panel("\\FlashDisk\\src"), freed, 0, 0, 1));
    EXPECT_FALSE(CStorageManager::NimRemoveNestedDirectoryEx(Panel("\\FlashDisk\\src"), 1, nullptr, nullptr));
    EXPECT_TRUE(QFileInfo::exists(m_tmp.path() + QStringLiteral("/outside/precious.txt")));
    EXPECT_EQ(CStorageManager::GetNestedDirSize(Panel("\\FlashDisk\\dst\\")), 2u);
    // Only the 2 bytes of ok.txt count. The oddly named file would have added 3 more.
    EXPECT_EQ(moved, 2u);
    EXPECT_FALSE(QFileInfo::exists(m_tmp.path() + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/escaped.txt")));
    EXPECT_EQ(files, std::vector<QString>{Panel("\\FlashDisk\\src\\ok.txt")});
    // The walks leave a trace in the debug log on a tree like this, so a skipped entry does not go
    // unnoticed.
    EXPECT_FALSE(lines.isEmpty());
}

TEST_F(TreeTest, MoveTreeLeavesTheEmptiedFolders)
{
    MakeFolder(QStringLiteral("/FlashDisk/src/sub"));
    MakeFile(QStringLiteral("/FlashDisk/src/a.txt"), "A");
    MakeFile(QStringLiteral("/FlashDisk/src/sub/b.txt"), "B");
    EXPECT_EQ(m_storage->NimMoveNestedDirectory(Panel("\\FlashDisk\\src"), Panel("\\FlashDisk\\dst"),
                                                QStringLiteral("*.*"), 0, 0, 1),
              1);
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/dst/a.txt")), QByteArray("A"));
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/dst/sub/b.txt")), QByteArray("B"));
    // Only files leave the source. A caller that wants the folders gone too has to remove them
    // itself.
    EXPECT_TRUE(IsDir(QStringLiteral("/FlashDisk/src/sub")));
    EXPECT_EQ(QDir(Local("/FlashDisk/src/sub")).entryList(QDir::Files), QStringList{});

    // A sub-folder that exists in the target already ends a move.
    MakeFile(QStringLiteral("/FlashDisk/src/sub/c.txt"), "C");
    // The first move already created dst\sub, so the second one ends there with 0 and c.txt stays
    // in the source.
    EXPECT_EQ(m_storage->NimMoveNestedDirectory(Panel("\\FlashDisk\\src"), Panel("\\FlashDisk\\dst"),
                                                QStringLiteral("*.*"), 0, 0, 1),
              0);
    EXPECT_TRUE(IsFile(QStringLiteral("/FlashDisk/src/sub/c.txt")));
}

TEST_F(TreeTest, MoveFilesRenamesFontsToTheirCharacterCodes)
{
    MakeFolder(QStringLiteral("/FlashDisk/in"));
    MakeFolder(QStringLiteral("/FlashDisk/font"));
    MakeFile(QStringLiteral("/FlashDisk/in/ab.ttf"), "12345");
    MakeFile(QStringLiteral("/FlashDisk/in/c.TTF"), "678");
    // Sits where ab.ttf will arrive: 'a' is 0x0061 and 'b' is 0x0062, four hex digits per
    // character, which gives 00610062.ttf.
    MakeFile(QStringLiteral("/FlashDisk/font/00610062.ttf"), "old");
    const uint8_t in = m_storage->RegisterObserver(Panel("\\FlashDisk\\in"), true, false, 0, 0, nullptr);
    const uint8_t out = m_storage->RegisterObserver(Panel("\\FlashDisk\\font"), true, false, 0, 0, nullptr);

    uint64_t moved = 0, overwritten = 0;
    // The last argument chooses between moving (true) and copying (false). The renaming goes with
    // the pattern "*.ttf", which also picks up c.TTF but leaves its name as it is.
    EXPECT_TRUE(m_storage->NimMoveFiles(Panel("\\FlashDisk\\in\\"), Panel("\\FlashDisk\\font\\"),
                                        QStringLiteral("*.ttf"), moved, overwritten, true));
    EXPECT_EQ(moved, 8u);
    // This counts the incoming file's 5 bytes, not the 3 bytes of "old" that were replaced.
    EXPECT_EQ(overwritten, 5u);
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/font/00610062.ttf")), QByteArray("12345"));
    // Only the exact ".ttf" is renamed.
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/font/c.TTF")), QByteArray("678"));
    EXPECT_EQ(QDir(Local("/FlashDisk/in")).entryList(QDir::Files), QStringList{});
    EXPECT_EQ(Tasks(in), (Tasks_t{{"ab.ttf", FSEVT_FILE_REMOVED}, {"c.TTF", FSEVT_FILE_REMOVED}}));
    // A replaced file is reported as added too, under its new name.
    EXPECT_EQ(Tasks(out), (Tasks_t{{"00610062.ttf", FSEVT_FILE_ADDED}, {"c.TTF", FSEVT_FILE_ADDED}}));

    // Copy only: the source stays; any other pattern keeps the names.
    MakeFile(QStringLiteral("/FlashDisk/in/ab.ttf"), "1");
    // Set back to 0 so that the figures below belong to this call alone.
    moved = overwritten = 0;
    EXPECT_TRUE(m_storage->NimMoveFiles(Panel("\\FlashDisk\\in\\"), Panel("\\FlashDisk\\font\\"), QStringLiteral("*"),
                                        moved, overwritten, false));
    EXPECT_EQ(Read(QStringLiteral("/FlashDisk/font/ab.ttf")), QByteArray("1"));
    EXPECT_TRUE(IsFile(QStringLiteral("/FlashDisk/in/ab.ttf")));
    EXPECT_EQ(moved, 1u);
    // Nothing is replaced, because the earlier call stored this font under its code name and
    // ab.ttf is new in the target.
    EXPECT_EQ(overwritten, 0u);
    EXPECT_FALSE(m_storage->NimMoveFiles(QString(), Panel("\\FlashDisk\\font\\"), QStringLiteral("*"), moved,
                                         overwritten, false));
}

TEST_F(TreeTest, DirSizeReportsSixtyFourBitsInTwoHalves)
{
    MakeFolder(QStringLiteral("/FlashDisk/big/sub"));
    for (const char* name : {"/FlashDisk/big/one.bin", "/FlashDisk/big/two.bin"}) {
        QFile file(Local(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file is 0xC0000000 bytes and fits into 32 bits, but two together do not. The ll
        // suffix is needed because 3 << 30 overflows an int.
        ASSERT_TRUE(file.resize(3ll << 30));  // sparse: no space is used
    }
    MakeFile(QStringLiteral("/FlashDisk/big/small.txt"), "1234");
    MakeFile(QStringLiteral("/FlashDisk/big/sub/inner.txt"), "123456");

    // For the whole folder the sum is 2 * 0xC0000000 + 4 = 0x180000004, which splits into the high
    // half 1 and the low half 0x80000004. The path may name a folder, with or without a backslash
    // at the end, or a single file; a missing one gives 0.
    struct Case {
        QString path;
        QString pattern;
        DWORD low;
        DWORD high;
    };
    const Case cases[] = {
        {Panel("\\FlashDisk\\big"), QString(), 0x80000004u, 1u},  // files only, sub-folders not entered
        {Panel("\\FlashDisk\\big\\"), QString(), 0x80000004u, 1u},
        {Panel("\\FlashDisk\\big"), QStringLiteral("*.txt"), 4u, 0u},
        {Panel("\\FlashDisk\\big\\one.bin"), QString(), 0xC0000000u, 0u},
        {Panel("\\FlashDisk\\nothing"), QString(), 0u, 0u},
    };
    for (const Case& c : cases) {
        // Starts at 99 so that an expected 0 proves the high half is really written.
        DWORD high = 99;
        EXPECT_EQ(CStorageManager::GetDirSize(c.path, &high, c.pattern), c.low) << c.path.toStdString();
        EXPECT_EQ(high, c.high) << c.path.toStdString();
    }
    // Without the pointer the high half is lost to the caller. The nested sum below adds the 6
    // bytes of inner.txt as well: 0x18000000A, of which 0x8000000A remains.
    EXPECT_EQ(CStorageManager::GetDirSize(Panel("\\FlashDisk\\big")), 0x80000004u);
    // The nested sum keeps the low 32 bits of each size.
    EXPECT_EQ(CStorageManager::GetNestedDirSize(Panel("\\FlashDisk\\big\\")), 0x8000000Au);
    EXPECT_EQ(CStorageManager::GetFileCount(Panel("\\FlashDisk\\big\\")), 4);
    EXPECT_GT(CStorageManager::GetStorageAvailableAsByte(Panel("\\FlashDisk\\big")), 0u);
    // A result of 0 can mean a path that does not exist, not only a full disk.
    EXPECT_EQ(CStorageManager::GetStorageAvailableAsByte(Panel("\\FlashDisk\\nothing")), 0u);
}

TEST_F(TreeTest, NestedFileNamesInOneListAndInThree)
{
    MakeFolder(QStringLiteral("/FlashDisk/n/B/deep"));
    MakeFolder(QStringLiteral("/FlashDisk/n/empty"));
    MakeFile(QStringLiteral("/FlashDisk/n/a.txt"), "a");
    MakeFile(QStringLiteral("/FlashDisk/n/B/b.txt"), "b");
    MakeFile(QStringLiteral("/FlashDisk/n/B/deep/c.txt"), "c");

    std::vector<QString> files;
    EXPECT_EQ(m_storage->NimGetNestedFileNames(Panel("\\FlashDisk\\n"), &files), 1);
    // The order is part of the check. A plain byte order would put the capital B before a.txt, but
    // the file comes first here.
    EXPECT_EQ(files, (std::vector<QString>{Panel("\\FlashDisk\\n\\a.txt"), Panel("\\FlashDisk\\n\\B\\b.txt"),
                                           Panel("\\FlashDisk\\n\\B\\deep\\c.txt")}));
    files.clear();
    // With one list a missing folder is a success with no names; the variant with three lists
    // returns 0 for it, as the end of this test shows.
    EXPECT_EQ(m_storage->NimGetNestedFileNames(Panel("\\FlashDisk\\missing"), &files), 1);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(m_storage->NimGetNestedFileNames(Panel("\\FlashDisk\\n"), nullptr), 0);

    std::vector<QString> sources, targets, folders;
    EXPECT_EQ(m_storage->NimGetNestedFileNames(Panel("\\FlashDisk\\n"), &sources, QStringLiteral("\\T"), &targets,
                                               &folders, 0, 0, 0),
              1);
    // Sources and targets run in parallel: entry i of one belongs to entry i of the other, with
    // the source folder replaced by \T.
    EXPECT_EQ(sources, (std::vector<QString>{Panel("\\FlashDisk\\n\\a.txt"), Panel("\\FlashDisk\\n\\B\\b.txt"),
                                             Panel("\\FlashDisk\\n\\B\\deep\\c.txt")}));
    EXPECT_EQ(targets, (std::vector<QString>{"\\T\\a.txt", "\\T\\B\\b.txt", "\\T\\B\\deep\\c.txt"}));
    // Parents stand before their children, so the folders can be created in list order. Empty
    // folders are listed too, but \T itself is not, so the caller has to see to it.
    EXPECT_EQ(folders, (std::vector<QString>{"\\T\\B", "\\T\\B\\deep", "\\T\\empty"}));
    EXPECT_EQ(m_storage->NimGetNestedFileNames(Panel("\\FlashDisk\\missing"), &sources, QStringLiteral("\\T"),
                                               &targets, &folders, 0, 0, 0),
              0);
}

TEST_F(TreeTest, FileKindsByName)
{
    // Case does not matter and only the last path part counts: the dot in \a.b is no extension. A
    // recipe needs both FVR and the extension, so FVR1.txt is none. A record name is tied to its
    // length: R, 11 digits and ".csv" make 16 characters, while the next row has 15 and fails.
    const std::pair<const char*, uint8_t> cases[] = {
        {"\\FlashDisk\\x\\FVR00001.CSVE", FILETYPE_RECIPE},
        {"fvr1.csv", FILETYPE_RECIPE},
        {"FVR1.txt", FILETYPE_NONE},
        {"\\a\\R20240101001.csv", FILETYPE_RECIPE_RECORD},  // 16 characters
        {"\\a\\r2024010101.CSV", FILETYPE_NONE},
        {"clip.avi", FILETYPE_MOVIE},
        {"\\a\\still.jpeg", FILETYPE_MOVIESTILL},
        {"STILL.JPG", FILETYPE_MOVIESTILL},
        {"a.Mp3", FILETYPE_SOUND},
        {"a.wav", FILETYPE_SOUND},
        {"manual.pdf", FILETYPE_PDF},
        {"\\a.b\\noextension", FILETYPE_NONE},
        {"", FILETYPE_NONE},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(CStorageManager::GetFileType(QString::fromLatin1(path)), kind) << path;

    QString prefix = QStringLiteral("keep"), extension = QStringLiteral("keep");
    // True does not mean that the outputs were filled: for this kind both texts stay as they were.
    EXPECT_TRUE(CStorageManager::GetFilePrefixPostfix(FILETYPE_ALARM, prefix, extension));
    EXPECT_EQ(prefix + extension, QStringLiteral("keepkeep"));
    CStorageManager::GetFilePrefixPostfix(FILETYPE_MOVIE, prefix, extension);
    EXPECT_EQ(prefix + QLatin1Char('.') + extension, QStringLiteral("MOV.avi"));
    CStorageManager::GetFilePrefixPostfix(FILETYPE_MOVIESTILL, prefix, extension);
    // Both jpg and jpeg are recognised as stills, but new names get jpg. The extension comes
    // without its dot, which the caller adds.
    EXPECT_EQ(prefix + QLatin1Char('.') + extension, QStringLiteral("STL.jpg"));
}

TEST_F(TreeTest, TokensAndListMatches)
{
    const QString delimiters = QStringLiteral("/\\");
    // Tokens count from 0 and -1 asks for the last one. "C:\a\b.txt" splits into "C:", "a" and
    // "b.txt", so 1 gives "a". A number past the end, or any other negative one such as -2, gives
    // an empty text.
    const std::tuple<int, const char*, const char*> tokens[] = {
        {-1, "C:\\a\\b.txt", "b.txt"},
        {1, "C:\\a\\b.txt", "a"},
        {0, "\\\\a//b", "a"},  // runs of delimiters, no empty tokens
        {2, "C:\\a\\b.txt", "b.txt"},
        {3, "C:\\a\\b.txt", ""},
        {-1, "plain", "plain"},
        {-2, "a\\b", ""},
    };
    for (const auto& [n, text, expected] : tokens)
        EXPECT_EQ(CStorageManager::GetToken(n, QString::fromLatin1(text), delimiters), QString::fromLatin1(expected))
            << n << " " << text;
    // Past the 1023 characters of the work buffer nothing is read.
    const QString longText = QString(1020, QLatin1Char('x')) + QStringLiteral("\\abcdef");
    // The 1020 x and the backslash use up 1021 of the 1023 characters, which leaves room for just
    // "ab" of the second token.
    EXPECT_EQ(CStorageManager::GetToken(1, longText, delimiters), QStringLiteral("ab"));

    // An entry without '*' is compared by its file name alone, whole and without regard to case.
    // So C:\keep\Exact.DAT also covers D:/other/exact.dat, but not exact.dat2.
    const std::vector<QString> list{QStringLiteral("*.ttf"), QStringLiteral("C:\\keep\\Exact.DAT")};
    const std::pair<const char*, bool> matches[] = {
        {"\\Fonts\\Font.TTF", true},
        {"x.ttf.bak", true},  // the text after '*' anywhere in the name
        {"D:/other/exact.dat", true},
        {"exact.dat2", false},
        {"a.txt", false},
    };
    for (const auto& [path, expected] : matches)
        EXPECT_EQ(CStorageManager::FileExistsInList(QString::fromLatin1(path), &list), expected) << path;
    const std::vector<QString> empty;
    EXPECT_FALSE(CStorageManager::FileExistsInList(QStringLiteral("a.ttf"), &empty));
    // A null list is allowed and matches nothing, just like an empty one.
    EXPECT_FALSE(CStorageManager::FileExistsInList(QStringLiteral("a.ttf"), nullptr));
}

TEST_F(TreeTest, PathPartsDependOnWhatExists)
{
    MakeFolder(QStringLiteral("/FlashDisk/dir"));
    MakeFile(QStringLiteral("/FlashDisk/dir/f.txt"), "x");
    const QString dir = Panel("\\FlashDisk\\dir");
    const QString file = Panel("\\FlashDisk\\dir\\f.txt");

    struct Case {
        QString path;
        QString name, folder, parent;
    };
    // An existing folder has no file name and is its own folder. A path that does not exist, like
    // new.txt, is split as if it were a file. So the same text can give different parts before and
    // after a folder is created.
    const Case cases[] = {
        {dir, "", dir, Panel("\\FlashDisk")},
        {dir + QStringLiteral("\\"), "", dir + QStringLiteral("\\"), Panel("\\FlashDisk")},
        {file, "f.txt", dir, dir},
        {Panel("\\FlashDisk\\dir\\new.txt"), "new.txt", dir, dir},
        {QStringLiteral("loose"), "", "loose", "loose"},       // no backslash and missing
        {QStringLiteral("\\loose"), "", "\\loose", "\\loose"},  // only the leading one
    };
    for (const Case& c : cases) {
        // The question marks show that each output is written, even when the result is an empty
        // text.
        QString name = QStringLiteral("?"), folder = QStringLiteral("?"), parent = QStringLiteral("?");
        EXPECT_TRUE(CStorageManager::GetFileName(c.path, name));
        EXPECT_TRUE(CStorageManager::GetFilePath(c.path, folder));
        EXPECT_TRUE(CStorageManager::GetParentPath(c.path, parent));
        EXPECT_EQ(name, c.name) << c.path.toStdString();
        EXPECT_EQ(folder, c.folder) << c.path.toStdString();
        EXPECT_EQ(parent, c.parent) << c.path.toStdString();
    }
    QString out;
    EXPECT_FALSE(CStorageManager::GetFileName(QString(), out));
    EXPECT_FALSE(CStorageManager::GetFilePath(QString(), out));
    EXPECT_TRUE(CStorageManager::IsValidDirectory(dir));
    EXPECT_FALSE(CStorageManager::IsValidDirectory(file));

    QString folder = QStringLiteral("?"), name = QStringLiteral("?");
    // Unlike GetFileName, this one leaves both outputs alone when there is no backslash to split
    // at, and still returns true. Callers need to set them beforehand.
    EXPECT_TRUE(CStorageManager::GetFilePathName(QStringLiteral("plain"), folder, name));
    EXPECT_EQ(folder + name, QStringLiteral("??"));  // unchanged
    EXPECT_TRUE(CStorageManager::GetFilePathName(file, folder, name));
    EXPECT_EQ(folder, dir);
    EXPECT_EQ(name, QStringLiteral("f.txt"));
    EXPECT_TRUE(CStorageManager::GetFolderName(QStringLiteral("\\top"), folder, name));
    EXPECT_EQ(folder, QString());
    EXPECT_EQ(name, QStringLiteral("top"));

    // Slashes become backslashes in both modes. With the flag false a backslash is added at the
    // end, unless there is one already, the path is empty, or the result with its terminator would
    // exceed the capacity.
    const std::tuple<bool, const char*, int, const char*> normalized[] = {
        {false, "a/b", 260, "a\\b\\"},
        {true, "a/b", 260, "a\\b"},
        {false, "a\\", 260, "a\\"},
        {false, "", 260, ""},
        {false, "abc", 4, "abc"},  // "abc\" and its terminator need 5
        {false, "abc", 5, "abc\\"},
    };
    for (const auto& [keep, text, capacity, expected] : normalized) {
        QString path = QString::fromLatin1(text);
        CStorageManager::NormalizePath(keep, path, capacity);
        EXPECT_EQ(path, QString::fromLatin1(expected)) << text << " " << capacity;
    }
}

TEST_F(TreeTest, FlashFiguresFollowTheModel)
{
    // Each row holds the model, the system number and the expected size in bytes; n << 20 is n
    // MiB. Model 0x2 appears twice because its size depends on the second figure: 8 MiB with 3, 10
    // MiB with 100.
    const std::tuple<uint32_t, uint32_t, uint64_t> models[] = {
        {1, 100, 4ull << 20},     {8, 100, 4ull << 20},      {10, 100, 4ull << 20},  {11, 100, 4ull << 20},
        {7, 100, 20ull << 20},    {0x1001, 100, 128ull << 20}, {0x103, 100, 128ull << 20},
        {0x200, 100, 64ull << 20}, {0x2, 3, 8ull << 20},       {0x2, 100, 10ull << 20},
        {0, 100, 128ull << 20},  // 0 counts as the PC's 259
    };
    for (const auto& [model, os, bytes] : models) {
        // The captures copy the values, so the stored functions do not refer to a finished loop
        // pass. Before C++20 a structured binding cannot be captured by its plain name anyway.
        CStorageManager::SetPanelModelQuery([m = model] { return m; }, [o = os] { return o; });
        EXPECT_EQ(CStorageManager::GetFlashTotalAsByte(), bytes) << model << " " << os;
    }
    CStorageManager::SetPanelModelQuery({}, {});
    // With no queries set the figure is the same as for model 0.
    EXPECT_EQ(CStorageManager::GetFlashTotalAsByte(), 128ull << 20);

    MakeFolder(QStringLiteral("/FlashDisk/data"));
    MakeFolder(QStringLiteral("/FlashDisk/image"));
    MakeFolder(QStringLiteral("/FlashDisk/Nim_WebRoot/sub"));
    MakeFolder(QStringLiteral("/FlashDisk/NimLink"));
    MakeFolder(QStringLiteral("/USB Storage"));
    MakeFile(QStringLiteral("/FlashDisk/data/p.dat"), QByteArray(1 << 20, 'p'));
    MakeFile(QStringLiteral("/FlashDisk/image/i.bmp"), QByteArray(1024, 'i'));
    MakeFile(QStringLiteral("/FlashDisk/Nim_WebRoot/sub/w.htm"), QByteArray(2048, 'w'));
    MakeFile(QStringLiteral("/FlashDisk/NimLink/nimlink.dat"), QByteArray(4096, 'n'));
    const uint64_t total = 128ull << 20;
    // The free space is worked out from the model's total less the files in these four folders,
    // not asked from the disk. The file w.htm lies in a sub-folder and still counts.
    EXPECT_EQ(CStorageManager::GetFlashAvailableAsByte(), total - (1 << 20) - 1024 - 2048 - 4096);
    // For a project the contents of data and image are not taken off; only the web root and
    // NimLink remain as used.
    EXPECT_EQ(CStorageManager::GetFlashAvailableAsByteForProject(), total - 2048 - 4096);

    uint32_t ignored = 0;
    _tagHMIMemInfo info;
    // Preset so that the check for 0 below proves the field is overwritten.
    info.sdTotal = 5;
    EXPECT_TRUE(CStorageManager::GetMemInfo(ignored, info));
    // Memory figures are in units of 1024 bytes: 128 MiB is 131072, and the four files make 1024 +
    // 1 + 2 + 4 = 1031.
    EXPECT_EQ(info.flashTotal, 131072u);
    EXPECT_EQ(info.flashUsed, 1024u + 1 + 2 + 4);
    EXPECT_GT(info.usbTotal, 0u);  // the USB folder lies on the disk the test runs on
    EXPECT_LE(info.usbUsed, info.usbTotal);
    EXPECT_EQ(info.sdTotal, 0u);  // no SD Storage folder in the mirror
    EXPECT_EQ(info.sdUsed, 0u);
    EXPECT_EQ(info.cfTotal, 0u);
}
