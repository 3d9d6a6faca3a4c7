/*
 * Pins down how a panel path, written with backslashes and in whatever case, becomes a local path.
 * Most tests hand a path to CPanelPath::ToLocal and compare the result with one built from m_root,
 * the mirror folder of the fixture; drive paths are compared with the state folder instead. A
 * refused path shows in two places, an empty result and the last error, so the refusal tests look
 * at both. Joining, listing and wildcard matching are covered next to the translation, because
 * they keep the same rules on separators and case.
 */
#include "kernit/storage/PanelPath.h"
#include "kernit/tests/MirrorFixture.h"

#include "platform/Folders.h"
#include "platform/Win32Error.h"

using PanelPathTest = MirrorTest;

TEST_F(PanelPathTest, EveryPanelPathLandsInTheMirror)
{
    // A drive path drops its letter and colon and continues below this folder, so "D:\debug.txt"
    // becomes state + "/debug.txt", and a small "d:" does the same.
    const QString state = platform::StateDir();
    // Several rows guard against translating twice: m_root and a path already in the state folder
    // must come back as they are. A host path such as "/etc/passwd" gets no such treatment and is
    // put below the root. The result is also normalised: a trailing separator goes, and "//./"
    // shrinks to one slash.
    const std::pair<QString, QString> cases[] = {
        {CProductInfo::PathText(PATH_PRJSAVE) + "a.csv", m_root + "/FlashDisk/data/a.csv"},
        // Entries the root does not rebase still resolve inside it.
        {CProductInfo::PathText(PATH_CONFIG) + "BL.inf", m_root + "/FlashDisk/BL.inf"},
        {CProductInfo::PathText(PATH_ENGINEROOT), m_root + "/FlashDisk/TovuProduct"},
        {CProductInfo::PathText(PATH_RESOURCE), m_root + "/FlashDisk/resources"},
        {"\\Windows\\log.txt", m_root + "/Windows/log.txt"},
        {"relative\\x", m_root + "/relative/x"},
        {"/etc/passwd", m_root + "/etc/passwd"},
        {m_root, m_root},
        {m_root + "/FlashDisk//./x", m_root + "/FlashDisk/x"},
        {"D:\\debug.txt", state + "/debug.txt"},
        {"d:/trace/t.log", state + "/trace/t.log"},
        {state + "/debug.txt", state + "/debug.txt"},
    };
    for (const auto& [panel, local] : cases)
        EXPECT_EQ(CPanelPath::ToLocal(panel), local) << panel.toStdString();
}

TEST_F(PanelPathTest, ComponentsMatchWhatExistsWhateverTheCase)
{
    // The folder is stored as "Data" and the file in capitals, so each component has to be looked
    // up on disk and replaced by its stored spelling.
    MakeFolder(QStringLiteral("/FlashDisk/Data"));
    MakeFile(QStringLiteral("/FlashDisk/Data/BAK00001.CSV"), "x");
    EXPECT_EQ(CPanelPath::ToLocal(Panel("\\flashdisk\\DATA\\bak00001.csv")),
              m_root + "/FlashDisk/Data/BAK00001.CSV");
    // A new entry keeps the case given, below the parts that exist.
    EXPECT_EQ(CPanelPath::ToLocal(Panel("\\FLASHDISK\\data\\New\\Sub.Txt")), m_root + "/FlashDisk/Data/New/Sub.Txt");
}

TEST_F(PanelPathTest, OfEntriesThatDifferOnlyInCaseTheExactOneWinsThenTheFirstInSortedOrder)
{
    // These names can exist side by side because the host file system tells case apart, which the
    // panel does not.
    MakeFolder(QStringLiteral("/FlashDisk/data"));
    for (const char* name : {"b.CSV", "a.csv", "B.csv", "c.csv", "b.csV", "\xc3\x89t\xc3\xa9.txt", ".Hidden"})
        MakeFile(QStringLiteral("/FlashDisk/data/") + QString::fromUtf8(name), "x");
    // Sorted by character code, "B.csv" comes before "b.CSV" and "b.csV". Asking for "b.csv" has
    // no exact match, so the first of the three, "B.csv", is taken, while "b.csV" finds itself.
    // The accented name shows that case is ignored beyond ASCII, the hidden name that dot files
    // take part, and "d.csv" that an unmatched name is kept as asked.
    const std::pair<const char*, const char*> cases[] = {
        {"\xc3\xa9T\xc3\x89.TXT", "\xc3\x89t\xc3\xa9.txt"},
        {".hidden", ".Hidden"},
        {"b.CSV", "b.CSV"},
        {"b.csV", "b.csV"},
        {"b.csv", "B.csv"},
        {"B.CSV", "B.csv"},
        {"A.CSV", "a.csv"},
        {"d.csv", "d.csv"},
    };
    for (const auto& [asked, found] : cases) {
        EXPECT_EQ(CPanelPath::ToLocal(Panel(QStringLiteral("\\FlashDisk\\data\\") + QString::fromUtf8(asked))),
                  m_root + "/FlashDisk/data/" + QString::fromUtf8(found))
            << asked;
    }
}

TEST_F(PanelPathTest, RefusesWhatWouldLeaveTheMirror)
{
    // Four shapes of bad path: climbing two levels out of a folder one level deep, starting with
    // "..", a drive in the middle, and an embedded zero character that a C string call would take
    // for the end.
    const QString refused[] = {
        Panel("\\FlashDisk\\..\\..\\etc\\passwd"),
        "..\\x",
        "\\FlashDisk\\C:\\x",
        Panel("\\a") + QChar(0) + "b",
    };
    for (const QString& path : refused) {
        // Cleared on each pass, so a code left by the previous path cannot satisfy the check
        // below.
        platform::SetLastError(0);
        EXPECT_TRUE(CPanelPath::ToLocal(path).isEmpty()) << path.toStdString();
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_NAME) << path.toStdString();
    }
    // Join takes a single component as its name: no separator of either kind, no drive, no step
    // upwards, and not an empty name either.
    for (const char* name : {"..", "a\\b", "a/b", "D:x", ""}) {
        platform::SetLastError(0);
        EXPECT_TRUE(CPanelPath::Join("\\FlashDisk\\", QString::fromLatin1(name)).isEmpty()) << name;
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_NAME) << name;
    }
    // Exactly one backslash ends up between folder and name, whether or not the folder already
    // ends in one.
    EXPECT_EQ(CPanelPath::Join("\\FlashDisk\\", "a.csv"), QStringLiteral("\\FlashDisk\\a.csv"));
    EXPECT_EQ(CPanelPath::Join("\\FlashDisk", "a.csv"), QStringLiteral("\\FlashDisk\\a.csv"));
    // A folder a peer names with a slash still joins with the panel's
    // separator, so the result reads as one panel path.
    EXPECT_EQ(CPanelPath::Join("x/", "a.csv"), QStringLiteral("x/\\a.csv"));
    EXPECT_EQ(CPanelPath::Join("./", "a.csv"), QStringLiteral("./\\a.csv"));
}

TEST_F(PanelPathTest, PathsOf260CharactersAreRefused)
{
    // The prefix has 11 characters, so 248 letters bring the path to 259, the longest accepted.
    // The limit counts the path as given: the local result is longer still, with the root in
    // front, and is returned all the same.
    const QString prefix = QStringLiteral("\\FlashDisk\\");
    const QString at259 = prefix + QString(259 - prefix.size(), QLatin1Char('a'));
    EXPECT_FALSE(CPanelPath::ToLocal(at259).isEmpty());
    platform::SetLastError(0);
    EXPECT_TRUE(CPanelPath::ToLocal(at259 + "a").isEmpty());
    EXPECT_EQ(platform::GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(CPanelPath::ToLocal(QString(5000, QLatin1Char('b'))).isEmpty());
    EXPECT_EQ(platform::GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PanelPathTest, ListingsComeSortedIgnoringCase)
{
    // Sorting by character code would put "B2.CSV" before "a1.txt". With case ignored, "A.csv"
    // precedes "a1.txt" because the dot sorts before the digit, and "b.csv" precedes "B2.CSV" for
    // the same reason. Folders are listed among the files.
    MakeFolder(QStringLiteral("/d"));
    for (const char* name : {"b.csv", "A.csv", "c", "B2.CSV", "a1.txt"})
        MakeFile(QStringLiteral("/d/") + name, "x");
    MakeFolder(QStringLiteral("/d/Sub"));
    EXPECT_EQ(CPanelPath::ListFolder(Local("/d")), (QStringList{"A.csv", "a1.txt", "b.csv", "B2.CSV", "c", "Sub"}));
    EXPECT_EQ(CPanelPath::ListFolder(Local("/d"), "*.CSV"), (QStringList{"A.csv", "b.csv", "B2.CSV"}));
}

TEST(PanelPattern, WindowsWildcardRules)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // The surprising rows are the Windows ones: "*.*" accepts a name without a dot, "data.*"
    // accepts plain "data", and "*." accepts just names without an extension. Each "?" takes one
    // character here, so five of them fit BAK00001 but not BAK0001. An empty pattern does not
    // match "x".
    const Case cases[] = {
        {"README", "*.*", true},     {"a.csv", "*.*", true},      {"a.b.c", "*.*", true},
        {"a.csv", "*", true},        {"A.CSV", "*.csv", true},    {"a.csvx", "*.csv", false},
        {"BAK00001.CSV", "bak?????.csv", true}, {"BAK0001.CSV", "bak?????.csv", false},
        {"data", "data.*", true},    {"data.bin", "data.*", true}, {"database", "data.*", false},
        {"noext", "*.", true},       {"has.ext", "*.", false},    {"x", "", false},
        {"Alarm_20240101.csv", "Alarm_*.csv", true}, {"abc", "a*c", true}, {"abd", "a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPanelPath::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}
