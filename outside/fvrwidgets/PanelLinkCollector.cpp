/*
 * Runs one scan thread beside immediate reads and writes from other threads, all over the same
 * link client. Start launches the loop, which scans, then sleeps until a request, a stop or the
 * wait limit wakes it. A scan copies the device tables under their lock and works on the copies,
 * so a slow panel does not hold up changes to the tables. Immediate access skips the tables, but
 * shares ReadPlc and WritePlc with the scan's device reads, and so one time-out state. Shutdown
 * joins the thread before the client exits.
 */
#include "outside/fvrwidgets/PanelLinkCollector.h"

#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "meshwire/LinkConstants.h"
#include "platform/Poster.h"

#include <algorithm>
#include <array>

namespace {

CDevice MovedBy(const CDevice& device, unsigned short offset)
{
    CDevice moved = device;
    // The top byte stays as it is and the offset wraps within the low 24 bits: 0x01FFFFFF moved by
    // 1 gives 0x01000000, so a carry cannot reach the top byte.
    moved.m_nAddress = (device.m_nAddress & 0xFF000000u) | ((device.m_nAddress + offset) & 0x00FFFFFFu);
    moved.m_nKey = 0;
    return moved;
}

int ValueBytes(const CDevice& device, unsigned short count)
{
    // The low byte of m_nSize is the bytes per value, with 0 taken as 1: a size of 0x0102 and a
    // count of 3 give 6 bytes.
    return int(count) * std::max<int>(device.m_nSize & 0xFF, 1);
}

// The connection did not answer: the link waited in vain, or the panel's PLC
// did not answer the panel.
bool IsTimeout(int result)
{
    return result == LINK_RESULT_TIMEOUT || result == int(LINK_DEVICE_RESULT_NO_ANSWER);
}

// An answer of the PLC, good or refusing the request.
bool IsAnswer(int result)
{
    // A result that is neither a time-out nor an answer leaves the connection's time-out state as
    // it was.
    return result == LINK_RESULT_OK || (result > 0 && !IsTimeout(result));
}

}  // namespace

CPanelLinkCollector::CPanelLinkCollector(int connection)
{
    SetCommID(connection);
    // Made on the user-interface thread at engine start: the session's
    // addresses are asked for here, never later from a worker thread.
    Connect();
}

CPanelLinkCollector::~CPanelLinkCollector()
{
    End();
}

bool CPanelLinkCollector::Connect()
{
    // The exchange lets one call do the setup; a later call returns true without asking for the
    // addresses again.
    if (!m_connected.exchange(true)) {
        m_client.Init();
        const platform::WindowId main = CProductInfo::GetMainWindow();
        m_client.SetRemoteAddress(static_cast<uint32_t>(platform::SendMsg(main, UM_GET_PANEL_IP, 0, 0)), 0);
        m_client.SetLocalAddress(static_cast<uint32_t>(platform::SendMsg(main, UM_GET_LOCAL_IP, 0, 0)), 0);
    }
    return true;
}

// ---- Scanning ----

int CPanelLinkCollector::Start()
{
    if (!m_thread.joinable()) {
        // The devices given since the last start are read by no scan yet: a
        // screen waits for this thread's first scan before it shows them.
        m_bRefreshed = 0;
        // The flag and the event still hold the last stop, so both are set back before the thread
        // exists; otherwise the new loop could end at once. A Start while the thread exists
        // changes nothing.
        m_running = true;
        m_stop.Reset();
        m_thread = platform::Thread([this] { ScanLoop(); });
    }
    return 1;
}

// Ends the scan thread in a fixed order: the flag stops the loop, the event ends its sleep, and
// only then is the thread joined. Without a thread the join is skipped, so a repeated call does
// not block. A final join leaves receiving disabled; otherwise it is enabled again for immediate
// access and a later Start.
void CPanelLinkCollector::Join(bool final)
{
    m_running = false;
    m_stop.Set();
    // A scan waiting for a silent panel ends now, not after its retries.
    m_client.DisableReceivePayload();
    if (m_thread.joinable())
        m_thread.join();
    if (!final)
        m_client.EnableReceivePayload();
}

int CPanelLinkCollector::Stop(int final)
{
    Join(final != 0);
    return 1;
}

void CPanelLinkCollector::End()
{
    Join(true);
    m_client.Exit();
}

void CPanelLinkCollector::ScanLoop()
{
    while (m_running) {
        if (CanCommunication())
            Scan();
        platform::Event* request = ScanRequestEvent();
        if (!request) {
            // Without a request event the loop scans on the wait limit alone; waiting on the stop
            // event keeps Join from sitting out the rest of it.
            m_stop.Wait(kRequestWaitMs);
            continue;
        }
        const std::array<platform::Event*, 2> wake{&m_stop, request};
        // The cause of the wake does not matter: a stop is caught by the loop condition, and a
        // request or an elapsed wait leads to the next scan.
        platform::Event::WaitMultiple(wake, false, kRequestWaitMs);
    }
}

void CPanelLinkCollector::Scan()
{
    // The scan thread's own copies, kept from scan to scan: a scan allocates
    // nothing per device.
    std::vector<Monitored>& devices = m_scanDevices;
    {
        // The lock covers the copying only, not the link reads. A device deleted after this point
        // is still read and stored by the scan under way.
        std::lock_guard lock(m_tableLock);
        devices.assign(m_global.begin(), m_global.end());
        devices.insert(devices.end(), m_screen.begin(), m_screen.end());
    }
    std::vector<uint8_t>& value = m_scanValue;
    const CMemberContainer& members = GetMemberContainer();
    const auto lock = members.Function<PFN_SHAREDMEM_LOCK>(DCFN_SHAREDMEM_LOCK);
    const auto unlock = members.Function<PFN_SHAREDMEM_UNLOCK>(DCFN_SHAREDMEM_UNLOCK);
    const auto store = members.Function<PFN_INS_TO_SHAREDMEM>(DCFN_INS_TO_SHAREDMEM);
    for (Monitored& m : devices) {
        // A stop between two devices leaves at once, without marking the monitor refreshed or
        // setting the done event.
        if (!m_running)
            return;
        // Sized for one value and cleared, so nothing of the previous device's value carries over
        // into this one.
        value.assign(size_t(ValueBytes(m.device, 1)), 0);
        const bool read = ReadPlc(m.device, 1, value.data(), int(value.size())) == 0;
        // The read comes before this test, so the time-out state follows the connection even when
        // there is nowhere to store values.
        if (!store)
            continue;
        if (lock)
            lock();
        store(m.device, &m.location, read ? DEV_STATUS_VALID : DEV_STATUS_ERROR, value.data(), int32_t(value.size()));
        if (unlock)
            unlock();
    }
    // The screens' blocks: each record one read, its values to its owner's buffer.
    if (m_running)
        DoCyclicReceive();
    MonitorRefreshed(1);
    // The connection is passed as a bit: number 2 gives the mask 4.
    if (const auto update = members.Function<PFN_UPDATE_COMM_STATUS>(DCFN_UPDATE_COMM_STATUS))
        update(1u << GetCommID(), 1);
    if (platform::Event* done = ScanDoneEvent())
        done->Set();
}

void CPanelLinkCollector::AddMonitorDeviceTable(int global, const std::vector<CDevice>& devices,
                                                const std::vector<_tabSHAREDMEM_PARAM>& locations)
{
    std::lock_guard lock(m_tableLock);
    std::vector<Monitored>& table = global ? m_global : m_screen;
    // Devices and locations pair up by index; the surplus of the longer list is dropped. Entries
    // are appended, so a second call adds to the table.
    const size_t count = std::min(devices.size(), locations.size());
    for (size_t i = 0; i < count; ++i)
        table.push_back({devices[i], locations[i]});
}

void CPanelLinkCollector::DeleteAllMonitorDevice(int global)
{
    std::lock_guard lock(m_tableLock);
    (global ? m_global : m_screen).clear();
}

// ---- Immediate access ----

void CPanelLinkCollector::ReceiveDeviceDataDirectly(const CDevice* device, unsigned short offset,
                                                    unsigned short count, void* destination, unsigned char* status,
                                                    int)
{
    if (!device || !destination) {
        if (status)
            *status = DEV_STATUS_ERROR;
        return;
    }
    const CDevice moved = MovedBy(*device, offset);
    const int result = ReadPlc(moved, count, static_cast<uint8_t*>(destination), ValueBytes(moved, count));
    if (status)
        *status = result == 0 ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
}

void CPanelLinkCollector::ReceiveDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                                    unsigned char* status, std::recursive_mutex* lock, int scan)
{
    // An empty guard owns no mutex, so a null lock means no locking. A given one is held through
    // the whole link read and released on return.
    std::unique_lock<std::recursive_mutex> guard;
    if (lock)
        guard = std::unique_lock(*lock);
    ReceiveDeviceDataDirectly(device, 0, count, destination, status, scan);
}

E_DeviceStatus CPanelLinkCollector::SendDeviceData(const CDevice* device, unsigned short offset,
                                                   unsigned short count, void* source)
{
    if (!device || !source)
        return DEVICE_FAILED;
    const CDevice moved = MovedBy(*device, offset);
    return WritePlc(moved, count, source, ValueBytes(moved, count)) == 0 ? DEVICE_WRITTEN : DEVICE_FAILED;
}

E_DeviceStatus CPanelLinkCollector::SendDeviceData(const CDevice* device, unsigned short count, void* source)
{
    return SendDeviceData(device, 0, count, source);
}

E_DeviceStatus CPanelLinkCollector::SendDeviceDataEx(const CDevice* device, unsigned short offset,
                                                     unsigned short count, void* source, unsigned long)
{
    return SendDeviceData(device, offset, count, source);
}

E_DeviceStatus CPanelLinkCollector::SendDeviceDataEx(const CDevice* device, unsigned short count, void* source,
                                                     unsigned long)
{
    return SendDeviceData(device, 0, count, source);
}

int CPanelLinkCollector::GetDeviceString(const CDevice*, char16_t* text, unsigned int bytes)
{
    // Two bytes are room for the terminator alone: the caller gets an empty text and a result of
    // 0.
    if (text && bytes >= 2)
        text[0] = 0;
    return 0;
}

// ---- Time-outs ----

int CPanelLinkCollector::ReadPlc(const CDevice& device, uint16_t count, uint8_t* answer, int length)
{
    const int result = m_client.ReadPlcDevice(device, count, answer, length);
    NoteAnswer(result);
    return result;
}

int CPanelLinkCollector::WritePlc(const CDevice& device, uint16_t count, const void* source, int length)
{
    const int result = m_client.WritePlcDevice(device, count, source, length);
    NoteAnswer(result);
    return result;
}

void CPanelLinkCollector::NoteAnswer(int result)
{
    // Reported once when the connection stops answering and once when it
    // answers again, as the runtime shows a connection's state.
    if (IsTimeout(result)) {
        // The scan thread and immediate callers can time out together; the exchange lets only the
        // one that turns the flag on report it. Two time-outs and then two good answers give one
        // SetTimeout and one RstTimeout.
        if (!m_timedOut.exchange(true))
            SetTimeout();
    } else if (IsAnswer(result) && m_timedOut.exchange(false)) {
        RstTimeout();
    }
}
