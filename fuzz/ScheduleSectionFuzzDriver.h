#pragma once

// What the schedule fuzzer does with one input: a 16-bit record count, then
// the schedule section body. The records are loaded into schedules, each is
// tested once against the clock, and all are deleted again. The fuzz target
// calls it, and the timekeep tests replay every kept input through it.

#include "platform/ByteWriter.h"
#include "timekeep/factory/ScheduleSection.h"
#include "timekeep/filter/ScheduleFilter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace schedulefuzz {

inline void Run(const uint8_t* data, size_t size)
{
    platform::ByteReader in(data, size);
    const uint16_t count = in.ReadU16();
    if (!in.Ok())
        return;
    platform::ByteReader body(data + 2, size - 2);
    std::vector<std::unique_ptr<CScheduleFilter>> filters;
    std::vector<CDeviceInfo> devices;
    LoadScheduleSection(count, body, nullptr, filters, devices);
    for (auto& filter : filters)
        filter->IsVerified();
}

// The fuzzer's input for a section of `count` records: the seeds the tests write.
inline QByteArray SectionInput(uint16_t count, const QByteArray& body)
{
    platform::ByteWriter out;
    out.WriteU16(count);
    return out.Take() + body;
}

}  // namespace schedulefuzz
