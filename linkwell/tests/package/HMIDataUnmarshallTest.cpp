/*
 * Writes small packages to disk, unpacks them and compares the resulting files byte for byte. A
 * test joins parts made by PackagePart and passes them to Unpack, which saves them as the package
 * file and runs CHMIDataUnmarshall over it. Results are read from the return value, the files
 * below the data and image folders, handedBack, and the errors the recording poster collects.
 * Those errors pile up within a test, so a second run either clears them first or looks only at
 * the last ones.
 */
#include "linkwell/package/HMIDataUnmarshall.h"

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/tests/SampleFiles.h"
#include "platform/Poster.h"
#include "testsupport/DownloadPackage.h"
#include "testsupport/SeedDump.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using testsupport::PackageImage;
using testsupport::PackagePart;

// A missing file and an empty one both give an empty array. The tests therefore compare against
// content that is not empty, and ask QFile::exists where absence is the point.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A package file in a temporary project, its data and image folders, and the
// errors the unpacking reports to the main window.
class DownloadPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        CProductInfo::SetMainWindow(0x31);
        // The text is copied into a QString inside the handler, so errors never holds on to the
        // pointer in lParam.
        poster.SetSendHandler([this](const platform::PostedMessage& m) {
            if (m.message == UM_DOWNLOAD_ERROR)
                errors.push_back({m.wParam, QString::fromUtf16(reinterpret_cast<const char16_t*>(m.lParam))});
            return intptr_t{0};
        });
    }
    void TearDown() override { CProductInfo::ResetForTesting(); }

    // False means that the package could not be stored or that the unpacking failed. WriteOnly
    // truncates the file, which matters after a failed run because the old package is then still
    // there.
    bool Unpack(const QByteArray& package)
    {
        testsupport::DumpSeed("download_package", reinterpret_cast<const uint8_t*>(package.constData()),
                              static_cast<size_t>(package.size()));
        QFile file(packagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size())
            return false;
        // Closing flushes what QFile still buffers. Unmarshall opens the package by its path and
        // could otherwise see it too short.
        file.close();
        CHMIDataUnmarshall unmarshall(dataFolder, imageFolder);
        return unmarshall.Unmarshall(packagePath, handedBack);
    }

    QString DataFile(const QString& name) const { return dataFolder + QLatin1Char('/') + name; }

    struct Error {
        uintptr_t kind;
        QString text;
        bool operator==(const Error&) const = default;
    };

    // Members are built in the order of declaration, and the three paths below are taken from this
    // directory, so it must stay ahead of them.
    QTemporaryDir dir;
    const QString dataFolder = dir.filePath(QStringLiteral("FlashDisk/data"));
    const QString imageFolder = dir.filePath(QStringLiteral("FlashDisk/image"));
    const QString packagePath = dir.filePath(QStringLiteral("download.pkg"));
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    std::vector<Error> errors;
    QByteArray handedBack;
};

TEST_F(DownloadPackage, TheSampleProjectsFilesBecomeTheirDataFiles)
{
    // Each of the sample project's data files travels as the data of the part
    // its name stands for.
    const std::map<QString, uint16_t> typeOfName = linktest::PartTypesByName();
    std::map<QString, QByteArray> expected;
    QByteArray package;
    for (const auto& [name, bytes] : linktest::SampleProjectFiles()) {
        const auto type = typeOfName.find(name);
        // A project file without a part type does not travel in a package, so it is left out of
        // the package and of the expectation alike.
        if (type == typeOfName.end())
            continue;
        const QByteArray part = PackagePart(type->second, 1, bytes);
        package += part;
        // The whole part is expected, not just bytes: a data file keeps the part's header in front
        // of the data.
        expected[name] = part;
    }
    // Without enough matching names the comparison loop below would pass having checked next to
    // nothing.
    ASSERT_GE(expected.size(), 10u);
    // An extended screen is named by its number in decimal.
    EXPECT_EQ(CHMIDataUnmarshall::PartFileName(0x1500), QStringLiteral("21extscreen.dat"));
    // The upper byte of 0x1500 is 0x15, decimal 21, which gives the number in the file name.
    const QByteArray extended = PackagePart(0x1500, 2, QByteArray("screens"));
    package += extended;
    expected[QStringLiteral("21extscreen.dat")] = extended;
    const QByteArray back = PackagePart(CHMIDataUnmarshall::kHandBackPart, 0, QByteArray("\x01\x02", 2));
    package += back;

    ASSERT_TRUE(Unpack(package));
    for (const auto& [name, part] : expected)
        EXPECT_EQ(ReadFile(DataFile(name)), part) << name.toStdString();
    EXPECT_EQ(handedBack, back);
    // A complete unpack deletes the package; a failed one leaves it in place, as the test of
    // images without bytes checks.
    EXPECT_FALSE(QFile::exists(packagePath));
    EXPECT_TRUE(errors.empty());
}

TEST_F(DownloadPackage, PartsOfNoKnownTypeAreSkippedByTheirLength)
{
    const QByteArray property = PackagePart(0xFF02, 1, QByteArray("property"));
    // Its data looks like a part: it must not be read as one.
    const QByteArray unknown = PackagePart(0xFF0D, 1, PackagePart(0xFF03, 1, QByteArray("text")));
    const QByteArray script = PackagePart(0xFF0C, 1, QByteArray("script"));
    ASSERT_TRUE(Unpack(property + unknown + script));
    EXPECT_EQ(ReadFile(DataFile(QStringLiteral("property.dat"))), property);
    EXPECT_EQ(ReadFile(DataFile(QStringLiteral("script.dat"))), script);
    // This file would appear if the 0xFF03 part nested in the unknown part's data had been
    // unpacked.
    EXPECT_FALSE(QFile::exists(DataFile(QStringLiteral("text.dat"))));
    // The reported position lies just past the unknown part's eight-byte header, and its type is
    // reported in decimal: 0xFF0D is 65293.
    const QString position = QString::number(property.size() + 8);
    EXPECT_EQ(errors, (std::vector<Error>{{CHMIDataUnmarshall::kPartTypeError,
                                           QStringLiteral("Unknown Part Type:65293 Pos:") + position}}));

    // A last part of no known type ends the package at its size, whatever
    // length it claims.
    errors.clear();
    // Two data bytes stand against a claimed length of 0x7FFFFFFF. The skip stops at the end of
    // the package, and the run still succeeds with one error.
    ASSERT_TRUE(Unpack(property + PackagePart(0x0700, 0, QByteArray("xy"), 0x7FFFFFFF)));
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(DownloadPackage, APackageCutShortFails)
{
    const QByteArray property = PackagePart(0xFF02, 1, QByteArray("property"));
    // Ten bytes keep the second part's header and only two of the four bytes of "text".
    EXPECT_FALSE(Unpack(property + PackagePart(0xFF03, 1, QByteArray("text")).left(10)));
    EXPECT_EQ(errors.back().text, QStringLiteral("File Read Size Invalid"));
    // Five bytes do not even fill one header.
    EXPECT_FALSE(Unpack(property.left(5)));

    // Unpack would create the package file first, so these two cases call Unmarshall directly.
    CHMIDataUnmarshall unmarshall(dataFolder, imageFolder);
    EXPECT_FALSE(unmarshall.Unmarshall(dir.filePath(QStringLiteral("missing.pkg")), handedBack));
    EXPECT_FALSE(unmarshall.Unmarshall(QString(), handedBack));
    // size() is unsigned: with fewer than two errors, size() - 2 would wrap to a huge index.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2], (Error{CHMIDataUnmarshall::kFileError, QStringLiteral("File Open Fail")}));
    EXPECT_EQ(errors.back(), (Error{CHMIDataUnmarshall::kFileError, QStringLiteral("No File Name")}));
}

TEST_F(DownloadPackage, TheImageLibrarySplitsIntoImageFilesAndItsIndex)
{
    const PackageImage first{0x1A2B, QByteArray("BM first picture"), {{1, 2}, {}}, true};
    const PackageImage second{0x00FF00C0, QByteArray(300, '\x7E'), {}, false};
    const QByteArray part = PackagePart(CHMIDataUnmarshall::kImageLibraryPart, 2,
                                        testsupport::PackageImageLibrary({first, second}));
    ASSERT_TRUE(Unpack(part));
    // An image file is named by its number in eight upper-case hex digits, padded with zeros and
    // without an extension: 0x1A2B becomes 00001A2B.
    EXPECT_EQ(ReadFile(imageFolder + QStringLiteral("/00001A2B")), first.bytes);
    EXPECT_EQ(ReadFile(imageFolder + QStringLiteral("/00FF00C0")), second.bytes);
    EXPECT_EQ(ReadFile(DataFile(QStringLiteral("imageLib.dat"))),
              part.left(8) + testsupport::PackageImageRecord(first) + testsupport::PackageImageRecord(second));
}

TEST_F(DownloadPackage, AnImageWithoutBytesIsAFailedWrite)
{
    const PackageImage good{1, QByteArray("picture"), {}, false};
    const PackageImage empty{2, QByteArray(), {}, false};
    const PackageImage cutShort{3, QByteArray("abc"), {}, false, 1000};
    for (const PackageImage& bad : {empty, cutShort}) {
        // The bad image stands between two good ones, and a property part follows the library, so
        // going on after the failure would show in the index or as property.dat.
        const QByteArray part =
            PackagePart(CHMIDataUnmarshall::kImageLibraryPart, 3, testsupport::PackageImageLibrary({good, bad, good}));
        EXPECT_FALSE(Unpack(part + PackagePart(0xFF02, 1, QByteArray("property"))));
        // What came before is written, with its index; nothing after.
        EXPECT_EQ(ReadFile(imageFolder + QStringLiteral("/00000001")), good.bytes);
        EXPECT_FALSE(QFile::exists(imageFolder + QStringLiteral("/00000002")));
        // One record only: the good image after the bad one is not added. In the second round the
        // index of the first round has to be replaced, not extended.
        EXPECT_EQ(ReadFile(DataFile(QStringLiteral("imageLib.dat"))), part.left(8) + testsupport::PackageImageRecord(good));
        EXPECT_FALSE(QFile::exists(DataFile(QStringLiteral("property.dat"))));
        EXPECT_TRUE(QFile::exists(packagePath));
    }
}

}  // namespace
