/*
 * Checks how resource bundles are found, loaded and freed, and what menus and button bitmaps make
 * of them. Fixture tests work in a temporary program folder and settings folder: they place
 * bundles, load them and look through Qt's resource paths to see which one is registered. Those
 * paths and the loader behind KadkitAttach are shared by the whole process, so a bundle left
 * loaded by one test would show in the next. The clipboard test stands apart and needs no bundle.
 */
#include "kadkit/ui/KadMenu.h"
#include "kadkit/KadResourceUtil.h"
#include "kadkit/KadkitLibrary.h"

#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"

#include "platform/Folders.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kApp = QStringLiteral("Farview 2.10");

// A program folder and a settings folder of the test's own; the fixture
// bundles are taken from beside the test program.
class ResourceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be read before the override below, or Place would look for the fixture bundles in
        // the empty folder.
        m_realBin = platform::ProgramDir();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_tmp.path() + "/config");
        QDir().mkpath(Bin());
        platform::SetProgramDirForTesting(Bin());
    }
    // The next SetUp takes ProgramDir() for the real folder, so an override left in place would
    // send it to a directory that m_tmp has deleted.
    void TearDown() override { platform::SetProgramDirForTesting(QString()); }

    QString Bin() const { return m_tmp.path() + "/bin"; }
    // QFile::copy neither makes folders nor overwrites, so the folder comes first and a second
    // Place to the same path fails. The ASSERT returns from this helper only; the calling test
    // goes on.
    void Place(const QString& fixture, const QString& relative)
    {
        QDir().mkpath(QFileInfo(Bin() + "/" + relative).path());
        ASSERT_TRUE(QFile::copy(m_realBin + "/" + fixture, Bin() + "/" + relative)) << relative.toStdString();
    }
    // A ":/" path exists only while a bundle holding it is registered with Qt, so this tells what
    // is loaded.
    static bool Has(const char* resource) { return QFile::exists(QString::fromLatin1(resource)); }

    QTemporaryDir m_tmp;
    QString m_realBin;
};

TEST_F(ResourceFixture, LanguageFolderDefaultsToEnglishAndMustBeOneFolderName)
{
    EXPECT_EQ(CKadResourceUtil::GetLanguageDirectory(kApp), "l.eng");

    EXPECT_EQ(CKadResourceUtil::SetLanguageDirectory(kApp, "l.deu"), 1);
    EXPECT_EQ(CKadResourceUtil::GetLanguageDirectory(kApp), "l.deu");
    QFile ini(m_tmp.path() + "/config/Tovu/Farview 2.10.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("[LANGUAGE]")) << text.constData();
    EXPECT_TRUE(text.contains("Directory=l.deu")) << text.constData();

    // A refused name returns 0 and leaves the stored value alone, as the read after the loop
    // shows.
    for (const char* bad : {"", "..", "../l.eng", "a/b", "a\\b", "C:", "/tmp"})
        EXPECT_EQ(CKadResourceUtil::SetLanguageDirectory(kApp, bad), 0) << bad;
    EXPECT_EQ(CKadResourceUtil::GetLanguageDirectory(kApp), "l.deu");

    // Values that reach the settings file by other hands fall back to the default.
    for (const char* stored : {"", "../../etc", "l.eng/../..", "/usr/lib"}) {
        // The temporary writes its value out when it is destroyed at the end of the statement, so
        // the next line reads the new one.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Tovu", kApp).setValue("LANGUAGE/Directory", stored);
        EXPECT_EQ(CKadResourceUtil::GetLanguageDirectory(kApp), "l.eng") << stored;
    }
}

TEST_F(ResourceFixture, BundlesLoadFromTheLanguageFolderAndReplaceEachOther)
{
    // The two fixtures hold different files, library.txt and bundle.txt, so Has tells them apart.
    // The name "KadkitRes.dll" leads to libKadkitRes.so in one folder and to KadkitRes.rcc in the
    // other.
    Place("libKadkitResTest.so", "l.xyz/libKadkitRes.so");
    Place("KadkitResTest.rcc", "KadkitRes.rcc");
    ASSERT_EQ(CKadResourceUtil::SetLanguageDirectory(kApp, "l.xyz"), 1);

    CKadResourceUtil loader;
    EXPECT_EQ(loader.IsValid(), 0);
    ASSERT_EQ(loader.LoadResource(nullptr, kApp, "KadkitRes.dll"), 1);
    EXPECT_EQ(loader.GetResourceHandle(), Bin() + "/l.xyz/libKadkitRes.so");
    EXPECT_TRUE(Has(":/kadkit-test/library.txt"));

    // The bare name is looked for in the program's folder: there only the
    // resource file is, and the library loaded before is freed.
    ASSERT_EQ(loader.LoadResource("KadkitRes.dll"), 1);
    EXPECT_EQ(loader.GetResourceHandle(), Bin() + "/KadkitRes.rcc");
    EXPECT_FALSE(Has(":/kadkit-test/library.txt"));
    EXPECT_TRUE(Has(":/kadkit-test/bundle.txt"));

    // A failed load leaves the loader empty.
    EXPECT_EQ(loader.LoadResource("Missing.dll"), 0);
    EXPECT_EQ(loader.IsValid(), 0);
    EXPECT_EQ(loader.GetResourceHandle(), QString());
    EXPECT_FALSE(Has(":/kadkit-test/bundle.txt"));

    // Full paths inside the program folder are taken; the end of the loader frees the bundle.
    {
        CKadResourceUtil scoped;
        EXPECT_EQ(scoped.LoadResource(Bin() + "/l.xyz/libKadkitRes.so"), 1);
        EXPECT_TRUE(Has(":/kadkit-test/library.txt"));
    }
    EXPECT_FALSE(Has(":/kadkit-test/library.txt"));
}

TEST_F(ResourceFixture, BundlesOutsideTheProgramFolderAreRefused)
{
    Place("libKadkitResTest.so", "libKadkitRes.so");
    QDir().mkpath(m_tmp.path() + "/elsewhere");
    ASSERT_TRUE(QFile::copy(Bin() + "/libKadkitRes.so", m_tmp.path() + "/elsewhere/libKadkitRes.so"));
    // The linked path starts with the program folder but resolves outside it, so comparing path
    // text alone would not refuse it.
    ASSERT_TRUE(QFile::link(m_tmp.path() + "/elsewhere", Bin() + "/linked"));

    CKadResourceUtil loader;
    for (const QString& name : {m_tmp.path() + "/elsewhere/libKadkitRes.so", Bin() + "/../elsewhere/libKadkitRes.so",
                                Bin() + "/linked/libKadkitRes.so", QString("elsewhere/libKadkitRes.so"),
                                QString("../elsewhere/libKadkitRes.so")}) {
        EXPECT_EQ(loader.LoadResource(name), 0) << name.toStdString();
    }
    EXPECT_EQ(loader.LoadResource(nullptr, kApp, "../libKadkitRes.so"), 0);
    EXPECT_EQ(loader.LoadResource(nullptr, kApp, "KadkitRes.dll"), 0);  // l.eng holds nothing
    EXPECT_FALSE(Has(":/kadkit-test/library.txt"));
}

TEST_F(ResourceFixture, KadkitStartLoadsItsBundleFromTheLanguageFolderElseTheProgramFolder)
{
    kadkit::KadkitAttach();  // nothing there: the start still succeeds
    EXPECT_EQ(kadkit::KadkitResources().IsValid(), 0);

    Place("KadkitResTest.rcc", "KadkitRes.rcc");
    kadkit::KadkitAttach();
    EXPECT_EQ(kadkit::KadkitResources().GetResourceHandle(), Bin() + "/KadkitRes.rcc");

    Place("libKadkitResTest.so", "l.eng/libKadkitRes.so");
    // Attaching again searches afresh: the language folder now wins, although KadkitRes.rcc still
    // lies in the program folder.
    kadkit::KadkitAttach();
    EXPECT_EQ(kadkit::KadkitResources().GetResourceHandle(), Bin() + "/l.eng/libKadkitRes.so");
    EXPECT_TRUE(Has(":/kadkit-test/library.txt"));
    EXPECT_FALSE(Has(":/kadkit-test/bundle.txt"));

    // The loader outlives the test. Without this the library would stay registered, and the bitmap
    // test could not find 4002 absent at its start.
    kadkit::KadkitDetach();
    EXPECT_EQ(kadkit::KadkitResources().IsValid(), 0);
    EXPECT_FALSE(Has(":/kadkit-test/library.txt"));
}

// Answers for three commands and counts the questions for each. Returning false means the command
// has no handler, which leaves its item enabled.
class Owner : public CKadCmdTarget {
public:
    bool OnUpdateCmdUI(CKadCmdUI& ui) override
    {
        ++m_asked[ui.m_nID];
        switch (ui.m_nID) {
        case 32771:
        case 32775:
            ui.Enable(false);
            return true;
        case 32773:
            ui.SetCheck(1);
            return true;
        default:
            return false;
        }
    }
    std::map<unsigned, int> m_asked;
};

TEST_F(ResourceFixture, MenuItemsOfTheFirstSubMenuAskTheirOwner)
{
    TestApplication();
    Place("libKadkitResTest.so", "libKadkitRes.so");
    CKadResourceUtil loader;
    ASSERT_EQ(loader.LoadResource("KadkitRes.dll"), 1);

    Owner owner;
    CKadMenu menu(&owner, 4001);
    QMenu* first = menu.GetSubMenu(0);
    ASSERT_NE(first, nullptr);
    const QList<QAction*> items = first->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_TRUE(items[2]->isEnabled());  // no handler: stays enabled
    const QList<QAction*> more = items[3]->menu()->actions();
    EXPECT_TRUE(more[0]->isChecked());
    EXPECT_EQ(more[1]->data().toUInt(), 32774u);
    // The separator and the item that opens a sub-menu are not asked about; the commands nested
    // below that item are, once each. 32775 is absent although this owner would disable it.
    EXPECT_EQ(owner.m_asked, (std::map<unsigned, int>{{32771, 1}, {32772, 1}, {32773, 1}, {32774, 1}}));
    // Only the first sub-menu is updated.
    EXPECT_TRUE(menu.GetSubMenu(1)->actions()[0]->isEnabled());

    // An unknown menu number gives an empty menu, so a caller has to expect a null sub-menu.
    CKadMenu missing(&owner, 4999);
    EXPECT_TRUE(missing.actions().isEmpty());
    EXPECT_EQ(missing.GetSubMenu(0), nullptr);
}

TEST_F(ResourceFixture, ButtonBitmapsComeFromTheBundlesWithTheStyleGreys)
{
    TestApplication();
    EXPECT_TRUE(_ButtonLoadBitmap(4002).isNull()) << "no bundle holds it yet";
    Place("libKadkitResTest.so", "libKadkitRes.so");
    CKadResourceUtil loader;
    ASSERT_EQ(loader.LoadResource("KadkitRes.dll"), 1);

    const QImage image = _ButtonLoadBitmap(4002);
    ASSERT_EQ(image.size(), QSize(3, 1));
    // The first two pixels follow the palette in use, so the expected colours are read from it at
    // run time.
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(image.pixel(0, 0), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(1, 0), palette.color(QPalette::Button).rgb());
    EXPECT_EQ(image.pixel(2, 0), qRgb(0xFF, 0, 0)) << "other colours stay";
    EXPECT_TRUE(_ButtonLoadBitmap(0).isNull());
    EXPECT_TRUE(_ButtonLoadBitmap(4999).isNull());
}

TEST(ClipboardFormat, KadkitsFormatTravelsOnTheClipboardUnderItsMimeType)
{
    TestApplication();
    const uint16_t format = _GetKadClipFormat();
    // The clipboard takes ownership, so the test does not delete this. The explicit length 4 below
    // keeps the zero bytes, which would otherwise end the string.
    auto* data = new QMimeData;
    data->setData(kadkit::ClipboardFormatMime(format), QByteArray("\x07\0\0\0", 4));
    QGuiApplication::clipboard()->setMimeData(data);
    const QMimeData* back = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(back, nullptr);
    // Reading under the literal type name also checks the name that ClipboardFormatMime builds.
    EXPECT_EQ(back->data("application/x-farview-common-clipboard-format"), QByteArray("\x07\0\0\0", 4));
}

}  // namespace
