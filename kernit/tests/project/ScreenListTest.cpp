/*
 * These tests write a project's data files, load them through the CScreenList singleton and
 * compare what its getters return with the records that went in. Most go through InitList, which
 * has to write the files before Init reads them; the truncation test drives the same steps itself,
 * once for each cut. Screens are looked up by an id made of type and number, and their devices
 * come from separate screen and script monitor files joined during Init. The last test needs no
 * project and works on a CScreenInfo directly.
 */
#include "kernit/project/ScrScriptInfo.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/tests/ProjectFixture.h"

#include <gtest/gtest.h>

using testsupport::Project;
using testsupport::ScreenFile;
using testsupport::ScreenMonitor;
using testsupport::ScreenRecord;
using testsupport::ScriptMonitor;

namespace {

// Sets number and width only; everything else keeps the defaults of ScreenRecord, which the checks
// on plain screens depend on.
ScreenRecord Screen(uint16_t number, uint16_t width = 800)
{
    ScreenRecord record;
    record.number = number;
    record.width = width;
    return record;
}

// A null screen gives an empty vector, so a check for no devices does not prove that the screen
// exists. Where that matters, assert the pointer first.
std::vector<CDeviceInfo> DevicesOf(const CScreenInfo* screen)
{
    std::vector<CDeviceInfo> devices;
    if (screen)
        screen->GetDeviceList(devices);
    return devices;
}

// Order and duplicates are kept, so comparing the result with a literal vector checks the sequence
// as well as the content.
std::vector<uint32_t> Addresses(const std::vector<CDeviceInfo>& devices)
{
    std::vector<uint32_t> addresses;
    for (const CDeviceInfo& device : devices)
        addresses.push_back(device.m_Device.m_nAddress);
    return addresses;
}

class ScreenListTest : public ProjectTest {
protected:
    // The files must be on disk before Init runs, because Init is what reads them. The returned
    // pointer is the singleton, so callers must not delete it.
    CScreenList* InitList(const Project& project)
    {
        WriteProject(project);
        CScreenList* list = CScreenList::Instance();
        list->Init();
        return list;
    }
};

}  // namespace

TEST_F(ScreenListTest, AScreenRecordGivesEveryPartOfTheScreen)
{
    ScreenRecord full = Screen(9, 640);
    full.height = 480;
    full.includeHMF = 1;
    full.showFlowAlarm = false;
    full.startScript = 31;
    full.endScript = 32;
    // Each row holds execution order, trigger type, timer value, condition device and script id.
    // The file has the orders 2, 1, 4, 2 and the screen returns 1, 2, 4, so the checks below index
    // the scripts by sorted order and not by file position.
    full.bindings = {
        {2, 1, 500, {}, 41},                    // always, with a timer value the engine ignores
        {1, 3, 0, BitOf(7, 2), 42},             // a bit condition on its device
        {4, 6, 0, {}, 43},                      // a type without condition: 3 + 2 bytes
        {2, 5, 1000, {}, 44},                   // order 2 taken: dropped
    };
    full.bgColors = std::array<uint32_t, 2>{0x112233, 0x445566};
    full.colorMode = 2;
    full.bkImgType = 1;
    full.bkImgId = 77;
    full.title = QByteArray("title");
    full.titleOpt = 3;
    full.objects = QByteArray("OBJECTS");
    Project project;
    // Screen 1 is written in front, so the data offset of screen 9 has to take a whole preceding
    // record into account.
    project.baseScreens.screens = {Screen(1), full};
    CScreenList* list = InitList(project);

    const CScreenInfo* screen = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 9));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->GetScreenType(), SCREEN_TYPE_BASE);
    EXPECT_EQ(screen->GetWidth(), 640);
    EXPECT_EQ(screen->GetHeight(), 480);
    EXPECT_EQ(screen->GetIncludeHMF(), 1);
    EXPECT_FALSE(screen->IsShowFlowAlarm());
    EXPECT_EQ(screen->GetStartScriptID(), 31);
    EXPECT_EQ(screen->GetEndScriptID(), 32);
    // The outputs start at zero and all expected values are nonzero, so a call that writes nothing
    // fails the checks.
    uint8_t mode = 0;
    uint32_t c1 = 0, c2 = 0;
    screen->GetBGColor(mode, c1, c2);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(c1, 0x112233u);
    EXPECT_EQ(c2, 0x445566u);
    EXPECT_EQ(screen->GetBKImgID(), 77u);
    EXPECT_TRUE(screen->IsDrawTitle());
    EXPECT_EQ(screen->GetTitleOpt(), 3);
    // Building the array from the reported size makes this check the title's length together with
    // its bytes.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(screen->GetTitleData()), screen->GetTitleSize()),
              QByteArray("title"));
    // The object data start at the screen's offset in the file's buffer.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(list->GetBaseScreenData()) + screen->GetOffset(), 7),
              QByteArray("OBJECTS"));

    std::vector<CScrScriptInfo*> scripts;
    screen->GetScrScriptInfo(scripts);
    // This has to be an ASSERT, since the lines below index up to scripts[2].
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0]->GetExecOrder(), 1);
    ASSERT_TRUE(scripts[0]->GetTriggerDevInfo());
    // A bit device's address counts bits: word 7, bit 2 gives 7 * 16 + 2 = 114.
    EXPECT_EQ(scripts[0]->GetTriggerDevInfo()->m_Device.m_nAddress, 7u * 16 + 2);
    EXPECT_NE(scripts[0]->GetTriggerDevInfo()->m_Device.m_nKey, 0u);
    EXPECT_EQ(scripts[1]->GetTimerValue(), 500u);
    EXPECT_EQ(scripts[1]->GetExecScriptID(), 41);
    EXPECT_EQ(scripts[2]->GetTriggerType(), 6);
    // A trigger type without a condition ends up with a null device and a zero timer, so users of
    // a script must test the device pointer before reading it.
    EXPECT_EQ(scripts[2]->GetTriggerDevInfo(), nullptr);
    EXPECT_EQ(scripts[2]->GetTimerValue(), 0u);
    EXPECT_EQ(scripts[2]->GetExecScriptID(), 43);

    // A plain screen: no title, no image, flow alarm shown.
    const CScreenInfo* plain = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 1));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->IsDrawTitle());
    EXPECT_EQ(plain->GetTitleData(), nullptr);
    // A screen without a background image reports type 0xFF, not 0.
    EXPECT_EQ(plain->GetBKImgType(), 0xFF);
    EXPECT_TRUE(plain->IsShowFlowAlarm());
    EXPECT_FALSE(plain->GetDeviceLoaded());
}

TEST_F(ScreenListTest, TheFirstScreenOfAnIdStays)
{
    Project project;
    // The widths differ only to show which of the two records survived.
    project.baseScreens.screens = {Screen(5, 111), Screen(5, 222)};
    CScreenList* list = InitList(project);
    const CScreenInfo* screen = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 5));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->GetWidth(), 111);
    std::vector<uint32_t> numbers;
    list->GetScreenList(SCREEN_TYPE_BASE, numbers);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{5}));
}

TEST_F(ScreenListTest, NextAndPreviousStayWithinTheScreenType)
{
    Project project;
    project.baseScreens.screens = {Screen(1), Screen(4)};
    // The numbers are out of order on purpose: the list must return them sorted as 2, 7, 9, and
    // next and previous follow that order.
    project.windowScreens.screens = {Screen(9), Screen(2), Screen(7)};
    // The 18 in the name is the 0x12 in the file code 0x1200. Its screens are reached below as
    // SCREEN_TYPE_DISPLAY_BASE with bits 2, and its buffer under index 2.
    project.otherFiles[QStringLiteral("18extscreen.dat")] =
        testsupport::WriteScreenFile(ScreenFile{0x1200, {Screen(3), Screen(8)}});
    CScreenList* list = InitList(project);

    std::vector<uint32_t> windows;
    list->GetScreenList(SCREEN_TYPE_WINDOW, windows);
    EXPECT_EQ(windows, (std::vector<uint32_t>{2, 7, 9}));
    struct Case {
        uint8_t type, bits;
        uint16_t number;
        uint32_t next, prev;
    };
    // Zero means there is no such neighbour. Window 7 lies between 2 and 9, while window 9 has no
    // next one although screens of other types exist. Base number 2 would fall between 1 and 4,
    // but a number that is not itself a screen gets 0 both ways.
    const Case cases[] = {
        {SCREEN_TYPE_WINDOW, 0, 2, 7, 0},
        {SCREEN_TYPE_WINDOW, 0, 7, 9, 2},
        {SCREEN_TYPE_WINDOW, 0, 9, 0, 7},  // base screens follow in the id list
        {SCREEN_TYPE_BASE, 0, 1, 4, 0},
        {SCREEN_TYPE_BASE, 0, 2, 0, 0},    // not a screen
        {SCREEN_TYPE_DISPLAY_BASE, 2, 3, 8, 0},
        {SCREEN_TYPE_DISPLAY_BASE, 2, 8, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type | c.bits) << ":" << c.number);
        EXPECT_EQ(list->GetNextScreenNo(c.type, c.bits, c.number), c.next);
        EXPECT_EQ(list->GetPrevScreenNo(c.type, c.bits, c.number), c.prev);
    }
    EXPECT_TRUE(list->GetExtScreenData(2));
    for (uint8_t index : {0, 1, 5})
        EXPECT_EQ(list->GetExtScreenData(index), nullptr) << int(index);
}

TEST_F(ScreenListTest, AFileOfAnotherCodeBringsNoScreens)
{
    Project project;
    // The high bytes 7 and 5 equal the types looked up below, and still neither file adds a
    // screen, so a matching high byte alone is not enough.
    project.subScreens = ScreenFile{0x0700, {Screen(1)}};
    project.globalScreens = ScreenFile{0x0510, {Screen(1)}};
    CScreenList* list = InitList(project);
    EXPECT_EQ(list->GetScreenInfoObj(MakeScreenId(7, 1)), nullptr);
    EXPECT_EQ(list->GetScreenInfoObj(MakeScreenId(5, 1)), nullptr);
    EXPECT_TRUE(list->GetSubScreenData()) << "the buffer stays";
    EXPECT_EQ(list->GetHWSwitchData(), nullptr) << "no hwswitch.dat";
    // Base screen 1 comes from the defaults of Project. Finding it shows that a refused file does
    // not stop the others from loading.
    EXPECT_TRUE(list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 1)));
}

TEST_F(ScreenListTest, MonitorListsGiveEachScreenItsDevicesOnce)
{
    const CDeviceInfo longDevice = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, 500, 10);
    const CDeviceInfo internal = testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, 600, 2, true);
    Project project;
    project.baseScreens.screens = {Screen(1), Screen(2)};
    project.windowScreens.screens = {Screen(1)};
    project.scriptMonitors = {
        {10, {longDevice, internal, Word(30)}},
        {10, {Word(999)}},  // a key that is present keeps its first list
        {11, {}},
    };
    // Screen 1 gets 5 and 20 from its own list, 30 and 500 from script 10, nothing from the empty
    // script 11 or the unknown 12, and 700 and 701 from the hardware-switch entry. That entry,
    // numbered 0xFFFF, also reaches base screen 2, which has no list of its own.
    project.screenMonitors = {
        ScreenMonitor{SCREEN_TYPE_BASE, 1, {Word(20), Word(20), longDevice, internal, Word(5)}, {10, 11, 12}},
        ScreenMonitor{SCREEN_TYPE_HWSWITCH, 0xFFFF, {Word(700), Word(701)}, {}},
        ScreenMonitor{SCREEN_TYPE_BASE, 77, {Word(1)}, {}},  // no such screen
    };
    CScreenList* list = InitList(project);

    const CScreenInfo* one = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 1));
    ASSERT_TRUE(one);
    // In key order: the word listed twice once, the long device only through
    // the script, the internal one never; then the hardware-switch devices.
    EXPECT_EQ(Addresses(DevicesOf(one)), (std::vector<uint32_t>{5, 20, 30, 500, 700, 701}));
    EXPECT_TRUE(one->GetDeviceLoaded());

    const CScreenInfo* two = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 2));
    EXPECT_EQ(Addresses(DevicesOf(two)), (std::vector<uint32_t>{700, 701}));
    EXPECT_FALSE(two->GetDeviceLoaded()) << "the hardware-switch devices leave the flag alone";
    // Window 1 shares its number with a base screen but gets neither that screen's devices nor the
    // hardware-switch ones.
    EXPECT_TRUE(DevicesOf(list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_WINDOW, 1))).empty());

    std::vector<CDeviceInfo> scriptDevices;
    list->GetScriptMonitorDevs(10, scriptDevices);
    // A script's own list keeps file order and still holds the internal device 600, which the
    // screen's list leaves out.
    EXPECT_EQ(Addresses(scriptDevices), (std::vector<uint32_t>{500, 600, 30}));
    EXPECT_NE(scriptDevices[0].m_Device.m_nKey, 0u);
    // Neither an empty list nor an unknown key clears the caller's vector, so the three devices of
    // key 10 remain.
    list->GetScriptMonitorDevs(11, scriptDevices);
    list->GetScriptMonitorDevs(12, scriptDevices);
    EXPECT_EQ(scriptDevices.size(), 3u);
}

TEST_F(ScreenListTest, ScreenAndMonitorFilesCutShortBringNothing)
{
    ScreenRecord record = Screen(3);
    // The optional parts are filled in so that the cuts below also fall inside scripts, colours,
    // title and object data.
    record.startScript = 1;
    record.bindings = {{1, 2, 0, BitOf(1, 1), 5}};
    record.bgColors = std::array<uint32_t, 2>{1, 2};
    record.title = QByteArray("t");
    record.objects = QByteArray("objs");
    Project project;
    project.baseScreens.screens = {Screen(1), record};
    project.scriptMonitors = {{10, {Word(30)}}, {11, {Word(31), Word(32)}}};
    project.screenMonitors = {ScreenMonitor{SCREEN_TYPE_BASE, 1, {Word(20)}, {10}},
                              ScreenMonitor{SCREEN_TYPE_BASE, 3, {Word(21), Word(22)}, {11}}};

    struct FileCase {
        QString name;
        QByteArray bytes;
    };
    const FileCase files[] = {
        {QStringLiteral("defaultscreen.dat"), testsupport::WriteScreenFile(project.baseScreens)},
        {QStringLiteral("scriptmonlist.dat"), testsupport::WriteScriptMonitorFile(project.scriptMonitors)},
        {QStringLiteral("screenmonlist.dat"), testsupport::WriteScreenMonitorFile(project.screenMonitors)},
    };
    for (const FileCase& file : files) {
        // Restores all files, since the previous round left its own file one byte short.
        WriteProject(project);
        // Tries each proper prefix from one byte up to one byte less than the whole; an empty file
        // is not among the cases.
        for (qsizetype cut = 1; cut < file.bytes.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << file.name.toStdString() << " cut at " << cut);
            // The list is a singleton, so it is reset and fetched again for each cut; otherwise
            // screens loaded for the previous cut could satisfy or spoil these checks.
            ResetModel();
            WriteDataFile(file.name, file.bytes.left(cut));
            // Must exist before Init, whose messages it is there to collect.
            DebugCapture debug;
            CScreenList* list = CScreenList::Instance();
            list->Init();
            EXPECT_FALSE(debug.lines.isEmpty());
            const CScreenInfo* first = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 1));
            const CScreenInfo* third = list->GetScreenInfoObj(MakeScreenId(SCREEN_TYPE_BASE, 3));
            std::vector<CDeviceInfo> scriptDevices;
            list->GetScriptMonitorDevs(11, scriptDevices);
            if (file.name == QLatin1String("defaultscreen.dat")) {
                // Screen 1 is missing even when the cut lies far behind its record: a damaged
                // screen file is dropped as a whole.
                EXPECT_EQ(first, nullptr);
                EXPECT_EQ(third, nullptr);
            } else if (file.name == QLatin1String("scriptmonlist.dat")) {
                EXPECT_TRUE(scriptDevices.empty());
                // Uncut files would give 21, 22, 31 and 32. Only the devices that come through
                // script 11 are lost, and the screen's own list still loads.
                EXPECT_EQ(Addresses(DevicesOf(third)), (std::vector<uint32_t>{21, 22}));
            } else {
                EXPECT_EQ(scriptDevices.size(), 2u);
                // The links from screens to scripts are in the cut file too, so the intact script
                // lists bring these screens nothing.
                EXPECT_TRUE(DevicesOf(first).empty());
                EXPECT_TRUE(DevicesOf(third).empty());
            }
        }
    }
}

TEST_F(ScreenListTest, CountersDisplaysEventAndRegion)
{
    CScreenList* list = InitList(Project());
    EXPECT_EQ(CScreenList::GetInstance(), list);
    EXPECT_TRUE(list->GetSwitchScreenEventHandle()->IsSet());
    list->ResetSwitchScreenEventHandle();
    EXPECT_FALSE(list->GetSwitchScreenEventHandle()->IsSet());
    list->SetSwitchScreenEventHandle();
    EXPECT_TRUE(list->GetSwitchScreenEventHandle()->IsSet());

    // Removing at zero leaves the count at zero instead of going negative, so the two additions
    // and one removal that follow end at 1.
    list->RemoveGotoBaseCount();
    EXPECT_EQ(list->GetGotoBaseCount(), 0);
    list->AddGotoBaseCount();
    list->AddGotoBaseCount();
    list->RemoveGotoBaseCount();
    EXPECT_EQ(list->GetGotoBaseCount(), 1);

    _tagDispDevInfo first;
    first.width = 10;
    first.screenChangeDev = new CDeviceInfo(Word(1));
    EXPECT_TRUE(list->InsertDisplayInfo(&first));
    _tagDispDevInfo second;
    second.width = 20;
    // Both entries keep the same default id, so the second is refused and the width stays 10.
    EXPECT_FALSE(list->InsertDisplayInfo(&second));
    EXPECT_EQ(list->GetWidth(), 10u);
    list->UpdateDispHandle(0, 0x55);
    // No display has id 3, so this update is ignored and creates no entry; neither the handle nor
    // the id finds anything afterwards.
    list->UpdateDispHandle(3, 0x66);
    EXPECT_EQ(list->GetDisplayByHwnd(0x55), list->GetDisplayByID(0));
    EXPECT_EQ(list->GetDisplayByHwnd(0x66), nullptr);
    EXPECT_EQ(list->GetDisplayByID(3), nullptr);

    EXPECT_EQ(list->GetTemporaryRgn(), nullptr);
    list->CreateTemporaryRgn(1, 2, 11, 22);
    ASSERT_TRUE(list->GetTemporaryRgn());
    // The arguments are edges, not sizes: left 1 to right 11 gives width 10, and top 2 to bottom
    // 22 gives height 20.
    EXPECT_EQ(list->GetTemporaryRgn()->boundingRect(), QRect(1, 2, 10, 20));
    list->DeleteTemporaryRgn();
    EXPECT_EQ(list->GetTemporaryRgn(), nullptr);
}

TEST(ScreenInfoTest, DevicesImagesAndBindingsAreKeptAsOffered)
{
    CScreenInfo screen;
    // The leftover 99 tells the two outcomes apart: a call that returns false keeps it, and a
    // successful one replaces it instead of appending.
    std::vector<CDeviceInfo> devices{Word(99)};
    EXPECT_FALSE(screen.GetDeviceList(devices));
    EXPECT_EQ(devices.size(), 1u) << "left as it was";
    EXPECT_TRUE(screen.AddDeviceFromFile(Word(1)));
    EXPECT_FALSE(screen.AddDeviceFromFile(testsupport::MakeDevice(0, 0, 0, DEV_TYPE_WORD, 2, 2, true)));
    EXPECT_TRUE(screen.GetDeviceList(devices));
    EXPECT_EQ(Addresses(devices), (std::vector<uint32_t>{1}));

    EXPECT_TRUE(screen.AddImage(4));
    EXPECT_FALSE(screen.AddImage(4));
    EXPECT_EQ(screen.GetImageList(), (std::vector<uint32_t>{4}));

    // Both scripts have execution order 1, so the second is refused. An accepted script passes to
    // the screen, hence release(); a refused one still belongs to the caller, hence get(), which
    // lets the unique_ptr free it.
    auto taken = std::make_unique<CScrScriptInfo>(1, 1, nullptr, 0, 1);
    EXPECT_TRUE(screen.InsertScrScriptInfo(taken.release()));
    auto refused = std::make_unique<CScrScriptInfo>(1, 5, nullptr, 0, 2);
    EXPECT_FALSE(screen.InsertScrScriptInfo(refused.get()));
}
