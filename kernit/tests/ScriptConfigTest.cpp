/*
 * Checks how the project property object caches the script file: a successful read is kept and
 * handed out again until Close, while a failed read leaves no trace and can be retried. Both tests
 * tell the cases apart by changing the path or the file between calls.
 */
#include "kernit/tests/ProjectFixture.h"

#include <gtest/gtest.h>

using testsupport::Project;

TEST_F(ProjectTest, ScriptDataIsReadOnceAndSharedAfterwards)
{
    Project project;
    project.scriptCount = 3;
    project.scriptBody = QByteArray("BYTECODE");
    WriteProject(project);
    CProjectProperty* p = CProjectProperty::Instance();

    const uint8_t* buffer = nullptr;
    uint16_t count = 0;
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("script.dat");
    ASSERT_EQ(p->ReadScriptData(path, buffer, count), 1);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(count, 3);
    // The buffer has to match the whole 16-byte file from its first byte, not just the 8-byte
    // body.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 16), testsupport::WriteScriptFile(3, "BYTECODE"));

    // Later calls ignore the path.
    const uint8_t* again = nullptr;
    uint16_t againCount = 0;
    // This path does not exist, so success can only come from the cache; the equal pointer below
    // shows that the same buffer is shared, not a copy.
    EXPECT_EQ(p->ReadScriptData(QStringLiteral("\\nowhere\\script.dat"), again, againCount), 1);
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(againCount, 3);

    // Close drops the cache.
    p->Close();
    // The path that was ignored a moment ago is now really opened, and fails.
    EXPECT_EQ(p->ReadScriptData(QStringLiteral("\\nowhere\\script.dat"), again, againCount), 0);
}

TEST_F(ProjectTest, AMissingOrShortScriptFileIsNotCached)
{
    CProjectProperty* p = CProjectProperty::Instance();
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("script.dat");
    // Recognisable non-null values, this pointer and the 77, show that a failed read leaves both
    // outputs untouched. The pointer is only compared, not read through.
    const uint8_t* buffer = reinterpret_cast<const uint8_t*>(&path);
    uint16_t count = 77;
    EXPECT_EQ(p->ReadScriptData(path, buffer, count), 0);
    EXPECT_EQ(buffer, reinterpret_cast<const uint8_t*>(&path));
    EXPECT_EQ(count, 77);

    const QByteArray whole = testsupport::WriteScriptFile(2, QByteArray(100, 'c'));
    // An empty file, one cut off after 5 bytes, and one that lacks just its last byte.
    for (qsizetype size : {qsizetype(0), qsizetype(5), whole.size() - 1}) {
        SCOPED_TRACE(size);
        WriteDataFile(QStringLiteral("script.dat"), whole.left(size));
        DebugCapture debug;
        EXPECT_EQ(p->ReadScriptData(path, buffer, count), 0);
        EXPECT_EQ(debug.lines.size(), 1);
        EXPECT_EQ(count, 77);
    }

    // The next call tries again and finds the whole file.
    WriteDataFile(QStringLiteral("script.dat"), whole + QByteArray("tail"));
    // Extra bytes after the script are accepted, so the comparison covers only the first
    // whole.size() bytes.
    ASSERT_EQ(p->ReadScriptData(path, buffer, count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), whole.size()), whole);
}
