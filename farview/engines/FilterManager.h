#pragma once

#include "farview/engines/EngineRow.h"
#include "include/DeviceInfo.h"
#include "kernit/system/Singleton.h"
#include "platform/Event.h"
#include "platform/Poster.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

class CGlobalScriptFilter;
class CGlobalWndObj;
class CProjectProperty;

// How the manager reads and writes devices: through the action wrapper and
// the system-device manager, unless a test puts a memory of its own here.
struct CDeviceDoor {
    // The read's status byte (1: valid); the value is copied only with status 1.
    std::function<uint8_t(const CDeviceInfo&, void*, uint16_t)> read;
    std::function<bool(const CDeviceInfo&, const void*, uint16_t)> write;
    std::function<uint16_t(uint32_t address)> readHSWord;
    std::function<bool(uint32_t address, uint16_t value)> writeHSWord;

    static CDeviceDoor Standard();
};

// The engine host of a running project. It reads the project's engine files,
// hands each section by its code to the engine that claims it (EngineRow.h),
// registers the devices the engines and the screen system devices need, and
// runs four threads: filter control (20 ms), device poll (20 ms: language,
// polled logging controls, alarm triggers, global scripts), logging poll
// (20 ms) and screen
// poll (10 ms: the base-screen, display and global-window devices). The
// runtime view stops it in a fixed order: SetRunning(false),
// CloseGlobalWindows, ShutdownFilters, Stop; deleting it releases the rest.
class CFilterManager {
public:
    static CFilterManager* Instance();
    static CFilterManager* GetInstance() { return t_pInstance.GetInstance(); }
    static void ResetForTesting();

    ~CFilterManager();
    CFilterManager(const CFilterManager&) = delete;
    CFilterManager& operator=(const CFilterManager&) = delete;

    // Puts other engines in place of the built-in ones (tests use fake rows);
    // only before LoadEngineFiles.
    void SetEngineRows(std::vector<std::unique_ptr<CEngineRow>> rows);
    void SetDeviceDoor(CDeviceDoor door) { m_door = std::move(door); }

    int LoadEngineFiles();
    int Start();
    // Display 0's window, from the screen list; the screen poll acts once it is known.
    void SetScreenManagerWnd();
    // Bit 0: clears logging `id`; bit 1: clears the history alarms and reports
    // it on the second alarm initialisation device. Always false.
    bool ClearStorage(uint32_t flags, uint32_t id);
    void SetRunning(bool running) { m_running = running; }
    bool IsRunning() const { return m_running; }
    void PrepareStop() {}
    void CloseGlobalWindows();
    void ShutdownFilters();
    // Stops the threads (waiting for them while serving the messages they
    // send to this thread's windows) and the engines' workers; a second call
    // finds nothing to stop.
    int Stop();
    void Release();

    // Loading steps.
    void LoadEngineFile(const QString& panelPath);
    // One engine file's bytes; name is for the log.
    void CreateFilters(std::span<const uint8_t> file, const QString& name);
    void CreateGlobalWindows();
    void RegisterSystemDevices();
    void CreateGlobalScriptFilters();

    // One pass of each poll (the threads' work), for the threads and tests.
    void PollLanguage();
    void PollAlarmDevices();
    void PollScreens();
    bool PollLogging();
    // Every global-script filter once: each runs its script when its trigger
    // asks for it.
    void PollGlobalScripts();

    // The logging polls that have run whole so far. A test that changes a
    // logging's trigger waits for a poll that began after the change, not
    // for time: the polls run every 20 ms only when the machine lets them.
    uint64_t LoggingPollCount() const { return m_loggingPolls.load(); }

    // What the threads are doing.
    bool AreThreadsRunning() const;
    bool IsThreadRunning(int thread) const;
    platform::WindowId GetScreenManagerWnd() const { return m_screenWnd; }
    size_t GetGlobalScriptFilterCount() const { return m_globalScripts.size(); }
    CEngineHost& Host();

    enum Thread : int { kFilterControl = 0, kDevicePoll = 1, kLoggingPoll = 2, kScreenPoll = 3 };
    static constexpr int kThreadCount = 4;

private:
    class EngineHost;
    struct Worker;

    CFilterManager();

    // Calls step on every engine: first those of `order`, in that order, then
    // the others.
    void ForEachEngine(std::initializer_list<EngineKind> order,
                       const std::function<void(CEngineRow&)>& step);
    bool WaitForScreenSwitch();
    void ResetScreenSwitch();
    bool TryLockWindows();
    void UnlockWindows() { m_windowLock.Set(); }

    void LaunchThreads();
    void RunFilterControl();
    void RunDevicePoll();
    void RunLoggingPoll();
    void RunScreenPoll();
    void JoinThread(int thread);

    uint16_t ReadWord(const CDeviceInfo& device, uint8_t& status);
    void ChangeScreen(platform::WindowId window, uint16_t screen);
    void PollBaseScreen(CProjectProperty& project);
    void PollDisplayScreens(CProjectProperty& project);
    void PollGlobalWindow(CProjectProperty& project, int number);
    bool PollTrigger(const CDeviceInfo* device, uint8_t& last);

    static kernit::SingletonSlot<CFilterManager> t_pInstance;

    std::vector<std::unique_ptr<CEngineRow>> m_rows;
    std::unique_ptr<EngineHost> m_host;
    // Set by the user-interface thread, read by the screen poll.
    std::atomic<platform::WindowId> m_screenWnd{0};
    CGlobalWndObj* m_globalWnd1 = nullptr;
    CGlobalWndObj* m_globalWnd2 = nullptr;
    // Guards the global-window controllers between the screen poll and
    // CloseGlobalWindows. An event, so that the user-interface thread can
    // wait for it while serving the sends of the thread that holds it.
    platform::Event m_windowLock{false, true};
    CDeviceDoor m_door = CDeviceDoor::Standard();
    std::vector<CDeviceInfo> m_globalScriptDevices;
    std::vector<std::unique_ptr<CGlobalScriptFilter>> m_globalScripts;
    std::array<std::unique_ptr<Worker>, kThreadCount> m_threads;
    std::atomic<bool> m_running{false};
    std::unique_ptr<platform::Event> m_stopEvent;
    std::atomic<int32_t> m_runningThreads{0};
    std::atomic<uint64_t> m_loggingPolls{0};
    uint8_t m_lastPrint = 1;
    uint8_t m_lastBackup = 1;
    uint8_t m_lastInit = 1;
    uint16_t m_lastBaseScreen = 0;
    uint16_t m_lastGlobal1 = 0;
    uint16_t m_lastGlobal2 = 0;
};
