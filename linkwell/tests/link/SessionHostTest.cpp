// The panel-side host as a whole: a listening socket, a link for each
// connection with the real session machine and communication manager behind
// it, and a mirror in a folder of the test's own; the authoring tool is a
// plain socket that speaks the frames. The process's working folder is a
// scratch folder that must stay as it was.
#include "linkwell/link/HMILinkEth.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/link/CommWnd.h"
#include "linkwell/package/UpdateModuleInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDModUpdate.h"
#include "linkwell/session/StateNimBDUnauthorized.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "linkwell/tests/FrameClient.h"
#include "linkwell/tests/GatedSocketCalls.h"
#include "linkwell/tests/HangWatch.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/Clock.h"
#include "platform/QtPoster.h"
#include "testsupport/Eventually.h"
#include "testsupport/SeedDump.h"
#include "testsupport/ServiceFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using linktest::Bytes;
using linktest::CommandValue;
using linktest::DataFrame;
using linktest::FileRecord;
using linktest::Frame;
using linktest::HeaderFrame;
using linktest::ToolClient;
using linktest::Wide;
using linktest::WriteFile;
using testsupport::Between;
using testsupport::Eventually;

const QString kAddress = QStringLiteral("127.0.0.147");
constexpr uint32_t kNoSuchFile = static_cast<uint32_t>(-512);
constexpr uint16_t kRunning = 0x08;

// Every file and folder under a folder, relative to it, one line.
std::string Listing(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names.join(QStringLiteral(", ")).toStdString();
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The session machine's part of a probe, kept for the session fuzz target.
void KeepProbe(uint16_t token, const Bytes& body)
{
    Bytes seed{static_cast<uint8_t>(token), static_cast<uint8_t>(token >> 8)};
    seed.insert(seed.end(), body.begin(), body.end());
    testsupport::DumpSeed("session_tokens", seed.data(), seed.size());
}

// The body of token 555: file kind, folder and name, each with its byte length.
Bytes DestinationRequest(const QString& folder, const QString& name)
{
    Bytes request{0};
    for (const QString& text : {folder, name}) {
        const Bytes wide = Wide(text, false);
        request.push_back(static_cast<uint8_t>(wide.size()));
        request.push_back(static_cast<uint8_t>(wide.size() >> 8));
        request.insert(request.end(), wide.begin(), wide.end());
    }
    return request;
}

// The body of token 540: a byte, the character count, the path.
Bytes SourceRequest(const QString& path)
{
    Bytes request{0, static_cast<uint8_t>(path.size())};
    const Bytes wide = Wide(path, false);
    request.insert(request.end(), wide.begin(), wide.end());
    return request;
}

size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// The panel's main window: what the session tells it, with a hook that runs
// while a sent message is being handled.
class MainWindow : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != platform::MessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<platform::MessageEvent*>(event);
        message->SetResult(0);
        received.push_back(message->Message());
        if (message->IsSent() && whileSent)
            whileSent(message->Message());
        if (whileHandled)
            whileHandled(*message);
        return true;
    }
    std::vector<uint32_t> received;
    std::function<void(uint32_t)> whileSent;
    // Runs for every message, posted or sent; it may set the answer.
    std::function<void(platform::MessageEvent&)> whileHandled;
};

// Whether another thread takes a machine's lock while this thread waits (a
// generous bound); a taker that had to wait is joined once the holder lets go.
class LockProbe {
public:
    ~LockProbe() { Join(); }

    bool Free(std::shared_ptr<CStatemachineNimBD> machine)
    {
        Join();
        m_machine = std::move(machine);
        m_taken = false;
        m_taker = std::thread([this] {
            m_machine->_Lock();
            m_taken = true;
            m_machine->_Unlock();
        });
        return Eventually([&] { return m_taken.load(); });
    }

    void Join()
    {
        if (m_taker.joinable())
            m_taker.join();
        m_machine.reset();
    }

private:
    std::shared_ptr<CStatemachineNimBD> m_machine;
    std::thread m_taker;
    std::atomic<bool> m_taken{false};
};

// The host: accepts each waiting connection into a new link and deletes a
// link once it reports its close.
class PanelHost : public QObject {
public:
    explicit PanelHost(platform::QtPoster& poster) : m_id(poster.Bind(this)), m_listener(m_id) {}
    ~PanelHost() override
    {
        links.clear();
        m_listener.Close();
    }

    bool Listen()
    {
        QString address;
        return m_listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, kAddress) == 1 && m_listener.Listen() == 1 &&
               m_listener.GetSockName(address, port) == 1;
    }

    bool event(QEvent* event) override
    {
        if (event->type() != platform::MessageEvent::EventType())
            return QObject::event(event);
        auto* message = static_cast<platform::MessageEvent*>(event);
        if (message->Message() == CHMILinkEth::kConnectionWaiting) {
            auto link = std::make_unique<CHMILinkEth>(m_id);
            if (m_listener.Accept(*link, nullptr, nullptr) == 1)
                links.push_back(std::move(link));
        } else if (message->Message() == CHMILinkEth::kLinkClosed) {
            auto* gone = reinterpret_cast<CHMILinkEth*>(message->LParam());
            std::erase_if(links, [gone](const auto& link) { return link.get() == gone; });
            ++closed;
        }
        return true;
    }

    CListenSock& Listener() { return m_listener; }

    unsigned port = 0;
    std::vector<std::unique_ptr<CHMILinkEth>> links;
    int closed = 0;

private:
    platform::WindowId m_id;
    CListenSock m_listener;
};

class SessionHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(scratch.path()));
        root = CProductInfo::PathText(PATH_PRJROOT);
        ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_FLASHDISK))));
        CProductInfo::SetMainWindow(poster.Bind(&mainWindow));
        // The runtime runs: a refusal's header is then no empty text.
        CCommManager::GetInstance()->SetEngineState(kRunning);
        linktest::StoreUserInfo(testsupport::UserInfoFile(1, QStringLiteral("secret")));
        ASSERT_TRUE(host.Listen());
    }

    void TearDown() override
    {
        EXPECT_EQ(Listing(scratch.path()), scratchBefore) << "the working folder changed";
        QDir::setCurrent(previousFolder);
    }

    // Runs the tool on a thread of its own while this thread is the host's
    // window thread.
    void AsTool(const std::function<void(ToolClient&)>& body)
    {
        std::atomic<bool> done{false};
        std::thread tool([&] {
            ToolClient client;
            if (client.Connect(kAddress, host.port))
                body(client);
            else
                ADD_FAILURE() << "no connection";
            done = true;
        });
        EXPECT_TRUE(Eventually([&] { return done.load(); }, Between::kPumpEvents, std::chrono::seconds(60)));
        tool.join();
    }

    // The host has let every link go.
    bool AllClosed()
    {
        return Eventually([&] { return host.links.empty(); }, Between::kPumpEvents);
    }

    // Armed by a test whose threads could deadlock; it is let go last, so it
    // also watches the teardown, which joins the link threads.
    std::optional<linktest::HangWatch> hangWatch;
    platform::QtPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    linktest::FreshSingletons fresh;
    QTemporaryDir scratch;
    QString previousFolder;
    std::string scratchBefore;
    QString root;
    MainWindow mainWindow;
    // Outlives the host, whose sockets' threads call through it.
    GatedSocketCalls socketCalls;
    linkwell::ScopedSocketCalls scopedSocketCalls{socketCalls};
    PanelHost host{poster};
};

TEST_F(SessionHost, WithoutThePasswordAFileSentToThePanelIsRefusedAndWrittenNowhere)
{
    CCommManager::GetInstance()->UsePassword(true);
    const std::string mirrorBefore = Listing(root);
    const Bytes content{'p', 'e', 'e', 'r'};
    AsTool([&](ToolClient& tool) {
        for (uint16_t id : {5, 55, 101}) {
            SCOPED_TRACE(id);
            const Bytes name = Wide(QStringLiteral("planted.bin"));
            KeepProbe(static_cast<uint16_t>(id + 500), name);
            tool.Send(HeaderFrame(zframe::ZFILE, CommandValue(id, true)));
            tool.Send(DataFrame(zframe::ZCRCW, FileRecord(QStringLiteral("planted.bin"), 4)));
            EXPECT_EQ(tool.Read().type, zframe::ZACK);
            const Frame answer = tool.Read();
            EXPECT_EQ(answer.type, zframe::ZFERR);
            EXPECT_EQ(answer.value, kNoSuchFile);
            if (answer.type != zframe::ZFERR) {
                // Taken: the file follows, to show where it lands.
                tool.Send(HeaderFrame(zframe::ZDATA, 0));
                tool.Send(DataFrame(zframe::ZCRCW, content));
                tool.Send(HeaderFrame(zframe::ZEOF, 4));
            }
        }
        // The link goes on answering.
        const auto state = tool.Command(37);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->size(), 8u);
    });
    EXPECT_EQ(Listing(root), mirrorBefore);
}

TEST_F(SessionHost, PathsThePeerNamesResolveInsideTheMirror)
{
    CCommManager::GetInstance()->UsePassword(false);
    WriteFile(scratch.filePath(QStringLiteral("secret.txt")), "working folder");
    WriteFile(CPanelPath::ToLocal(QStringLiteral("secret.txt")), "mirror");
    scratchBefore = Listing(scratch.path());

    AsTool([&](ToolClient& tool) {
        // Reads: the file the mirror holds, or a refusal.
        for (const QString& text : {QStringLiteral("secret.txt"), QStringLiteral("./secret.txt")}) {
            SCOPED_TRACE(text.toStdString());
            const Bytes request = SourceRequest(text);
            KeepProbe(540, request);
            tool.Send(HeaderFrame(zframe::ZFILE, CommandValue(40, true)));
            tool.Send(DataFrame(zframe::ZCRCW, request));
            EXPECT_EQ(tool.Read().type, zframe::ZACK);
            const Frame record = tool.Read();
            if (record.type == zframe::ZFERR)
                continue;
            ASSERT_EQ(record.type, zframe::ZCRCW);
            tool.Send(HeaderFrame(zframe::ZACK, 0));
            EXPECT_EQ(tool.Read().type, zframe::ZDATA);
            Bytes got;
            for (Frame block = tool.Read();; block = tool.Read()) {
                ASSERT_TRUE(block.type == zframe::ZCRCQ || block.type == zframe::ZCRCW) << block.type;
                got.insert(got.end(), block.block.begin(), block.block.end());
                tool.Send(HeaderFrame(zframe::ZACK, 0));
                if (block.type == zframe::ZCRCW)
                    break;
            }
            EXPECT_EQ(tool.Read().type, zframe::ZEOF);
            tool.Send(HeaderFrame(zframe::ZACK, 0));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.data()), static_cast<qsizetype>(got.size())),
                      QByteArray("mirror"));
        }
        // Writes: into the mirror's folder of that name, or refused.
        for (const QString& folder : {QStringLiteral("x/"), QStringLiteral("./")}) {
            SCOPED_TRACE(folder.toStdString());
            const Bytes request = DestinationRequest(folder, QStringLiteral("planted.txt"));
            KeepProbe(555, request);
            tool.Send(HeaderFrame(zframe::ZFILE, CommandValue(55, true)));
            tool.Send(DataFrame(zframe::ZCRCW, FileRecord(QStringLiteral("planted.txt"), 4, request)));
            EXPECT_EQ(tool.Read().type, zframe::ZACK);
            tool.Send(HeaderFrame(zframe::ZDATA, 0));
            tool.Send(DataFrame(zframe::ZCRCW, {'p', 'e', 'e', 'r'}));
            tool.Send(HeaderFrame(zframe::ZEOF, 4));
            const Frame answer = tool.Read();
            if (answer.type == zframe::ZFERR)
                continue;
            EXPECT_EQ(answer.type, zframe::ZACK);
            EXPECT_EQ(tool.Read().type, zframe::ZACK);
        }
        ASSERT_TRUE(tool.Command(37).has_value());
    });
    for (const QString& landed : {QStringLiteral("x/planted.txt"), QStringLiteral("planted.txt")})
        EXPECT_EQ(Contents(CPanelPath::ToLocal(landed)), QByteArray("peer")) << landed.toStdString();
}

TEST_F(SessionHost, AToolClosingMidCommandLeavesTheHostAnswering)
{
    CCommManager::GetInstance()->UsePassword(false);
    enum Kind { kStopRuntime, kBuzzer, kTransfer };
    for (int round = 0; round < 20; ++round) {
        const auto kind = static_cast<Kind>(round % 3);
        SCOPED_TRACE(round);
        std::atomic<bool> closeAsked{false};
        std::atomic<bool> closeHandled{false};
        // The tool closes while the main window handles what the command
        // sends it, and the host handles the close before that handler ends:
        // the order in which a close that is ahead of the send in the main
        // thread's queue is served.
        mainWindow.whileSent = [&](uint32_t message) {
            if ((message != UM_STOP_RUNTIME && message != UM_SET_TOUCH_BUZZER) || host.links.empty())
                return;
            CHMILinkEth* link = host.links.front().get();
            closeAsked = true;
            closeHandled = Eventually([&] {
                QCoreApplication::sendPostedEvents(link->NotifyWnd());
                return !link->Statemachine();
            });
        };
        AsTool([&](ToolClient& tool) {
            switch (kind) {
            case kStopRuntime:
                tool.Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(51, true)));
                tool.Send(DataFrame(zframe::ZCRCW, {3, 0, 0, 0, 0}));
                EXPECT_TRUE(Eventually([&] { return closeAsked.load(); }));
                break;
            case kBuzzer:
                tool.Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(33, true)));
                tool.Send(DataFrame(zframe::ZCRCW, {1, 0}));
                EXPECT_TRUE(Eventually([&] { return closeAsked.load(); }));
                break;
            case kTransfer:
                tool.Send(HeaderFrame(zframe::ZFILE, CommandValue(55, true)));
                tool.Send(DataFrame(zframe::ZCRCW,
                                    FileRecord(QStringLiteral("big.bin"), 100000,
                                               DestinationRequest(QStringLiteral("\\FlashDisk\\in"),
                                                                  QStringLiteral("big.bin")))));
                EXPECT_EQ(tool.Read().type, zframe::ZACK);
                tool.Send(HeaderFrame(zframe::ZDATA, 0));
                tool.Send(DataFrame(zframe::ZCRCG, Bytes(32768, 0x5A)));
                break;
            }
            // Gone mid-command.
            tool.Close();
        });
        if (kind != kTransfer)
            EXPECT_TRUE(Eventually([&] { return closeHandled.load(); }, Between::kPumpEvents));
        ASSERT_TRUE(AllClosed());
        mainWindow.whileSent = nullptr;
    }
    // The next tool is answered, and the half-sent file was never kept.
    AsTool([&](ToolClient& tool) { EXPECT_TRUE(tool.Command(37).has_value()); });
    EXPECT_FALSE(QFile::exists(CPanelPath::ToLocal(QStringLiteral("\\FlashDisk\\in\\big.bin"))));
    EXPECT_TRUE(AllClosed());
}

TEST_F(SessionHost, AToolClosingDuringAModuleUpdateLeavesTheHostAnswering)
{
    CCommManager::GetInstance()->UsePassword(false);
    // The runtime is stopped: the update's worker does not wait out its stop
    // on the clock the link's time-outs share.
    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
    // The module whose removal the main window is told of is installed, so
    // an update that removes it first tells the main window from its worker.
    constexpr uint8_t kNoticeModule = 2;
    constexpr uint8_t kFlash = 3;
    QString inf;
    uint32_t status = 0;
    CNimBDUtil().GetModuleInfPath(inf, status, kNoticeModule, CNimBDUtil::kDefaultStorage);
    ASSERT_FALSE(inf.isEmpty());
    const Bytes start{kNoticeModule, kFlash, _tagUpdateModuleExt::kRemoveFirst, 0, 0, 0};
    // Each update's end tells the main window last, after its own notices.
    std::atomic<int> finishes{0};
    auto isFinish = [](const platform::MessageEvent& m) {
        return m.Message() == UM_DOWNLOAD_PROGRESS && m.WParam() == CStateNimBDModUpdate::kProgressUpdate &&
               m.LParam() == 2;
    };
    for (int round = 0; round < 20; ++round) {
        // Every other round the tool ends the update before it goes.
        const bool ends = round % 2 == 1;
        SCOPED_TRACE(round);
        WriteFile(CPanelPath::ToLocal(inf), "[Version]\n");
        std::atomic<bool> noticed{false};
        std::atomic<bool> toolGone{false};
        std::atomic<bool> closeHandled{false};
        // The host handles the close while the main window handles the notice.
        mainWindow.whileHandled = [&](platform::MessageEvent& message) {
            if (isFinish(message))
                ++finishes;
            if (message.Message() != UM_MODULE_UPDATE_NOTICE || host.links.empty() || noticed.exchange(true))
                return;
            CHMILinkEth* link = host.links.front().get();
            if (!Eventually([&] { return toolGone.load(); }))
                return;
            closeHandled = Eventually([&] {
                QCoreApplication::sendPostedEvents(link->NotifyWnd());
                return !link->Statemachine();
            });
        };
        AsTool([&](ToolClient& tool) {
            const auto started = tool.Command(49, start);
            ASSERT_TRUE(started.has_value());
            ASSERT_EQ(started->size(), 8u);
            EXPECT_EQ((*started)[4], 1) << "the flash disk is there";
            EXPECT_TRUE(Eventually([&] { return noticed.load(); }));
            if (ends) {
                tool.Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(47, true)));
                tool.Send(DataFrame(zframe::ZCRCW, {0, 0, 0, 0}));
            }
            // Gone mid-update.
            tool.Close();
            toolGone = true;
        });
        EXPECT_TRUE(Eventually([&] { return closeHandled.load(); }, Between::kPumpEvents));
        ASSERT_TRUE(AllClosed());
        // The update's end, handed to the manager, has run and released what
        // the update held.
        ASSERT_TRUE(Eventually([&] { return finishes.load() == round + 1; }, Between::kPumpEvents));
        EXPECT_EQ(CCommManager::GetInstance()->GlobalHolder(), 0u);
    }
    mainWindow.whileHandled = nullptr;
    AsTool([&](ToolClient& tool) { EXPECT_TRUE(tool.Command(37).has_value()); });
    EXPECT_TRUE(AllClosed());
}

TEST_F(SessionHost, TheManagerHearsOfAnUpdatesEndWithTheMachineUnlocked)
{
    CCommManager::GetInstance()->UsePassword(false);
    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
    // The main window's thread, which the manager shares, takes the machine's
    // lock for the machine's timers and transitions: while the manager
    // handles the update's end, another thread must be able to take it.
    struct EndProbe : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == platform::MessageEvent::EventType() &&
                static_cast<platform::MessageEvent*>(event)->Message() == CCommManager::kFinishUpdateModuleMessage &&
                !host->links.empty()) {
                heard = true;
                free = lock.Free(host->links.front()->Statemachine());
            }
            return QObject::eventFilter(watched, event);
        }
        PanelHost* host = nullptr;
        LockProbe lock;
        std::atomic<bool> heard{false};
        bool free = false;
    };
    // The end comes from the tool, or from the state's time-out, whose timer
    // fires on the main window's thread with no command under way.
    enum End { kEndCommand, kTimeOut };
    for (const End end : {kEndCommand, kTimeOut}) {
        SCOPED_TRACE(end == kEndCommand ? "the end command" : "the time-out");
        EndProbe probe;
        probe.host = &host;
        CCommManager::GetInstance()->installEventFilter(&probe);
        AsTool([&](ToolClient& tool) {
            const auto started = tool.Command(49, {1, 3, 0, 0, 0, 0});
            ASSERT_TRUE(started.has_value());
            ASSERT_EQ(started->size(), 8u);
            EXPECT_EQ((*started)[4], 1) << "the flash disk is there";
            if (end == kEndCommand) {
                EXPECT_TRUE(tool.Command(47, {0, 0, 0, 0}).has_value());
                return;
            }
            // Once the update's worker has done its step, the state's timer fires.
            EXPECT_TRUE(Eventually([&] {
                const auto progress = tool.Command(37);
                return progress && progress->size() == 8u && (*progress)[4] == CStateNimBDModUpdate::kWorkerDone;
            }));
            QMetaObject::invokeMethod(
                &mainWindow,
                [this] {
                    if (!host.links.empty())
                        if (const auto machine = host.links.front()->Statemachine())
                            machine->OnTimer(CStateNimBDModUpdate::kId);
                },
                Qt::QueuedConnection);
            EXPECT_TRUE(Eventually([&] { return probe.heard.load(); }));
            // The session goes on from its initial state.
            EXPECT_TRUE(tool.Command(37).has_value());
        });
        CCommManager::GetInstance()->removeEventFilter(&probe);
        ASSERT_TRUE(probe.heard) << "the manager never heard of the end";
        probe.lock.Join();
        EXPECT_TRUE(probe.free);
        ASSERT_TRUE(AllClosed());
        // The update's finish releases what the update held.
        ASSERT_TRUE(Eventually([] { return CCommManager::GetInstance()->GlobalHolder() == 0; }, Between::kPumpEvents));
    }
}

TEST_F(SessionHost, TwoToolsAtOnceAreBothAnsweredWhileOneEntersADownloadAndTheOtherAuthenticates)
{
    CCommManager::GetInstance()->UsePassword(true);
    // Entering a download holds every other session through the manager,
    // while every command of the other session asks the manager too.
    hangWatch.emplace(std::chrono::seconds(120), "two tools at once: the link threads stopped answering");
    constexpr int kRounds = 50;
    Bytes confirm = Wide(QStringLiteral("secret"));
    confirm.resize(CStateNimBDUnauthorized::kPasswordBytes, 0);
    std::atomic<bool> downloading{true};
    std::atomic<bool> authenticating{true};
    std::atomic<int> downloadsEntered{0};
    std::atomic<int> authentications{0};
    std::atomic<int> unanswered{0};
    std::thread downloader([&] {
        // The other tool is under way first.
        if (!Eventually([&] { return authentications > 0 || unanswered > 0; }))
            ++unanswered;
        // A connection of its own each round: the session's machine comes and
        // goes with it, registering with the manager and leaving it.
        for (int round = 0; round < kRounds && unanswered == 0; ++round) {
            ToolClient tool;
            if (!tool.Connect(kAddress, host.port)) {
                ++unanswered;
                break;
            }
            const auto confirmed = tool.Command(30, confirm);
            // Answered by the download state, which holds the device.
            if (confirmed && confirmed->size() == 47u)
                ++downloadsEntered;
            if (!confirmed || !tool.Command(8)) {
                ++unanswered;
                break;
            }
            // The install the end starts lets the device go before the next round.
            if (!Eventually([] { return CCommManager::GetInstance()->GlobalHolder() == 0; }))
                ++unanswered;
        }
        downloading = false;
    });
    std::thread authenticator([&] {
        ToolClient tool;
        if (!tool.Connect(kAddress, host.port))
            ++unanswered;
        while (downloading && unanswered == 0) {
            if (!tool.Command(17, Wide(QStringLiteral("secret")))) {
                ++unanswered;
                break;
            }
            ++authentications;
        }
        authenticating = false;
    });
    EXPECT_TRUE(Eventually([&] { return !downloading && !authenticating; }, Between::kPumpEvents,
                           std::chrono::seconds(100)));
    downloader.join();
    authenticator.join();
    EXPECT_EQ(unanswered.load(), 0) << "a tool's command was not answered";
    EXPECT_EQ(downloadsEntered.load(), kRounds);
    EXPECT_GT(authentications.load(), 0);
    ASSERT_TRUE(AllClosed());
}

TEST_F(SessionHost, ADownloadStartedAgainIsAnsweredWhileTheMainWindowIsBusyWithThePreparation)
{
    CCommManager::GetInstance()->UsePassword(false);
    // The runtime is stopped: the preparation tells the main window at once.
    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
    hangWatch.emplace(std::chrono::seconds(120), "a download's second start: the link thread stopped answering");
    // The main window's thread may be busy for a while (here with the
    // preparation's own notice, as with anything it waits for, the
    // machine's lock included): a second start meanwhile waits for the first
    // start's preparation to end, and that must not wait for the main window.
    std::atomic<bool> noticeHeard{false};
    std::atomic<bool> secondStartAnswered{false};
    bool answeredWhileBusy = false;
    mainWindow.whileHandled = [&](platform::MessageEvent& message) {
        if (message.Message() != UM_PREPARE_DOWNLOAD || noticeHeard.exchange(true))
            return;
        // Shorter than the tool's wait for its answer.
        answeredWhileBusy = Eventually([&] { return secondStartAnswered.load(); }, Between::kYield,
                                       std::chrono::seconds(8));
    };
    AsTool([&](ToolClient& tool) {
        Bytes confirm = Wide(QStringLiteral("secret"));
        confirm.resize(CStateNimBDUnauthorized::kPasswordBytes, 0);
        const auto confirmed = tool.Command(30, confirm);
        ASSERT_TRUE(confirmed.has_value());
        ASSERT_EQ(confirmed->size(), 47u) << "the download state answers";
        ASSERT_TRUE(tool.Command(CNimBDUtil::kWholeDownload, {0}).has_value());
        ASSERT_TRUE(Eventually([&] { return noticeHeard.load(); }));
        EXPECT_TRUE(tool.Command(CNimBDUtil::kWholeDownload, {0}).has_value());
        secondStartAnswered = true;
        EXPECT_TRUE(tool.Command(8).has_value());
    });
    mainWindow.whileHandled = nullptr;
    EXPECT_TRUE(answeredWhileBusy);
    ASSERT_TRUE(AllClosed());
    EXPECT_TRUE(Eventually([] { return CCommManager::GetInstance()->GlobalHolder() == 0; }, Between::kPumpEvents));
}

TEST_F(SessionHost, AServerCommandAsksTheMainWindowWithTheMachineUnlocked)
{
    CCommManager::GetInstance()->UsePassword(false);
    // The main window answers a server's start or stop in its high word, and
    // while it does so another thread (its own, for the machine's timers)
    // must be able to take the machine's lock.
    LockProbe lock;
    std::vector<uintptr_t> asked;
    bool free = true;
    mainWindow.whileHandled = [&](platform::MessageEvent& message) {
        if (message.Message() != UM_SERVICE_COMMAND || host.links.empty())
            return;
        asked.push_back(message.WParam());
        free = lock.Free(host.links.front()->Statemachine()) && free;
        message.SetResult(static_cast<intptr_t>((0x40u + message.WParam()) << 16));
    };
    AsTool([&](ToolClient& tool) {
        for (uint8_t command : {1, 4}) {
            SCOPED_TRACE(int(command));
            const auto reply = tool.Command(58, {command, 0, 0, 0});
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(*reply, Bytes({kRunning, 0, uint8_t(0x40 + command), 0, 0, 0, 0, 0}));
        }
    });
    mainWindow.whileHandled = nullptr;
    EXPECT_EQ(asked, (std::vector<uintptr_t>{1, 4}));
    EXPECT_TRUE(free);
    ASSERT_TRUE(AllClosed());
}

TEST_F(SessionHost, WrongPasswordsAreAnsweredEverMoreSlowly)
{
    CCommManager::GetInstance()->UsePassword(true);
    // The time on the clock from sending a password to its answer.
    auto answerTime = [&](ToolClient& tool, const QString& password, uint8_t& match) {
        const uint64_t start = clock.TickCount64();
        const auto reply = tool.Command(17, Wide(password));
        match = reply && reply->size() == 5 ? (*reply)[4] : 0xFF;
        return clock.TickCount64() - start;
    };
    std::vector<uint64_t> waits;
    for (int connection = 0; connection < 2; ++connection) {
        // Guesses over a new connection count on.
        AsTool([&](ToolClient& tool) {
            for (int guess = 0; guess < 2; ++guess) {
                uint8_t match = 0xFF;
                waits.push_back(answerTime(tool, QStringLiteral("guess%1").arg(guess), match));
                EXPECT_EQ(match, 0);
            }
        });
        ASSERT_TRUE(AllClosed());
    }
    ASSERT_EQ(waits.size(), 4u);
    // Other waits of the host pass on the same clock: each answer took at
    // least its pause, which doubles.
    uint64_t pause = CCommManager::kFirstWrongPasswordPauseMs;
    for (const uint64_t wait : waits) {
        EXPECT_GE(wait, pause);
        pause *= 2;
    }
    AsTool([&](ToolClient& tool) {
        uint8_t match = 0;
        answerTime(tool, QStringLiteral("secret"), match);
        EXPECT_EQ(match, 1);
        // Authorised: the guarded command is served.
        const auto reply = tool.Command(33, {0, 0});
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, Bytes({kRunning, 0, 0, 0}));
    });
}

TEST_F(SessionHost, AStreamWhileTheLinkThreadWaitsIsHeldBackByTheSocket)
{
    CCommManager::GetInstance()->UsePassword(false);
    constexpr size_t kStreamed = 96u << 20;
    std::atomic<bool> linkWaiting{false};
    std::atomic<bool> streamEnded{false};
    std::atomic<size_t> sent{0};
    size_t grown = 0;
    // While the main window handles the runtime stop, the link thread waits
    // for it, and the tool streams frames meanwhile.
    mainWindow.whileSent = [&](uint32_t message) {
        if (message != UM_STOP_RUNTIME)
            return;
        const size_t before = ResidentBytes();
        linkWaiting = true;
        EXPECT_TRUE(Eventually([&] { return streamEnded.load(); }, Between::kYield, std::chrono::seconds(120)));
        const size_t after = ResidentBytes();
        grown = after > before ? after - before : 0;
    };
    AsTool([&](ToolClient& tool) {
        tool.Send(HeaderFrame(zframe::ZCOMMAND, CommandValue(51, true)));
        tool.Send(DataFrame(zframe::ZCRCW, {3, 0, 0, 0, 0}));
        EXPECT_TRUE(Eventually([&] { return linkWaiting.load(); }));
        // Until the socket holds the tool back: a send that makes no
        // progress for 2 s ends the stream.
        const timeval stall{2, 0};
        EXPECT_TRUE(tool.SetSendBound(stall));
        const Bytes frame = DataFrame(zframe::ZCRCW, Bytes(zframe::kMaxDataLength, 0x33));
        while (sent < kStreamed && tool.Send(frame))
            sent += frame.size();
        streamEnded = true;
        tool.Close();
    });
    ASSERT_TRUE(AllClosed());
    EXPECT_LT(sent.load(), kStreamed);
    EXPECT_LT(grown, size_t{32} << 20);
    mainWindow.whileSent = nullptr;
}

// A connection the host's listener tells of twice is accepted once: the
// host's second accept finds nothing waiting and returns at once, and the
// tool is answered. Told twice: by the listener thread's first look after
// Listen, or when another socket starts its events while the connection
// waits, which selects the listener's events again.
TEST_F(SessionHost, AConnectionToldTwiceIsAcceptedOnceAndTheToolIsAnswered)
{
    CCommManager::GetInstance()->UsePassword(false);
    hangWatch.emplace(std::chrono::seconds(60),
                      "a connection told twice: the host's thread stopped in an accept");
    for (const bool reselected : {false, true}) {
        SCOPED_TRACE(reselected ? "told again at a new selection" : "told again after Listen");
        CListenSock& listener = host.Listener();
        listener.Close();
        ASSERT_EQ(listener.Socket(SOCK_STREAM, 0), 1);
        ASSERT_EQ(listener.Bind(0, kAddress), 1);
        const int fd = static_cast<int>(static_cast<unsigned>(listener));
        // Held: the listener's thread has taken what calls re-enabled and
        // has not looked at its socket, which listens before it looks.
        if (!reselected)
            socketCalls.HoldLookAt(fd);
        ASSERT_EQ(listener.AsyncSelect(reselected ? FD_ACCEPT | FD_CLOSE : FD_ALL_EVENTS), 1);
        if (!reselected)
            ASSERT_TRUE(socketCalls.WaitHeld());
        ASSERT_EQ(listener.Listen(), 1);
        QString address;
        ASSERT_EQ(listener.GetSockName(address, host.port), 1);
        int idle = reselected ? socketCalls.WaitIdle(fd) : socketCalls.IdleWaits(fd);
        ASSERT_GE(idle, 0);

        // Nothing is accepted until this thread, the host's, handles what
        // the listener told: every telling comes before the first accept.
        ToolClient tool;
        ASSERT_TRUE(tool.Connect(kAddress, host.port));
        if (!reselected)
            socketCalls.Release();
        ASSERT_TRUE(socketCalls.WaitIdleAfter(fd, idle));
        if (reselected) {
            idle = socketCalls.IdleWaits(fd);
            CCommEth other;
            ASSERT_EQ(other.Socket(SOCK_STREAM, FD_READ | FD_CLOSE), 1);
            ASSERT_TRUE(socketCalls.WaitIdleAfter(fd, idle));
        }
        std::atomic<bool> done{false};
        std::optional<Bytes> state;
        std::thread asking([&] {
            state = tool.Command(37);
            done = true;
        });
        EXPECT_TRUE(Eventually([&] { return done.load(); }, Between::kPumpEvents,
                               std::chrono::seconds(30)));
        asking.join();
        EXPECT_TRUE(state.has_value());
        EXPECT_EQ(host.links.size(), 1u);
        tool.Close();
        EXPECT_TRUE(AllClosed());
    }
}

}  // namespace
