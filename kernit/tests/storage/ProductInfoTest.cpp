/*
 * Checks the static tables of CProductInfo: the path entries, the filters that tell which actions,
 * objects and script functions are unavailable, and the product names that BL.inf can replace.
 * This state is shared by the whole process, so the tests without a fixture call ResetForTesting
 * before they look at anything. The filter tests put a recording poster in place of the real one
 * and read back the notices. The name tests write a BL.inf into the mirror first and then ask for
 * names, which is when its contents have to show up.
 */
#include "include/UserMessages.h"
#include "kernit/tests/MirrorFixture.h"

#include "platform/Poster.h"

using ProductInfoTest = MirrorTest;

namespace {

// Copies the entry into a QString, so the text survives a later SetPath on the same code. A null
// pointer gets a visible marker, because a QString built from null would compare equal to an empty
// entry.
QString Entry(int code)
{
    const QChar* text = CProductInfo::GetPath(code);
    return text ? QString(text) : QStringLiteral("<null>");
}

}  // namespace

TEST(PathTable, StartValuesAndCodesOutsideTheTable)
{
    CProductInfo::ResetForTesting();
    // Codes 0 and 65 lie just outside the table and give a null pointer, unlike an entry that
    // merely has no text.
    EXPECT_EQ(CProductInfo::GetPath(0), nullptr);
    EXPECT_EQ(CProductInfo::GetPath(65), nullptr);
    EXPECT_EQ(Entry(PATH_PRJSAVE), QStringLiteral("\\FlashDisk\\data\\"));
    EXPECT_EQ(Entry(PATH_RESOURCE), QStringLiteral("\\FlashDisk\\resources"));
    EXPECT_EQ(Entry(PATH_SCRFILETEMP), QStringLiteral("\\windows\\temporaryfiles\\screenfiles\\"));
    EXPECT_EQ(Entry(PATH_ULOGDIRNAME), QStringLiteral("OPLog\\"));
    // These two have no start text: they are empty, but not null.
    EXPECT_EQ(Entry(PATH_IMAGE), QString());
    EXPECT_EQ(Entry(PATH_ULOG), QString());
}

TEST(PathTable, RootRebasesItsEntriesOnly)
{
    CProductInfo::ResetForTesting();
    // Used as plain text; nothing has to exist there. It has no trailing separator because the
    // rebased entries bring their own leading one.
    const QString r = QStringLiteral("/tmp/R");
    CProductInfo::SetPath(PATH_PRJROOT, r);
    // Setting the root also makes it the PATH_TEMP entry, and the two temporary folders hang below
    // that. This is why PATH_SCRFILETEMP loses its "\windows" start and becomes root +
    // "\temporaryfiles\screenfiles\". Being on a card is no guide to what moves: PATH_CFCARD
    // follows the root, PATH_CF2CARD does not.
    const std::pair<int, QString> expected[] = {
        {PATH_PRJROOT, r},
        {PATH_PRJSAVE, r + "\\FlashDisk\\data\\"},
        {PATH_PLCDRVS, r + "\\FlashDisk\\PLCDrvs\\"},
        {PATH_FLASHDISK, r + "\\FlashDisk\\"},
        {PATH_USB, r + "\\USB Storage\\"},
        {PATH_CFCARD, r + "\\Storage Card\\"},
        {PATH_SDCARD, r + "\\SD Storage\\"},
        {PATH_TEMP, r},
        {PATH_DOWNLOADTEMP, r + "\\temporaryfiles\\"},
        {PATH_SCRFILETEMP, r + "\\temporaryfiles\\screenfiles\\"},
        // not rebased
        {PATH_CONFIG, "\\FlashDisk\\"},
        {PATH_CF2CARD, "\\Storage Card2\\"},
        {PATH_ENGINEROOT, "\\FlashDisk\\TovuProduct\\"},
    };
    for (const auto& [code, text] : expected)
        EXPECT_EQ(Entry(code), text) << code;
}

TEST(PathTable, SetPathTakesOnlyTheCodesItSets)
{
    CProductInfo::ResetForTesting();
    // Fixed entries keep their start value whatever is given.
    for (int code : {PATH_PRJSAVE, PATH_BGIMAGE, PATH_USB2, PATH_DOWNLOADTEMP, PATH_FLASHDIRNAME, PATH_ULOGDIRNAME}) {
        const QString before = Entry(code);
        CProductInfo::SetPath(code, QStringLiteral("X"));
        EXPECT_EQ(Entry(code), before) << code;
    }
    // Nothing is compared after these two calls; they must simply return for codes that have no
    // entry.
    CProductInfo::SetPath(0, QStringLiteral("X"));
    CProductInfo::SetPath(65, QStringLiteral("X"));

    // These take the given text unchanged. PATH_USB is among them although the root rebases it
    // too, so a direct setting can replace a derived one.
    for (int code : {PATH_CONFIG, PATH_USB, PATH_ENGINEBACKUP, PATH_IMAGE, PATH_ALRBIN, PATH_ULOG}) {
        CProductInfo::SetPath(code, QStringLiteral("\\New\\"));
        EXPECT_EQ(Entry(code), QStringLiteral("\\New\\")) << code;
    }
    // PATH_DOWNLOADTEMP refused a direct change above; it moves through PATH_TEMP, which rebuilds
    // both folders below it.
    CProductInfo::SetPath(PATH_TEMP, QStringLiteral("T"));
    EXPECT_EQ(Entry(PATH_DOWNLOADTEMP), QStringLiteral("T\\temporaryfiles\\"));
    EXPECT_EQ(Entry(PATH_SCRFILETEMP), QStringLiteral("T\\temporaryfiles\\screenfiles\\"));
}

TEST(CapabilityFilters, ActionsPostTheirNotice)
{
    // The poster is declared before the scope, so the scope ends first, while the recorder it
    // refers to still exists.
    platform::RecordingPoster poster;
    platform::ScopedPoster scope(poster);
    CProductInfo::ResetForTesting();
    CProductInfo::SetMainWindow(42);
    // The result serves twice: as the expected return value and as the number of messages
    // expected.
    struct Case {
        uint8_t kind, sub;
        int result;
    };
    // Kinds 24, 26, 29 and 89 are tried with unrelated sub numbers and reported each time, while
    // for 75, 61, 73 and 255 the sub number decides: 75 with 7 is unavailable, 75 with 8 is not.
    // Kind 27 lies between two reported kinds and must stay available.
    const Case cases[] = {
        {75, 7, 1}, {75, 2, 1}, {75, 8, 0}, {75, 1, 0}, {24, 0, 1}, {26, 200, 1}, {29, 3, 1}, {89, 9, 1},
        {61, 0, 1}, {61, 1, 1}, {61, 2, 0}, {73, 4, 1}, {73, 3, 0}, {255, 255, 1}, {255, 0, 0}, {0, 0, 0},
        {27, 0, 0},
    };
    for (const Case& c : cases) {
        poster.Clear();
        EXPECT_EQ(CProductInfo::IsUnavailableActObj(c.kind, c.sub), c.result) << int(c.kind) << "," << int(c.sub);
        // Has to stop the test on a mismatch, since front() on an empty list is undefined.
        ASSERT_EQ(poster.Messages().size(), size_t(c.result)) << int(c.kind) << "," << int(c.sub);
        if (c.result) {
            const platform::PostedMessage m = poster.Messages().front();
            EXPECT_EQ(m.window, 42u);
            EXPECT_EQ(m.message, UM_UNSUPPORTED_ACTION);
            EXPECT_EQ(m.wParam, 0u);
            EXPECT_EQ(m.lParam, 0);
            // The notice is posted to the queue, not sent, so the filter does not wait for the
            // window to handle it.
            EXPECT_FALSE(m.sent);
        }
    }
}

TEST(CapabilityFilters, DrawObjectsAndScriptFunctions)
{
    platform::RecordingPoster poster;
    platform::ScopedPoster scope(poster);
    CProductInfo::ResetForTesting();
    CProductInfo::SetMainWindow(7);

    // A switch of subtype 68 is unavailable but raises no notice, and the same subtype in category
    // 2 is available.
    EXPECT_EQ(CProductInfo::IsUnavailableDrawObj(OBJCAT_SWITCH, 68), 1);
    EXPECT_EQ(CProductInfo::IsUnavailableDrawObj(OBJCAT_SWITCH, 67), 0);
    EXPECT_EQ(CProductInfo::IsUnavailableDrawObj(2, 68), 0);
    EXPECT_TRUE(poster.Messages().empty());
    // Category 16 is unavailable for the lowest, a middle and the highest subtype, and here one
    // notice per call goes to the main window.
    for (uint8_t subtype : {0, 68, 255}) {
        poster.Clear();
        EXPECT_EQ(CProductInfo::IsUnavailableDrawObj(16, subtype), 1);
        EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{UM_UNSUPPORTED_ITEM});
        EXPECT_EQ(poster.Messages().front().window, 7u);
    }

    // The loop above leaves its last notice behind, which would break the check for silence at the
    // end.
    poster.Clear();
    // Walks every number from 0 to 20, so a function wrongly switched off is noticed as well as
    // one wrongly left on. Script functions are filtered without a notice.
    for (int f = 0; f <= 20; ++f) {
        const bool off = f == SF_NOTIFY_HOST || f == SF_PRINT_SCREEN || f == SF_PRINT || f == SF_NOP4 ||
                         f == SF_NOP5 || f == SF_NOP6 || f == SF_SET_CLOCK || f == SF_BACKLIGHT ||
                         f == SF_WRITE_TO_IO || f == SF_READ_FROM_IO;
        EXPECT_EQ(CProductInfo::IsUnavailableScriptFunc(f), off ? 1 : 0) << f;
    }
    EXPECT_TRUE(poster.Messages().empty());
}

TEST_F(ProductInfoTest, BuiltInRowsWithoutBlInf)
{
    // Rows run from 0 to 9. Row 0 exists with an empty name, whereas row 10 gives a null pointer.
    ASSERT_NE(CProductInfo::tGetProductInfo(1), nullptr);
    EXPECT_EQ(CProductInfo::ProductName(1), QStringLiteral("Nim-Runtime"));
    EXPECT_EQ(CProductInfo::ProductName(0), QString());
    EXPECT_EQ(CProductInfo::ProductName(9), QStringLiteral("wNim"));
    EXPECT_EQ(QString::fromUtf16(CProductInfo::tGetProductInfo(3)->maker), QStringLiteral("Tovu"));
    EXPECT_EQ(CProductInfo::tGetProductInfo(10), nullptr);
}

// BL.inf lives in the configuration folder ("\FlashDisk\"), which the root does
// not rebase: it is still read from inside the mirror.
TEST_F(ProductInfoTest, BlInfRenamesRows)
{
    // The map holds the rows worth checking after the file is read, including ones that must keep
    // their built-in name.
    struct Case {
        const char* name;
        QByteArray text;
        std::map<uint32_t, QString> rows;
    };
    // The first line is skipped as a header whatever it holds, so "3,Foo" alone renames nothing,
    // and a file without a carriage return renames nothing either. "\," stands for a comma inside
    // a name. The 26 letters are cut to 19. The length 10 in the zero byte case covers eight
    // characters of text, the written zero and the literal's own ending zero; without it
    // QByteArray would stop at the first zero.
    const Case cases[] = {
        {"one row", "No,Name\r\n3,Foo", {{3, "Foo"}, {1, "Nim-Runtime"}, {2, "Nim-Builder"}}},
        {"trimmed, escaped, several", "hdr\r\n 1 , Run\\,time \r\n9,Panel\r\n", {{1, "Run,time"}, {9, "Panel"}}},
        {"no carriage return at all", "h\n3,Foo", {{3, "Farview"}}},
        {"header only", "3,Foo\r\n", {{3, "Farview"}}},
        {"single-field line skipped", "h\r\n3\r\n4,Sim", {{3, "Farview"}, {4, "Sim"}}},
        {"rows outside 0-9 ignored", "h\r\n10,X\r\n-1,Y\r\n12345678901234,Z\r\n2,B", {{2, "B"}, {9, "wNim"}}},
        {"name cut to the field", "h\r\n5,ABCDEFGHIJKLMNOPQRSTUVWXYZ", {{5, "ABCDEFGHIJKLMNOPQRS"}}},
        {"embedded zero byte", QByteArray("h\r\n3,Foo\0", 10), {{3, "Farview"}}},
        {"last line of one character", "h\r\n3,Foo\r\n7", {{3, "Foo"}, {7, "Nim-CSVViewer"}}},
    };
    for (const Case& c : cases) {
        // The reset drops the names of the previous case and the root as well, so the root has to
        // be set again before a name is asked for.
        CProductInfo::ResetForTesting();
        CProductInfo::SetPath(PATH_PRJROOT, m_root);
        MakeFolder(QStringLiteral("/FlashDisk"));
        MakeFile(QStringLiteral("/FlashDisk/BL.inf"), c.text);
        for (const auto& [row, name] : c.rows)
            EXPECT_EQ(CProductInfo::ProductName(row), name) << c.name << " row " << row;
        // Stays null even in the case whose file has a row numbered 10: the file renames rows but
        // does not add them.
        EXPECT_EQ(CProductInfo::tGetProductInfo(10), nullptr) << c.name;
    }
}

TEST_F(ProductInfoTest, BlInfIsFoundWhateverItsCase)
{
    // Folder and file both differ in case from "\FlashDisk\BL.inf".
    MakeFolder(QStringLiteral("/flashdisk"));
    MakeFile(QStringLiteral("/flashdisk/bl.INF"), "h\r\n3,Foo");
    EXPECT_EQ(CProductInfo::ProductName(3), QStringLiteral("Foo"));
}
