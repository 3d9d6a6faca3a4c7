/*
 * Parses alarm section bytes into filters filled with elements. System and flow sections each
 * become one filter in a single loop over their records, while history and sound records share one
 * routine that reads the common head and hands each group to a parser passed in as a lambda. Group
 * parsers return the bytes they took, which is how the next group is found, and a negative count
 * stops the parse. Heads also write counters and display settings to shared singletons, and the
 * record devices are collected and registered together.
 */
#include "alertor/factory/AlarmFactory.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmElement.h"
#include "alertor/engine/AlarmFilter.h"
#include "alertor/factory/AlarmElementFactory.h"
#include "alertor/storage/FlowAlarmStorage.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/DeviceCodeReader.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <memory>

using platform::ByteReader;

namespace {

int Malformed(const QString& what)
{
    platform::DebugLog(
        QStringLiteral("alarm section: %1 runs past its data or has an unknown kind").arg(what));
    return CAlarmFactory::kMalformed;
}

// A scan period of the sections counts 100 ms steps; it is kept whole, so a
// value above 655 waits as long as it says.
uint32_t PeriodMs(uint16_t steps) { return uint32_t(steps) * 100u; }

}  // namespace

// The caller owns the returned filter. A bad record ends the loop but keeps the elements already
// inserted. *complete is only ever cleared here, so the caller must set it to true beforehand.
CAlarmFilter* CAlarmFactory::CreateSystemAlarmFilter(uint16_t code, uint16_t count,
                                                     E_WatcherType type, platform::Event* stopEvent,
                                                     std::span<const uint8_t> body, bool* complete)
{
    ByteReader in(body);
    // Eight fixed bytes come first: 1 for the flags, 1 skipped, 2 for the period and 4 skipped.
    // With bit 0 clear no counter device follows, and the records start at offset 8.
    const uint8_t flags = in.ReadU8();
    in.Skip(1);
    const uint16_t period = in.ReadU16();
    in.Skip(4);
    std::unique_ptr<CDeviceInfo> counter;
    if (flags & 0x01)
        counter = TakeDeviceCode(in, 2, true);
    if (in.Failed()) {
        Malformed(QStringLiteral("system alarm head"));
        return nullptr;
    }
    // Handed over only after the failure check, so a truncated head leaves the counter setting in
    // CAlarmInfo as it was.
    if (counter)
        CAlarmInfo::Instance()->SetSystemCntDevInfo(true, std::move(counter));
    auto filter = std::make_unique<CAlarmFilter>(type, PeriodMs(period), stopEvent, AT_SYSTEM);
    CAlarmElementFactory elements;
    std::vector<CDeviceInfo> devices;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t number = in.ReadU8();
        const uint8_t option = in.ReadU8();
        auto device = TakeDeviceCode(in, 1, true);
        const uint8_t length = in.ReadU8();
        const QString message = in.ReadUtf16(length);
        // Must stand before the device is dereferenced. A missing device counts as a bad record
        // even when the reader itself has not failed.
        if (in.Failed() || !device) {
            Malformed(QStringLiteral("system alarm record %1").arg(i));
            if (complete)
                *complete = false;
            break;
        }
        devices.push_back(*device);
        filter->InsertElement(
            *device, elements.CreateSystemAlarmElement(code, 0, number, option, *device, AT_SYSTEM,
                                                       0, message));
    }
    // Also reached after the early break, so the devices of the records that did parse are still
    // registered.
    CAlarmDevices::Current().Register(devices);
    return filter.release();
}

// The flag bits say which optional head fields are present, and the fields carry no tags. The
// reads must therefore keep this order: one taken out of turn, or without its bit, shifts
// everything behind it.
CAlarmFilter* CAlarmFactory::CreateFlowAlarmFilter(uint16_t code, uint16_t count,
                                                   E_WatcherType type, platform::Event* stopEvent,
                                                   std::span<const uint8_t> body, bool* complete)
{
    ByteReader in(body);
    const uint8_t flags = in.ReadU8();
    const uint16_t position = (flags & 0x80) ? in.ReadU16() : 0;
    const uint16_t displayWord = in.ReadU16();
    std::unique_ptr<CDeviceInfo> counter;
    if (flags & 0x01)
        counter = TakeDeviceCode(in, 2, true);
    const uint16_t period = in.ReadU16();
    const uint32_t color = (flags & 0x04) ? in.ReadU32() : 0xFFFFFF;
    uint16_t speed = 0;
    uint8_t speedStep = 0;
    if (flags & 0x10) {
        speed = in.ReadU16();
        speedStep = in.ReadU8();
    }
    // The low three bits of the position word give the kind, and only kind 3 has a value word
    // behind it. For example 0x0B & 0x07 is 3, so two more bytes are read; without flag 0x80 the
    // position is 0 and none are.
    const uint8_t positionKind = position & 0x07;
    const uint16_t positionValue = positionKind == 3 ? in.ReadU16() : 0;
    const uint8_t distance = (flags & 0x20) ? in.ReadU8() : 0;
    if (in.Failed()) {
        Malformed(QStringLiteral("flow alarm head"));
        return nullptr;
    }
    if (counter)
        CAlarmInfo::Instance()->SetFlowCntDevInfo(true, std::move(counter));
    // Without a store the head settings are dropped and the filter is still built. Fields whose
    // flag is clear are passed on too, as speed 0, distance 0 or colour 0xFFFFFF.
    if (CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance()) {
        store->SetBKColor(color);
        store->SetDrawSpeed(speed, speedStep);
        store->SetAlarmPosition(positionKind, positionValue);
        store->SetMessageDistance(distance);
    }
    auto filter = std::make_unique<CAlarmFilter>(type, PeriodMs(period), stopEvent, AT_FLOW);
    CAlarmElementFactory elements;
    std::vector<CDeviceInfo> devices;
    for (uint16_t i = 0; i < count; ++i) {
        // Bit 3 of the head widens the number to two bytes for the whole section, which numbers
        // above 255 need.
        const uint16_t number = (flags & 0x08) ? in.ReadU16() : in.ReadU8();
        const uint8_t option = in.ReadU8();
        auto device = TakeDeviceCode(in, 1, true);
        const uint8_t displayByte = in.ReadU8();
        const uint16_t textId = in.ReadU16();
        if (in.Failed() || !device) {
            Malformed(QStringLiteral("flow alarm record %1").arg(i));
            if (complete)
                *complete = false;
            break;
        }
        devices.push_back(*device);
        CAlarmElement* element = elements.CreateFlowAlarmElement(code, 0, number, option, *device,
                                                                 AT_FLOW, displayByte, textId);
        if (element)
            element->SetTextInfo(0, displayByte, textId, displayWord);
        filter->InsertElement(*device, element);
    }
    CAlarmDevices::Current().Register(devices);
    return filter.release();
}

int CAlarmFactory::CreateHistoryAlarmFilter(CAlarmFilter** out, uint8_t blockFlags, uint16_t code,
                                            E_WatcherType type, E_AlarmType alarmType,
                                            platform::Event* stopEvent,
                                            std::span<const uint8_t> record)
{
    // The lambda carries the flags and the code past the shared routine, which does not know them.
    // Capturing by reference works because the parser runs only during this call.
    return _MakeRecordFilter(out, type, alarmType, stopEvent, record,
                             [&](CAlarmFilter& filter, auto data, auto& devices) {
                                 return _MakeGroupElement(filter, blockFlags, code, data, devices);
                             });
}

// Ownership passes to *out only once every group has parsed. Until then the unique_ptr holds the
// filter, so a bad group deletes it together with the groups before it, and *out stays null.
int CAlarmFactory::_MakeRecordFilter(CAlarmFilter** out, E_WatcherType type, E_AlarmType alarmType,
                                     platform::Event* stopEvent, std::span<const uint8_t> record,
                                     const GroupParser& parseGroup)
{
    *out = nullptr;
    ByteReader in(record);
    in.Skip(1);
    const uint16_t period = in.ReadU16();
    const uint8_t groups = in.ReadU8();
    if (in.Failed())
        return Malformed(QStringLiteral("alarm filter record"));
    auto filter = std::make_unique<CAlarmFilter>(type, PeriodMs(period), stopEvent, alarmType);
    std::vector<CDeviceInfo> devices;
    // The head takes 1 + 2 + 1 = 4 bytes, and this start value must change with it. Groups of 40
    // and 25 bytes then move it to 44 and 69.
    size_t used = 4;
    for (uint8_t g = 0; g < groups; ++g) {
        const int length = parseGroup(*filter, record.subspan(used), devices);
        if (length < 0)
            return kMalformed;
        used += size_t(length);
    }
    // Waits until all groups are through, so a record that fails registers no devices.
    if (!devices.empty())
        CAlarmDevices::Current().Register(devices);
    *out = filter.release();
    return int(used);
}

// Reading an element is split in two: this method takes the number, the options and the device,
// and the element factory takes the rest from its own view of the data.
int CAlarmFactory::_MakeGroupElement(CAlarmFilter& filter, uint8_t blockFlags, uint16_t code,
                                     std::span<const uint8_t> data,
                                     std::vector<CDeviceInfo>& devices)
{
    ByteReader in(data);
    const uint32_t groupId = in.ReadU32();
    const uint8_t dataKind = in.ReadU8();
    in.Skip(1);
    const uint16_t count = in.ReadU16();
    const uint8_t displayByte = in.ReadU8();
    uint32_t listId = 0;
    // The bit comes from the section head, so either all groups of a section have a list block or
    // none has. Without one the list id stays 0.
    if (blockFlags & 0x02) {
        const uint8_t listFlags = in.ReadU8();
        listId = in.ReadU32();
        in.Skip(4);
        _ALARM_LIST_INFO list;
        if (listFlags & 0x01)
            list.selectedDevice = TakeDeviceCode(in, 2, true);
        if (listFlags & 0x02) {
            // This byte is stored and also serves as the data kind that sizes the device behind
            // it, so it must be read first.
            list.value = in.ReadU8();
            list.data = std::shared_ptr<CDeviceInfo>(TakeDeviceCode(
                in, CAlarmElementFactory::DeviceSizeOf(static_cast<uint8_t>(list.value)), true));
        }
        if (in.Failed())
            return Malformed(QStringLiteral("history alarm group 0x%1").arg(groupId, 0, 16));
        CAlarmInfo::Instance()->AddAlarmListInfo(listId, &list);
    }
    CAlarmElementFactory elements;
    // The data kind belongs to the group here, so one size serves all its elements; sound elements
    // each bring their own.
    const int size = CAlarmElementFactory::DeviceSizeOf(dataKind);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t number = in.ReadU16();
        const uint8_t option = in.ReadU8();
        const uint16_t extended = (option & 0x01) ? in.ReadU16() : 0;
        auto device = TakeDeviceCode(in, size, true);
        if (in.Failed() || !device)
            return Malformed(
                QStringLiteral("history alarm record in group 0x%1").arg(groupId, 0, 16));
        CAlarmElement* element = nullptr;
        const int length = elements.CreateHistoryAlarmElement(
            &element, code, groupId, listId, dataKind, displayByte, number, option, extended,
            *device, AT_HISTORY, data.subspan(in.Pos()));
        if (length < 0)
            return kMalformed;
        // The factory did not move this reader. Without the skip, the next number would be read
        // from the rest of the current element.
        in.Skip(size_t(length));
        devices.push_back(*device);
        filter.InsertElement(*device, element);
    }
    return int(in.Pos());
}

// The block flags are accepted but not used, as the sound layout read here does not depend on
// them.
int CAlarmFactory::CreateSoundAlarmFilter(CAlarmFilter** out, uint8_t, uint16_t code,
                                          E_WatcherType type, E_AlarmType alarmType,
                                          platform::Event* stopEvent,
                                          std::span<const uint8_t> record)
{
    return _MakeRecordFilter(out, type, alarmType, stopEvent, record,
                             [&](CAlarmFilter& filter, auto data, auto& devices) {
                                 return _MakeSoundGroup(filter, code, data, devices);
                             });
}

int CAlarmFactory::_MakeSoundGroup(CAlarmFilter& filter, uint16_t code,
                                   std::span<const uint8_t> data, std::vector<CDeviceInfo>& devices)
{
    ByteReader in(data);
    const uint32_t firstWord = in.ReadU32();
    const uint32_t secondWord = in.ReadU32();
    const uint16_t count = in.ReadU16();
    in.Skip(6);
    CAlarmElementFactory elements;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t number = in.ReadU16();
        const uint16_t optionWord = in.ReadU16();
        in.Skip(4);
        const uint32_t soundWord = in.ReadU32();
        const uint8_t dataKind = in.ReadU8();
        // The kind byte just read decides whether a 1 bit, 2 byte or 4 byte device is asked for,
        // so it has to come before the device.
        auto device = TakeDeviceCode(in, CAlarmElementFactory::DeviceSizeOf(dataKind), true);
        const int16_t soundValue = in.ReadI16();
        if (in.Failed() || !device)
            return Malformed(QStringLiteral("sound alarm record"));
        CAlarmElement* element = nullptr;
        const int length = elements.CreateSoundAlarmElement(
            &element, code, firstWord, secondWord, dataKind, number, optionWord, *device, soundWord,
            soundValue, data.subspan(in.Pos()));
        if (length < 0)
            return kMalformed;
        in.Skip(size_t(length));
        devices.push_back(*device);
        filter.InsertElement(*device, element);
    }
    // Catches a failure of the last skip and, when the count is 0, of the group head, since the
    // loop checks neither.
    if (in.Failed())
        return Malformed(QStringLiteral("sound alarm group"));
    return int(in.Pos());
}

// Each group is filed as soon as it is read, so those before a bad one stay filed. An entry takes
// 4 + 2 + 1 + 2 = 9 bytes, or 11 when block flag 0x10 adds the name flags, plus the length and
// text of a name.
int CAlarmFactory::MakeGroupInfo(uint8_t blockFlags, std::span<const uint8_t> data)
{
    ByteReader in(data);
    const uint8_t groups = in.ReadU8();
    if (in.Failed())
        return Malformed(QStringLiteral("alarm group table"));
    CAlarmInfo* alarms = CAlarmInfo::Instance();
    for (uint8_t g = 0; g < groups; ++g) {
        const uint32_t id = in.ReadU32();
        const uint16_t number = in.ReadU16();
        uint8_t optionByte = in.ReadU8();
        uint16_t optionWord = in.ReadU16();
        QString name;
        if (blockFlags & 0x10) {
            const uint16_t nameFlags = in.ReadU16();
            if (nameFlags & 0x01) {
                // The full length is read before the cut, which keeps the reader in step for the
                // next group.
                const uint16_t length = in.ReadU16();
                // Names longer than the panel's buffer are cut.
                name = in.ReadUtf16(length).left(kGroupNameChars);
                // A named group is filed with both options at 0; they were read above only to move
                // past them.
                optionByte = 0;
                optionWord = 0;
            }
        }
        if (in.Failed())
            return Malformed(QStringLiteral("alarm group %1").arg(g));
        alarms->SetGroupInfo(number, id, optionByte, optionWord, name);
    }
    return int(in.Pos());
}
