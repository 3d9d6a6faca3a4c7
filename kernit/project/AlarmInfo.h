#pragma once

#include "kernit/system/Singleton.h"
#include "include/DeviceInfo.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// One alarm group.
struct _ALARM_GROUP_INFO {
    uint32_t options = 0;  // the option byte in bits 16 to 23, the option word in bits 0 to 15
    QString name;
};

// How one referenced device of an alarm is shown.
struct _DEVDISP_INFO {
    uint32_t flags = 0;
    uint32_t value = 0;
};

using AlarmDeviceList = std::vector<std::unique_ptr<CDeviceInfo>>;

// The extra settings of one alarm.
struct _ALARM_EXTRA_INFO {
    uint16_t detailsWnd = 0;  // screen number of the details window, 0 none
    bool backup = false;
    uint16_t options = 0;
    QByteArray extraData;
    CDeviceInfo triggerDevice;
    AlarmDeviceList refDevices;
    std::vector<_DEVDISP_INFO> dispList;  // one per referenced device
};

// The settings of one alarm list. Copies share the two owned objects, which
// live as long as the last copy.
struct _ALARM_LIST_INFO {
    std::shared_ptr<CDeviceInfo> selectedDevice;
    std::shared_ptr<void> data;
    uint32_t value = 0;
};

// The project's alarm settings that the host, the alarm engine, the viewers
// and the backup documents share: count devices, print, backup and
// initialisation devices, alarm groups, per-alarm and per-list settings, the
// alarm report's layout and a few flags the engine and the host exchange.
//
// Filled while the engines load and only read afterwards, so it has no lock;
// the count-written and storage-changed flags, which the engine writes while
// the host reads them, are atomic.
//
// Devices handed in with a unique_ptr pass to it; devices it hands out stay
// its own and live until Close.
class CAlarmInfo {
public:
    static CAlarmInfo* Instance();
    static CAlarmInfo* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    ~CAlarmInfo();
    CAlarmInfo(const CAlarmInfo&) = delete;
    CAlarmInfo& operator=(const CAlarmInfo&) = delete;

    void Init();
    // Deletes every device and per-alarm and per-list setting and clears the
    // enabled flags; the groups stay.
    void Close();

    // Count devices of flow, system and history alarms: setting one deletes
    // the kind's previous device.
    void SetFlowCntDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> device);
    void SetSystemCntDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> device);
    void SetHistoryCntDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> device);
    bool GetFlowCntDevInfo(CDeviceInfo*& device) const { return m_flow.Get(device); }
    bool GetSystemCntDevInfo(CDeviceInfo*& device) const { return m_system.Get(device); }
    bool GetHistoryCntDevInfo(CDeviceInfo*& device) const { return m_history.Get(device); }

    void UpdateFlowAlarmCntOK(bool ok) { m_flow.countOk = ok; }
    void UpdateSystemAlarmCntOK(bool ok) { m_system.countOk = ok; }
    void UpdateHistoryAlarmCntOK(bool ok) { m_history.countOk = ok; }
    bool UpdateFlowAlarmCntOK() const { return m_flow.countOk; }
    bool UpdateSystemAlarmCntOK() const { return m_system.countOk; }
    bool UpdateHistoryAlarmCntOK() const { return m_history.countOk; }

    void ChangedFlowAlarmStorage(bool changed) { m_flow.storageChanged = changed; }
    void ChangedSystemAlarmStorage(bool changed) { m_system.storageChanged = changed; }
    void ChangedHistoryAlarmStorage(bool changed) { m_history.storageChanged = changed; }
    bool GetChangedFlowAlarmStorage() const { return m_flow.storageChanged; }
    bool GetChangedSystemAlarmStorage() const { return m_system.storageChanged; }
    bool GetChangedHistoryAlarmStorage() const { return m_history.storageChanged; }

    // Request and completion devices: the job's owner reads the request and
    // writes 1 into the completion device when the job is done. Setting a
    // pair deletes the pair it replaces.
    void SetPrintDevInfo(bool enabled, std::unique_ptr<CDeviceInfo> request, std::unique_ptr<CDeviceInfo> done);
    bool GetPrintDevInfo(CDeviceInfo*& request, CDeviceInfo*& done) const;
    void SetAlarmBackupDevInfo(std::unique_ptr<CDeviceInfo> request, std::unique_ptr<CDeviceInfo> done);
    void GetAlarmBackupDevInfo(CDeviceInfo*& request, CDeviceInfo*& done) const;
    void SetInitDevInfo(std::unique_ptr<CDeviceInfo> request, std::unique_ptr<CDeviceInfo> done);
    void GetInitAlarmDevInfo(CDeviceInfo*& request, CDeviceInfo*& done) const;

    void SetBackupEmailFunc(bool on) { m_mailBackups = on; }
    bool GetBackupEmailFunc() const { return m_mailBackups; }

    void SetAlrRepLeftMargin(uint16_t margin) { m_margins[0] = margin; }
    void SetAlrRepRightMargin(uint16_t margin) { m_margins[1] = margin; }
    void SetAlrRepTopMargin(uint16_t margin) { m_margins[2] = margin; }
    void SetAlrRepBottomMargin(uint16_t margin) { m_margins[3] = margin; }
    uint16_t GetAlrRepLeftMargin() const { return m_margins[0]; }
    uint16_t GetAlrRepRightMargin() const { return m_margins[1]; }
    uint16_t GetAlrRepTopMargin() const { return m_margins[2]; }
    uint16_t GetAlrRepBottomMargin() const { return m_margins[3]; }
    void SetPrintFont(QString font) { m_printFont = std::move(font); }
    QString GetPrintFont() const { return m_printFont; }

    // Groups: a group id or number that is present keeps its first entry.
    void SetGroupInfo(uint16_t number, uint32_t id, uint8_t optionByte, uint16_t optionWord, const QString& name);
    const _ALARM_GROUP_INFO* GetGroupTextInfo(uint32_t id) const;
    // 0 when the number has no group.
    uint32_t GetAlarmGroupID(uint16_t number) const;
    int GetGroupNameCount() const { return static_cast<int>(m_groups.size()); }
    // The group count (16 bits), then per group in ascending id order its id
    // (32 bits), option byte and option word (16 bits each): 2 + 8 x count
    // bytes. Writes only when there is a group, the text library exists and
    // length (the buffer's size, left as it is) holds them all; true when it
    // wrote.
    bool GetGroupNameBytes(uint8_t* buffer, const int& length) const;

    // Per-alarm settings: an alarm id that is present keeps its first entry,
    // and what this call brought is dropped. A count device is also filed
    // under the alarm id among the count devices.
    void AddAlarmExtraInfo(uint32_t alarmId, uint16_t detailsWnd, bool backup, CDeviceInfo trigger,
                           std::unique_ptr<CDeviceInfo> countDevice, uint16_t options, QByteArray extraData,
                           AlarmDeviceList refDevices, std::vector<_DEVDISP_INFO> dispList);
    const _ALARM_EXTRA_INFO* GetAlarmInfo(uint32_t alarmId) const;
    uint16_t GetAlarmDetailsWnd(uint32_t alarmId) const;
    bool UseBackupFunc(uint32_t alarmId) const;
    // Leaves both untouched for an id without settings.
    void GetRefDevices(uint32_t alarmId, const AlarmDeviceList*& refDevices,
                       const std::vector<_DEVDISP_INFO>*& dispList) const;
    // Null for id 0 or an id without a count device.
    CDeviceInfo* GetAlarmCntDevice(uint32_t alarmId) const;
    // Appends the count device of each listed id that has one, in the list's
    // order; with an empty list, every count device in ascending id order.
    void GetAlarmCntDevices(const std::vector<uint32_t>& alarmIds, std::vector<CDeviceInfo*>& devices) const;

    // Alarm lists: a list id that is present keeps its first entry.
    void AddAlarmListInfo(uint32_t listId, const _ALARM_LIST_INFO* info);
    bool GetSelectedAlarmDev(uint32_t listId, CDeviceInfo*& device) const;
    bool GetAlarmListInfo(uint32_t listId, _ALARM_LIST_INFO* info) const;
    // Appends every list's selected-alarm device in ascending list id order
    // (lists without one add nothing).
    void GetAllSelectedAlarmDev(std::vector<CDeviceInfo*>& devices) const;

private:
    CAlarmInfo() = default;

    // The count device of one kind of alarm and the flags the engine keeps.
    struct AlarmKind {
        bool enabled = false;
        std::unique_ptr<CDeviceInfo> device;
        std::atomic<bool> countOk{false};
        std::atomic<bool> storageChanged{false};

        void Set(bool on, std::unique_ptr<CDeviceInfo> d)
        {
            enabled = on;
            device = std::move(d);
        }
        bool Get(CDeviceInfo*& d) const
        {
            d = device.get();
            return enabled;
        }
    };
    struct DevicePair {
        std::unique_ptr<CDeviceInfo> request;
        std::unique_ptr<CDeviceInfo> done;

        void Set(std::unique_ptr<CDeviceInfo> r, std::unique_ptr<CDeviceInfo> d)
        {
            request = std::move(r);
            done = std::move(d);
        }
        void Get(CDeviceInfo*& r, CDeviceInfo*& d) const
        {
            r = request.get();
            d = done.get();
        }
    };

    static kernit::SingletonSlot<CAlarmInfo> t_pAlarmInfo;

    AlarmKind m_flow;
    AlarmKind m_system;
    AlarmKind m_history;
    bool m_printEnabled = false;
    DevicePair m_print;
    DevicePair m_backup;
    DevicePair m_init;
    bool m_mailBackups = false;
    uint16_t m_margins[4] = {};
    QString m_printFont;

    std::map<uint32_t, _ALARM_GROUP_INFO> m_groups;
    std::map<uint16_t, uint32_t> m_groupIds;
    std::map<uint32_t, std::unique_ptr<CDeviceInfo>> m_countDevices;
    std::map<uint32_t, _ALARM_EXTRA_INFO> m_extras;
    std::map<uint32_t, _ALARM_LIST_INFO> m_lists;
};
