#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"
#include "platform/Event.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class CAlarmFilter;
class CAlarmElementFactory;

// Turns the alarm sections of the engine files into alarm filters. No state:
// the host builds one on the stack for a section. System and flow sections
// are parsed whole; history and sound sections record by record, each call
// returning the bytes it read (kMalformed when a record runs past its data
// or holds a kind no parser knows; the filter of that record is not made).
class CAlarmFactory {
public:
    static constexpr int kMalformed = -1;

    // Null when the body is too short for its head; a record that runs past
    // the body ends the filter there and, when asked, clears *complete.
    CAlarmFilter* CreateSystemAlarmFilter(uint16_t code, uint16_t count, E_WatcherType type,
                                          platform::Event* stopEvent, std::span<const uint8_t> body,
                                          bool* complete = nullptr);
    CAlarmFilter* CreateFlowAlarmFilter(uint16_t code, uint16_t count, E_WatcherType type,
                                        platform::Event* stopEvent, std::span<const uint8_t> body,
                                        bool* complete = nullptr);
    int CreateHistoryAlarmFilter(CAlarmFilter** filter, uint8_t blockFlags, uint16_t code,
                                 E_WatcherType type, E_AlarmType alarmType,
                                 platform::Event* stopEvent, std::span<const uint8_t> record);
    int CreateSoundAlarmFilter(CAlarmFilter** filter, uint8_t blockFlags, uint16_t code,
                               E_WatcherType type, E_AlarmType alarmType,
                               platform::Event* stopEvent, std::span<const uint8_t> record);
    int MakeGroupInfo(uint8_t blockFlags, std::span<const uint8_t> data);
    CAlarmFilter* CreateAlarmFilter() { return nullptr; }

    // The longest group name kept, in characters.
    static constexpr int kGroupNameChars = 499;

private:
    using GroupParser =
        std::function<int(CAlarmFilter&, std::span<const uint8_t>, std::vector<CDeviceInfo>&)>;
    // The head shared by history and sound filter records (a spare byte, the
    // period, the group count), then each group through parseGroup.
    int _MakeRecordFilter(CAlarmFilter** out, E_WatcherType type, E_AlarmType alarmType,
                          platform::Event* stopEvent, std::span<const uint8_t> record,
                          const GroupParser& parseGroup);
    int _MakeGroupElement(CAlarmFilter& filter, uint8_t blockFlags, uint16_t code,
                          std::span<const uint8_t> data, std::vector<CDeviceInfo>& devices);
    int _MakeSoundGroup(CAlarmFilter& filter, uint16_t code, std::span<const uint8_t> data,
                        std::vector<CDeviceInfo>& devices);
};
