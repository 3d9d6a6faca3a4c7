/*
 * Checks the file and recipe explorers against a mirror of the panel's storages in a temporary
 * folder. The first fixture drives the file provider alone: which entries it lists, in what order,
 * which folders, filters and favorites it refuses, and how storage events reach it. The second
 * builds whole grids from written records, as a screen does, then selects or touches rows and
 * refreshes. It collects the words a grid writes, because their order is part of what a recipe
 * command means. A refresh is needed after each change of folder or page before the rows can be
 * read.
 */
#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/model/RecipeInfo.h"
#include "include/SystemDevices.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/tests/MirrorFixture.h"
#include "testsupport/GridRecordWriter.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/GridRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/grids/CellTextObj.h"
#include "vistel/grids/DataGridFileExplorer.h"
#include "vistel/grids/FavoritesFile.h"
#include "vistel/grids/FileExpProvider.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/RecipeExpProvider.h"
#include "vistel/grids/RecordFileObj.h"
#include "vistel/grids/RowObj.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/factory/FactoryFixture.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QDir>
#include <QFile>
#include <QRegion>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using testsupport::ExplorerRecord;

namespace {

QString Repeat(char c, int n) { return QString(n, QLatin1Char(c)); }

// A mirror with the flash disk, a CF card and a USB storage; the storage
// service and the project's properties exist.
class ExplorerTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        // Other is a folder at the top that is no storage, so the listing must leave it out.
        for (const char* folder : {"/FlashDisk/Data", "/Storage Card", "/USB Storage", "/Other"})
            MakeFolder(QString::fromLatin1(folder));
        CStorageManager::Instance();
        CProjectProperty::Instance();
    }
    void TearDown() override
    {
        CProjectProperty::ResetForTesting();
        MirrorTest::TearDown();
    }

    // The display names of the whole listing, in order.
    static QStringList Names(CFileExpProvider& provider)
    {
        QStringList names;
        // Walks all entries of the folder, not just the provider's page. The providers here are
        // made with a page of five, and a listing may be longer.
        for (uint32_t i = 0; i < provider.GetEntryCount(); ++i)
            names << provider.NewEntryRecord(i)->Name();
        return names;
    }
    QByteArray FavoritesBytes() const
    {
        QFile file(Local(QStringLiteral("/FlashDisk/Data/Favorate.txt")));
        // A missing file and an empty one both give an empty array, so a test that cares about the
        // difference asks for the file itself.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A place in the same temporary folder but outside the mirror. Links made by the tests point
    // here.
    QString Outside() const { return m_tmp.path() + QStringLiteral("/outside"); }
};

TEST_F(ExplorerTest, TheTopListsOnlyTheStorageFoldersAndSortsFoldersBeforeFiles)
{
    // A file beside the storages, which must not appear in the top listing.
    MakeFile(QStringLiteral("/top.txt"), "x");
    MakeFolder(QStringLiteral("/Storage Card/a"));
    MakeFolder(QStringLiteral("/Storage Card/B"));
    MakeFolder(QStringLiteral("/Storage Card/c"));
    // The names mix upper and lower case to show how they are compared. The one that starts with a
    // dot is not expected in any listing.
    for (const char* name : {"x.txt", "Y.txt", "z.txt", ".hidden"})
        MakeFile(QStringLiteral("/Storage Card/") + QLatin1String(name), "1");

    CFileExpProvider provider(5, CFileExpProvider::kFiles);
    // A second argument of 1 sorts downwards and 0 upwards. Folders stay before files in both
    // directions.
    provider.SetSortOrder(1, 1);
    ASSERT_TRUE(provider.Open());
    EXPECT_EQ(Names(provider), (QStringList{QStringLiteral("<DIR> USB Storage"), QStringLiteral("<DIR> Storage Card")}));

    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("Storage Card")));
    // Names compare by their 16-bit codes: lower case after upper case.
    EXPECT_EQ(Names(provider), (QStringList{QStringLiteral("<DIR> c"), QStringLiteral("<DIR> a"),
                                            QStringLiteral("<DIR> B"), QStringLiteral("z.txt"), QStringLiteral("x.txt"),
                                            QStringLiteral("Y.txt")}));
    // Upwards, B (0x42) comes before a (0x61), so the first folder is B and the last file is
    // z.txt.
    provider.SetSortOrder(1, 0);
    // Entering "." lists the same folder again, which applies the new sort order.
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral(".")));
    EXPECT_EQ(Names(provider).first(), QStringLiteral("<DIR> B"));
    EXPECT_EQ(Names(provider).last(), QStringLiteral("z.txt"));
}

TEST_F(ExplorerTest, RecordsShowSizesAttributesAndCutLongNames)
{
    struct SizeCase {
        uint64_t size;
        const char* text;
    };
    // Below 1024 the size is a bare number. From there on it is divided by the largest unit that
    // fits and shown with two decimals: 1536 / 1024 = 1.50KB.
    for (const SizeCase& c : {SizeCase{0, "0"}, SizeCase{1023, "1023"}, SizeCase{1024, "1.00KB"},
                              SizeCase{1536, "1.50KB"}, SizeCase{3ull << 20, "3.00MB"},
                              SizeCase{5ull << 30, "5.00GB"}})
        EXPECT_EQ(CRecordFileObj::SizeText(c.size), QLatin1String(c.text)) << c.size;

    // The attribute text is rebuilt on every fetch, never appended to.
    CRecordFileObj record;
    const uint8_t hiddenReadOnly = 0x03;
    for (int i = 0; i < 3; ++i)
        record.SetField(CRecordFileObj::kAttributes, &hiddenReadOnly, 1, 1);
    EXPECT_EQ(record.AttributeText(), QStringLiteral("HR"));
    // Changing from 0x03 to 0x04 must also drop the letters of the bits that are no longer set.
    const uint8_t system = 0x04;
    record.SetField(CRecordFileObj::kAttributes, &system, 1, 1);
    EXPECT_EQ(record.AttributeText(), QStringLiteral("S"));

    // The name has 56 + 4 = 60 characters. The record shows the first 45 and three dots, 48 in
    // all.
    const QString longName = Repeat('n', 56) + QStringLiteral(".txt");
    MakeFile(QStringLiteral("/USB Storage/") + longName, QByteArray(1536, 'x'));
    MakeFile(QStringLiteral("/USB Storage/small.bin"), QByteArray(1023, 'x'));
    CFileExpProvider provider(5, CFileExpProvider::kFiles);
    provider.SetSortOrder(1, 0);
    ASSERT_TRUE(provider.Open());
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("USB Storage")));
    ASSERT_EQ(provider.GetEntryCount(), 2u);
    const auto cut = provider.NewEntryRecord(0);
    EXPECT_EQ(cut->Name(), Repeat('n', 45) + QStringLiteral("..."));
    // The whole name stays available beside the cut one, since the cut name is not that of an
    // existing file.
    EXPECT_EQ(cut->FullName(), longName);
    EXPECT_EQ(cut->SizeText(), QStringLiteral("1.50KB"));
    EXPECT_EQ(provider.NewEntryRecord(1)->SizeText(), QStringLiteral("1023"));
    EXPECT_EQ(cut->Folder(), provider.GetCurrentFolder());
}

TEST_F(ExplorerTest, FoldersStayInsideTheStorages)
{
    MakeFolder(QStringLiteral("/Storage Card/sub"));
    // The target and its subfolder really exist, so the refusals below come from where the paths
    // lead and not from a missing folder.
    ASSERT_TRUE(QDir().mkpath(Outside() + QStringLiteral("/secret")));
    ASSERT_TRUE(QFile::link(Outside(), Local(QStringLiteral("/Storage Card/away"))));

    CFileExpProvider provider(5, CFileExpProvider::kFiles);
    ASSERT_TRUE(provider.Open());
    const QString top = provider.GetCurrentFolder();
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("Storage Card")));
    // The link is not listed and cannot be entered.
    EXPECT_EQ(Names(provider), QStringList{QStringLiteral("<DIR> sub")});
    EXPECT_FALSE(provider.ChangeFolder(QStringLiteral("away")));

    struct Case {
        const char* what;
        QString name;
        // Tells whether the name is handed over as a whole path or as the name of an entry in the
        // current folder.
        bool absolute;
    };
    const Case refused[] = {
        {"a name with a separator", QStringLiteral("sub\\..\\..\\..\\outside"), false},
        {"dot-dot inside a name", QStringLiteral("..\\outside"), false},
        {"a whole path outside the mirror", Outside(), true},
        {"a drive path", QStringLiteral("D:\\secret"), true},
        {"a whole path through the link", Panel(QStringLiteral("\\Storage Card\\away\\secret")), true},
    };
    const QString before = provider.GetCurrentFolder();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Set for every case, also when false, so that no case depends on what the one before it
        // chose.
        provider.SetAbsoluteNext(c.absolute);
        EXPECT_FALSE(provider.ChangeFolder(c.name));
        // A refused change must leave the provider where it was. Otherwise the next relative name
        // would start from the wrong folder.
        EXPECT_EQ(provider.GetCurrentFolder(), before);
    }

    // Up from a storage folder is the list of storages, and no further.
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("sub")));
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("..")));
    EXPECT_EQ(provider.GetCurrentFolder(), before);
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("..")));
    EXPECT_EQ(provider.GetCurrentFolder(), top);
    // At the top ".." still succeeds but does not move, so a caller cannot tell from the result
    // alone that it has reached the end.
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("..")));
    EXPECT_EQ(provider.GetCurrentFolder(), top);
}

TEST_F(ExplorerTest, TheFilterTextIsANamePatternOnly)
{
    for (const char* name : {"a.txt", "b.csv"})
        MakeFile(QStringLiteral("/Storage Card/") + QLatin1String(name), "1");
    CFileExpProvider provider(5, CFileExpProvider::kFiles);
    provider.SetSortOrder(1, 0);
    // Refused are an empty text, "..", either kind of separator and a drive letter. Each of them
    // leaves the former filter, here "*", in force.
    for (const char* bad : {"", "..", "..\\*", "x\\*.txt", "/etc/*", "C:*"})
        EXPECT_FALSE(provider.SetFilterText(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(provider.GetFilterText(), QStringLiteral("*"));
    // The pattern is in upper case and the file in lower case: the match ignores case.
    ASSERT_TRUE(provider.SetFilterText(QStringLiteral("*.TXT")));
    ASSERT_TRUE(provider.Open());
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("Storage Card")));
    EXPECT_EQ(Names(provider), QStringList{QStringLiteral("a.txt")});
}

TEST_F(ExplorerTest, RecipeFilesShowTheirTitlesAndTheStoragesTheirRecipeFolders)
{
    MakeFolder(QStringLiteral("/USB Storage/Nim_Recipe"));
    // This folder shares its first letters with a storage but must not be listed. Storage Card is
    // listed although it has no recipe folder.
    MakeFolder(QStringLiteral("/USB Storage2"));
    MakeFile(QStringLiteral("/USB Storage/Nim_Recipe/Fvr00001.CSV"),
             "Date,2026/12/15\r\nTitle,Mixer settings\r\nItem Count,2\r\n");
    // The same labels in upper case, separated by tabs and all on one line. The title is the field
    // after its label, so the reader may rely on neither commas nor line ends.
    MakeFile(QStringLiteral("/USB Storage/Nim_Recipe/Fvr00002.CSV"), "DATE\tx\tTITLE\tOven\tITEM COUNT\t1\r\n");
    // Not a recipe file, so the count below stays at 2.
    MakeFile(QStringLiteral("/USB Storage/Nim_Recipe/notes.txt"), "x");

    CFileExpProvider provider(5, CFileExpProvider::kRecipeFiles);
    provider.SetSortOrder(1, 0);
    provider.SetReadTitles(1);
    ASSERT_TRUE(provider.Open());
    EXPECT_EQ(Names(provider), (QStringList{QStringLiteral("<DIR> Storage Card"), QStringLiteral("<DIR> USB Storage")}));
    // Entering a storage leads straight into its recipe folder, and ".." leads from there back to
    // the top in one step. The storage folder itself is never shown.
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("USB Storage")));
    EXPECT_TRUE(provider.GetCurrentFolder().endsWith(QStringLiteral("\\USB Storage\\Nim_Recipe")));
    ASSERT_EQ(provider.GetEntryCount(), 2u);
    EXPECT_EQ(provider.NewEntryRecord(0)->Title(), QStringLiteral("Mixer settings"));
    EXPECT_EQ(provider.NewEntryRecord(1)->Title(), QStringLiteral("Oven"));
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("..")));
    EXPECT_TRUE(provider.IsAtTop());
}

TEST_F(ExplorerTest, StorageEventsChangeTheListing)
{
    MakeFile(QStringLiteral("/Storage Card/old.txt"), "1");
    CFileExpProvider provider(5, CFileExpProvider::kFiles);
    ASSERT_TRUE(provider.Open());
    ASSERT_TRUE(provider.ChangeFolder(QStringLiteral("Storage Card")));
    // The first call reports the listing that was just entered. The second finds nothing new, so
    // each change is reported once.
    EXPECT_TRUE(provider.IsDataChanged());
    EXPECT_FALSE(provider.IsDataChanged());

    CStorageManager* storage = CStorageManager::GetInstance();
    const QString folder = provider.GetCurrentFolder();
    // Saved through the storage service and not with MakeFile, because the service's event is what
    // tells the provider about the new file.
    ASSERT_TRUE(storage->NimSaveFile(folder + QStringLiteral("\\new.txt"), QByteArray(2048, 'x')));
    EXPECT_TRUE(provider.IsDataChanged());
    EXPECT_EQ(Names(provider), (QStringList{QStringLiteral("old.txt"), QStringLiteral("new.txt")}));
    EXPECT_EQ(provider.NewEntryRecord(1)->SizeText(), QStringLiteral("2.00KB"));
    ASSERT_TRUE(storage->NimDeleteFile(folder + QStringLiteral("\\old.txt")));
    // The call is also needed before the names are read: it is the step in which the test lets the
    // provider take up the event.
    EXPECT_TRUE(provider.IsDataChanged());
    EXPECT_EQ(Names(provider), QStringList{QStringLiteral("new.txt")});
}

TEST_F(ExplorerTest, FavouritesAreBlocksWithTheirOwnMarkAndStayInsideTheMirror)
{
    CFileExpProvider provider(5, CFileExpProvider::kFiles);
    const QString usb = Panel(QStringLiteral("\\USB Storage"));
    // One more than the ten the provider keeps.
    for (int i = 0; i < 11; ++i)
        provider.AddFavorite(QStringLiteral("fav%1").arg(i), usb + QStringLiteral("\\f%1").arg(i));
    ASSERT_EQ(provider.GetFavorites().size(), 10u) << "the eleventh is refused";

    const QByteArray bytes = FavoritesBytes();
    const std::vector<CFavoritesFile::Favorite> kept = provider.GetFavorites();
    // Walks through the file block by block. Each block must begin with the UTF-16 little-endian
    // byte order mark, not just the first one.
    qsizetype at = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const QByteArray block = CFavoritesFile::FormatBlock(int(i), kept[i]);
        ASSERT_EQ(bytes.mid(at, 2), QByteArray("\xFF\xFE", 2)) << "block " << i;
        EXPECT_EQ(bytes.mid(at, block.size()), block) << "block " << i;
        at += block.size();
    }
    // The blocks must account for every byte, so nothing may follow the last one.
    EXPECT_EQ(at, bytes.size());

    // Removal renumbers the rest from 0.
    provider.RemoveFavorites({usb + QStringLiteral("\\f0"), usb + QStringLiteral("\\f5")});
    ASSERT_EQ(provider.GetFavorites().size(), 8u);
    EXPECT_EQ(FavoritesBytes(), CFavoritesFile::Format(provider.GetFavorites()));
    EXPECT_TRUE(FavoritesBytes().startsWith(CFavoritesFile::FormatBlock(0, {QStringLiteral("fav1"), usb + QStringLiteral("\\f1")})));

    // Paths that lead out of the mirror are refused when added and when
    // loaded: through a link, to a drive, up with "..".
    ASSERT_TRUE(QDir().mkpath(Outside()));
    ASSERT_TRUE(QFile::link(Outside(), Local(QStringLiteral("/USB Storage/away"))));
    const QString away = usb + QStringLiteral("\\away");
    // A result of 0 means refused, and the list keeps its eight entries.
    EXPECT_EQ(provider.AddFavorite(QStringLiteral("out"), away), 0);
    EXPECT_EQ(provider.GetFavorites().size(), 8u);
    // Written straight into the file, so AddFavorite never sees these paths and only the check
    // made while loading can drop them.
    const std::vector<CFavoritesFile::Favorite> planted{
        {QStringLiteral("in"), usb}, {QStringLiteral("out"), away}, {QStringLiteral("drive"), QStringLiteral("D:\\x")},
        {QStringLiteral("up"), usb + QStringLiteral("\\..\\..\\..")}};
    MakeFile(QStringLiteral("/FlashDisk/Data/Favorate.txt"), CFavoritesFile::Format(planted));
    // Loading replaces the list: the eight favorites from before are gone and just the one path
    // inside the mirror is left.
    provider.LoadFavorites();
    ASSERT_EQ(provider.GetFavorites().size(), 1u);
    EXPECT_EQ(provider.GetFavorites()[0].path, usb);

    // A file of 2 bytes or less holds nothing and is deleted.
    for (const QByteArray& tiny : {QByteArray(), QByteArray("\xFF\xFE", 2)}) {
        // The second round writes a byte order mark and nothing else, the longest content that
        // still counts as empty.
        MakeFile(QStringLiteral("/FlashDisk/Data/Favorate.txt"), tiny);
        provider.LoadFavorites();
        EXPECT_FALSE(QFile::exists(Local(QStringLiteral("/FlashDisk/Data/Favorate.txt")))) << tiny.size();
    }
}

TEST(FavoritesFileTest, ParsingSkipsBrokenBlocksAndStopsAtTheLimit)
{
    const CFavoritesFile::Favorite a{QStringLiteral("a"), QStringLiteral("\\USB Storage\\a")};
    const CFavoritesFile::Favorite b{QStringLiteral("b"), QStringLiteral("\\USB Storage\\b")};
    struct Case {
        const char* what;
        QByteArray bytes;
        // The most favorites to return, not a number of bytes.
        size_t limit;
        std::vector<QString> names;
    };
    const QByteArray two = CFavoritesFile::Format({a, b});
    // Ten bytes off the end are five 16-bit characters, so the second path is cut short but its
    // entry is still read. A cut 12 bytes into the second block leaves no path, and that entry is
    // dropped. An empty name or a path of 300 characters costs one block, and reading goes on with
    // the next.
    const Case cases[] = {
        {"two blocks", two, 10, {QStringLiteral("a"), QStringLiteral("b")}},
        {"the limit", two, 1, {QStringLiteral("a")}},
        {"cut in the second path", two.left(two.size() - 10), 10, {QStringLiteral("a"), QStringLiteral("b")}},
        {"cut before the second path", two.left(CFavoritesFile::FormatBlock(0, a).size() + 12), 10,
         {QStringLiteral("a")}},
        {"an odd byte at the end", two + QByteArray(1, 'x'), 10, {QStringLiteral("a"), QStringLiteral("b")}},
        {"an empty name", CFavoritesFile::Format({{QString(), a.path}, b}), 10, {QStringLiteral("b")}},
        {"a path too long", CFavoritesFile::Format({{QStringLiteral("x"), Repeat('p', 300)}, b}), 10,
         {QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QString> names;
        for (const auto& favorite : CFavoritesFile::Parse(c.bytes, c.limit))
            names.push_back(favorite.name);
        EXPECT_EQ(names, c.names);
    }
}

// The explorers as the screen builder makes them from their records.
class ExplorerGridTest : public ExplorerTest {
protected:
    void SetUp() override
    {
        ExplorerTest::SetUp();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        image = QImage(320, 240, QImage::Format_RGB32);
        // The painter has to be active on the image before the screen is built around it.
        painter.begin(&image);
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 320, 240, nullptr);
        host->SetScreenType(CGraphic::kScreenTypeBase);
        host->SetObjectIdMap(new CObjectContainer);
    }
    void TearDown() override
    {
        // The screen goes first, since its grids still use the painter, the recipes and the shared
        // containers. The painter ends next, and the services are reset last, before the mirror is
        // removed.
        host.reset();
        painter.end();
        CRcpInfoMediator::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ExplorerTest::TearDown();
    }

    static ExplorerRecord Record(uint8_t kind, uint8_t rows = 5)
    {
        ExplorerRecord record;
        record.kind = kind;
        // Kind 1 builds the recipe file explorer, 2 the recipe explorer and 3 the file explorer.
        // Just the last one gets a footer here.
        record.footer = kind == 3;
        record.table.rows = rows;
        record.table.height = 140;
        record.table.columnWidths = {150, 60};
        record.columns.resize(2);
        record.columns[1].kind = CRecordFileObj::kSizeText;
        return record;
    }
    CDataGridFileExplorer* Build(const ExplorerRecord& record, CScreen::Viewer viewer)
    {
        const QByteArray body = testsupport::WriteExplorerRecord(record);
        DumpScreenSeed(testsupport::WriteObjectList({testsupport::ObjectRecord(OBJCAT_DATAGRID, GRID_FILEVIEWER, body)}),
                       false);
        bool touched = false;
        // The result is kept apart from the grid, because a record can be understood only in part
        // and still be built. A test that cares has to check both.
        understood = CGraphicFactory()._CreateIndirectDataGridObject(
            host.get(), {reinterpret_cast<const uint8_t*>(body.constData()), size_t(body.size())}, GRID_FILEVIEWER,
            0, 0, touched);
        // Null when the screen holds no such explorer in this viewer slot, which the tests check
        // before they go on.
        auto* grid = dynamic_cast<CDataGridFileExplorer*>(host->GetViewer(viewer));
        if (grid) {
            grid->Open();
            // Set after Open, so words that the grid writes while opening are not collected.
            grid->SetWordWriter([this](uint32_t address, uint16_t value) { writes.emplace_back(address, value); });
            Refresh(grid);
        }
        return grid;
    }
    static void Refresh(CDataGridFileExplorer* grid)
    {
        QRegion region;
        // Draws only if the grid reports something to redraw, as a screen's cycle would.
        if (grid->MakeDrawRegion(&region, true))
            grid->Draw(&region);
    }
    static void Select(CDataGridFileExplorer* grid, int row)
    {
        // Leaves exactly one row selected, without a touch and without the actions a touch would
        // run.
        grid->ClearSelectedList();
        grid->AddSelectedComp(grid->GetCompAt(row));
    }
    // A touch on the row as the screen hands it on: the actions the grid
    // finds there run, and the finger leaves.
    static void Touch(CDataGridFileExplorer* grid, int row)
    {
        std::vector<CObjectAction*> actions;
        bool hit = false;
        // The actions are collected first and run afterwards, since an action may change the very
        // rows that were searched.
        grid->FindAction(grid->GetCompAt(row)->GetScreenRect().center(), &hit, actions, nullptr,
                         nullptr);
        for (CObjectAction* action : actions)
            action->DoAction(0, nullptr);
        // A point outside the grid tells it that the finger has left. The actions are still in the
        // vector but are not run a second time.
        grid->FindAction(QPoint(-1, -1), &hit, actions, nullptr, nullptr);
    }
    static QString RowName(CDataGridFileExplorer* grid, int row)
    {
        CRecordObj* record = nullptr;
        grid->GetCompAt(row)->GetRecord(&record);
        auto* file = dynamic_cast<CRecordFileObj*>(record);
        // An empty string means that the row is empty or its record is no file record. Otherwise
        // this is the name as shown, with its folder mark and possibly cut.
        return file && file->IsFilled() ? file->Name() : QString();
    }

    QImage image;
    QPainter painter;
    // Declared after the painter and so destroyed before it, should a test end without the usual
    // teardown.
    std::unique_ptr<CBaseScreen> host;
    bool understood = false;
    std::vector<std::pair<uint32_t, uint16_t>> writes;
};

TEST_F(ExplorerGridTest, RecipeFileCommandsWriteSourceBlockAndCommandInThatOrder)
{
    // A folder with the name of a recipe file. It must not be offered as one.
    MakeFolder(QStringLiteral("/USB Storage/Nim_Recipe/Fvr00099.CSV"));
    for (const char* name : {"Fvr00012.CSV", "Fvr00013_Mixer.CSVE", "Fvr12.CSV", "Fvr0001x.CSV", "Fvr00014-x.CSV",
                             "Fvr65535.CSV", "Fvr70000.CSV"})
        MakeFile(QStringLiteral("/USB Storage/Nim_Recipe/") + QLatin1String(name), "Date,x\r\n");
    // Eight rows let all seven files fit on one page, so the search by name below does not have to
    // turn pages.
    CDataGridFileExplorer* grid = Build(Record(1, 8), CScreen::FileExplorer);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(understood);
    EXPECT_EQ(grid->GetObjType(), 0x0D060001u);
    EXPECT_EQ(RowName(grid, 1), QStringLiteral("<DIR> USB Storage"));
    Select(grid, 1);
    ASSERT_TRUE(grid->OpenSelected());
    Refresh(grid);

    struct Case {
        QString name;
        uint16_t command;
        // The expected address and value pairs, in the order of writing. An empty list means the
        // command is refused and nothing at all may be written.
        std::vector<std::pair<uint32_t, uint16_t>> words;
    };
    // A usable name has five digits directly after Fvr, then the extension or an underscore with a
    // title: Fvr00013_Mixer.CSVE gives block 13. The command word comes last, so source and block
    // are in place when it arrives. The number 70000 would wrap to 70000 - 65536 = 4464 in a
    // 16-bit word.
    const Case cases[] = {
        {QStringLiteral("Fvr00012.CSV"), 1, {{HS_RECIPE_SOURCE, 1}, {HS_RECIPE_BLOCK_ID, 12}, {HS_RECIPE_COMMAND, 4}}},
        {QStringLiteral("Fvr00012.CSV"), 0, {{HS_RECIPE_SOURCE, 1}, {HS_RECIPE_BLOCK_ID, 12}, {HS_RECIPE_COMMAND, 2}}},
        {QStringLiteral("Fvr00013_Mixer.CSVE"), 0,
         {{HS_RECIPE_SOURCE, 1}, {HS_RECIPE_BLOCK_ID, 13}, {HS_RECIPE_COMMAND, 2}}},
        {QStringLiteral("Fvr0001x.CSV"), 1, {}},
        {QStringLiteral("Fvr00014-x.CSV"), 1, {}},
        {QStringLiteral("Fvr12.CSV"), 1, {}},
        {QStringLiteral("Fvr00012.CSV"), 4, {}},  // a block command on a file
        // The block word holds 16 bits: the largest number is the last one
        // a name reaches, and a larger one is refused, not cut to file 4464.
        {QStringLiteral("Fvr65535.CSV"), 0,
         {{HS_RECIPE_SOURCE, 1}, {HS_RECIPE_BLOCK_ID, 65535}, {HS_RECIPE_COMMAND, 2}}},
        {QStringLiteral("Fvr70000.CSV"), 0, {}},
        {QStringLiteral("Fvr70000.CSV"), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " command " + std::to_string(c.command));
        // Rows are found by their shown name, so the cases do not depend on the sort order. A name
        // that is not on the page leaves -1 and stops the test.
        int row = -1;
        for (int r = 0; r < 8; ++r)
            row = RowName(grid, r) == c.name ? r : row;
        ASSERT_GE(row, 0);
        Select(grid, row);
        // Words left from the case before would otherwise be counted as this one's.
        writes.clear();
        EXPECT_EQ(grid->IssueRecipeCommand(c.command), !c.words.empty());
        EXPECT_EQ(writes, c.words);
    }
    // A folder named like a recipe file is not listed below the storages.
    for (int r = 0; r < 8; ++r)
        EXPECT_NE(RowName(grid, r), QStringLiteral("<DIR> Fvr00099.CSV"));

    // The recipe file's whole path goes to the recipe editor.
    Select(grid, 2);
    QString path = QStringLiteral("untouched");
    ASSERT_TRUE(grid->GetSelectedPath(path));
    EXPECT_EQ(path, grid->GetDataProvider() ? static_cast<CFileExpProvider*>(grid->GetDataProvider())->GetCurrentFolder() +
                                                   QStringLiteral("\\") + RowName(grid, 2)
                                             : QString());
    grid->ClearSelectedList();
    // Set again so that the check can tell an untouched string from one that was cleared on
    // failure.
    path = QStringLiteral("untouched");
    EXPECT_FALSE(grid->GetSelectedPath(path));
    EXPECT_EQ(path, QStringLiteral("untouched"));
    writes.clear();
    // With nothing selected even a valid command is refused before the first word is written.
    EXPECT_FALSE(grid->IssueRecipeCommand(1));
    EXPECT_TRUE(writes.empty());
}

TEST_F(ExplorerGridTest, OnlyTheFileExplorerSwitchesTheMoviePlayerOnWhileItIsDrawn)
{
    MakeFolder(QStringLiteral("/Storage Card/Movie"));
    CProjectProperty* property = CProjectProperty::GetInstance();
    for (uint8_t kind : {1, 3}) {
        SCOPED_TRACE(kind == 3 ? "file explorer" : "recipe file explorer");
        // The old screen is destroyed in this assignment, so the switches are cleared after it. An
        // explorer that closes late then cannot disturb the next round.
        host = std::make_unique<CBaseScreen>(&painter, 0x10001, 320, 240, nullptr);
        property->EnableGraphicRecipe(false);
        property->EnableGraphicMoviePlayer(false);
        CDataGridFileExplorer* grid =
            Build(Record(kind), kind == 3 ? CScreen::FileExpObj : CScreen::FileExplorer);
        ASSERT_NE(grid, nullptr);
        EXPECT_TRUE(property->IsEnabledGraphicRecipe()) << "every explorer drawn";
        EXPECT_EQ(property->IsEnabledMoviePlayer(), kind == 3);
        // Closing the grid alone must switch the player off, while the screen is still there.
        grid->Close();
        EXPECT_FALSE(property->IsEnabledMoviePlayer()) << "off with the explorer";
    }
}

TEST_F(ExplorerGridTest, TheFileExplorerOpensLongFolderNamesByTheirWholeName)
{
    // With 60 characters the folder is shown cut to 45 and three dots, and no folder of that shown
    // name exists. Opening works only if the grid uses the whole name. The folder mark in front
    // does not count towards the 45.
    const QString longName = Repeat('d', 60);
    MakeFolder(QStringLiteral("/Storage Card/") + longName);
    MakeFile(QStringLiteral("/Storage Card/") + longName + QStringLiteral("/inside.txt"), "1");
    CDataGridFileExplorer* grid = Build(Record(3), CScreen::FileExpObj);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("<DIR> Storage Card"));
    Select(grid, 0);
    ASSERT_TRUE(grid->OpenSelected());
    Refresh(grid);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("<DIR> ") + Repeat('d', 45) + QStringLiteral("..."));
    Select(grid, 0);
    QString path;
    // The path is built from the whole name too, not from the text in the row.
    ASSERT_TRUE(grid->GetSelectedPath(path));
    EXPECT_TRUE(path.endsWith(QStringLiteral("\\Storage Card\\") + longName));
    ASSERT_TRUE(grid->OpenSelected());
    Refresh(grid);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("inside.txt"));
    // The touch that chose the folder selected nothing of what it holds: a
    // task or a touch on the first entry acts on what the user chooses.
    EXPECT_TRUE(grid->GetSelectedComp().empty());
    EXPECT_TRUE(grid->GetDataProvider()->GetSelection().empty());

    // Select all marks every entry of the folder, shown at the next refresh.
    grid->SelectAll();
    Refresh(grid);
    EXPECT_EQ(grid->GetSelectedComp().size(), 1u);
    EXPECT_EQ(grid->GetDataProvider()->GetSelection().size(), 1u);
}

TEST_F(ExplorerGridTest, TitlesAndFootersDefaultAndTheFilterListStopsAtAnAbsentEntry)
{
    ExplorerRecord record = Record(3);
    // The count says 3, but the list ends at the absent second entry: the
    // bytes of a third one that follow are not a filter.
    record.filterCount = 3;
    record.filters = {{1, 1, 1, QStringLiteral("*.txt")},
                      {0, 0, 0, QString()},
                      {1, 1, 1, QStringLiteral("*.csv")}};
    CDataGridFileExplorer* grid = Build(record, CScreen::FileExpObj);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(understood);
    auto* provider = dynamic_cast<CFileExpProvider*>(grid->GetDataProvider());
    ASSERT_NE(provider, nullptr);
    // The first entry of the list is the filter in force once the grid is built.
    EXPECT_EQ(provider->GetFilterText(), QStringLiteral("*.txt"));
    auto* title = dynamic_cast<CCellTextObj*>(grid->GetHeaderCells().at(0));
    auto* footer = dynamic_cast<CCellTextObj*>(grid->GetFooterCells().at(0));
    ASSERT_TRUE(title && footer);
    EXPECT_EQ(title->GetShownText(), QStringLiteral("File Explorer"));
    EXPECT_EQ(footer->GetShownText(), QStringLiteral("<*> Favorite"));
    EXPECT_EQ(grid->GetHeaderCells().size(), 1u) << "kind 3 has one title cell";

    // An index column shows each entry's number in the folder.
    record.table.columnWidths = {150, 60};
    // The second column now shows a number instead of the size, so the cell to look at is cell 1
    // of each row.
    record.columns[1].kind = CRecordFileObj::kIndexText;
    record.id = 4;
    record.depth = 4;
    record.filters.clear();
    grid = Build(record, CScreen::FileExpObj);
    ASSERT_NE(grid, nullptr);
    for (int row = 0; row < 2; ++row) {
        auto* rowObject = dynamic_cast<CRowObj*>(grid->GetCompAt(row));
        ASSERT_NE(rowObject, nullptr);
        auto* index = dynamic_cast<CCellTextBase*>(rowObject->GetCellAt(1));
        ASSERT_NE(index, nullptr);
        // Counting starts at 0: the first storage shows "0" and the second "1".
        EXPECT_EQ(index->GetShownText(), QString::number(row));
    }

    // A filter that names another folder is refused; the grid is still built.
    record.filters = {{1, 1, 1, QStringLiteral("..\\..\\*")}};
    record.id = 2;
    record.depth = 2;
    grid = Build(record, CScreen::FileExpObj);
    ASSERT_NE(grid, nullptr);
    // The refused text leaves the provider's default in place, so the explorer lists everything.
    EXPECT_EQ(static_cast<CFileExpProvider*>(grid->GetDataProvider())->GetFilterText(), QStringLiteral("*"));

    // Subtype 7 builds the same explorer, and an unknown column kind makes
    // the result false.
    record = Record(1);
    record.columns[1].kind = 9;
    record.depth = 3;
    // The returned grid is not looked at. What counts is the result that Build stored.
    Build(record, CScreen::FileExplorer);
    EXPECT_FALSE(understood);
}

TEST_F(ExplorerGridTest, TheRecipeExplorerWalksRecipesAndBlocks)
{
    CRcpInfoMediator* mediator = CRcpInfoMediator::Instance();
    auto recipe = std::make_unique<CInternalRecipeInfo>(7, 0, 0x12, 2, 4, 9, 0);
    recipe->SetRecipeName(QStringLiteral("Mixer"));
    // The mediator gets a plain pointer and the test keeps ownership. That is why the recipe can
    // still be examined after the screen has gone.
    mediator->AddRecipeInfo(recipe.get(), 7);

    CDeviceInfo view;
    view.m_bInternal = 1;
    view.m_Device.m_nAccessType = DEV_TYPE_WORD;
    ExplorerRecord record = Record(2);
    // The record points to this local device, so it has to exist until Build has written the
    // record out.
    record.device = &view;
    CDataGridFileExplorer* grid = Build(record, CScreen::RecipeExplorer);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("<RCP> 7"));
    // There is one recipe, so the second row stays empty.
    EXPECT_EQ(RowName(grid, 1), QString());
    EXPECT_TRUE(CProjectProperty::GetInstance()->IsEnabledGraphicRecipe());

    // Block commands act only on blocks.
    writes.clear();
    Select(grid, 0);
    // The selected row is a recipe and not a block, so the command is refused without a single
    // word.
    EXPECT_FALSE(grid->IssueRecipeCommand(4));
    EXPECT_TRUE(writes.empty());
    ASSERT_TRUE(grid->OpenSelected());
    Refresh(grid);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral(".."));
    EXPECT_EQ(RowName(grid, 1), QStringLiteral("<BLK> 0"));
    // Five rows take ".." and blocks 0 to 3, so the next page begins with block 4. Just the first
    // page has the ".." row.
    EXPECT_EQ(RowName(grid, 4), QStringLiteral("<BLK> 3"));
    grid->PageDown();
    Refresh(grid);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("<BLK> 4"));

    struct Case {
        // The command as the grid is asked for it, and below it the value that must reach the
        // command word. The two differ, for example 4 is written as 21.
        uint16_t command;
        uint16_t word;
    };
    for (const Case& c : {Case{2, 5}, Case{3, 3}, Case{4, 21}, Case{5, 19}, Case{6, 53}, Case{7, 51}, Case{9, 1}}) {
        Select(grid, 0);
        writes.clear();
        // The result is false although all four words are written, unlike for recipe files. The
        // written words are therefore the proof here, not the result.
        EXPECT_FALSE(grid->IssueRecipeCommand(c.command));
        // The source is 0 here and 1 for recipe files. The recipe number is written as well, and
        // the command again comes last.
        const std::vector<std::pair<uint32_t, uint16_t>> expected{
            {HS_RECIPE_SOURCE, 0}, {HS_RECIPE_ID, 7}, {HS_RECIPE_BLOCK_ID, 4}, {HS_RECIPE_COMMAND, c.word}};
        EXPECT_EQ(writes, expected) << "command " << c.command;
    }

    // ".." goes back to the recipe list, from its first page.
    grid->PageUp();
    Refresh(grid);
    Select(grid, 0);
    ASSERT_TRUE(grid->OpenSelected());
    EXPECT_EQ(grid->GetPageFirst(), 0u);
    Refresh(grid);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("<RCP> 7"));

    // The recipe gave back the explorer's device when the screen went.
    ASSERT_NE(recipe->GetIntrDevInfo(), nullptr);
    // Destroys the screen before the teardown does, so that the recipe can be checked afterwards.
    // The teardown then resets an empty pointer, which does nothing.
    host.reset();
    EXPECT_EQ(recipe->GetIntrDevInfo(), nullptr);
}

// A touch on the block list in the refresh right after Open showed it still
// holds when the next refreshes have run, so Open acts on it: ".." leads
// back to the recipe list.
TEST_F(ExplorerGridTest, ATouchOnTheListOpenJustShowedHoldsUntilTheNextOpen)
{
    CRcpInfoMediator* mediator = CRcpInfoMediator::Instance();
    auto recipe = std::make_unique<CInternalRecipeInfo>(7, 0, 0x12, 2, 4, 9, 0);
    mediator->AddRecipeInfo(recipe.get(), 7);
    CDataGridFileExplorer* grid = Build(Record(2), CScreen::RecipeExplorer);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(RowName(grid, 0), QStringLiteral("<RCP> 7"));

    // Touches instead of Select, because this test is about the selection that the grid makes
    // itself.
    Touch(grid, 0);
    ASSERT_TRUE(grid->OpenSelected());
    Refresh(grid);
    ASSERT_EQ(RowName(grid, 0), QStringLiteral(".."));
    // Comes right after the refresh that first showed the block list, with no other refresh in
    // between. Clearing the old list's selection late would wipe out this touch too.
    Touch(grid, 0);
    ASSERT_EQ(grid->GetSelectedComp().size(), 1u);
    // Two more refreshes, so that a selection dropped one cycle late is noticed as well.
    Refresh(grid);
    Refresh(grid);
    EXPECT_EQ(grid->GetSelectedComp(), std::vector<CGridComponent*>{grid->GetCompAt(0)})
        << "the touch holds";
    EXPECT_TRUE(grid->OpenSelected());
    Refresh(grid);
    EXPECT_EQ(RowName(grid, 0), QStringLiteral("<RCP> 7"));
}

}  // namespace
