/*
 * Exercises CFontManager against a temporary mirror of the panel's folders: preparing the locale
 * folder, choosing face and size from NimMenuRes.inf, listing font files and dressing dialogs.
 * Init works on the folder and sets the defaults, LoadFontInfo then reads the INI, and Close goes
 * back to the defaults while the manager lives on. The manager, the hardware wrapper and the
 * dialog settings are shared by the whole process, so the fixture resets them around each test.
 * What the manager would tell the user is collected in a list, and the tests compare its texts.
 * Tests that need a real font are skipped when no suitable one is installed.
 */
#include "kernit/resources/FontManager.h"

#include "kernit/ui/DialogControls.h"
#include "kernit/system/HWWrap.h"
#include "kernit/files/IniEx.h"
#include "kernit/ui/ResizeDlg.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/Folders.h"
#include "testsupport/DebugLines.h"
#include "testsupport/WidgetApp.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QPushButton>

#include <optional>

namespace {

// The panel's INI text: UTF-16LE without a byte-order mark.
QByteArray Utf16(const QString& text)
{
    // The length is in bytes, two for each UTF-16 unit. The units are copied in the machine's own
    // order, so the result is little-endian on a little-endian host.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

std::string Joined(const QStringList& list)
{
    return list.join(QLatin1Char('|')).toStdString();
}

// An installed face whose whole name fits a LOGFONT, in the database's spelling.
std::optional<QString> SomeInstalledFace()
{
    for (const QString& family : QFontDatabase::families()) {
        // LF_FACESIZE counts the terminator, so the name must be shorter than that. Asking for a
        // name that differs from its upper-case form makes sure that the letter-case checks
        // compare different spellings.
        if (family.size() < LF_FACESIZE && family != family.toUpper())
            return family;
    }
    return std::nullopt;
}

}  // namespace

// Gives each test an empty message list and fresh shared objects, and adds helpers that write and
// look up files by their panel path inside the mirror.
class FontManagerTest : public MirrorTest {
protected:
    void SetUp() override
    {
        // The mirror comes first, so that whatever the later steps or the tests do with files
        // lands in the temporary folder.
        MirrorTest::SetUp();
        testsupport::EnsureWidgetApp();
        CFontManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        CResizeDlg::ResetForTesting();
        // The handler holds a pointer to this fixture, so it must be gone before the fixture is;
        // TearDown resets the manager for that reason too.
        CFontManager::SetMessageHandler([this](const QString& text) { m_messages << text; });
    }

    void TearDown() override
    {
        CFontManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        // Takes back the program folder that one of the tests redirects. The base class goes last
        // because the mirror must still be there while the shared objects are reset.
        platform::SetProgramDirForTesting(QString());
        MirrorTest::TearDown();
    }

    // Ends in a slash because file names are appended to it directly.
    static constexpr const char* kLoc = "/FlashDisk/resources/LOC/";

    // Creates the folder when needed and writes the text in the encoding the INI reader expects.
    // An empty text gives a file of zero bytes, which one test uses on purpose.
    void WriteLoc(const QString& name, const QString& text) const
    {
        MakeFolder(QString::fromLatin1(kLoc));
        MakeFile(QString::fromLatin1(kLoc) + name, Utf16(text));
    }
    // A file that cannot be opened gives a marker text, so a missing file cannot be mistaken for
    // an empty one. Half the byte size is the number of UTF-16 units.
    QString Read(const QString& rest) const
    {
        QFile file(Local(rest));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf16(reinterpret_cast<const char16_t*>(file.readAll().constData()),
                                                                   file.size() / 2)
                                              : QStringLiteral("<missing>");
    }
    // Takes a panel path with forward slashes and looks for it in the mirror.
    bool Exists(const QString& rest) const { return QFileInfo::exists(Local(rest)); }

    // Every file under the temporary folder, relative to it.
    QStringList AllFiles() const
    {
        // The temporary folder's own path is cut off, so each entry starts with a slash, as in
        // "/run/...", and tests can check where a file landed by its prefix.
        QStringList files;
        QDirIterator it(m_tmp.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(m_tmp.path().size());
        files.sort();
        return files;
    }

    // Texts in the order the manager reported them. Tests that look at several steps clear the
    // list in between.
    QStringList m_messages;
};

TEST_F(FontManagerTest, SeriesNamesFollowTheModelCode)
{
    // The codes without a series lie next to the known groups, such as 264 after 263 and 527 and
    // 529 around 528, so a range drawn one too wide is caught. An unknown code gives an empty
    // name, not a default series.
    const struct {
        uint32_t code;
        const char* series;
    } cases[] = {
        {1, "Nim30"},       {2, "Nim30"},       {3, "Nim30"},       {8, "Nim30"},      {4, "Nim50"},
        {10, "Nim50"},      {5, "Nim70"},       {6, "Nim80"},       {7, "Nim90"},      {11, "Nim40"},
        {12, "Nim40"},      {257, "iNim70"},    {258, "iNim70"},    {259, "iNim80"},   {260, "iNim80"},
        {261, "iNim90"},    {262, "iNim90"},    {263, "iNim50"},    {513, "eNim40"},   {514, "eNim40"},
        {515, "eNim60"},    {516, "eNim20"},    {517, "eNim30"},    {518, "eNim30"},   {528, "eNim40H"},
        {769, "iNim2-080"}, {770, "iNim2-100"}, {771, "iNim2-120"}, {772, "iNim2-150"},
        // Codes of no series, the PC's among them.
        {0, ""}, {9, ""}, {13, ""}, {256, ""}, {264, ""}, {512, ""}, {519, ""}, {527, ""}, {529, ""}, {768, ""},
        {773, ""}, {0x2001, ""}, {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFontManager::_GetNimSeries(c.code), QString::fromLatin1(c.series)) << c.code;
}

TEST_F(FontManagerTest, InitPreparesTheLocaleFolderInsideTheMirror)
{
    // Without a manager nothing is prepared.
    CFontManager::Init();
    // Init on its own must neither create the manager nor touch the disk.
    EXPECT_FALSE(Exists(QStringLiteral("/FlashDisk/resources")));

    CFontManager* manager = CFontManager::Instance();
    EXPECT_EQ(CFontManager::GetInstance(), manager);
    // A new manager has no face and size 0; the defaults Tahoma and 10 arrive with Init.
    EXPECT_EQ(manager->GetFaceName(), QString());
    EXPECT_EQ(manager->GetFontSize(), 0);

    CFontManager::Init();
    EXPECT_EQ(manager->GetFaceName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(manager->GetFontSize(), 10);
    // Init prepares the files but does not keep the INI open; that is left to LoadFontInfo.
    EXPECT_EQ(manager->GetNimMenuResInf(), nullptr);

    // The first files come from the program's resources, into the mirror and
    // nowhere else (the engine settings it read live in the mirror too).
    CIniEx menu;
    // Opened by its panel path with backslashes, which Panel turns into the form CIniEx takes.
    ASSERT_EQ(menu.Open(Panel(QStringLiteral("\\FlashDisk\\resources\\LOC\\NimMenuRes.inf"))), 1);
    EXPECT_EQ(menu.GetValue(QStringLiteral("Configure"), QStringLiteral("FaceName"), QString()), QStringLiteral("Tahoma"));
    CIniEx locale;
    ASSERT_EQ(locale.Open(Panel(QStringLiteral("\\FlashDisk\\resources\\LOC\\locale.inf"))), 1);
    // The fallback "?" would show that the key is missing. The value must be 0, or the next Init
    // would clear the folder it has just prepared.
    EXPECT_EQ(locale.GetValue(QStringLiteral("EtcInfo"), QStringLiteral("CleanUp"), QStringLiteral("?")), QStringLiteral("0"));
    for (const QString& file : AllFiles())
        EXPECT_TRUE(file.startsWith(QStringLiteral("/run/"))) << file.toStdString();

    // Files that are there stay as they are; only a missing one is made.
    WriteLoc(QStringLiteral("NimMenuRes.inf"), QStringLiteral("[Configure]\r\nFaceName=Own\r\n"));
    // Only one of the two files is removed, so the second Init has one to make and one to leave
    // alone.
    QFile::remove(Local(QString::fromLatin1(kLoc) + QStringLiteral("locale.inf")));
    CFontManager::Init();
    EXPECT_EQ(Read(QString::fromLatin1(kLoc) + QStringLiteral("NimMenuRes.inf")),
              QStringLiteral("[Configure]\r\nFaceName=Own\r\n"));
    EXPECT_TRUE(Exists(QString::fromLatin1(kLoc) + QStringLiteral("locale.inf")));
}

// Two things can replace the locale folder: CleanUp=1 in locale.inf, and a LOC_Temp folder waiting
// beside it. Each case builds the same old folder, runs Init and checks which menu file won, what
// became of the old font and that the waiting folder is gone.
TEST_F(FontManagerTest, CleanUpAndAWaitingFolderReplaceTheLocaleFolder)
{
    const QString ownMenu = QStringLiteral("[Configure]\r\nFaceName=Waiting\r\n");
    // With both pending the waiting folder wins, since its menu file must be in place afterwards
    // and not the default one.
    const struct {
        const char* name;
        bool cleanUp;
        bool waiting;
        const char* menu;  // what LOC's NimMenuRes.inf holds afterwards
    } cases[] = {
        {"nothing pending", false, false, "old"},
        {"clean-up", true, false, "default"},
        {"waiting folder", false, true, "waiting"},
        {"both", true, true, "waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Local(QStringLiteral("/FlashDisk/resources"))).removeRecursively();
        MakeFolder(QStringLiteral("/FlashDisk/resources"));
        // A file next to LOC, there to show that the replacement stays within the locale folder.
        MakeFile(QStringLiteral("/FlashDisk/resources/keep.txt"), "beside");
        WriteLoc(QStringLiteral("locale.inf"),
                 QStringLiteral("[EtcInfo]\r\nCleanUp=%1\r\n").arg(c.cleanUp ? 1 : 0));
        WriteLoc(QStringLiteral("NimMenuRes.inf"), QStringLiteral("[Configure]\r\nFaceName=Old\r\n"));
        // Stands for the old contents: it may survive only when nothing is pending.
        WriteLoc(QStringLiteral("old.ttf"), QStringLiteral("x"));
        if (c.waiting) {
            // The subfolder shows that the waiting folder is taken over with everything below it.
            // It holds no locale.inf, so Init has to supply that file afterwards.
            MakeFolder(QStringLiteral("/FlashDisk/resources/LOC_Temp/sub"));
            MakeFile(QStringLiteral("/FlashDisk/resources/LOC_Temp/NimMenuRes.inf"), Utf16(ownMenu));
            MakeFile(QStringLiteral("/FlashDisk/resources/LOC_Temp/sub/new.ttf"), "y");
        }

        CFontManager::Instance();
        CFontManager::Init();

        const QString menu = Read(QString::fromLatin1(kLoc) + QStringLiteral("NimMenuRes.inf"));
        const QString expected = QString::fromLatin1(c.menu);
        if (expected == QLatin1String("old"))
            EXPECT_EQ(menu, QStringLiteral("[Configure]\r\nFaceName=Old\r\n"));
        else if (expected == QLatin1String("waiting"))
            EXPECT_EQ(menu, ownMenu);
        else
            EXPECT_TRUE(menu.contains(QStringLiteral("FaceName=Tahoma"))) << menu.toStdString();
        EXPECT_EQ(Exists(QString::fromLatin1(kLoc) + QStringLiteral("old.ttf")), !c.cleanUp && !c.waiting);
        EXPECT_EQ(Exists(QString::fromLatin1(kLoc) + QStringLiteral("sub/new.ttf")), c.waiting);
        EXPECT_FALSE(Exists(QStringLiteral("/FlashDisk/resources/LOC_Temp")));
        // A replaced folder gets the files it lacks.
        EXPECT_TRUE(Exists(QString::fromLatin1(kLoc) + QStringLiteral("locale.inf")));
        // What lies beside the locale folder stays.
        QFile beside(Local(QStringLiteral("/FlashDisk/resources/keep.txt")));
        ASSERT_TRUE(beside.open(QIODevice::ReadOnly));
        EXPECT_EQ(beside.readAll(), QByteArray("beside"));
        // The next case needs a new manager. The message handler is set again because the reset
        // covers the manager's shared state.
        CFontManager::ResetForTesting();
        CFontManager::SetMessageHandler([this](const QString& text) { m_messages << text; });
    }
}

TEST_F(FontManagerTest, TheChosenLanguageMustBeOnePlainFolderName)
{
    // The language is joined into a path, so separators, a drive colon and ".." are refused.
    // Length counts too: l.chs with its terminator takes six characters, and l.chst would need
    // seven.
    const struct {
        const char* language;
        bool refused;
    } cases[] = {
        {"l.chs", false}, {"l.eng", false}, {"..", true}, {"a\\b", true}, {"..\\..\\x", true},
        {"a/b", true},    {"C:x", true},    {"l.chst", true},  // no room for its terminator
    };
    CFontManager::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        WriteLoc(QStringLiteral("locale.inf"),
                 QStringLiteral("[LocaleInfo]\r\nSelLangType=%1\r\n").arg(QString::fromLatin1(c.language)));
        WriteLoc(QStringLiteral("NimMenuRes.inf"), QStringLiteral("[Configure]\r\n"));
        // A new log for each case, so the count of refusals is exactly one or zero for that
        // language alone.
        testsupport::DebugLines log;
        CFontManager::Init();
        EXPECT_EQ(log.Lines().filter(QStringLiteral("language folder refused")).size(), c.refused ? 1 : 0)
            << log.Lines().join(QLatin1Char('\n')).toStdString();
    }
    // Even the refused names must not have put a file outside the mirror's run folder.
    for (const QString& file : AllFiles())
        EXPECT_TRUE(file.startsWith(QStringLiteral("/run/"))) << file.toStdString();
}

TEST_F(FontManagerTest, WithoutTheMenuResourceTheDefaultsApply)
{
    MakeFolder(QStringLiteral("/FlashDisk"));
    CFontManager* manager = CFontManager::Instance();
    // Called without Init, so nobody has made the menu file and the read has to fail.
    manager->LoadFontInfo();
    EXPECT_EQ(manager->GetFaceName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(manager->GetFontSize(), 10);
    EXPECT_EQ(manager->GetNimMenuResInf(), nullptr);
    // The face name between the quotes is empty because none was read, while the language is
    // already known as l.eng.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral(" '' font is not installed from l.eng file.")}) << Joined(m_messages);

    // An empty file does not open: no INI is held either.
    m_messages.clear();
    WriteLoc(QStringLiteral("NimMenuRes.inf"), QString());
    manager->LoadFontInfo();
    EXPECT_EQ(manager->GetNimMenuResInf(), nullptr);
    EXPECT_EQ(manager->GetFaceName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(m_messages.size(), 1);

    // Environment settings that cannot be read skip the INI altogether.
    m_messages.clear();
    WriteLoc(QStringLiteral("NimMenuRes.inf"), QStringLiteral("[Configure]\r\nFaceName=Any\r\n"));
    // A folder takes the place of the settings file, so the name exists but cannot be read as a
    // file.
    ASSERT_TRUE(QFile::remove(Local(QStringLiteral("/FlashDisk/hmipc_conn.inf"))));
    MakeFolder(QStringLiteral("/FlashDisk/hmipc_conn.inf"));
    manager->LoadFontInfo();
    EXPECT_EQ(manager->GetNimMenuResInf(), nullptr);
    EXPECT_EQ(manager->GetFaceName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(manager->GetFontSize(), 10);
    // The settings were not read this time, so the language part of the message is empty as well.
    // The INI names a face, but the message does not, which shows that the INI was not consulted.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral(" '' font is not installed from  file.")}) << Joined(m_messages);
}

TEST_F(FontManagerTest, AnInstalledFaceAndTheSeriesSizeBecomeCurrent)
{
    const std::optional<QString> face = SomeInstalledFace();
    if (!face)
        GTEST_SKIP() << "no installed font";
    // Written in lower case to show that the face is matched without regard to case, yet kept in
    // the spelling of the INI.
    const QString written = face->toLower();
    // The size is the number at the start of the value for the panel's series, so "12pt" gives 12.
    // Without a number, or without a line for the series, it stays at the default 10. The key
    // matches in another letter case and with blanks around the equals sign.
    const struct {
        const char* name;
        const char* sizes;
        bool wrapper;
        uint16_t size;
    } cases[] = {
        // Without a hardware wrapper the panel counts as an iNim2-120.
        {"series size", "iNim2-120=14\r\neNim40=99\r\n", false, 14},
        {"leading number", "inim2-120 = 12pt\r\n", false, 12},
        {"no number", "iNim2-120=big\r\n", false, 10},
        {"empty", "iNim2-120=\r\n", false, 10},
        {"other series only", "iNim2-080=14\r\n", false, 10},
        // The wrapper reports the PC's model, which has no series.
        {"the PC's model", "iNim2-120=14\r\n", true, 10},
    };
    // An empty folder, so a wrapper created with it as the program folder finds no library there
    // and falls back to the PC's model.
    QTemporaryDir noLibrary;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wrapper) {
            // Must come before Instance, so that the new wrapper already sees the empty folder.
            platform::SetProgramDirForTesting(noLibrary.path());
            CHWWrap::Instance();
        }
        WriteLoc(QStringLiteral("NimMenuRes.inf"),
                 QStringLiteral("[Configure]\r\nFaceName=%1\r\n[FontSize]\r\n%2").arg(written, QString::fromLatin1(c.sizes)));
        CFontManager* manager = CFontManager::Instance();
        manager->LoadFontInfo();
        EXPECT_EQ(manager->GetFaceName(), written);
        EXPECT_EQ(manager->GetFontSize(), c.size);
        ASSERT_NE(manager->GetNimMenuResInf(), nullptr);
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();

        // Close lets go of the INI and restores the defaults, but the manager itself stays, so
        // pointers to it remain valid and the next case loads into the same object.
        CFontManager::Close();
        EXPECT_EQ(manager->GetFaceName(), QStringLiteral("Tahoma"));
        EXPECT_EQ(manager->GetFontSize(), 10);
        EXPECT_EQ(manager->GetNimMenuResInf(), nullptr);
        EXPECT_EQ(CFontManager::GetInstance(), manager);
        // Without this a wrapper made for one case would still decide the series in the next.
        CHWWrap::ResetForTesting();
    }
}

TEST_F(FontManagerTest, AFaceThatIsNotInstalledGivesTheDefaultsButKeepsTheTexts)
{
    WriteLoc(QStringLiteral("NimMenuRes.inf"),
             QStringLiteral("[Configure]\r\nFaceName=No Such Face Anywhere\r\n[FontSize]\r\niNim2-120=14\r\n"));
    CFontManager* manager = CFontManager::Instance();
    manager->LoadFontInfo();
    EXPECT_EQ(manager->GetFaceName(), QStringLiteral("Tahoma"));
    // The INI offers 14 for this series, but the size goes back to the default together with the
    // face.
    EXPECT_EQ(manager->GetFontSize(), 10);
    // The INI stays open although its face was turned down, because the dialogs still take their
    // texts from it.
    EXPECT_NE(manager->GetNimMenuResInf(), nullptr);
    EXPECT_EQ(m_messages, QStringList{QStringLiteral(" 'No Such Face Anywhere' font is not installed from l.eng file.")});
}

TEST_F(FontManagerTest, InstalledFacesComeFromTheFontDatabase)
{
    CFontManager* manager = CFontManager::Instance();
    // An empty name counts as not installed.
    EXPECT_EQ(manager->IsFontInstalled(QString()), 0);
    EXPECT_EQ(manager->IsFontInstalled(QStringLiteral("No Such Face Anywhere")), 0);
    const std::optional<QString> face = SomeInstalledFace();
    if (!face)
        GTEST_SKIP() << "no installed font";
    // Letter case does not matter, and each query reads the faces again.
    for (const QString& name : {*face, face->toUpper(), face->toLower(), *face})
        EXPECT_EQ(manager->IsFontInstalled(name), 1) << name.toStdString();
    // The whole name has to match; an installed face that is merely the beginning of the asked
    // name is not enough.
    EXPECT_EQ(manager->IsFontInstalled(*face + QStringLiteral("x")), 0);
}

TEST_F(FontManagerTest, FontFilesOfTheProjectAndTheLocaleAreListedWithoutTheDefaultFace)
{
    MakeFolder(QStringLiteral("/FlashDisk/font"));
    // Only a.ttf and b.TTF should be listed. The two Tahoma files belong to the default face, the
    // extension has to be the last part of the name in any letter case, and the folder made below
    // is skipped although its name ends in .ttf.
    for (const char* name : {"b.TTF", "a.ttf", "Tahoma.ttf", "tahomabd.ttf", "notes.txt", "x.ttf.bak"})
        MakeFile(QStringLiteral("/FlashDisk/font/") + QString::fromLatin1(name), "f");
    MakeFolder(QStringLiteral("/FlashDisk/font/folder.ttf"));
    WriteLoc(QStringLiteral("menu.ttf"), QStringLiteral("m"));

    CFontManager* manager = CFontManager::Instance();
    manager->Load_All_ZarEdeFont();
    manager->Load_All_MenuFont();
    // Panel paths, as the path table gives the folders.
    const QString fonts = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("font\\");
    // The expected order is by name, not the order in which the files were made.
    EXPECT_EQ(manager->GetZarEdeFontFiles(), (QStringList{fonts + QStringLiteral("a.ttf"), fonts + QStringLiteral("b.TTF")}))
        << Joined(manager->GetZarEdeFontFiles());
    EXPECT_EQ(manager->GetMenuFontFiles(), QStringList{CProductInfo::PathText(PATH_RESLOC) + QStringLiteral("menu.ttf")})
        << Joined(manager->GetMenuFontFiles());

    // Unloading the project's fonts must leave the menu fonts listed.
    manager->Unload_All_ZarEdeFont();
    EXPECT_TRUE(manager->GetZarEdeFontFiles().isEmpty());
    EXPECT_EQ(manager->GetMenuFontFiles().size(), 1);
    // Loaded again so that Close has both lists to empty.
    manager->Load_All_ZarEdeFont();
    CFontManager::Close();
    EXPECT_TRUE(manager->GetZarEdeFontFiles().isEmpty());
    EXPECT_TRUE(manager->GetMenuFontFiles().isEmpty());

    // Without a font folder there is nothing to list.
    QDir(Local(QStringLiteral("/FlashDisk/font"))).removeRecursively();
    manager->Load_All_ZarEdeFont();
    EXPECT_TRUE(manager->GetZarEdeFontFiles().isEmpty());
}

// Shows one dialog under three conditions: with the INI loaded, after Close, and with no manager
// at all. Each block builds a new dialog, because its texts and font are replaced when it is
// created on screen.
TEST_F(FontManagerTest, ResizableDialogsTakeTheManagersFaceSizeAndTexts)
{
    const std::optional<QString> face = SomeInstalledFace();
    if (!face)
        GTEST_SKIP() << "no installed font";
    WriteLoc(QStringLiteral("NimMenuRes.inf"),
             QStringLiteral("[Configure]\r\nFaceName=%1\r\n[FontSize]\r\niNim2-120=13\r\n"
                            "[Common]\r\nCount=1\r\nResIDs0=1001\r\nOutStr0=Localised\r\n"
                            "[300]\r\nTitleOutStr=Local title\r\n")
                 .arg(*face));

    // The numbers tie the dialog to the INI above: 300 is the section with its title, and 1001 is
    // the control that ResIDs0 pairs with OutStr0.
    struct Dialog : CResizeDlg {
        Dialog() : CResizeDlg(300)
        {
            auto* ok = new QPushButton(QStringLiteral("OK"), this);
            ok->setGeometry(10, 10, 40, 20);
            SetDlgCtrlID(ok, 1001);
            setWindowTitle(QStringLiteral("Own title"));
        }
        QString Text() const { return GetWindowText(GetDlgItem(this, 1001)); }
        void Show() { Create(300, nullptr); }
    };

    CFontManager* manager = CFontManager::Instance();
    manager->LoadFontInfo();
    {
        Dialog dlg;
        dlg.Show();
        EXPECT_EQ(dlg.Text(), QStringLiteral("Localised"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Local title"));
        EXPECT_EQ(dlg.font().family(), *face);
        EXPECT_EQ(dlg.font().pointSize(), 13);
    }

    // Closed, the manager keeps its defaults but holds no texts.
    CFontManager::Close();
    {
        Dialog dlg;
        dlg.Show();
        EXPECT_EQ(dlg.Text(), QStringLiteral("OK"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Own title"));
        EXPECT_EQ(dlg.font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(dlg.font().pointSize(), 10);
    }

    // Gone, the dialogs keep their own font.
    CFontManager::ResetForTesting();
    {
        Dialog dlg;
        // Taken before the dialog is shown, so the comparison reveals any change made while it is
        // created.
        const QFont own = dlg.font();
        dlg.Show();
        EXPECT_EQ(dlg.Text(), QStringLiteral("OK"));
        EXPECT_EQ(dlg.font(), own);
    }
}
