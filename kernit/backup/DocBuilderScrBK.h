#pragma once

#include "kernit/backup/AbstractDocumentBuilder.h"

#include <QImage>

#include <functional>

// Saves a picture of the whole screen as a bitmap file: 8-bit palette
// pictures up to 8 bits per pixel, else the screen's own depth (16, 24 or 32
// bits). Rows are stored bottom-up and padded to 4 bytes.
//
// Results: 0 done, 1 no picture could be taken, 2 the file could not be written.
class CDocBuilderScrBK : public CAbstractDocumentBuilder {
public:
    // A picture of the screen and the screen's bits per pixel.
    struct ScreenGrab {
        QImage image;
        int bitsPerPixel = 32;
    };
    using ScreenSource = std::function<ScreenGrab()>;

    static constexpr unsigned long kNoBitmap = 1;
    static constexpr unsigned long kCannotWrite = 2;

    CDocBuilderScrBK();

    // The primary screen unless a test installs its own source (empty restores it).
    static void SetScreenSource(ScreenSource source);
    // The bitmap file of a picture, as this builder writes it; empty when the
    // picture is empty or of an unsupported depth.
    static QByteArray BitmapFileBytes(const QImage& image, int bitsPerPixel);

    bool IsValidDoc() override { return true; }
    unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) override;

protected:
    unsigned long _BuildDoc(const QString& path) override;
};
