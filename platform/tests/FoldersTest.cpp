/*
 * Checks how Windows-style library names become shared-object paths in the program's folder, which
 * names are refused, and where the state folder lies. Two of the tests change process-wide
 * settings and put them back before they end.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Folders, LibraryNamesMapToPlatformFiles)
{
    EXPECT_EQ(LibraryFileName(QStringLiteral("FvrWidgets.dll")), QStringLiteral("libFvrWidgets.so"));
    // The extension is matched without regard to case, and the stem keeps its own case.
    EXPECT_EQ(LibraryFileName(QStringLiteral("Boardkit.DLL")), QStringLiteral("libBoardkit.so"));
    EXPECT_EQ(LibraryFileName(QStringLiteral("FarviewText")), QStringLiteral("libFarviewText.so"));
}

TEST(Folders, LibraryNamesWithFoldersAreRefused)
{
    // Separators of both kinds, a drive colon, "..", and names with no stem left each give an
    // empty path.
    for (const char* bad : {"..\\x.dll", "a/b.dll", "C:x.dll", "..", "", ".dll"})
        EXPECT_TRUE(LibraryPath(QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST(Folders, LibraryPathIsAbsoluteInTheProgramsFolder)
{
    SetProgramDirForTesting(QStringLiteral("/opt/farview"));
    EXPECT_EQ(LibraryPath(QStringLiteral("Boardkit.dll")), QStringLiteral("/opt/farview/libBoardkit.so"));
    // An empty folder ends the override, which would otherwise carry over into later tests.
    SetProgramDirForTesting({});
    EXPECT_TRUE(LibraryPath(QStringLiteral("Boardkit.dll")).startsWith(QLatin1Char('/')));
}

TEST(Folders, SinglePathComponent)
{
    EXPECT_TRUE(IsSinglePathComponent(QStringLiteral("l.eng")));
    EXPECT_TRUE(IsSinglePathComponent(QStringLiteral("BAK00001.CSV")));
    for (const char* bad : {"", ".", "..", "a\\b", "a/b", "D:", "x:y"})
        EXPECT_FALSE(IsSinglePathComponent(QString::fromLatin1(bad))) << bad;
    // A string holding one NUL character is not empty. It is built from a QChar because a C string
    // would end at the NUL.
    EXPECT_FALSE(IsSinglePathComponent(QString(QChar(0))));
}

TEST(Folders, StateDirFollowsXdg)
{
    qputenv("XDG_STATE_HOME", "/tmp/xdg-state-test");
    EXPECT_EQ(StateDir(), QStringLiteral("/tmp/xdg-state-test/farview"));
    qunsetenv("XDG_STATE_HOME");
}
