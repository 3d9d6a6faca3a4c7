#include "kadkit/ZipHelpers.h"
#include "platform/DebugLog.h"

#include "kadkit/tests/QtPrint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder below root: relative path -> contents ("<dir>" for folders).
std::map<QString, QByteArray> Tree(const QString& root)
{
    std::map<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        tree[rel] = it.fileInfo().isDir() ? QByteArray("<dir>") : ReadFile(path);
    }
    return tree;
}

std::vector<QString> EntryNames(const QString& zipPath)
{
    std::vector<QString> names;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!za)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names.push_back(QString::fromUtf8(zip_get_name(za, static_cast<zip_uint64_t>(i), 0)));
    zip_discard(za);
    return names;
}

struct CraftedEntry {
    const char* name;
    QByteArray data;
    bool symlink = false;
};

// An archive whose entry names and attributes we choose, as a hostile writer would.
void MakeZip(const QString& path, const std::vector<CraftedEntry>& entries, bool stored = false)
{
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    std::vector<QByteArray> keep;  // the buffers must live until zip_close
    for (const CraftedEntry& e : entries) {
        keep.push_back(e.data);
        zip_source_t* src = zip_source_buffer(za, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
        const zip_int64_t idx = zip_file_add(za, e.name, src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0) << e.name;
        if (e.symlink)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        if (stored)
            zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Overwrites a field of the named entry's local header (at localAt) and of
// its central-directory header (at centralAt).
void PatchHeaders(QByteArray& zip, const QByteArray& name, qsizetype localAt, qsizetype centralAt,
                  const QByteArray& value)
{
    for (const auto& [head, nameAt, fieldAt] :
         {std::tuple{QByteArray("PK\x03\x04"), 30, localAt},
          std::tuple{QByteArray("PK\x01\x02"), 46, centralAt}}) {
        for (qsizetype at = zip.indexOf(head); at >= 0; at = zip.indexOf(head, at + 1)) {
            if (zip.mid(at + nameAt, name.size()) == name)
                zip.replace(at + fieldAt, value.size(), value);
        }
    }
}

class ZipHelpers : public ::testing::Test {
protected:
    QTemporaryDir m_tmp;
    QString P(const QString& rel) const { return m_tmp.path() + QLatin1Char('/') + rel; }
};

TEST_F(ZipHelpers, ZipListsFilesThenEachFolderWithItsContentsAndReplacesAnOlderArchive)
{
    WriteFile(P("R/FlashDisk/a.txt"), "A");
    WriteFile(P("R/FlashDisk/sub/b.txt"), "B");
    WriteFile(P("R/FlashDisk.zip"), "not an archive at all");

    EXPECT_EQ(_Zip(P("R/FlashDisk")), P("R/FlashDisk.zip"));
    const std::vector<QString> expected = {"a.txt", "sub\\", "sub\\b.txt"};
    EXPECT_EQ(EntryNames(P("R/FlashDisk.zip")), expected);

    EXPECT_EQ(_Zip(P("R/FlashDisk/")), P("R/FlashDisk.zip"));
    EXPECT_EQ(_Zip(P("R/missing")), QString());
    EXPECT_FALSE(QFileInfo::exists(P("R/missing.zip")));
}

TEST_F(ZipHelpers, NestedTreeWithEmptyFoldersAndUnicodeNamesRoundTrips)
{
    QByteArray binary;
    for (int i = 0; i < 200000; ++i)
        binary.append(static_cast<char>((i * 7919) >> 3));
    WriteFile(P("R/FlashDisk/a.txt"), "alpha");
    WriteFile(P("R/FlashDisk/Project/Data/deep/c.bin"), binary);
    WriteFile(P("R/FlashDisk/Gr\u00f6\u00dfe.txt"), "latin");
    WriteFile(P("R/FlashDisk/\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt"), "cjk");
    WriteFile(P("R/FlashDisk/clef \U0001D11E.txt"), "outside the basic plane");
    WriteFile(P("R/FlashDisk/.hidden"), "h");
    QDir().mkpath(P("R/FlashDisk/empty"));
    QDir().mkpath(P("R/FlashDisk/Project/Empty Too/Inner"));

    const QString zip = _Zip(P("R/FlashDisk"));
    ASSERT_FALSE(zip.isEmpty());
    const std::vector<QString> entries = EntryNames(zip);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Project\\Data\\deep\\c.bin"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "\u65e5\u672c\u8a9e\\\u30d5\u30a1\u30a4\u30eb.txt"),
              entries.end());

    // Restore as the document code does: the bytes land in another root's FlashDisk.zip.
    QDir().mkpath(P("S"));
    ASSERT_TRUE(QFile::copy(zip, P("S/FlashDisk.zip")));
    QStringList names;
    const int n = _UnZip(P("S/FlashDisk.zip"), names, 1);
    EXPECT_EQ(n, static_cast<int>(entries.size()));
    EXPECT_EQ(Tree(P("S/FlashDisk")), Tree(P("R/FlashDisk")));
    ASSERT_EQ(names.size(), static_cast<qsizetype>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        QString rel = entries[i];
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (rel.endsWith(QLatin1Char('/')))
            rel.chop(1);
        EXPECT_EQ(names[static_cast<qsizetype>(i)], P("S/FlashDisk/") + rel);
    }
}

TEST_F(ZipHelpers, UnzipTargetsAndListing)
{
    WriteFile(P("R/FlashDisk/a.txt"), "one");
    WriteFile(P("R/FlashDisk/sub/b.txt"), "two");
    const QString zip = _Zip(P("R/FlashDisk"));
    ASSERT_FALSE(zip.isEmpty());

    // Without the flag the entries land next to the archive; existing files are replaced.
    QDir().mkpath(P("T"));
    QFile::copy(zip, P("T/pack.zip"));
    WriteFile(P("T/a.txt"), "old contents");
    QStringList names = {"kept"};
    EXPECT_EQ(_UnZip(P("T/pack.zip"), names, 0), 4);
    EXPECT_EQ(names, QStringList({"kept", P("T/a.txt"), P("T/sub"), P("T/sub/b.txt")}));
    EXPECT_EQ(ReadFile(P("T/a.txt")), "one");

    // No archive: nothing happens and the list keeps its size.
    EXPECT_EQ(_UnZip(P("T/none.zip"), names, 1), 4);
    EXPECT_FALSE(QFileInfo::exists(P("T/none")));
}

TEST_F(ZipHelpers, EmptyFolderAndEmptyFileListGiveUsableResults)
{
    QDir().mkpath(P("R/Empty"));
    const QString zip = _Zip(P("R/Empty"));
    ASSERT_EQ(zip, P("R/Empty.zip"));
    ASSERT_TRUE(QFileInfo(zip).isFile());  // an empty archive, not a missing file
    QDir().mkpath(P("S"));
    QFile::copy(zip, P("S/Empty.zip"));
    QStringList names;
    EXPECT_EQ(_UnZip(P("S/Empty.zip"), names, 1), 0);
    EXPECT_TRUE(QFileInfo(P("S/Empty")).isDir());

    EXPECT_EQ(_Zip(P("R/list.zip"), QStringList()), QString());
    EXPECT_FALSE(QFileInfo::exists(P("R/list.zip")));
}

TEST_F(ZipHelpers, ZipOfAFileListStopsAtAFileOutsideTheZipFolder)
{
    WriteFile(P("R/one.txt"), "1");
    WriteFile(P("R/..dots.txt"), "d");
    WriteFile(P("R/sub/two.txt"), "2");
    WriteFile(P("elsewhere.txt"), "x");
    WriteFile(P("R/three.txt"), "3");
    EXPECT_EQ(_Zip(P("R/out.zip"), {P("R/one.txt"), "sub/two.txt", "..dots.txt", P("elsewhere.txt"), P("R/three.txt")}),
              QString("out.zip"));
    EXPECT_EQ(EntryNames(P("R/out.zip")), std::vector<QString>({"one.txt", "sub\\two.txt", "..dots.txt"}));

    EXPECT_EQ(_Zip(P("R/bad.zip"), {P("R/missing.txt")}), QString());
    EXPECT_TRUE(QFileInfo(P("R/bad.zip")).isFile());
    EXPECT_TRUE(EntryNames(P("R/bad.zip")).empty());
}

// Each hostile entry sits between two good ones: the good ones are written,
// the hostile one is refused, nothing appears outside the target folder and
// the result tells that the extraction was not complete.
TEST_F(ZipHelpers, UnzipRefusesEntriesThatLeaveTheTargetFolder)
{
    const std::vector<CraftedEntry> hostile = {
        {"../evil.txt", "x"},
        {"..\\evil.txt", "x"},
        {"sub/../../evil.txt", "x"},
        {"sub\\..\\..\\evil.txt", "x"},
        {"/tmp/evil.txt", "x"},
        {"\\evil.txt", "x"},
        {"C:\\evil.txt", "x"},
        {"C:evil.txt", "x"},
        {"sub/evil:stream", "x"},
        {"link", "/etc", true},
        {"sub/..", ""},
    };
    int round = 0;
    for (const CraftedEntry& bad : hostile) {
        const QString root = P(QStringLiteral("case%1").arg(round++));
        QDir().mkpath(root + "/work");
        MakeZip(root + "/work/FlashDisk.zip", {{"first.txt", "1"}, bad, {"sub/last.txt", "2"}});
        QStringList names;
        UnZipFault fault;
        EXPECT_EQ(_UnZip(root + "/work/FlashDisk.zip", names, 1, 0, &fault), -1) << bad.name;
        // The refused entry is the reason given, by its name in the archive.
        EXPECT_EQ(fault.kind, UnZipFault::refusedEntry) << bad.name;
        EXPECT_EQ(fault.entry, QString::fromUtf8(bad.name)) << bad.name;
        EXPECT_EQ(ReadFile(root + "/work/FlashDisk/first.txt"), "1") << bad.name;
        EXPECT_EQ(ReadFile(root + "/work/FlashDisk/sub/last.txt"), "2") << bad.name;
        EXPECT_EQ(names.size(), 2) << bad.name;
        EXPECT_FALSE(QFileInfo(root + "/work/FlashDisk/link").exists()) << bad.name;
        EXPECT_FALSE(QFileInfo::exists(root + "/work/evil.txt")) << bad.name;
        EXPECT_FALSE(QFileInfo::exists(root + "/evil.txt")) << bad.name;
    }
}

// Where the caller lets damaged entries go, an entry whose data does not
// match its check sum costs only itself: the rest unpacks, a file of its name stays as it was, and
// the caller learns its name. Without that, the first damaged entry fails the extraction as ever;
// an entry leading out of the target, or a disk with less room than the archive declares, fails it
// either way.
TEST_F(ZipHelpers, DamagedEntriesCostOnlyThemselvesWhereTheCallerLetsThemGo)
{
    MakeZip(P("z.zip"),
            {{"a.txt", "first"},
             {"log/day.csv", QByteArray(4000, 'D')},
             {"log/night.csv", QByteArray(4000, 'N')},
             {"z.txt", "last"}},
            true);
    // day.csv: a byte of its data changed; night.csv: the check sum its
    // headers give changed.
    QByteArray damaged = ReadFile(P("z.zip"));
    damaged[damaged.indexOf(QByteArray(64, 'D')) + 10] = 'X';
    PatchHeaders(damaged, "log/night.csv", 14, 16, QByteArray("\xEF\xBE\xAD\xDE", 4));
    MakeZip(P("hostile.zip"), {{"a.txt", "first"}, {"../evil.txt", "x"}, {"z.txt", "last"}});

    struct Case {
        const char* name;
        QByteArray zip;
        bool letGo;
        qint64 freeSpace;  // negative: the real one
        int result;
        UnZipFault::Kind fault;
        QString entry;
        QStringList damaged;
    };
    const QStringList both{QStringLiteral("log/day.csv"), QStringLiteral("log/night.csv")};
    const Case cases[] = {
        {"let go", damaged, true, -1, 2, UnZipFault::none, QString(), both},
        {"not let go", damaged, false, -1, -1, UnZipFault::damagedEntry, "log/day.csv", {}},
        {"an entry leads out",
         ReadFile(P("hostile.zip")),
         true,
         -1,
         -1,
         UnZipFault::refusedEntry,
         "../evil.txt",
         {}},
        {"a small disk", damaged, true, (16 << 20) + 100, -1, UnZipFault::tooLarge, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = P(QStringLiteral("out-%1").arg(&c - cases));
        WriteFile(root + "/log/day.csv", "as it was");
        WriteFile(root + "/z.zip", c.zip);
        kadkit::SetFreeSpaceForTesting(c.freeSpace);
        QStringList names;
        QStringList left;
        UnZipFault fault;
        const int result =
            _UnZipTo(root + "/z.zip", root, names, 0, &fault, c.letGo ? &left : nullptr);
        kadkit::SetFreeSpaceForTesting(-1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fault.kind, c.fault);
        EXPECT_EQ(fault.entry, c.entry);
        EXPECT_EQ(left, c.damaged);
        EXPECT_EQ(ReadFile(root + "/log/day.csv"), "as it was");
        EXPECT_FALSE(QFileInfo::exists(root + "/log/night.csv"));
        EXPECT_FALSE(QFileInfo::exists(P("evil.txt")));
        if (c.result >= 0) {
            EXPECT_EQ(names, QStringList({root + "/a.txt", root + "/z.txt"}));
            EXPECT_EQ(ReadFile(root + "/a.txt"), "first");
            EXPECT_EQ(ReadFile(root + "/z.txt"), "last");
        }
        if (c.fault == UnZipFault::tooLarge) {
            EXPECT_EQ(fault.limit, 100u) << "the room the disk has";
            EXPECT_FALSE(QFileInfo::exists(root + "/a.txt")) << "nothing of it unpacked";
        }
    }
}

TEST_F(ZipHelpers, UnzipDoesNotFollowALinkOnDiskOutOfTheTarget)
{
    QDir().mkpath(P("outside"));
    QDir().mkpath(P("R/FlashDisk"));
    ASSERT_TRUE(QFile::link(P("outside"), P("R/FlashDisk/out")));
    // A sibling whose name starts like the target is not inside it either.
    QDir().mkpath(P("R/FlashDisk2"));
    ASSERT_TRUE(QFile::link(P("R/FlashDisk2"), P("R/FlashDisk/twin")));
    MakeZip(P("R/FlashDisk.zip"), {{"out\\x.txt", "x"}, {"twin/y.txt", "y"}, {"ok.txt", "z"}});

    QStringList names;
    EXPECT_EQ(_UnZip(P("R/FlashDisk.zip"), names, 1), -1);
    EXPECT_TRUE(QDir(P("outside")).isEmpty());
    EXPECT_TRUE(QDir(P("R/FlashDisk2")).isEmpty());
    EXPECT_EQ(ReadFile(P("R/FlashDisk/ok.txt")), "z");
    EXPECT_EQ(names, QStringList({P("R/FlashDisk/ok.txt")}));
}

TEST_F(ZipHelpers, DamagedArchivesGiveAFailureResult)
{
    WriteFile(P("good/FlashDisk/a.txt"), QByteArray(5000, 'A'));
    WriteFile(P("good/FlashDisk/b.txt"), "bee");
    const QByteArray valid = ReadFile(_Zip(P("good/FlashDisk")));
    ASSERT_FALSE(valid.isEmpty());

    MakeZip(P("stored.zip"), {{"data.txt", QByteArray(4000, 'A')}}, true);
    QByteArray badCrc = ReadFile(P("stored.zip"));
    const qsizetype at = badCrc.indexOf(QByteArray(64, 'A'));
    ASSERT_GE(at, 0);
    badCrc[at + 10] = 'B';

    struct Case {
        const char* name;
        QByteArray bytes;
        UnZipFault::Kind fault;
        const char* entry;
    };
    const Case cases[] = {
        {"noise", QByteArray(1000, '\x5a'), UnZipFault::unreadable, ""},
        {"empty file", QByteArray(), UnZipFault::unreadable, ""},
        {"first half", valid.left(valid.size() / 2), UnZipFault::unreadable, ""},
        {"end record only", valid.right(22), UnZipFault::unreadable, ""},
        {"data error", badCrc, UnZipFault::damagedEntry, "data.txt"},
        {"central directory cut", valid.left(valid.size() - 30), UnZipFault::unreadable, ""},
    };
    for (const Case& c : cases) {
        const QString dir = P(QStringLiteral("d/%1").arg(QString::fromLatin1(c.name).replace(' ', '_')));
        WriteFile(dir + "/FlashDisk.zip", c.bytes);
        QStringList names;
        UnZipFault fault;
        EXPECT_EQ(_UnZip(dir + "/FlashDisk.zip", names, 1, 0, &fault), -1) << c.name;
        EXPECT_EQ(fault.kind, c.fault) << c.name;
        EXPECT_EQ(fault.entry, QString::fromLatin1(c.entry)) << c.name;
    }
    // A data error leaves no half-written file behind.
    EXPECT_FALSE(QFileInfo::exists(P("d/data_error/FlashDisk/data.txt")));
}

}  // namespace

// A small archive that unpacks big (zeros compress to almost nothing) is
// refused once the bytes really written pass the cap, and nothing of it stays.
TEST_F(ZipHelpers, UnzipStopsAtTheCapAndTakesBackWhatItUnpacked)
{
    QDir().mkpath(P("B/FlashDisk/sub"));
    WriteFile(P("B/FlashDisk/a.txt"), "small");
    WriteFile(P("B/FlashDisk/sub/zeros.bin"), QByteArray(1 << 20, '\0'));
    const QString zip = _Zip(P("B/FlashDisk"));
    ASSERT_FALSE(zip.isEmpty());
    ASSERT_LT(QFileInfo(zip).size(), 16 * 1024);

    struct Case {
        const char* name;
        uint64_t cap;
        int result;
    } cases[] = {{"too big", 64 * 1024, -1}, {"fits", 2 << 20, 4}, {"no cap of the caller's", 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(P("O")).removeRecursively();
        QDir().mkpath(P("O"));
        QFile::copy(zip, P("O/FlashDisk.zip"));
        QStringList names = {"kept"};
        QStringList logged;
        const platform::DebugSink old = platform::SetDebugSink([&](const QString& line) { logged << line; });
        UnZipFault fault;
        fault.kind = UnZipFault::writeFailed;  // every call says afresh
        EXPECT_EQ(_UnZip(P("O/FlashDisk.zip"), names, 1, c.cap, &fault), c.result);
        platform::SetDebugSink(old);
        EXPECT_EQ(fault.kind, c.result < 0 ? UnZipFault::tooLarge : UnZipFault::none);
        EXPECT_EQ(fault.limit, c.result < 0 ? c.cap : 0u);
        if (c.result < 0) {
            EXPECT_EQ(names, QStringList({"kept"}));
            EXPECT_TRUE(QDir(P("O/FlashDisk")).isEmpty()) << "nothing unpacked stays";
            // Refused on the entries' declared sizes, before a byte was written.
            EXPECT_TRUE(logged.join('\n').contains("declares 1048581 bytes unpacked")) << logged.join('\n').toStdString();
            EXPECT_FALSE(logged.join('\n').contains("past the room")) << logged.join('\n').toStdString();
        } else {
            EXPECT_EQ(QFileInfo(P("O/FlashDisk/sub/zeros.bin")).size(), 1 << 20);
        }
    }

    // An archive that understates what an entry unpacks to passes the first
    // check. The entry is stopped at the size it declares, not at the room
    // that is left: also without a cap of the caller's, where only the free
    // space would have stopped it. What was unpacked is taken back.
    QByteArray lying = ReadFile(zip);
    const QByteArray name = "sub\\zeros.bin";
    PatchHeaders(lying, name, 22, 24, QByteArray("\x05\x00\x00\x00", 4));
    for (const uint64_t cap : {uint64_t(64 * 1024), uint64_t(0)}) {
        SCOPED_TRACE(cap);
        QDir(P("O")).removeRecursively();
        QDir().mkpath(P("O"));
        WriteFile(P("O/FlashDisk.zip"), lying);
        QStringList names;
        QStringList logged;
        const platform::DebugSink old = platform::SetDebugSink([&](const QString& line) { logged << line; });
        UnZipFault fault;
        EXPECT_EQ(_UnZip(P("O/FlashDisk.zip"), names, 1, cap, &fault), -1);
        platform::SetDebugSink(old);
        EXPECT_EQ(fault.kind, UnZipFault::entryTooLarge);
        EXPECT_EQ(fault.entry, QString::fromLatin1(name));
        EXPECT_EQ(fault.limit, 5u);
        EXPECT_TRUE(logged.join('\n').contains("\"sub\\zeros.bin\" unpacks to more than the 5 bytes it declares"))
            << logged.join('\n').toStdString();
        EXPECT_TRUE(names.isEmpty());
        EXPECT_TRUE(QDir(P("O/FlashDisk")).isEmpty()) << "nothing unpacked stays";
    }
}

// With a cap, the folders' files go into the archive in its order while
// their sizes fit, and each file that would pass the cap is left out and
// named; the archive then unpacks, with the same cap, into any folder.
TEST_F(ZipHelpers, ZipOfFoldersUnderACapLeavesOutWhatWouldPassItAndUnzipsWithTheSameCap)
{
    WriteFile(P("R/Card/a.txt"), QByteArray(40, 'a'));
    WriteFile(P("R/Card/b.txt"), QByteArray(70, 'b'));
    WriteFile(P("R/Card/sub/c.txt"), QByteArray(60, 'c'));
    WriteFile(P("R/USB/d.txt"), QByteArray());
    QDir().mkpath(P("R/USB/empty"));
    const QString zip = P("work/storages.zip");
    QDir().mkpath(P("work"));
    QStringList leftOut;
    EXPECT_EQ(_ZipFolders(zip, P("R"), {"Card", "USB"}, 100, &leftOut), zip);
    EXPECT_EQ(leftOut, QStringList({"Card\\b.txt"}));
    const std::vector<QString> entries = {"Card\\",           "Card\\a.txt", "Card\\sub\\",
                                          "Card\\sub\\c.txt", "USB\\",       "USB\\d.txt",
                                          "USB\\empty\\"};
    EXPECT_EQ(EntryNames(zip), entries);
    QStringList listed;
    EXPECT_TRUE(_ZipEntryNames(zip, listed));
    EXPECT_EQ(listed, QStringList(entries.begin(), entries.end()));

    QStringList names;
    UnZipFault fault;
    EXPECT_EQ(_UnZipTo(zip, P("T/unpacked"), names, 100, &fault), 7);
    EXPECT_EQ(fault.kind, UnZipFault::none);
    EXPECT_EQ(Tree(P("T")),
              (std::map<QString, QByteArray>{{"unpacked", "<dir>"},
                                             {"unpacked/Card", "<dir>"},
                                             {"unpacked/Card/a.txt", QByteArray(40, 'a')},
                                             {"unpacked/Card/sub", "<dir>"},
                                             {"unpacked/Card/sub/c.txt", QByteArray(60, 'c')},
                                             {"unpacked/USB", "<dir>"},
                                             {"unpacked/USB/d.txt", QByteArray()},
                                             {"unpacked/USB/empty", "<dir>"}}));
    EXPECT_FALSE(_ZipEntryNames(P("work/none.zip"), listed));
}
