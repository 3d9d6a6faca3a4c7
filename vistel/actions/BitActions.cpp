/*
 * Writes, returns and toggles a bit device when a switch is pressed or released. Each press copies
 * the device slots into a DeviceTarget and works on that copy between _BeginPress and _EndPress.
 * With auto return, a press also sets a due time that one worker thread waits for; later presses
 * move that time instead of starting a second worker. The lock m_returnLock covers the due time,
 * the flags and both writes, so a press and a return cannot interleave.
 */
#include "vistel/actions/BitActions.h"

#include "platform/Clock.h"
#include "tagpool/access/ActionMemWrap.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<uint8_t> DeviceBuffer(const CDeviceInfo& device)
{
    // At least one byte even for a size of 0, because callers access element 0 unconditionally.
    return std::vector<uint8_t>(std::max<size_t>(device.m_Device.m_nSize, 1), 0);
}

// 0 for a value of 1, else 1.
uint8_t Toggled(const std::vector<uint8_t>& value)
{
    // The whole value must equal 1, low byte first: bytes 1, 0 give 0, while 1, 1 or 0, 0 give 1.
    const bool one = value[0] == 1 && std::all_of(value.begin() + 1, value.end(), [](uint8_t b) { return b == 0; });
    return one ? 0 : 1;
}

}  // namespace

CBitAction::CBitAction()
{
    AddDeviceSlots(2);
}

void CBitAction::SetTargetDevice(CDeviceInfo* device)
{
    SetDevice(0, device);
}

void CBitAction::SetOffsetDevice(CDeviceInfo* device)
{
    if (device)
        SetUseOffsetDev(true);
    // Null empties the slot but leaves the offset flag as it was; with the flag still on, writes
    // then go to the unmoved target.
    SetDevice(1, device);
}

DeviceTarget CBitAction::CurrentTarget() const
{
    DeviceTarget device;
    if (const CDeviceInfo* target = GetDevice(0))
        device.target = *target;
    if (const CDeviceInfo* offset = GetDevice(1))
        device.offset = *offset;
    device.useOffset = GetUseOffsetDev();
    return device;
}

// ---- Set and reset ----

CAutoReturnBitAction::~CAutoReturnBitAction()
{
    {
        std::lock_guard lock(m_returnLock);
        m_returnNow = true;
        if (m_restartEvent)
            m_restartEvent->Set();
    }
    // Joined outside the lock, since the worker needs the lock to wake up and write the return
    // value.
    if (m_worker.joinable())
        m_worker.join();
}

void CAutoReturnBitAction::SetAutoReturn(uint8_t on, uint16_t tenths)
{
    m_bAutoReturn = on != 0;
    m_nReturnDelay = uint32_t(tenths) * 100;
}

void CAutoReturnBitAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    {
        // Under the worker's lock: a return being written lands before this
        // press's value, never after it.
        std::lock_guard lock(m_returnLock);
        WriteBitValue(CurrentTarget(), m_nValue);
        if (m_bAutoReturn)
            ScheduleReturn();
    }
    _EndPress();
}

void CAutoReturnBitAction::EndAction(QWidget* view)
{
    _Release(view, Release::Redraw);
}

void CAutoReturnBitAction::ScheduleReturn()
{
    m_returnAt = platform::CurrentClock().TickCount64() + m_nReturnDelay;
    // A waiting worker is only woken to read the new due time. With a delay of 500 ms, a press at
    // 1000 is due at 1500; another at 1300 moves that to 1800.
    if (m_running) {
        m_restartEvent->Set();
        return;
    }
    // A worker that is no longer running has written its value and holds
    // nothing: joining it under the lock is safe.
    if (m_worker.joinable())
        m_worker.join();
    m_returnNow = false;
    m_running = true;
    m_restartEvent = std::make_unique<platform::Event>(true, false);
    // The worker keeps its own copy of the devices.
    m_worker = std::thread([this, device = CurrentTarget(), value = uint8_t(m_nValue ? 0 : 1)] {
        RunReturn(device, value);
    });
}

void CAutoReturnBitAction::RunReturn(DeviceTarget device, uint8_t value)
{
    std::unique_lock lock(m_returnLock);
    for (;;) {
        const uint64_t now = platform::CurrentClock().TickCount64();
        if (m_returnNow || now >= m_returnAt)
            break;
        // Capped below kInfinite so that the wait always ends; the loop then waits for whatever
        // remains.
        const uint32_t wait = static_cast<uint32_t>(std::min<uint64_t>(m_returnAt - now, platform::kInfinite - 1));
        // The pointer stays valid without the lock, because the event is replaced only once
        // m_running is false.
        platform::Event* restart = m_restartEvent.get();
        lock.unlock();
        restart->Wait(wait);
        lock.lock();
        // Clearing the event loses no request: it is set under this same lock, after the due time
        // or m_returnNow changed, and the next round reads both.
        m_restartEvent->Reset();
    }
    WriteBitValue(device, value);
    m_running = false;
}

// ---- Momentary ----

void CBitMomentaryAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    WriteBitValue(CurrentTarget(), 1);
    _EndPress();
}

void CBitMomentaryAction::EndAction(QWidget* view)
{
    // _Release is not used here because the 0 must be written while the status is still running,
    // before the redraw.
    if (!IsInMultiAction())
        SetStatus(ACTION_STATUS_RUNNING);
    WriteBitValue(CurrentTarget(), 0);
    if (!IsInMultiAction()) {
        _DrawAtTouch(view, false);
        SetStatus(ACTION_STATUS_DONE);
    }
    SetFinishedEndAction(true);
}

// ---- Alternate ----

void CBitAlternateAction::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    Toggle();
    _EndPress();
}

void CBitAlternateAction::EndAction(QWidget* view)
{
    _Release(view, Release::Redraw);
}

void CBitAlternateAction::Toggle()
{
    const DeviceTarget device = CurrentTarget();
    if (!device.target)
        return;
    const CDeviceInfo& target = *device.target;
    const uint16_t size = target.m_Device.m_nSize;
    std::vector<uint8_t> value = DeviceBuffer(target);
    if (!device.useOffset || !device.offset) {
        if (CActionMemWrap::GetDevData(target, value.data(), size) != DEV_STATUS_VALID)
            return;
        std::vector<uint8_t> toggled = DeviceBuffer(target);
        toggled[0] = Toggled(value);
        CActionMemWrap::SetDevData(target, toggled.data(), size, 1, 0);
        return;
    }
    const std::optional<uint16_t> offset = ReadActionOffset(*device.offset);
    if (!offset)
        return;
    uint8_t ok = 0;
    // The urgent read fills up to 4 bytes whatever the device's size.
    value.resize(std::max<size_t>(value.size(), 4), 0);
    if (!CActionMemWrap::GetDevDataUrgently(target, *offset, value.data(), &ok) || !ok)
        return;
    // Cut back to the device's own size, so that neighbouring bytes from the urgent read do not
    // count: for size 1, bytes 1, 5, 0, 0 are judged as 1 and toggle to 0.
    value.resize(std::max<size_t>(size, 1));
    std::vector<uint8_t> toggled = DeviceBuffer(target);
    toggled[0] = Toggled(value);
    CActionMemWrap::SetDevData(target, *offset, toggled.data(), size, 1, 0);
}
