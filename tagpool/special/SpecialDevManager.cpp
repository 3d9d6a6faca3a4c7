/*
 * Drives the HS devices that the PC itself supplies and serves reads and writes of HS devices by
 * number, with the values held in CInternalMemory. Init sets the start values and opens the shared
 * block; Start then sets the job timers and runs a worker that goes through the jobs about every
 * 10 ms until Stop wakes and joins it. Pulses and counters are read back from their device before
 * each change, so the manager keeps just their timers. Idle time and blink clocks also have public
 * methods beside the worker's jobs, so each has its own lock.
 */
#include "tagpool/special/SpecialDevManager.h"

#include "include/DeviceInfo.h"
#include "include/SystemDevices.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/Clock.h"
#include "tagpool/memory/InternalMemory.h"

#include <cstring>

std::atomic<CSpecialDevManager*> CSpecialDevManager::t_pInstance{nullptr};

namespace {

// The pulse bits, each inverted every half period; the counters, each
// raised once a period.
struct Job {
    uint32_t address;
    uint32_t periodMs;
};
// Entry i is paced by m_pulseTimers[i], so kPulseCount must match the length here. The period runs
// between two inversions: the 25 ms bit takes 50 ms for a full on-off cycle.
constexpr std::array<Job, 9> kPulses{{{HS_BIT_PULSE_25MS, 25},
                                      {HS_BIT_PULSE_50MS, 50},
                                      {HS_BIT_PULSE_100MS, 100},
                                      {HS_BIT_PULSE_500MS, 500},
                                      {HS_BIT_PULSE_1S, 1000},
                                      {HS_BIT_PULSE_2500MS, 2500},
                                      {HS_BIT_PULSE_5S, 5000},
                                      {HS_BIT_PULSE_15S, 15000},
                                      {HS_BIT_PULSE_30S, 30000}}};
constexpr std::array<Job, 5> kCounters{{{HS_COUNTER_500MS, 500},
                                        {HS_COUNTER_1S, 1000},
                                        {HS_COUNTER_2S, 2000},
                                        {HS_COUNTER_5S, 5000},
                                        {HS_COUNTER_10S, 10000}}};

constexpr uint32_t kCycleMs = 10;
constexpr int kBacklightRegister = 104;

std::mutex g_instanceLock;
// Owns just the manager that Instance made; one constructed elsewhere belongs to its maker, and
// DeleteInstance leaves it alone.
std::unique_ptr<CSpecialDevManager> g_made;
QString g_sharedName;

// When a job of this period is due at now, moves its timer by whole periods
// (so a late cycle does not drift the pace) and says so.
bool Due(uint32_t& timer, uint32_t period, uint32_t now)
{
    // Unsigned subtraction stays right when the tick count wraps: timer 0xFFFFFFF0 and now 0x10
    // give 32 ms.
    const uint32_t elapsed = now - timer;
    if (elapsed < period)
        return false;
    // With period 100, timer 1000 and now 1250, the timer moves to 1200 and the next job is due at
    // 1300. The two periods that passed count as one job; the missed one is not made up.
    timer += elapsed - elapsed % period;
    return true;
}

// Each decimal digit in four bits, the least significant lowest.
uint16_t Bcd(uint32_t value)
{
    uint16_t bcd = 0;
    // 59 puts 9 in the low four bits and 5 in the next, giving 0x59. The shift limit ends the loop
    // after four digits, as many as the word holds.
    for (int shift = 0; value != 0 && shift < 16; shift += 4, value /= 10)
        bcd = uint16_t(bcd | ((value % 10) << shift));
    return bcd;
}

CDeviceInfo HSDevice(uint32_t address, uint8_t access, int size)
{
    CDeviceInfo info;
    info.m_bInternal = 1;
    info.m_Device.m_nConnection = 0;
    info.m_Device.m_nNetwork = 0xFF;
    info.m_Device.m_nStation = 0xFF;
    info.m_Device.m_nAccessType = access;
    info.m_Device.m_nAddress = address;
    info.m_Device.m_nSize = uint16_t(size);
    return info;
}

}  // namespace

CSpecialDevManager::CSpecialDevManager()
{
    t_pInstance.store(this);
}

// Close joins the worker before the members it uses are destroyed. The exchange clears the
// registration only while it still names this object, so a manager constructed later stays
// registered.
CSpecialDevManager::~CSpecialDevManager()
{
    Close();
    CSpecialDevManager* self = this;
    t_pInstance.compare_exchange_strong(self, nullptr);
}

CSpecialDevManager* CSpecialDevManager::Instance()
{
    std::lock_guard lock(g_instanceLock);
    // Asks for the registered manager and not for g_made, so one constructed elsewhere is returned
    // instead of making a second. The constructor registers the new one, which is how GetInstance
    // finds it below.
    if (!GetInstance())
        g_made = std::make_unique<CSpecialDevManager>();
    return GetInstance();
}

void CSpecialDevManager::DeleteInstance()
{
    // Declared outside the locked block so that the manager is destroyed after the lock is
    // released: its destructor waits for the worker and would otherwise hold up callers of
    // Instance.
    std::unique_ptr<CSpecialDevManager> made;
    {
        std::lock_guard lock(g_instanceLock);
        made = std::move(g_made);
    }
}

void CSpecialDevManager::SetSharedMemoryNameForTesting(const QString& name)
{
    g_sharedName = name;
}

QString CSpecialDevManager::SharedMemoryName()
{
    return g_sharedName.isEmpty() ? QString::fromLatin1(kSharedMemoryName) : g_sharedName;
}

// ---- Lifecycle ----

void CSpecialDevManager::Init()
{
    Stop();
    m_running.store(false);
    m_stopEvent.Reset();
    OpenSharedMirror();
    WriteBit(HS_BIT_ALWAYS_ON, 1);
    WriteBit(HS_BIT_ALWAYS_OFF, 0);
    WriteWord(HS_SECURITY_LEVEL, 0);
    WriteWord(HS_CLEARED_AT_START, 0);
    WriteUnitAddress();
    WriteBit(HS_BIT_KEYPAD_CAPS, 0);
    // On is the assumed start state, so the first cycle writes a warning bit just for inputs it
    // finds off.
    m_inputs.fill(true);
    {
        std::lock_guard lock(m_idleLock);
        m_idleCounter = 0;
        m_idleStepTime = 0;
    }
    m_backlight.store(true);
    WriteBit(HS_BIT_BACKLIGHT_ON, 1);
}

// The unit's own address from the engine settings, low word first.
void CSpecialDevManager::WriteUnitAddress()
{
    CEngineEnvSettings settings;
    settings.ReadDataFromFile();
    uint32_t address = 0;
    CCommUtility::GetIPFromString(settings.GetIP(0), address);
    SetWordDeviceValue(HS_PANEL_IP, &address, sizeof address);
}

void CSpecialDevManager::Start()
{
    ResetJobTimers(platform::CurrentClock().TickCount());
    // Stop leaves the event set, and Run would not enter its first cycle with it still set.
    m_stopEvent.Reset();
    m_running.store(true);
    if (!m_worker.joinable())
        m_worker = platform::Thread([this] { Run(); });
}

void CSpecialDevManager::ResetJobTimers(uint32_t now)
{
    m_pulseTimers.fill(now);
    m_counterTimers.fill(now);
    m_startTime = now;
    m_startPulseDone = false;
    std::lock_guard lock(m_idleLock);
    m_idleStepTime = now;
    m_idleCounter = 0;
}

void CSpecialDevManager::Stop()
{
    m_running.store(false);
    // The event cuts short the worker's wait between cycles. Flag and event must both come before
    // the join, which waits until Run has left its loop.
    m_stopEvent.Set();
    if (m_worker.joinable())
        m_worker.join();
    if (!m_backlight) {
        TurnOnBacklight(true);
        m_backlight.store(true);
        platform::CurrentClock().Sleep(100);
    }
}

void CSpecialDevManager::Close()
{
    // Must come first: the worker uses the blink clocks and the shared block, which are both let
    // go below.
    Stop();
    {
        std::lock_guard lock(m_clockLock);
        m_clocks.clear();
    }
    CloseSharedMirror();
}

void CSpecialDevManager::Run()
{
    RegisterVersionInfo();
    while (m_running.load() && !m_stopEvent.IsSet()) {
        RunCycle();
        if (m_stopEvent.Wait(kCycleMs) == platform::kWaitObject0)
            break;
    }
}

void CSpecialDevManager::RunCycle()
{
    DoClockJob();
    const uint32_t now = platform::CurrentClock().TickCount();
    DoTimerJob(now);
    DoCounterJob(now);
    DoUserClockJob(now);
    CheckGPIOWarning();
    CheckBacklightStatus(false);
    CheckVNCInterlockStatus();
}

// ---- The worker's jobs ----

void CSpecialDevManager::RegisterVersionInfo()
{
    // The panel's own words win where the mirror keeps them.
    WriteWord(HS_VERSION_MAJOR, 2);
    WriteWord(HS_VERSION_MINOR, 10);
}

// Compares the held words with the present time and writes when one differs, so about once a
// second instead of in each cycle. A failed read counts as a difference. A clock word overwritten
// from elsewhere is put back in the next cycle.
void CSpecialDevManager::DoClockJob()
{
    const platform::LocalTime t = platform::CurrentClock().Now();
    const std::array<std::pair<uint32_t, uint16_t>, 7> words{{{HS_CLOCK_YEAR, t.year},
                                                              {HS_CLOCK_MONTH, t.month},
                                                              {HS_CLOCK_DAY, t.day},
                                                              {HS_CLOCK_DAY_OF_WEEK, t.dayOfWeek},
                                                              {HS_CLOCK_HOUR, t.hour},
                                                              {HS_CLOCK_MINUTE, t.minute},
                                                              {HS_CLOCK_SECOND, t.second}}};
    bool same = true;
    for (const auto& [address, value] : words) {
        uint16_t held = 0;
        same = same && GetWordDeviceValue(address, &held, 2) && held == value;
    }
    if (same)
        return;
    for (const auto& [address, value] : words)
        WriteWord(address, value);
    // Year 2025 becomes 25 here and 0x25 through Bcd. These words are not compared above; they are
    // refreshed only together with the plain ones.
    const std::array<std::pair<uint32_t, uint32_t>, 6> bcd{{{HS_CLOCK_BCD_YEAR, t.year % 100u},
                                                            {HS_CLOCK_BCD_MONTH, t.month},
                                                            {HS_CLOCK_BCD_DAY, t.day},
                                                            {HS_CLOCK_BCD_HOUR, t.hour},
                                                            {HS_CLOCK_BCD_MINUTE, t.minute},
                                                            {HS_CLOCK_BCD_SECOND, t.second}}};
    for (const auto& [address, value] : bcd)
        WriteWord(address, Bcd(value));
}

void CSpecialDevManager::DoTimerJob(uint32_t now)
{
    // With cycles at exact multiples of 10 ms, the 25 ms bit turns at 30, 50, 80 and 100: one step
    // may come late, but the average pace holds.
    for (size_t i = 0; i < kPulses.size(); ++i) {
        if (!Due(m_pulseTimers[i], kPulses[i].periodMs, now))
            continue;
        uint8_t bit = 0;
        GetBitDeviceValue(kPulses[i].address, &bit, 1);
        WriteBit(kPulses[i].address, bit ? 0 : 1);
    }
}

void CSpecialDevManager::DoCounterJob(uint32_t now)
{
    for (size_t i = 0; i < kCounters.size(); ++i) {
        if (!Due(m_counterTimers[i], kCounters[i].periodMs, now))
            continue;
        uint16_t count = 0;
        GetWordDeviceValue(kCounters[i].address, &count, 2);
        WriteWord(kCounters[i].address, uint16_t(count + 1));
    }
    DoStartPulse(now);
    DoIdleStep(now);
}

// Raises the bit from 1000 ms after the start and clears it once more than 2499 ms have passed.
// From 1500 to 2499 nothing is written, so the bit keeps its state.
void CSpecialDevManager::DoStartPulse(uint32_t now)
{
    if (m_startPulseDone)
        return;
    const uint32_t since = now - m_startTime;
    if (since >= 1000 && since <= 1499) {
        WriteBit(HS_BIT_START_PULSE, 1);
    } else if (since > 2499) {
        WriteBit(HS_BIT_START_PULSE, 0);
        // Without this latch the pulse would come again when the tick count wraps and the
        // difference is small once more. ResetJobTimers arms it again.
        m_startPulseDone = true;
    }
}

void CSpecialDevManager::DoIdleStep(uint32_t now)
{
    std::lock_guard lock(m_idleLock);
    if (now - m_idleStepTime <= 999)
        return;
    // Moves on by one second and not to now, so late time is not lost: after a gap of 3500 ms,
    // three cycles in a row each add one.
    m_idleStepTime += 1000;
    // The count stays at 65535 instead of wrapping to 0, which would look like fresh activity. The
    // step time has already moved on, so no backlog builds up.
    if (m_idleCounter == 0xFFFF)
        return;
    ++m_idleCounter;
    WriteWord(HS_IDLE_TIME, m_idleCounter);
}

// The device is written under the lock too, so a count the worker is just writing cannot land on
// top of the 0.
void CSpecialDevManager::ResetIdleTimeCounter()
{
    std::lock_guard lock(m_idleLock);
    m_idleStepTime = platform::CurrentClock().TickCount();
    m_idleCounter = 0;
    WriteWord(HS_IDLE_TIME, 0);
}

void CSpecialDevManager::DoUserClockJob(uint32_t now)
{
    std::lock_guard lock(m_clockLock);
    for (UserClock& clock : m_clocks) {
        // A clock without users keeps its state. The time compared belongs to the present state:
        // with 300 on and 700 off, a lit clock goes off after 300 ms and on again 700 ms later.
        if (clock.references == 0 || now - clock.lastToggle < (clock.on ? clock.onMs : clock.offMs))
            continue;
        clock.on = !clock.on;
        clock.lastToggle = now;
    }
}

int CSpecialDevManager::AddUserClock(uint32_t onMs, uint32_t offMs)
{
    std::lock_guard lock(m_clockLock);
    for (size_t i = 0; i < m_clocks.size(); ++i) {
        // An entry without users matches too and is taken up again, so repeated use of one pace
        // does not lengthen the list.
        if (m_clocks[i].onMs == onMs && m_clocks[i].offMs == offMs) {
            ++m_clocks[i].references;
            return int(i);
        }
    }
    // Starts off, with one user. The last toggle of 0 turns it on in the first cycle whose tick
    // count is at least offMs, not offMs after this call.
    m_clocks.push_back({false, onMs, offMs, 0, 1});
    return int(m_clocks.size() - 1);
}

// The entry stays in the list with 0 users, because removing it would shift the indexes that
// others hold. A count of 0 is not lowered, as it would wrap.
void CSpecialDevManager::DelUserClock(int index)
{
    std::lock_guard lock(m_clockLock);
    if (index >= 0 && size_t(index) < m_clocks.size() && m_clocks[size_t(index)].references > 0)
        --m_clocks[size_t(index)].references;
}

bool CSpecialDevManager::GetUserClock(int index)
{
    std::lock_guard lock(m_clockLock);
    return index >= 0 && size_t(index) < m_clocks.size() && m_clocks[size_t(index)].on;
}

// Input 4 counts as on when it cannot be read; inputs 5 to 8 keep their last
// state then. A change writes the input's inverse to its warning bit.
void CSpecialDevManager::CheckGPIOWarning()
{
    for (int i = 0; i < kInputCount; ++i) {
        const int input = 4 + i;
        uint32_t value = 0;
        const bool read = ReadInput(input, value) == 0;
        const bool on = read ? value != 0 : (input == 4 || m_inputs[size_t(i)]);
        if (on == m_inputs[size_t(i)])
            continue;
        m_inputs[size_t(i)] = on;
        const uint32_t bit =
            input == 4 ? HS_BIT_GPIO_WARNING : HS_BIT_GPIO_INPUT5 + uint32_t(input - 5);
        WriteBit(bit, on ? 0 : 1);
    }
}

int CSpecialDevManager::ReadInput(int input, uint32_t& value)
{
    CHWWrap* hardware = CHWWrap::GetInstance();
    return hardware ? hardware->ETCRead(input, &value) : CHWWrap::kNoLibrary;
}

void CSpecialDevManager::CheckBacklightStatus(bool force)
{
    if (m_backlight && !force)
        return;
    m_backlight.store(true);
    WriteBit(HS_BIT_BACKLIGHT_ON, 1);
}

void CSpecialDevManager::TurnOnBacklight(bool on)
{
    // The exchange returns the earlier value, so of two callers at once, one goes on and the other
    // drops its request without waiting.
    if (m_backlightBusy.exchange(true))
        return;
    if (CHWWrap* hardware = CHWWrap::GetInstance())
        hardware->ETCWrite(kBacklightRegister, on ? 1 : 0);
    m_backlightBusy.store(false);
}

void CSpecialDevManager::WriteBit(uint32_t address, uint8_t value)
{
    SetBitDeviceValue(address, &value, 1);
}

void CSpecialDevManager::WriteWord(uint32_t address, uint16_t value)
{
    SetWordDeviceValue(address, &value, 2);
}

// ---- Reads and writes by number ----

// Without internal memory there is nothing to keep: the calls succeed idle.

bool CSpecialDevManager::SetBitDeviceValue(uint32_t address, const void* source, int)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    if (!memory)
        return true;
    const uint8_t bit = *static_cast<const uint8_t*>(source) == 1 ? 1 : 0;
    return memory->SetHSDataBySpecial(HSDevice(address, DEV_TYPE_BIT, 1), &bit, 1);
}

bool CSpecialDevManager::SetWordDeviceValue(uint32_t address, const void* source, int size)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    return !memory || memory->SetHSDataBySpecial(HSDevice(address, DEV_TYPE_WORD, size), source, size);
}

// Without internal memory this returns true and leaves the destination as it was, which is why
// callers here preset it to 0.
bool CSpecialDevManager::GetBitDeviceValue(uint32_t address, void* destination, int length)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    return !memory || memory->GetDevData(HSDevice(address, DEV_TYPE_BIT, 1), destination, length);
}

bool CSpecialDevManager::GetWordDeviceValue(uint32_t address, void* destination, int size)
{
    CInternalMemory* memory = CInternalMemory::GetInstance();
    return !memory || memory->GetDevData(HSDevice(address, DEV_TYPE_WORD, size), destination, size);
}

// Recursive because sTakeHSWord holds it while calling the read and write forms, which lock it
// again.
std::recursive_mutex CSpecialDevManager::t_hsLock;

bool CSpecialDevManager::sWrite2HSDevice(uint32_t address, const void* source, int size, bool word)
{
    std::lock_guard lock(t_hsLock);
    CSpecialDevManager* manager = GetInstance();
    if (!manager)
        return false;
    return word ? manager->SetWordDeviceValue(address, source, size)
                : manager->SetBitDeviceValue(address, source, size);
}

bool CSpecialDevManager::sReadHSDevice(uint32_t address, void* destination, int size, bool word)
{
    std::lock_guard lock(t_hsLock);
    CSpecialDevManager* manager = GetInstance();
    if (!manager)
        return false;
    return word ? manager->GetWordDeviceValue(address, destination, size)
                : manager->GetBitDeviceValue(address, destination, size);
}

bool CSpecialDevManager::sTakeHSWord(uint32_t address, uint16_t& value)
{
    std::lock_guard lock(t_hsLock);
    value = 0;
    if (!sReadHSDevice(address, &value, 2, true))
        return false;
    if (value != 0) {
        const uint16_t zero = 0;
        sWrite2HSDevice(address, &zero, 2, true);
    }
    return true;
}

// The word holds a bit per connection; its callers ask whether any of them
// is in time-out, so several at once count as well as connection 0 alone.
bool CSpecialDevManager::IsAnyCommTimeout()
{
    uint16_t word = 0;
    return GetWordDeviceValue(HS_COMM_TIMEOUT_WORD, &word, 2) && word != 0;
}

void CSpecialDevManager::OpenSharedMirror()
{
    // The platform creates the block readable and writable by this user only.
    if (m_sharedMirror.IsOpen() || !m_sharedMirror.Open(SharedMemoryName(), kSharedMemorySize))
        return;
    // Reached only after a fresh open, so a repeated Init leaves the word of an open block alone.
    WriteSharedWord(0);
}

void CSpecialDevManager::CloseSharedMirror()
{
    if (!m_sharedMirror.IsOpen())
        return;
    // Written while the block is still mapped, so that other processes holding it read 0
    // afterwards and not the last bit.
    WriteSharedWord(0);
    m_sharedMirror.Close();
    m_sharedWord.reset();
}

void CSpecialDevManager::MirrorSharedBit()
{
    uint8_t bit = 0;
    if (!m_sharedMirror.IsOpen() || !GetBitDeviceValue(HS_BIT_VNC_INTERLOCK, &bit, 1))
        return;
    if (m_sharedWord != uint32_t(bit))
        WriteSharedWord(bit);
}

void CSpecialDevManager::WriteSharedWord(uint32_t value)
{
    std::memcpy(m_sharedMirror.Data(), &value, sizeof value);
    m_sharedWord = value;
}
