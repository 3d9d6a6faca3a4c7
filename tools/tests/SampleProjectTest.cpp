// The sample project the demo serves: the project loader accepts it, and the
// panel simulator program serves it as the upload reads it.

#include "farview/tests/LocalFiles.h"
#include "farview/session/NimLinkDataClient.h"
#include "farview/tests/TestApplication.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/resources/TextManager.h"
#include "kernit/tests/ProjectFixture.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/ByteReader.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/Poster.h"
#include "tools/panelsim/PanelSimulator.h"
#include "tools/sampleproject/SampleProject.h"
#include "tools/tests/ToolPrograms.h"

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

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

class SampleProjectTest : public ProjectTest {
protected:
    void TearDown() override
    {
        CTextManager::ResetForTesting();
        ProjectTest::TearDown();
    }
};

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
        ASSERT_TRUE(client.Init(link.manager));
        client.SetPanelAddress(kPanelAddress);
        client.SetLocalAddress(0x7F000001);
        client.SetTimeout(5000);
        client.SetRetryCount(0);

        std::vector<QString> folders;
        ASSERT_EQ(client.GetFolderList(folders), 0);
        EXPECT_FALSE(folders.empty());

        // Every project and connection file, listed with its size and read
        // back byte for byte in the upload's blocks.
        size_t listed = 0;
        for (const char* folder : {"\\FlashDisk\\data\\", "\\FlashDisk\\PLCDrvs\\"}) {
            std::vector<CFileInfo> files;
            ASSERT_EQ(client.GetFileList(QLatin1String(folder), files), 0) << folder;
            EXPECT_FALSE(files.empty()) << folder;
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
        platform::ByteReader header(bytes.constData(), size_t(bytes.size()));
        header.Skip(2 + 8);
        if (!(header.ReadU16() & LINK_OPT_RESPONSE))
            return;
        std::lock_guard guard(lock);
        answer = bytes;
        answered.Set();
    });
    ASSERT_TRUE(panel.Start(link.manager));

    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster(poster);
    CNimLinkDataClient client;
    ASSERT_TRUE(client.Init(link.manager));
    client.SetPanelAddress(config.address);
    client.SetLocalAddress(0x7F000001);
    client.SetTimeout(5000);
    client.SetRetryCount(0);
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
