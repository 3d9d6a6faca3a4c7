/*
 * Keeps a set of enrolled devices and polls them from the panel through the link client on a
 * thread of its own. Init configures the client and starts that thread, and enrolment is refused
 * while it is not running. Each round rereads the settings, drops stale entries, sends one request
 * for the whole set and stores the answer in the internal memory. Writes bypass the poll and go to
 * the client on the caller's thread. m_lock guards the device map and array, which readers and the
 * poll thread share, and is released during the network exchange.
 */
#include "tagpool/acquisition/InternalMemoryCollector.h"

#include "include/DeviceRecord.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/ProductInfo.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "platform/SettingsKey.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/memory/InternalMemory.h"

#include <QSettings>

#include <algorithm>
#include <cstring>

CInternalMemoryCollector* CInternalMemoryCollector::t_pInstance = nullptr;

namespace {

std::mutex g_makerLock;
CInternalMemoryCollector::ClientMaker g_makeClient;

uint32_t Now()
{
    return platform::CurrentClock().TickCount();
}

// The area is the top byte of the address: 0x05000010 gives 5, and the low 24 bits stay the
// position inside the area.
uint8_t AreaOf(const CDevice& device)
{
    return static_cast<uint8_t>(device.m_nAddress >> 24);
}

// The panel's own bits and words of the system area.
bool IsPanelBit(uint32_t address)
{
    struct Range {
        uint32_t first, last;
    };
    // Both ends of a range are included. The range from HSBit(950, 0) to HSBit(951, 7) spans two
    // words, so the table relies on HSBit rising from one word to the next.
    static constexpr Range kBits[] = {
        {HSBit(0, 3), HSBit(0, 3)},       {HSBit(51, 0), HSBit(51, 2)},      {HSBit(70, 0), HSBit(70, 0)},
        {HSBit(75, 1), HSBit(75, 1)},     {HSBit(100, 0), HSBit(100, 2)},    {HSBit(501, 0), HSBit(501, 0)},
        {HSBit(503, 0), HSBit(503, 0)},   {HSBit(950, 0), HSBit(951, 7)},    {HSBit(952, 0), HSBit(953, 15)},
    };
    return std::any_of(std::begin(kBits), std::end(kBits),
                       [address](const Range& r) { return address >= r.first && address <= r.last; });
}

// Words 11 and 12 are absent here because IsSyncHSDevice decides them by the screen mode before it
// asks.
bool IsPanelWord(uint32_t word)
{
    return (word >= 1 && word <= 9) || (word >= 29 && word <= 63) || (word >= 66 && word <= 69) ||
           (word >= 71 && word <= 73) || (word >= 76 && word <= 79) || word == 952 ||
           (word >= 990 && word <= 1005);
}

CDeviceInfo AsInternal(const CDevice& device)
{
    CDeviceInfo info;
    info.m_bInternal = 1;
    info.m_Device = device;
    return info;
}

}  // namespace

// ---- Life ----

CInternalMemoryCollector* CInternalMemoryCollector::Instance()
{
    // The constructor picks the client, so a test has to install its maker before the first call.
    if (!t_pInstance)
        t_pInstance = new CInternalMemoryCollector;
    return t_pInstance;
}

void CInternalMemoryCollector::ResetForTesting()
{
    // The destructor clears t_pInstance, so the next Instance() builds a fresh collector.
    delete t_pInstance;
    SetClientMakerForTesting({});
}

void CInternalMemoryCollector::SetClientMakerForTesting(ClientMaker make)
{
    std::lock_guard lock(g_makerLock);
    g_makeClient = std::move(make);
}

CInternalMemoryCollector::CInternalMemoryCollector()
{
    {
        std::lock_guard lock(g_makerLock);
        // m_pClient takes ownership of the client, also of one that an installed maker returns.
        m_pClient.reset(g_makeClient ? g_makeClient() : new CNimLinkDeviceClient);
    }
    m_pClient->Init();
    SetActive(this);
}

CInternalMemoryCollector::~CInternalMemoryCollector()
{
    // The poll thread uses the client and the device set, so it has to be joined before the client
    // exits and the set is emptied. After an earlier Exit() the join step simply returns.
    DestroyMonitorThread();
    m_pClient->Exit();
    if (t_pInstance == this)
        t_pInstance = nullptr;
    RemoveAllDevice();
}

void CInternalMemoryCollector::Init()
{
    const platform::WindowId main = CProductInfo::GetMainWindow();
    const auto panel = static_cast<uint32_t>(platform::SendMsg(main, UM_GET_PANEL_IP, 0, 0));
    const auto local = static_cast<uint32_t>(platform::SendMsg(main, UM_GET_LOCAL_IP, 0, 0));
    m_pClient->SetRemoteAddress(panel, 0);
    m_pClient->SetLocalAddress(local, 0);
    m_pClient->SetOption(0);
    ApplySettings(ReadSettings());
    CreateMonitorThread();
    m_wakeEvent.Reset();
}

// The settings are opened anew on each call, which lets a changed value take effect in the next
// poll round.
CInternalMemoryCollector::Settings CInternalMemoryCollector::ReadSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovu"),
                       QStringLiteral("Farview 2.10"));
    auto value = [&settings](const char* key, const QVariant& defaultValue) {
        return platform::ReadSetting(settings, QLatin1String(key), defaultValue);
    };
    return {value("Option/MonitorElapse", kDefaultElapseMs).toUInt(),
            value("Option/MonitorTimeout", kDefaultTimeoutMs).toUInt(),
            value("Option/MonitorRetry", kDefaultRetries).toInt()};
}

void CInternalMemoryCollector::ApplySettings(const Settings& settings)
{
    // The client takes 16 bits, so larger values are capped at 65535; without the cap 70000 would
    // wrap to 4464.
    m_pClient->_SetBeingTimeout(static_cast<uint16_t>(std::min<uint32_t>(settings.timeoutMs, 0xFFFF)));
    m_pClient->SetRetryCount(settings.retries);
}

void CInternalMemoryCollector::CreateMonitorThread()
{
    if (!m_thread.joinable() && !m_running) {
        // Set before the thread starts, since MonitorThread would otherwise see 0 and leave at
        // once.
        m_running = 1;
        m_exitedEvent.Reset();
        m_thread = platform::Thread([this] { MonitorThread(); });
    }
    m_wakeEvent.Reset();
}

void CInternalMemoryCollector::DestroyMonitorThread()
{
    if (!m_thread.joinable())
        return;
    // Stop the client's waits first, so a poll talking to a silent panel
    // ends now rather than after its time-outs.
    m_pClient->DisableReceivePayload();
    // Cleared before the wake-up, so that the woken thread finds 0 and ends instead of polling
    // again.
    m_running = 0;
    m_wakeEvent.Set();
    m_thread.join();
}

void CInternalMemoryCollector::Exit()
{
    DestroyMonitorThread();
    RemoveAllDevice();
}

void CInternalMemoryCollector::Start()
{
    // Start and Stop switch the client's receiving and leave the thread and the enrolments alone.
    // DestroyMonitorThread switches receiving off as well, and Init makes no call to switch it on.
    m_pClient->EnableReceivePayload();
}

void CInternalMemoryCollector::Stop()
{
    m_pClient->DisableReceivePayload();
}

// ---- The device set ----

int CInternalMemoryCollector::AddDevice(CDeviceInfo device, int permanent)
{
    // 0 is returned both for this refusal and for a new enrolment; 1 means the device was already
    // enrolled.
    if (!m_running)
        return 0;
    std::lock_guard lock(m_lock);
    CDevice enrolled = device.m_Device;
    enrolled.m_nAccessType |= CInternalMemory::kFromPanel;
    const uint8_t area = AreaOf(enrolled);
    if (area != DEV_AREA_HX && area != DEV_AREA_HS && device.m_Device.m_nAccessType == DEV_TYPE_BIT) {
        // A bit of HW or HK is polled as the word that holds it.
        enrolled.m_nSize = 2;
        // The area byte is kept and the bit number becomes a word number: bit 35 lies in word 2.
        enrolled.m_nAddress = (enrolled.m_nAddress & 0xFF000000u) | ((enrolled.m_nAddress & 0x00FFFFFFu) / 16);
        enrolled.m_nAccessType = CInternalMemory::kFromPanel | DEV_TYPE_WORD;
    }
    enrolled.m_nKey = 0;
    // A key brought by the caller wins. Without one the key comes from the converted device, so
    // bits 32 and 47 both become word 2 and share an entry if their other fields match.
    const uint64_t key = device.m_Device.m_nKey ? device.m_Device.m_nKey : enrolled.Key();
    auto found = m_mapDevices.find(key);
    if (found != m_mapDevices.end()) {
        // A repeated enrolment renews the access time; the permanent flag of the first one stands.
        found->second->m_dwLastAccess = Now();
        return 1;
    }
    auto wrap = std::make_unique<CDeviceWrap>();
    wrap->m_bPermanent = permanent;
    wrap->m_dwLastAccess = Now();
    wrap->m_Device = enrolled;
    // The map holds a plain pointer and the array owns the object. Growth of the array moves the
    // owners, not the objects, so the pointer stays valid.
    m_mapDevices[key] = wrap.get();
    m_arrDevices.push_back(std::move(wrap));
    return 0;
}

void CInternalMemoryCollector::DeleteDevice(CDeviceInfo device)
{
    std::lock_guard lock(m_lock);
    const uint64_t key = device.m_Device.Key();
    auto found = m_mapDevices.find(key);
    if (found == m_mapDevices.end())
        return;
    CDeviceWrap* wrap = found->second;
    // The map entry goes before the object it points to is freed.
    m_mapDevices.erase(found);
    std::erase_if(m_arrDevices, [wrap](const std::unique_ptr<CDeviceWrap>& w) { return w.get() == wrap; });
}

void CInternalMemoryCollector::DeleteGlobalScreenDevices()
{
    // Readers enrol the two words under keys of their own (their connection,
    // network and station bytes), so they are found by what is polled: every
    // enrolment of HS word 11 or 12 goes.
    std::lock_guard lock(m_lock);
    const auto isGlobalScreen = [](const CDeviceWrap* wrap) {
        const CDevice& device = wrap->m_Device;
        // Stored access types carry kFromPanel besides the word type, so the comparison takes the
        // low seven bits.
        return (device.m_nAccessType & 0x7F) == DEV_TYPE_WORD &&
               (device.m_nAddress == HS_GLOBAL_WINDOW1_SCREEN || device.m_nAddress == HS_GLOBAL_WINDOW2_SCREEN);
    };
    // The map is filtered first because the test reads the objects that the array is about to
    // free.
    std::erase_if(m_mapDevices, [&](const auto& entry) { return isGlobalScreen(entry.second); });
    std::erase_if(m_arrDevices, [&](const std::unique_ptr<CDeviceWrap>& wrap) { return isGlobalScreen(wrap.get()); });
}

void CInternalMemoryCollector::RemoveAllDevice()
{
    std::lock_guard lock(m_lock);
    m_mapDevices.clear();
    m_arrDevices.clear();
}

void CInternalMemoryCollector::CleanupDevices()
{
    std::lock_guard lock(m_lock);
    const uint32_t now = Now();
    // Walking backwards keeps the indexes still to be visited valid after an erase.
    for (size_t i = m_arrDevices.size(); i-- > 0;) {
        CDeviceWrap* wrap = m_arrDevices[i].get();
        // Unsigned subtraction survives the tick counter's wrap: a last access at 0xFFFFFF00 and a
        // present time of 0x100 give 512 ms. An entry aged exactly 2000 ms stays.
        if (wrap->m_bPermanent || now - wrap->m_dwLastAccess <= kDropAfterMs)
            continue;
        // An entry does not know its key, so the map is searched by pointer.
        for (auto it = m_mapDevices.begin(); it != m_mapDevices.end(); ++it) {
            if (it->second == wrap) {
                m_mapDevices.erase(it);
                break;
            }
        }
        m_arrDevices.erase(m_arrDevices.begin() + long(i));
    }
}

std::vector<CDevice> CInternalMemoryCollector::GetEnrolledDevices()
{
    std::lock_guard lock(m_lock);
    std::vector<CDevice> devices;
    for (const auto& wrap : m_arrDevices)
        devices.push_back(wrap->m_Device);
    return devices;
}

// ---- The poll ----

void CInternalMemoryCollector::MonitorThread()
{
    while (m_running) {
        const Settings settings = ReadSettings();
        ApplySettings(settings);
        if (!m_running)
            break;
        CleanupDevices();
        if (!m_running)
            break;
        ReadDevices();
        if (!m_running)
            break;
        // The pause follows the exchange, so a round that takes 120 ms with a 300 ms setting
        // repeats about every 420 ms. DestroyMonitorThread cuts the wait short.
        m_wakeEvent.Wait(settings.elapseMs);
    }
    m_exitedEvent.Set();
}

int CInternalMemoryCollector::ReadDevices()
{
    // The request is copied under the lock and the exchange runs without it:
    // a silent panel holds the poll for up to its time-outs, and readers that
    // enrol devices must not wait that long.
    const std::vector<CDevice> devices = GetEnrolledDevices();
    if (devices.empty())
        return 0;
    std::vector<uint8_t> records;
    records.reserve(devices.size() * LINK_DEVICE_RECORD_SIZE);
    size_t total = 0;
    for (CDevice device : devices) {
        // Internal devices go with connection byte 0.
        device.m_nConnection = 0;
        const DeviceRecord record = MakeDeviceRecord(device);
        records.insert(records.end(), record.begin(), record.end());
        // Byte 8 of each record is added up to size the answer. WriteAnswer steps by the low byte
        // of m_nSize, so the two must agree.
        total += record[8];
    }
    std::vector<uint8_t> answer(total);
    const int result =
        m_pClient->ReadMultipleDevice(records.data(), int(devices.size()), answer.data(), int(answer.size()));
    // A failed exchange leaves the local values as they were.
    if (result == 0)
        WriteAnswer(devices, answer);
    return result;
}

void CInternalMemoryCollector::WriteAnswer(const std::vector<CDevice>& devices, const std::vector<uint8_t>& answer)
{
    CInternalMemory* internal = CInternalMemory::GetInstance();
    if (!internal)
        return;
    std::lock_guard lock(m_lock);
    // Lets IsCopingData tell other code that panel values are being stored at this moment.
    m_copying = 1;
    size_t offset = 0;
    // Values lie back to back in request order: three devices of 2 bytes start at offsets 0, 2 and
    // 4. The loop follows the copied request, so a device removed during the exchange still has
    // its bytes skipped correctly.
    for (const CDevice& device : devices) {
        const uint8_t size = static_cast<uint8_t>(device.m_nSize);
        const CDeviceInfo info = AsInternal(device);
        if (AreaOf(device) == DEV_AREA_HS)
            internal->SetHSDataBySpecial(info, answer.data() + offset, size);
        else
            internal->SetDevData(info, answer.data() + offset, size);
        offset += size;
    }
    m_copying = 0;
}

// ---- Writes and system devices ----

int CInternalMemoryCollector::WriteDevice(CDeviceInfo device, int count, const void* source, int)
{
    CDevice target = device.m_Device;
    target.m_nAccessType |= CInternalMemory::kFromPanel;
    uint8_t status = 0;
    // The client reports success as 0 and this method as 1. The count has to fit in 16 bits.
    return m_pClient->WriteContinuousDevice(target, static_cast<uint16_t>(count), source, &status, false) == 0 ? 1
                                                                                                               : 0;
}

int CInternalMemoryCollector::IsSyncHSDevice(CDeviceInfo device)
{
    const CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (!screens || !device.m_bInternal || AreaOf(device.m_Device) != DEV_AREA_HS)
        return 0;
    const uint32_t address = device.m_Device.m_nAddress;
    // The type is compared whole, so one with kFromPanel added falls to the default and gives 0.
    switch (device.m_Device.m_nAccessType) {
    case DEV_TYPE_BIT: return IsPanelBit(address) ? 1 : 0;
    case DEV_TYPE_WORD: {
        const uint32_t word = HSIndex(address);
        // The global window words count as the panel's while screens are synchronised and this
        // side lacks the control right.
        if (word == 11 || word == 12)
            return screens->IsScreenSyncMode() && !screens->HasCtrlRight() ? 1 : 0;
        return IsPanelWord(word) ? 1 : 0;
    }
    default: return 0;
    }
}

void CInternalMemoryCollector::ChangeGlobalScreen(CDeviceInfo device, const void* source, int length)
{
    const CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    // Two bytes are copied from the source below, so shorter input is ignored.
    if (!screens || !source || length < 2)
        return;
    const bool first = device.m_Device.m_nAddress == HS_GLOBAL_WINDOW1_SCREEN;
    uint16_t value = 0;
    std::memcpy(&value, source, sizeof value);
    uint16_t current = 0;
    // The value to compare with comes from the project's screen device in sync mode, or from the
    // clone of the written word if there is none. Otherwise the screen manager supplies it. If no
    // source is available it stays 0, and writing 0 then posts nothing.
    if (screens->IsScreenSyncMode()) {
        const CProjectProperty* project = CProjectProperty::GetInstance();
        const CDeviceInfo* screenDevice =
            project ? project->GetSystemDev(first ? SYSDEV_GWIN1_SCREEN : SYSDEV_GWIN2_SCREEN) : nullptr;
        if (screenDevice) {
            CActionMemWrap::GetGlobalDevData(*screenDevice, &current, sizeof current);
        } else if (CInternalMemory* internal = CInternalMemory::GetInstance()) {
            CDeviceInfo word = device;
            word.m_Device.m_nAccessType = DEV_TYPE_WORD;
            internal->GetDevCloneData(word, &current, sizeof current);
        }
    } else {
        current = first ? screens->GetGWin1ScreenID() : screens->GetGWin2ScreenID();
    }
    const platform::WindowId main = CProductInfo::GetMainWindow();
    // Posted rather than sent, so the writer does not wait for the screen change. Writing 7 for
    // window 2 while 5 is current posts 2 and 7; writing 5 again posts nothing.
    if (main && value != current)
        platform::PostMsg(main, UM_GWIN_SCREEN_CHANGED, first ? 1 : 2, value);
}
