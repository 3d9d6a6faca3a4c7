/*
 * Loads one alarm section, chosen by its code, and appends the filters to the caller's list.
 * System and flow sections yield at most one filter from the whole body, while history and sound
 * sections are walked record by record, each record's length giving the start of the next. The
 * history head must be applied first, because its flags steer the parsing of the records and of
 * the group table behind them. Errors reach the caller through the failed state of the body
 * reader, not a return value.
 */
#include "alertor/factory/AlarmSections.h"

#include "alertor/engine/AlarmFilter.h"
#include "alertor/factory/AlarmElementFactory.h"
#include "alertor/factory/AlarmFactory.h"
#include "alertor/storage/HistoryAlarmStorage.h"
#include "include/EngineSections.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/DeviceCodeReader.h"

#include <algorithm>
#include <span>

namespace {

// The longest print font name kept, in bytes.
constexpr uint16_t kFontNameBytes = 518;

// Stores a copy, so the caller can still move the pointer on to a setter afterwards. It has to be
// called before that move, which leaves the pointer null.
void Watch(std::vector<CDeviceInfo>& watched, const std::unique_ptr<CDeviceInfo>& device)
{
    if (device)
        watched.push_back(*device);
}

// Works on a reader of its own, so a block that is too short loses its remaining settings without
// failing the section.
void ApplyReportBlock(std::span<const uint8_t> block, CAlarmInfo& alarms,
                      std::vector<CDeviceInfo>& watched)
{
    if (block.empty())
        return;
    platform::ByteReader in(block);
    const uint16_t left = in.ReadU16();
    const uint16_t right = in.ReadU16();
    const uint16_t top = in.ReadU16();
    const uint16_t bottom = in.ReadU16();
    if (in.Failed())
        return;
    alarms.SetAlrRepLeftMargin(left);
    alarms.SetAlrRepRightMargin(right);
    alarms.SetAlrRepTopMargin(top);
    alarms.SetAlrRepBottomMargin(bottom);
    // Four margins of 2 bytes make 8, so a block of exactly that size has no print part.
    if (block.size() <= 8)
        return;
    const uint8_t print = in.ReadU8();
    in.Skip(1);
    if (print & 0x01) {
        auto trigger = TakeDeviceCode(in, 1, true);
        auto done = TakeDeviceCode(in, 1, true);
        // Both devices are needed: if one is missing, neither is watched or set.
        if (trigger && done) {
            Watch(watched, trigger);
            Watch(watched, done);
            alarms.SetPrintDevInfo(true, std::move(trigger), std::move(done));
        }
    }
    if (print & 0x02) {
        const uint16_t length = in.ReadU16();
        const auto bytes = in.Take(length);
        // The length counts bytes but the string takes UTF-16 units: 600 bytes are cut to 518 and
        // give 259 units, and an odd length of 7 gives 3.
        if (in.Ok()) {
            // A name longer than the panel's buffer is cut.
            const size_t kept = std::min<size_t>(bytes.size(), kFontNameBytes) / 2;
            alarms.SetPrintFont(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                                   qsizetype(kept)));
        }
    }
}

// count filter records, one after the other: the bytes they took, or -1
// (with the reader failed) at a record that cannot be parsed.
template <class MakeFilter>
int LoadRecords(uint16_t count, std::span<const uint8_t> records, platform::ByteReader& body,
                std::vector<std::unique_ptr<CAlarmFilter>>& filters, MakeFilter&& make)
{
    size_t used = 0;
    for (uint16_t i = 0; i < count; ++i) {
        CAlarmFilter* filter = nullptr;
        const int length = make(&filter, records.subspan(used));
        // Filters of earlier records stay in the list; only the rest of the section is given up.
        if (length < 0) {
            body.Fail();
            return -1;
        }
        used += size_t(length);
        if (filter)
            filters.emplace_back(filter);
    }
    return int(used);
}

void LoadHistorySection(uint16_t code, uint16_t count, platform::ByteReader& body,
                        platform::Event* stopEvent,
                        std::vector<std::unique_ptr<CAlarmFilter>>& filters,
                        std::vector<CDeviceInfo>& watched)
{
    // Must precede the first record, since history alarms count on their own only once this is
    // set.
    CAlarmElementFactory::AssignNewID(1);
    const uint8_t flags = ApplyHistoryAlarmHead(body, watched);
    if (body.Failed())
        return;
    const auto rest = body.Take(body.Remaining());
    CAlarmFactory factory;
    const int used =
        LoadRecords(count, rest, body, filters, [&](CAlarmFilter** filter, auto record) {
            return factory.CreateHistoryAlarmFilter(filter, flags, code, WT_THREAD, AT_HISTORY,
                                                    stopEvent, record);
        });
    if (used < 0)
        return;
    // The group table has no offset of its own and starts where the last record ended, so it can
    // be read only when all records parsed.
    if (factory.MakeGroupInfo(flags, rest.subspan(size_t(used))) < 0)
        body.Fail();
}

void LoadSoundSection(uint16_t code, uint16_t count, platform::ByteReader& body,
                      platform::Event* stopEvent,
                      std::vector<std::unique_ptr<CAlarmFilter>>& filters)
{
    body.Skip(8);
    // Only the low byte of the word is kept: 0x0312 becomes 0x12.
    const uint8_t flags = static_cast<uint8_t>(body.ReadU16());
    if (body.Failed())
        return;
    CAlarmFactory factory;
    LoadRecords(count, body.Take(body.Remaining()), body, filters,
                [&](CAlarmFilter** filter, auto record) {
                    return factory.CreateSoundAlarmFilter(filter, flags, code, WT_THREAD, AT_SOUND,
                                                          stopEvent, record);
                });
}

}  // namespace

// Applies each setting as it is read, so a head that breaks off has already changed some of them;
// the caller must check the reader afterwards. The flags are returned because the record and group
// parsers need them.
uint8_t ApplyHistoryAlarmHead(platform::ByteReader& in, std::vector<CDeviceInfo>& watched)
{
    CAlarmInfo& alarms = *CAlarmInfo::Instance();
    CHistoryAlarmStorage& store = *CHistoryAlarmStorage::Instance();
    store.SetSyncData(in.ReadU64());
    const uint8_t flags = in.ReadU8();
    const uint32_t options = (flags & 0x80) ? in.ReadU32() : 0;
    if (flags & 0x01) {
        auto counter = TakeDeviceCode(in, 2, true);
        Watch(watched, counter);
        // Read before the call: the order in which a call's arguments are
        // evaluated is the compiler's, and the move may come first.
        const bool counted = counter != nullptr;
        alarms.SetHistoryCntDevInfo(counted, std::move(counter));
    }
    if (options & 0x02) {
        auto full = TakeDeviceCode(in, 1, true);
        Watch(watched, full);
        store.SetFullDevInfo(std::move(full));
    }
    if (flags & 0x04) {
        auto trigger = TakeDeviceCode(in, 1, true);
        auto done = TakeDeviceCode(in, 1, true);
        // Only the trigger is watched here; the second device is just handed over.
        Watch(watched, trigger);
        alarms.SetAlarmBackupDevInfo(std::move(trigger), std::move(done));
    }
    if (flags & 0x08)
        alarms.SetBackupEmailFunc(true);
    if (flags & 0x20) {
        auto trigger = TakeDeviceCode(in, 1, true);
        auto done = TakeDeviceCode(in, 1, true);
        Watch(watched, trigger);
        alarms.SetInitDevInfo(std::move(trigger), std::move(done));
    }
    if (flags & 0x40) {
        const uint16_t option = in.ReadU16();
        auto device = TakeDeviceCode(in, 2, true);
        const uint16_t length = in.ReadU16();
        if (device) {
            // Whole words are read; the largest even size stands for a longer name.
            const uint32_t even = length + (length & 1u);
            // A length of 7 becomes 8. The sum is 32 bits wide, so 65535 gives 65536 and is capped
            // to 65534 instead of wrapping to 0.
            device->m_Device.m_nSize = static_cast<uint16_t>(std::min<uint32_t>(even, 0xFFFE));
            device->m_Device.MakeDeviceKey();
        }
        // Receives the length as read, not the rounded size set on the device.
        store.SetBkFileInfo(option, std::move(device), length);
    }
    const uint16_t valueWord = (options & 0x10) ? in.ReadU16() : 0;
    // False only when 0x40 is set and 0x10 is not: options 0x40 pass 0, while 0x50 and 0 both pass
    // 1.
    const bool dated = !((options & 0x40) && !(options & 0x10));
    store.SetBkOption(options & 0x04, options & 0x08, options & 0x10, options & 0x20, dated ? 1 : 0,
                      valueWord);
    if (options & 0x01)
        store.SetEncryption(true, in.ReadUtf16Field(10));
    else
        store.SetEncryption(false, QString());
    const uint16_t reportLength = in.ReadU16();
    // Take moves the section reader past the whole block, however much of it is used, so the
    // records behind it start in the right place.
    ApplyReportBlock(in.Take(reportLength), alarms, watched);
    return flags;
}

void LoadAlarmSection(uint16_t code, uint16_t count, platform::ByteReader& body,
                      platform::Event* stopEvent,
                      std::vector<std::unique_ptr<CAlarmFilter>>& filters,
                      std::vector<CDeviceInfo>& watched)
{
    CAlarmFactory factory;
    const auto whole = [&] { return body.Take(body.Remaining()); };
    CAlarmFilter* filter = nullptr;
    bool complete = true;
    switch (code) {
    case SECTION_SYSTEM_ALARM:
        // A count of 0 leaves the body unparsed, head included, and still counts as complete.
        if (count > 0)
            filter = factory.CreateSystemAlarmFilter(code, count, WT_THREAD, stopEvent, whole(),
                                                     &complete);
        // A short head returns null without clearing complete, so the filter has to be tested as
        // well.
        complete = complete && (count == 0 || filter);
        break;
    case SECTION_FLOW_ALARM:
        if (count > 0)
            filter = factory.CreateFlowAlarmFilter(code, count, WT_THREAD, stopEvent, whole(),
                                                   &complete);
        complete = complete && (count == 0 || filter);
        break;
    case SECTION_HISTORY_ALARM:
        LoadHistorySection(code, count, body, stopEvent, filters, watched);
        break;
    case SECTION_SOUND_ALARM: LoadSoundSection(code, count, body, stopEvent, filters); break;
    default: break;
    }
    // Comes before the failure is reported, so a filter cut short by a bad record is still kept.
    if (filter)
        filters.emplace_back(filter);
    if (!complete)
        body.Fail();
}
