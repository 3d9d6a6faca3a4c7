/*
 * Checks an image table that is filled in two steps: a library file gives each image its type,
 * size, flags and coloured categories, and an info file adds pixel dimensions to images already in
 * the table. The fixture tests write both files from sample data, load them through the shared
 * manager and compare what it hands back; that manager is reset before and after each test. The
 * last tests hand cut or altered bytes straight to the parsers of a manager of their own and count
 * the debug lines.
 */
#include "kernit/resources/ImageManager.h"

#include "kernit/tests/ResourceFixture.h"
#include "testsupport/ImageLibWriter.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::ImageInfoBlock;
using testsupport::ImageRecord;

namespace {

// Opens up the parsers for tests that hand them bytes of their own.
class OpenImageManager : public CImageManager {
public:
    using CImageManager::ParseImgExtDataInfo;
    using CImageManager::ParseImgLibInfo;
};

const std::vector<ImageRecord>& SampleImages()
{
    // The low bits of the flags hold the category count, as 0x03 for three categories. The second
    // row shows the other bits: 0x38 is 0x08, 0x10 and 0x20, and the user colour it announces adds
    // four bytes to the usual ten.
    static const std::vector<ImageRecord> images = {
        {0x10, 1, false, false, std::nullopt, 1234, {}},                   // flags 0x00: 10 bytes
        {0x20, 2, true, true, 0x00FF00FF, 99, {}},                          // flags 0x38: 14 bytes
        {0x30, 3, false, false, std::nullopt, 7,                            // flags 0x03
         {{4, true, {0x111111, 0x222222}}, {1, false, {}}, {2, false, {1, 2, 3, 4, 5}}}},
        {0x10, 9, false, false, std::nullopt, 1, {}},                       // a later record of 0x10
        {0x40, 4, false, true, 0x0000FF00, 8,                               // a category index twice
         {{6, false, {0xA}}, {6, true, {0xB, 0xC}}, {3, false, {0xD}}}},
        {0xFFFFFFFF, 0xFF, true, false, std::nullopt, 0xFFFFFFFF, {}},
    };
    return images;
}

class ImageManagerTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        CImageManager::ResetForTesting();
        // The path must be set before Init, which takes PATH_IMAGE over as the default image path.
        // The reset comes before Instance, so the pointer belongs to the fresh state.
        CProductInfo::SetPath(PATH_IMAGE, Panel(QStringLiteral("\\FlashDisk\\image\\")));
        m_images = CImageManager::Instance();
        m_images->Init();
    }
    void TearDown() override
    {
        CImageManager::ResetForTesting();
        ResourceTest::TearDown();
    }

    void LoadSample() const
    {
        ASSERT_TRUE(m_images->LoadImgLibFile(
            DataFile(QStringLiteral("imageLib.dat"), testsupport::WriteImageLibFile(SampleImages()))));
    }

    // Borrowed from the singleton and fetched again in each SetUp; the fixture never deletes it.
    CImageManager* m_images = nullptr;
};

TEST_F(ImageManagerTest, RecordsAreReadByTheirFlags)
{
    LoadSample();
    struct Case {
        uint32_t id;
        uint8_t type;
        uint32_t size;
        bool direct, transparent, userTrans;
        COLORREF userColor;
        uint8_t categories;
    };
    // The row for 0x10 expects type 1 and size 1234, not the 9 and 1 of the later record: the
    // first record of an id wins.
    for (const Case& c : std::vector<Case>{{0x10, 1, 1234, false, false, false, 0, 0},
                                           {0x20, 2, 99, true, true, true, 0x00FF00FF, 0},
                                           {0x30, 3, 7, false, false, false, 0, 3},
                                           {0x40, 4, 8, false, true, true, 0x0000FF00, 3},
                                           {0xFFFFFFFF, 0xFF, 0xFFFFFFFF, true, false, false, 0, 0}}) {
        SCOPED_TRACE(c.id);
        const CImageInfo* image = m_images->GetImageInfo(c.id);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetImgType(), c.type);
        EXPECT_EQ(image->GetImgSize(), c.size);
        EXPECT_EQ(image->IsDirectDraw(), c.direct);
        EXPECT_EQ(image->IsTransparent(), c.transparent);
        EXPECT_EQ(image->GetCategoryCount(), c.categories);
        // A marker value: GetUserTrans must leave the colour alone when it returns false, so the
        // marker has to survive for images without a user colour.
        COLORREF color = 0xDEADBEEF;
        EXPECT_EQ(image->GetUserTrans(color), c.userTrans);
        EXPECT_EQ(color, c.userTrans ? c.userColor : 0xDEADBEEF);
    }
    EXPECT_EQ(m_images->GetImageInfo(0x11), nullptr);

    std::vector<uint64_t> list;
    // An entry has the id in the upper 32 bits and the type in the lower ones, so 0x30 of type 3
    // is 0x0000003000000003. The call for the unknown id 0x31 neither adds an entry nor clears the
    // list.
    m_images->GetImgList(0x30, list);
    m_images->GetImgList(0x31, list);
    EXPECT_EQ(list, (std::vector<uint64_t>{0x30ull << 32 | 3}));
}

TEST_F(ImageManagerTest, CategoriesKeepTheirColours)
{
    LoadSample();
    const CImageInfo* image = m_images->GetImageInfo(0x30);
    ASSERT_NE(image, nullptr);

    const CCategoryInfo* gradient = image->GetCategoryInfo(4);
    ASSERT_NE(gradient, nullptr);
    EXPECT_TRUE(gradient->IsGradient());
    ASSERT_EQ(gradient->GetCount(), 2);
    EXPECT_EQ(gradient->GetColorList()[1], 0x222222u);

    // A category without colours is still found, but its colour list is null. Index 3 below,
    // absent from the record, gives a null category instead.
    const CCategoryInfo* empty = image->GetCategoryInfo(1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetCount(), 0);
    EXPECT_EQ(empty->GetColorList(), nullptr);

    const CCategoryInfo* five = image->GetCategoryInfo(2);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(std::vector<COLORREF>(five->GetColorList(), five->GetColorList() + five->GetCount()),
              (std::vector<COLORREF>{1, 2, 3, 4, 5}));
    EXPECT_EQ(image->GetCategoryInfo(3), nullptr);
    EXPECT_EQ(m_images->GetImageInfo(0x10)->GetCategoryInfo(0), nullptr);

    // The list is a new array that the caller must free, hence the unique_ptr. It comes in
    // ascending order although the record holds 4, 1, 2.
    std::unique_ptr<uint8_t[]> indexes(image->GetCategoryTypeList());
    ASSERT_NE(indexes, nullptr);
    EXPECT_EQ((std::vector<uint8_t>(indexes.get(), indexes.get() + 3)), (std::vector<uint8_t>{1, 2, 4}));

    // Index 6 twice: the first category stays, and the list, sized by the
    // count of the record, ends in a zero where the second one would be.
    const CImageInfo* twice = m_images->GetImageInfo(0x40);
    ASSERT_NE(twice, nullptr);
    ASSERT_NE(twice->GetCategoryInfo(6), nullptr);
    EXPECT_EQ(twice->GetCategoryInfo(6)->GetCount(), 1);
    EXPECT_EQ(twice->GetCategoryInfo(6)->GetColorList()[0], 0xAu);
    indexes.reset(twice->GetCategoryTypeList());
    EXPECT_EQ((std::vector<uint8_t>(indexes.get(), indexes.get() + 3)), (std::vector<uint8_t>{3, 6, 0}));
    EXPECT_EQ(m_images->GetImageInfo(0x10)->GetCategoryTypeList(), nullptr);
}

TEST(CategoryInfo, CountBoundsTheColours)
{
    CCategoryInfo category;
    EXPECT_FALSE(category.AddColor(0, 1));  // no array yet
    category.SetCount(3);
    EXPECT_TRUE(category.AddColor(0, 10));
    EXPECT_TRUE(category.AddColor(2, 12));
    EXPECT_FALSE(category.AddColor(3, 13));
    category.SetCount(5);  // grows: the old colours stay, the new ones are zero
    EXPECT_EQ(std::vector<COLORREF>(category.GetColorList(), category.GetColorList() + 5),
              (std::vector<COLORREF>{10, 0, 12, 0, 0}));
    // Shrinking cuts the list from its end: colour 0 keeps its 10, and index 1, valid a moment
    // ago, is now refused. A count of zero gives up the array, so the category is back in its
    // first state.
    category.SetCount(1);
    EXPECT_EQ(category.GetCount(), 1);
    EXPECT_EQ(category.GetColorList()[0], 10u);
    EXPECT_FALSE(category.AddColor(1, 11));
    category.SetCount(0);
    EXPECT_EQ(category.GetColorList(), nullptr);
    EXPECT_FALSE(category.AddColor(0, 1));
}

TEST_F(ImageManagerTest, SizesComeFromTheFirstTwoBlocks)
{
    LoadSample();
    // The skipped first block still counts as one of the two that are read. Id 0x99 has no image
    // in the table, but its three sizes must be stepped over, or the record of 0x10 behind it
    // would be read from the wrong place.
    const std::vector<ImageInfoBlock> blocks = {
        {2, 0, {}},  // another kind: passed over by its head
        {1, 0, {{0x30, {{16, 16}, {32, 24}}}, {0x99, {{1, 1}, {2, 2}, {3, 3}}}, {0x10, {{640, 480}}}}},
        {1, 0, {{0x20, {{8, 8}}}}},  // a third block is never read
    };
    ASSERT_TRUE(m_images->LoadImgInfoFile(
        DataFile(QStringLiteral("image_info.dat"), testsupport::WriteImageInfoFile(blocks))));

    auto sizes = [&](uint32_t id) {
        std::vector<std::pair<int, int>> out;
        for (const _tagIMGSIZE& s : m_images->GetImageInfo(id)->GetImageSizeInfo())
            out.emplace_back(s.width, s.height);
        return out;
    };
    EXPECT_EQ(sizes(0x30), (std::vector<std::pair<int, int>>{{16, 16}, {32, 24}}));
    EXPECT_EQ(sizes(0x10), (std::vector<std::pair<int, int>>{{640, 480}}));
    EXPECT_TRUE(sizes(0x20).empty());
    EXPECT_EQ(m_images->GetImageInfo(0x99), nullptr);

    std::vector<uint64_t> list;
    // The two images that received sizes are listed, in ascending id order although the block
    // holds 0x30 first.
    m_images->GetImgList(list, false);
    EXPECT_EQ(list, (std::vector<uint64_t>{0x10ull << 32 | 1, 0x30ull << 32 | 3}));
}

TEST_F(ImageManagerTest, EndOffsetStopsBeforeTheNextBlock)
{
    LoadSample();
    const std::vector<ImageInfoBlock> blocks = {{1, 0, {{0x30, {{16, 16}}}}}, {1, 0, {{0x10, {{8, 8}}}}}};
    // The length of a file with just the first block equals the offset at which the second block
    // starts in the full file. Stored as the end offset, it makes the loader stop there, so 0x10
    // gets no size although its bytes follow.
    const QByteArray one = testsupport::WriteImageInfoFile({blocks[0]});
    ASSERT_TRUE(m_images->LoadImgInfoFile(DataFile(QStringLiteral("image_info.dat"),
                                                   testsupport::WriteImageInfoFile(blocks, uint32_t(one.size())))));
    EXPECT_EQ(m_images->GetImageInfo(0x30)->GetImageSizeInfo().size(), 1u);
    EXPECT_TRUE(m_images->GetImageInfo(0x10)->GetImageSizeInfo().empty());
}

TEST_F(ImageManagerTest, InitEmptiesTheTableAndTakesTheImageFolder)
{
    LoadSample();
    EXPECT_EQ(m_images->GetDefaultImagePath(), Panel(QStringLiteral("\\FlashDisk\\image\\")));
    // Gives the folder a value first, so that the empty one after Init shows that Init cleared it.
    m_images->SetImageDir(m_images->GetDefaultImagePath());
    const CImageInfo* held = m_images->GetImageInfo(0x30);
    ASSERT_NE(held, nullptr);

    CProductInfo::SetPath(PATH_IMAGE, Panel(QStringLiteral("\\FlashDisk\\other\\")));
    m_images->Init();
    EXPECT_EQ(m_images->GetImageInfo(0x30), nullptr);
    EXPECT_EQ(m_images->GetImageDir(), QString());
    EXPECT_EQ(m_images->GetDefaultImagePath(), Panel(QStringLiteral("\\FlashDisk\\other\\")));
    EXPECT_EQ(held->GetImgType(), 3);  // a record handed out before stays usable

    EXPECT_FALSE(m_images->LoadImgLibFile(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("none.dat")));
    EXPECT_FALSE(m_images->LoadImgInfoFile(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("none.dat")));
}

// Every cut of a sound file keeps the whole records before the cut with the
// fields they have in the whole file, writes one debug line and never reads
// past the bytes given (exact-size copies, so ASan sees an over-read).
TEST(ImageFiles, ShortFilesKeepWholeRecordsAndLog)
{
    const QByteArray lib = testsupport::WriteImageLibFile(SampleImages());
    OpenImageManager reference;
    reference.ParseImgLibInfo(reinterpret_cast<const uint8_t*>(lib.constData()), size_t(lib.size()));
    for (qsizetype cut = 0; cut < lib.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> bytes(lib.begin(), lib.begin() + cut);
        OpenImageManager images;
        DebugCapture log;
        images.ParseImgLibInfo(bytes.data(), bytes.size());
        EXPECT_EQ(log.lines.size(), 1);
        for (const ImageRecord& r : SampleImages()) {
            const CImageInfo* image = images.GetImageInfo(r.id);
            if (!image)
                continue;
            const CImageInfo* whole = reference.GetImageInfo(r.id);
            EXPECT_EQ(image->GetImgType(), whole->GetImgType());
            EXPECT_EQ(image->GetImgSize(), whole->GetImgSize());
            // Indexes 0 to 7 take in every category index of the sample, the highest being 6. Both
            // lookups must agree on null, so a record kept without one of its categories fails
            // here.
            for (uint8_t index = 0; index < 8; ++index) {
                const CCategoryInfo* c = image->GetCategoryInfo(index);
                const CCategoryInfo* w = whole->GetCategoryInfo(index);
                ASSERT_EQ(c == nullptr, w == nullptr);
                if (c) {
                    EXPECT_EQ(c->GetCount(), w->GetCount());
                }
            }
        }
    }

    const QByteArray info = testsupport::WriteImageInfoFile(
        {{2, 3, {}}, {1, 0, {{0x30, {{16, 16}, {32, 24}}}, {0x99, {{1, 1}}}, {0x10, {{640, 480}}}}}});
    for (qsizetype cut = 0; cut < info.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> bytes(info.begin(), info.begin() + cut);
        OpenImageManager images;
        // The library is parsed before the capture starts, so the one expected line comes from the
        // info parser.
        images.ParseImgLibInfo(reinterpret_cast<const uint8_t*>(lib.constData()), size_t(lib.size()));
        DebugCapture log;
        EXPECT_EQ(images.ParseImgExtDataInfo(bytes.data(), bytes.size()), bytes.size());
        EXPECT_EQ(log.lines.size(), 1);
        const size_t sizes30 = images.GetImageInfo(0x30)->GetImageSizeInfo().size();
        const size_t sizes10 = images.GetImageInfo(0x10)->GetImageSizeInfo().size();
        // The sizes of a record arrive together or not at all: with the cut inside 0x30 its list
        // stays empty, never just 16 by 16.
        EXPECT_TRUE(sizes30 == 0 || sizes30 == 2);
        EXPECT_TRUE(sizes10 == 0 || sizes10 == 1);
    }
}

// Counts that promise more than the file holds.
TEST(ImageFiles, LyingCountsAreRefused)
{
    QByteArray lib = testsupport::WriteImageLibFile({{0x10, 1, false, false, std::nullopt, 5, {}},
                                                     {0x30, 3, false, false, std::nullopt, 7, {{4, true, {1, 2}}}}});
    struct Case {
        const char* what;
        qsizetype at;
        uint8_t value;
        bool secondKept;
    };
    // The second record starts after the 8-byte header and the 10 bytes of the first, at offset
    // 18. Its flags lie at 18 + 5 = 23, the colour count of its category at 18 + 10 + 2 = 30.
    const qsizetype second = 8 + 10;
    // A false image count costs no record: both real ones are read before the bytes run out. The
    // other cases spoil the second record, which is dropped whole while 0x10 stays. Flags of 0x07
    // claim seven categories where one follows; 0x27 claims a user colour as well.
    for (const Case& c : std::vector<Case>{{"image count", 6, 0xFF, true},
                                           {"category count", second + 5, 0x07, false},
                                           {"colour count", second + 10 + 2, 0xFF, false},
                                           {"user colour and categories", second + 5, 0x27, false}}) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = lib;
        bytes[c.at] = char(c.value);
        OpenImageManager images;
        DebugCapture log;
        EXPECT_EQ(images.ParseImgLibInfo(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
                  1);
        EXPECT_EQ(log.lines.size(), 1);
        EXPECT_NE(images.GetImageInfo(0x10), nullptr);
        EXPECT_EQ(images.GetImageInfo(0x30) != nullptr, c.secondKept);
    }

    const std::vector<ImageInfoBlock> blocks = {{1, 0, {{0x30, {{16, 16}}}}}};
    QByteArray info = testsupport::WriteImageInfoFile(blocks);
    // One byte is changed per case. The counts claim two records or two sizes where the file holds
    // one, and the end offset no longer matches the data.
    for (const auto& [what, at, value] : std::vector<std::tuple<const char*, int, uint8_t>>{
             {"record count", 10, 2}, {"size count", 16, 2}, {"end offset", 3, 1}}) {
        SCOPED_TRACE(what);
        QByteArray bytes = info;
        bytes[at] = char(value);
        OpenImageManager images;
        DebugCapture log;
        images.ParseImgExtDataInfo(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        EXPECT_EQ(log.lines.size(), 1);
    }
}

}  // namespace
