// The online project against the panel simulator, in-process on loopback:
// connect and upload, the upload decision, the NVRAM layouts, the status
// monitor and the control authority. Each test runs its own panel on its own
// 127.0.0.x address (60 to 70 and 91 to 98), which no test of any other
// program binds: ctest runs them all side by side.

#include "farview/tests/TestApplication.h"
#include "farview/tests/LocalFiles.h"
#include "farview/tests/session/ModelTableFiles.h"
#include "farview/shell/AppProfile.h"
#include "farview/session/Farview.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/session/NimLinkDataClient.h"
#include "farview/session/ProgressDlg.h"
#include "include/LinkMethods.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kadkit/FileHelpers.h"
#include "kadkit/MainWindow.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/system/HWWrap.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/project/ProjectProperty.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLLinkManager.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"
#include "testsupport/DebugLines.h"
#include "testsupport/Eventually.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/RecipeCsvWriter.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "tools/panelsim/PanelSimulator.h"

#include <cstring>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace {

using panelsim::PanelConfig;
using panelsim::PanelSimulator;
using panelsim::Reply;

constexpr uint32_t Loopback(uint8_t last) { return 0x7F000000u | last; }
constexpr platform::WindowId kMainWindow = 0x61;
constexpr uint32_t kBoundMs = 10000;
// The client's time-out per exchange, in ms of the test's clock.
constexpr uint32_t kTimeoutMs = 3000;
constexpr uint32_t kNvramSize = 0x100000;

QByteArray Pattern(uint32_t size, uint8_t seed)
{
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + seed + (i >> 11));
    return bytes;
}

std::vector<uint8_t> Slice(const QByteArray& image, uint32_t start, uint32_t size)
{
    const QByteArray part = image.mid(start, size);
    return std::vector<uint8_t>(part.begin(), part.end());
}

class OnlineProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        kadkit::SetDocumentsFolderForTesting(m_dir.filePath("documents"));
        ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
        platform::SetPoster(&m_poster);
        kadkit::SetMainWindow(kMainWindow);
        SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon) {
            m_boxes.push_back(text);
            return static_cast<int>(m_answer);
        });
        CAppProfile::WriteInt(profile::kMonitorTimeout, kTimeoutMs);
        CAppProfile::WriteInt(profile::kMonitorRetry, 0);
        CNimLLinkManager::ResetForTesting();
        CNimLinkDataClient::ResetCountersForTesting();
        m_manager = CNimLLinkManager::Instance();
        m_manager->Init();
        m_panelRoot = m_dir.filePath("panel");
        QDir().mkpath(m_panelRoot);
        m_nvram = Pattern(kNvramSize, 0x5A);
        m_online = CFarview::Create();
        ASSERT_NE(m_online, nullptr);
    }

    void TearDown() override
    {
        m_online.reset();
        CFarview::ResetForTesting();
        if (m_panel)
            m_panel->Stop();
        m_panel.reset();
        CNimLLinkManager::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CProjectProperty::ResetForTesting();
        CProductInfo::ResetForTesting();
        SetMessageBoxHookForTesting({});
        kadkit::SetMainWindow(0);
        platform::SetPoster(nullptr);
        kadkit::SetDocumentsFolderForTesting(QString());
        CLanguageResources::ResetForTesting();
    }

    // Fatal when the panel cannot bind its address: every exchange after it
    // would wait for a panel that is not there (on a fake clock, for ever).
    // Callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void StartPanel(uint8_t last, PanelConfig config = {})
    {
        m_address = Loopback(last);
        config.address = m_address;
        config.port = LINK_PANEL_PORT;
        config.projectFolder = m_panelRoot;
        if (config.nvram.isEmpty())
            config.nvram = m_nvram;
        m_panel = std::make_unique<PanelSimulator>(config);
        ASSERT_TRUE(m_panel->Start(m_manager))
            << "the panel simulator cannot bind 127.0.0." << int(last) << ":" << LINK_PANEL_PORT
            << " (is another program using that address?)";
    }

    void PanelFile(const QString& relative, const QByteArray& bytes) { WriteLocal(m_panelRoot + "/" + relative, bytes); }
    QString Mirror(const QString& relative) const { return m_online->GetMirrorRoot() + "/" + relative; }
    int Connect() { return m_online->Connect(m_address, m_manager); }

    // Installs a fake clock for the rest of the test, once. The fixture keeps
    // it: the link's, the panel's and the monitor's threads read the clock in
    // force until TearDown stops them, after the test's body.
    template <typename FakeClockType = platform::FakeClock>
    FakeClockType& UseFakeClock()
    {
        auto clock = std::make_unique<FakeClockType>();
        FakeClockType& installed = *clock;
        m_fakeClock = std::move(clock);
        m_useFakeClock.emplace(installed);
        return installed;
    }

    std::unique_ptr<platform::FakeClock> m_fakeClock;
    std::optional<platform::ScopedClock> m_useFakeClock;
    QTemporaryDir m_dir;
    platform::RecordingPoster m_poster;
    CNimLLinkManager* m_manager = nullptr;
    std::unique_ptr<PanelSimulator> m_panel;
    uint32_t m_address = 0;
    QString m_panelRoot;
    QByteArray m_nvram;
    std::unique_ptr<CFarview> m_online;
    std::vector<QString> m_boxes;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
};

TEST_F(OnlineProjectTest, ModelTableIsReadFromTheLanguageFolder)
{
    const auto& models = m_online->Models();
    ASSERT_TRUE(models.count(263));
    EXPECT_EQ(models.at(263).resolutionX, 800u);
    EXPECT_EQ(models.at(263).resolutionY, 600u);
    EXPECT_EQ(models.at(263).memoryCode, 255u);
    EXPECT_FALSE(models.at(263).name.isEmpty());

    std::map<uint32_t, CFarview::ModelInfo> none;
    testsupport::DebugLines lines;
    EXPECT_FALSE(CFarview::ReadModelTable(m_dir.filePath("missing.db"), none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(lines.Lines().join("\n").contains(
        "missing.db cannot be read: unable to open database file"));
    // The model-table lock is let go on the failing path too (other test
    // programs running beside this one may hold it for a moment).
    platform::NamedLock lock(QString::fromLatin1(CFarview::kModelTableLock));
    EXPECT_TRUE(lock.Acquire(100, 100, 0));
    // Held no longer than the look takes: the other test programs wait for it.
    lock.Release();

    // The empty project: a fresh mirror under the documents folder, model 263.
    EXPECT_TRUE(QFileInfo(m_online->GetMirrorRoot()).isDir());
    EXPECT_EQ(CProductInfo::PathText(PATH_PRJROOT), m_online->GetMirrorRoot());
    EXPECT_EQ(m_online->GetPanelStatus().dwModelID, 263u);
    EXPECT_EQ(m_online->GetResolutionX(), 800);
}

// A model table that cannot be read is told in a box (no FARVIEW_DEBUG
// needed) with the file and SQLite's reason, and the program goes on: the
// panel connects, named by its address alone. Each connection's project
// reads the table again; the same failure is not told twice, and once the
// table reads again a new failure is told.
TEST_F(OnlineProjectTest, AModelTableThatCannotBeReadIsToldAndThePanelStillConnects)
{
    const QByteArray debug = qgetenv("FARVIEW_DEBUG");
    const bool hadDebug = qEnvironmentVariableIsSet("FARVIEW_DEBUG");
    qunsetenv("FARVIEW_DEBUG");
    const auto restore = qScopeGuard([&] {
        platform::SetProgramDirForTesting(QString());
        if (hadDebug)
            qputenv("FARVIEW_DEBUG", debug);
    });
    // The program's folder, as far as the table's read looks.
    const QString program = m_dir.filePath("program");
    const QString table = program + "/l.eng/ZODOR.db";
    ASSERT_TRUE(QDir().mkpath(program + "/l.eng"));
    const auto newProject = [&] {
        m_online.reset();
        platform::SetProgramDirForTesting(program);
        m_online = CFarview::Create();
        platform::SetProgramDirForTesting(QString());
        return m_online != nullptr;
    };
    ASSERT_TRUE(modeltable::WriteTableWithHotJournal(table, m_dir.filePath("writer.db")));
    const QString told =
        "The panel-model table " + table +
        " cannot be read: attempt to write a readonly database (SQLite error 776).\n\n"
        "Panel model names, screen sizes and memory sizes are not known until it is "
        "read again at the next connection.";
    ASSERT_TRUE(newProject());
    EXPECT_EQ(m_boxes, std::vector<QString>{told});
    EXPECT_TRUE(m_online->Models().empty());

    ASSERT_NO_FATAL_FAILURE(StartPanel(93));
    ASSERT_EQ(Connect(), 1);
    EXPECT_TRUE(m_online->IsConnected());
    EXPECT_EQ(m_online->GetItemName(), QStringLiteral("[127.0.0.93]"));
    EXPECT_EQ(m_online->GetResolutionX(), 0);
    m_online->Release(1);

    m_boxes.clear();
    ASSERT_TRUE(newProject());
    EXPECT_TRUE(m_boxes.empty()) << "told once";

    // A writer's connection rolls the journal back: the table reads again.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(table.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        const modeltable::Connection rollback(raw, &sqlite3_close);
        ASSERT_EQ(modeltable::Exec(rollback.get(), "SELECT count(*) FROM HMI;"), SQLITE_OK);
    }
    ASSERT_TRUE(newProject());
    EXPECT_TRUE(m_boxes.empty());
    ASSERT_TRUE(m_online->Models().count(263));
    EXPECT_EQ(m_online->Models().at(263).resolutionX, 800u);

    ASSERT_TRUE(QFile::remove(table));
    ASSERT_TRUE(modeltable::WriteTableWithHotJournal(table, m_dir.filePath("writer2.db")));
    ASSERT_TRUE(newProject());
    EXPECT_EQ(m_boxes, std::vector<QString>{told});
}

TEST_F(OnlineProjectTest, ConnectCopiesTheProjectAndTheNvramIntoTheMirror)
{
    const QByteArray big = Pattern(0x9123, 1);  // three blocks
    PanelFile("FlashDisk/data/project.dat", big);
    PanelFile("FlashDisk/data/sub/screen.dat", Pattern(100, 2));
    PanelFile("FlashDisk/data/empty.dat", QByteArray());
    PanelFile("FlashDisk/image/0001.bmp", Pattern(300, 3));
    PanelFile("FlashDisk/PLCDrvs/driver.dll", Pattern(50, 4));
    PanelFile("FlashDisk/Memo/note.dll", Pattern(60, 5));
    // A module's name anywhere in a path, as written, keeps the file on the panel.
    PanelFile("FlashDisk/data/old.dll.bak", Pattern(20, 8));
    PanelFile("FlashDisk/data/a.b.dll", Pattern(20, 9));
    PanelFile("FlashDisk/data/upper.DLL", Pattern(20, 10));
    PanelFile("Storage Card/Nim_UserImage/user.bmp", Pattern(70, 6));
    PanelFile("Storage Card/Recipe/r.csv", Pattern(80, 7));
    PanelConfig config;
    config.projectStamp = 77;
    config.folders[9] = QStringLiteral("\\Storage Card\\Recipe\\");
    ASSERT_NO_FATAL_FAILURE(StartPanel(61, config));

    ASSERT_EQ(Connect(), 1);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_online->IsConnected());
    EXPECT_EQ(m_online->GetModelId(), 263);
    EXPECT_EQ(m_online->GetProjectStamp(), 77u);
    EXPECT_EQ(m_online->IsModified(), 1);
    EXPECT_TRUE(m_online->GetItemName().endsWith(" [127.0.0.61]")) << m_online->GetItemName().toStdString();
    EXPECT_EQ(m_panel->SessionCount(), 1u);

    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/project.dat")), big);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/sub/screen.dat")), Pattern(100, 2));
    EXPECT_FALSE(QFile::exists(Mirror("FlashDisk/data/empty.dat")));
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/image/0001.bmp")), Pattern(300, 3));
    EXPECT_FALSE(QFile::exists(Mirror("FlashDisk/PLCDrvs/driver.dll")));
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/Memo/note.dll")), Pattern(60, 5));
    EXPECT_FALSE(QFile::exists(Mirror("FlashDisk/data/old.dll.bak")));
    EXPECT_FALSE(QFile::exists(Mirror("FlashDisk/data/a.b.dll")));
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/upper.DLL")), Pattern(20, 10));
    // User images keep their storage; other files of a storage land in the flash disk.
    EXPECT_EQ(ReadLocal(Mirror("Storage Card/Nim_UserImage/user.bmp")), Pattern(70, 6));
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/Recipe/r.csv")), Pattern(80, 7));

    // Memory code 255: regions at 0x900, 0x40900 and 0x60900.
    EXPECT_EQ(m_online->NvramImage(0), Slice(m_nvram, 0x900, 0x40000));
    EXPECT_EQ(m_online->NvramImage(1), Slice(m_nvram, 0x40900, 0x20000));
    EXPECT_EQ(m_online->NvramImage(2), Slice(m_nvram, 0x60900, 0x10000));
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    CFarview::SetNvramWriter([&](uint32_t offset, const uint8_t* data, uint32_t size) {
        written.emplace_back(offset, std::vector<uint8_t>(data, data + size));
        return true;
    });
    m_online->WriteNVRAMImages();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].first, 0x900u);
    EXPECT_EQ(written[1].first, 0x80900u);
    EXPECT_EQ(written[2].first, 0xC0900u);
    EXPECT_EQ(written[2].second, m_online->NvramImage(2));

    // Without a writer of its own the images go into the PC's battery-backed
    // memory through the NVRAM manager.
    CFarview::SetNvramWriter({});
    ASSERT_NE(CHWWrap::Instance(), nullptr);
    CNVRAMManager* nvram = CNVRAMManager::Instance();
    ASSERT_TRUE(nvram->Init());
    m_online->WriteNVRAMImages();
    std::vector<uint8_t> back(m_online->NvramImage(2).size());
    ASSERT_TRUE(nvram->Read(0xC0900, back.data(), static_cast<unsigned>(back.size())));
    EXPECT_EQ(back, m_online->NvramImage(2));
    CNVRAMManager::ResetForTesting();
    CHWWrap::ResetForTesting();

    m_online->StopMonitor();
    m_online->Release(1);
    EXPECT_FALSE(m_online->IsConnected());
    EXPECT_TRUE(m_online->GetItemName().isEmpty());
    EXPECT_EQ(m_panel->SessionCount(), 0u);
    // The mirror and the identity stay.
    EXPECT_EQ(m_online->GetProjectStamp(), 77u);
    EXPECT_TRUE(QFile::exists(Mirror("FlashDisk/data/project.dat")));
}

TEST_F(OnlineProjectTest, ConnectRefusalsTellWhy)
{
    const struct {
        const char* what;
        std::function<void(PanelConfig&)> change;
        QString text;
    } cases[] = {
        {"remote off", [](PanelConfig& c) { c.acceptsRemote = false; }, "Orsa Panel does not allow Farview connection."},
        {"version", [](PanelConfig& c) { c.linkVersion = 2050; }, "(Farview: 2.10 <> Orsa Panel: 2.05)"},
        {"no session", [](PanelConfig& c) { c.maxSessions = 0; }, "Count of connected Farview exceed limit."},
    };
    ASSERT_NO_FATAL_FAILURE(StartPanel(62));
    for (const auto& c : cases) {
        m_boxes.clear();
        m_panel->Configure([&](PanelConfig& config) {
            config = PanelConfig{};
            config.address = m_address;
            config.projectFolder = m_panelRoot;
            config.nvram = m_nvram;
            c.change(config);
        });
        EXPECT_EQ(Connect(), 0) << c.what;
        ASSERT_EQ(m_boxes.size(), 1u) << c.what;
        EXPECT_TRUE(m_boxes[0].contains(c.text)) << c.what << ": " << m_boxes[0].toStdString();
        EXPECT_FALSE(m_online->IsConnected());
        m_online->Reset();
    }
    // Status word 24 of 65535: the high half is 0.
    _tagPANEL_STATUS status;
    status.dwAuthority = 65535;
    EXPECT_FALSE(status.AcceptsRemote());
    status.dwAuthority = 65536;
    EXPECT_TRUE(status.AcceptsRemote());
}

TEST_F(OnlineProjectTest, StoredIdentityDecidesUploadQuestionOrSkip)
{
    PanelFile("FlashDisk/data/project.dat", Pattern(500, 9));
    const struct {
        uint16_t model;
        uint32_t stamp;
        QMessageBox::StandardButton answer;
        int connected;
        bool asked;
        bool files;
    } cases[] = {
        {0, 0, QMessageBox::Yes, 1, false, true},     // empty mirror
        {263, 0, QMessageBox::Yes, 1, false, true},   // same model, no stamp
        {263, 5, QMessageBox::Yes, 1, false, false},  // same project: files skipped
        {263, 4, QMessageBox::Yes, 1, true, true},    // stamp differs: asked, Yes
        {264, 5, QMessageBox::No, 0, true, false},    // model differs: asked, No
    };
    PanelConfig config;
    config.projectStamp = 5;
    ASSERT_NO_FATAL_FAILURE(StartPanel(63, config));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << "/" << c.stamp);
        m_boxes.clear();
        m_answer = c.answer;
        m_online->Reset();
        m_online->SetProjectIdentity(c.model, c.stamp);
        const size_t opens = m_panel->RequestCount(LINK_CLASS_SESSION, LINK_SESSION_OPEN);
        EXPECT_EQ(Connect(), c.connected);
        EXPECT_EQ(m_boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(m_boxes[0], "Orsa Panel's project is changed. Will you upload again?");
        }
        EXPECT_EQ(QFile::exists(Mirror("FlashDisk/data/project.dat")), c.files);
        if (!c.connected) {
            // No ends the connect before any session.
            EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_SESSION, LINK_SESSION_OPEN), opens);
        } else {
            // The NVRAM is read whether or not files were wanted.
            EXPECT_FALSE(m_online->NvramImage(0).empty());
        }
        m_online->StopMonitor();
        m_online->Release(1);
    }
}

// A panel that fails one read of an upload: it answers the nth block read of
// the service with an error, or stays silent (and the test's clock runs the
// client's time-out out).
struct UploadFault {
    const char* what;
    uint16_t classId;
    size_t nth;
    bool silent;
};

// The message boxes shown, for a failure's message.
std::string Boxes(const std::vector<QString>& boxes)
{
    return QStringList(boxes.begin(), boxes.end()).join(" | ").toStdString();
}

TEST_F(OnlineProjectTest, AFailedUploadNeverLetsARetrySkipTheFiles)
{
    platform::FakeClock& clock = UseFakeClock();
    const QByteArray big = Pattern(5 * 0x4000 + 123, 1);
    PanelFile("FlashDisk/data/project.dat", big);
    PanelFile("FlashDisk/data/sub/screen.dat", Pattern(0x4800, 2));
    PanelFile("FlashDisk/image/0001.bmp", Pattern(300, 3));
    PanelConfig config;
    config.projectStamp = 9;
    ASSERT_NO_FATAL_FAILURE(StartPanel(69, config));

    const UploadFault faults[] = {
        {"first block of the first file", LINK_CLASS_FILE, 1, false},
        {"inside the second file", LINK_CLASS_FILE, 7, false},
        {"an NVRAM block", LINK_CLASS_NVRAM, 3, false},
        {"the panel goes silent", LINK_CLASS_FILE, 4, true},
    };
    for (const UploadFault& f : faults) {
        SCOPED_TRACE(f.what);
        m_online->Reset();
        std::atomic<size_t> reads{0};
        std::atomic<int> silences{0};
        m_panel->SetReplyHook([&](uint16_t classId, uint16_t method, Reply& reply) {
            const bool read = (classId == LINK_CLASS_FILE && method == LINK_FILE_READ_BLOCK) ||
                              (classId == LINK_CLASS_NVRAM && method == LINK_NVRAM_READ_BLOCK);
            if (!read || classId != f.classId || ++reads < f.nth)
                return;
            if (!f.silent) {
                reply.result = LINK_FILE_RESULT_NOT_READ;
                reply.params.clear();
                return;
            }
            // The upload goes block by block: the client's only wait now is
            // the one for this answer. Once it is parked, the clock runs
            // exactly that time-out out and nothing else: every other answer
            // comes in time, so no exchange is left half done on the panel.
            reply.send = false;
            ++silences;
            // The progress dialog's animation waits on the same clock: look
            // for the wait that ends with this exchange's time-out.
            EXPECT_TRUE(clock.WaitForWaiterUntil(clock.TickCount64() + kTimeoutMs, kBoundMs));
            clock.Advance(kTimeoutMs);
        });
        // The fault stays: the retry fails too instead of reporting success.
        for (int attempt = 0; attempt < 2; ++attempt) {
            reads = 0;
            EXPECT_EQ(Connect(), 0) << "attempt " << attempt;
            EXPECT_FALSE(m_online->IsConnected());
            EXPECT_EQ(m_online->GetProjectStamp(), 0u);
            EXPECT_EQ(m_online->GetModelId(), 0);
        }
        EXPECT_EQ(silences, f.silent ? 2 : 0);
        // No attempt left a session open on the panel.
        EXPECT_EQ(m_panel->SessionCount(), 0u);
        // Whatever the failed attempts left in the mirror is whole.
        QDirIterator left(m_online->GetMirrorRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (left.hasNext()) {
            const QString path = left.next();
            const QString relative = QDir(m_online->GetMirrorRoot()).relativeFilePath(path);
            EXPECT_EQ(ReadLocal(path), ReadLocal(m_panelRoot + "/" + relative)) << relative.toStdString();
        }

        // The panel answers again: the next connect copies everything.
        m_panel->SetReplyHook({});
        m_boxes.clear();
        const size_t before = m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK);
        ASSERT_EQ(Connect(), 1) << Boxes(m_boxes);
        EXPECT_TRUE(m_boxes.empty()) << Boxes(m_boxes);
        EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_READ_BLOCK) - before, 6u + 2u + 1u);
        EXPECT_EQ(m_online->GetProjectStamp(), 9u);
        EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/project.dat")), big);
        EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/sub/screen.dat")), Pattern(0x4800, 2));
        EXPECT_EQ(ReadLocal(Mirror("FlashDisk/image/0001.bmp")), Pattern(300, 3));
        EXPECT_EQ(m_online->NvramImage(0), Slice(m_nvram, 0x900, 0x40000));
        EXPECT_EQ(m_online->NvramImage(2), Slice(m_nvram, 0x60900, 0x10000));
        m_online->StopMonitor();
        m_online->Release(1);
    }
}

// The fake clock, counting who sleeps on it.
class SleepCountingClock : public platform::FakeClock {
public:
    void Sleep(uint32_t ms) override
    {
        ++sleeps;
        FakeClock::Sleep(ms);
    }
    std::atomic<int> sleeps{0};
};

TEST_F(OnlineProjectTest, UploadNeverPausesPerFileOrBlock)
{
    SleepCountingClock& clock = UseFakeClock<SleepCountingClock>();
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i)
        PanelFile(QStringLiteral("FlashDisk/data/f%1.dat").arg(i), Pattern(100 + i, static_cast<uint8_t>(i)));
    ASSERT_NO_FATAL_FAILURE(StartPanel(60));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/f59.dat")), Pattern(159, 59));
    // 60 files and 56 NVRAM blocks once paused 10 ms each, and the panel
    // paused after an answer whenever the next request had come in already.
    EXPECT_EQ(clock.sleeps.load(), 0);
    m_online->StopMonitor();
    m_online->Release(1);
}

TEST_F(OnlineProjectTest, RefusedConnectsLeaveNoRegistrationBehind)
{
    PanelFile("FlashDisk/data/project.dat", Pattern(500, 4));
    ASSERT_NO_FATAL_FAILURE(StartPanel(70));
    const size_t panelApps = m_manager->GetAppCount();
    const size_t panelLinks = m_manager->GetLinkCount();
    m_panel->Configure([](PanelConfig& c) { c.acceptsRemote = false; });
    const CNimLinkDataClient* client = nullptr;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(Connect(), 0) << i;
        client = m_online->ClientForTesting();
        ASSERT_EQ(m_manager->GetAppCount(), panelApps) << i;
        ASSERT_EQ(m_manager->GetLinkCount(), panelLinks) << i;
    }
    EXPECT_EQ(m_boxes.size(), 300u);
    ASSERT_NE(client, nullptr);
    m_online.reset();
    EXPECT_FALSE(m_manager->HasAppContext(client));

    m_panel->Configure([](PanelConfig& c) { c.acceptsRemote = true; });
    m_online = CFarview::Create();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/project.dat")), Pattern(500, 4));
    EXPECT_EQ(m_manager->GetAppCount(), panelApps + 1);
    m_online->StopMonitor();
    m_online->Release(1);
    EXPECT_EQ(m_manager->GetAppCount(), panelApps);
    EXPECT_EQ(m_manager->GetLinkCount(), panelLinks);
}

TEST_F(OnlineProjectTest, NvramLayoutsByMemoryCode)
{
    const struct {
        uint32_t model;
        bool known;
        CFarview::NvramLayout layout;
    } cases[] = {
        {259, true, {256, 2048, 0x900, 0x10000, 0x10900, 0x8000, 0x18900, 0x4000}},    // code 63
        {263, true, {256, 2048, 0x900, 0x40000, 0x40900, 0x20000, 0x60900, 0x10000}},  // code 255
        {266, true, {256, 0, 0x100, 0x80000, 0x80100, 0x40000, 0xC0100, 0x20000}},     // code 511
        {269, false, {}},                                                              // code 127
        {4711, false, {}},                                                             // not in the table
        {0, false, {}},
    };
    for (const auto& c : cases) {
        _tagPANEL_STATUS status;
        status.dwModelID = c.model;
        m_online->UpdateStatus(status);
        CFarview::NvramLayout layout{};
        EXPECT_EQ(m_online->GetNVRAMLayout(layout), c.known) << c.model;
        if (c.known) {
            EXPECT_EQ(layout, c.layout) << c.model;
        }
    }
}

TEST_F(OnlineProjectTest, RecipeBinariesOnThePanelLeaveRegionThreeUnread)
{
    PanelFile("FlashDisk/Nim_Recipe_Bin/r1.bin", Pattern(90, 1));
    PanelFile("FlashDisk/Nim_Recipe_Bin/r2.dll", Pattern(91, 2));
    PanelConfig config;
    config.modelId = 266;  // memory code 511
    config.folders[11] = QStringLiteral("\\FlashDisk\\Nim_Recipe_Bin\\");
    ASSERT_NO_FATAL_FAILURE(StartPanel(64, config));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/Nim_Recipe_Bin/r1.bin")), Pattern(90, 1));
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/Nim_Recipe_Bin/r2.dll")), Pattern(91, 2));
    EXPECT_EQ(m_online->NvramImage(0), Slice(m_nvram, 0x100, 0x80000));
    EXPECT_EQ(m_online->NvramImage(1), Slice(m_nvram, 0x80100, 0x40000));
    EXPECT_TRUE(m_online->NvramImage(2).empty());
}

// The recipe engine and the explorers open file recipes in the recipe
// folder of their storage: there they land, not in the flash disk, while
// the storage's other files still do.
TEST_F(OnlineProjectTest, RecipeFilesOfAStorageKeepTheirStorageInTheMirror)
{
    const QByteArray recipe = testsupport::RecipeCsv{}.Unicode();
    PanelFile("USB Storage/Nim_Recipe/Fvr00001.CSV", recipe);
    PanelFile("USB Storage/Nim_Recipe/Fvr00002_Oven.CSV", Pattern(30, 1));
    PanelFile("USB Storage/Nim_UserImage/user.bmp", Pattern(31, 2));
    ASSERT_NO_FATAL_FAILURE(StartPanel(118));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("USB Storage/Nim_Recipe/Fvr00001.CSV")), recipe);
    EXPECT_EQ(ReadLocal(Mirror("USB Storage/Nim_Recipe/Fvr00002_Oven.CSV")), Pattern(30, 1));
    EXPECT_EQ(ReadLocal(Mirror("USB Storage/Nim_UserImage/user.bmp")), Pattern(31, 2));
    EXPECT_FALSE(QFileInfo::exists(Mirror("FlashDisk/Nim_Recipe"))) << "no copy in the flash disk";
    // The same file through the path the recipe engine builds.
    EXPECT_EQ(ReadLocal(CPanelPath::ToLocal(CProductInfo::PathText(PATH_USB) + "Nim_Recipe\\Fvr00001.CSV")), recipe);
}

// The files of a folder share the folder's place in the mirror, save one
// whose own name decides where it lands (named like the user-image folder,
// it keeps its storage); the files after it follow their folder again.
TEST_F(OnlineProjectTest, AFileWhoseNameMovesItLeavesItsNeighboursInTheirFolder)
{
    PanelFile("Storage Card/Recipe/a.csv", Pattern(20, 1));
    PanelFile("Storage Card/Recipe/Nim_UserImage", Pattern(21, 2));
    PanelFile("Storage Card/Recipe/z.csv", Pattern(22, 3));
    PanelConfig config;
    config.folders[9] = QStringLiteral("\\Storage Card\\Recipe\\");
    ASSERT_NO_FATAL_FAILURE(StartPanel(252, config));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/Recipe/a.csv")), Pattern(20, 1));
    EXPECT_EQ(ReadLocal(Mirror("Storage Card/Recipe/Nim_UserImage")), Pattern(21, 2));
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/Recipe/z.csv")), Pattern(22, 3));
    EXPECT_FALSE(QFileInfo::exists(Mirror("FlashDisk/Recipe/Nim_UserImage")));
    EXPECT_FALSE(QFileInfo::exists(Mirror("Storage Card/Recipe/z.csv")));
}

TEST_F(OnlineProjectTest, ModelMissingFromTheTableConnectsWithTheBareAddress)
{
    PanelConfig config;
    config.modelId = 4711;
    ASSERT_NO_FATAL_FAILURE(StartPanel(65, config));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(m_online->GetItemName(), "[127.0.0.65]");
    EXPECT_EQ(m_online->GetResolutionX(), 0);
    EXPECT_EQ(m_online->GetResolutionY(), 0);
    // No layout is known: nothing is read from the NVRAM.
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_NVRAM, LINK_NVRAM_READ_BLOCK), 0u);
}

TEST_F(OnlineProjectTest, ShortBlockFailsTheUploadWithoutAHoleyFile)
{
    PanelFile("FlashDisk/data/project.dat", Pattern(0x5000, 1));
    ASSERT_NO_FATAL_FAILURE(StartPanel(66));
    m_panel->SetReplyHook([](uint16_t classId, uint16_t method, Reply& reply) {
        if (classId == LINK_CLASS_FILE && method == LINK_FILE_READ_BLOCK && reply.params.size() == 2 &&
            reply.params[0].data.size() > 16) {
            // The data is cut short; the announced length stays.
            reply.params[0].data.chop(16);
            reply.params[0].unitSize = static_cast<uint32_t>(reply.params[0].data.size());
        }
    });
    EXPECT_EQ(Connect(), 0);
    // The panel answered: the message says what failed, not that it was silent.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], QStringLiteral("The panel file \\FlashDisk\\data\\project.dat cannot be copied: "
                                         "the panel's answer was short or broken."));
    EXPECT_FALSE(m_online->IsConnected());
    EXPECT_FALSE(QFile::exists(Mirror("FlashDisk/data/project.dat")));
    EXPECT_TRUE(m_online->NvramImage(0).empty());
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_NVRAM, LINK_NVRAM_READ_BLOCK), 0u);
}

// A file is put in its place in the mirror while the next one is asked for:
// when that place is taken, the message names that file and the local path,
// not the file asked for next, and the files before it stay.
TEST_F(OnlineProjectTest, AFileWhosePlaceInTheMirrorIsTakenIsNamedAndStopsTheUpload)
{
    PanelFile("FlashDisk/data/a.dat", Pattern(0x4001, 1));
    PanelFile("FlashDisk/data/b.dat", Pattern(30, 2));
    PanelFile("FlashDisk/data/c.dat", Pattern(40, 3));
    WriteLocal(Mirror("FlashDisk/data/b.dat/kept.dat"), "kept");
    ASSERT_NO_FATAL_FAILURE(StartPanel(40));
    EXPECT_EQ(Connect(), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0],
              QStringLiteral(
                  "The panel file \\FlashDisk\\data\\b.dat cannot be copied: %1 cannot be written.")
                  .arg(Mirror("FlashDisk/data/b.dat")));
    EXPECT_FALSE(m_online->IsConnected());
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/a.dat")), Pattern(0x4001, 1));
    EXPECT_EQ(QDir(Mirror("FlashDisk/data"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"a.dat", "b.dat"}));
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_NVRAM, LINK_NVRAM_READ_BLOCK), 0u);
}

TEST_F(OnlineProjectTest, PanelFoldersThatLeaveTheMirrorAreRefusedAndTheRestGoesOn)
{
    PanelFile("FlashDisk/data/project.dat", Pattern(40, 1));
    PanelFile("FlashDisk/image/0001.bmp", Pattern(41, 2));
    PanelConfig config;
    config.folders[0] = QStringLiteral("\\FlashDisk\\..\\..\\outside\\");
    config.folders[1] = QStringLiteral("\\FlashDisk\\a/b\\");
    config.folders[9] = QStringLiteral("C:\\Windows\\");
    ASSERT_NO_FATAL_FAILURE(StartPanel(67, config));
    testsupport::DebugLines lines;
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/project.dat")), Pattern(40, 1));
    const QString log = lines.Lines().join("\n");
    EXPECT_TRUE(log.contains("\\FlashDisk\\..\\..\\outside\\\" refused"));
    EXPECT_TRUE(log.contains("\\FlashDisk\\a/b\\\" refused"));
    EXPECT_TRUE(log.contains("C:\\Windows\\\" refused"));
    // One notice at the end counts them.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].startsWith("3 names on the panel were not copied")) << m_boxes[0].toStdString();
    // Only the data folder, the PLC drivers and the three user-image folders were listed.
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_FILE, LINK_FILE_LIST_FILES), 6u);
}

// A file name of 250 bytes uploads; names this PC cannot hold (longer than
// the panel's limit, or than a local name may be) and names that leave the
// folder cost only themselves, and the notice counts them all.
TEST_F(OnlineProjectTest, LongFileNamesUploadAndNamesThatCannotBeHeldAreCounted)
{
    const QString name250 = QString(125, QChar(0xE9));
    PanelFile("FlashDisk/data/project.dat", Pattern(40, 1));
    PanelFile("FlashDisk/data/" + name250, Pattern(0x4001, 2));
    ASSERT_NO_FATAL_FAILURE(StartPanel(100));
    m_panel->SetReplyHook([](uint16_t classId, uint16_t method, Reply& reply) {
        if (classId != LINK_CLASS_FILE || method != LINK_FILE_LIST_FILES || reply.params.size() != 2 ||
            reply.params[0].data.size() < 2)
            return;
        // Three more entries after those of the folder.
        auto entry = [](const QString& name) {
            QByteArray b;
            const uint16_t bytes = static_cast<uint16_t>(name.size() * 2);
            const uint32_t attributes = 0x20, size = 9;
            b.append(reinterpret_cast<const char*>(&bytes), 2);
            b.append(reinterpret_cast<const char*>(&attributes), 4);
            b.append(reinterpret_cast<const char*>(&size), 4);
            b.append(reinterpret_cast<const char*>(name.utf16()), bytes);
            return b;
        };
        QByteArray data = reply.params[0].data;
        uint16_t count = 0;
        std::memcpy(&count, data.constData(), 2);
        if (count == 0)
            return;
        count += 3;
        std::memcpy(data.data(), &count, 2);
        data += entry(QString(260, QLatin1Char('n')));
        data += entry(QString(200, QChar(0xE9)));  // 400 bytes in UTF-8
        data += entry(QStringLiteral("..\\evil.dat"));
        reply.params[0].data = data;
        reply.params[0].unitSize = static_cast<uint32_t>(data.size());
        reply.params[1].data = QByteArray(reinterpret_cast<const char*>(&reply.params[0].unitSize), 4);
    });
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(ReadLocal(Mirror("FlashDisk/data/" + name250)), Pattern(0x4001, 2));
    ASSERT_EQ(m_boxes.size(), 1u);
    // Only the data folder holds files: its list alone carries the three.
    EXPECT_TRUE(m_boxes[0].startsWith("3 names on the panel were not copied")) << m_boxes[0].toStdString();
}

TEST_F(OnlineProjectTest, BackupFilesKeepTheirPanelFolders)
{
    PanelFile("FlashDisk/Alarm/history.csv", Pattern(30, 1));
    PanelFile("FlashDisk/Logging/line1/history.csv", Pattern(31, 2));
    PanelFile("FlashDisk/Logging/empty.csv", QByteArray());
    PanelFile("FlashDisk/data/project.dat", Pattern(32, 3));
    ASSERT_NO_FATAL_FAILURE(StartPanel(68));
    ASSERT_EQ(Connect(), 1);
    std::vector<CFileInfo> files;
    m_online->BuildBackupFileList(files);
    ASSERT_EQ(files.size(), 3u);
    files.emplace_back(QStringLiteral("\\FlashDisk\\..\\secret.txt"), 5);
    const QString target = m_dir.filePath("backup");
    testsupport::DebugLines lines;
    COnlineProject::BackupCopy copy;
    EXPECT_EQ(m_online->UploadBackupFiles(files, target, copy), 1);
    EXPECT_EQ(copy.copied, 2);
    EXPECT_EQ(copy.empty, 1);
    EXPECT_EQ(copy.refused, 1);
    EXPECT_TRUE(copy.failure.isEmpty()) << copy.failure.toStdString();
    EXPECT_EQ(copy.firstFolder, QStringLiteral("FlashDisk/Alarm"));
    EXPECT_EQ(ReadLocal(target + "/FlashDisk/Alarm/history.csv"), Pattern(30, 1));
    EXPECT_EQ(ReadLocal(target + "/FlashDisk/Logging/line1/history.csv"), Pattern(31, 2));
    EXPECT_FALSE(QFile::exists(target + "/FlashDisk/Logging/empty.csv"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("secret.txt")));
    EXPECT_TRUE(lines.Lines().join("\n").contains("secret.txt\" refused"));
}

TEST_F(OnlineProjectTest, CleanUpDeletesOnlyItsOwnMirror)
{
    const QString mine = m_online->GetMirrorRoot();
    ASSERT_TRUE(QFileInfo(mine).isDir());
    const QString other = m_dir.filePath("elsewhere");
    WriteLocal(other + "/keep.txt", "keep");
    CProductInfo::SetPath(PATH_PRJROOT, other);
    m_online->Reset();
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFile::exists(other + "/keep.txt"));
    const QString second = m_online->GetMirrorRoot();
    EXPECT_NE(second, mine);
    m_online.reset();
    EXPECT_EQ(CFarview::GetInstance(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFile::exists(other + "/keep.txt"));
}

TEST_F(OnlineProjectTest, TimeoutBitsAreExported)
{
    _tagPANEL_STATUS status = m_online->GetPanelStatus();
    status.dwTimeoutBits = 0x80000001u;
    m_online->UpdateStatus(status);
    const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {31, 1}, {32, 0}, {-1, 0}};
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(_IsBeingTimeout(n), expected) << n;
    m_online.reset();
    EXPECT_EQ(_IsBeingTimeout(0), 0);
}

// A connected online project with its monitor made but not resumed.
class MonitorTest : public OnlineProjectTest {
protected:
    void ConnectTo(uint8_t last, PanelConfig config = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartPanel(last, config));
        ASSERT_EQ(Connect(), 1);
        ASSERT_TRUE(m_online->IsMonitorRunning());
        m_poster.Clear();
    }
    std::vector<uint32_t> Numbers() const { return m_poster.Numbers(); }
};

TEST_F(MonitorTest, StatusChangesBecomeNotices)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(91));
    const _tagPANEL_STATUS stored = m_online->GetPanelStatus();

    m_online->UpdateStatus(stored);
    EXPECT_TRUE(Numbers().empty());

    _tagPANEL_STATUS changedStamp = stored;
    changedStamp.dwProjectStamp += 1;
    changedStamp.dwScreenNo += 1;
    m_online->UpdateStatus(changedStamp);
    EXPECT_EQ(Numbers(), std::vector<uint32_t>{UM_PROJECT_CHANGED});
    EXPECT_EQ(m_online->GetPanelStatus(), stored);
    m_poster.Clear();

    // Synchronous mode without the authority: the PC follows the panel's screen.
    CFvrScreenMgr::Instance()->SetScreenSyncMode(1);
    CProjectProperty::Instance();
    _tagPANEL_STATUS screen = stored;
    screen.dwScreenNo = 7;
    m_online->UpdateStatus(screen);
    const auto messages = m_poster.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_UPDATE_STATUSBAR);
    EXPECT_TRUE(messages[0].sent);
    EXPECT_EQ(messages[1].message, UM_GOTO_SCREEN);
    EXPECT_TRUE(messages[1].sent);
    EXPECT_EQ(messages[1].wParam, 7u);

    // Asynchronous mode: no screen change.
    m_poster.Clear();
    CFvrScreenMgr::Instance()->SetScreenSyncMode(0);
    screen.dwScreenNo = 8;
    m_online->UpdateStatus(screen);
    EXPECT_EQ(Numbers(), std::vector<uint32_t>{UM_UPDATE_STATUSBAR});
}

TEST_F(MonitorTest, AuthorityRequestReleaseAndLoss)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(92));
    CFvrScreenMgr::Instance()->SetScreenSyncMode(1);
    std::vector<std::pair<uint32_t, bool>> bits;
    CFarview::DeviceServices services;
    services.writeSystemBit = [&](uint32_t device, bool on) { bits.emplace_back(device, on); };
    services.readSystemWord = [](uint32_t device, uint16_t& value) {
        value = device == CFarview::HS_GLOBAL_WINDOW1_SCREEN ? 4 : 5;
        return true;
    };
    CFarview::SetDeviceServices(services);

    m_online->RequestControlAuthority();
    EXPECT_TRUE(m_online->HasCtrlRight());
    EXPECT_TRUE(m_boxes.empty());  // no password asked, no success message
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kAuthority] & 0xFFFF, m_online->GetSessionId());
    EXPECT_EQ(bits, (std::vector<std::pair<uint32_t, bool>>{{CFarview::HS_BIT_CONTROL_AUTHORITY, true}}));
    EXPECT_EQ(m_panel->GlobalWindowScreen(1), 4);
    EXPECT_EQ(m_panel->GlobalWindowScreen(2), 5);
    EXPECT_TRUE(m_online->GetAuthorityHolderText().isEmpty());

    // With the authority the PC's screen leads: the panel's screen is not followed.
    CProjectProperty::Instance();
    _tagPANEL_STATUS status = m_online->GetPanelStatus();
    PanelSimulator::StatusRecord words = m_panel->StatusWords();
    status.dwAuthority = words[panel_status::kAuthority];
    status.dwHolderAddress = words[panel_status::kHolderAddress];
    status.dwScreenNo = 9;
    m_online->UpdateStatus(status);
    EXPECT_EQ(Numbers(), std::vector<uint32_t>{UM_UPDATE_STATUSBAR});
    m_online->ChangePanelScreen(12);
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kScreenNo], 12u);
    m_online->ChangeGlobalWindowScreen(2, 5);
    EXPECT_EQ(m_panel->GlobalWindowScreen(2), 5);

    // The operator takes it back: lost, noticed once, and the PC follows the
    // panel's screen again.
    m_poster.Clear();
    m_panel->TakeBackAuthority();
    status.dwAuthority = 0x10000;
    status.dwHolderAddress = 0;
    m_online->UpdateStatus(status);
    EXPECT_EQ(Numbers(), (std::vector<uint32_t>{UM_UPDATE_STATUSBAR, UM_CONTROL_RIGHT_LOST, UM_GOTO_SCREEN}));
    EXPECT_FALSE(m_online->HasCtrlRight());
    EXPECT_EQ(m_online->GetAuthorityHolderText(), "Orsa Panel");

    m_online->RequestControlAuthority();
    ASSERT_TRUE(m_online->HasCtrlRight());
    m_online->ReleaseControlAuthority();
    EXPECT_FALSE(m_online->HasCtrlRight());
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kAuthority] & 0xFFFF, 0u);
}

// The monitor takes in a status record after its exchange has let the link
// go, so the authority may be given in between: the record, asked for
// before, still names no holder. It must not take away the authority given
// since; only a record asked for after the grant tells whether it was lost.
TEST_F(MonitorTest, AStatusAskedForBeforeTheAuthorityWasGivenLeavesIt)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(101));
    CFvrScreenMgr::Instance();
    // The time-out word is handed on as each record is taken in, before the
    // authority is looked at: the first record is held there.
    std::mutex lock;
    std::condition_variable changed;
    int records = 0;
    bool release = false;
    CFarview::DeviceServices services;
    services.setBeingTimeout = [&](uint32_t) {
        std::unique_lock held(lock);
        ++records;
        changed.notify_all();
        if (records == 1)
            changed.wait_for(held, std::chrono::milliseconds(kBoundMs), [&] { return release; });
    };
    CFarview::SetDeviceServices(services);
    const auto waitFor = [&](int n) {
        std::unique_lock held(lock);
        return changed.wait_for(held, std::chrono::milliseconds(kBoundMs), [&] { return records >= n; });
    };

    m_online->ResumeMonitor();
    ASSERT_TRUE(waitFor(1)) << "the monitor took in no status";
    m_online->RequestControlAuthority();
    ASSERT_TRUE(m_online->HasCtrlRight());
    {
        std::lock_guard held(lock);
        release = true;
    }
    changed.notify_all();
    // The next record is asked for once the held one is taken in whole.
    ASSERT_TRUE(waitFor(2));
    EXPECT_TRUE(m_online->HasCtrlRight());
    EXPECT_EQ(m_poster.Count(UM_CONTROL_RIGHT_LOST), 0u);
    m_online->StopMonitor();
}

// The panel holds the authority, this program is given it, and the next
// record names the panel again: equal to the record before the grant, it
// still takes the authority away, and that is told like any other loss.
TEST_F(MonitorTest, AnAuthorityLostByARecordEqualToTheOneBeforeIsTold)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(102));
    CFvrScreenMgr::Instance();
    const _tagPANEL_STATUS panelHolds = m_online->GetPanelStatus();
    ASSERT_EQ(panelHolds.HolderSession(), 0u);

    m_online->RequestControlAuthority();
    ASSERT_TRUE(m_online->HasCtrlRight());
    m_poster.Clear();
    m_online->UpdateStatus(panelHolds);
    EXPECT_FALSE(m_online->HasCtrlRight());
    EXPECT_EQ(Numbers(), (std::vector<uint32_t>{UM_UPDATE_STATUSBAR, UM_CONTROL_RIGHT_LOST}));
    EXPECT_EQ(m_online->GetAuthorityHolderText(), "Orsa Panel");

    // Told once: the same record again changes nothing.
    m_poster.Clear();
    m_online->UpdateStatus(panelHolds);
    EXPECT_TRUE(Numbers().empty());
}

// Who holds the authority, as the status record says it: another program is
// never taken for the panel, also when it announced no address of its own.
TEST_F(MonitorTest, AuthorityPaneNamesTheHolder)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(99));
    const uint32_t own = m_online->GetSessionId();
    const uint32_t other = own + 1;
    const struct {
        uint32_t session;
        uint32_t address;
        const char* text;
    } cases[] = {
        {0, 0, "Orsa Panel"},
        {other, 0xC0A80A07, "Farview [192.168.10.7]"},
        {other, 0, "Farview"},
        {own, 0x7F000001, ""},
    };
    for (const auto& c : cases) {
        _tagPANEL_STATUS status = m_online->GetPanelStatus();
        status.dwAuthority = 0x10000 | c.session;
        status.dwHolderAddress = c.address;
        m_online->UpdateStatus(status);
        EXPECT_EQ(m_online->GetAuthorityHolderText(), QLatin1String(c.text)) << c.session << " " << c.address;
    }
}

TEST_F(MonitorTest, ProjectsWithABaseScreenDeviceChangeThePanelsScreenOnlyThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(98));
    CFvrScreenMgr::Instance()->SetScreenSyncMode(1);
    m_online->RequestControlAuthority();
    ASSERT_TRUE(m_online->HasCtrlRight());
    const uint32_t before = m_panel->StatusWords()[panel_status::kScreenNo];

    // The project names a base-screen device, but no device writer is installed.
    platform::ByteWriter record;
    record.WriteU8(1);
    testsupport::WriteDeviceCode(record, testsupport::MakeDevice(1, 0, 0, 1, 0x100, 2), false);
    platform::ByteReader in(record.Data().constData(), static_cast<size_t>(record.Data().size()));
    CProjectProperty::Instance()->ParseSystemInfo(1, in);
    ASSERT_NE(CProjectProperty::GetInstance()->GetSystemDev(0), nullptr);
    m_online->ChangePanelScreen(12);
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kScreenNo], before);

    std::vector<uint16_t> written;
    CFarview::DeviceServices services;
    services.writeDevice = [&](const CDeviceInfo&, uint16_t screen) { written.push_back(screen); };
    CFarview::SetDeviceServices(services);
    m_online->ChangePanelScreen(13);
    EXPECT_EQ(written, std::vector<uint16_t>{13});
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kScreenNo], before);
    CFarview::SetDeviceServices({});

    // Without the device the panel is asked directly.
    CProjectProperty::ResetForTesting();
    m_online->ChangePanelScreen(14);
    EXPECT_EQ(m_panel->StatusWords()[panel_status::kScreenNo], 14u);
}

TEST_F(MonitorTest, PasswordIsAskedUntilRightOrCancelled)
{
    // Flag at 24, password "Abc" at 26.
    QByteArray record(48, '\0');
    record[24] = 1;
    const char16_t password[] = u"Abc";
    for (int i = 0; i < 3; ++i)
        record[26 + 2 * i] = static_cast<char>(password[i]);
    PanelConfig config;
    config.remoteUser = record;
    ASSERT_NO_FATAL_FAILURE(ConnectTo(93, config));
    CFvrScreenMgr::Instance();

    std::vector<QString> answers = {"abc", "Abcd", "x"};
    size_t asked = 0;
    CFarview::SetPasswordPromptForTesting([&](QString& entered) {
        if (asked == answers.size())
            return false;
        entered = answers[asked++];
        return true;
    });
    m_online->RequestControlAuthority();
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(m_boxes, std::vector<QString>(3, "The password is incorrect."));
    EXPECT_EQ(m_panel->RequestCount(LINK_CLASS_SESSION, LINK_SESSION_CONTROL_AUTHORITY), 0u);
    EXPECT_FALSE(m_online->HasCtrlRight());

    m_boxes.clear();
    answers = {"nope", "Abc"};
    asked = 0;
    m_online->RequestControlAuthority();
    EXPECT_EQ(m_boxes, (std::vector<QString>{"The password is incorrect.", "Control authority request success!"}));
    EXPECT_TRUE(m_online->HasCtrlRight());
}

TEST_F(MonitorTest, PanelEndingTheSessionStopsTheMonitor)
{
    ASSERT_NO_FATAL_FAILURE(ConnectTo(94));
    m_panel->EndSessions();
    m_online->ResumeMonitor();
    ASSERT_EQ(m_online->MonitorEndedEvent().Wait(kBoundMs), platform::kWaitObject0);
    EXPECT_EQ(m_poster.Count(UM_PANEL_DISCONNECTED), 1u);
    m_online->StopMonitor();
}

TEST_F(MonitorTest, SilentPanelTimesOutAndStopsTheMonitor)
{
    // The connect itself keeps the normal time-out: a short one would let a
    // loaded machine time out the connect's own exchanges. Only the silent
    // status requests wait the short time.
    ASSERT_NO_FATAL_FAILURE(ConnectTo(95));
    m_online->ClientForTesting()->SetTimeout(100);
    m_panel->SetReplyHook([](uint16_t classId, uint16_t method, Reply& reply) {
        if (classId == LINK_CLASS_SESSION && method == LINK_SESSION_STATUS)
            reply.send = false;
    });
    m_online->ResumeMonitor();
    ASSERT_EQ(m_online->MonitorEndedEvent().Wait(kBoundMs), platform::kWaitObject0);
    EXPECT_EQ(Numbers(), std::vector<uint32_t>{UM_COM_TIMEOUT});
    m_online->StopMonitor();
}

// A panel that stops answering the status requests, with the tries and
// time-outs the settings hold by default, on the monitor's clock: each try
// that goes unanswered is told at once (the first 5 s after the request went
// out), and an answer takes it back; the session ends only after the last
// try, 40 s on.
class SilentMonitorTest : public MonitorTest {
protected:
    static constexpr int kTimeout = profile::kMonitorTimeout.defaultValue;
    static constexpr int kTries = profile::kMonitorRetry.defaultValue + 1;

    // Connected, the status requests after the first `answerAfter` dropped
    // (-1: all), the clock installed and the monitor running. An answer
    // waits on the panel until the test lets the answers go: until then the
    // tries told stay as they are while the test reads them.
    void StartSilent(uint8_t last, int answerAfter)
    {
        PanelConfig config;
        config.sessionIdleMs = 0;
        ASSERT_NO_FATAL_FAILURE(ConnectTo(last, config));
        m_online->ClientForTesting()->SetTimeout(kTimeout);
        m_online->ClientForTesting()->SetRetryCount(kTries - 1);
        m_panel->SetReplyHook([this, answerAfter](uint16_t classId, uint16_t method, Reply& reply) {
            if (classId != LINK_CLASS_SESSION || method != LINK_SESSION_STATUS)
                return;
            if (answerAfter < 0 || ++m_dropped <= answerAfter) {
                reply.send = false;
                return;
            }
            std::unique_lock lock(m_answersLock);
            m_answersGo.wait(lock, [this] { return m_answering; });
        });
        m_clock.Advance(platform::CurrentClock().TickCount64());
        m_scoped.emplace(m_clock);
        m_start = m_clock.TickCount64();
        m_online->ResumeMonitor();
    }
    void LetAnswersGo()
    {
        {
            std::lock_guard lock(m_answersLock);
            m_answering = true;
        }
        m_answersGo.notify_all();
    }
    void TearDown() override
    {
        // The panel's serving thread must not stay held; a monitor left
        // waiting on this clock for an answer ends at once.
        LetAnswersGo();
        if (m_online && m_online->ClientForTesting())
            m_online->ClientForTesting()->Cancel();
        if (m_online)
            m_online->StopMonitor();
        m_scoped.reset();
        MonitorTest::TearDown();
    }
    // Runs the clock up to the time-out of the try given (1 for the first).
    void TimeOutTry(int tried)
    {
        const uint64_t due = m_start + uint64_t(kTimeout) * uint64_t(tried);
        ASSERT_TRUE(m_clock.WaitForWaiterUntil(due, kBoundMs));
        m_clock.Advance(due - 1 - m_clock.TickCount64());
        EXPECT_EQ(m_poster.Count(UM_UPDATE_STATUSBAR), size_t(tried - 1)) << "told before its time-out";
        m_clock.Advance(1);
    }
    bool Told(size_t count)
    {
        return testsupport::Eventually([&] { return m_poster.Count(UM_UPDATE_STATUSBAR) >= count; },
                                       testsupport::Between::kYield, std::chrono::milliseconds(kBoundMs));
    }

    platform::FakeClock m_clock;
    std::optional<platform::ScopedClock> m_scoped;
    uint64_t m_start = 0;
    std::atomic<int> m_dropped{0};
    std::mutex m_answersLock;
    std::condition_variable m_answersGo;
    bool m_answering = false;
};

TEST_F(SilentMonitorTest, EachUnansweredTryIsToldAtItsTimeOutAndAnAnswerTakesItBack)
{
    ASSERT_NO_FATAL_FAILURE(StartSilent(97, 2));
    for (int tried = 1; tried <= 2; ++tried) {
        SCOPED_TRACE(tried);
        ASSERT_NO_FATAL_FAILURE(TimeOutTry(tried));
        ASSERT_TRUE(Told(size_t(tried)));
        EXPECT_EQ(m_online->GetStatusTry(), tried + 1);
        EXPECT_EQ(m_online->GetStatusTries(), kTries);
    }
    // The third try is answered.
    LetAnswersGo();
    ASSERT_TRUE(Told(3));
    EXPECT_EQ(m_online->GetStatusTry(), 0);
    EXPECT_EQ(m_online->GetStatusTries(), 0);
    EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 0u);
    EXPECT_TRUE(m_online->IsConnected());
}

TEST_F(SilentMonitorTest, APanelThatNeverAnswersIsToldAtEveryTryAndDropsTheSessionAfterTheLast)
{
    ASSERT_NO_FATAL_FAILURE(StartSilent(89, -1));
    for (int tried = 1; tried < kTries; ++tried) {
        SCOPED_TRACE(tried);
        ASSERT_NO_FATAL_FAILURE(TimeOutTry(tried));
        ASSERT_TRUE(Told(size_t(tried)));
        EXPECT_EQ(m_online->GetStatusTry(), tried + 1);
        EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 0u);
    }
    ASSERT_NO_FATAL_FAILURE(TimeOutTry(kTries));
    ASSERT_EQ(m_online->MonitorEndedEvent().Wait(kBoundMs), platform::kWaitObject0);
    EXPECT_EQ(m_poster.Count(UM_COM_TIMEOUT), 1u);
    EXPECT_EQ(m_clock.TickCount64() - m_start, uint64_t(kTimeout) * kTries);
    // The last try ends the session: nothing more is told of it.
    EXPECT_EQ(m_poster.Count(UM_UPDATE_STATUSBAR), size_t(kTries - 1));
}

TEST_F(MonitorTest, StopCompletesWhileTheMonitorWaitsInASendToThisThread)
{
    platform::QtPoster qtPoster;
    platform::SetPoster(&qtPoster);
    QObject window;
    kadkit::SetMainWindow(qtPoster.Bind(&window));
    ASSERT_NO_FATAL_FAILURE(ConnectTo(96));
    // The panel shows another screen: the monitor's status-bar send waits for
    // this thread, which does not pump its queue.
    m_panel->Configure([](PanelConfig& c) { c.screenNo = 3; });
    m_online->ResumeMonitor();
    testsupport::Eventually([&] { return qtPoster.PendingSends() != 0; }, testsupport::Between::kYield,
                            std::chrono::milliseconds(kBoundMs));
    ASSERT_EQ(qtPoster.PendingSends(), 1u);
    m_online->StopMonitor();
    EXPECT_TRUE(m_online->MonitorEndedEvent().IsSet());
    EXPECT_EQ(qtPoster.PendingSends(), 0u);
    platform::SetPoster(&m_poster);
}

TEST(ProgressDlgTest, AFastWorkerStepsTheControlsAtABoundedRate)
{
    EnsureApplication();
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    CProgressDlg dlg;
    struct Job {
        platform::FakeClock* clock;
    } job{&clock};
    dlg.SetWorker(
        [](CProgressDlg* d, void* user, intptr_t, intptr_t) {
            auto* j = static_cast<Job*>(user);
            d->SetRange(1000);
            // A thousand steps over one second of work.
            for (int i = 0; i < 1000; ++i) {
                d->SetStep(QStringLiteral("step"));
                j->clock->Advance(1);
            }
            return 1;
        },
        &job);
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_GE(dlg.StepsShown(), 1000 / int(CProgressDlg::kStepIntervalMs));
    EXPECT_LE(dlg.StepsShown(), 1000 / int(CProgressDlg::kStepIntervalMs) + 1);
    // The end shows where the worker got to.
    EXPECT_EQ(dlg.Position(), 1000);
    EXPECT_EQ(dlg.StepText(), "step");
}

TEST(ProgressDlgTest, WorkerResultClosesTheDialog)
{
    EnsureApplication();
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    {
        CProgressDlg dlg;
        dlg.SetWorker(
            [](CProgressDlg* d, void*, intptr_t, intptr_t) {
                d->SetRange(10);
                for (int i = 0; i < 3; ++i)
                    d->SetStep(QStringLiteral("step"));
                return 1;
            },
            nullptr);
        EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
        EXPECT_EQ(dlg.Position(), 3);
        EXPECT_EQ(dlg.Range(), 10);
        EXPECT_EQ(dlg.StepText(), "step");
    }
    {
        CProgressDlg dlg;
        dlg.SetWorker([](CProgressDlg*, void*, intptr_t, intptr_t) { return 0; }, nullptr);
        EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    }
    {
        // No worker: an ordinary dialog that Escape closes.
        CProgressDlg dlg;
        EXPECT_EQ(dlg.StepText(), "Connecting to Orsa Panel...");
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.reject(); });
        EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    }
    {
        // While the worker runs the dialog cannot be closed.
        platform::Event release(true, false);
        CProgressDlg dlg;
        dlg.SetWorker(
            [](CProgressDlg*, void* user, intptr_t, intptr_t) {
                static_cast<platform::Event*>(user)->Wait(kBoundMs);
                return 1;
            },
            &release);
        QTimer::singleShot(0, &dlg, [&] {
            dlg.reject();
            release.Set();
        });
        EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    }
    CLanguageResources::ResetForTesting();
}

TEST(ProgressDlgTest, ALaterWorkerRunsOnTheParkedThreadOfAnEarlierOne)
{
    EnsureApplication();
    // The system's thread ids: a library's id of a joined thread may be
    // given to the next new one.
    pid_t workers[2] = {};
    for (pid_t& worker : workers) {
        CProgressDlg dlg;
        dlg.SetWorker(
            [](CProgressDlg*, void* user, intptr_t, intptr_t) {
                *static_cast<pid_t*>(user) = ::gettid();
                return 1;
            },
            &worker);
        EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    }
    EXPECT_NE(workers[0], ::gettid());
    EXPECT_EQ(workers[1], workers[0]);
}

// While the dialog waits hidden, what the user does to another window is
// dropped, as a shown modal dialog drops it, and not delivered once the
// operation is over; the same input after the operation acts.
TEST(ProgressDlgTest, TheUsersInputIsDroppedWhileTheDialogWaitsHidden)
{
    EnsureApplication();
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Connect"), &window);
    (new QVBoxLayout(&window))->addWidget(button);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

    QWindow* handle = window.windowHandle();
    ASSERT_TRUE(handle);

    // What the window system delivers: to the window, which passes it on
    // (sendEvent would mark it as the program's own).
    const auto deliver = [handle](QEvent&& e) {
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(handle, &e);
    };
    const auto click = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        const QPointF at = button->mapTo(&window, QPointF(3, 3));
        deliver(QMouseEvent(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier));
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {"a click",
         [&] {
             click(QEvent::MouseButtonPress, Qt::LeftButton);
             click(QEvent::MouseButtonRelease, Qt::NoButton);
         },
         [&] { return clicks > 0; }},
        {"a key on the focused button",
         [&] {
             deliver(QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
             deliver(QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
         },
         [&] { return clicks > 0; }},
        {"a close", [&] { deliver(QCloseEvent()); }, [&] { return !window.isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        // The test clock stands still: the dialog stays hidden until the
        // worker ends, which it does once the input was delivered.
        platform::FakeClock clock;
        platform::ScopedClock useClock(clock);
        CProgressDlg dlg;
        dlg.SetWorker(
            [](CProgressDlg* d, void* user, intptr_t, intptr_t) {
                QMetaObject::invokeMethod(d, *static_cast<const std::function<void()>*>(user),
                                          Qt::BlockingQueuedConnection);
                return 1;
            },
            const_cast<std::function<void()>*>(&c.act));
        EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.acted()) << "dropped, not held back";
        c.act();
        EXPECT_TRUE(c.acted()) << "the same input acts outside the operation";
    }
    CLanguageResources::ResetForTesting();
}

// Notes each time the dialog shows, with the test clock's tick.
class ShowWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            shownAt = platform::CurrentClock().TickCount64();
            ++shows;
        }
        return false;
    }
    std::atomic<int> shows{0};
    uint64_t shownAt = 0;
};

TEST(ProgressDlgTest, TheDialogShowsOnlyOnceTheWorkerHasRunItsDelay)
{
    EnsureApplication();
    ASSERT_TRUE(CLanguageResources::Instance()->Load(QStringLiteral("l.eng")));
    constexpr uint64_t kDelay = CProgressDlg::kShowDelayMs;
    struct Case {
        const char* name;
        // Of the test clock, with a step every 10 ms, before the worker ends
        // or waits for the dialog; without any, the worker waits on the
        // system clock without a step, as it does on a silent panel.
        uint64_t workMs;
        bool shows;
    };
    const Case cases[] = {
        {"ends just before the delay", kDelay - 1, false},
        {"steps up to the delay", kDelay, true},
        {"waits without a step", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeClock clock;
        std::optional<platform::ScopedClock> useClock;
        if (c.workMs > 0)
            useClock.emplace(clock);
        ShowWatch watch;
        CProgressDlg dlg;
        dlg.installEventFilter(&watch);
        struct Job {
            const Case* c;
            platform::FakeClock* clock;
            ShowWatch* watch;
        } job{&c, &clock, &watch};
        dlg.SetWorker(
            [](CProgressDlg* d, void* user, intptr_t, intptr_t) {
                auto* j = static_cast<Job*>(user);
                d->SetRange(1000);
                for (uint64_t ms = 0; ms < j->c->workMs;) {
                    const uint64_t step = std::min<uint64_t>(10, j->c->workMs - ms);
                    j->clock->Advance(step);
                    ms += step;
                    d->SetStep(QStringLiteral("step"));
                }
                if (!j->c->shows)
                    return 1;
                // The clock stands still until the dialog shows; the user's
                // close is refused once it is shown as it was before.
                testsupport::Eventually([j] { return j->watch->shows > 0; }, testsupport::Between::kYield,
                                        std::chrono::milliseconds(kBoundMs));
                if (j->watch->shows == 0)
                    return 0;
                QMetaObject::invokeMethod(d, [d] { d->reject(); }, Qt::BlockingQueuedConnection);
                return 1;
            },
            &job);
        EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
        EXPECT_EQ(watch.shows, c.shows ? 1 : 0);
        if (c.shows && c.workMs > 0) {
            EXPECT_EQ(watch.shownAt, c.workMs);
        }
        // Shown or not, the controls end where the worker got to.
        EXPECT_EQ(dlg.Range(), 1000);
        if (c.workMs > 0) {
            EXPECT_EQ(dlg.Position(), int(c.workMs + 9) / 10);
            EXPECT_EQ(dlg.StepText(), "step");
        }
    }
    CLanguageResources::ResetForTesting();
}

}  // namespace
