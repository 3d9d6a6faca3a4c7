/*
 * Keeps the project's alarm settings in one object: devices and flags in small holders, and
 * groups, alarms and lists in maps keyed by id. Setters take ownership and getters lend plain
 * pointers, so callers must not delete what they get. Repeated calls differ by kind: a device
 * setter replaces the earlier device, while adding to a map keeps the first entry. A group number
 * leads through m_groupIds to an id, and the id to its entry in m_groups. An alarm's count device
 * lies in a map of its own, apart from its other settings.
 */
#include "kernit/project/AlarmInfo.h"

#include "kernit/resources/TextManager.h"
#include "platform/ByteWriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

kernit::SingletonSlot<CAlarmInfo> CAlarmInfo::t_pAlarmInfo;

namespace {

// Four bytes of id, two for the option byte and two for the option word.
constexpr size_t kGroupBytes = 8;

}  // namespace

CAlarmInfo* CAlarmInfo::Instance()
{
    // The constructor is private; a lambda written inside a member function may still call it.
    return t_pAlarmInfo.Instance([] { return new CAlarmInfo; });
}

CAlarmInfo* CAlarmInfo::GetInstance() { return t_pAlarmInfo.GetInstance(); }

void CAlarmInfo::ResetForTesting()
{
    t_pAlarmInfo.ResetForTesting();
}

CAlarmInfo::~CAlarmInfo()
{
    Close();
    t_pAlarmInfo.Forget(this);
}

// Sets the fixed settings to their defaults, including the count and storage flags, the mail flag,
// the margins and the font, which Close leaves alone. The maps are not touched, so groups, alarms
// and lists added earlier stay.
void CAlarmInfo::Init()
{
    for (AlarmKind* kind : {&m_flow, &m_system, &m_history}) {
        kind->Set(false, nullptr);
        kind->countOk = false;
        kind->storageChanged = false;
    }
    m_printEnabled = false;
    for (DevicePair* pair : {&m_print, &m_backup, &m_init})
        pair->Set(nullptr, nullptr);
    m_mailBackups = false;
    std::fill(std::begin(m_margins), std::end(m_margins), 0);
    m_printFont.clear();
}

void CAlarmInfo::Close()
{
    for (AlarmKind* kind : {&m_flow, &m_system, &m_history})
        kind->Set(false, nullptr);
    m_printEnabled = false;
    for (DevicePair* pair : {&m_print, &m_backup, &m_init})
        pair->Set(nullptr, nullptr);
    m_countDevices.clear();
    m_extras.clear();
    // Releases this object's share only: a selected device lives on while a copy from
    // GetAlarmListInfo holds it. Plain pointers from GetSelectedAlarmDev do not extend its life.
    m_lists.clear();
}

// The flag and the device are stored independently, here and for the other two kinds. Enabled with
// a null device is kept as given, so a reader must check both the returned flag and the pointer.
void CAlarmInfo::SetFlowCntDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> device)
{
    m_flow.Set(enabled, std::move(device));
}

void CAlarmInfo::SetSystemCntDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> device)
{
    m_system.Set(enabled, std::move(device));
}

void CAlarmInfo::SetHistoryCntDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> device)
{
    m_history.Set(enabled, std::move(device));
}

void CAlarmInfo::SetPrintDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> request, std::unique_ptr<CDeviceInfo> done)
{
    m_printEnabled = enabled;
    m_print.Set(std::move(request), std::move(done));
}

bool CAlarmInfo::GetPrintDevInfo(CDeviceInfo*& request, CDeviceInfo*& done) const
{
    // Both pointers are filled in even when printing is disabled and the result is false.
    m_print.Get(request, done);
    return m_printEnabled;
}

void CAlarmInfo::SetAlarmBackupDevInfo(std::unique_ptr<CDeviceInfo> request, std::unique_ptr<CDeviceInfo> done)
{
    m_backup.Set(std::move(request), std::move(done));
}

void CAlarmInfo::GetAlarmBackupDevInfo(CDeviceInfo*& request, CDeviceInfo*& done) const { m_backup.Get(request, done); }

void CAlarmInfo::SetInitDevInfo(std::unique_ptr<CDeviceInfo> request, std::unique_ptr<CDeviceInfo> done)
{
    m_init.Set(std::move(request), std::move(done));
}

void CAlarmInfo::GetInitAlarmDevInfo(CDeviceInfo*& request, CDeviceInfo*& done) const { m_init.Get(request, done); }

void CAlarmInfo::SetGroupInfo(uint16_t number, uint32_t id, uint8_t optionByte, uint16_t optionWord,
                              const QString& name)
{
    // Packs both options into one word: byte 0x12 and word 0x3456 give 0x123456. GetGroupNameBytes
    // takes them apart again.
    m_groups.try_emplace(id, _ALARM_GROUP_INFO{uint32_t(optionByte) << 16 | optionWord, name});
    // The two maps are filled independently. A new number with a known id becomes a second way to
    // that group; a known number with a new id adds the group but still leads to the first id.
    m_groupIds.try_emplace(number, id);
}

const _ALARM_GROUP_INFO* CAlarmInfo::GetGroupTextInfo(uint32_t id) const
{
    auto it = m_groups.find(id);
    return it != m_groups.end() ? &it->second : nullptr;
}

uint32_t CAlarmInfo::GetAlarmGroupID(uint16_t number) const
{
    auto it = m_groupIds.find(number);
    return it != m_groupIds.end() ? it->second : 0;
}

bool CAlarmInfo::GetGroupNameBytes(uint8_t* buffer, const int& length) const
{
    if (!buffer || m_groups.empty() || !CTextManager::GetInstance())
        return false;
    // Three groups need 2 + 8 x 3 = 26 bytes.
    const size_t needed = 2 + kGroupBytes * m_groups.size();
    // The sign is tested before the cast, which would turn a negative length into a huge size and
    // let it pass.
    if (length < 0 || size_t(length) < needed)
        return false;
    platform::ByteWriter out;
    out.WriteU16(static_cast<uint16_t>(m_groups.size()));
    for (const auto& [id, group] : m_groups) {
        out.WriteU32(id);
        // The option byte is widened to 16 bits, so its upper half is zero.
        out.WriteU16(static_cast<uint16_t>(group.options >> 16 & 0xFF));
        out.WriteU16(static_cast<uint16_t>(group.options & 0xFFFF));
    }
    std::memcpy(buffer, out.Data().constData(), out.Size());
    return true;
}

void CAlarmInfo::AddAlarmExtraInfo(uint32_t alarmId, uint16_t detailsWnd, bool backup, CDeviceInfo trigger,
                                   std::unique_ptr<CDeviceInfo> countDevice, uint16_t options,
                                   QByteArray extraData, AlarmDeviceList refDevices,
                                   std::vector<_DEVDISP_INFO> dispList)
{
    // Must come before anything is stored: otherwise a repeated id could replace the count device
    // while the first entry's other settings stayed.
    if (m_extras.count(alarmId))
        return;
    _ALARM_EXTRA_INFO& extra = m_extras[alarmId];
    extra.detailsWnd = detailsWnd;
    extra.backup = backup;
    extra.options = options;
    extra.extraData = std::move(extraData);
    extra.triggerDevice = trigger;
    extra.refDevices = std::move(refDevices);
    extra.dispList = std::move(dispList);
    // No entry is made for a null device, so the pointers in m_countDevices are not null and
    // GetAlarmCntDevices can append them unchecked.
    if (countDevice)
        m_countDevices[alarmId] = std::move(countDevice);
}

const _ALARM_EXTRA_INFO* CAlarmInfo::GetAlarmInfo(uint32_t alarmId) const
{
    auto it = m_extras.find(alarmId);
    // Entries of a std::map do not move when others are added, so this pointer holds until Close
    // clears the map.
    return it != m_extras.end() ? &it->second : nullptr;
}

uint16_t CAlarmInfo::GetAlarmDetailsWnd(uint32_t alarmId) const
{
    const _ALARM_EXTRA_INFO* extra = GetAlarmInfo(alarmId);
    return extra ? extra->detailsWnd : 0;
}

bool CAlarmInfo::UseBackupFunc(uint32_t alarmId) const
{
    const _ALARM_EXTRA_INFO* extra = GetAlarmInfo(alarmId);
    return extra && extra->backup;
}

void CAlarmInfo::GetRefDevices(uint32_t alarmId, const AlarmDeviceList*& refDevices,
                               const std::vector<_DEVDISP_INFO>*& dispList) const
{
    if (const _ALARM_EXTRA_INFO* extra = GetAlarmInfo(alarmId)) {
        refDevices = &extra->refDevices;
        dispList = &extra->dispList;
    }
}

CDeviceInfo* CAlarmInfo::GetAlarmCntDevice(uint32_t alarmId) const
{
    // Id 0 gives null even if AddAlarmExtraInfo filed a device under it; GetAlarmCntDevices makes
    // no such exception.
    if (alarmId == 0)
        return nullptr;
    auto it = m_countDevices.find(alarmId);
    return it != m_countDevices.end() ? it->second.get() : nullptr;
}

void CAlarmInfo::GetAlarmCntDevices(const std::vector<uint32_t>& alarmIds, std::vector<CDeviceInfo*>& devices) const
{
    if (alarmIds.empty()) {
        for (const auto& [id, device] : m_countDevices)
            devices.push_back(device.get());
        return;
    }
    // Appends without clearing devices or removing repeats: ids 7, 7 and 9, where 9 has no count
    // device, add the device of 7 twice.
    for (uint32_t id : alarmIds) {
        auto it = m_countDevices.find(id);
        if (it != m_countDevices.end())
            devices.push_back(it->second.get());
    }
}

void CAlarmInfo::AddAlarmListInfo(uint32_t listId, const _ALARM_LIST_INFO* info)
{
    // Stores a copy that shares the caller's two objects; a null info is ignored.
    if (info)
        m_lists.try_emplace(listId, *info);
}

bool CAlarmInfo::GetSelectedAlarmDev(uint32_t listId, CDeviceInfo*& device) const
{
    auto it = m_lists.find(listId);
    if (it == m_lists.end())
        return false;
    // True says only that the list exists; the device may still be null. For an unknown list,
    // device keeps its old value.
    device = it->second.selectedDevice.get();
    return true;
}

bool CAlarmInfo::GetAlarmListInfo(uint32_t listId, _ALARM_LIST_INFO* info) const
{
    auto it = m_lists.find(listId);
    if (it == m_lists.end() || !info)
        return false;
    *info = it->second;
    return true;
}

void CAlarmInfo::GetAllSelectedAlarmDev(std::vector<CDeviceInfo*>& devices) const
{
    for (const auto& [id, list] : m_lists) {
        if (list.selectedDevice)
            devices.push_back(list.selectedDevice.get());
    }
}
