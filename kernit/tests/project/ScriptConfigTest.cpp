/*
 * The first two tests pin down how CProjectProperty caches the script file: a successful read is
 * kept and shared until Close, while a failed one leaves the caller's outputs alone and is tried
 * again on the next call. The last test loads a whole written project step by step, with the
 * property file first, then the screens, then the displays.
 */
#include "kernit/project/ScreenInfo.h"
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
    // The buffer holds the file from its first byte, not just the body: 8 bytes precede the 8 of
    // BYTECODE, hence 16.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 16), testsupport::WriteScriptFile(3, "BYTECODE"));

    // Later calls ignore the path.
    const uint8_t* again = nullptr;
    uint16_t againCount = 0;
    EXPECT_EQ(p->ReadScriptData(QStringLiteral("\\nowhere\\script.dat"), again, againCount), 1);
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(againCount, 3);

    // Close drops the cache.
    p->Close();
    // The same bad path that succeeded above now fails, which shows that the earlier success came
    // from the cache.
    EXPECT_EQ(p->ReadScriptData(QStringLiteral("\\nowhere\\script.dat"), again, againCount), 0);
}

TEST_F(ProjectTest, AMissingOrShortScriptFileIsNotCached)
{
    CProjectProperty* p = CProjectProperty::Instance();
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("script.dat");
    // Any non-null address will do as a marker; it is only compared, never read through. With the
    // 77 it shows that a failed read writes neither output.
    const uint8_t* buffer = reinterpret_cast<const uint8_t*>(&path);
    uint16_t count = 77;
    EXPECT_EQ(p->ReadScriptData(path, buffer, count), 0);
    EXPECT_EQ(buffer, reinterpret_cast<const uint8_t*>(&path));
    EXPECT_EQ(count, 77);

    const QByteArray whole = testsupport::WriteScriptFile(2, QByteArray(100, 'c'));
    // An empty file, one that ends within the 8 bytes before the body, and one that lacks only its
    // last byte. Each must log exactly one line.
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
    ASSERT_EQ(p->ReadScriptData(path, buffer, count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), whole.size()), whole);
}

TEST_F(ProjectTest, AWrittenProjectLoadsInTheHostsOrder)
{
    Project project;
    // Record 7 carries one display, which accounts for the display count of 1 below.
    project.property.specialRecords = std::vector<testsupport::SpecialRecord>{
        {7, testsupport::WriteDisplayListData(0, {testsupport::DisplayData{}})}};
    project.scriptCount = 1;
    project.scriptBody = QByteArray(4, 's');
    WriteProject(project);

    CProjectProperty* p = CProjectProperty::Instance();
    p->Init();
    p->SetHMIModelType(5);
    uint32_t version = 0;
    ASSERT_TRUE(p->LoadPropertyFile(PropertyPath(), version));
    p->ParseNimWinInfo(nullptr);
    CScreenList* screens = CScreenList::Instance();
    screens->Init();
    // Runs after both the property file and the screen list are loaded: it takes the displays from
    // the first and enters them in the second.
    p->ParseDisplayInfo();
    const uint8_t* script = nullptr;
    uint16_t scripts = 0;
    EXPECT_EQ(p->ReadScriptData(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("script.dat"), script, scripts), 1);
    QString error;
    EXPECT_TRUE(p->LoadConnDllModule(error));

    EXPECT_EQ(version, 2100u);
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(screens->GetDisplayCount(), 1);
    EXPECT_TRUE(screens->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 1)));
    EXPECT_TRUE(screens->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_WINDOW, 1)));
    EXPECT_EQ(p->GetCurBaseScreen(0), 1u);
    EXPECT_EQ(p->GetPathCode(PATH_RCPBIN), 0x20);
}
