/*
 * Checks the wrapper around the hardware library, and briefly the GPIO manager and the timer. The
 * wrapper picks up libBoardkit.so from the program folder when its single instance is made, so a
 * test chooses the folder first and calls Instance afterwards. One table of operations is run
 * against no library, against a test board that records its calls and against boards that are
 * rejected. The test holds its own handle to the board, so it can read the recorded state even
 * after the wrapper has let the library go. The PC's own board is tested separately for its memory
 * and its refusals.
 */
#include "kernit/system/GPIOManager.h"
#include "kernit/system/HWWrap.h"
#include "kernit/system/HiResTimer.h"
#include "kernit/tests/plugins/TestBoard.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Brings a pointer into the 64-bit form in which the test board records its arguments.
uint64_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// One wrapped operation with fixed arguments, what the board must have been
// called with, and what the wrapper returns when the board answered.
struct Operation {
    // The name the board reports for the call, which also labels the failure messages.
    const char* entry;
    std::function<int(CHWWrap&)> call;
    // What the board records, not the wrapper's own arguments: unused places are 0, and so are
    // places for results such as the value of ETC_Read.
    std::array<uint64_t, 3> args;
    int answered = kTestBoardResult;
};

// Holds the inputs and results of the operations. Their lambdas refer to this object and the table
// contains addresses inside it, so it must stay in place and outlive the table.
struct Buffers {
    uint32_t value = 0;
    uint8_t sram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    void* pointer = nullptr;
    int enabled = 0;
    // Only the ends are distinctive because the board records the first and last byte, 0x10 and
    // 0x15; its adapter-indexed form records the adapter and the first byte.
    const uint8_t macIn[BK_MAC_BYTES] = {0x10, 0, 0, 0, 0, 0x15};
    uint8_t macOut[BK_MAC_BYTES] = {};
    // In the order address, mask, gateway and name server.
    QString texts[4];
    platform::LocalTime time;
    _tagMODEL_INFO model;
    int on = 0;
    uint32_t autoOff = 0;
};

// Builds the table anew for the given buffers. The order matters to the checks after a run:
// SRM_Allocate comes after ETC_Read and writes the same value last.
std::vector<Operation> Operations(Buffers& b)
{
    // These strings end with this function, so the lambdas that use them capture by copy, while
    // the buffers are captured by reference.
    const QString ip = QStringLiteral("192.168.1.20");
    const QString mask = QStringLiteral("255.255.255.0");
    const QString gateway = QStringLiteral("192.168.1.1");
    const QString dns = QStringLiteral("192.168.1.2");
    // RTC_Message gets 0x1234567890, which needs more than 32 bits, so a shortened argument would
    // be noticed. SRM_Release is the one row whose expected answer is 0 and not the board's usual
    // result.
    return {
        {"BUZ_Control", [](CHWWrap& w) { return w.BUZControl(1, 50); }, {1, 50, 0}},
        {"BUZ_SetLevel", [](CHWWrap& w) { return w.BUZSetLevel(3, 4); }, {3, 4, 0}},
        {"RTC_Enable", [](CHWWrap& w) { return w.RTCEnable(1); }, {1, 0, 0}},
        {"RTC_Message", [](CHWWrap& w) { return w.RTCMessage(0x1234567890, 0x401); }, {0x1234567890, 0x401, 0}},
        {"RTC_SetTime", [&b](CHWWrap& w) { return w.RTCSetTime(&b.time); }, {Address(&b.time), 0, 0}},
        {"WTD_Enable", [](CHWWrap& w) { return w.WTDEnable(1); }, {1, 0, 0}},
        {"ETC_Write", [](CHWWrap& w) { return w.ETCWrite(104, 1); }, {104, 1, 0}},
        {"ETC_Read", [&b](CHWWrap& w) { return w.ETCRead(107, &b.value); }, {107, 0, 0}},
        {"SND_Config", [](CHWWrap& w) { return w.SNDConfig(2, 3); }, {2, 3, 0}},
        {"BGM_OSBackground", [](CHWWrap& w) { return w.BGMOSBackground(QStringLiteral("os.bmp"), 9); }, {9, 0, 0}},
        {"BGM_BootBackground", [](CHWWrap& w) { return w.BGMBootBackground(QStringLiteral("boot.bmp"), 8); },
         {8, 0, 0}},
        {"SRM_Allocate", [&b](CHWWrap& w) { return w.SRMAllocate(0x100000, &b.value); }, {0x100000, 0, 0}},
        {"SRM_Release", [](CHWWrap& w) { return w.SRMRelease(); }, {0, 0, 0}, 0},
        {"SRM_Read", [&b](CHWWrap& w) { return w.SRMRead(0x902, b.sram, 8); }, {0x902, Address(b.sram), 8}},
        {"SRM_Write", [&b](CHWWrap& w) { return w.SRMWrite(0x80900, b.sram, 6); }, {0x80900, Address(b.sram), 6}},
        {"SRM_GetPointer", [&b](CHWWrap& w) { return w.SRMGetPointer(0x10, &b.pointer); }, {0x10, 0, 0}},
        {"NET_Enable", [](CHWWrap& w) { return w.NETEnable(1); }, {1, 0, 0}},
        {"NET_IsEnabled", [&b](CHWWrap& w) { return w.NETIsEnabled(&b.enabled); }, {0, 0, 0}},
        {"NET_SetNetwork", [=](CHWWrap& w) { return w.NETSetNetwork(0xF, ip, mask, gateway, dns); }, {0xF, 0, 0}},
        {"NET_GetNetwork", [&b](CHWWrap& w) { return w.NETGetNetwork(b.texts[0], b.texts[1], b.texts[2], b.texts[3]); },
         {0, 0, 0}},
        {"NET_SetMacAddr", [&b](CHWWrap& w) { return w.NETSetMacAddr(b.macIn); }, {0x10, 0x15, 0}},
        {"NET_GetMacAddr", [&b](CHWWrap& w) { return w.NETGetMacAddr(b.macOut); }, {0, 0, 0}},
        {"NET_EnableEx", [](CHWWrap& w) { return w.NETEnableEx(2, 1); }, {2, 1, 0}},
        {"NET_IsEnabledEx", [&b](CHWWrap& w) { return w.NETIsEnabledEx(2, &b.enabled); }, {2, 0, 0}},
        {"NET_SetNetworkEx", [=](CHWWrap& w) { return w.NETSetNetworkEx(1, 0x3, ip, mask, gateway, dns); },
         {1, 0x3, 0}},
        {"NET_GetNetworkEx",
         [&b](CHWWrap& w) { return w.NETGetNetworkEx(1, b.texts[0], b.texts[1], b.texts[2], b.texts[3]); },
         {1, 0, 0}},
        {"NET_SetMacAddrEx", [&b](CHWWrap& w) { return w.NETSetMacAddrEx(1, b.macIn); }, {1, 0x10, 0}},
        {"NET_GetMacAddrEx", [&b](CHWWrap& w) { return w.NETGetMacAddrEx(1, b.macOut); }, {1, 0, 0}},
        {"SYS_GetModelInfo", [&b](CHWWrap& w) { return w.SYSGetModelInfo(&b.model); }, {0, 0, 0}},
        {"BLT_SetAutoOff", [](CHWWrap& w) { return w.BLTSetAutoOff(1, 600); }, {1, 600, 0}},
        {"BLT_GetAutoOff", [&b](CHWWrap& w) { return w.BLTGetAutoOff(b.on, b.autoOff); }, {0, 0, 0}},
    };
}

class HWWrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        platform::SetProgramDirForTesting({});
        // Remembered while the default folder is in force: the built test boards lie there, and
        // InstallBoard moves the program folder elsewhere.
        m_binDir = platform::ProgramDir();
    }
    void TearDown() override
    {
        // The wrapper goes before the test's handle, so its clean-up call still finds a board that
        // the test keeps mapped.
        CHWWrap::ResetForTesting();
        DropProbe();
        platform::SetProgramDirForTesting({});
    }

    void DropProbe()
    {
        if (m_probe)
            dlclose(m_probe);
        // Cleared so that a second call does nothing, as when TearDown follows a test that has
        // already dropped its handle. A board state pointer is no longer valid after this.
        m_probe = nullptr;
    }

    // Makes a fresh program folder whose hardware library is the given test
    // board, and opens it alongside the wrapper (with a handle of the test's
    // own, so it stays mapped after the wrapper lets go) to watch what it was
    // asked.
    TestBoardState* InstallBoard(const char* variant)
    {
        // One folder per variant, since the wrapper looks for one fixed file name. The copy does
        // not overwrite, so installing the same variant twice in one test gives null.
        const QString folder = m_dir.filePath(QLatin1String(variant));
        const QString board = folder + QStringLiteral("/libBoardkit.so");
        const QString built = m_binDir + QStringLiteral("/libkernit_testboard_%1.so").arg(QLatin1String(variant));
        if (!QDir().mkpath(folder) || !QFile::copy(built, board))
            return nullptr;
        platform::SetProgramDirForTesting(folder);
        // The wrapper opens this same file later, and the dynamic loader maps a file once, so both
        // handles see one set of counters.
        m_probe = dlopen(QFile::encodeName(board).constData(), RTLD_NOW | RTLD_LOCAL);
        // A board without the state function gives null here, which the tests catch before they
        // use it.
        auto state = m_probe ? reinterpret_cast<PFN_TestBoard_State>(dlsym(m_probe, "TestBoard_State")) : nullptr;
        return state ? state() : nullptr;
    }

    QTemporaryDir m_dir;
    QString m_binDir;
    void* m_probe = nullptr;
};

}  // namespace

TEST_F(HWWrapTest, WithoutTheLibraryEveryOperationAnswersFiveAndTheModelIsThePcs)
{
    // An existing but empty folder, set before Instance so that the wrapper finds nothing in it.
    platform::SetProgramDirForTesting(m_dir.path());
    CHWWrap* wrap = CHWWrap::Instance();
    EXPECT_EQ(CHWWrap::GetInstance(), wrap);
    EXPECT_FALSE(wrap->HasLibrary());
    Buffers buffers;
    // Old text that must not survive: a failed network read clears the caller's strings, so nobody
    // takes the stale address for a real one.
    buffers.texts[0] = QStringLiteral("stale");
    for (const Operation& op : Operations(buffers))
        EXPECT_EQ(op.call(*wrap), CHWWrap::kNoLibrary) << op.entry;
    // The model is filled in although the call itself answered kNoLibrary, so the return value
    // alone does not say whether the code is usable.
    EXPECT_EQ(buffers.model.dwModelCode, CHWWrap::kModelCode);
    EXPECT_TRUE(buffers.texts[0].isEmpty());
}

TEST_F(HWWrapTest, EveryOperationReachesItsEntryPointWithItsArguments)
{
    // This variant lacks an entry the wrapper can do without. The library is still accepted, and
    // only that one operation answers kNoEntryPoint, which is distinct from having no library.
    TestBoardState* board = InstallBoard("noex");
    ASSERT_TRUE(board);
    CHWWrap* wrap = CHWWrap::Instance();
    ASSERT_TRUE(wrap->HasLibrary());
    EXPECT_EQ(board->startups, 1);
    EXPECT_EQ(board->cleanups, 0);

    Buffers b;
    for (const Operation& op : Operations(b)) {
        if (std::strcmp(op.entry, "NET_GetMacAddrEx") == 0) {
            // This board has no adapter-indexed MAC read; the rest still works.
            EXPECT_EQ(op.call(*wrap), CHWWrap::kNoEntryPoint);
            continue;
        }
        // Cleared before the call, because an operation that never reached the board would
        // otherwise be judged by the entry left from the one before.
        board->lastEntry = nullptr;
        EXPECT_EQ(op.call(*wrap), op.answered) << op.entry;
        ASSERT_TRUE(board->lastEntry) << op.entry;
        EXPECT_STREQ(board->lastEntry, op.entry);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(board->args[i], op.args[size_t(i)]) << op.entry << " argument " << i;
    }

    // What the board handed back arrives at the caller.
    EXPECT_EQ(b.value, 0x100000u) << "the granted size, the last out-value written";
    // The board hands out the address of its own state as the memory pointer, so an exact match
    // shows that the pointer came through unchanged.
    EXPECT_EQ(b.pointer, static_cast<void*>(board));
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.texts[0], QStringLiteral("10.1.2.3"));
    EXPECT_EQ(b.texts[3], QStringLiteral("10.1.0.53"));
    // These bytes come from the plain MAC read, as the adapter-indexed one has no entry on this
    // board.
    EXPECT_EQ(b.macOut[0], 0xA0);
    EXPECT_EQ(b.macOut[5], 0xA5);
    EXPECT_EQ(b.on, 1);
    EXPECT_EQ(b.autoOff, 30u);
    // The board received the strings as UTF-16; the third one is the gateway, so the order of the
    // four was kept too.
    EXPECT_EQ(QString::fromUtf16(board->texts[0]), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(QString::fromUtf16(board->texts[2]), QStringLiteral("192.168.1.1"));
    // The model code is the PC's whatever the board said; the rest is the board's.
    EXPECT_EQ(b.model.dwModelCode, CHWWrap::kModelCode);
    EXPECT_EQ(b.model.dwHardwareRevision, kTestBoardRevision);

    uint32_t peripheral = 0;
    EXPECT_EQ(wrap->ETCRead(4, &peripheral), kTestBoardResult);
    EXPECT_EQ(peripheral, kTestBoardPeripheralValue);

    CHWWrap::ResetForTesting();
    EXPECT_EQ(CHWWrap::GetInstance(), nullptr);
    // Readable only because the test's own handle keeps the board mapped after the wrapper
    // released it.
    EXPECT_EQ(board->cleanups, 1);
}

TEST_F(HWWrapTest, BoardsThatCannotServeAreReleased)
{
    const struct {
        const char* variant;
        int startups;
    } cases[] = {
        {"failstart", 1},   // start-up answered 1
        {"norequired", 0},  // "BLT_GetAutoOff" missing: never started
    };
    for (const auto& c : cases) {
        TestBoardState* board = InstallBoard(c.variant);
        ASSERT_TRUE(board) << c.variant;
        CHWWrap* wrap = CHWWrap::Instance();
        EXPECT_FALSE(wrap->HasLibrary()) << c.variant;
        EXPECT_EQ(board->startups, c.startups) << c.variant;
        // The board is cleaned up once in both cases, even where start-up was never called, so a
        // clean-up does not imply an earlier start.
        EXPECT_EQ(board->cleanups, 1) << c.variant;
        Buffers buffers;
        for (const Operation& op : Operations(buffers))
            EXPECT_EQ(op.call(*wrap), CHWWrap::kNoLibrary) << c.variant << " " << op.entry;
        EXPECT_EQ(buffers.model.dwModelCode, CHWWrap::kModelCode);
        CHWWrap::ResetForTesting();
        // Dropping the wrapper must not touch a board it has already let go, so the count stays at
        // 1.
        EXPECT_EQ(board->cleanups, 1) << "no second clean-up for a released board";
        // The next round stores a new handle in the same member, so this one has to be closed
        // first; the counters are read before that.
        DropProbe();
    }
}

TEST_F(HWWrapTest, PcBoardKeepsBatteryBackedMemoryAndAnswersAsAPc)
{
    // No folder is set here: SetUp chose the default one, so the library beside the test program
    // is used.
    CHWWrap* wrap = CHWWrap::Instance();
    ASSERT_TRUE(wrap->HasLibrary()) << "libBoardkit.so beside the test program";

    uint32_t granted = 0;
    ASSERT_EQ(wrap->SRMAllocate(0x100000, &granted), 0);
    EXPECT_EQ(granted, 0x100000u);
    const char written[] = "NVRAM image";
    // The size includes the terminator, 12 bytes for 11 characters, so what is read back can be
    // compared as a string.
    ASSERT_EQ(wrap->SRMWrite(0x80900, written, sizeof written), 0);
    char read[sizeof written] = {};
    ASSERT_EQ(wrap->SRMRead(0x80900, read, sizeof read), 0);
    EXPECT_STREQ(read, written);
    void* pointer = nullptr;
    ASSERT_EQ(wrap->SRMGetPointer(0x80900, &pointer), 0);
    EXPECT_STREQ(static_cast<const char*>(pointer), written);

    // Nothing beyond the image, in either direction.
    EXPECT_NE(wrap->SRMWrite(0xFFFFC, written, 8), 0);
    // 0x100000 is the first offset past the end, so even a single byte is refused there, and a
    // negative length is refused at offset 0 as well.
    EXPECT_NE(wrap->SRMRead(0x100000, read, 1), 0);
    EXPECT_NE(wrap->SRMRead(0, read, -1), 0);
    EXPECT_NE(wrap->SRMGetPointer(0x100000, &pointer), 0);

    // A write of nothing at 0xFFFFFFFF clears the whole memory.
    ASSERT_EQ(wrap->SRMWrite(0xFFFFFFFF, nullptr, 0), 0);
    ASSERT_EQ(wrap->SRMRead(0x80900, read, sizeof read), 0);
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(wrap->SRMRelease(), 0);
    // Comes last among the memory checks, since nothing can be read again without a new
    // allocation.
    EXPECT_NE(wrap->SRMRead(0x80900, read, 1), 0) << "released memory is not readable";

    _tagMODEL_INFO model;
    EXPECT_EQ(wrap->SYSGetModelInfo(&model), 0);
    EXPECT_EQ(model.dwModelCode, 0x2001u);
    EXPECT_NE(wrap->ETCWrite(104, 1), 0) << "a PC has no backlight";
    uint32_t value = 0;
    EXPECT_NE(wrap->ETCRead(107, &value), 0);
    QString ip = QStringLiteral("stale"), mask, gateway, dns;
    EXPECT_NE(wrap->NETGetNetwork(ip, mask, gateway, dns), 0);
    // A board that is present but refuses the call must leave the text empty too, just as when
    // there is no library.
    EXPECT_TRUE(ip.isEmpty());
}

// GetInstance only reports an existing manager while Instance makes one, so after the reset it
// gives null. There is no fixture here, and the test removes the manager itself.
TEST(GPIOManager, DoesNothingOnThePc)
{
    CGPIOManager* gpio = CGPIOManager::Instance();
    EXPECT_EQ(CGPIOManager::GetInstance(), gpio);
    gpio->Init();
    EXPECT_EQ(gpio->Read(1, 0), 0u);
    EXPECT_TRUE(gpio->Write(1, 1));
    gpio->Close();
    CGPIOManager::ResetForTesting();
    EXPECT_EQ(CGPIOManager::GetInstance(), nullptr);
}

TEST(HiResTimer, MeasuresForwardAndYieldsZeroWithoutACounter)
{
    CHiResTimer timer;
    timer.Start();
    timer.Stop();
    // Zero is allowed because both readings may fall on the same tick; only a negative time would
    // be wrong.
    EXPECT_GE(timer.GetElapsedSeconds(), 0.0f);
    timer.Reset();
    EXPECT_EQ(timer.GetElapsedSeconds(), 0.0f);

    // The derived type exists to hand 0 to the base constructor. The result must then be exactly
    // 0, and a NaN or infinity from dividing by that zero would fail the comparison.
    struct WithoutCounter : CHiResTimer {
        WithoutCounter() : CHiResTimer(0) {}
    } none;
    none.Start();
    none.Stop();
    EXPECT_EQ(none.GetElapsedSeconds(), 0.0f);
}
