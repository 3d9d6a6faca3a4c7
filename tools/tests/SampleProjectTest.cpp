// The sample project the demo serves: the project loader accepts it, the
// screen factory builds its first screen, and the panel simulator program
// serves it as the upload reads it, with the devices its screen names.

#include "farview/tests/LocalFiles.h"
#include "farview/session/NimLinkDataClient.h"
#include "farview/tests/TestApplication.h"
#include "include/DeviceRecord.h"
#include "include/LinkMethods.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/resources/TextManager.h"
#include "kernit/tests/ProjectFixture.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/Poster.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "tools/panelsim/PanelSimulator.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleProject.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/tests/ToolPrograms.h"
#include "vistel/actions/BitActions.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/actions/WordAction.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/screens/Screen.h"
#include "vistel/values/WordLampObject.h"

#include <QDirIterator>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

constexpr int kBoundMs = 10000;
// This test program's own panel address.
constexpr uint32_t kPanelAddress = 0x7F0000E7;
const QString kPanelAddressText = QStringLiteral("127.0.0.231");

// A fresh link manager for the test, given back however the test ends.
struct ScopedLinkManager {
    ScopedLinkManager()
    {
        CNimLLinkManager::ResetForTesting();
        manager = CNimLLinkManager::Instance();
        manager->Init();
    }
    ~ScopedLinkManager() { CNimLLinkManager::ResetForTesting(); }
    CNimLLinkManager* manager = nullptr;
};

// Every file below a folder by its relative path, with its bytes.
std::map<QString, QByteArray> FilesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = ReadLocal(path);
    }
    return files;
}

// A client of the panel at `panel`: one attempt of 5 s per request.
bool ReadyClient(CNimLinkDataClient& client, CNimLLinkManager* manager, uint32_t panel)
{
    if (!client.Init(manager))
        return false;
    client.SetPanelAddress(panel);
    client.SetLocalAddress(0x7F000001);
    client.SetTimeout(5000);
    client.SetRetryCount(0);
    return true;
}

// Whether a datagram the panel saw is one of its answers.
bool IsAnswer(const QByteArray& bytes)
{
    platform::ByteReader header(bytes.constData(), size_t(bytes.size()));
    header.Skip(2 + 8);
    return (header.ReadU16() & LINK_OPT_RESPONSE) != 0;
}

class SampleProjectTest : public ProjectTest {
protected:
    void TearDown() override
    {
        CTextManager::ResetForTesting();
        ProjectTest::TearDown();
    }
};

// The sample written and loaded as the runtime loads it (properties, screen
// list, display), with device memory for the screen's objects.
class FirstScreenTest : public SampleProjectTest {
protected:
    static constexpr uint32_t kFirstScreenId =
        MakeScreenId(SCREEN_TYPE_BASE, sampleproject::kFirstScreen);

    void SetUp() override
    {
        SampleProjectTest::SetUp();
        const QString out = m_tmp.filePath(QStringLiteral("sample"));
        ASSERT_TRUE(sampleproject::WriteSample(out));
        CProductInfo::SetPath(PATH_PRJROOT,
                              out + QLatin1Char('/') + QLatin1String(sampleproject::kPanelFolder));
        ASSERT_TRUE(LoadWritten());
        CScreenList::Instance()->Init();
        m_property->ParseDisplayInfo();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
    }
    void TearDown() override
    {
        m_screen.reset();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        SampleProjectTest::TearDown();
    }

    // The number of records in a screen's object list.
    static size_t RecordCount(const testsupport::ScreenRecord& record)
    {
        platform::ByteReader in(record.objects.constData(), size_t(record.objects.size()));
        return in.ReadU16();
    }

    // A base screen of the sample as the screen factory builds it.
    std::unique_ptr<CScreen> BuildBase(uint16_t number)
    {
        CGraphicFactory factory;
        return std::unique_ptr<CScreen>(factory.CreateScreen(nullptr, 0, MakeScreenId(SCREEN_TYPE_BASE, number), false,
                                                             nullptr, &m_elementLock,
                                                             CScreenList::GetInstance()->GetBaseScreenBytes(), nullptr));
    }

    CScreen* Build()
    {
        CGraphicFactory factory;
        m_screen.reset(
            factory.CreateScreen(nullptr, 0, kFirstScreenId, false, nullptr, &m_elementLock,
                                 CScreenList::GetInstance()->GetBaseScreenBytes(), nullptr));
        return m_screen.get();
    }

    std::recursive_mutex m_elementLock;
    std::unique_ptr<CScreen> m_screen;
};

// The device an object shows, or the one its switch changes.
const CDeviceInfo* Shown(CGraphic* object)
{
    return object && object->GetDeviceCount() > 0 ? object->GetDevice(0) : nullptr;
}
const CDeviceInfo* Changed(CGraphic* object)
{
    CObjectAction* action = object ? object->GetAction() : nullptr;
    return action && action->GetDeviceCount() > 0 ? action->GetDevice(0) : nullptr;
}

}  // namespace

TEST_F(SampleProjectTest, TheProjectLoaderAcceptsTheSample)
{
    const QString out = m_tmp.filePath(QStringLiteral("sample"));
    ASSERT_TRUE(sampleproject::WriteSample(out));
    CProductInfo::SetPath(PATH_PRJROOT,
                          out + QLatin1Char('/') + QLatin1String(sampleproject::kPanelFolder));
    const testsupport::Project sample = sampleproject::SampleProject();

    uint32_t version = 0;
    ASSERT_TRUE(LoadWritten(&version));
    EXPECT_EQ(version, 2100u);
    ASSERT_EQ(m_property->GetCommCount(), sample.property.connections.size());
    for (size_t n = 0; n < sample.property.connections.size(); ++n)
        EXPECT_EQ(m_property->GetConnType(uint8_t(n)), sample.property.connections[n].type) << n;
    EXPECT_EQ(m_property->GetStartScreen(), sample.property.startScreen);

    CScreenList* screens = CScreenList::Instance();
    screens->Init();
    std::vector<uint32_t> bases;
    screens->GetScreenList(SCREEN_TYPE_BASE, bases);
    EXPECT_EQ(bases.size(), sample.baseScreens.screens.size());
    const auto expectScreens = [&](uint8_t type, const testsupport::ScreenFile& file) {
        for (const testsupport::ScreenRecord& record : file.screens) {
            const CScreenInfo* screen =
                screens->GetScreenInfoObj(MakeScreenId(type, record.number));
            ASSERT_TRUE(screen) << int(type) << " " << record.number;
            EXPECT_EQ(screen->GetWidth(), record.width);
            EXPECT_EQ(screen->GetHeight(), record.height);
        }
    };
    expectScreens(SCREEN_TYPE_BASE, sample.baseScreens);
    expectScreens(SCREEN_TYPE_WINDOW, sample.windowScreens);
    EXPECT_TRUE(screens->GetScreenInfoObj(
        MakeScreenId(SCREEN_TYPE_BASE, uint16_t(sample.property.startScreen))));

    // Both languages, every text in each.
    CTextManager* texts = CTextManager::Instance();
    texts->Init();
    ASSERT_TRUE(texts->LoadTextInfoTable(CProductInfo::PathText(PATH_PRJSAVE) +
                                         QStringLiteral("text.dat")));
    EXPECT_EQ(texts->GetLanguageList(), (std::vector<uint8_t>{0, 1}));
    const testsupport::TextLib lib = sampleproject::SampleTexts();
    for (const auto& text : lib.texts)
        EXPECT_EQ(texts->GetTextContent(text.language, text.group, text.id), text.text) << text.id;
    LOGFONTW font{};
    EXPECT_TRUE(texts->GetTextFont(1, &font));

    // The image is the battery-backed memory the simulator serves.
    QByteArray image;
    ASSERT_TRUE(panelsim::PanelSimulator::LoadNvramImage(
        out + QLatin1Char('/') + QLatin1String(sampleproject::kNvramFile), image));
    EXPECT_EQ(image.size(), sampleproject::kNvramSize);
}

TEST(SampleProgramsTest, TheSimulatorServesTheSampleAsTheUploadReadsIt)
{
    EnsureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("sample"));
    ASSERT_EQ(RunTool("farview-sampleproject", {out}).exitCode, 0);
    const QString panelRoot = out + QLatin1Char('/') + QLatin1String(sampleproject::kPanelFolder);
    const QString nvramFile = out + QLatin1Char('/') + QLatin1String(sampleproject::kNvramFile);

    // The sample the build wrote beside the programs is the same one.
    const std::map<QString, QByteArray> written = FilesBelow(out);
    EXPECT_EQ(FilesBelow(platform::ProgramDir() + QStringLiteral("/sample")), written);

    QProcess panel;
    panel.start(ToolProgram("farview-panelsim"),
                {QStringLiteral("--address"), kPanelAddressText, QStringLiteral("--project"),
                 panelRoot, QStringLiteral("--nvram"), nvramFile});
    ASSERT_TRUE(panel.waitForStarted(kBoundMs));
    QByteArray said;
    while (!said.contains('\n') && panel.waitForReadyRead(kBoundMs))
        said += panel.readAllStandardOutput();
    ASSERT_TRUE(said.contains(("answering on " + kPanelAddressText).toLatin1()))
        << said.constData();

    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster(poster);
    {
        ScopedLinkManager link;
        CNimLinkDataClient client;
        ASSERT_TRUE(ReadyClient(client, link.manager, kPanelAddress));

        _tagPANEL_STATUS status;
        ASSERT_EQ(client.GetStatus(0, &status), 0);
        EXPECT_EQ(status.dwScreenNo, sampleproject::kFirstScreen)
            << "the panel shows the first screen";

        std::vector<QString> folders;
        ASSERT_EQ(client.GetFolderList(folders), 0);
        ASSERT_GT(folders.size(), 9u);
        // The panel names the card's recipe folder as where its file recipes lie.
        EXPECT_EQ(folders[9], QStringLiteral("\\Storage Card\\Nim_Recipe\\"));

        // Every project and connection file, the storage card's pictures and
        // its recipe file, listed with their sizes and read back byte for
        // byte in the upload's blocks.
        size_t listed = 0;
        for (const QString& folder : {QStringLiteral("\\FlashDisk\\data\\"), QStringLiteral("\\FlashDisk\\PLCDrvs\\"),
                                      QStringLiteral("\\FlashDisk\\image\\"),
                                      QStringLiteral("\\Storage Card\\Nim_UserImage\\"), folders[9]}) {
            std::vector<CFileInfo> files;
            ASSERT_EQ(client.GetFileList(folder, files), 0) << folder.toStdString();
            EXPECT_FALSE(files.empty()) << folder.toStdString();
            listed += files.size();
            for (const CFileInfo& file : files) {
                const QString relative =
                    QStringLiteral("panel") +
                    QString(file.m_strPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
                const auto it = written.find(relative);
                ASSERT_NE(it, written.end()) << relative.toStdString();
                EXPECT_EQ(file.m_dwSize, uint32_t(it->second.size())) << relative.toStdString();
                const QString copy = dir.filePath(QStringLiteral("copy"));
                QFile::remove(copy);
                ASSERT_EQ(client.ReadFile(file.m_strPath, file.m_dwSize, copy), 0)
                    << relative.toStdString();
                EXPECT_EQ(ReadLocal(copy), it->second) << relative.toStdString();
            }
        }
        EXPECT_EQ(listed, written.size() - 1);  // all but the NVRAM image

        // The last block of the memory is served; nothing beyond it.
        QByteArray block(0x2000, '\x55');
        const uint32_t last = uint32_t(sampleproject::kNvramSize) - 0x2000;
        EXPECT_EQ(client.ReadNVRAM(last, 0x2000, reinterpret_cast<uint8_t*>(block.data())), 0);
        EXPECT_EQ(block, QByteArray(0x2000, '\0'));
        EXPECT_NE(client.ReadNVRAM(last + 0x2000, 0x2000, reinterpret_cast<uint8_t*>(block.data())),
                  0);
    }

    panel.terminate();
    ASSERT_TRUE(panel.waitForFinished(kBoundMs));
    EXPECT_EQ(panel.exitCode(), 0) << panel.readAllStandardError().constData();
}

// The simulator is the program's reference peer, so its answers must be laid
// out exactly as the link's format says, down to the return parameter's type.
TEST(SampleProgramsTest, TheSimulatorsAnswerIsLaidOutByteForByte)
{
    EnsureApplication();
    ScopedLinkManager link;
    panelsim::PanelConfig config;
    config.address = 0x7F0000E8;  // 127.0.0.232
    config.port = LINK_PANEL_PORT;
    panelsim::PanelSimulator panel(config);
    std::mutex lock;
    QByteArray answer;
    platform::Event answered(true, false);
    panel.SetDatagramObserver([&](const uint8_t* data, uint32_t size) {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        if (!IsAnswer(bytes))
            return;
        std::lock_guard guard(lock);
        answer = bytes;
        answered.Set();
    });
    ASSERT_TRUE(panel.Start(link.manager));

    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster(poster);
    CNimLinkDataClient client;
    ASSERT_TRUE(ReadyClient(client, link.manager, config.address));
    std::vector<QString> folders;
    ASSERT_EQ(client.GetFolderList(folders), 0);
    ASSERT_EQ(answered.Wait(kBoundMs), platform::kWaitObject0);
    panel.Stop();

    std::lock_guard guard(lock);
    platform::ByteReader in(answer.constData(), size_t(answer.size()));
    EXPECT_EQ(in.ReadU16(), LINK_PAYLOAD_PREAMBLE);
    EXPECT_EQ(in.ReadU16(), LINK_HEADER_TAG);
    EXPECT_EQ(in.ReadU32(), LINK_HEADER_SHORT_LENGTH);
    constexpr size_t cid = 2 + 60;
    ASSERT_TRUE(in.Seek(cid));
    EXPECT_EQ(in.ReadU16(), LINK_CID_TAG);
    ASSERT_TRUE(in.Seek(cid + 19));
    EXPECT_EQ(in.ReadU16(), 1) << "one method";
    EXPECT_EQ(in.ReadU16(), LINK_FILE_LIST_FOLDERS);
    ASSERT_TRUE(in.Seek(cid + 21 + 10));
    EXPECT_EQ(in.ReadU16() & LINK_PARAMS_OPT_RETURN, LINK_PARAMS_OPT_RETURN);
    // The return parameter: DCode 1, TypeID 2, unit size 4, count 1, result 0.
    EXPECT_EQ(in.ReadU8(), LINK_DCODE_BASIC);
    EXPECT_EQ(in.ReadU8(), 2);
    EXPECT_EQ(in.ReadU16(), 4);
    EXPECT_EQ(in.ReadU16(), 1);
    EXPECT_EQ(in.ReadU32(), 0u);
    EXPECT_EQ(in.ReadU16(), 2) << "the folder list and its count follow";
    EXPECT_TRUE(in.Ok());
}

// A file block goes from the file straight into the answer unless a reply
// hook must see it first, and the next block of the same file goes out in the
// answer of the last one; the peer gets the same bytes either way, for full
// blocks, a short last block, a block past the end that is refused, a
// second file of the same block size and path length read next, then a file
// whose path is longer and in another case than its name, and a missing file.
TEST(SampleProgramsTest, AFileBlockAnswerIsTheSameWithOrWithoutAHook)
{
    EnsureApplication();
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    const auto pattern = [](qsizetype size, int seed) {
        QByteArray bytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * seed + (i >> 8));
        return bytes;
    };
    const QByteArray content = pattern(0xC123, 13);
    const QByteArray second = pattern(0x8000, 7);
    const QByteArray third = pattern(0x4000, 5);
    QDir(project.path()).mkpath(QStringLiteral("FlashDisk/data"));
    WriteLocal(project.filePath(QStringLiteral("FlashDisk/data/blocks.bin")), content);
    WriteLocal(project.filePath(QStringLiteral("FlashDisk/data/second.bin")), second);
    WriteLocal(project.filePath(QStringLiteral("FlashDisk/data/The-third.bin")), third);

    // The answers one new client got from a new link manager: the same
    // payload IDs and client instance on both sides.
    const auto answersTo = [&](bool hooked, uint32_t listedLength, bool& read) {
        ScopedLinkManager link;
        CNimLinkDataClient::ResetCountersForTesting();
        panelsim::PanelConfig config;
        config.address = 0x7F0000EA;  // 127.0.0.234
        config.port = LINK_PANEL_PORT;
        config.projectFolder = project.path();
        panelsim::PanelSimulator panel(config);
        std::mutex lock;
        std::vector<QByteArray> answers;
        panel.SetDatagramObserver([&](const uint8_t* data, uint32_t size) {
            const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
            if (!IsAnswer(bytes))
                return;
            // The answer goes to the client's port, which is the first one
            // free: a test running beside this one may hold the port the
            // other run got. Every other byte must match.
            QByteArray kept = bytes;
            constexpr qsizetype kDestinationPortAt = 2 + 40;
            if (kept.size() >= kDestinationPortAt + 2)
                kept.replace(kDestinationPortAt, 2, QByteArray(2, '\0'));
            std::lock_guard guard(lock);
            answers.push_back(kept);
        });
        if (hooked)
            panel.SetReplyHook([](uint16_t, uint16_t, panelsim::Reply&) {});
        EXPECT_TRUE(panel.Start(link.manager));
        platform::RecordingPoster poster;
        platform::ScopedPoster scopedPoster(poster);
        CNimLinkDataClient client;
        EXPECT_TRUE(ReadyClient(client, link.manager, config.address));
        const QString copy = project.filePath(QStringLiteral("copy.bin"));
        QFile::remove(copy);
        read = client.ReadFile(QStringLiteral("\\FlashDisk\\DATA\\blocks.bin"), listedLength, copy) == 0;
        if (read) {
            EXPECT_EQ(ReadLocal(copy), content.left(listedLength));
        }
        QFile::remove(copy);
        EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\DATA\\second.bin"), 0x8000, copy), 0);
        EXPECT_EQ(ReadLocal(copy), second);
        EXPECT_EQ(client.ReadFile(QStringLiteral("\\FlashDisk\\DATA\\the-THIRD.bin"), 0x4000, copy), 0);
        EXPECT_EQ(ReadLocal(copy), third);
        EXPECT_NE(client.ReadFile(QStringLiteral("\\FlashDisk\\DATA\\gone.bin"), 0x4000, copy), 0);
        panel.Stop();
        std::lock_guard guard(lock);
        return answers;
    };
    const struct {
        uint32_t listedLength;
        bool read;
        size_t answers;  // every file
    } cases[] = {{0x4123, true, 6}, {0x8000, true, 6}, {0xC123, true, 8}, {0x10000, false, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listedLength);
        bool readDirect = false;
        bool readHooked = false;
        const std::vector<QByteArray> direct = answersTo(false, c.listedLength, readDirect);
        const std::vector<QByteArray> hooked = answersTo(true, c.listedLength, readHooked);
        EXPECT_EQ(readDirect, c.read);
        EXPECT_EQ(readHooked, c.read);
        ASSERT_EQ(direct.size(), c.answers);
        EXPECT_EQ(direct, hooked);
    }
}

TEST_F(FirstScreenTest, TheScreenListTheDisplayAndThePanelNameTheFirstScreen)
{
    EXPECT_EQ(m_property->GetStartScreen(), sampleproject::kFirstScreen);
    CScreenList* screens = CScreenList::GetInstance();
    CScreenInfo* info = screens->GetScreenInfoObj(kFirstScreenId);
    ASSERT_TRUE(info);
    const _tagDispDevInfo* display = screens->GetDisplayByID(0);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->startScreen, sampleproject::kFirstScreen);
    EXPECT_EQ(panelsim::PanelConfig().screenNo, sampleproject::kFirstScreen)
        << "the simulator, as the demo starts it, shows the first screen";

    // The screen asks the acquisition for the PLC devices its objects show;
    // the internal ones come with the panel's internal memory.
    std::vector<CDeviceInfo> monitored;
    ASSERT_TRUE(info->GetDeviceList(monitored));
    const CDeviceInfo expected[] = {sampleproject::PlcBit(), sampleproject::PlcWord(),
                                    sampleproject::SecondPlcBit()};
    ASSERT_EQ(monitored.size(), std::size(expected));
    for (size_t i = 0; i < monitored.size(); ++i)
        EXPECT_TRUE(SameDevice(monitored[i], expected[i])) << i;
}

TEST_F(FirstScreenTest, TheFactoryBuildsItsLampsAndSwitches)
{
    CScreen* screen = Build();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetRect().size(), QSize(800, 600));
    const struct {
        uint32_t depth;
        CDeviceInfo device;
        bool word;
        bool isSwitch;
        QRect rect;
    } objects[] = {
        {1, sampleproject::PlcBit(), false, false, QRect(40, 40, 240, 48)},
        {2, sampleproject::PlcBit(), false, true, QRect(320, 40, 240, 48)},
        {3, sampleproject::PlcWord(), true, false, QRect(40, 120, 240, 48)},
        {4, sampleproject::PlcWord(), true, true, QRect(320, 120, 240, 48)},
        {5, sampleproject::InternalBit(), false, false, QRect(40, 200, 240, 48)},
        {6, sampleproject::InternalBit(), false, true, QRect(320, 200, 240, 48)},
        {7, sampleproject::InternalWord(), true, false, QRect(40, 320, 240, 48)},
        {8, sampleproject::InternalWord(), true, true, QRect(320, 320, 240, 48)},
    };
    EXPECT_EQ(screen->GetChildCount(), sampleproject::FirstScreenObjects().size());
    static_assert(std::size(objects) == sampleproject::kFirstScreenRowObjects);
    for (const auto& o : objects) {
        SCOPED_TRACE(o.depth);
        CGraphic* object = screen->GetChild(o.depth);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRect(), o.rect);
        if (o.word)
            EXPECT_NE(dynamic_cast<CWordLampAbstractObject*>(object), nullptr);
        else
            EXPECT_NE(dynamic_cast<CBitLampObject*>(object), nullptr);
        // A switch's lamp shows the device the switch changes.
        ASSERT_NE(Shown(object), nullptr);
        EXPECT_TRUE(SameDevice(*Shown(object), o.device));
        if (!o.isSwitch) {
            EXPECT_EQ(object->GetAction(), nullptr);
            continue;
        }
        ASSERT_NE(Changed(object), nullptr);
        EXPECT_TRUE(SameDevice(*Changed(object), o.device));
        const auto* action = object->GetAction();
        ASSERT_NE(action, nullptr);
        if (o.word)
            EXPECT_EQ(typeid(*action), typeid(CWordAction<uint16_t>));
        else
            EXPECT_EQ(typeid(*action), typeid(CBitAlternateAction));
    }
}

TEST_F(FirstScreenTest, ItsSwitchesChangeTheDevicesItsLampsShow)
{
    CScreen* screen = Build();
    ASSERT_NE(screen, nullptr);
    CInternalMemory* memory = CInternalMemory::GetInstance();
    ASSERT_NE(memory, nullptr);
    auto* bitLamp = dynamic_cast<CBitLampObject*>(screen->GetChild(5));
    auto* wordLamp = dynamic_cast<CWordLampAbstractObject*>(screen->GetChild(7));
    ASSERT_NE(bitLamp, nullptr);
    ASSERT_NE(wordLamp, nullptr);
    const CDeviceInfo word = sampleproject::InternalWord();
    const CDeviceInfo bit = sampleproject::InternalBit();
    const uint16_t start = sampleproject::kWordLow - 1;
    ASSERT_TRUE(memory->SetDevData(word, &start, 2));

    // Each press adds one; the word lamp moves through its three looks.
    const struct {
        uint16_t value;
        uint16_t state;
    } presses[] = {{4, 1}, {5, 2}, {9, 2}, {10, 0}};
    QRegion region;
    for (const auto& p : presses) {
        uint16_t value = 0;
        while (memory->GetDevData(word, &value, 2) && value < p.value)
            screen->GetChild(8)->GetAction()->DoAction(0, nullptr);
        ASSERT_EQ(value, p.value);
        wordLamp->MakeDrawRegion(&region, true);
        EXPECT_EQ(wordLamp->GetSelectedState(), p.state) << p.value;
    }

    for (uint8_t expected : {1, 0}) {
        screen->GetChild(6)->GetAction()->DoAction(0, nullptr);
        uint8_t value = 0xEE;
        ASSERT_TRUE(memory->GetDevData(bit, &value, 1));
        EXPECT_EQ(value, expected);
        bitLamp->MakeDrawRegion(&region, true);
        EXPECT_EQ(bitLamp->GetState(), expected == 1);
    }
}

TEST_F(FirstScreenTest, TheSimulatorServesEveryDeviceTheScreenNames)
{
    EnsureApplication();
    CScreen* screen = Build();
    ASSERT_NE(screen, nullptr);
    std::vector<CDeviceInfo> named;
    for (uint32_t depth = 1; depth <= sampleproject::kFirstScreenRowObjects; ++depth) {
        for (const CDeviceInfo* device :
             {Shown(screen->GetChild(depth)), Changed(screen->GetChild(depth))}) {
            if (device)
                named.push_back(*device);
        }
    }
    ASSERT_EQ(named.size(), 12u);

    ScopedLinkManager link;
    panelsim::PanelConfig config;
    config.address = 0x7F0000E9;  // 127.0.0.233
    config.port = LINK_PANEL_PORT;
    panelsim::PanelSimulator panel(config);
    ASSERT_TRUE(panel.Start(link.manager));
    EXPECT_EQ(panel.StatusWords()[panel_status::kScreenNo], sampleproject::kFirstScreen);
    CNimLinkDeviceClient client;
    ASSERT_EQ(client.Init(), LINK_RESULT_OK);
    client.SetRemoteAddress(config.address, 0);
    client.SetLocalAddress(0x7F000001, 0);
    client.SetRetryCount(0);

    panelsim::DeviceService& devices = panel.Devices();
    uint16_t next = 0x0101;
    for (const CDeviceInfo& info : named) {
        const CDevice& device = info.m_Device;
        const bool bit = (device.m_nAccessType & 0x7F) == DEV_TYPE_BIT;
        SCOPED_TRACE(QStringLiteral("device %1, internal %2")
                         .arg(device.m_nAddress, 0, 16)
                         .arg(info.m_bInternal)
                         .toStdString());
        const uint16_t value = bit ? 1 : next++;
        uint16_t read = 0xEEEE;
        // What the panel holds reads back, and a write changes what it holds.
        if (info.m_bInternal) {
            const uint32_t number = device.m_nAddress & 0x00FFFFFFu;
            devices.SetInternalWord(DEV_AREA_HW, bit ? number / 16 : number,
                                    bit ? uint16_t(1u << (number % 16)) : value);
            const DeviceRecord record = MakeDeviceRecord(device);
            ASSERT_EQ(client.ReadMultipleDevice(record.data(), 1, reinterpret_cast<uint8_t*>(&read),
                                                device.m_nSize),
                      0);
            EXPECT_EQ(bit ? uint16_t(read & 0xFF) : read, value);
            const uint16_t written = bit ? 0 : uint16_t(value + 0x1000);
            // Marked as the internal-memory collector marks its writes.
            CDevice target = device;
            target.m_nAccessType |= CInternalMemory::kFromPanel;
            uint8_t status = 0xEE;
            ASSERT_EQ(client.WriteContinuousDevice(target, 1, &written, &status, true), 0);
            EXPECT_EQ(devices.InternalWord(DEV_AREA_HW, bit ? number / 16 : number), written);
            continue;
        }
        devices.SetPlcWord(device.m_nConnection, bit ? device.m_nAddress / 16 : device.m_nAddress,
                           bit ? uint16_t(1u << (device.m_nAddress % 16)) : value);
        ASSERT_EQ(
            client.ReadPlcDevice(device, 1, reinterpret_cast<uint8_t*>(&read), device.m_nSize), 0);
        EXPECT_EQ(bit ? uint16_t(read & 0xFF) : read, value);
        const uint16_t written = bit ? 0 : uint16_t(value + 0x1000);
        ASSERT_EQ(client.WritePlcDevice(device, 1, &written, device.m_nSize), 0);
        EXPECT_EQ(
            devices.PlcWord(device.m_nConnection, bit ? device.m_nAddress / 16 : device.m_nAddress),
            written);
    }
    client.Exit();
    panel.Stop();
}

// Whether every object of the screen, drawn, shows something other than the
// screen's background inside its rectangle; the depths that show nothing.
// With FARVIEW_SCREENSHOT_DIR set and a name given, the picture is kept
// there as <name>-<number>.png. (The base screens' pictures are taken from
// the running program, with live values.)
std::vector<uint32_t> Undrawn(CScreen& screen, const testsupport::ScreenRecord& record, size_t& looked,
                              const QString& name = QString())
{
    // Drawn as the screen window draws a screen it has opened: a full draw
    // into the screen's own memory, copied out.
    screen.SetEnable(true);
    screen.Open();
    screen.SetScreenDrawMode(false, 0);
    screen.SetScreenDrawMode(true, 0);
    screen.SetScreenDrawMode(false, 1);
    QRegion region;
    screen.MakeDrawRegion(&region, true);
    screen.Draw(&region);
    QImage image(record.width, record.height, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        screen.CopyToDC(&painter);
    }
    if (const QString folder = qEnvironmentVariable("FARVIEW_SCREENSHOT_DIR"); !folder.isEmpty() && !name.isEmpty())
        EXPECT_TRUE(image.save(folder + QStringLiteral("/%1-%2.png").arg(name).arg(record.number)));
    const uint32_t colour = record.bgColors ? (*record.bgColors)[0] : 0;
    const QRgb background = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    std::vector<uint32_t> undrawn;
    for (uint32_t depth = 1; depth <= screen.GetChildCount(); ++depth) {
        CGraphic* object = screen.GetChild(depth);
        const QRect rect = object ? object->GetRect() & image.rect() : QRect();
        // A window object draws in a window of its own, and a part has no
        // rectangle of its own: its picture's place follows its value.
        if (object && rect.isEmpty())
            continue;
        ++looked;
        bool shows = false;
        for (int y = rect.top(); y <= rect.bottom() && !shows; ++y) {
            for (int x = rect.left(); x <= rect.right() && !shows; ++x)
                shows = (image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
        }
        if (!shows)
            undrawn.push_back(depth);
    }
    return undrawn;
}

// Every screen of the sample, base, window and sub screen, builds through the
// factory with one object for each of its records: none is refused, and
// every sub screen a part names and every window screen a window object
// opens exists. Each base and window screen draws every object it holds.
TEST_F(FirstScreenTest, EveryScreenBuildsAndDrawsWithNoRecordLeftUnbuilt)
{
    EnsureApplication();
    CFontBufferManager::Instance()->Init();
    // Parts draw their sub screens, and lamps and the animation their
    // pictures, through the image library and its cache, as the runtime
    // loads them.
    CImageManager* images = CImageManager::Instance();
    images->Init();
    images->SetImageDir(images->GetDefaultImagePath());
    ASSERT_TRUE(images->LoadImgLibFile(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("imageLib.dat")));
    CImageBufferManager::Instance()->Init(1);
    CTextManager* texts = CTextManager::Instance();
    texts->Init();
    ASSERT_TRUE(texts->LoadTextInfoTable(CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("text.dat")));
    const testsupport::Project sample = sampleproject::SampleProject();
    // Values in every internal device the screens show; the PLC's stay
    // unread, as before the first scan of a connection.
    const std::vector<std::pair<CDeviceInfo, QByteArray>> values = {
        {sampleproject::HwWord(panelsim::plant::kRampWord), QByteArray("\x2A\x00", 2)},
        {sampleproject::HwWord(panelsim::plant::kWaveWord), QByteArray("\x3C\x00", 2)},
        {sampleproject::HwWord(panelsim::plant::kToggleWord), QByteArray("\x01\x00", 2)},
        {sampleproject::HwWord(sampleproject::kSignedWord), QByteArray("\xF4\xFF", 2)},
        {sampleproject::HwWord(sampleproject::kBcdWord), QByteArray("\x34\x12", 2)},
        {sampleproject::HwWord(sampleproject::kFloatWord, 4), QByteArray("\x00\x00\x50\x40", 4)},
        {sampleproject::HwWord(sampleproject::kNumberWord), QByteArray("\xF4\x01", 2)},
        {sampleproject::HwWord(sampleproject::kTextWord, sampleproject::kTextLength), QByteArray("Farview!")},
        {sampleproject::HwWord(sampleproject::kPopupCountWord), QByteArray("\x03\x00", 2)},
        {sampleproject::InternalWord(), QByteArray("\x10\x00", 2)},
    };
    for (const auto& [device, bytes] : values)
        ASSERT_TRUE(CInternalMemory::Instance()->SetDevData(device, bytes.constData(), int(bytes.size())));
    CScreenList* list = CScreenList::GetInstance();
    CGraphicFactory factory;
    size_t screens = 0;
    size_t drawn = 0;
    size_t records = 0;
    for (const testsupport::ScreenRecord& record : sample.baseScreens.screens) {
        SCOPED_TRACE(testing::Message() << "base screen " << record.number);
        std::unique_ptr<CScreen> screen(factory.CreateScreen(nullptr, 0, MakeScreenId(SCREEN_TYPE_BASE, record.number),
                                                             false, nullptr, &m_elementLock,
                                                             list->GetBaseScreenBytes(), nullptr));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetChildCount(), RecordCount(record));
        EXPECT_GT(RecordCount(record), sampleproject::kSampleScreenCount) << "more than the navigation";
        // The PLC's rows of the first screen with connection 1's lamp, and
        // its graphs on the graphs screen.
        const std::vector<uint32_t> unreadPlcRows = {1, 2, 3, 4, 15};
        const std::vector<uint32_t> unreadPlcGraphs = {2, 3, 4, 5};
        EXPECT_EQ(Undrawn(*screen, record, drawn),
                  record.number == sampleproject::kFirstScreen    ? unreadPlcRows
                  : record.number == sampleproject::kGraphsScreen ? unreadPlcGraphs
                                                                  : std::vector<uint32_t>{});
        records += RecordCount(record);
        ++screens;
    }
    const struct {
        uint8_t type;
        const testsupport::ScreenFile& file;
    } others[] = {{SCREEN_TYPE_WINDOW, sample.windowScreens}, {SCREEN_TYPE_SUB, sample.subScreens}};
    for (const auto& kind : others) {
        for (const testsupport::ScreenRecord& record : kind.file.screens) {
            SCOPED_TRACE(testing::Message() << "screen type " << int(kind.type) << " number " << record.number);
            const uint32_t id = MakeScreenId(kind.type, record.number);
            std::unique_ptr<CScreen> screen(
                kind.type == SCREEN_TYPE_WINDOW
                    ? factory.CreatePopupScreen(nullptr, id, record.width, record.height, &m_elementLock, nullptr, 0)
                    : factory.CreateEmbeddedScreen(nullptr, id, record.width, record.height, &m_elementLock,
                                                   nullptr, 0, 0, 0));
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->GetChildCount(), RecordCount(record));
            // A window screen draws every object it holds, as its window shows it.
            if (kind.type == SCREEN_TYPE_WINDOW) {
                EXPECT_EQ(Undrawn(*screen, record, drawn, QStringLiteral("sample-window")), std::vector<uint32_t>{});
                records += RecordCount(record);
            }
            ++screens;
        }
    }
    EXPECT_EQ(screens, 23u) << "eleven base screens, the popup, the global window, the two keypads, the six alarms' "
                               "details and two parts";
    EXPECT_EQ(drawn, records - 3) << "every object but the popup's window object and the two parts";
    EXPECT_EQ(factory.GetUnbuiltCount(), 0u);
    CImageBufferManager::ResetForTesting();
    CImageManager::ResetForTesting();
    CFontBufferManager::ResetForTesting();
}

// The global window stays over every base screen until it is hidden, where
// the panel centres it: no object of any base screen, nothing a user reads
// or touches there, lies under it or under the caption a touch gives it.
TEST_F(FirstScreenTest, NoObjectOfABaseScreenLiesUnderTheGlobalWindow)
{
    const QRect covered = sampleproject::kGlobalWindowRect.adjusted(0, -sampleproject::kGlobalCaptionRoom, 0, 0);
    const testsupport::Project sample = sampleproject::SampleProject();
    for (const testsupport::ScreenRecord& record : sample.windowScreens.screens) {
        if (record.number == sampleproject::kGlobalScreen)
            EXPECT_EQ(QSize(record.width, record.height), sampleproject::kGlobalWindowRect.size());
    }
    for (const testsupport::ScreenRecord& record : sample.baseScreens.screens) {
        SCOPED_TRACE(testing::Message() << "base screen " << record.number);
        std::unique_ptr<CScreen> screen = BuildBase(record.number);
        ASSERT_NE(screen, nullptr);
        for (uint32_t id = 1; id <= uint32_t(screen->GetChildCount()); ++id) {
            CGraphic* object = screen->GetChild(id);
            ASSERT_NE(object, nullptr) << id;
            const QRect r = object->GetRect();
            EXPECT_FALSE(r.intersects(covered)) << "object " << id << " at " << r.x() << ", " << r.y() << ", "
                                                << r.width() << " x " << r.height();
        }
    }
}

// The last switches of every base screen go to the sample's screens in turn.
TEST_F(FirstScreenTest, EveryBaseScreenEndsWithTheSwitchesToAllScreens)
{
    const testsupport::Project sample = sampleproject::SampleProject();
    for (const testsupport::ScreenRecord& record : sample.baseScreens.screens) {
        SCOPED_TRACE(testing::Message() << "base screen " << record.number);
        std::unique_ptr<CScreen> screen = BuildBase(record.number);
        ASSERT_NE(screen, nullptr);
        const uint32_t first = uint32_t(RecordCount(record)) - sampleproject::kSampleScreenCount + 1;
        for (uint32_t n = 0; n < sampleproject::kSampleScreenCount; ++n) {
            CGraphic* object = screen->GetChild(first + n);
            ASSERT_NE(object, nullptr) << n;
            auto* goTo = dynamic_cast<CGotoScreenAction*>(object->GetAction());
            ASSERT_NE(goTo, nullptr) << n;
            EXPECT_EQ(goTo->GetScreenNumber(), n + 1);
        }
    }
}
