#include "linkwell/session/StateNimBDPrjDownload.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"
#include "testsupport/DownloadPackage.h"
#include "testsupport/Eventually.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr platform::WindowId kMainWindow = 0x77;
using linktest::PathOf;
using linktest::Wide;

// A token 555 request: kind, folder and name, each text with its byte count.
std::vector<uint8_t> Destination(uint8_t kind, const QString& folder, const QString& name)
{
    platform::ByteWriter out;
    out.WriteU8(kind);
    out.WriteU16(static_cast<uint16_t>(folder.size() * 2));
    out.WriteUtf16(folder);
    out.WriteU16(static_cast<uint16_t>(name.size() * 2));
    out.WriteUtf16(name);
    const auto bytes = out.Bytes();
    return {bytes.begin(), bytes.end()};
}

// Records what is posted and sent; the preparation's notice to the main
// window is held until released, and the preparation with it.
class HoldingPoster : public platform::RecordingPoster {
public:
    bool Post(platform::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        const bool posted = RecordingPoster::Post(window, message, wParam, lParam);
        if (message == UM_PREPARE_DOWNLOAD)
            release.Wait(10000);
        return posted;
    }

    platform::Event release{true, false};
};

// A session machine without a password in a mirror of its own; the main
// window frees the path texts it is sent and can hold the preparation back.
class ProjectDownload : public linktest::ClockAndPoster<HoldingPoster>, public linktest::MirrorTest {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        MirrorTest::SetUp();
        CProductInfo::SetMainWindow(kMainWindow);
        // The current project's font folder, as a loaded project sets it.
        CProductInfo::SetPath(PATH_FONT, flash + QStringLiteral("Font\\"));
        CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
        poster.SetSendHandler([](const platform::PostedMessage& m) -> intptr_t {
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == 102)
                delete[] reinterpret_cast<char16_t*>(m.lParam);
            return 0;
        });
        outside = mirror.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(outside));
    }
    void TearDown() override
    {
        release.Set();
        CCommManager::ResetForTesting();
    }

    bool Send(uint16_t token, const std::vector<uint8_t>& data = {})
    {
        reply.clear();
        return machine.ReceiveData(token, data.empty() ? nullptr : data.data(),
                                   static_cast<uint32_t>(data.size()), reply);
    }

    uint32_t Progress()
    {
        Send(37);
        platform::ByteReader in(reply.data(), reply.size());
        return in.Seek(4) ? in.ReadU32() : 0xFFFFFFFF;
    }

    // The download (2 whole, 3 partial) confirmed and started, its
    // preparation held.
    void Start(uint16_t kind = CNimBDUtil::kWholeDownload)
    {
        ASSERT_TRUE(Send(30, std::vector<uint8_t>(20, 0)));
        ASSERT_EQ(reply.size(), 47u);
        ASSERT_EQ(machine.GetCurrentState(), Download());
        ASSERT_TRUE(Send(kind, {0}));
        ASSERT_EQ(reply.size(), 4u);
    }

    // The code of the download's error status, as token 37 answers it.
    uint16_t ErrorCode()
    {
        Send(37);
        return reply.size() >= 4 ? static_cast<uint16_t>(reply[2] | reply[3] << 8) : 0xFFFF;
    }

    // Where the cabinet goes, with its bytes, and the image thread started.
    void SendCabinet(const QByteArray& cabinet)
    {
        ASSERT_TRUE(Send(523));
        const QString path = PathOf(reply);
        ASSERT_FALSE(path.isEmpty());
        if (!cabinet.isNull())
            Write(Local(path), cabinet);
        ASSERT_TRUE(Send(23));
    }

    CStateNimBDPrjDownload* Download() { return CStateNimBDPrjDownload::Instance(&machine); }
    CAbstractState* Initial() { return CStateNimBDInitial::Instance(&machine); }

    platform::Event& release = poster.release;
    CStatemachineNimBD machine{0x78, QStringLiteral("CStatemachineNimBD"), 0x1234, true};
    std::vector<uint8_t> reply;
    QString outside;
};

TEST_F(ProjectDownload, ThePreparationRunsBesideTheFilesAndTheEndHandsTheRecordOn)
{
    Start();
    EXPECT_EQ(CCommManager::GetInstance()->GetEngineState(),
              CCommManager::kProjectDownload | CCommManager::kRunStopped);
    // Held at the runtime's preparation: nothing prepared yet.
    EXPECT_EQ(Progress(), 0u);
    release.Set();
    EXPECT_TRUE(testsupport::Eventually([&] { return Progress() == CStateNimBDPrjDownload::kPrepared; }));

    // A font file lands in the download folder under its base name and is
    // stored in the font folder under the hex of its name.
    const QString temp = CProductInfo::PathText(PATH_DOWNLOADTEMP);
    ASSERT_TRUE(Send(507, Wide(QStringLiteral("..\\fonts\\ab.ttf"))));
    ASSERT_EQ(PathOf(reply), CPanelPath::Join(temp, QStringLiteral("ab.ttf")));
    Write(Local(PathOf(reply)), "font");
    ASSERT_TRUE(Send(7));
    const QString fonts = Download()->GetDownloadInfo().folders[_tagDOWNLOADINFO::kFont];
    ASSERT_FALSE(fonts.isEmpty());
    EXPECT_TRUE(QFile::exists(Local(CPanelPath::Join(fonts, QStringLiteral("00610062.ttf")))));
    EXPECT_FALSE(QFile::exists(Local(CPanelPath::Join(temp, QStringLiteral("ab.ttf")))));

    struct Case {
        const char* what;
        uint16_t token;
        std::vector<uint8_t> data;
        QString path;  // empty: refused
    };
    const Case cases[] = {
        {"an HMI file named with folders", 506, Wide(QStringLiteral("C:\\x\\..\\project.hmi")),
         CPanelPath::Join(temp, QStringLiteral("project.hmi"))},
        {"the image cabinet", 523, {}, CPanelPath::Join(temp, QStringLiteral("NimImage.img"))},
        {"a named file in a folder of the mirror", 555,
         Destination(0, CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Data"),
                     QStringLiteral("..\\a.csv")),
         CPanelPath::Join(CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Data"), QStringLiteral("a.csv"))},
        {"a sound goes to the download folder", 555,
         Destination(3, QStringLiteral("\\elsewhere"), QStringLiteral("ring.wav")),
         CPanelPath::Join(temp, QStringLiteral("ring.wav"))},
        {"a folder outside the mirror", 555, Destination(0, QStringLiteral("\\..\\..\\outside"), QStringLiteral("a.csv")),
         QString()},
        {"a name that is no file", 506, Wide(QStringLiteral("sub\\..")), QString()},
        {"a request cut short", 555, {0, 40, 0, 'a'}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Send(c.token, c.data));
        EXPECT_EQ(PathOf(reply), c.path);
    }
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_EQ(Download()->GetDownloadInfo().hmiFileReceived, 1);

    // The end: the record goes to the install, which ends the download's
    // activity and authority whatever it finds.
    ASSERT_TRUE(Send(8));
    EXPECT_EQ(machine.GetCurrentState(), Initial());
    EXPECT_EQ(Download()->GetDownloadInfo().aborted, 0);
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return CCommManager::GetInstance()->GetEngineState() == CCommManager::kRunStopped; }));
    EXPECT_TRUE(testsupport::Eventually([&] { return CCommManager::GetInstance()->GlobalHolder() == 0; }));
}

TEST_F(ProjectDownload, AnImageCabinetBecomesImagesCountedInTheRecordAndLeavesNoCabinet)
{
    CProductInfo::SetPath(PATH_IMAGE, flash + QStringLiteral("Image\\"));
    // A partial download, its preparation held so the download goes on.
    Start(3);
    const QString temp = CProductInfo::PathText(PATH_DOWNLOADTEMP);
    const QString cabinet = Local(CPanelPath::Join(temp, QStringLiteral("NimImage.img")));
    const QString images = Local(flash + QStringLiteral("Image"));
    const QString downloadIndex = Local(CPanelPath::Join(temp, QStringLiteral("imageLib.dat")));
    const QString projectIndex =
        Local(CPanelPath::Join(CProductInfo::PathText(PATH_PRJSAVE), QStringLiteral("imageLib.dat")));
    Write(projectIndex, "installed index");
    const QByteArray header = testsupport::LittleEndian(0xFF08, 2) + testsupport::LittleEndian(0, 4) +
                              testsupport::LittleEndian(4, 2);
    const testsupport::PackageImage a{0x1A, "aaa", {}, false, -1};
    const testsupport::PackageImage b{0x0B, "bb", {{7}}, true, -1};

    SendCabinet(header + testsupport::PackageImageLibrary({a, b}));
    EXPECT_TRUE(testsupport::Eventually([&] { return Progress() == CStateNimBDPrjDownload::kPrepared; }));
    EXPECT_EQ(ErrorCode(), 0u);
    EXPECT_EQ(QFile(images + QStringLiteral("/0000001A")).size(), 3);
    EXPECT_EQ(QFile(images + QStringLiteral("/0000000B")).size(), 2);
    EXPECT_EQ(Download()->GetDownloadInfo().byteCounter, 5u);
    EXPECT_FALSE(QFile::exists(cabinet));
    // A partial download's index waits beside the package for the merge;
    // the installed one is not touched.
    QFile index(downloadIndex);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(),
              header + testsupport::PackageImageRecord(a) + testsupport::PackageImageRecord(b));
    index.close();
    QFile installed(projectIndex);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), QByteArray("installed index"));

    // A second cabinet whose second image cannot be written: the first one
    // still counts, and the download carries the image error.
    const testsupport::PackageImage c{0x0C, "cccc", {}, false, -1};
    const testsupport::PackageImage d{0x0D, "dd", {}, false, -1};
    ASSERT_TRUE(QDir().mkpath(images + QStringLiteral("/0000000D")));
    SendCabinet(testsupport::PackageImageLibrary({c, d}));
    EXPECT_TRUE(testsupport::Eventually([&] { return ErrorCode() == (CStateNimBDPrjDownload::kImagesNotWritten >> 16); }));
    EXPECT_EQ(Download()->GetDownloadInfo().byteCounter, 9u);
    EXPECT_FALSE(QFile::exists(cabinet));
    EXPECT_EQ(machine.GetCurrentState(), Download());

    // A cabinet that never came is a read that failed, not an empty index.
    SendCabinet(QByteArray());
    EXPECT_TRUE(testsupport::Eventually([&] { return ErrorCode() == (CStateNimBDPrjDownload::kCabinetNotRead >> 16); }));
    EXPECT_EQ(Download()->GetDownloadInfo().byteCounter, 9u);
    release.Set();
}

TEST_F(ProjectDownload, AWholeDownloadsImageCabinetExtendsTheProjectsIndex)
{
    CProductInfo::SetPath(PATH_IMAGE, flash + QStringLiteral("Image\\"));
    Start();
    release.Set();
    EXPECT_TRUE(testsupport::Eventually([&] { return Progress() == CStateNimBDPrjDownload::kPrepared; }));
    const QByteArray header = testsupport::LittleEndian(0xFF08, 2) + testsupport::LittleEndian(0, 4) +
                              testsupport::LittleEndian(1, 2);
    const testsupport::PackageImage a{0x2A, "image", {}, false, -1};
    SendCabinet(header + testsupport::PackageImageLibrary({a}));
    const QString index =
        Local(CPanelPath::Join(CProductInfo::PathText(PATH_PRJSAVE), QStringLiteral("imageLib.dat")));
    EXPECT_TRUE(testsupport::Eventually([&] { return QFileInfo(index).size() > 0; }));
    EXPECT_TRUE(testsupport::Eventually([&] { return Download()->GetDownloadInfo().byteCounter == 5u; }));
    EXPECT_EQ(ErrorCode(), 0u);
}

TEST_F(ProjectDownload, LeavingByTimeOutAfterTheStartReportsTheDownloadAborted)
{
    Start();
    release.Set();
    machine.OnTimer(CStateNimBDPrjDownload::kId);
    EXPECT_EQ(machine.GetCurrentState(), Initial());
    EXPECT_EQ(Download()->GetDownloadInfo().aborted, 1);
    // The install of an abandoned download tells the main window and ends
    // the download's activity.
    EXPECT_TRUE(testsupport::Eventually([&] {
        for (const auto& m : poster.Messages())
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == CNimBDUtil::kProgressStep && m.lParam == 9)
                return true;
        return false;
    }));
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return CCommManager::GetInstance()->GetEngineState() == CCommManager::kRunStopped; }));
    EXPECT_TRUE(testsupport::Eventually([&] { return CCommManager::GetInstance()->GlobalHolder() == 0; }));
}

TEST_F(ProjectDownload, FilesAreDeletedAndRenamedWhileTheDownloadGoesOn)
{
    Start();
    release.Set();
    const QString old = flash + QStringLiteral("old.csv");
    const QString kept = flash + QStringLiteral("kept.csv");
    Write(Local(old), "old");
    Write(outside + QStringLiteral("/victim.txt"), "outside");
    auto request = [](uint32_t head, std::initializer_list<QString> paths, bool withCount) {
        platform::ByteWriter out;
        out.WriteU32(head);
        if (withCount)
            out.WriteU8(static_cast<uint8_t>(paths.size()));
        for (const QString& path : paths)
            out.WriteUtf16Counted16(path);
        return std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end());
    };
    auto word = [&](size_t at) {
        platform::ByteReader in(reply.data(), reply.size());
        in.Seek(at);
        return in.ReadU32();
    };
    const uint16_t state = CCommManager::GetInstance()->GetEngineState();

    // Renamed: bit 0 of the answer's third word stays clear.
    ASSERT_TRUE(Send(54, request(0, {old, kept}, false)));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reply[0] | reply[1] << 8, state);
    EXPECT_EQ(word(8), 0u);
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(Exists(old));
    EXPECT_EQ(machine.GetCurrentState(), Download());

    // A path that leaves the mirror is a file that cannot be renamed or
    // deleted; the mirror's file goes.
    ASSERT_TRUE(Send(54, request(0, {kept, QStringLiteral("..\\..\\outside\\moved.txt")}, false)));
    EXPECT_EQ(word(8), 1u);
    EXPECT_TRUE(Exists(kept));
    ASSERT_TRUE(Send(53, request(1, {kept, QStringLiteral("..\\..\\outside\\victim.txt")}, true)));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reply[2] | reply[3] << 8, CNimBDUtil::kFileNotDeleted);
    EXPECT_EQ(word(8), 1u);
    EXPECT_FALSE(Exists(kept));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/victim.txt")));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/moved.txt")));
    EXPECT_EQ(machine.GetCurrentState(), Download());

    // The download itself was not disturbed.
    ASSERT_TRUE(Send(8));
    EXPECT_EQ(machine.GetCurrentState(), Initial());
    EXPECT_EQ(Download()->GetDownloadInfo().aborted, 0);
}

TEST(FontFileNames, EachUnitBeforeTheLastTtfBecomesFourHexDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ab.ttf", "00610062.ttf"},
        {"AB.ttf", "00410042.ttf"},
        {"a.ttf.ttf", "0061002e007400740066.ttf"},
        {"readme.txt", "readme.txt"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CNimBDUtil::FontFileName(QLatin1String(name)), QLatin1String(expected)) << name;
    EXPECT_EQ(CNimBDUtil::FontFileName(QString::fromUtf16(u"\u00e9.ttf")), QStringLiteral("00e9.ttf"));
}

}  // namespace

namespace {

// The main window of the program: a QObject on the machine's thread that
// records what it gets and frees the path texts.
class MainWindow : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != platform::MessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<platform::MessageEvent*>(event);
        if (message->Message() == UM_DOWNLOAD_PROGRESS && message->WParam() == 102)
            delete[] reinterpret_cast<char16_t*>(message->LParam());
        messages.push_back(message->Message());
        return true;
    }
    std::vector<uint32_t> messages;
};

TEST(ProjectDownloadWindows, LeavingWhileThePreparationTellsTheMainWindowDoesNotHang)
{
    linktest::EnsureApplication();
    QTemporaryDir mirror;
    ASSERT_TRUE(mirror.isValid());
    linktest::FreshSingletons fresh;
    CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
    ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_FLASHDISK))));
    platform::QtPoster poster;
    platform::ScopedPoster scopedPoster(poster);
    MainWindow mainWindow;
    CProductInfo::SetMainWindow(poster.Bind(&mainWindow));
    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
    CStatemachineNimBD machine(0x78, QStringLiteral("CStatemachineNimBD"), 0x1234, true);
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> field(20, 0);
    ASSERT_TRUE(machine.ReceiveData(30, field.data(), static_cast<uint32_t>(field.size()), reply));
    const uint8_t option = 0;
    ASSERT_TRUE(machine.ReceiveData(2, &option, 1, reply));
    // The preparation now tells the main window, whose thread leaves the
    // state and so waits for the preparation before it handles the notice.
    machine.OnTimer(CStateNimBDPrjDownload::kId);
    EXPECT_EQ(machine.GetCurrentState(), CStateNimBDInitial::Instance(&machine));
    // The aborted record reaches the install, which ends the download.
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return CCommManager::GetInstance()->GetEngineState() == CCommManager::kRunStopped; },
        testsupport::Between::kPumpEvents));
    EXPECT_NE(std::find(mainWindow.messages.begin(), mainWindow.messages.end(), UM_PREPARE_DOWNLOAD),
              mainWindow.messages.end());
    CCommManager::ResetForTesting();
}

}  // namespace
