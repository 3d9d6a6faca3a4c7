/*
 * Checks the hmidata merge functions and CScrDataFileInfo against files built byte by byte in a
 * temporary directory. The merge tests write a primary and a secondary input, merge them into one
 * output path, and compare the whole result with an expected image, so header, record count and
 * record order are all covered. The last test drives the reader directly, including duplicate,
 * truncated and unopenable input.
 */
#include "linkwell/package/HMIDataFileInfo.h"

#include "testsupport/DownloadPackage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::PackageImage;
using testsupport::PackagePart;

constexpr auto Le = &testsupport::LittleEndian;
constexpr auto ScreenRecord = &testsupport::PackageScreenRecord;

// The trailing block is sized by c and d: MonitorRecord(1, 2, 1, 0) gives 7 leading bytes plus 9,
// MonitorRecord(2, 1, 0, 3) gives 7 plus 6.
QByteArray MonitorRecord(uint8_t a, uint16_t b, uint16_t c, uint16_t d)
{
    return Le(a, 1) + Le(b, 2) + Le(c, 2) + Le(d, 2) + QByteArray(9 * c + 2 * d, static_cast<char>(a + b));
}

QByteArray Joined(const std::vector<QByteArray>& records)
{
    QByteArray all;
    for (const QByteArray& r : records)
        all += r;
    return all;
}

class DataFileMerge : public ::testing::Test {
protected:
    // The file is closed when the local QFile is destroyed on return, so the path can be read at
    // once. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QByteArray Output() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay declared before output, whose initializer calls dir.filePath.
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("merged.dat"));
};

TEST_F(DataFileMerge, ScreenRecordsComeFromThePrimaryAndTheSelectedOnesItLacks)
{
    // s2 and s2b share an id but differ in text and length, so the comparison shows which input
    // won.
    const QByteArray s1 = ScreenRecord(1, "one"), s2 = ScreenRecord(2, "two"), s2b = ScreenRecord(2, "TWO!");
    const QByteArray s3 = ScreenRecord(3, "three"), s4 = ScreenRecord(4, "");
    const QString primary = Write(QStringLiteral("primary.dat"), PackagePart(0x0200, 2, s2 + s1));
    const QString secondary = Write(QStringLiteral("secondary.dat"), PackagePart(0x0200, 3, s4 + s2b + s3));
    const std::vector<uint32_t> none;
    // Keys are the file kind shifted left by 8 bits plus the record id: 0x0200 and 3 give 0x20003.
    // Neither input holds 0x20009, and listing it must not fail the merge.
    const std::vector<uint32_t> third{0x20003, 0x20009};
    struct Case {
        const char* what;
        const std::vector<uint32_t>* keys;
        std::vector<QByteArray> records;
    };
    const Case cases[] = {
        {"no list: all the primary lacks", nullptr, {s1, s2, s3, s4}},
        {"empty list: nothing from the secondary", &none, {s1, s2}},
        {"a listed key", &third, {s1, s2, s3}},
    };
    // Every round writes the same output path, so leftovers from the four-record first case would
    // break the two-record second one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hmidata::MergeScreenData(primary, secondary, output, 0x0200, c.keys));
        const QByteArray body = Joined(c.records);
        EXPECT_EQ(Output(), PackagePart(0x0200, static_cast<uint16_t>(c.records.size()), body));
    }
}

TEST_F(DataFileMerge, ImageRecordsOfTheSecondaryAreAlwaysCandidates)
{
    const PackageImage a{5, {}, {{7}}, false, 10};
    const PackageImage b{9, {}, {}, true, 20};
    const QString primary = Write(QStringLiteral("primary.dat"),
                                  PackagePart(0xFF08, 1, testsupport::PackageImageRecord(b)));
    const QString secondary = Write(QStringLiteral("secondary.dat"),
                                    PackagePart(0xFF08, 1, testsupport::PackageImageRecord(a)));
    // With screen records an empty list shuts out the secondary; here its image 5 must still
    // appear, ahead of the primary's 9.
    const std::vector<uint32_t> none;
    ASSERT_TRUE(hmidata::MergeImageLib(primary, secondary, output, &none));
    EXPECT_EQ(Output(), PackagePart(0xFF08, 2, testsupport::PackageImageRecord(a) + testsupport::PackageImageRecord(b)));
}

TEST_F(DataFileMerge, MonitorDeviceFilesKeepTheirLongerHeader)
{
    // The first two fields are crossed so that sorting on the second alone would put m2 first; the
    // expected order is m1, m2.
    const QByteArray m1 = MonitorRecord(1, 2, 1, 0), m2 = MonitorRecord(2, 1, 0, 3);
    // These four bytes sit between the common header and the records, and must appear once in the
    // output, not once per input.
    const QByteArray tail = Le(1, 2) + Le(0, 2);
    const QString primary = Write(QStringLiteral("primary.dat"), PackagePart(0xFF0F, 1, tail + m2));
    const QString secondary = Write(QStringLiteral("secondary.dat"), PackagePart(0xFF0F, 1, tail + m1));
    ASSERT_TRUE(hmidata::MergeScrMonDev(primary, secondary, output, nullptr));
    EXPECT_EQ(Output(), PackagePart(0xFF0F, 2, tail + m1 + m2));
}

TEST_F(DataFileMerge, AMissingInputAddsNothingAndAnUnreadableOneFailsWithoutWriting)
{
    const QByteArray s1 = ScreenRecord(1, "one");
    const QString secondary = Write(QStringLiteral("secondary.dat"), PackagePart(0x0300, 1, s1));
    ASSERT_TRUE(hmidata::MergeScreenData(dir.filePath(QStringLiteral("none.dat")), secondary, output, 0x0300, nullptr));
    EXPECT_EQ(Output(), PackagePart(0x0300, 1, s1));

    // An installed file of another kind is not replaced by a shorter merge.
    const QString wrongKind = Write(QStringLiteral("wrong.dat"), PackagePart(0xFF02, 1, s1));
    // Taken after the successful merge, so the failing call has real content to preserve.
    const QByteArray before = Output();
    EXPECT_FALSE(hmidata::MergeScreenData(wrongKind, secondary, output, 0x0300, nullptr));
    EXPECT_EQ(Output(), before);
}

TEST_F(DataFileMerge, ReadersKeepTheFirstOfEqualKeysAndStopAtACutRecord)
{
    const QByteArray first = ScreenRecord(4, "first");
    const QByteArray again = ScreenRecord(4, "again");
    const QByteArray cut = ScreenRecord(5, "cut short").left(8);
    // The count says four; the fourth is not there.
    CScrDataFileInfo reader;
    ASSERT_TRUE(reader.Open(Write(QStringLiteral("screens.dat"), PackagePart(0x1500, 4, first + again + cut))));
    // The repeated id 4 and the cut record are both dropped, leaving one, yet Open still succeeds.
    EXPECT_EQ(reader.Count(), 1u);
    EXPECT_EQ(reader.Record(0x150004), first);
    // Record has already fetched by key here, which must not select anything; only the Find below
    // does.
    EXPECT_FALSE(reader.IsCurrentSelected());
    EXPECT_TRUE(reader.Find(0x150004));
    EXPECT_TRUE(reader.IsCurrentSelected());
    // A failed Open also discards the records loaded earlier.
    EXPECT_FALSE(reader.Open(QString()));
    EXPECT_EQ(reader.Count(), 0u);
    // The explicit length is needed because the first byte is zero and would end a C string.
    EXPECT_FALSE(reader.Open(Write(QStringLiteral("short.dat"), QByteArray("\x00\x02", 2))));
}

}  // namespace
