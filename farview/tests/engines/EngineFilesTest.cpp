#include "farview/tests/engines/EngineFixture.h"

#include "testsupport/DebugLines.h"

#include <gtest/gtest.h>

#include <optional>

using testsupport::EngineFile;
using testsupport::WriteLengthRecords;

namespace {

// Stops at the first zero byte, so it suits text records; bytes with zeros in them need an
// explicit length.
QByteArray Bytes(const char* text)
{
    return QByteArray(text);
}

bool AnyLineHas(const QStringList& lines, const QString& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
}

}  // namespace

TEST_F(EngineManagerTest, EveryFileGoesToTheEngineOfItsCodeInLoadOrderBetweenPrepareAndLoaded)
{
    UseAllEngines();
    for (uint16_t code : testsupport::EngineCodesInLoadOrder()) {
        const QByteArray record = QByteArray::number(code, 16);
        WriteEngineFile(testsupport::EngineFileName(code),
                        {code, 7, 1, WriteLengthRecords({record})});
    }
    ASSERT_EQ(manager->LoadEngineFiles(), 0);

    // Prepare starts with logging and Loaded with alarms, though the fixture hands over the alarms
    // row first. Between them the alarms engine gets ff05 to ff07 before the schedules' ff0b, and
    // ff13 after it.
    const std::vector<std::string> expected{
        "logging:Prepare",      "alarms:Prepare",       "recipes:Prepare",
        "schedules:Prepare",    "recipes:load ff0a 1",  "logging:load ff09 1",
        "alarms:load ff05 1",   "alarms:load ff06 1",   "alarms:load ff07 1",
        "schedules:load ff0b 1", "alarms:load ff13 1",  "alarms:Loaded",
        "logging:Loaded",       "recipes:Loaded",       "schedules:Loaded",
    };
    EXPECT_EQ(calls->All(), expected);
}

TEST_F(EngineManagerTest, FilesThatBuildNothingAndFilesThatRunShortAreNeverOverRead)
{
    // Records carry a two-byte length, low byte first: 32 00 announces 50 bytes where three
    // follow, so that record is dropped and the whole one before it is kept. A count of 9 over two
    // records likewise yields the two.
    struct Case {
        const char* what;
        // recipe.dat's bytes; none: no file.
        std::optional<QByteArray> file;
        std::vector<QByteArray> records;  // what the engine keeps
        const char* logged;               // a part of a debug line, or null
    } cases[] = {
        {"a missing file", std::nullopt, {}, nullptr},
        {"content word 0 with records",
         testsupport::WriteEngineFile({SECTION_RECIPE, 0, 2, WriteLengthRecords({"ab", "cd"})}),
         {},
         nullptr},
        {"an unknown code",
         testsupport::WriteEngineFile({0xFF08, 1, 1, WriteLengthRecords({"ab"})}),
         {},
         nullptr},
        {"shorter than its head", QByteArray("\x0a\xff\x01\x00\x00", 5), {}, "shorter than its head"},
        {"a head alone", testsupport::WriteEngineFile({SECTION_RECIPE, 1, 0, {}}), {}, nullptr},
        {"a record that runs past the end",
         testsupport::WriteEngineFile(
             {SECTION_RECIPE, 1, 3, WriteLengthRecords({"first"}) + QByteArray("\x32\x00xyz", 5)}),
         {Bytes("first")},
         "runs past the end"},
        {"a count beyond the records",
         testsupport::WriteEngineFile({SECTION_RECIPE, 1, 9, WriteLengthRecords({"a", "b"})}),
         {Bytes("a"), Bytes("b")},
         "runs past the end"},
        {"a length field cut in half",
         testsupport::WriteEngineFile({SECTION_RECIPE, 1, 2, WriteLengthRecords({"a"}) + "\x01"}),
         {Bytes("a")},
         "runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFilterManager::ResetForTesting();
        manager = CFilterManager::Instance();
        manager->SetDeviceDoor(memory.Door());
        auto rows = UseEngines({{EngineKind::Recipes, {SECTION_RECIPE}}});
        const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("recipe.dat");
        // The cases share one folder, so an earlier case's file could otherwise be loaded where
        // none is meant to exist.
        QFile::remove(Local(QStringLiteral("/FlashDisk/data/recipe.dat")));
        if (c.file)
            WriteEngineBytes(QStringLiteral("recipe.dat"), *c.file);
        testsupport::DebugLines lines;
        manager->LoadEngineFile(path);
        std::vector<QByteArray> kept;
        for (const auto& [code, bytes] : rows[0]->records)
            kept.push_back(bytes);
        EXPECT_EQ(kept, c.records);
        if (c.logged) {
            EXPECT_TRUE(AnyLineHas(lines.Lines(), QString::fromLatin1(c.logged)))
                << lines.Lines().join('\n').toStdString();
            EXPECT_TRUE(AnyLineHas(lines.Lines(), QStringLiteral("recipe.dat")));
        } else {
            // A missing file, a content word of 0, an unknown code and a head without records must
            // all load in silence.
            EXPECT_TRUE(lines.Lines().isEmpty()) << lines.Lines().join('\n').toStdString();
        }
    }
}

TEST_F(EngineManagerTest, TwoFilesOfOneCodeAreBothParsedInLoadOrder)
{
    auto rows = UseEngines({{EngineKind::Logging, {SECTION_LOGGING}}});
    // A copied logging file under the recipe file's name loads first.
    WriteEngineFile(QStringLiteral("logging.dat"), {SECTION_LOGGING, 1, 1, WriteLengthRecords({"second"})});
    // Written last yet read first; the records of logging.dat are then added after these rather
    // than replacing them.
    WriteEngineFile(QStringLiteral("recipe.dat"), {SECTION_LOGGING, 1, 1, WriteLengthRecords({"first"})});
    manager->LoadEngineFiles();
    ASSERT_EQ(rows[0]->records.size(), 2u);
    EXPECT_EQ(rows[0]->records[0].second, Bytes("first"));
    EXPECT_EQ(rows[0]->records[1].second, Bytes("second"));
}

TEST_F(EngineManagerTest, AnAbsentEngineIsSkippedAndTheOthersStillLoad)
{
    auto rows = UseEngines({{EngineKind::Alarms, {SECTION_SYSTEM_ALARM}}});
    WriteEngineFile(QStringLiteral("recipe.dat"), {SECTION_RECIPE, 1, 1, WriteLengthRecords({"r"})});
    WriteEngineFile(QStringLiteral("systemalarm.dat"),
                    {SECTION_SYSTEM_ALARM, 1, 1, WriteLengthRecords({"s"})});
    manager->LoadEngineFiles();
    manager->Start();
    manager->Stop();
    manager->Release();
    ASSERT_EQ(rows[0]->records.size(), 1u);
    EXPECT_EQ(rows[0]->records[0].second, Bytes("s"));
    EXPECT_EQ(calls->Of("Release"), std::vector<std::string>{"alarms:Release"});
}
