#pragma once

#include "kernit/project/FvrScreenMgr.h"
#include "platform/Clock.h"
#include "platform/SpareThreads.h"
#include "scriven/machine/STKMC.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ScriptAssembler.h"
#include "testsupport/SteppingClock.h"
#include "timekeep/exec/ScriptSchExec.h"
#include "timekeep/scripts/LSConditions.h"
#include "timekeep/scripts/LocalScriptManager.h"
#include "timekeep/tests/DeviceStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the test scripts do: script k writes to the word at address k, and
// that write is the script's run. A run may cost time on the clock.
class ScriptRuns : public CScriptDeviceAccess {
public:
    bool Write(const CDeviceInfo& device, const void*, int) override
    {
        {
            std::lock_guard lock(m_lock);
            m_starts.push_back(
                {device.m_Device.m_nAddress, platform::CurrentClock().TickCount64()});
            maxInFlight = std::max(maxInFlight.load(), ++m_inFlight);
        }
        if (const uint32_t cost = costMs.load())
            platform::CurrentClock().Sleep(cost);
        --m_inFlight;
        return true;
    }
    bool ReadMonitored(const CDeviceInfo&, void*, int) override { return false; }
    bool ReadDirect(const CDeviceInfo&, void*, bool) override { return false; }
    bool ReadBlock(const CDeviceInfo&, uint16_t, uint16_t, void*, uint16_t) override
    {
        return false;
    }
    bool WriteBlock(const CDeviceInfo&, uint16_t, uint16_t, const void*, uint16_t) override
    {
        return false;
    }
    bool WriteAt(const CDeviceInfo&, uint16_t, const void*, uint16_t) override { return false; }
    bool ReadAt(const CDeviceInfo&, uint16_t, void*) override { return false; }

    // Runs of script `key` so far, and the ticks at which they started.
    size_t Count(uint32_t key) const { return Starts(key).size(); }
    std::vector<uint64_t> Starts(uint32_t key) const
    {
        std::lock_guard lock(m_lock);
        std::vector<uint64_t> ticks;
        for (const auto& [address, tick] : m_starts) {
            if (address == key)
                ticks.push_back(tick);
        }
        return ticks;
    }
    size_t Total() const
    {
        std::lock_guard lock(m_lock);
        return m_starts.size();
    }
    // Runs of every script but `key`, counted at one moment: while `key`
    // still runs, a total and a count taken one after the other may fall
    // either side of a run.
    size_t CountExcept(uint32_t key) const
    {
        std::lock_guard lock(m_lock);
        return size_t(std::count_if(m_starts.begin(), m_starts.end(),
                                    [key](const auto& start) { return start.first != key; }));
    }

    std::atomic<uint32_t> costMs{0};
    // The most scripts that were running at one time.
    std::atomic<int> maxInFlight{0};

private:
    std::atomic<int> m_inFlight{0};
    mutable std::mutex m_lock;
    std::vector<std::pair<uint32_t, uint64_t>> m_starts;
};

// A continuous condition that counts its re-arms: it fired and was handed
// to the execution thread, whether or not its script ran.
class CountingCondition : public CLSContinuousCondition {
public:
    explicit CountingCondition(std::shared_ptr<std::atomic<int>> rearms)
        : m_rearms(std::move(rearms))
    {
    }
    void ReArm() override
    {
        CLSContinuousCondition::ReArm();
        ++*m_rearms;
    }

private:
    std::shared_ptr<std::atomic<int>> m_rearms;
};

// Screen scripts on a stepping clock: compiled scripts 1-4 (each writes the
// word at its own key's address), the device store for trigger bits, the
// program's settings in a folder of the test's own with "ExcuteLocalScript"
// set, and screen synchronisation off.
class ScreenScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetClock(&clock);
        CTimekeepDevices::SetCurrent(&store);
        CScriptDeviceAccess::Install(&runs);
        STKMC::CreateGlobalData();
        testsupport::ScriptAssembler code;
        for (uint16_t key = 1; key <= 4; ++key) {
            const CDeviceInfo word = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_WORD, key, 2);
            code.Script(key).Dad(1, word).Lit(key).Op(ScriptOp::DTA).Op(ScriptOp::HLT);
        }
        m_file = code.Build();
        ASSERT_FALSE(m_file.isEmpty());
        STKMC::SetScriptLoader([this](const QString&, STKMC::ScriptFile& file) {
            file.bytes = std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(m_file.constData()), size_t(m_file.size()));
            platform::ByteReader head(file.bytes);
            head.Skip(6);
            file.count = head.ReadU16();
            return true;
        });
        ASSERT_TRUE(m_settings.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
        SetProfile(1);
        CFvrScreenMgr::Instance()->SetScreenSyncMode(0);
        manager.Init();
    }
    void TearDown() override
    {
        manager.Close();
        CFvrScreenMgr::ResetForTesting();
        STKMC::SetScriptLoader({});
        STKMC::DeleteGlobalData();
        CScriptDeviceAccess::Install(nullptr);
        CTimekeepDevices::SetCurrent(nullptr);
        platform::SetClock(nullptr);
    }

    // The program's "ExcuteLocalScript" setting; < 0 leaves it out.
    void SetProfile(int value)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                           QStringLiteral("Farview 2.10"));
        if (value < 0)
            settings.remove(QStringLiteral("Option/ExcuteLocalScript"));
        else
            settings.setValue(QStringLiteral("Option/ExcuteLocalScript"), value);
        settings.sync();
    }

    // A condition holding the script of `key`, as the screen's binding makes it.
    template <typename Condition, typename... Args>
    static Condition* WithScript(uint16_t key, Args&&... args)
    {
        auto* condition = new Condition(std::forward<Args>(args)...);
        condition->AddExecObj(new CScriptSchExec(key, 1));
        return condition;
    }

    // Threads of this process now, less the spare ones parked for the next
    // thread body (they run nothing and hold nothing of a test).
    static int ThreadCount()
    {
        int count = 0;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks))
                count += entry->d_name[0] != '.';
            closedir(tasks);
        }
        return count - int(platform::SpareThreadCount());
    }
    // The threads a test's own threads add to: one is started and joined
    // first, because a sanitizer's runtime starts a helper thread of its own
    // with the process's first thread and keeps it to the end.
    static int ThreadCountBeforeThreads()
    {
        std::thread([] {}).join();
        return ThreadCount();
    }

    testsupport::SteppingClock clock;
    DeviceStore store;
    ScriptRuns runs;
    CLocalScriptManager manager;

private:
    QByteArray m_file;
    QTemporaryDir m_settings;
};
