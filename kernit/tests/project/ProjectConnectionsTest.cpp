/*
 * Checks what becomes of the connections and special records of property.dat. The tests describe a
 * project, load it through the fixture and read the result from the property object. Display lists
 * and the PC runtime block are only kept as raw records by the load; ParseDisplayInfo and
 * ParseNimWinInfo decode them later, so damage inside them does not fail the load but shows in the
 * captured debug lines. The connection tests also load and unload the real module.
 */
#include "kernit/project/BarcodeSetting.h"
#include "kernit/project/EtcDevSetting.h"
#include "kernit/system/ExplicitDllInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/ByteReader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

using testsupport::DisplayData;
using testsupport::Project;
using testsupport::SpecialRecord;

namespace {

// The module used for each connection, whatever name the project file gives.
const QString kModule = QStringLiteral("FvrWidgets.dll");

bool ModuleMapped()
{
    // RTLD_NOLOAD yields a handle only if the library is already mapped, but that handle counts as
    // a reference. Without the dlclose the probe itself would keep the library mapped, and the
    // check after unloading would fail.
    void* handle = dlopen(QFile::encodeName(platform::LibraryPath(kModule)).constData(), RTLD_NOLOAD | RTLD_LAZY);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Puts the id in front, low byte first, so id 9 becomes 09 00. The rest is appended as a C string
// and ends at its first zero byte.
QByteArray EtcData(uint16_t uniqueId, const char* rest)
{
    QByteArray data;
    data.append(char(uniqueId & 0xFF)).append(char(uniqueId >> 8)).append(rest);
    return data;
}

Project WithSpecialRecords(std::vector<SpecialRecord> records)
{
    Project project;
    project.property.specialRecords = std::move(records);
    return project;
}

// Reads up to the terminating zero, so the field must be terminated.
QString Text(const char16_t* field)
{
    return QString::fromUtf16(field);
}

}  // namespace

TEST_F(ProjectTest, EveryConnectionIsServedByTheOneModuleLoadedOnce)
{
    Project project;
    project.property.connections = {{1, 0x10, QStringLiteral("PlcA.dll")}, {2, 0x20, QStringLiteral("PlcB.dll")}};
    ASSERT_TRUE(Load(project));
    ASSERT_EQ(m_property->GetCommCount(), 2);
    EXPECT_EQ(m_property->GetConnModuleName(0), kModule);
    EXPECT_EQ(m_property->GetConnModuleName(1), kModule);
    EXPECT_EQ(m_property->GetConnType(1), 0x20u);
    // Index 2 is one past the last connection: the type answers 0xFFFFFFFF and the name is empty.
    EXPECT_EQ(m_property->GetConnType(2), 0xFFFFFFFFu);
    EXPECT_EQ(m_property->GetConnModuleName(2), QString());

    QString error;
    ASSERT_TRUE(m_property->LoadConnDllModule(error));
    EXPECT_EQ(error, QString());
    // Borrowed from the loader, so it must not be used after UnloadConnDllModule, which removes
    // the loader.
    CExplicitDllInfo* module = CExplicitDllLoader::GetInstance()->GetExplicitDllInfo(kModule);
    ASSERT_TRUE(module);
    using Create = void* (*)(int, unsigned, const char16_t*, int, int);
    // The entry point comes without a type. The cast has to match the module's function exactly,
    // because nothing checks it.
    auto create = reinterpret_cast<Create>(module->ResolveEntryPoint(DllEntryPoint::CreateInf));
    ASSERT_TRUE(create);
    void* collector = create(0, 2100, u"", 0, 0);
    EXPECT_NE(collector, nullptr) << "the module makes the connection's collector";
    using Delete = void (*)(void*);
    auto remove = reinterpret_cast<Delete>(module->ResolveEntryPoint(DllEntryPoint::DeleteInf));
    ASSERT_TRUE(remove);
    // The collector must go while the module is still loaded, since the code that deletes it lives
    // there.
    remove(collector);

    // One load: once the loader is gone, nothing holds the library any more.
    EXPECT_TRUE(ModuleMapped());
    m_property->UnloadConnDllModule();
    EXPECT_EQ(CExplicitDllLoader::GetInstance(), nullptr);
    EXPECT_FALSE(ModuleMapped());
}

TEST_F(ProjectTest, AMissingModuleIsReportedOncePerConnection)
{
    Project project;
    project.property.connections = {{1, 0, QStringLiteral("A.dll")}, {2, 0, QStringLiteral("B.dll")},
                                    {3, 0, QStringLiteral("C.dll")}};
    ASSERT_TRUE(Load(project));
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Points the library path at an empty folder, so the module cannot be found there.
    platform::SetProgramDirForTesting(empty.path());
    // The caller's text is kept, and the failures are appended to it.
    QString error = QStringLiteral("Failed To load some Dlls");
    EXPECT_FALSE(m_property->LoadConnDllModule(error));
    const QString path = QStringLiteral("\r\n") + platform::LibraryPath(kModule);
    // Makes sure the redirected folder is really part of the path, as the expected text is built
    // with the same function.
    EXPECT_TRUE(path.contains(empty.path()));
    // All three connections share one module, yet its path is listed three times, each after a
    // line break.
    EXPECT_EQ(error, QStringLiteral("Failed To load some Dlls") + path + path + path);
}

TEST_F(ProjectTest, SpecialRecordsOfUnknownKindsAreSkippedByTheirLength)
{
    ASSERT_TRUE(Load(WithSpecialRecords({
        {1, QByteArray(12, 'x')},
        {3, EtcData(9, "nine")},
        {3, EtcData(2, "two")},
        {3, EtcData(9, "again")},  // same kind and id: the first stays
        {200, QByteArray(3, 'y')},
        {7, testsupport::WriteDisplayListData(0, {DisplayData{}})},
        {5, QByteArray()},
    })));
    // Ids 9 and 2 remain; the repeated 9 was dropped.
    EXPECT_EQ(m_property->GetEtcDevSettingCount(3), 2);
    EXPECT_EQ(m_property->GetEtcDevSettingCount(1), 0);
    ASSERT_TRUE(m_property->GetEtcDevSetting(3, 0));
    // The index runs by ascending id and not by file order, so id 2 comes before id 9.
    EXPECT_EQ(m_property->GetEtcDevSetting(3, 0)->GetUniqueID(), 2);
    const CEtcDevSetting* nine = m_property->GetEtcDevSetting(3, 1);
    ASSERT_TRUE(nine);
    // The kept data still begins with the two id bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(nine->GetBufferData()), nine->GetBufferSize()),
              EtcData(9, "nine"));
    EXPECT_EQ(m_property->GetEtcDevSetting(3, 2), nullptr);
    EXPECT_TRUE(m_property->GetEtcDevSetting(7, 0));
    EXPECT_EQ(m_property->GetEtcDevSetting(7, 1), nullptr);
    // A record without data is kept under id 0, with no data and no id.
    ASSERT_EQ(m_property->GetEtcDevSettingCount(5), 1);
    EXPECT_EQ(m_property->GetEtcDevSetting(5, 0)->GetBufferData(), nullptr);
    EXPECT_EQ(m_property->GetEtcDevSetting(5, 0)->GetUniqueID(), CEtcDevSetting::kNoID);

    // A new load starts with no settings.
    Project plain;
    ASSERT_TRUE(Load(plain));
    EXPECT_EQ(m_property->GetEtcDevSettingCount(3), 0);
}

TEST_F(ProjectTest, BarcodeRecordsFillTheBarcodeSetting)
{
    const CDeviceInfo input = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 40, 20);
    ASSERT_TRUE(Load(WithSpecialRecords({
        {0, testsupport::WriteBarcodeData({false, false, 1, 1, 0, QByteArray(), {}, {}}), 999},
        {0, testsupport::WriteBarcodeData({true, true, 3, 4, 255, QByteArray("blob"), input, Word(21)})},
        {3, EtcData(1, "after")},
    })));
    // The second replaces the first; a barcode record's own layout says where
    // the next record starts, whatever its length field says.
    const CBarcodeSetting* barcode = m_property->GetBarcodeSetting();
    ASSERT_TRUE(barcode);
    EXPECT_EQ(barcode->GetMode(), 1);
    EXPECT_EQ(barcode->GetBType(), 3);
    bool flag = false;
    EXPECT_EQ(barcode->GetTType(flag), 4);
    EXPECT_TRUE(flag);
    EXPECT_EQ(barcode->GetReadLength(), 255);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(barcode->GetCommSettingInfo()), barcode->GetCommSettingInfoSize()),
              QByteArray("blob"));
    ASSERT_TRUE(barcode->GetInputDevInfo());
    EXPECT_TRUE(SameDevice(*barcode->GetInputDevInfo(), input));
    ASSERT_TRUE(barcode->GetConfirmDevInfo());
    EXPECT_EQ(barcode->GetConfirmDevInfo()->m_Device.m_nSize, 1);
    // The record behind the two barcode records is found, so the reader stayed aligned despite the
    // stated length of 999.
    EXPECT_EQ(m_property->GetEtcDevSettingCount(3), 1);
}

TEST_F(ProjectTest, OldBarcodeRecordsCarryTheSerialSettingsInline)
{
    CProjectProperty* p = CProjectProperty::Instance();
    // Files of other versions do not pass a full load, so the version is set by hand and the
    // record reader is called directly. The version here and the one given to the writer must
    // agree, as it decides the layout.
    p->SetProjectVersion(1020);
    const QByteArray data =
        testsupport::WriteBarcodeData({false, false, 0, 0, 0, QByteArray(), Word(7), {}}, 1020);
    platform::ByteReader in(data.constData(), size_t(data.size()));
    CBarcodeSetting barcode;
    EXPECT_EQ(p->_CreateBarCodeSetting(&barcode, in), 74u + 8u);
    ASSERT_TRUE(barcode.GetInputDevInfo());
    EXPECT_EQ(barcode.GetInputDevInfo()->m_Device.m_nSize, 2) << "read length 0 reads a word";
    EXPECT_EQ(barcode.GetCommSettingInfo(), nullptr);
}

TEST_F(ProjectTest, ADisplayListThatSaysMoreThanItHoldsGivesWhatItHolds)
{
    const DisplayData first{0, 0x04, 1024, 768, 5, Word(300), Word(301)};
    const DisplayData second{1, 0, 640, 480, 6, {}, {}};
    // The final 3 is the stated number of displays, while only two are written.
    ASSERT_TRUE(Load(WithSpecialRecords({{7, testsupport::WriteDisplayListData(0, {first, second}, 3)}})));
    CScreenList* screens = CScreenList::Instance();
    DebugCapture debug;
    m_property->ParseDisplayInfo();
    ASSERT_EQ(screens->GetDisplayCount(), 2);
    EXPECT_TRUE(debug.lines.isEmpty()) << "the list simply ends";
    const _tagDispDevInfo* zero = screens->GetDisplayByID(0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->width, 1024u);
    // The overall width and height are those of display 0, not of the smaller display 1.
    EXPECT_EQ(screens->GetWidth(), 1024u);
    EXPECT_EQ(screens->GetHeight(), 768u);
    ASSERT_TRUE(zero->screenChangeDev);
    EXPECT_TRUE(SameDevice(*zero->screenChangeDev, Word(300)));
    ASSERT_TRUE(zero->screenNumberDev);
    const _tagDispDevInfo* one = screens->GetDisplayByID(1);
    ASSERT_TRUE(one);
    // A display recorded with default devices gets a null pointer, not an empty device.
    EXPECT_EQ(one->screenChangeDev, nullptr);
    // The display's own start screen becomes its current base screen. As nothing was shown before,
    // the previous one is 0xFFFF.
    EXPECT_EQ(m_property->GetCurBaseScreen(1), 6u);
    EXPECT_EQ(m_property->GetPrevBaseScreen(1), 0xFFFFu);

    // With two displays known, the list is not read again.
    m_property->ParseDisplayInfo();
    EXPECT_EQ(screens->GetDisplayCount(), 2);
}

TEST_F(ProjectTest, ADisplayRecordCutShortIsNotRegistered)
{
    QByteArray list = testsupport::WriteDisplayListData(0, {{0, 0x04, 800, 600, 1, Word(1), Word(2)}});
    // The record's length field is made from the shortened data, so the load itself succeeds and
    // the damage is noticed only when the list is parsed.
    list.chop(3);
    ASSERT_TRUE(Load(WithSpecialRecords({{7, list}})));
    CScreenList* screens = CScreenList::Instance();
    DebugCapture debug;
    m_property->ParseDisplayInfo();
    EXPECT_EQ(screens->GetDisplayCount(), 0);
    // One line is logged here, unlike for a list that ends cleanly between two displays.
    EXPECT_EQ(debug.lines.size(), 1);
}

TEST_F(ProjectTest, ADisplayLargerThanAnyPanelsIsTakenAsTheLargest)
{
    // The screen windows make their pictures at their display's size: a
    // damaged record's 65535 x 65535 would ask for 17 GB.
    const struct {
        DisplayData record;
        uint32_t width, height;
        // Each side is limited to 4096 by itself, so a width of 0xFFFFFFFF leaves the height of
        // 600 alone. 4096 passes silently and 4097 is cut. A record with both sides too large
        // still gives one line.
        bool logged;
    } table[] = {
        {{0, 0, 65535, 65535, 1, {}, {}}, 4096, 4096, true},
        {{1, 0, 0xFFFFFFFFu, 600, 1, {}, {}}, 4096, 600, true},
        {{2, 0, 800, 4097, 1, {}, {}}, 800, 4096, true},
        {{3, 0, 4096, 4096, 1, {}, {}}, 4096, 4096, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.record.id);
        // The list is not read again once its displays are known, so the displays of the row
        // before have to go first.
        CScreenList::ResetForTesting();
        CProjectProperty::ResetForTesting();
        ASSERT_TRUE(
            Load(WithSpecialRecords({{7, testsupport::WriteDisplayListData(0, {row.record})}})));
        CScreenList* screens = CScreenList::Instance();
        DebugCapture debug;
        m_property->ParseDisplayInfo();
        const _tagDispDevInfo* display = screens->GetDisplayByID(uint8_t(row.record.id));
        ASSERT_TRUE(display);
        EXPECT_EQ(display->width, row.width);
        EXPECT_EQ(display->height, row.height);
        EXPECT_EQ(debug.lines.size(), row.logged ? 1 : 0) << debug.lines.join('\n').toStdString();
    }
}

TEST_F(ProjectTest, ThePcRuntimeBlockIsParsedOnce)
{
    testsupport::NimWinData data;
    data.flags = 0xFFFF;
    data.values = {1, 2, 3, 4};
    data.name = QString(300, QLatin1Char('n'));
    data.folders = {QStringLiteral("C:/pc/logs"), QStringLiteral("D:\\x\\"), QString(), QStringLiteral("rel/dir")};
    ASSERT_TRUE(Load(WithSpecialRecords({{6, testsupport::WriteNimWinData(data)}})));

    // A null target is accepted, and the next call still delivers the complete block.
    m_property->ParseNimWinInfo(nullptr);
    auto block = std::make_unique<_tagNIMWIN_INFO>();
    m_property->ParseNimWinInfo(block.get());
    // Of the 0xFFFF in the file the low five bits, 0x1F, survive. Bit 31 is added by the parser,
    // and the next test shows it even when parsing fails.
    EXPECT_EQ(block->flags, 0x8000001Fu);
    EXPECT_EQ(block->values[3], 4u);
    // 300 characters are cut to 259, and the text stays terminated.
    EXPECT_EQ(Text(block->name), QString(259, QLatin1Char('n')));
    // Slashes become backslashes and a closing one is added unless it is there already. An empty
    // folder stays empty and does not turn into a lone backslash.
    EXPECT_EQ(Text(block->folders[0]), QStringLiteral("C:\\pc\\logs\\"));
    EXPECT_EQ(Text(block->folders[1]), QStringLiteral("D:\\x\\"));
    EXPECT_EQ(Text(block->folders[2]), QString());
    EXPECT_EQ(Text(block->folders[3]), QStringLiteral("rel\\dir\\"));
}

TEST_F(ProjectTest, APcRuntimeSettingThatRunsShortGivesAClearedBlock)
{
    testsupport::NimWinData data;
    data.name = QStringLiteral("name");
    data.folders = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    const QByteArray whole = testsupport::WriteNimWinData(data);
    // One missing byte damages only the last folder, but the result is all or nothing: the name,
    // which could still be read, is cleared as well.
    ASSERT_TRUE(Load(WithSpecialRecords({{6, whole.left(whole.size() - 1)}})));
    DebugCapture debug;
    auto block = std::make_unique<_tagNIMWIN_INFO>();
    m_property->ParseNimWinInfo(block.get());
    EXPECT_EQ(block->flags, 0x80000000u);
    EXPECT_EQ(Text(block->name), QString());
    EXPECT_EQ(debug.lines.size(), 1);
}
