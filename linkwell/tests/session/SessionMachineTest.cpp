#include "linkwell/session/StatemachineNimBD.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/CommUtility.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/NimBDUtil.h"
#include "linkwell/session/StateNimBDAuthorized.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StateNimBDPrjDownload.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "platform/ByteWriter.h"
#include "platform/Win32Error.h"
#include "testsupport/SeedDump.h"
#include "testsupport/ServiceFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

constexpr platform::WindowId kMainWindow = 0x77;
constexpr platform::WindowId kNotifyWindow = 0x78;
constexpr uint16_t kEngineState = 0x0102;

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

std::vector<uint8_t> Wide(const QString& text)
{
    std::vector<uint8_t> bytes;
    for (QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode()));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
    }
    return bytes;
}

uint16_t Word(const std::vector<uint8_t>& reply, size_t at)
{
    platform::ByteReader reader(reply.data(), reply.size());
    return reader.Seek(at) ? reader.ReadU16() : 0xFFFF;
}

uint32_t Dword(const std::vector<uint8_t>& reply, size_t at)
{
    platform::ByteReader reader(reply.data(), reply.size());
    return reader.Seek(at) ? reader.ReadU32() : 0xFFFFFFFF;
}

// A session machine as the command layer makes it, in a mirror of its own,
// with the messages it sends recorded and a clock the test moves.
class SessionMachine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(mirror.isValid());
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
        CProductInfo::SetMainWindow(kMainWindow);
        CProductInfo::SetPath(PATH_BACKUPFILE,
                              CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("Backup\\"));
        ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_FLASHDISK))));
        // The activity byte and the run state are set apart.
        CCommManager::GetInstance()->SetEngineState(kEngineState & 0xFF00);
        CCommManager::GetInstance()->SetEngineState(kEngineState & 0x00FF);
    }

    bool Send(uint16_t token, const std::vector<uint8_t>& data = {})
    {
        std::vector<uint8_t> seed{static_cast<uint8_t>(token), static_cast<uint8_t>(token >> 8)};
        seed.insert(seed.end(), data.begin(), data.end());
        testsupport::DumpSeed("session_tokens", seed.data(), seed.size());
        reply.clear();
        return machine.ReceiveData(token, data.empty() ? nullptr : data.data(),
                                   static_cast<uint32_t>(data.size()), reply);
    }

    uint16_t Code() const { return Word(reply, 2); }
    CAbstractState* Current() const { return machine.GetCurrentState(); }
    CAbstractState* Initial() { return CStateNimBDInitial::Instance(&machine); }
    CAbstractState* Authorized() { return CStateNimBDAuthorized::Instance(&machine); }
    CStateNimBDUnauthorized* Unauthorized() { return CStateNimBDUnauthorized::Instance(&machine); }

    void UsePassword(bool use) { CCommManager::GetInstance()->UsePassword(use); }

    // Leaving a download hands its record to an install on the manager's
    // worker, which reads the mirror, the clock and the poster until the
    // singletons go: these are declared first, so that they go last.
    QTemporaryDir mirror;
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    linktest::FreshSingletons fresh;
    CStatemachineNimBD machine{kNotifyWindow, QStringLiteral("CStatemachineNimBD"), 0x1234, true};
    std::vector<uint8_t> reply;
};

TEST_F(SessionMachine, EveryCommandStartsInInitialAndEndsThere)
{
    EXPECT_EQ(machine.GetApplicationID(), 2u);
    EXPECT_EQ(machine.GetCurrentProtocol(), 0u);
    EXPECT_EQ(Current(), Initial());
    EXPECT_EQ(Initial()->ToString(), QStringLiteral("StateNimBDInitial"));
    EXPECT_EQ(Authorized()->ToString(), QStringLiteral("StateNimBDAuthorized"));
    EXPECT_EQ(Unauthorized()->ToString(), QStringLiteral("StateNimBDUnauthorized"));

    for (bool password : {false, true}) {
        SCOPED_TRACE(password);
        UsePassword(password);
        ASSERT_TRUE(Send(37));
        // Every reply starts with the engine state and the result code.
        EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Current(), Initial());
    }
    // The machine's idle timer runs between commands; Initial has none.
    EXPECT_TRUE(machine.IsTimerRunning(CStatemachineNimBD::kApplicationId));
    EXPECT_FALSE(machine.IsTimerRunning(CStateNimBDInitial::kId));
}

TEST_F(SessionMachine, WithoutAPasswordTheAuthorisedCommandsWorkDirectly)
{
    UsePassword(false);
    ASSERT_TRUE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0}));
    ASSERT_EQ(poster.Count(UM_SET_TOUCH_BUZZER), 1u);
    const platform::PostedMessage buzzer = poster.Messages().back();
    EXPECT_EQ(buzzer.window, kMainWindow);
    EXPECT_EQ(buzzer.wParam, 1u);
    EXPECT_TRUE(buzzer.sent);
    EXPECT_EQ(Current(), Initial());

    // A buzzer block of any length is read within its bytes.
    ASSERT_TRUE(Send(33, Bytes({0, 0, 7, 7, 7, 7, 7})));
    EXPECT_EQ(poster.Messages().back().wParam, 0u);
    ASSERT_TRUE(Send(33));
    EXPECT_EQ(poster.Messages().back().wParam, 0u);

    // With a password in use the same command is refused and changes nothing.
    UsePassword(true);
    poster.Clear();
    EXPECT_FALSE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0x41, 0}));
    EXPECT_EQ(poster.Count(UM_SET_TOUCH_BUZZER), 0u);
    EXPECT_EQ(Current(), Initial());
}

TEST_F(SessionMachine, WithAPasswordInUseFileAndRuntimeCommandsNeedTheCheckFirst)
{
    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
    const std::vector<uint8_t> start = Bytes({2, 0, 0, 0, 0});
    const std::vector<uint8_t> file = Wide(QStringLiteral("\\FlashDisk\\a.txt"));
    struct Case {
        uint16_t token;
        std::vector<uint8_t> data;
    };
    const std::vector<Case> guarded = {{15, file},
                                       {26, Bytes({0, 3, 'a', 0, 'b', 0, 'c', 0})},
                                       {51, start},
                                       {55, file},
                                       {509, {}},
                                       {540, Bytes({0, 1, 'a', 0})},
                                       {555, Bytes({0, 2, 0, 'a', 0, 2, 0, 'b', 0})},
                                       {557, Bytes({0, 2, 'a', 0})}};
    UsePassword(true);
    for (const Case& c : guarded) {
        SCOPED_TRACE(c.token);
        EXPECT_FALSE(Send(c.token, c.data));
        EXPECT_EQ(reply, Bytes({0x02, 0x01, 0x41, 0}));
        EXPECT_EQ(Current(), Initial());
    }
    EXPECT_TRUE(poster.Messages().empty());

    // Without a password the same runtime start is served.
    UsePassword(false);
    EXPECT_TRUE(Send(51, start));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{UM_START_RUNTIME});
}

TEST_F(SessionMachine, QueriesAnswerWithoutAPassword)
{
    UsePassword(true);
    clock.SetLocalTime({2026, 12, 2, 15, 18, 44, 13, 0});
    ASSERT_TRUE(Send(27));
    EXPECT_EQ(reply,
              Bytes({0x02, 0x01, 0, 0, 0xEA, 0x07, 12, 0, 2, 0, 15, 0, 18, 0, 44, 0, 13, 0, 0, 0}));

    ASSERT_TRUE(Send(31));
    ASSERT_EQ(reply.size(), 17u);
    EXPECT_EQ(reply[4], 1);
    // No hardware wrapper: the model word of an empty model record.
    EXPECT_EQ(Word(reply, 5), 4);
    EXPECT_EQ(Word(reply, 7), 5120);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 9, reply.end()), std::vector<uint8_t>(8, 0));

    // General information only for a request that asks for it.
    ASSERT_TRUE(Send(99, Bytes({1})));
    ASSERT_EQ(reply.size(), 568u);
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(Word(reply, 5), 561);
    for (const std::vector<uint8_t>& other : {Bytes({}), Bytes({0}), Bytes({2, 1})}) {
        EXPECT_FALSE(Send(99, other));
        EXPECT_EQ(reply, Bytes({0x02, 0x01, 0x41, 0}));
    }
    EXPECT_FALSE(Send(1000));
    EXPECT_EQ(Code(), 0x41);
    EXPECT_EQ(Current(), Initial());
}

TEST_F(SessionMachine, AStateTransitionActsOnTheRunState)
{
    UsePassword(false);
    const uint32_t boot = UM_BOOTUP_INF, stop = UM_STOP_RUNTIME, update = UM_RUN_MODULE_UPDATE,
                   start = UM_START_RUNTIME;
    struct Case {
        uint8_t mode;
        uint8_t options;
        uint16_t runState;
        uint32_t accepted;
        std::vector<uint32_t> messages;
    };
    const Case cases[] = {
        {1, 0, 0x02, 1, {update}},
        {1, 1, 0x02, 1, {boot, update}},
        {1, 0, 0x08, 1, {stop, stop, update}},
        {1, 1, 0x04, 0, {boot}},
        {1, 0, 0x04, 0, {}},
        {2, 0, 0x02, 1, {start}},
        {2, 0, 0x08, 0, {}},
        {3, 0, 0x08, 1, {stop, stop}},
        {3, 0, 0x02, 0, {}},
        {4, 1, 0x08, 0, {boot}},
        {4, 0, 0x08, 0, {}},
        {4, 1, 0x04, 0, {}},
        {9, 1, 0x08, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.mode) << " " << int(c.options) << " " << c.runState);
        CCommManager::GetInstance()->SetEngineState(c.runState);
        poster.Clear();
        std::vector<QString> lines;
        poster.SetSendHandler([&](const platform::PostedMessage& m) -> intptr_t {
            if (m.message == UM_BOOTUP_INF)
                lines.push_back(QString::fromUtf16(reinterpret_cast<const char16_t*>(m.lParam)));
            return 0;
        });
        ASSERT_TRUE(Send(51, Bytes({c.mode, c.options, 0, 0, 0})));
        ASSERT_EQ(reply.size(), 8u);
        EXPECT_EQ(Dword(reply, 4), c.accepted);
        EXPECT_EQ(poster.Numbers(), c.messages);
        for (const platform::PostedMessage& m : poster.Messages()) {
            EXPECT_EQ(m.window, kMainWindow);
            // The runtime is stopped by a send with lParam 1, then a post.
            if (m.message == UM_STOP_RUNTIME)
                EXPECT_EQ(m.lParam, m.sent ? 1 : 0);
        }
        for (const QString& line : lines)
            EXPECT_EQ(line, QStringLiteral("Auto Start>FALSE"));
    }
    // A request cut short reads its missing bytes as 0.
    CCommManager::GetInstance()->SetEngineState(0x02);
    poster.Clear();
    ASSERT_TRUE(Send(51, Bytes({2})));
    EXPECT_EQ(poster.Numbers(), std::vector<uint32_t>{start});
}

TEST_F(SessionMachine, TheProjectBackupKeepsItsStorageUntilTheUploadEnds)
{
    UsePassword(false);
    auto* authorized = static_cast<CStateNimBDUnauthorized*>(Authorized());
    const QString expected =
        CProductInfo::PathText(PATH_BACKUPFILE) + QStringLiteral("project.zip");
    ASSERT_TRUE(Send(509));
    std::vector<uint8_t> path = Wide(expected);
    path.insert(path.end(), {0, 0});
    EXPECT_EQ(reply, path);
    // The state stays for the transfer, holding the storage.
    EXPECT_EQ(Current(), Authorized());
    EXPECT_TRUE(authorized->HoldsStorage());

    ASSERT_TRUE(Send(9));
    EXPECT_TRUE(reply.empty());
    EXPECT_FALSE(authorized->HoldsStorage());
    EXPECT_EQ(Current(), Initial());

    // Leaving the state any other way ends the reservation too.
    ASSERT_TRUE(Send(509));
    ASSERT_TRUE(authorized->HoldsStorage());
    machine.OnTimer(CStateNimBDAuthorized::kId);
    EXPECT_EQ(Current(), Initial());
    EXPECT_FALSE(authorized->HoldsStorage());
}

TEST_F(SessionMachine, ListFilesOfTheToolAreDeletedOnRequest)
{
    UsePassword(true);
    const QString temp = CPanelPath::ToLocal(CProductInfo::PathText(PATH_DOWNLOADTEMP));
    ASSERT_TRUE(QDir().mkpath(temp));
    for (const char* name : {"MonitorDataFiles.dat", "FileLists.dat"}) {
        QFile file(QDir(temp).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(Send(39));
    EXPECT_TRUE(reply.empty());
    EXPECT_FALSE(QFile::exists(QDir(temp).filePath(QStringLiteral("MonitorDataFiles.dat"))));
    EXPECT_TRUE(QFile::exists(QDir(temp).filePath(QStringLiteral("FileLists.dat"))));
    EXPECT_EQ(Current(), Unauthorized());
    ASSERT_TRUE(Send(57));
    EXPECT_FALSE(QFile::exists(QDir(temp).filePath(QStringLiteral("FileLists.dat"))));
    EXPECT_EQ(Current(), Initial());
    // Nothing to delete is no failure.
    EXPECT_TRUE(Send(57));
}

TEST_F(SessionMachine, AHeldMachineAnswersEveryCommandWithCode58)
{
    UsePassword(false);
    ASSERT_TRUE(machine.Hold(1, 3, 0));
    EXPECT_FALSE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0x3A, 0}));
    EXPECT_EQ(poster.Count(UM_SET_TOUCH_BUZZER), 0u);
    machine.Release();
    EXPECT_TRUE(Send(37));
}

// The same machine with a connection password stored in the user file.
class PasswordSession : public SessionMachine {
protected:
    void SetUp() override
    {
        SessionMachine::SetUp();
        StoreUserInfo(testsupport::UserInfoFile(1, QStringLiteral("secret")));
        UsePassword(true);
    }

    static void StoreUserInfo(const QByteArray& bytes) { linktest::StoreUserInfo(bytes); }
    static QByteArray StoredUserInfo()
    {
        QFile file(CPanelPath::ToLocal(CCommUtility::ResourcePath(32)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }

    bool Authorise(const QString& password = QStringLiteral("secret"))
    {
        return Send(17, Wide(password));
    }
};

TEST_F(PasswordSession, ACorrectPasswordAuthorisesTheNextCommandOnly)
{
    EXPECT_FALSE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(Code(), 0x41);

    ASSERT_TRUE(Authorise());
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 1}));
    EXPECT_EQ(Current(), Authorized());
    EXPECT_TRUE(machine.IsTimerRunning(CStateNimBDAuthorized::kId));
    ASSERT_TRUE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0}));
    EXPECT_EQ(poster.Count(UM_SET_TOUCH_BUZZER), 1u);
    EXPECT_EQ(Current(), Initial());
    EXPECT_FALSE(machine.IsTimerRunning(CStateNimBDAuthorized::kId));
    // The authorisation was used up.
    EXPECT_FALSE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(Code(), 0x41);

    // It lasts 60 s on the clock.
    ASSERT_TRUE(Authorise());
    clock.Advance(59999);
    EXPECT_TRUE(Send(33, Bytes({1, 0})));
    ASSERT_TRUE(Authorise());
    clock.Advance(60000);
    EXPECT_FALSE(Send(33, Bytes({1, 0})));
    EXPECT_EQ(Code(), 0x41);
    EXPECT_EQ(poster.Count(UM_SET_TOUCH_BUZZER), 2u);
}

TEST_F(PasswordSession, AWrongOrMisshapenPasswordAuthorisesNothing)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool result;
        std::vector<uint8_t> reply;
    };
    std::vector<uint8_t> terminated = Wide(QStringLiteral("secret"));
    terminated.insert(terminated.end(), {0, 0, 'x', 0});
    const Case cases[] = {
        {"wrong", Wide(QStringLiteral("secreT")), true, Bytes({0x02, 0x01, 0, 0, 0})},
        {"longer", Wide(QStringLiteral("secrets")), true, Bytes({0x02, 0x01, 0, 0, 0})},
        {"empty", {}, false, Bytes({0x02, 0x01, 0x39, 0, 0})},
        {"22 bytes", Wide(QStringLiteral("secretsecre")), false, Bytes({0x02, 0x01, 0x39, 0, 0})},
        {"only a terminator", Bytes({0, 0}), true, Bytes({0x02, 0x01, 0, 0, 0})},
        {"an odd byte", Bytes({'s'}), true, Bytes({0x02, 0x01, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Send(17, c.data), c.result);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(Current(), Initial());
        EXPECT_FALSE(Send(33, Bytes({1, 0})));
        EXPECT_EQ(Code(), 0x41);
    }
    // The password is read to its terminator; ten characters fill the field.
    EXPECT_TRUE(Send(17, terminated));
    EXPECT_EQ(Current(), Authorized());
    StoreUserInfo(testsupport::UserInfoFile(1, QStringLiteral("0123456789")));
    EXPECT_TRUE(Authorise(QStringLiteral("0123456789")));
    EXPECT_EQ(Current(), Authorized());
    EXPECT_EQ(poster.Count(UM_SET_TOUCH_BUZZER), 0u);
}

TEST_F(PasswordSession, WrongPasswordsAreAnsweredEverMoreSlowlyAndTheRightOneStillWorks)
{
    // How long each answer took on the clock.
    auto answerTime = [&](CStatemachineNimBD& session, const QString& password) {
        const uint64_t start = clock.TickCount64();
        const std::vector<uint8_t> data = Wide(password);
        reply.clear();
        session.ReceiveData(17, data.data(), static_cast<uint32_t>(data.size()), reply);
        return clock.TickCount64() - start;
    };
    std::vector<uint64_t> waits;
    for (int guess = 0; guess < 7; ++guess) {
        waits.push_back(answerTime(machine, QStringLiteral("guess%1").arg(guess)));
        EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 0}));
    }
    EXPECT_EQ(waits, (std::vector<uint64_t>{250, 500, 1000, 2000, 4000, 8000, 8000}));

    // A tool that connects again keeps its count.
    {
        CStatemachineNimBD again{kNotifyWindow, QStringLiteral("CStatemachineNimBD"), 0x1235, true};
        EXPECT_EQ(answerTime(again, QStringLiteral("guess7")), 8000u);
        // The right password is answered at once and starts the count again.
        EXPECT_EQ(answerTime(again, QStringLiteral("secret")), 0u);
        EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 1}));
        EXPECT_EQ(again.GetCurrentState(), CStateNimBDAuthorized::Instance(&again));
    }
    EXPECT_EQ(answerTime(machine, QStringLiteral("guess8")), 250u);
    // A download confirmed with a wrong password counts as well.
    const std::vector<uint8_t> confirm = Wide(QStringLiteral("guess9"));
    const uint64_t start = clock.TickCount64();
    Send(29, confirm);
    EXPECT_EQ(clock.TickCount64() - start, 500u);

    // A machine the link lets go stops waiting at once.
    machine.Abandon();
    EXPECT_EQ(answerTime(machine, QStringLiteral("guess10")), 0u);
}

TEST_F(PasswordSession, AfterThePasswordTheGuardedCommandsAreServed)
{
    // Setting a new password needs the old one first.
    const std::vector<uint8_t> change =
        Bytes({6, 's', 0, 'e', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0, 3, 'n', 0, 'e', 0, 'w', 0});
    EXPECT_FALSE(Send(26, change));
    EXPECT_EQ(Code(), 0x41);
    EXPECT_EQ(StoredUserInfo(), testsupport::UserInfoFile(1, QStringLiteral("secret")).left(22));
    ASSERT_TRUE(Authorise());
    ASSERT_TRUE(Send(26, change));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 1}));
    EXPECT_EQ(StoredUserInfo(), testsupport::UserInfoFile(1, QStringLiteral("new")).left(22));
    EXPECT_TRUE(Authorise());
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 0}));
    EXPECT_TRUE(Authorise(QStringLiteral("new")));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 1}));

    CCommManager::GetInstance()->SetEngineState(CCommManager::kRunRunning);
    ASSERT_TRUE(Send(51, Bytes({3, 0, 0, 0, 0})));
    EXPECT_EQ(Dword(reply, 4), 1u);
    EXPECT_EQ(poster.Count(UM_STOP_RUNTIME), 2u);
}

TEST_F(PasswordSession, ADownloadIsConfirmedByThePasswordField)
{
    // A wrong field answers 0; the right one hands the command to the project
    // download, which reads the storage entries behind the field (none fit here).
    EXPECT_TRUE(Send(29, Wide(QStringLiteral("nope"))));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 0}));
    EXPECT_TRUE(Send(30, {}));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 0}));
    std::vector<uint8_t> field = Wide(QStringLiteral("secret"));
    field.resize(20, 0);
    field.insert(field.end(), {'x', 'x', 'x'});
    EXPECT_TRUE(Send(29, field));
    EXPECT_EQ(reply.size(), 43u);
    EXPECT_EQ(Code(), CNimBDUtil::kBadPackage);
    EXPECT_EQ(Current(), CStateNimBDPrjDownload::Instance(&machine));
}

TEST_F(PasswordSession, QueriesReadTheProjectAndDeviceRecords)
{
    testsupport::HeaderFile header;
    header.identity = 0x12345678;
    header.version = 210;
    const QString headerPath = CPanelPath::ToLocal(CCommUtility::ResourcePath(64));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(headerPath).path()));
    QFile file(headerPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testsupport::WriteHeaderFile(header));
    file.close();

    ASSERT_TRUE(Send(16));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0, 0, 0x78, 0x56, 0x34, 0x12}));

    ASSERT_TRUE(Send(25));
    ASSERT_EQ(reply.size(), 364u);
    EXPECT_EQ(Word(reply, 0), kEngineState);
    EXPECT_EQ(Word(reply, 2), 0);
    EXPECT_EQ(Word(reply, 4), 358);
    // The device record: the password flag, then the project version.
    EXPECT_EQ(reply[6], 1);
    EXPECT_EQ(Word(reply, 7), 2100);
    // While a download and a module update hold the link the device is not
    // asked; the first word is still the engine state.
    CCommManager::GetInstance()->SetEngineState(CCommManager::kProjectDownload |
                                                CCommManager::kModuleUpdate);
    ASSERT_TRUE(Send(25));
    EXPECT_EQ(Word(reply, 0), 0x1102);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 6, reply.end()), std::vector<uint8_t>(358, 0));

    ASSERT_TRUE(QDir().mkpath(CPanelPath::ToLocal(CProductInfo::PathText(PATH_BACKUPFILE))));
    QFile zip(CPanelPath::ToLocal(CProductInfo::PathText(PATH_BACKUPFILE) +
                                  QStringLiteral("project.zip")));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.close();
    ASSERT_TRUE(Send(1));
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(Word(reply, 4) & 0x3, 0x3);

    ASSERT_TRUE(Send(44));
    EXPECT_EQ(reply.size(), 130u);
    ASSERT_TRUE(Send(41, Bytes({1, 2, 3})));
    EXPECT_EQ(reply.size(), 11u);
}

TEST_F(PasswordSession, SettingsCommandsReachTheirOperations)
{
    QTemporaryDir settingsFolder;
    ASSERT_TRUE(settingsFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    auto registry = [](uint32_t root, const QString& key, const QString& name, uint16_t type,
                       const QString& value, int extraCount = 0) {
        platform::ByteWriter out;
        out.WriteU32(0);
        out.WriteU32(root);
        out.WriteUtf16Counted16(key);
        out.WriteUtf16Counted16(name);
        out.WriteU16(type);
        out.WriteU16(static_cast<uint16_t>(value.size() + extraCount));
        out.WriteUtf16(value);
        const auto bytes = out.Bytes();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const QString own = QStringLiteral("Software\\Tovu\\Farview 2.10\\Option");
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        uint32_t error;
    };
    const std::vector<uint8_t> whole =
        registry(0x80000001, own, QStringLiteral("Name"), 3, QStringLiteral("abcd"));
    const Case cases[] = {
        {"the program's own key", whole, 0},
        {"another root",
         registry(0x80000002, own, QStringLiteral("Evil"), 3, QStringLiteral("abcd")),
         ERROR_ACCESS_DENIED},
        {"a value cut short",
         registry(0x80000001, own, QStringLiteral("Cut"), 3, QStringLiteral("ab"), 4),
         ERROR_INVALID_DATA},
        {"a request cut in its key", std::vector<uint8_t>(whole.begin(), whole.begin() + 14),
         ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Authorise());
        ASSERT_TRUE(Send(52, c.request));
        ASSERT_EQ(reply.size(), 12u);
        EXPECT_EQ(Dword(reply, 4), c.error != 0 ? 1u : 0u);
        EXPECT_EQ(Dword(reply, 8), c.error);
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                       QStringLiteral("Farview 2.10"));
    EXPECT_EQ(settings.allKeys(), QStringList{QStringLiteral("Option/Name")});

    // The environment settings cannot be saved on this system: the status
    // says so in the user-defined reply.
    ASSERT_TRUE(Authorise());
    EXPECT_FALSE(Send(100, Bytes({1, 0, 0, 30, 0, 0, 0})));
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(Word(reply, 0), kEngineState);
    EXPECT_EQ(Dword(reply, 2), CNimBDUtil::kEnvNotSaved << 16);
    EXPECT_EQ(reply[8], 1);
    ASSERT_TRUE(Authorise());
    EXPECT_FALSE(Send(100, Bytes({3})));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 0x41, 0}));
}

TEST_F(PasswordSession, FileCommandsAnswerThroughTheSession)
{
    const QString flash = CProductInfo::PathText(PATH_FLASHDISK);
    QFile file(CPanelPath::ToLocal(flash + QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    auto upload = [](const QString& path) {
        std::vector<uint8_t> request{0, static_cast<uint8_t>(path.size())};
        const std::vector<uint8_t> text = Wide(path);
        request.insert(request.end(), text.begin(), text.end());
        return request;
    };
    std::vector<uint8_t> expected = Wide(flash + QStringLiteral("a.txt"));
    expected.insert(expected.end(), {0, 0});

    ASSERT_TRUE(Authorise());
    ASSERT_TRUE(Send(540, upload(flash + QStringLiteral("a.txt"))));
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(Current(), Authorized());
    EXPECT_TRUE(CStateNimBDAuthorized::Instance(&machine)->HoldsStorage());
    ASSERT_TRUE(Send(40));
    EXPECT_FALSE(CStateNimBDAuthorized::Instance(&machine)->HoldsStorage());
    EXPECT_EQ(Current(), Initial());

    // A path that leaves the mirror gets no answer, so the link refuses it.
    for (const QString& hostile : {QStringLiteral("..\\..\\etc\\passwd"), QStringLiteral("C:\\x"),
                                   QStringLiteral("\\\\host\\share\\x")}) {
        ASSERT_TRUE(Authorise());
        EXPECT_TRUE(Send(540, upload(hostile))) << hostile.toStdString();
        EXPECT_TRUE(reply.empty()) << hostile.toStdString();
        EXPECT_FALSE(CStateNimBDAuthorized::Instance(&machine)->HoldsStorage());
        ASSERT_TRUE(Send(40));
    }

    // File information and folders carry the header's engine state.
    ASSERT_TRUE(Authorise());
    std::vector<uint8_t> info{0, 0, 0, 0};
    const std::vector<uint8_t> name = Wide(flash + QStringLiteral("a.txt"));
    info.insert(info.end(), name.begin(), name.end());
    info.insert(info.end(), {0, 0});
    ASSERT_TRUE(Send(15, info));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(Word(reply, 0), kEngineState);
    EXPECT_EQ(Word(reply, 2), 0);
    EXPECT_EQ(Dword(reply, 4) & 1, 1u);

    ASSERT_TRUE(Send(56, Bytes({0, 0, 0, 0, 9})));
    EXPECT_EQ(reply, Bytes({0x02, 0x01, 105, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Current(), Initial());

    // Deleting needs the password; afterwards the file goes.
    platform::ByteWriter remove;
    remove.WriteU32(1);
    remove.WriteU8(1);
    remove.WriteUtf16Counted16(flash + QStringLiteral("a.txt"));
    const std::vector<uint8_t> request(remove.Bytes().begin(), remove.Bytes().end());
    EXPECT_FALSE(Send(53, request));
    EXPECT_EQ(Code(), 0x41);
    EXPECT_TRUE(QFile::exists(file.fileName()));
    ASSERT_TRUE(Authorise());
    ASSERT_TRUE(Send(53, request));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(Word(reply, 0), kEngineState);
    EXPECT_EQ(Dword(reply, 8), 1u);
    EXPECT_FALSE(QFile::exists(file.fileName()));
}

TEST(CommandNames, TokensHaveTheirProtocolNames)
{
    EXPECT_EQ(GetCmdHelpString(1), QStringLiteral("COMMAND_REQUEST_UPLOADITEMINFO"));
    EXPECT_EQ(GetCmdHelpString(17), QStringLiteral("COMMAND_CHECK_CONNECTIONPW"));
    EXPECT_EQ(GetCmdHelpString(101), QStringLiteral("COMMAND_SEND_USER_FILE"));
    EXPECT_EQ(GetCmdHelpString(1002), QStringLiteral("CMD_PD_DOWNLOAD_AUXOS"));
    EXPECT_TRUE(GetCmdHelpString(0).isEmpty());
    for (uint16_t unknown : {60, 98, 255, 1000, 65535})
        EXPECT_TRUE(GetCmdHelpString(unknown).isEmpty()) << unknown;
}

}  // namespace
