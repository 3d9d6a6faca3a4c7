#pragma once

// One alarm engine file (system, flow, history or sound section) through the
// alarm factories, and one scan of every filter they made, with devices that
// all read 0. Shared by the fuzz target and the alarm library's replay test.

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmFilter.h"
#include "alertor/factory/AlarmSections.h"
#include "alertor/storage/FlowAlarmStorage.h"
#include "alertor/storage/HistoryAlarmStorage.h"
#include "kernit/project/AlarmInfo.h"
#include "platform/ByteReader.h"

#include <cstring>
#include <memory>
#include <vector>

namespace alarmfuzz {

class ZeroDevices : public CAlarmDevices {
public:
    uint8_t Read(const CDeviceInfo&, void* destination, uint16_t length) override
    {
        std::memset(destination, 0, length);
        return DEV_STATUS_VALID;
    }
    uint8_t ReadDirect(const CDeviceInfo& device, void* destination, uint16_t length) override
    {
        return Read(device, destination, length);
    }
    bool ReadUrgently(const CDeviceInfo&, void*) override { return false; }
    bool Write(const CDeviceInfo&, const void*, uint16_t) override { return true; }
    bool WriteSystemBit(uint32_t, bool) override { return true; }
    void Register(std::vector<CDeviceInfo>&) override {}
};

// The settings the sections fill are dropped afterwards, so each input starts afresh.
inline void LoadAlarmFile(const uint8_t* data, size_t size)
{
    platform::ByteReader in(data, size);
    const uint16_t code = in.ReadU16();
    in.ReadU32();
    const uint16_t count = in.ReadU16();
    if (in.Failed())
        return;
    platform::ByteReader body(in.Take(in.Remaining()));
    platform::Event stop(true, false);
    std::vector<std::unique_ptr<CAlarmFilter>> filters;
    std::vector<CDeviceInfo> watched;
    CFlowAlarmStorage::Instance();
    LoadAlarmSection(code, count, body, &stop, filters, watched);
    for (auto& filter : filters) {
        filter->SetDoFlag(true);
        filter->DoVerification();
    }
    filters.clear();
    CHistoryAlarmStorage::ResetForTesting();
    CFlowAlarmStorage::ResetForTesting();
    CAlarmInfo::ResetForTesting();
}

}  // namespace alarmfuzz
