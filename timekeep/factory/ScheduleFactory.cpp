#include "timekeep/factory/ScheduleFactory.h"

#include "kernit/project/DeviceCodeReader.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "timekeep/exec/BitSchExec.h"
#include "timekeep/exec/ScriptSchExec.h"
#include "timekeep/exec/WordSchExec.h"
#include "timekeep/filter/ScheduleFilter.h"

#include <array>
#include <memory>

namespace {

// Action types of a schedule record.
enum : uint8_t {
    kSetBit = 1,
    kResetBit = 2,
    kWriteWord = 3,
    kWriteDoubleWord = 4,
    kRunScript = 5,
};

// The caller type a schedule's script machines report.
constexpr int kScheduleCaller = 0;

// Time fields: which of year, month, day, hour, minute, second each kind
// stores, in that order (kinds outside 1-7 store none).
constexpr std::array<uint8_t, 8> kFieldCounts{0, 1, 2, 3, 4, 4, 5, 6};

struct ScheduleTime {
    uint8_t fields[6] = {};  // year, month, day, hour, minute, second
};

ScheduleTime ReadTime(platform::ByteReader& in, uint8_t kind)
{
    ScheduleTime time;
    const size_t count = kind < kFieldCounts.size() ? kFieldCounts[kind] : 0;
    for (size_t i = 6 - count; i < 6; ++i)
        time.fields[i] = in.ReadU8();
    // A weekly schedule keeps its weekday (0 Sunday) plus one in the day field.
    if (kind == SK_EVERY_WEEK)
        time.fields[2] = uint8_t(time.fields[2] + 1);
    return time;
}

template <typename Signed, typename Unsigned, typename Read>
CScheduleExec* MakeWordAction(platform::ByteReader& in, int size, Read read)
{
    auto device = TakeDeviceCode(in, size, true);
    const uint8_t flags = in.ReadU8();
    const auto value = read(in);
    if (!device || in.Failed())
        return nullptr;
    CScheduleExec* action =
        (flags & 0x01) ? static_cast<CScheduleExec*>(new CWordSchExec<Signed>(Signed(value)))
                       : new CWordSchExec<Unsigned>(Unsigned(value));
    action->SetDevInfo(device.release());
    return action;
}

CScheduleExec* MakeBitAction(platform::ByteReader& in, uint8_t value)
{
    auto device = TakeDeviceCode(in, 1, true);
    if (!device)
        return nullptr;
    auto* action = new CBitSchExec(value);
    action->SetDevInfo(device.release());
    return action;
}

// The action of one type with its body; null for a type without one (its
// slot stays empty) and when the body runs short (the reader is failed).
CScheduleExec* MakeAction(platform::ByteReader& in, uint8_t type, uint16_t* scriptKey)
{
    switch (type) {
    case kSetBit: return MakeBitAction(in, 1);
    case kResetBit: return MakeBitAction(in, 0);
    case kWriteWord:
        return MakeWordAction<short, unsigned short>(in, 2, [](auto& r) { return r.ReadU16(); });
    case kWriteDoubleWord:
        return MakeWordAction<int, unsigned long>(in, 4, [](auto& r) { return r.ReadU32(); });
    case kRunScript: {
        const uint16_t key = in.ReadU16();
        if (in.Failed())
            return nullptr;
        *scriptKey = key;
        return new CScriptSchExec(key, kScheduleCaller);
    }
    default: return nullptr;
    }
}

}  // namespace

uint32_t CScheduleFactory::CreateScriptFilter(CScheduleFilter** filter, E_WatcherType type,
                                              platform::Event* handle,
                                              std::span<const uint8_t> record, uint16_t* scriptKey)
{
    uint16_t key = 0;
    *filter = nullptr;
    if (scriptKey)
        *scriptKey = 0;
    platform::ByteReader in(record);
    const uint16_t id = in.ReadU16();
    const uint8_t kind = in.ReadU8();
    const ScheduleTime time = ReadTime(in, kind);
    const uint8_t count = in.ReadU8();
    if (in.Failed()) {
        platform::DebugLog(QStringLiteral("schedule record: %1 bytes left, too few for its head")
                               .arg(record.size()));
        return 0;
    }
    const uint8_t* f = time.fields;
    auto schedule = std::make_unique<CScheduleFilter>(id, type, kind, f[0], f[1], f[2], f[3], f[4],
                                                      f[5], count, handle);
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t actionType = in.ReadU8();
        CScheduleExec* action = MakeAction(in, actionType, &key);
        if (in.Failed()) {
            platform::DebugLog(
                QStringLiteral("schedule %1: action %2 (type %3) runs past the section")
                    .arg(id)
                    .arg(i + 1)
                    .arg(actionType));
            return 0;
        }
        schedule->SetExecObj(i, action);
    }
    *filter = schedule.release();
    if (scriptKey)
        *scriptKey = key;
    return uint32_t(in.Pos());
}
