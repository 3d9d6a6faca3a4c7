#pragma once

#include "platform/Event.h"
#include "platform/NamedSharedMemory.h"
#include "platform/SpareThreads.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The reader and writer of the panel's system devices (the HS area) by
// number for every library, and the keeper of the devices the PC itself
// drives: free-running pulse bits and counters, the clock words, the idle
// time, the start pulse, user blink clocks, the hardware input warnings and
// the backlight bit. One manager lives while a project runs; the static forms
// reach it and do nothing without one. Everything timed reads the platform
// clock.
class CSpecialDevManager {
public:
    CSpecialDevManager();
    virtual ~CSpecialDevManager();
    CSpecialDevManager(const CSpecialDevManager&) = delete;
    CSpecialDevManager& operator=(const CSpecialDevManager&) = delete;

    // Makes the manager on first call.
    static CSpecialDevManager* Instance();
    static CSpecialDevManager* GetInstance() { return t_pInstance.load(); }
    // Deletes the manager that Instance made (the runtime's stop does).
    static void DeleteInstance();
    static void ResetForTesting() { DeleteInstance(); }

    static constexpr const char* kSharedMemoryName = "NIM_SHARED_MEM";
    static constexpr size_t kSharedMemorySize = 4096;
    // Tests give the shared block a name of their own, so that test programs
    // running side by side do not share one; an empty name restores the real one.
    static void SetSharedMemoryNameForTesting(const QString& name);
    static QString SharedMemoryName();

    // Engine start, after the acquisition's: the shared block, the devices
    // set once (always-on and always-off bits, security level, the unit's
    // address, keypad capitals, backlight) and the inputs' start states.
    void Init();
    // Starts the 10 ms worker with every job timer at now.
    void Start();
    // Ends the worker and waits for it; switches the backlight back on when
    // it was turned off.
    void Stop();
    // Stop, forget the blink clocks and let go of the shared block.
    void Close();

    // Creates the named shared memory that shows other processes HS bit
    // 503.0 in its first word (0 to begin with); a failed mapping leaves the
    // mirror out. Close writes 0 there and unmaps it.
    void OpenSharedMirror();
    void CloseSharedMirror();
    // Copies HS bit 503.0 to the shared word when it changed. Other processes
    // can write the block too, so only what this manager wrote last is
    // compared, never what the block holds.
    void MirrorSharedBit();
    void CheckVNCInterlockStatus() { MirrorSharedBit(); }

    // One bit from one source byte (set when it is 1); the count is not used.
    bool SetBitDeviceValue(uint32_t address, const void* source, int count);
    bool SetWordDeviceValue(uint32_t address, const void* source, int size);
    bool GetBitDeviceValue(uint32_t address, void* destination, int length);
    bool GetWordDeviceValue(uint32_t address, void* destination, int size);

    // The word or bit form of the above through the running manager.
    static bool sWrite2HSDevice(uint32_t address, const void* source, int size, bool word);
    static bool sReadHSDevice(uint32_t address, void* destination, int size, bool word);
    // Reads a system word and leaves 0 in its place in one step: a command
    // word written by another thread between the read and the clear would
    // otherwise be lost. The static forms above take the same lock.
    static bool sTakeHSWord(uint32_t address, uint16_t& value);

    // Whether any connection is in time-out (a bit per connection).
    bool IsAnyCommTimeout();
    // The PC keeps no battery-backed check data.
    bool VerifyNVRAMData(bool) { return true; }

    // A touch, click or key: the idle time starts again from 0.
    void ResetIdleTimeCounter();

    // Blink clocks shared by everything that blinks at the same pace: the
    // index of the clock with these times (one more user), or of a new one.
    int AddUserClock(uint32_t onMs, uint32_t offMs);
    void DelUserClock(int index);
    // The clock's state now; false for an unknown index.
    bool GetUserClock(int index);

    // Asks the hardware to switch the backlight, unless a request is under way.
    void TurnOnBacklight(bool on);

    // The worker's steps, each one cycle's work.
    void RegisterVersionInfo();
    void DoClockJob();
    void DoTimerJob(uint32_t now);
    void DoCounterJob(uint32_t now);
    void DoUserClockJob(uint32_t now);
    void CheckGPIOWarning();
    void CheckBacklightStatus(bool force);

    void SetRunningOK(bool running) { m_running.store(running); }
    bool GetRunningOK() const { return m_running.load(); }
    platform::Event* GetStopEvent() { return &m_stopEvent; }

protected:
    // Reads hardware input `input` (4 to 8); 0 on success as the hardware
    // library answers.
    virtual int ReadInput(int input, uint32_t& value);

private:
    struct UserClock {
        bool on = false;
        uint32_t onMs = 0;
        uint32_t offMs = 0;
        uint32_t lastToggle = 0;
        uint32_t references = 0;
    };

    void Run();
    void RunCycle();
    void ResetJobTimers(uint32_t now);
    void DoStartPulse(uint32_t now);
    void DoIdleStep(uint32_t now);
    void WriteBit(uint32_t address, uint8_t value);
    void WriteWord(uint32_t address, uint16_t value);
    void WriteUnitAddress();
    void WriteSharedWord(uint32_t value);

    static constexpr int kPulseCount = 9;
    static constexpr int kCounterCount = 5;
    static constexpr int kInputCount = 5;

    platform::Thread m_worker;
    platform::Event m_stopEvent{true, false};
    std::atomic<bool> m_running{false};

    std::array<uint32_t, kPulseCount> m_pulseTimers{};
    std::array<uint32_t, kCounterCount> m_counterTimers{};
    uint32_t m_startTime = 0;
    bool m_startPulseDone = false;

    std::mutex m_idleLock;
    uint16_t m_idleCounter = 0;
    uint32_t m_idleStepTime = 0;

    std::mutex m_clockLock;
    std::vector<UserClock> m_clocks;

    std::array<bool, kInputCount> m_inputs{true, true, true, true, true};
    std::atomic<bool> m_backlight{true};
    std::atomic<bool> m_backlightBusy{false};

    platform::NamedSharedMemory m_sharedMirror;
    std::optional<uint32_t> m_sharedWord;

    static std::atomic<CSpecialDevManager*> t_pInstance;
    // Serialises the static reads and writes of system devices by number.
    static std::recursive_mutex t_hsLock;
};
