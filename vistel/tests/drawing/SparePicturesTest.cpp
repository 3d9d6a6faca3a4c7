#include "vistel/drawing/SparePictures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Whether every page of the picture's pixels is in memory already: a
// prepared picture costs its taker no page fault.
bool AllPagesResident(const QImage& picture)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(picture.constBits()) & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(picture.constBits()) + uintptr_t(picture.sizeInBytes());
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0)
        return false;
    return std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
}

class SparePicturesTest : public ::testing::Test {
protected:
    void SetUp() override { CSparePictures::ClearForTesting(); }
    void TearDown() override { CSparePictures::ClearForTesting(); }
};

}  // namespace

TEST_F(SparePicturesTest, PreparedPicturesAreHandedOutWithTheirMemoryInPlace)
{
    const QSize screen(800, 600);
    CSparePictures::Prepare(screen, 3);
    EXPECT_EQ(CSparePictures::KeptCount(screen), 3u);
    // Preparing again only makes up what was taken.
    const QImage first = CSparePictures::Take(screen);
    EXPECT_TRUE(AllPagesResident(first));
    CSparePictures::Prepare(screen, 3);
    EXPECT_EQ(CSparePictures::KeptCount(screen), 3u);
    for (int i = 0; i < 3; ++i) {
        const QImage picture = CSparePictures::Take(screen);
        ASSERT_EQ(picture.size(), screen);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_TRUE(AllPagesResident(picture));
    }
    EXPECT_EQ(CSparePictures::KeptCount(screen), 0u);
    // None kept: a new picture of the size asked for.
    EXPECT_EQ(CSparePictures::Take(screen).size(), screen);
}

TEST_F(SparePicturesTest, KeepsOnlyPicturesOfItsOwnAndAtMostThree)
{
    const QSize popup(200, 100);
    QImage shared(popup, QImage::Format_RGB32);
    const QImage other = shared;  // another image shares its pixels
    CSparePictures::Keep(std::move(shared));
    CSparePictures::Keep(QImage(popup, QImage::Format_ARGB32));
    CSparePictures::Keep(QImage());
    EXPECT_EQ(CSparePictures::KeptCount(popup), 0u);

    // The oldest goes: a fourth picture pushes the first 800 x 600 one out.
    CSparePictures::Prepare(QSize(800, 600), 1);
    for (int i = 0; i < 3; ++i)
        CSparePictures::Keep(QImage(popup, QImage::Format_RGB32));
    EXPECT_EQ(CSparePictures::KeptCount(QSize(800, 600)), 0u);
    EXPECT_EQ(CSparePictures::KeptCount(popup), 3u);
    // Never more than can be kept, whatever is asked.
    CSparePictures::Prepare(popup, 10);
    EXPECT_EQ(CSparePictures::KeptCount(popup), 3u);
}
