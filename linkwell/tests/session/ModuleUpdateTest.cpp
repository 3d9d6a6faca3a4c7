/*
 * Drives a session machine through a module update by sending it the tool's tokens and looking at
 * its replies, its state and the files that result. Token 49 starts the update, 37 asks for
 * progress, 542 asks where a file may be put, and 47 ends it. Start and finish do their work on
 * other threads, so a test waits with WorkerDone before it sends files and with Finished before it
 * checks results. A hook around the finish copies the update's record, which lets the tests see
 * how the update was judged.
 */
#include "linkwell/session/StateNimBDModUpdate.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StatemachineNimBD.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "testsupport/Eventually.h"
#include "testsupport/ServiceFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr platform::WindowId kMainWindow = 0x77;
using linktest::PathOf;
using linktest::Wide;
// The update's own number for the flash disk, the same as storageCode 3 in the module's inf. The
// manifest of a USB package counts differently and uses 1.
constexpr uint8_t kFlash = 3;
constexpr uint32_t kRestart = _tagUpdateModuleExt::kRestartRuntime;
constexpr uint32_t kFileSet = _tagUpdateModuleExt::kFileSet;

// Builds the body of token 49, six bytes in this order: module, storage, then the flags as 32
// bits.
std::vector<uint8_t> Start(uint8_t module, uint8_t storage, uint32_t flags)
{
    platform::ByteWriter out;
    out.WriteU8(module);
    out.WriteU8(storage);
    out.WriteU32(flags);
    const auto bytes = out.Bytes();
    return {bytes.begin(), bytes.end()};
}

// Builds the body of token 47: 1 keeps the restart that was asked for at the start, 0 turns it
// off.
std::vector<uint8_t> Confirm(uint32_t value)
{
    platform::ByteWriter out;
    out.WriteU32(value);
    const auto bytes = out.Bytes();
    return {bytes.begin(), bytes.end()};
}

// A session machine without a password, in a mirror of its own, whose
// update records are seen on their way to the finish.
class ModuleUpdate : public linktest::ClockAndPoster<>, public linktest::MirrorTest {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        MirrorTest::SetUp();
        CProductInfo::SetMainWindow(kMainWindow);
        // The update adds its own bit to this state and takes it away again, so the tests expect
        // exactly this value once it is over.
        CCommManager::GetInstance()->SetEngineState(CCommManager::kRunStopped);
        CCommManager::SetUpdateFinishBody([this](uintptr_t, intptr_t lParam) {
            auto* record = reinterpret_cast<_tagUpdateModuleExt*>(lParam);
            {
                // The copy is made before the finish gets the record, and the inner scope drops
                // the lock first, so Seen never has to wait for the whole finish.
                std::lock_guard lock(m_seenLock);
                m_seen = *record;
            }
            CStateNimBDModUpdate::FinishUpdateThread(record);
            // Counted only after the finish has returned, so a higher count means that its work is
            // done.
            ++m_finishes;
        });
        outside = mirror.path() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(outside));
    }
    void TearDown() override
    {
        CCommManager::ResetForTesting();
        // The hook captures this fixture and must not outlive it.
        CCommManager::SetUpdateFinishBody({});
    }

    bool Send(uint16_t token, const std::vector<uint8_t>& data = {})
    {
        // Emptied first, so that whatever is in reply afterwards belongs to this token.
        reply.clear();
        return machine.ReceiveData(token, data.empty() ? nullptr : data.data(),
                                   static_cast<uint32_t>(data.size()), reply);
    }

    // The update's worker step has finished when the progress query says so.
    bool WorkerDone()
    {
        // The state is the 32-bit value after the first four bytes; a shorter reply counts as not
        // done and is asked for again. Polling overwrites reply, so the answer to the start has to
        // be read before this is called.
        return testsupport::Eventually([&] {
            Send(37);
            platform::ByteReader in(reply.data(), reply.size());
            return in.Seek(4) && in.ReadU32() == CStateNimBDModUpdate::kWorkerDone;
        });
    }

    // The finish has ended and said so to the main window.
    bool Finished()
    {
        // One test may run several updates, so the count is compared with the last one seen: after
        // the first update both are 1, and the next wait ends at 2.
        const bool ended = testsupport::Eventually([&] { return m_finishes.load() > m_finishesSeen; });
        m_finishesSeen = m_finishes.load();
        // The end must also have been announced with lParam 2. Old messages would satisfy this, so
        // the poster is cleared between updates.
        for (const auto& m : poster.Messages())
            if (m.message == UM_DOWNLOAD_PROGRESS && m.wParam == CStateNimBDModUpdate::kProgressUpdate &&
                m.lParam == 2)
                return ended;
        return false;
    }

    // Returns a copy taken under the lock, since the hook writes from another thread. It is empty
    // as long as no finish has begun.
    std::optional<_tagUpdateModuleExt> Seen()
    {
        std::lock_guard lock(m_seenLock);
        return m_seen;
    }

    QString Temp(const QString& name) const
    {
        return Local(CPanelPath::Join(CProductInfo::PathText(PATH_DOWNLOADTEMP), name));
    }
    bool TempIsEmpty() const
    {
        // Only files are counted, not folders, and a folder that does not exist counts as empty
        // too.
        return QDir(Local(CProductInfo::PathText(PATH_DOWNLOADTEMP))).entryList(QDir::Files).isEmpty();
    }

    CAbstractState* Current() const { return machine.GetCurrentState(); }
    CAbstractState* Initial() { return CStateNimBDInitial::Instance(&machine); }
    CAbstractState* Update() { return CStateNimBDModUpdate::Instance(&machine); }

    CStatemachineNimBD machine{0x78, QStringLiteral("CStatemachineNimBD"), 0x1234, true};
    std::vector<uint8_t> reply;
    QString outside;
    std::mutex m_seenLock;
    std::optional<_tagUpdateModuleExt> m_seen;
    // Raised by the finishing thread and read by the test, hence atomic; m_finishesSeen is used by
    // the test alone.
    std::atomic<int> m_finishes{0};
    int m_finishesSeen = 0;
};

// Follows a complete update: start, file transfer, confirmation and the finish that moves the
// files to their places.
TEST_F(ModuleUpdate, ADownloadedFileSetIsInstalledWhereItsInfPutsIt)
{
    ASSERT_TRUE(Send(49, Start(1, kFlash, kRestart | kFileSet)));
    ASSERT_EQ(reply.size(), 8u);
    platform::ByteReader answer(reply.data(), reply.size());
    // The reply is two bytes that are passed over here, a 16-bit code and a 32-bit value. Code 0
    // means that the update has started.
    answer.Skip(2);
    EXPECT_EQ(answer.ReadU16(), 0) << "code";
    EXPECT_EQ(answer.ReadU32(), 1u) << "the flash disk is there";
    EXPECT_EQ(Current(), Update());
    EXPECT_EQ(CCommManager::GetInstance()->GetEngineState(), CCommManager::kModuleUpdate | CCommManager::kRunStopped);
    ASSERT_TRUE(WorkerDone());

    // The tool asks where each file goes and sends it there.
    testsupport::ModuleInf inf;
    inf.savePath = QStringLiteral("\\Modules\\Cam\\");
    inf.storageCode = QStringLiteral("3");
    // The target is the storage, the save path, the file's own folder and its name: a.dll goes to
    // Modules\Cam\sub\a.dll, and b.dll, with a lone backslash, directly to Modules\Cam.
    inf.destinationDirs = {{QStringLiteral("a.dll"), QStringLiteral("\\sub\\")},
                           {QStringLiteral("b.dll"), QStringLiteral("\\")}};
    const std::pair<const char*, QByteArray> files[] = {
        {"Eyecast.inf", testsupport::WriteModuleInf(inf)}, {"a.dll", "new a"}, {"b.dll", "new b"}};
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(Send(542, Wide(QLatin1String(name))));
        const QString path = PathOf(reply);
        // Stops the test on a wrong path, because the next line writes to whatever path was
        // returned.
        ASSERT_EQ(path, CPanelPath::Join(CProductInfo::PathText(PATH_DOWNLOADTEMP), QLatin1String(name)));
        Write(Local(path), bytes);
    }
    // A name that reaches out of the download folder gets no path.
    for (const char* name : {"..\\..\\outside\\x.dll", "\\outside\\x.dll", "sub\\x.dll", ""}) {
        // The token itself still succeeds; the refusal shows only in the empty reply. Even a plain
        // subfolder is refused, as is an empty name.
        ASSERT_TRUE(Send(542, Wide(QLatin1String(name))));
        EXPECT_TRUE(reply.empty()) << name;
    }

    ASSERT_TRUE(Send(47, Confirm(1)));
    // The machine is back in its initial state as soon as the token is answered, while the finish
    // may still be running. The files are therefore checked only after Finished.
    EXPECT_EQ(Current(), Initial());
    ASSERT_TRUE(Finished());
    const QString module = flash + QStringLiteral("Modules\\Cam\\");
    QFile a(Local(module + QStringLiteral("sub\\a.dll")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "new a");
    EXPECT_TRUE(QFile::exists(Local(module + QStringLiteral("b.dll"))));
    EXPECT_TRUE(TempIsEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty());
    // A holder of 0 means that the device is free again for the next session.
    EXPECT_EQ(CCommManager::GetInstance()->GlobalHolder(), 0u);
    EXPECT_EQ(CCommManager::GetInstance()->GetEngineState(), CCommManager::kRunStopped);
    EXPECT_TRUE(testsupport::Eventually([&] { return poster.Count(UM_START_RUNTIME) == 1; }));
}

// Compares an end by token 47 with an end by time-out, for an ordinary module and for module 10,
// the backlight.
TEST_F(ModuleUpdate, HowTheUpdateEndsDecidesTheRestartAndTheCleanUp)
{
    // The field finished tells whether the tool ended the update, not whether it worked: it is 1
    // even for the failed backlight update.
    struct Case {
        const char* what;
        uint8_t module;
        uint32_t flags;
        std::optional<uint32_t> confirm;  // none: the state's time-out
        uint8_t finished;
        size_t restarts;
        size_t backlights;
    };
    // In the fourth row a file set is announced but only part.dll arrives, without an inf, so the
    // finish fails. Module 10 then gets its backlight message and no restart.
    const Case cases[] = {
        {"the tool confirms the restart", 1, kRestart, 1u, 1, 1, 0},
        {"the tool turns the restart off", 1, kRestart, 0u, 1, 0, 0},
        {"a time-out after the start", 1, kRestart, std::nullopt, 0, 0, 0},
        {"the backlight module's failed finish", 10, kRestart | kFileSet, 1u, 1, 0, 1},
        {"the backlight module left without an end", 10, kRestart, std::nullopt, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts and the end message must come from this row's update alone.
        poster.Clear();
        {
            std::lock_guard lock(m_seenLock);
            m_seen.reset();
        }
        ASSERT_TRUE(Send(49, Start(c.module, kFlash, c.flags)));
        ASSERT_EQ(Current(), Update());
        ASSERT_TRUE(WorkerDone());
        // A file has arrived in the download folder.
        Write(Temp(QStringLiteral("part.dll")));
        // Without a confirmation the state's timer is fired by hand, so nothing has to wait for
        // real time to pass.
        if (c.confirm)
            ASSERT_TRUE(Send(47, Confirm(*c.confirm)));
        else
            machine.OnTimer(CStateNimBDModUpdate::kId);
        EXPECT_EQ(Current(), Initial());
        ASSERT_TRUE(Finished());
        ASSERT_TRUE(Seen());
        EXPECT_EQ(Seen()->finished, c.finished);
        EXPECT_EQ(Seen()->module, c.module);
        // Only an abandoned update is required to empty the download folder. After the other rows
        // the file may remain, so it is removed at the end of the round.
        if (!c.finished)
            EXPECT_TRUE(TempIsEmpty());
        EXPECT_EQ(poster.Count(UM_START_RUNTIME), c.restarts);
        EXPECT_EQ(poster.Count(UM_BACKLIGHT), c.backlights);
        EXPECT_EQ(CCommManager::GetInstance()->GlobalHolder(), 0u);
        EXPECT_EQ(CCommManager::GetInstance()->GetEngineState(), CCommManager::kRunStopped);
        QFile::remove(Temp(QStringLiteral("part.dll")));
    }
}

TEST_F(ModuleUpdate, WithoutTheDeviceTheUpdateAnswersHeldAndReportsNothing)
{
    // Another party holds the device: the update cannot take it.
    struct Holder : CManageableInterface {
        // Refusing to let go is what matters here; the other methods merely complete the
        // interface.
        bool Hold(unsigned, unsigned, unsigned) override { return false; }
        void Release() override {}
        bool IsOnRunning() override { return false; }
        unsigned GetCurrentProtocol() override { return 0; }
        unsigned GetApplicationID() override { return 4; }
    } holder;
    CCommManager::GetInstance()->RegisterManageable(&holder);
    // The token fails, yet a reply is still written, and its code 0x3A tells the tool that the
    // device is held.
    EXPECT_FALSE(Send(49, Start(1, kFlash, kRestart)));
    platform::ByteReader answer(reply.data(), reply.size());
    answer.Skip(2);
    EXPECT_EQ(answer.ReadU16(), 0x3A);
    EXPECT_EQ(Current(), Initial());
    // The holder lives on this function's stack, so the manager must forget it before the test
    // returns.
    CCommManager::GetInstance()->RemoveManageable(&holder);
    EXPECT_FALSE(Seen()) << "a record of an update that never held the device releases another's authority";
    EXPECT_EQ(poster.Count(UM_DOWNLOAD_PROGRESS), 0u);
}

}  // namespace
