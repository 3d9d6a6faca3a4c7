/*
 * Builds complete backup documents from recipe dumps, screen pictures and memo bitmaps, then reads
 * the written files back from the mirrored USB storage. SetUp points the three data paths there
 * and fixes the path code, and Build gives each builder the same time stamp, so the dated names
 * are known in advance. BuildDoc's code decides each case: 0 for success, another value for input
 * that must leave no new file behind. The screen and path code sources are static and shared by
 * the builders, so TearDown clears them.
 */
#include "kernit/tests/MirrorFixture.h"

#include "kernit/resources/DIBSectionLite.h"
#include "kernit/backup/DocBuilderMemBK.h"
#include "kernit/backup/DocBuilderRcpBK.h"
#include "kernit/backup/DocBuilderScrBK.h"
#include "platform/ByteReader.h"
#include "testsupport/RecipeDumpWriter.h"

namespace {

using testsupport::RecipeDump;

// A fixed time whose parts can be told apart in a name: the recipe files start with R094127, from
// 09 hours, 41 minutes and 27 seconds.
platform::LocalTime Stamp()
{
    platform::LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 15;
    t.hour = 9;
    t.minute = 41;
    t.second = 27;
    return t;
}

// The recipe, screen-capture and memo documents, each written whole into the
// dated tree of its data folder on the USB storage.
class WholeDocumentTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        MakeFolder(QStringLiteral("/USB Storage"));
        CProductInfo::SetPath(PATH_RECIPE, Panel(QStringLiteral("\\USB Storage\\Recipe\\")));
        CProductInfo::SetPath(PATH_SCRIMG, Panel(QStringLiteral("\\USB Storage\\Capture\\")));
        CProductInfo::SetPath(PATH_MEMO, Panel(QStringLiteral("\\USB Storage\\Memo\\")));
        // Answers the same code on each call, which lets the expected paths be constants.
        CAbstractDocumentBuilder::SetPathCodeSource([](int) { return uint8_t(0x04); });
    }
    void TearDown() override
    {
        // The screen test's source refers to its local variables. Clearing it here keeps it from
        // being called after they are gone, also when that test stops early.
        CDocBuilderScrBK::SetScreenSource({});
        CAbstractDocumentBuilder::SetPathCodeSource({});
        MirrorTest::TearDown();
    }

    unsigned long Build(CAbstractDocumentBuilder& builder)
    {
        // The builder gets a pointer to this local, which stays alive until BuildDoc has returned.
        const platform::LocalTime stamp = Stamp();
        builder.SetTimeStamp(&stamp);
        builder.DeviceWriter([this](uint32_t address, const void* data, uint32_t size, bool) {
            uint32_t value = 0;
            // Copies at most four bytes and never more than the write holds. The zero set before
            // fills whatever a shorter write leaves out.
            std::memcpy(&value, data, std::min<uint32_t>(size, 4));
            errorWrites.emplace_back(address, value);
        });
        return builder.BuildDoc();
    }

    unsigned long BuildRecipes(const QByteArray& dump, CDocBuilderRcpBK& builder)
    {
        if (!dump.isEmpty()) {  // an empty dump is not taken, so none is made
            // A heap copy that is not freed here, because the builder takes the dump over. It is
            // exactly as long as the data, which the cut-short dumps below depend on.
            auto* copy = new unsigned char[size_t(dump.size())];
            std::memcpy(copy, dump.constData(), size_t(dump.size()));
            builder.SetDataDump(nullptr, 0, copy, unsigned(dump.size()));
        }
        return Build(builder);
    }

    QStringList Files(const QString& rest) const { return FilesBelow(rest); }
    QByteArray Read(const QString& rest) const { return ReadBytes(rest); }

    std::vector<std::pair<uint32_t, uint32_t>> errorWrites;
};

// Stamp() as three folder levels, each repeating the last part of the one above: year, month and
// day, then day and hour, then hour and minute. The closing slash lets file names be appended
// directly.
const QString kDatedFolder = QStringLiteral("202403.15.ff/15.09.ff/09.41.ff/");

TEST_F(WholeDocumentTest, RecipesBecomeOneTableFilePerRecipe)
{
    for (const bool formA : {false, true}) {
        SCOPED_TRACE(formA ? "8-bit count" : "16-bit count");
        // Both rounds produce the same file names. Without this, the second round could pass on
        // files left by the first.
        QDir(Local(QStringLiteral("/USB Storage/Recipe"))).removeRecursively();
        RecipeDump dump;
        dump.formA = formA;
        dump.configId = 0x1234ABCD5678ULL;
        // Three kinds of name entry: recipe 1 has a text, recipe 5 has an empty one and is written
        // as "unnamed", and 300 belongs to no recipe and must not lead to a file. Recipe 9 has no
        // entry at all.
        dump.names = {{1, QStringLiteral("Bread")}, {5, QString()}, {300, QStringLiteral("not a recipe")}};
        // Values are stored block after block, but the file has one column per block and one row
        // per entry. Here 3 entries in 2 blocks are stored as -1, 2, 3 and then 40, 50, -60, and
        // come out as the rows "-1 40", "2 50" and "3 -60". In recipe 5, 4000000000 is beyond the
        // signed 32-bit range, so it shows that type 34 is read as unsigned.
        dump.recipes = {RecipeDump::Recipe{1, 17, 3, 2, {-1, 2, 3, 40, 50, -60}, {}},
                        RecipeDump::Recipe{5, 34, 1, 3, {4000000000, 7, 0}, {}},
                        RecipeDump::Recipe{9, 18, 1, 1, {65535}, {}}};
        CDocBuilderRcpBK builder;
        ASSERT_EQ(BuildRecipes(dump.Build(), builder), 0u);
        EXPECT_EQ(Files(QStringLiteral("/USB Storage/Recipe")),
                  (QStringList{kDatedFolder + QStringLiteral("R0941270-001.CSV"),
                               kDatedFolder + QStringLiteral("R0941270-005.CSV"),
                               kDatedFolder + QStringLiteral("R0941270-009.CSV")}));
        EXPECT_EQ(builder.GetFilePaths().size(), 3u);

        const QString folder = QStringLiteral("/USB Storage/Recipe/") + kDatedFolder;
        // The text begins with a byte-order mark and separates fields by tabs despite the CSV
        // name. The recipe number has two digits here but three in the file name, and the
        // configuration ID is in lower-case hexadecimal.
        EXPECT_EQ(ReadUtf16(folder + QStringLiteral("R0941270-001.CSV")),
                  QStringLiteral("\uFEFFConf. ID\t1234abcd5678\nRecipe num.\t01\nRecipe name\tBread\n"
                                 "Num. of blocks\t2\nNum. of entries\t3\nData type\t17\n"
                                 "Data type desc.\tSigned 16 bit\n0\t1\n-1\t40\n2\t50\n3\t-60\n"));
        EXPECT_EQ(ReadUtf16(folder + QStringLiteral("R0941270-005.CSV")),
                  QStringLiteral("\uFEFFConf. ID\t1234abcd5678\nRecipe num.\t05\nRecipe name\tunnamed\n"
                                 "Num. of blocks\t3\nNum. of entries\t1\nData type\t34\n"
                                 "Data type desc.\tUnsigned 32 bit\n0\t1\t2\n4000000000\t7\t0\n"));
        // A recipe without a name entry keeps an empty name.
        EXPECT_TRUE(ReadUtf16(folder + QStringLiteral("R0941270-009.CSV"))
                        .contains(QStringLiteral("Recipe name\t\nNum. of blocks\t1\n")));
    }
}

TEST_F(WholeDocumentTest, BadRecipeDumpsWriteNoFile)
{
    // Builds a fresh valid recipe for each case, so the one change made by the case is the sole
    // reason for the failure.
    const auto good = [] { return RecipeDump::Recipe{1, 17, 2, 2, {1, 2, 3, 4}, {}}; };
    struct Case {
        const char* name;
        std::function<void(RecipeDump&)> change;
        unsigned long code;
    };
    // A value out of range in a recipe has its own code: 53 for entries, 54 for blocks, 55 for the
    // type. Whatever points or runs outside the dump gives 43, as does a name that is too long.
    const std::vector<Case> cases = {
        {"too many entries", [](RecipeDump& d) { d.formA = true; d.recipes[0].entries = 10001; }, 53},
        {"too many blocks", [](RecipeDump& d) { d.formA = true; d.recipes[0].blocks = 256; }, 54},
        {"unknown data type", [](RecipeDump& d) { d.recipes[0].type = 19; }, 55},
        {"offset past the dump", [](RecipeDump& d) { d.recipes[0].offset = 5000; }, 43},
        {"data running past the dump", [](RecipeDump& d) { d.recipes[0].offset = 20; }, 43},
        {"offset near 4 GiB", [](RecipeDump& d) { d.recipes[0].offset = 0xFFFFFFF0; }, 43},
        {"count past the descriptors", [](RecipeDump& d) { d.count = 0xFFFF; }, 43},
        {"name longer than allowed", [](RecipeDump& d) { d.names = {{1, QString(101, QLatin1Char('n'))}}; }, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecipeDump dump;
        dump.recipes = {good()};
        c.change(dump);
        CDocBuilderRcpBK builder;
        EXPECT_EQ(BuildRecipes(dump.Build(), builder), c.code);
        // Checked on the disk and in the builder's own list, since a failed build must neither
        // write a file nor report one.
        EXPECT_TRUE(Files(QStringLiteral("/USB Storage/Recipe")).isEmpty());
        EXPECT_TRUE(builder.GetFilePaths().empty());
    }
    // Cut short anywhere, the dump never reads past its end.
    RecipeDump dump;
    dump.names = {{1, QStringLiteral("A")}};
    dump.recipes = {good()};
    const QByteArray whole = dump.Build();
    // Tries each proper prefix, from no dump at all to one that lacks just its last byte. As the
    // copy in BuildRecipes has exactly this length, a read past the end leaves the allocation,
    // where a memory checker can see it.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        CDocBuilderRcpBK builder;
        EXPECT_NE(BuildRecipes(whole.left(length), builder), 0u) << length;
    }
}

// The fields of a bitmap file's headers.
struct BitmapHeaders {
    uint32_t fileSize, offset, infoSize;
    int32_t width, height;
    uint16_t planes, bitCount;
    uint32_t compression, sizeImage;
};

BitmapHeaders ReadHeaders(const QByteArray& bytes)
{
    platform::ByteReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    BitmapHeaders h{};
    // The letters "BM" read as a little-endian number. The fields after it are read strictly in
    // file order, so a read cannot be moved or dropped without shifting those behind it.
    EXPECT_EQ(r.ReadU16(), 0x4D42u);
    h.fileSize = r.ReadU32();
    // Skips the reserved bytes between the file size and the pixel offset.
    r.Skip(4);
    h.offset = r.ReadU32();
    h.infoSize = r.ReadU32();
    h.width = r.ReadI32();
    h.height = r.ReadI32();
    h.planes = r.ReadU16();
    h.bitCount = r.ReadU16();
    h.compression = r.ReadU32();
    h.sizeImage = r.ReadU32();
    return h;
}

TEST_F(WholeDocumentTest, ScreenCapturesArePaddedBottomUpBitmaps)
{
    // line is the length of a stored row, rounded up to a multiple of 4 bytes: 101 pixels of 3
    // bytes are 303, stored as 304, 5 pixels of 2 bytes are 10, stored as 12, and 6 pixels of 1
    // byte are 6, stored as 8. colors is the palette size, 2 in the 8-bit case because the picture
    // has two colours.
    struct Case { int width, height, bits; uint32_t line; uint32_t colors; };
    for (const Case c : {Case{101, 3, 24, 304, 0}, Case{7, 5, 32, 28, 0}, Case{5, 2, 16, 12, 0},
                         Case{6, 2, 8, 8, 2}}) {
        SCOPED_TRACE(c.bits);
        QImage picture(c.width, c.height, QImage::Format_RGB32);
        picture.fill(qRgb(0x10, 0x20, 0x30));
        picture.setPixel(0, 0, qRgb(0xFF, 0x00, 0x00));  // top left, stored in the last row
        // The picture itself stays 32-bit, and c.bits alone asks for the depth of the file. Both
        // are captured by reference, so the source is valid for this round of the loop.
        CDocBuilderScrBK::SetScreenSource([&] { return CDocBuilderScrBK::ScreenGrab{picture, c.bits}; });
        CDocBuilderScrBK builder;
        // An explicit folder and name replace the dated tree, so the file can be read back from a
        // fixed path.
        builder.SetFilePath(Panel(QStringLiteral("\\USB Storage\\Capture\\")));
        builder.SetFileName(QStringLiteral("screen.bmp"));
        builder.SetReserveSize(0xFFFFFFFF);
        ASSERT_EQ(Build(builder), 0u);

        const QByteArray bytes = Read(QStringLiteral("/USB Storage/Capture/screen.bmp"));
        const BitmapHeaders h = ReadHeaders(bytes);
        // 54 is the 14-byte file header plus the 40-byte info header. In the 8-bit case the pixels
        // start at 58 + 4 * 2 = 66, behind two palette entries of four bytes.
        const uint32_t offset = c.bits == 8 ? 58 + 4 * c.colors : 54;
        EXPECT_EQ(h.offset, offset);
        EXPECT_EQ(h.sizeImage, c.line * uint32_t(c.height));
        EXPECT_EQ(h.fileSize, offset + c.line * uint32_t(c.height));
        // All rounds write to the same name. The first file has 54 + 3 * 304 = 966 bytes and the
        // second 194, so leftover bytes of a longer earlier file would show here.
        EXPECT_EQ(uint32_t(bytes.size()), h.fileSize);
        EXPECT_EQ(h.infoSize, 40u);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bitCount, c.bits);
        EXPECT_EQ(h.compression, 0u);
        // Rows of 4-byte pixels need no padding, so the size follows from the picture alone: 54 +
        // 7 * 5 * 4 = 194.
        if (c.bits == 32) {
            EXPECT_EQ(bytes.size(), 54 + c.width * c.height * 4);
        }

        // The file reads back as the same picture.
        CDIBSectionLite dib;
        ASSERT_TRUE(dib.Load(Local(QStringLiteral("/USB Storage/Capture/screen.bmp"))));
        const QImage back = dib.GetSafeHandle()->convertToFormat(QImage::Format_RGB32);
        // The one red pixel is at the top left, so a picture stored upside down or mirrored fails
        // here.
        EXPECT_EQ(back.pixel(0, 0), qRgb(0xFF, 0x00, 0x00));
        // 16-bit files keep five bits per channel, which loses the low bits of the fill colour.
        // The expected pixel takes the same way through RGB555, while the other depths are
        // compared exactly.
        EXPECT_EQ(back.pixel(c.width - 1, c.height - 1), picture.convertToFormat(QImage::Format_RGB32)
                                                             .convertToFormat(c.bits == 16 ? QImage::Format_RGB555
                                                                                           : QImage::Format_RGB32)
                                                             .convertToFormat(QImage::Format_RGB32)
                                                             .pixel(c.width - 1, c.height - 1));
    }
    // No picture of the screen: nothing is written.
    CDocBuilderScrBK::SetScreenSource([] { return CDocBuilderScrBK::ScreenGrab{}; });
    CDocBuilderScrBK builder;
    EXPECT_EQ(Build(builder), 1u);
    // The loop has left its screen.bmp in this folder, so that name is allowed and any other would
    // be a new file.
    EXPECT_TRUE(Files(QStringLiteral("/USB Storage/Capture")).isEmpty() ||
                Files(QStringLiteral("/USB Storage/Capture")) == QStringList{QStringLiteral("screen.bmp")});
}

TEST_F(WholeDocumentTest, MemoBitmapIsSavedInTheDatedTree)
{
    QImage memo(9, 4, QImage::Format_RGB32);
    memo.fill(qRgb(0xFF, 0xFF, 0xFF));
    // Off the centre in both directions: mirroring the 9 by 4 picture would move this pixel to
    // column 6 or to row 2.
    memo.setPixel(2, 1, qRgb(0, 0, 0));
    CDocBuilderMemBK builder;
    EXPECT_FALSE(builder.IsValidDoc());
    // Passes a pointer, so memo has to outlive the build.
    builder.SetBitmapInfo(&memo);
    ASSERT_EQ(Build(builder), 0u);
    const QStringList files = Files(QStringLiteral("/USB Storage/Memo"));
    // An ASSERT, because files[0] is used right below.
    ASSERT_EQ(files.size(), 1);
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.Load(Local(QStringLiteral("/USB Storage/Memo/") + files[0])));
    // QImage compares the format as well as the pixels, so the loaded bitmap is first brought to
    // the format of the memo.
    EXPECT_EQ(dib.GetSafeHandle()->convertToFormat(QImage::Format_RGB32), memo);

    // An empty bitmap fails and leaves no file behind.
    QImage empty;
    CDocBuilderMemBK failing;
    // The pointer is valid but the image behind it has no pixels, which is not the same as having
    // set no bitmap.
    failing.SetBitmapInfo(&empty);
    EXPECT_EQ(Build(failing), 1u);
    // The first memo must still be there, and nothing may have been added.
    EXPECT_EQ(Files(QStringLiteral("/USB Storage/Memo")), files);
}

}  // namespace
