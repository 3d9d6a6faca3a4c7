/*
 * Checks the compiled English resource bundle entry by entry, then the loader that picks a
 * language folder and the scope that makes its texts current. The first fixture loads the bundle
 * from the real program folder and compares strings, menus, toolbars, dialogs and pictures with
 * tables written out here. The second copies that same bundle into a temporary program folder, so
 * path and fallback rules can be tried without touching the installed files. The language loader
 * is one shared instance, so those tests reset it after use, and in loops after each case.
 */
#include "farview/shell/AppProfile.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/ResManager.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "farview/tests/TestApplication.h"

#include <QBuffer>
#include <QDir>
#include <QMovie>
#include <QSettings>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The English bundle as the build put it beside the test program.
QString EnglishBundle()
{
    // Being static, the path is worked out once, at the first call. Later calls keep returning the
    // real program folder's bundle even while a test has moved the program folder elsewhere.
    static const QString path = platform::ProgramDir() + QStringLiteral("/l.eng/FarviewText.rcc");
    return path;
}

// Gives each test a bundle object of its own, already loaded. A failed load in SetUp ends the test
// before its body runs, so the bodies need not check for it.
class EnglishText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bundle.Load(EnglishBundle())) << qPrintable(EnglishBundle()); }
    CLanguageBundle bundle;
};

TEST_F(EnglishText, ProgramStringsAreExact)
{
    // Texts are compared raw: printf placeholders, menu ampersands and line breaks must match
    // exactly. Entries 121 to 124 hold a single space, which differs from the empty string that a
    // missing number gives.
    const std::pair<uint32_t, const char*> table[] = {
        {100, "Cannot initialize drag and drop and the clipboard. Check the desktop session."},
        {101, "No file."},
        {102, "Read-only file or being used by other program. Can save as...\nWill you continue?"},
        {103, "Project has been changed. Will you save?\nWhen you open a file, the connection is fast."},
        {104, "Cannot initialize the network sockets."},
        {105, "Failed to open file."},
        {106, "Failed to save file."},
        {107, "Can't open the file. The file version is higher than current application's version."},
        {108, "Invalid Farview file. Failed to open file."},
        {109, "No selected item."},
        {110, "Connected Orsa Panel version and Farview version are different.\n(Farview: %d.%02d <> Orsa Panel: %d.%02d)"},
        {111, "Orsa Panel's project is changed. Will you upload again?"},
        {112, "Count of connected Farview exceed limit. Will be disconnected."},
        {113, "No response from Orsa Panel. Check the following.\n\n- Check network.\n- Change the option at menu "
              "[Tools]-[Options]-[Online]-[Network adapter].\n- Check that the firewall lets UDP port 9029 through "
              "to and from Orsa Panel.\n- Version of Orsa Panel is lower than 1.30.\n- Orsa Panel mode is not monitor."},
        {114, "Project is changed. It will be disconnected."},
        {115, "Failed to request Control Authority!\nOrsa Panel does not allow to request Control Authority from Farview."},
        {116, "Reading project files..."},
        {117, "Reading NVRAM data..."},
        {118, "Compatible with Orsa Panel version %d.%02d[B%d]"},
        {119, "Option"},
        {120, "Orsa Panel does not allow Farview connection."},
        {121, " "},
        {122, " "},
        {123, " "},
        {124, " "},
        {125, "Show Control Authority state."},
        {126, "Displays a screen magnification."},
        {127, "Show node information having Control Authority."},
        {128, "Farview\n\nFarview\n\n\nFarview.Document\nFarview.Document"},
        {129, "Unsupported Items"},
        {130, "Unsupported items in the screen.\n\t- Memo pad\n\t- Movie player"},
        {131, "Unsupported actions at the Farview"},
        {132, "Unsupported Actions"},
        {133, "Orsa Panel took Control Authority by force.\nYou should request Control Authority again."},
        {134, "Failed to request Control Authority!\nOther Farview has Control Authority."},
        {135, "Automatically Disconnect option is set.\nAutomatically disconnected."},
        {136, "&Connect"},
        {137, "&Open"},
        {138, "Orsa Panel has initialized the connection.\nWill be disconnected."},
        {139, "Close Full Screen"},
        {140, "Full Screen"},
        {141, "Alarm,Logging,Recipe,Screen Capture Image,Memo,Operation Log"},
        {142, "The Driver is not valid."},
        {143, "Folder(%s) does not exist. Create?"},
        {144, "Cannot create folder."},
        {145, "Folder for storing files is required."},
        {146, "Check at least one item to upload please."},
        {147, "Control authority request success!"},
        {148, "Show the status of Control Authority."},
        {149, "Success"},
        {150, "The password is incorrect."},
        {151, "Fail"},
    };
    // The number is streamed into each failure, since one loop covers the whole table and the
    // texts alone would not show which entry differed.
    for (const auto& [id, text] : table)
        EXPECT_EQ(bundle.LoadString(id), QString::fromUtf8(text)) << id;
    // Numbers next to the table and between its blocks hold nothing.
    for (uint32_t missing : {0u, 99u, 152u, 32773u, 32803u, 57602u, 99999u})
        EXPECT_EQ(bundle.LoadString(missing), QString()) << missing;
}

TEST_F(EnglishText, VersionMismatchTextFormatsBothVersions)
{
    // The second version is packed into one number: 2050 / 1000 gives 2, and 2050 % 1000 = 50,
    // divided by 10, gives 5, which %02d prints as "05". The placeholders take four ints in this
    // order, so a changed count or order in the bundle's text breaks the call.
    const QString text = QString::asprintf(qPrintable(bundle.LoadString(110)), 2, 10, 2050 / 1000, (2050 % 1000) / 10);
    EXPECT_TRUE(text.endsWith(QStringLiteral("(Farview: 2.10 <> Orsa Panel: 2.05)"))) << qPrintable(text);
}

// Texts a person reads on Linux: none sends them to Windows tools, and none
// lost its characters to a code page ("?? ???").
TEST_F(EnglishText, NoTextNamesWindowsOrLostItsCharacters)
{
    std::vector<std::pair<QString, QString>> texts;  // where, text
    // Asks for every 16-bit number instead of a list, so a newly added string is covered at once.
    // Numbers without a text give an empty string, which passes the checks below. The counter is
    // wider than 16 bits, so it can pass 0xFFFF and end the loop.
    for (uint32_t id = 0; id <= 0xFFFF; ++id)
        texts.emplace_back(QStringLiteral("string %1").arg(id), bundle.LoadString(id));
    for (const MenuPopup& popup : bundle.Menu(128))
        for (const MenuItem& item : popup.items)
            texts.emplace_back(QStringLiteral("menu item %1").arg(item.id), item.text);
    // Dialogs are looked up by number, so a new dialog is only covered once its number is added to
    // this list.
    for (int dialog : {100, 133, 134, 141, 142, 153, 203, 1005, 26001}) {
        const auto dlg = bundle.Dialog(dialog);
        // Stops the test here, because the loop below reads through the result.
        ASSERT_TRUE(dlg) << dialog;
        for (const DialogControl& control : dlg->controls)
            texts.emplace_back(QStringLiteral("dialog %1 control %2").arg(dialog).arg(control.id), control.text);
    }
    // The texts are gathered first and checked in one place, so strings, menu items and dialog
    // controls meet the same rules and a failure names where the text came from.
    for (const auto& [where, text] : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("Windows"))) << qPrintable(where) << ": " << qPrintable(text);
        EXPECT_FALSE(text.contains(QStringLiteral("OLE"))) << qPrintable(where) << ": " << qPrintable(text);
        // Two question marks in a row are the sign of lost characters. A single one is ordinary
        // text, as in "Will you continue?".
        EXPECT_FALSE(text.contains(QStringLiteral("??"))) << qPrintable(where) << ": " << qPrintable(text);
    }
}

TEST_F(EnglishText, PromptsSplitIntoStatusTextAndTooltip)
{
    // One command's prompt as stored, split at the line feed: the part before it is the status
    // text and the part after it the tooltip. A number with no prompt, such as 40000, gives two
    // empty parts.
    struct Case {
        uint32_t id;
        const char* message;
        const char* tip;
    } cases[] = {
        {32801, "Go to current screen number minus 1.", "Go to Current Screen No. - 1"},
        {32774, "Save as project", "Save As"},
        {57665, "Exit Farview", "Exit"},
        {32793, "Current Screen Number", ""},  // no line break: no tooltip
        {57631, "Open document\r", "Open"},     // only the line feed splits
        {61184, "Change the window size", ""},
        {59392, "Show/hide tool bar", "Tool Bar"},
        {40000, "", ""},
    };
    for (const Case& c : cases) {
        // Both parts are compared for every case, so a split that loses the tooltip or leaves it
        // attached to the message fails on its own line.
        const CommandPrompt p = bundle.Prompt(c.id);
        EXPECT_EQ(p.message, QString::fromUtf8(c.message)) << c.id;
        EXPECT_EQ(p.tip, QString::fromUtf8(c.tip)) << c.id;
    }
}

TEST_F(EnglishText, FrameMenuHoldsEveryCommandInOrder)
{
    const std::vector<MenuPopup> menu = bundle.Menu(128);
    // The size is asserted, not just expected, because the loop and the checks after it index into
    // the menu by position.
    ASSERT_EQ(menu.size(), 5u);
    // The zeros are part of the expected order. They stand between groups of commands, so a lost
    // or moved gap fails just like a lost command.
    const std::vector<std::pair<const char*, std::vector<int>>> expected = {
        {"&Project", {57600, 32776, 32773, 32774, 0, 57616, 0, 57665}},
        {"&Online", {32779, 32781, 0, 32782, 32784}},
        {"S&creen", {32798, 0, 32799, 32800, 32801, 32802, 0, 32810, 32811, 0, 32775}},
        {"&Tools", {32789, 32812, 32791}},
        {"&Help", {57670, 57664}},
    };
    for (size_t p = 0; p < expected.size(); ++p) {
        EXPECT_EQ(menu[p].text, QString::fromUtf8(expected[p].first));
        std::vector<int> ids;
        for (const MenuItem& item : menu[p].items)
            ids.push_back(item.id);
        // Comparing whole lists checks count, order and gaps at once.
        EXPECT_EQ(ids, expected[p].second) << expected[p].first;
    }
    // The bundle keeps the shortcut in the item's text, after a tab. The positions used here count
    // the zeros too: in the third popup, 32798, 0, 32799 and 32800 come first, so index 4 is
    // 32801.
    EXPECT_EQ(menu[0].items[0].text, QStringLiteral("&New Connection\tCtrl+N"));
    EXPECT_EQ(menu[2].items[4].text, QStringLiteral("Go to Current Screen No. - 1"));
    EXPECT_EQ(menu[4].items[1].text, QStringLiteral("&About Farview..."));
    EXPECT_TRUE(bundle.Menu(129).empty());
}

TEST_F(EnglishText, AcceleratorsAndToolbars)
{
    // Key and command are paired so that the right keys bound to the wrong commands would also
    // fail.
    std::vector<std::pair<QString, int>> keys;
    for (const Accelerator& a : bundle.Accelerators(128))
        keys.emplace_back(a.key, a.command);
    const std::vector<std::pair<QString, int>> expected = {
        {QStringLiteral("Ctrl+N"), 57600}, {QStringLiteral("Ctrl+S"), 32773},    {QStringLiteral("Alt+S"), 32779},
        {QStringLiteral("Alt+A"), 32781},  {QStringLiteral("Ctrl+Right"), 32799}, {QStringLiteral("Ctrl+Left"), 32801},
    };
    EXPECT_EQ(keys, expected);

    const auto main = bundle.Toolbar(128);
    ASSERT_TRUE(main);
    // Without its two zeros this list has twelve buttons, which matches the width of twelve
    // 32-pixel cells that the picture test expects of bitmaps 128 and 149. Adding a button means
    // widening both pictures and changing both tests.
    EXPECT_EQ(main->buttons, (std::vector<int>{57600, 32773, 0, 32779, 32781, 32782, 32784, 0, 32799, 32800, 32801,
                                               32802, 32789, 32793}));
    EXPECT_EQ(main->bitmap, 128);
    EXPECT_EQ(main->hotBitmap, 149);
    const auto images = bundle.Toolbar(32808);
    ASSERT_TRUE(images);
    // Seven buttons, matching the seven cells of bitmap 32808 in the picture test.
    EXPECT_EQ(images->buttons, (std::vector<int>{32791, 57664, 32775, 57665, 32774, 57670, 32812}));
    // A number without a toolbar gives a result that tests false, not an empty toolbar.
    EXPECT_FALSE(bundle.Toolbar(129));
}

TEST_F(EnglishText, DialogTemplatesCarryTitlesAndControlTexts)
{
    // One control of one dialog. A dialog may appear twice to check two of its controls, as 26001
    // does. Titles are compared exactly, including the trailing space that sets the title of 204
    // apart from that of 145.
    struct Case {
        int dialog;
        const char* title;
        int control;
        const char* text;
    } cases[] = {
        {100, "About Farview", 1, "OK"},
        {133, "Scan Orsa Panel", 2, "Cancel"},
        {134, "Communicating...", 1013, "Connecting to Orsa Panel..."},
        {141, "General", 1021, "Display &New Connection dialog box when starting"},
        {142, "Online", 1021, "1:1 connection when connecting &Orsa Panel"},
        {153, "Control", 1026, "Farview automatically &disconnect when not in use"},
        {203, "New Connection", 1003, "Connect after opening &recent project"},
        {1005, "Request control authority", 2, "Cancel"},
        {26001, "Upload", 1, "Upload"},
        {26001, "Upload", 26030, "Backup Files"},
        {145, "Security", 1033, "ENT"},
        {204, "Security ", 1, "OK"},
    };
    for (const Case& c : cases) {
        const auto dlg = bundle.Dialog(c.dialog);
        // Asserted because the next two lines read through the result.
        ASSERT_TRUE(dlg) << c.dialog;
        EXPECT_EQ(dlg->title, QString::fromUtf8(c.title)) << c.dialog;
        EXPECT_EQ(dlg->ControlText(c.control), QString::fromUtf8(c.text)) << c.dialog;
    }
    const auto online = bundle.Dialog(142);
    // The unit belongs to a control within its dialog, not to the number alone: control 1020
    // counts seconds in dialog 142 but minutes in dialog 153 below.
    EXPECT_EQ(online->UnitOf(1020), QStringLiteral("seconds"));
    EXPECT_EQ(online->UnitOf(1024), QStringLiteral("seconds"));
    for (int id : {1017, 1018, 1019, 1020, 1021, 1022, 1024, 1025})
        EXPECT_TRUE(online->HasControl(id)) << id;
    EXPECT_EQ(bundle.Dialog(153)->UnitOf(1020), QStringLiteral("minute(s)"));
    EXPECT_EQ(bundle.Dialog(134)->LabelOf(1011), QStringLiteral("Elapsed time:"));
    // An unknown dialog number gives a result that tests false, which is what the assertions above
    // rely on.
    EXPECT_FALSE(bundle.Dialog(999));
}

TEST_F(EnglishText, PicturesOfTheSizesTheProgramExpects)
{
    // Qt needs an application object before pixmaps can be used, and the icon and cursor checks
    // below use them.
    EnsureApplication();

    // Number, width and height. The strips are written as cell count times 32, so 12 * 32 is a row
    // of twelve square cells, 384 pixels wide.
    const std::tuple<int, int, int> bitmaps[] = {
        {128, 12 * 32, 32}, {149, 12 * 32, 32}, {150, 7 * 32, 32}, {32808, 7 * 32, 32},
        {140, 3 * 32, 32},  {145, 16, 16},      {146, 16, 16},
    };
    for (const auto& [id, width, height] : bitmaps) {
        const QImage image = bundle.Bitmap(id);
        EXPECT_EQ(image.size(), QSize(width, height)) << id;
    }
    // The options sheet's page icons are drawn on a clear ground.
    EXPECT_EQ(qAlpha(bundle.Bitmap(140).pixel(0, 0)), 0);
    // A missing picture is a null image, so callers can tell it from a blank one.
    EXPECT_TRUE(bundle.Bitmap(151).isNull());

    // The program icon is a drawing: sharp at every size.
    const QIcon icon = bundle.Icon(128);
    // The size is checked as well as the content, since an icon that holds only smaller pictures
    // returns a pixmap below the size asked for.
    for (const int size : {16, 32, 48, 128, 256}) {
        const QImage picture = icon.pixmap(size, size).toImage();
        EXPECT_EQ(picture.size(), QSize(size, size)) << size;
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << size;
        // The corner must be fully clear and this point, centred and three quarters down, fully
        // opaque. At size 16 it is pixel (8, 12), at 256 it is (128, 192), so the same spot of the
        // drawing is tested at each size.
        EXPECT_EQ(qAlpha(picture.pixel(size / 2, size * 3 / 4)), 255) << size;
    }
    EXPECT_TRUE(bundle.Icon(129).isNull());
    EXPECT_EQ(bundle.Cursor(106).size(), QSize(32, 32));

    for (int id : {135, 137}) {
        // The movie reads from the buffer and the buffer from these bytes, so all three must stay
        // alive together. Declared in this order, they are destroyed in the reverse one.
        QByteArray bytes = bundle.Picture(id);
        QBuffer buffer(&bytes);
        QMovie movie(&buffer, "gif");
        ASSERT_TRUE(movie.isValid()) << id;
        // With a single frame the comparison loop below would run zero times and prove nothing.
        EXPECT_GT(movie.frameCount(), 1) << id;
        // Frame 0 has to be decoded before its image can be measured and kept as the first one to
        // compare with.
        ASSERT_TRUE(movie.jumpToFrame(0));
        EXPECT_EQ(movie.currentImage().size(), QSize(160, 48)) << id;
        // Each frame moves the packets on the link: no two in a row alike.
        QImage previous = movie.currentImage();
        for (int frame = 1; frame < movie.frameCount(); ++frame) {
            ASSERT_TRUE(movie.jumpToFrame(frame)) << id;
            EXPECT_NE(movie.currentImage(), previous) << id << " frame " << frame;
            // Moves the reference on, so each frame is compared with its direct neighbour. A later
            // frame may well repeat an earlier one.
            previous = movie.currentImage();
        }
    }
    EXPECT_TRUE(bundle.Picture(136).isEmpty());
}

// A program folder of its own with language folders holding copies of the
// English bundle, also as the toolbar pack's bundle.
class LanguageFolders : public ::testing::Test {
protected:
    // The order matters: the real bundle's path is taken first, then the program folder is moved,
    // then the copies are made. Asking for the path only after the move would fix it to the
    // temporary folder, where there is nothing yet to copy.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        EnglishBundle();  // taken from the real program folder
        platform::SetProgramDirForTesting(dir.path());
        // Two of the names differ only in case, so this needs a file system that tells them apart.
        // On one that does not, the second mkdir fails and stops the setup.
        for (const char* folder : {"l.eng", "L.ENG", "l.deu"}) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(folder)));
            Put(QLatin1String(folder) + QStringLiteral("/FarviewText.rcc"));
            Put(QLatin1String(folder) + QStringLiteral("/ToolbarPackRes.rcc"));
        }
        // The sink captures this fixture, so it must be taken out again before the fixture is
        // destroyed. TearDown does that first.
        previousSink = platform::SetDebugSink([this](const QString& line) { log << line; });
    }
    void TearDown() override
    {
        platform::SetDebugSink(previousSink);
        // The loader outlives the test, so it is reset here. Otherwise the next test would start
        // with bundles loaded from a folder that is about to be deleted.
        CLanguageResources::ResetForTesting();
        platform::SetProgramDirForTesting({});
    }
    // Copies the bundle to a path relative to the temporary folder. The folder must already exist,
    // and QFile::copy does not overwrite, so each name can be put only once per test. A failed
    // assertion returns from this helper only, while the test is still marked as failed.
    void Put(const QString& relative)
    {
        ASSERT_TRUE(QFile::copy(EnglishBundle(), dir.filePath(relative))) << qPrintable(relative);
    }

    // Deleted with all its contents when the fixture goes, after TearDown has moved the program
    // folder away from it.
    QTemporaryDir dir;
    // Debug lines written during the test, for tests that count them.
    QStringList log;
    platform::DebugSink previousSink;
};

TEST_F(LanguageFolders, OnlyExactlyEnglishSkipsTheToolbarPackBundle)
{
    // A folder name and whether it needs the second bundle. The comparison is case-sensitive:
    // "l.eng" does not need it while "L.ENG" does.
    struct Case {
        const char* folder;
        bool pack;
    } cases[] = {{"l.eng", false}, {"L.ENG", true}, {"l.deu", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(CLanguageResources::NeedsToolbarPackBundle(QLatin1String(c.folder)), c.pack) << c.folder;
        CLanguageResources* res = CLanguageResources::Instance();
        ASSERT_TRUE(res->Load(QLatin1String(c.folder))) << c.folder;
        // The path is checked and not only the text, because every folder holds a copy of the same
        // bundle and the text could not show which one was opened.
        EXPECT_EQ(res->Text().Path(), dir.filePath(QLatin1String(c.folder) + QStringLiteral("/FarviewText.rcc")));
        EXPECT_EQ(res->ToolbarPack().IsLoaded(), c.pack) << c.folder;
        if (c.pack) {
            EXPECT_EQ(res->ToolbarPack().Path(),
                      dir.filePath(QLatin1String(c.folder) + QStringLiteral("/ToolbarPackRes.rcc")));
        }
        EXPECT_EQ(res->Text().LoadString(119), QStringLiteral("Option")) << c.folder;
        // Each case starts from a fresh loader. Without this, a pack bundle loaded for one folder
        // could still be there when the next one is checked.
        CLanguageResources::ResetForTesting();
    }
}

TEST_F(LanguageFolders, FolderWithoutBundleFallsBackToTheProgramsFolder)
{
    // A copy directly in the program folder is what the fallback finds. The fixture itself fills
    // only the language folders.
    Put(QStringLiteral("FarviewText.rcc"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("l.fra")));
    CLanguageResources* res = CLanguageResources::Instance();
    EXPECT_TRUE(res->Load(QStringLiteral("l.fra")));
    EXPECT_EQ(res->Text().Path(), dir.filePath(QStringLiteral("FarviewText.rcc")));
    // The load above still reports success, so a pack bundle that cannot be found is no reason to
    // fail. Only the texts are required.
    EXPECT_FALSE(res->ToolbarPack().IsLoaded());
}

TEST_F(LanguageFolders, NoBundleAnywhereLeavesTheLoaderEmpty)
{
    CLanguageResources* res = CLanguageResources::Instance();
    // The fixture makes no "l.kor" and puts no bundle directly in the program folder, so both
    // places come up empty and the load fails.
    EXPECT_FALSE(res->Load(QStringLiteral("l.kor")));
    EXPECT_FALSE(res->Text().IsLoaded());
    // Reading from a bundle that is not loaded gives an empty string, as for an unknown number, so
    // callers need no check of their own.
    EXPECT_EQ(res->Text().LoadString(119), QString());
}

TEST_F(LanguageFolders, FolderThatIsNotOneNameIsRefused)
{
    // A bundle one level up that a crafted setting could otherwise reach.
    for (const char* bad : {"..", "../l.deu", "l.deu/..", "/tmp", "C:l.deu", ""}) {
        // The log is shared by all cases, so it is emptied before each one to let the count below
        // speak for that case alone.
        log.clear();
        CLanguageResources* res = CLanguageResources::Instance();
        // Refusing the name is not a failed load: the loader falls back to "l.eng" and returns
        // true. The empty name goes the same way.
        EXPECT_TRUE(res->Load(QLatin1String(bad))) << bad;
        EXPECT_EQ(res->Folder(), QStringLiteral("l.eng")) << bad;
        EXPECT_EQ(res->Text().Path(), dir.filePath(QStringLiteral("l.eng/FarviewText.rcc"))) << bad;
        EXPECT_FALSE(res->ToolbarPack().IsLoaded()) << bad;
        // Exactly one debug line tells of the refusal.
        EXPECT_EQ(log.size(), 1) << bad;
        CLanguageResources::ResetForTesting();
    }
    // The path builder refuses such a name by itself, with an empty path, independently of the
    // fallback in Load.
    EXPECT_TRUE(CLanguageResources::BundlePath(QStringLiteral(".."), QStringLiteral("FarviewText.rcc")).isEmpty());
}

TEST_F(LanguageFolders, FolderComesFromTheSettings)
{
    // QSettings::setPath affects only objects created afterwards, so it comes before the first use
    // of the settings. It points them into the temporary folder, which keeps the test away from
    // the user's own.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    // The stored value, then the folder expected. The null entry means that nothing is written, so
    // it has to come first: once a later case has stored a value, the setting stays present.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "l.eng"}, {"", "l.eng"}, {"l.deu", "l.deu"}, {"../l.deu", "l.eng"},
    };
    for (const auto& [stored, used] : cases) {
        if (stored) {
            ASSERT_TRUE(CAppProfile::WriteString(profile::kLanguageDirectory, QLatin1String(stored)));
        }
        CLanguageResources* res = CLanguageResources::Instance();
        EXPECT_TRUE(res->LoadFromSettings()) << stored;
        EXPECT_EQ(res->Folder(), QLatin1String(used)) << stored;
        // The pack bundle follows the folder finally used, not the one stored: "../l.deu" ends at
        // "l.eng" and so loads none.
        EXPECT_EQ(res->ToolbarPack().IsLoaded(), QLatin1String(used) != QLatin1String("l.eng")) << stored;
        CLanguageResources::ResetForTesting();
    }
}

TEST_F(LanguageFolders, ResourceScopeSwitchesToTheLanguageTextsAndBack)
{
    // Outside every scope the program shows only the texts it carries itself.
    EXPECT_EQ(CResManager::Current(), nullptr);
    // String 104 is available before any language is loaded, while 119, which exists only in the
    // bundle, comes back empty.
    EXPECT_EQ(CResManager::LoadString(104), QStringLiteral("Cannot initialize the network sockets."));
    EXPECT_EQ(CResManager::LoadString(119), QString());
    {
        // A scope opened before a language is loaded changes nothing, so such scopes may be used
        // during start-up.
        CResManager noLanguageYet;
        EXPECT_EQ(CResManager::Current(), nullptr);
    }
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    {
        CResManager outer;
        // The scope points at the loader's own bundle and not at a copy, so the loader must not be
        // reset while a scope is open.
        EXPECT_EQ(CResManager::Current(), &CLanguageResources::Instance()->Text());
        EXPECT_EQ(CResManager::LoadString(119), QStringLiteral("Option"));
        {
            CResManager inner;
            EXPECT_EQ(CResManager::LoadString(151), QStringLiteral("Fail"));
        }
        // Closing the inner scope brings back the outer one's texts, not the state without any.
        // Only the end of the outermost scope does that.
        EXPECT_EQ(CResManager::Current(), &CLanguageResources::Instance()->Text());
    }
    EXPECT_EQ(CResManager::Current(), nullptr);
    EXPECT_EQ(CResManager::LoadString(119), QString());
}

TEST(LanguageBundle, RefusesRelativeMissingAndForeignFiles)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.rcc")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a resource bundle");
    // Closing writes the buffered bytes out, so the load below really meets a file with the wrong
    // content and not an empty one.
    junk.close();

    CLanguageBundle bundle;
    EXPECT_FALSE(bundle.Load(QStringLiteral("l.eng/FarviewText.rcc")));
    EXPECT_FALSE(bundle.Load(dir.filePath(QStringLiteral("missing.rcc"))));
    EXPECT_FALSE(bundle.Load(junk.fileName()));
    // After three refusals the object is still usable: it counts as not loaded, returns empty
    // strings and accepts a good file afterwards.
    EXPECT_FALSE(bundle.IsLoaded());
    EXPECT_EQ(bundle.LoadString(100), QString());

    // A second load replaces the first; two bundles of one file stay apart.
    ASSERT_TRUE(bundle.Load(EnglishBundle()));
    CLanguageBundle other;
    ASSERT_TRUE(other.Load(EnglishBundle()));
    // Both objects have the same file open here. Freeing one must leave the other's texts
    // readable.
    other.Free();
    EXPECT_EQ(bundle.LoadString(140), QStringLiteral("Full Screen"));
}

}  // namespace
