/*
 * Checks how property.dat is read into the property object: file version, head bytes, path
 * entries, system devices, security, scripts, options and special records. Most tests describe a
 * project, let the fixture write and load it, and compare the getters. Where a test loads in a
 * loop, it calls ResetModel first so that nothing carries over between cases. The tests of damaged
 * files also expect a debug line and no half-filled sections after a refused load.
 */
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/project/GlobalScriptInfo.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/tests/ProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::DisplayData;
using testsupport::PathEntry;
using testsupport::Project;
using testsupport::SpecialRecord;

namespace {

// AProjectMissingAnyOfItsFilesIsNotLoaded removes and empties these one at a time.
const char* const kProjectFiles[] = {
    "defaultscreen.dat", "flowalarm.dat",     "globalscreen.dat", "header.dat",        "historyalarm.dat",
    "image_info.dat",    "imageLib.dat",      "logging.dat",      "property.dat",      "recipe.dat",
    "scheduler.dat",     "screenmonlist.dat", "scriptmonlist.dat", "subscreen.dat",    "systemalarm.dat",
    "text.dat",          "windowscreen.dat",
};

// A project that uses every section of property.dat.
Project FullProject()
{
    Project project;
    auto& p = project.property;
    p.connections = {{1, 7, QStringLiteral("A.dll")}, {2, 9, QStringLiteral("Other.dll")}};
    p.startScreen = 3;
    p.startLanguage = 2;
    p.systemDevices = {{1, Word(100)}, {8, Word(101)}, {2, Word(102)}, {0, Word(1)}, {9, Word(2)}};
    p.security.withScheme = true;
    p.security.scheme = 0x01 | 0x08;
    p.security.levels = {{1, QStringLiteral("pw"), {}, 0, {}, 5000}, {2, QString(), {}, 0, {}, 0}};
    p.security.userKeypad = 44;
    p.globalScripts = {{7, 0, BitOf(5, 1), 70}, {8, 1, BitOf(5, 2), 80}};
    p.keypadScreens = {11, 12, 13, 14};
    p.options = 0x35;
    p.modelType = 0x123;
    // Model type and special records are optional. AShortFileIsRefusedAtEveryCut leaves them out
    // to find the places where a file may end.
    p.specialRecords = std::vector<SpecialRecord>{
        {0, testsupport::WriteBarcodeData({true, true, 3, 4, 0, QByteArray("blob"), Word(20), Word(21)})},
        {3, QByteArray("\x05\x00xyz", 5)},
        {1, QByteArray(12, 'z')},
        {7, testsupport::WriteDisplayListData(0, {DisplayData{}})},
    };
    return project;
}

}  // namespace

TEST_F(ProjectTest, OnlyTheCurrentFileVersionIsLoaded)
{
    struct Case {
        uint32_t version;
        int check;
        bool loads;
    };
    // The check value has the sign of 2100 minus the file's version: 2099 gives 1, 2101 gives -1
    // and an equal version 0.
    for (const Case& c : {Case{2099, 1, false}, Case{2101, -1, false}, Case{2100, 0, true}}) {
        SCOPED_TRACE(c.version);
        ResetModel();
        Project project;
        project.property.version = c.version;
        uint32_t version = 0;
        EXPECT_EQ(Load(project, &version), c.loads);
        int check = 99;
        // The call succeeds even after a refused load; the verdict is in the output value, not in
        // the return value.
        EXPECT_TRUE(m_property->CheckFileVersion(check));
        EXPECT_EQ(check, c.check);
        EXPECT_EQ(m_property->LoadPropFileAlready(), c.loads);
        if (c.loads) {
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(m_property->GetProjectVersion(), c.version);
        }
    }
}

TEST_F(ProjectTest, HeadBytesGiveTheWatchdogRotationColourBitsAndFlags)
{
    struct Case {
        uint8_t flags;
        uint8_t rs232;
        int32_t scaleFont;
        int32_t showIntr;
    };
    // 0x04 turns on font scaling. 0x09 sets bits 0 and 3, which together turn the RS232 value on
    // and the device string off; 0xF2 sets neither. ShowIntrDevString thus works the other way
    // round and is 1 when its bit is clear.
    for (const Case& c : {Case{0x09, 1, 0, 0}, Case{0x04, 0, 1, 1}, Case{0xF2, 0, 0, 1}}) {
        SCOPED_TRACE(c.flags);
        ResetModel();
        Project project;
        project.property.watchdog = 5;
        project.property.rotate = 1;
        project.property.colorBit = 16;
        project.property.headFlags = c.flags;
        ASSERT_TRUE(Load(project));
        EXPECT_EQ(m_property->GetScriptWatchDocTime(), 5);
        EXPECT_EQ(m_property->GetScreenRotate(), 1);
        EXPECT_EQ(m_property->GetColorBit(), 16);
        EXPECT_EQ(m_property->GetRS232C5V(), c.rs232);
        EXPECT_EQ(m_property->GetScaleFont(), c.scaleFont);
        EXPECT_EQ(m_property->ShowIntrDevString(), c.showIntr);
    }
}

TEST_F(ProjectTest, InitGivesTheStartValues)
{
    CProjectProperty* p = CProjectProperty::Instance();
    EXPECT_EQ(CProjectProperty::GetInstance(), p);
    EXPECT_EQ(p->GetProjectVersion(), 0x5A5A5A5Au);
    EXPECT_FALSE(p->LoadPropFileAlready());
    EXPECT_EQ(p->GetScriptWatchDocTime(), 5);
    EXPECT_EQ(p->ShowIntrDevString(), 1);
    EXPECT_TRUE(p->ShowCommError());
    EXPECT_EQ(p->GetWayPrintScreen(), 1);
    EXPECT_FALSE(p->UseBuzzer());
    for (int type = PATH_IMAGE; type <= PATH_ULOG; ++type) {
        // Relies on the order of the path types: those up to PATH_BACKUPFILE start at 0, those up
        // to PATH_DEVBIN at 0x20 and the rest at 1. Inserting a type shifts these limits.
        const uint8_t expected = type <= PATH_BACKUPFILE ? 0 : (type <= PATH_DEVBIN ? 0x20 : 1);
        EXPECT_EQ(p->GetPathCode(uint8_t(type)), expected) << type;
    }
    EXPECT_EQ(p->GetPathCode(PATH_PRJSAVE), 0);
    // A type without a code answers 0, just like a folder type that has not been set yet, so 0
    // does not tell the two apart.
    EXPECT_EQ(p->GetPathCode(65), 0);
    EXPECT_EQ(p->GetCurBaseScreen(0), 0xFFFFu);

    // Base screens: display 4 is ignored; the first set leaves 0xFFFF behind.
    p->SetCurBaseScreen(4, 9);
    EXPECT_EQ(p->GetCurBaseScreen(4), 0u);
    p->SetCurBaseScreen(0, 7);
    EXPECT_EQ(p->GetCurBaseScreen(0), 7u);
    EXPECT_EQ(p->GetPrevBaseScreen(0), 0xFFFFu);
}

TEST_F(ProjectTest, AFullFileFillsEverySection)
{
    ASSERT_TRUE(Load(FullProject()));
    CProjectProperty* p = m_property;
    EXPECT_EQ(p->GetStartScreen(), 3u);
    // The start screen becomes the current base screen of display 0 as part of the load.
    EXPECT_EQ(p->GetCurBaseScreen(0), 3u);
    EXPECT_EQ(p->GetStartLanguage(), 2);
    EXPECT_EQ(p->GetHMIModelType(), 0x123);

    // System devices: kind 1 at 0, kind 8 at 1, kind 2 at 2; kinds 0 and 9 dropped.
    ASSERT_TRUE(p->GetSystemDev(SYSDEV_SCREEN_CHANGE));
    EXPECT_TRUE(SameDevice(*p->GetSystemDev(SYSDEV_SCREEN_CHANGE), Word(100)));
    ASSERT_TRUE(p->GetSystemDev(SYSDEV_SCREEN_NUMBER));
    EXPECT_TRUE(SameDevice(*p->GetSystemDev(SYSDEV_SCREEN_NUMBER), Word(101)));
    EXPECT_NE(p->GetSystemDev(SYSDEV_SCREEN_NUMBER)->m_Device.m_nKey, 0u);
    ASSERT_TRUE(p->GetSystemDev(SYSDEV_GWIN1_SCREEN));
    // Positions without a device and positions outside the table both answer null.
    for (uint8_t index : {3, 4, 5, 6, 7, 8, 9, 10, 11, 255})
        EXPECT_EQ(p->GetSystemDev(index), nullptr) << int(index);

    // The load builds the security manager from its block.
    CSecurityManager* security = CSecurityManager::GetInstance();
    ASSERT_TRUE(security);
    EXPECT_EQ(security->GetSecurityMode(), CSecurityManager::SECURITY_CONST);
    EXPECT_FALSE(security->UseSysKeypad());
    EXPECT_EQ(security->GetUserKeypad(), 44);
    EXPECT_TRUE(security->IsValidLevel(1));
    // Level 2 was written with an empty text where level 1 has "pw", and with a final 0 where
    // level 1 has 5000. It is in the file but does not count as a level.
    EXPECT_FALSE(security->IsValidLevel(2));

    // Global scripts, the inactive one included.
    ASSERT_EQ(p->GetGScriptCnt(), 2);
    uint16_t id = 0, key = 0;
    // Starts at 9 so that the expected 0 proves the value was written.
    uint8_t condition = 9;
    CDeviceInfo trigger;
    p->GetGScriptInfo(0)->GetGlobalScriptInfo(id, condition, trigger, key);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(condition, 0);
    EXPECT_EQ(key, 70);
    EXPECT_EQ(trigger.m_Device.m_nSize, 1);
    // A bit is addressed as word * 16 + bit: 5 * 16 + 1 = 81.
    EXPECT_EQ(trigger.m_Device.m_nAddress, 5u * 16 + 1);
    EXPECT_EQ(p->GetGScriptInfo(2), nullptr);

    // The etc block: keypads and options 0x35 = way 3, print mode 2 on,
    // system alarms shown, communication errors hidden, flow mode 1.
    EXPECT_EQ(p->GetDecScreenID(), 11u);
    EXPECT_EQ(p->GetHexScreenID(), 12u);
    EXPECT_EQ(p->GetASCIIScreenID(), 13u);
    EXPECT_EQ(p->GetFloatScreenID(), 14u);
    EXPECT_EQ(p->GetWayPrintScreen(), 3);
    EXPECT_TRUE(p->GetPrintMode(2));
    EXPECT_FALSE(p->GetPrintMode(64));
    EXPECT_FALSE(p->GetPrintMode(1));
    EXPECT_TRUE(p->ShowSystemAlarm());
    EXPECT_FALSE(p->ShowCommError());
    EXPECT_EQ(p->FlowAlarmDispMode(), 1);

    // Close releases what the load built and keeps the file's values.
    p->Close();
    EXPECT_EQ(p->GetCommCount(), 0);
    EXPECT_EQ(p->GetGScriptCnt(), 0);
    EXPECT_EQ(p->GetSystemDev(SYSDEV_SCREEN_CHANGE), nullptr);
    EXPECT_EQ(p->GetBarcodeSetting(), nullptr);
    EXPECT_EQ(p->GetEtcDevSettingCount(3), 0);
    EXPECT_EQ(CSecurityManager::GetInstance(), nullptr);
    EXPECT_EQ(p->GetDecScreenID(), 0u);
    EXPECT_EQ(p->FlowAlarmDispMode(), 0);
    EXPECT_EQ(p->GetProjectVersion(), 2100u);
    EXPECT_EQ(p->GetHMIModelType(), 0x123);
    // Stays true after Close: it tells that a file was loaded, not that its sections are still
    // there.
    EXPECT_TRUE(p->LoadPropFileAlready());
}

TEST_F(ProjectTest, PrintWayAndModesFollowTheOptionByte)
{
    struct Case {
        uint8_t options;
        uint8_t way;
        bool mode2, mode64, mode128;
    };
    // Bit 0 selects way 3 and wins over bit 3, which alone selects way 2, as 0x09 and 0x08 show;
    // with neither it is way 1. Mode 2 is on by default with 0x00, while modes 64 and 128 are off
    // until the byte turns them on.
    for (const Case& c : {Case{0x00, 1, true, false, false}, Case{0x08, 2, true, false, false},
                          Case{0x09, 3, true, false, false}, Case{0xC2, 1, false, true, true}}) {
        SCOPED_TRACE(c.options);
        ResetModel();
        Project project;
        project.property.options = c.options;
        ASSERT_TRUE(Load(project));
        EXPECT_EQ(m_property->GetWayPrintScreen(), c.way);
        EXPECT_EQ(m_property->GetPrintMode(2), c.mode2);
        EXPECT_EQ(m_property->GetPrintMode(64), c.mode64);
        EXPECT_EQ(m_property->GetPrintMode(128), c.mode128);
    }
}

TEST_F(ProjectTest, AProjectMissingAnyOfItsFilesIsNotLoaded)
{
    for (const char* name : kProjectFiles) {
        for (bool empty : {false, true}) {
            SCOPED_TRACE(std::string(name) + (empty ? " empty" : " missing"));
            ResetModel();
            // Writes the whole project again, because the case before left one file missing or
            // empty.
            WriteProject(Project());
            const QString path = DataFolder() + QLatin1Char('/') + QLatin1String(name);
            if (empty)
                QFile(path).resize(0);
            else
                QFile::remove(path);
            // The static check and the load are tested separately, since both have to refuse.
            EXPECT_FALSE(CProjectProperty::CheckProjectData());
            EXPECT_FALSE(LoadWritten());
            EXPECT_FALSE(m_property->LoadPropFileAlready());
        }
    }
    // hwswitch.dat, script.dat and the extended screens are not required.
    ResetModel();
    WriteProject(Project());
    QFile::remove(DataFolder() + QStringLiteral("/script.dat"));
    EXPECT_TRUE(CProjectProperty::CheckProjectData());
    EXPECT_TRUE(LoadWritten());
}

TEST_F(ProjectTest, PathEntriesSetTheFoldersAndTheirStorage)
{
    Project project;
    auto& entries = project.property.pathEntries;
    entries[1] = {1, QStringLiteral("Sound")};      // backup folder beside the sound folder
    // With bit 0 set, no folder name follows the code. Expecting one would read the later entries
    // from the wrong place.
    entries[3] = {0x01, QString()};                  // logging: one byte, keeps its code
    entries[4] = {0x84, QStringLiteral("Recipe")};  // recipe on USB, may delete the oldest
    // 0x10 is the code that loaded flash folders end up with, but coming from the file it is
    // refused and the entry gets code 1.
    entries[5] = {0x10, QStringLiteral("Alarm")};   // flash bit alone: invalid
    // This entry numbers its storage differently: its 4 becomes code 0x08, while the 0x84 of the
    // recipe entry is kept as it is.
    entries[9] = {4, QStringLiteral("sound")};      // SD card
    // 7 has bit 0 set, so the stored code is 1 and the other bits are dropped.
    entries[10] = {7, QStringLiteral("Movie")};     // bit 0: this byte alone
    // Code 0 is stored as 0x20. The folder is set, but there is no storage code for it.
    entries[11] = {0, QStringLiteral("Rcp")};       // battery-backed archive
    entries[12] = {0x0A, QStringLiteral("OPLog")};
    ASSERT_TRUE(Load(project));

    const QString flash = m_root + QStringLiteral("\\FlashDisk\\");
    struct Case {
        int type;
        uint8_t code;
        QString path;
        uint8_t storage;
    };
    const Case cases[] = {
        {PATH_IMAGE, 0x10, flash + QStringLiteral("image\\"), 3},
        {PATH_BACKUPFILE, 0x10, flash + QStringLiteral("Backup\\"), 3},
        {PATH_LOGGING, 1, QString(), 255},
        {PATH_RECIPE, 0x84, flash + QStringLiteral("Recipe\\"), 1},
        {PATH_ALARM, 1, QString(), 255},
        {PATH_SOUND, 0x08, flash + QStringLiteral("sound\\"), 4},
        {PATH_MOVIE, 1, QString(), 255},
        {PATH_RCPBIN, 0x20, flash + QStringLiteral("Rcp\\"), 255},
        {PATH_ALRBIN, 0x20, QString(), 255},
        {PATH_ULOG, 0x0A, flash + QStringLiteral("OPLog\\"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(m_property->GetPathCode(uint8_t(c.type)), c.code);
        // The storage follows from the code: 0x84 gives 1, 0x0A gives 2, 0x10 gives 3 and 0x08
        // gives 4. Codes 1 and 0x20 have none and give 255.
        EXPECT_EQ(m_property->GetStorageCode(uint8_t(c.type)), c.storage);
        // The code does not tell whether a folder is set: PATH_RCPBIN and PATH_ALRBIN both have
        // 0x20, but only the first has a path.
        if (!c.path.isEmpty())
            EXPECT_EQ(CProductInfo::PathText(c.type), c.path);
        else
            EXPECT_EQ(CProductInfo::PathText(c.type), QString());
    }
    // The storage of a kind of data file; the binary kinds have none.
    EXPECT_EQ(m_property->GetStorageCodeByFile(2), 1);
    EXPECT_EQ(m_property->GetStorageCodeByFile(8), 4);
    EXPECT_EQ(m_property->GetStorageCodeByFile(32), 2);
    EXPECT_EQ(m_property->GetStorageCodeByFile(9), 255);
    EXPECT_EQ(CProjectProperty::FILETYPE_TO_PATH(9), PATH_RCPBIN);
    EXPECT_EQ(CProjectProperty::FILETYPE_TO_PATH(22), PATH_PRJSAVE);
    // A file kind without a folder gives 0.
    EXPECT_EQ(CProjectProperty::FILETYPE_TO_PATH(14), 0);
}

TEST_F(ProjectTest, AModelWithoutTheUserLogFlagReadsTwelvePathEntries)
{
    std::vector<uint16_t> asked;
    CProjectProperty::SetUserLogQuery([&asked](uint16_t model) {
        asked.push_back(model);
        // Answers false for 0x77 alone, which makes the reader expect 12 path entries, matching
        // the one removed below.
        return model != 0x77;
    });
    Project project = FullProject();
    project.property.pathEntries.pop_back();
    project.property.modelType = 0x99;
    WriteProject(project);
    // The file's own model number comes after the path entries, too late to say how many there
    // are. The number set before the load decides.
    CProjectProperty::Instance()->SetHMIModelType(0x77);
    ASSERT_TRUE(LoadWritten());
    // Asked once, and about the model set beforehand, not about the 0x99 in the file.
    EXPECT_EQ(asked, std::vector<uint16_t>{0x77});
    EXPECT_EQ(m_property->GetPathCode(PATH_ULOG), 1);
    // Everything after the entries is read from the right place.
    EXPECT_EQ(m_property->GetHMIModelType(), 0x99);
    EXPECT_EQ(m_property->GetEtcDevSettingCount(3), 1);
}

TEST_F(ProjectTest, ThePanelModelTableSaysHowManyPathEntriesFollow)
{
    // Model 513's row lacks the user-log flag, 257's has it, 9 has no row.
    struct Case {
        uint16_t model;
        size_t entries;
        uint8_t userLogCode;
    };
    // A model without a row is treated as having the user log, so 9 reads 13 entries like 257. For
    // 513 the thirteenth entry is not written, and the user log keeps its start code of 1.
    for (const Case& c : {Case{513, 12, 1}, Case{257, 13, 0x04}, Case{9, 13, 0x04}}) {
        SCOPED_TRACE(c.model);
        ResetModel();
        Project project;
        project.property.pathEntries[12] = {0x04, QStringLiteral("OPLog")};
        project.property.pathEntries.resize(c.entries);
        project.property.modelType = 0x4242;
        WriteProject(project);
        CProjectProperty::Instance()->SetHMIModelType(c.model);
        ASSERT_TRUE(LoadWritten());
        EXPECT_EQ(m_property->GetPathCode(PATH_ULOG), c.userLogCode);
        // Read correctly only if the number of entries was right, since this value lies behind
        // them.
        EXPECT_EQ(m_property->GetHMIModelType(), 0x4242);
    }
    // Drops the settings used here so that they do not reach later tests.
    CEngineEnvSettings::ResetForTesting();
}

TEST_F(ProjectTest, AFolderNameThatIsNotOnePlainComponentIsRefused)
{
    for (const char* name : {"..", "a\\b", "a/b", "C:x", "."}) {
        SCOPED_TRACE(name);
        ResetModel();
        // The paths are kept outside the property object. Clearing this one makes sure that the
        // empty path below is not hidden by an earlier one.
        CProductInfo::SetPath(PATH_IMAGE, QString());
        Project project;
        project.property.pathEntries[0] = {2, QLatin1String(name)};
        project.property.pathEntries[2] = {2, QStringLiteral("font")};
        DebugCapture debug;
        // A bad folder name costs only its own entry; the load as a whole still succeeds.
        ASSERT_TRUE(Load(project));
        EXPECT_EQ(CProductInfo::PathText(PATH_IMAGE), QString());
        // The refused entry leaves the start value in place.
        EXPECT_EQ(m_property->GetPathCode(PATH_IMAGE), 0);
        EXPECT_EQ(debug.lines.size(), 1);
        // The entries after it still apply.
        EXPECT_EQ(m_property->GetPathCode(PATH_FONT), 0x02);
    }
}

TEST_F(ProjectTest, AShortFileIsRefusedAtEveryCut)
{
    const QByteArray full = testsupport::WritePropertyFile(FullProject().property);
    // The file may end after the etc block or after the model type.
    Project withoutModel = FullProject();
    withoutModel.property.modelType.reset();
    Project withoutSpecial = FullProject();
    withoutSpecial.property.specialRecords.reset();
    const qsizetype endsAfterEtc = testsupport::WritePropertyFile(withoutModel.property).size();
    const qsizetype endsAfterModel = testsupport::WritePropertyFile(withoutSpecial.property).size();

    WriteProject(FullProject());
    // Starts at 1, because an empty property.dat is already covered by the test of missing files,
    // and stops before the full length, which would load.
    for (qsizetype cut = 1; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        ResetModel();
        WriteDataFile(QStringLiteral("property.dat"), full.left(cut));
        DebugCapture debug;
        // A file that ends exactly between two optional sections looks complete; one byte more or
        // less does not.
        const bool legal = cut == endsAfterEtc || cut == endsAfterModel;
        ASSERT_EQ(LoadWritten(), legal);
        if (!legal) {
            EXPECT_FALSE(debug.lines.isEmpty());
            // Connections and scripts come early in the file and may have been read before the cut
            // was noticed, so a refused load has to empty them again.
            EXPECT_EQ(m_property->GetCommCount(), 0);
            EXPECT_EQ(m_property->GetGScriptCnt(), 0);
        }
    }
}

TEST_F(ProjectTest, CountsAndLengthsThatLieAreRefused)
{
    struct Case {
        const char* name;
        // Changes the description before it is written, for lies the writer can express.
        std::function<void(Project&)> change;
        // Changes the finished bytes, for counts the writer would otherwise fill in correctly. An
        // entry left null is skipped below.
        std::function<void(QByteArray&)> patch;
    };
    const Case cases[] = {
        {"special record longer than its block",
         [](Project& p) { p.property.specialRecords->push_back({4, QByteArray("ab"), 1000}); }, nullptr},
        {"barcode record longer than its block",
         [](Project& p) {
             // The record is cut to 20 bytes while its own layout promises a blob of 40, so
             // reading it would run past the end of the block.
             p.property.specialRecords = std::vector<SpecialRecord>{
                 {0, testsupport::WriteBarcodeData({false, false, 0, 0, 0, QByteArray(40, 'b'), {}, {}}).left(20)}};
         },
         nullptr},
        {"security levels without a scheme",
         [](Project& p) {
             // Leaves out the scheme but still writes a level, a combination the reader has to
             // refuse.
             p.property.security.withScheme = false;
             p.property.security.levels = {{1, QStringLiteral("x"), QString(), 0, {}, 0}};
         },
         nullptr},
        // The default project's special block is empty: its length field is
        // the file's last 4 bytes.
        {"special block longer than the file", nullptr,
         [](QByteArray& bytes) { bytes[bytes.size() - 4] = char(0x10); }},
        {"connection count beyond the file", nullptr, [](QByteArray& bytes) { bytes[17] = char(200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetModel();
        Project project;
        if (c.change)
            c.change(project);
        WriteProject(project);
        if (c.patch) {
            // Produces the same bytes again, patches them and overwrites only property.dat, so the
            // other files stay valid and the refusal comes from the patch.
            QByteArray bytes = testsupport::WritePropertyFile(project.property);
            c.patch(bytes);
            WriteDataFile(QStringLiteral("property.dat"), bytes);
        }
        DebugCapture debug;
        EXPECT_FALSE(LoadWritten());
        EXPECT_FALSE(debug.lines.isEmpty());
        // Even a barcode record that was partly read must leave no setting behind.
        EXPECT_EQ(m_property->GetBarcodeSetting(), nullptr);
    }
}
