/*
 * Gives a test an image folder it can fill and caches that have seen nothing yet. SetUp() makes
 * the folder and points the product's image path at it before it starts the image manager, the
 * image cache and the font cache. A test then calls Library() for the records and ImageFile() for
 * the bytes, and asks m_cache for the result. TearDown() resets the singletons in the reverse
 * order, so no bitmap or record reaches the next test.
 */
#pragma once

#include "kernit/resources/ImageManager.h"
#include "kernit/tests/ResourceFixture.h"
#include "testsupport/EncodedImage.h"
#include "testsupport/ImageLibWriter.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"

#include <QImage>

// A mirror with an image folder, the image library and fresh image and font
// caches.
class ImageCacheTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        MakeFolder(QStringLiteral("/FlashDisk/image"));
        CProductInfo::SetPath(PATH_IMAGE, Panel(QStringLiteral("\\FlashDisk\\image\\")));
        CImageManager::ResetForTesting();
        CImageManager::Instance()->Init();
        m_cache = CImageBufferManager::Instance();
        m_cache->Init(1);
        CFontBufferManager::Instance()->Init();
    }
    void TearDown() override
    {
        CFontBufferManager::ResetForTesting();
        CImageBufferManager::ResetForTesting();
        CImageManager::ResetForTesting();
        ResourceTest::TearDown();
    }

    // The image library's records, and the sizes the project uses.
    void Library(const std::vector<testsupport::ImageRecord>& images,
                 const std::vector<testsupport::ImageInfoBlock>& sizes = {}) const
    {
        // A failed ASSERT leaves this helper but not the test that called it, which goes on
        // without the library.
        CImageManager* library = CImageManager::GetInstance();
        ASSERT_TRUE(library->LoadImgLibFile(
            DataFile(QStringLiteral("imageLib.dat"), testsupport::WriteImageLibFile(images))));
        if (!sizes.empty()) {
            ASSERT_TRUE(library->LoadImgInfoFile(
                DataFile(QStringLiteral("image_info.dat"), testsupport::WriteImageInfoFile(sizes))));
        }
    }

    void ImageFile(uint32_t id, const QByteArray& bytes) const
    {
        // Eight upper-case hex digits with leading zeros: id 0x11 is looked for as 00000011.
        MakeFile(QStringLiteral("/FlashDisk/image/") + QString::asprintf("%08X", id), bytes);
    }

    static QByteArray Encoded(const QImage& image, const char* format)
    {
        return testsupport::EncodedImage(image, format);
    }

    // A picture of w x h in one colour, with its left column in another.
    static QImage Picture(int width, int height, QRgb color, QRgb left)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        for (int y = 0; y < height; ++y)
            image.setPixel(0, y, left);
        return image;
    }

    CImageBufferManager* m_cache = nullptr;
};
